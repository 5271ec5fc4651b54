// The colour picker ("vesk.piece.colorpicker"): a colour button that opens
// the colour chooser and reports the chosen colour as "colorpicker:value".
// GTK 4.8 has no colour dialog button; its GtkColorButton keeps the colour
// in the GtkColorChooser "rgba" property, which is the value we watch.
#include <algorithm>
#include <cmath>

#include "controls/control_support.h"
#include "lib/shown_text.h"
#include "lib/toolkit_state.h"
#include "vesk/spec/controls/color_picker/color_props.h"
#include "vesk/toolkit_gtk/controls/controls.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

namespace {

using detail::ChangeFlag;
using detail::FlagScope;

struct ColorRecord {
    ChangeFlag guard = std::make_shared<bool>(false);
};
using Table = detail::ControlTable<ColorRecord>;

// A channel inside 0..1; NaN takes `fallback`. The chooser hands back what
// it was given when the user only confirms, so a channel outside the range
// went back to the application as the user's choice, and its editor fails
// GTK's checks on NaN as it opens.
float channel(double value, double fallback) {
    return static_cast<float>(std::isnan(value) ? fallback : std::clamp(value, 0.0, 1.0));
}

GdkRGBA rgba_of(const vesk_spec::ControlColor& color) {
    return GdkRGBA{channel(color.red, 0), channel(color.green, 0), channel(color.blue, 0), channel(color.alpha, 1)};
}

// The button's own dialog, when it has made one: GTK makes it at the first
// click, a window of its own, and answers the button through its "response"
// handler, whose data is the button.
GtkDialog* dialog_of(GtkWidget* button) {
    GListModel* windows = gtk_window_get_toplevels();
    GtkDialog* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(windows) && found == nullptr; ++i) {
        auto* window = static_cast<GObject*>(g_list_model_get_item(windows, i));
        if (GTK_IS_COLOR_CHOOSER_DIALOG(window) &&
            g_signal_handler_find(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, button) != 0)
            found = GTK_DIALOG(window);
        g_object_unref(window);
    }
    return found;
}

// Turned off while its dialog is open (by the application, or with the
// region around it), the button cancels the dialog: the dialog is a window
// of its own that the button's state does not reach, so a colour chosen in
// it afterwards still became the button's and was reported as the user's
// change of a control the application had turned off.
void cancel_dialog_when_turned_off(GtkWidget* button) {
    detail::when_turned_off(button, [](GtkWidget* off) {
        GtkDialog* dialog = dialog_of(off);
        if (dialog != nullptr && gtk_widget_get_visible(GTK_WIDGET(dialog)))
            gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
}

vesk_spec::NativeHandle build(vesk_core::Toolkit&, const std::any& props, std::uint64_t node) {
    const auto& color = vesk_spec::renderer_props<vesk_spec::ColorProps>(props, "ColorProps");
    GtkWidget* button = gtk_color_button_new();
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(button), color.with_alpha);
    if (!color.title.empty()) gtk_color_button_set_title(GTK_COLOR_BUTTON(button), detail::shown_text(color.title).c_str());
    auto record = std::make_shared<ColorRecord>();
    {
        FlagScope quiet(*record->guard);
        const GdkRGBA rgba = rgba_of(color.color);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), &rgba);
    }
    connect_signal<GObject*, GParamSpec*>(button, "notify::rgba", [guard = record->guard, node](GObject* object, GParamSpec*) {
        if (*guard) return;
        GdkRGBA rgba{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(object), &rgba);
        detail::emit_value_event(node, color_text_of(rgba.red, rgba.green, rgba.blue, rgba.alpha),
                                 "colorpicker:value");
    });
    cancel_dialog_when_turned_off(button);
    Table::get().insert(button, std::move(record));
    return button;
}

void update(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, const std::any& value) {
    const auto* change = vesk_spec::renderer_props_if<vesk_spec::ColorUpdate>(value);
    if (change == nullptr) return;
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr || !GTK_IS_COLOR_BUTTON(widget)) return;
    const std::shared_ptr<ColorRecord> record = Table::get().find(handle);
    if (!record) return;
    FlagScope quiet(*record->guard);
    const GdkRGBA rgba = rgba_of(change->color);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget), &rgba);
}

vesk_spec::MeasuredSize measure(vesk_core::Toolkit&, vesk_spec::NativeHandle handle, std::optional<double>) {
    GtkWidget* widget = detail::as_widget(handle);
    if (widget == nullptr) return {44, 24};
    return raise_to_minimum(detail::natural_control_size(widget, std::nullopt), {44, 24});
}

void teardown(vesk_core::Toolkit&, vesk_spec::NativeHandle handle) { Table::get().remove(handle); }

const vesk_spec::RendererRegistration kRegistration{&color_picker_renderer};

}  // namespace

vesk_spec::Renderer color_picker_renderer() {
    return {"vesk.piece.colorpicker", &build, &update, &measure, &teardown};
}

}  // namespace vesk_toolkit_gtk
