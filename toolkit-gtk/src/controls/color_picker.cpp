// The colour picker ("vesk.piece.colorpicker"): a colour button that opens
// the colour chooser and reports the chosen colour as "colorpicker:value".
// GTK 4.8 has no colour dialog button; its GtkColorButton keeps the colour
// in the GtkColorChooser "rgba" property, which is the value we watch.
#include <algorithm>
#include <cmath>

#include "controls/control_support.h"
#include "lib/shown_text.h"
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
