// Buttons and toggles: the GtkButton of "vesk.button" nodes with its style
// classes and tint rules, and the switch or check button of "vesk.toggle".
#include <adwaita.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "control_builders.h"
#include "control_records.h"
#include "shown_text.h"
#include "tooltips.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/input_state.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/symbols.h"

namespace vesk_toolkit_gtk::detail {

using vesk_core::ButtonStyle;
using vesk_core::Color;
namespace event = vesk_core::event;

namespace {

constexpr std::string_view kTintPrefix = "vesk-tint-";

unsigned truncated_byte(double channel) {
    if (std::isnan(channel)) return 0;
    return static_cast<unsigned>(std::clamp(channel, 0.0, 1.0) * 255.0);
}

bool appearance_is_dark() { return adw_style_manager_get_dark(adw_style_manager_get_default()); }

Color plain_content_color() { return appearance_is_dark() ? Color::white() : Color{0.1, 0.1, 0.1, 1}; }

void remove_style_classes(GtkWidget* button) {
    gtk_widget_remove_css_class(button, "suggested-action");
    gtk_widget_remove_css_class(button, "flat");
    char** classes = gtk_widget_get_css_classes(button);
    for (char** c = classes; c && *c; ++c)
        if (std::string_view(*c).starts_with(kTintPrefix)) gtk_widget_remove_css_class(button, *c);
    g_strfreev(classes);
}

// Rules are installed once per class and thread and never taken away: a
// later button of the same tint finds its rule in place.
void install_tint_rule(const std::string& class_name, const Color& tint) {
    {
        auto installed = control_state().tint_classes.borrow();
        if (installed->contains(class_name)) return;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    control_state().tint_classes.borrow_mut()->insert(class_name);
    const std::string rule = tint_rule(class_name, tint);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, rule.c_str(), -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace

std::string tint_hex(const Color& color) {
    std::string hex = fmt::format("{:02x}{:02x}{:02x}", truncated_byte(color.r), truncated_byte(color.g),
                                  truncated_byte(color.b));
    // Six digits would paint a translucent tint opaque, and two tints that
    // differ only in alpha would share the first rule installed.
    const unsigned alpha = truncated_byte(color.a);
    if (alpha < 255) hex += fmt::format("{:02x}", alpha);
    return hex;
}

std::string tint_rule(const std::string& class_name, const Color& tint) {
    return fmt::format("button.{} {{ background-image: image(#{}); color: #{}; }}", class_name, tint_hex(tint),
                       tint_hex(Color::readable_on(tint)));
}

void apply_button_style(GtkWidget* button, const ButtonStyle& style) {
    remove_style_classes(button);
    Color content = plain_content_color();
    switch (style.variant) {
        case 2:
            gtk_widget_add_css_class(button, "suggested-action");
            content = Color::white();
            break;
        case 3:
            if (style.tint) {
                const Color tint = vesk_core::resolve_theme_color(*style.tint, vesk_core::theme_palette());
                const std::string class_name = std::string(kTintPrefix) + tint_hex(tint);
                install_tint_rule(class_name, tint);
                gtk_widget_add_css_class(button, class_name.c_str());
                content = Color::readable_on(tint);
            }
            break;
        case 5: gtk_widget_add_css_class(button, "flat"); break;
        default: break;
    }
    control_state().buttons.insert(button, ButtonRecord{content, style});
    if (const auto shown = control_state().button_contents.get(button)) {
        // The same content in the new colour, under the same tooltip: the
        // one the content gives is the one it gave, and one the program set
        // on the button would go, since nothing gives it again after an
        // appearance change. Set only when it differs, since setting it on
        // a shown widget asks the X server where the pointer is.
        gchar* tooltip = g_strdup(gtk_widget_get_tooltip_markup(button));
        apply_button_icon(button, shown->title, shown->icon, shown->icon_only);
        if (g_strcmp0(gtk_widget_get_tooltip_markup(button), tooltip) != 0)
            gtk_widget_set_tooltip_markup(button, tooltip);
        g_free(tooltip);
    }
}

void apply_button_icon(GtkWidget* button, const std::string& title, const vesk_core::ListItemIcon& icon,
                       bool icon_only) {
    std::optional<Color> color;
    if (const auto record = control_state().buttons.get(button)) color = record->content_color;
    GtkWidget* image = nullptr;
    if (const auto* symbol = std::get_if<std::uint8_t>(&icon.value)) {
        if (const auto known = symbol_from_index(*symbol)) {
            if (const auto name = themed_symbol_icon_name(*known)) image = gtk_image_new_from_icon_name(name->c_str());
            else if (const auto path = symbol_file(*known)) image = asset_image(path->string(), color);
        }
    } else if (const auto* name = std::get_if<std::string>(&icon.value)) {
        image = asset_image(*name, color);
    }
    control_state().button_contents.insert(button, ButtonContent{title, icon, icon_only});
    if (image != nullptr) {
        gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
        if (icon_only) {
            gtk_button_set_child(GTK_BUTTON(button), image);
        } else {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
            gtk_box_append(GTK_BOX(box), image);
            gtk_box_append(GTK_BOX(box), gtk_label_new(detail::shown_text(title).c_str()));
            gtk_button_set_child(GTK_BUTTON(button), box);
        }
    } else {
        gtk_button_set_label(GTK_BUTTON(button), detail::shown_text(title).c_str());
    }
    ellipsize_labels(button);
    set_widget_tooltip(button, image != nullptr && icon_only ? std::string_view(title) : std::string_view());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   detail::shown_text(title).c_str(), -1);
}

void ellipsize_labels(GtkWidget* widget) {
    std::vector<GtkWidget*> pending{widget};
    while (!pending.empty()) {
        GtkWidget* next = pending.back();
        pending.pop_back();
        if (GTK_IS_LABEL(next)) gtk_label_set_ellipsize(GTK_LABEL(next), PANGO_ELLIPSIZE_END);
        for (GtkWidget* child = gtk_widget_get_first_child(next); child != nullptr;
             child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
}

void reapply_button_styles() {
    // Copies first: applying a style writes the table.
    std::vector<std::pair<GtkWidget*, ButtonStyle>> live;
    control_state().buttons.for_each([&](vesk_spec::NativeHandle widget, const ButtonRecord& record) {
        live.emplace_back(static_cast<GtkWidget*>(widget), record.style);
    });
    for (const auto& [button, style] : live) apply_button_style(button, style);
}

void set_button_checked(GtkWidget* button, bool checked) {
    if (checked) {
        gtk_widget_set_state_flags(button, GTK_STATE_FLAG_CHECKED, FALSE);
        gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
                                    GTK_ACCESSIBLE_TRISTATE_TRUE, -1);
        return;
    }
    const bool was_checked = (gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_CHECKED) != 0;
    gtk_widget_unset_state_flags(button, GTK_STATE_FLAG_CHECKED);
    if (was_checked)
        gtk_accessible_update_state(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_STATE_PRESSED,
                                    GTK_ACCESSIBLE_TRISTATE_FALSE, -1);
}

void add_focus_reporter(GtkWidget* widget, std::uint64_t node) {
    // Whether the last report said focused.
    auto focused = std::make_shared<bool>(false);
    GtkEventController* focus = gtk_event_controller_focus_new();
    connect_signal<GtkEventControllerFocus*>(focus, "enter", [node, focused](GtkEventControllerFocus*) {
        *focused = true;
        emit_focus_report(node, true);
    });
    connect_signal<GtkEventControllerFocus*>(focus, "leave", [node, focused](GtkEventControllerFocus*) {
        *focused = false;
        emit_focus_report(node, false);
    });
    gtk_widget_add_controller(widget, focus);
    // A control disabled (or inside a group disabled) while it has the focus
    // loses it without its controllers hearing of it: GTK sends no crossing
    // to an insensitive widget. The focus leaving its state flags reports it.
    connect_signal<GtkWidget*, GtkStateFlags>(widget, "state-flags-changed",
                                              [node, focused](GtkWidget* self, GtkStateFlags previous) {
        const bool had = (previous & GTK_STATE_FLAG_FOCUS_WITHIN) != 0;
        const bool has = (gtk_widget_get_state_flags(self) & GTK_STATE_FLAG_FOCUS_WITHIN) != 0;
        if (!had || has || !*focused) return;
        // A control that can still take the focus hears its crossings. The
        // window lets go of the focus for a moment when the control's own
        // list opens in its popover: a drop-down was reported as left while
        // the person chose in it, and never as focused again once the choice
        // put the focus back on its button.
        if (gtk_widget_is_sensitive(self) && gtk_widget_get_mapped(self)) return;
        *focused = false;
        emit_focus_report(node, false);
    });
}

GtkWidget* build_button_widget(const vesk_core::ButtonProps& props, std::uint64_t node) {
    GtkWidget* button = gtk_button_new_with_label(detail::shown_text(props.title).c_str());
    ellipsize_labels(button);
    apply_button_style(button, props.style);
    if (props.custom_content) {
        install_focus_style_sheet();
        gtk_widget_add_css_class(button, "vesk-custom-content");
    }
    if (!std::holds_alternative<std::monostate>(props.icon.value))
        apply_button_icon(button, props.title, props.icon, props.icon_placement != 0);
    gtk_widget_set_sensitive(button, props.enabled);
    set_button_checked(button, props.checked);
    // A button with a menu provider opens its menu instead of activating.
    connect_signal<GtkButton*>(button, "clicked", [node](GtkButton* b) {
        if (!open_button_menu(GTK_WIDGET(b))) emit_node_event(node, event::Activated{});
    });
    add_focus_reporter(button, node);
    control_state().nodes.insert(button, node);
    return button;
}

GtkWidget* build_toggle_widget(const vesk_core::ToggleProps& props, std::uint64_t node) {
    GtkWidget* toggle = nullptr;
    if (props.checkbox) {
        toggle = gtk_check_button_new();
        gtk_check_button_set_active(GTK_CHECK_BUTTON(toggle), props.value);
    } else {
        toggle = gtk_switch_new();
        gtk_switch_set_active(GTK_SWITCH(toggle), props.value);
    }
    gtk_widget_set_sensitive(toggle, props.enabled);
    connect_signal<GObject*, GParamSpec*>(toggle, "notify::active", [node](GObject* object, GParamSpec*) {
        gboolean active = FALSE;
        g_object_get(object, "active", &active, nullptr);
        emit_node_event(node, event::Toggled{active != FALSE});
    });
    add_focus_reporter(toggle, node);
    control_state().nodes.insert(toggle, node);
    return toggle;
}

}  // namespace vesk_toolkit_gtk::detail
