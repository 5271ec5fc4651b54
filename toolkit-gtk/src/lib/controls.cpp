// Text fields, sliders, dividers, images and progress indicators, and the
// signals through which they report user input.
#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "control_builders.h"
#include "control_records.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/keys.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk::detail {

using vesk_core::Key;
using vesk_core::KeyInput;
namespace event = vesk_core::event;

namespace {

constexpr double kLeastStep = 1e-9;

}  // namespace

// --- Text field ----------------------------------------------------------------------

GtkWidget* build_text_field_widget(const vesk_core::TextFieldProps& props, std::uint64_t node) {
    GtkWidget* entry = gtk_entry_new();
    set_program_text(GTK_EDITABLE(entry), props.text.c_str());
    if (props.frameless) gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), detail::shown_text(props.placeholder).c_str());
    const float alignment = props.alignment == 1 ? 0.5f : props.alignment == 2 ? 1.0f : 0.0f;
    gtk_editable_set_alignment(GTK_EDITABLE(entry), alignment);
    gtk_widget_set_sensitive(entry, props.enabled);
    connect_signal<GtkEditable*>(entry, "changed", [node](GtkEditable* editable) {
        if (control_state().suppress_entry_changed) return;
        emit_node_event(node, event::TextChanged{gtk_editable_get_text(editable)});
    });
    connect_signal<GtkEntry*>(entry, "activate", [node](GtkEntry*) { emit_node_event(node, event::Submitted{}); });
    attach_text_field_keys(entry, node);
    add_focus_reporter(entry, node);
    control_state().nodes.insert(entry, node);
    return entry;
}

// --- Slider ----------------------------------------------------------------------------

double slider_step(const vesk_core::SliderProps& props) {
    const double step = props.step ? *props.step : (props.max - props.min) / 1000.0;
    // NaN fails the comparison and takes the least step too.
    return step >= kLeastStep ? step : kLeastStep;
}

GtkWidget* build_slider_widget(const vesk_core::SliderProps& props, std::uint64_t node) {
    const double step = slider_step(props);
    const double minimum = std::isnan(props.min) ? 0.0 : props.min;
    const double maximum = std::isnan(props.max) ? minimum : std::max(props.max, minimum);
    // gtk_scale_new_with_range refuses an empty range; an adjustment takes it.
    GtkAdjustment* adjustment = gtk_adjustment_new(minimum, minimum, maximum, step, step * 10.0, 0.0);
    GtkWidget* scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
    if (!std::isnan(props.value)) gtk_range_set_value(GTK_RANGE(scale), props.value);
    gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
    gtk_widget_set_sensitive(scale, props.enabled);
    connect_signal<GtkRange*>(scale, "value-changed", [node](GtkRange* range) {
        if (control_state().suppress_range_changed) return;
        emit_node_event(node, event::ValueChanging{gtk_range_get_value(range)});
    });
    // The end of a press is watched, not taken part in: the scale's own drag
    // claims every press on it, and a click gesture beside it was cancelled
    // then, so a drag or a click with the mouse never committed its value.
    // The press must have begun on the scale; the value is final by its
    // release.
    const auto pressed = std::make_shared<bool>(false);
    GtkEventController* pointer = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        pointer, "event", [node, scale, pressed](GtkEventControllerLegacy*, GdkEvent* input) {
            switch (gdk_event_get_event_type(input)) {
                case GDK_BUTTON_PRESS:
                case GDK_TOUCH_BEGIN: *pressed = true; break;
                case GDK_BUTTON_RELEASE:
                case GDK_TOUCH_END:
                case GDK_TOUCH_CANCEL:
                    if (!std::exchange(*pressed, false)) break;
                    emit_node_event(node, event::ValueCommitted{gtk_range_get_value(GTK_RANGE(scale))});
                    break;
                default: break;
            }
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(scale, pointer);
    // A key's release commits what its press did here. The controller also
    // hears releases of keys pressed elsewhere: the Tab (and Shift) that
    // brought the focus committed the value untouched, and a session
    // recording kept a step for a slider only passed through. A key whose
    // release went elsewhere, as the focus left, is forgotten then.
    const auto keys_down = std::make_shared<std::vector<guint>>();
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [keys_down](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) {
            if (std::find(keys_down->begin(), keys_down->end(), keycode) == keys_down->end())
                keys_down->push_back(keycode);
            return Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released", [node, scale, keys_down](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) {
            const auto held = std::find(keys_down->begin(), keys_down->end(), keycode);
            if (held == keys_down->end()) return;
            keys_down->erase(held);
            emit_node_event(node, event::ValueCommitted{gtk_range_get_value(GTK_RANGE(scale))});
        });
    gtk_widget_add_controller(scale, keys);
    connect_signal<GObject*, GParamSpec*>(scale, "notify::has-focus", [keys_down](GObject* object, GParamSpec*) {
        if (!gtk_widget_has_focus(GTK_WIDGET(object))) keys_down->clear();
    });
    // A wheel step is a whole change, like a key's, but it has no release to
    // commit at: it only ever reported the value changing. The scale takes
    // the step after this watcher and stops the event there, so the steps of
    // one turn of the main loop are committed together once it has, when
    // they moved the value.
    const auto wheel_start = std::make_shared<std::optional<double>>();
    GtkEventController* wheel = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        wheel, "scroll", [node, scale, wheel_start](GtkEventControllerScroll*, double, double) {
            if (wheel_start->has_value()) return Propagation::Proceed;
            *wheel_start = gtk_range_get_value(GTK_RANGE(scale));
            post_idle_while_alive(G_PRIORITY_DEFAULT, scale, [node, wheel_start](gpointer object) {
                const double start = wheel_start->value_or(0.0);
                wheel_start->reset();
                const double now = gtk_range_get_value(GTK_RANGE(object));
                if (now != start) emit_node_event(node, event::ValueCommitted{now});
            });
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(scale, wheel);
    add_focus_reporter(scale, node);
    control_state().nodes.insert(scale, node);
    return scale;
}

// --- Divider -----------------------------------------------------------------------------

GtkWidget* build_divider_widget(const vesk_core::DividerProps& props) {
    GtkWidget* separator =
        gtk_separator_new(props.vertical == 1 ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_can_target(separator, FALSE);
    return separator;
}

GtkWidget* build_fallback_divider() { return build_divider_widget(vesk_core::DividerProps{}); }

// --- Image -------------------------------------------------------------------------------

void set_image_source(GtkWidget* picture, const vesk_core::ImageContent& source) {
    if (!GTK_IS_PICTURE(picture)) return;
    const auto* name = std::get_if<std::string>(&source.value);
    if (name == nullptr) {
        // Bytes and image ids load as they are, without a colour.
        load_image_content(GTK_PICTURE(picture), source, std::nullopt, false);
        return;
    }
    if (name->empty()) return;
    if (const auto svg = resolve_vector_asset(*name)) {
        if (GdkPaintable* paintable = VeskSvgPaintable::load(*svg, std::nullopt, true, 128)) {
            gtk_picture_set_paintable(GTK_PICTURE(picture), paintable);
            g_object_unref(paintable);
            return;
        }
    }
    const std::string resource = "/vesk/images/" + *name;
    if (g_resources_get_info(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
        gtk_picture_set_resource(GTK_PICTURE(picture), resource.c_str());
        return;
    }
    if (const auto file = resolve_image_asset(*name)) {
        gtk_picture_set_filename(GTK_PICTURE(picture), file->c_str());
        return;
    }
    note_missing_image(*name);
}

void reload_tinted_images() {
    std::vector<std::pair<GtkWidget*, ImageRecord>> live;
    control_state().images.for_each([&](vesk_spec::NativeHandle widget, const ImageRecord& record) {
        if (record.color || record.tint) live.emplace_back(static_cast<GtkWidget*>(widget), record);
    });
    for (const auto& [picture, record] : live)
        load_image_content(GTK_PICTURE(picture), record.source, record.color, record.tint);
}

GtkWidget* build_image_widget(const vesk_core::ImageProps& props) {
    GtkWidget* picture = gtk_picture_new();
    gtk_widget_set_can_target(picture, FALSE);
    const GtkContentFit fit = props.fit == 1   ? GTK_CONTENT_FIT_COVER
                              : props.fit == 2 ? GTK_CONTENT_FIT_FILL
                                               : GTK_CONTENT_FIT_CONTAIN;
    gtk_picture_set_content_fit(GTK_PICTURE(picture), fit);
    control_state().images.insert(picture, ImageRecord{props.content, props.tint, props.recolour != 0});
    load_image_content(GTK_PICTURE(picture), props.content, props.tint, props.recolour != 0);
    return picture;
}

// --- Progress ----------------------------------------------------------------------------

namespace {

// A spinner turns by a style animation, and GTK runs a widget's style
// animations while the widget is visible, mapped or not: one on a page that
// another page of a stack covers, or in a tab not shown, kept its window
// drawing every frame while nothing in sight moved. Out of sight it keeps
// its running state (what it reports, and what shows when it is back) and
// only its animation rests. It rests from the start: one added where
// nothing shows (under the top page) is never mapped until it shows.
constexpr char kRestingSpinner[] = "vesk-spinner-resting";

void rest_while_unmapped(GtkWidget* spinner) {
    thread_local bool sheet_installed = false;
    if (!sheet_installed) {
        sheet_installed = true;
        install_display_sheet("spinner.vesk-spinner-resting, spinner.vesk-spinner-resting:checked { animation: none; }");
    }
    gtk_widget_add_css_class(spinner, kRestingSpinner);
    connect_signal<GtkWidget*>(spinner, "unmap",
                               [](GtkWidget* widget) { gtk_widget_add_css_class(widget, kRestingSpinner); });
    connect_signal<GtkWidget*>(spinner, "map",
                               [](GtkWidget* widget) { gtk_widget_remove_css_class(widget, kRestingSpinner); });
}

}  // namespace

GtkWidget* build_progress_widget(const vesk_core::ProgressProps& props) {
    if (props.fraction) {
        GtkWidget* bar = gtk_progress_bar_new();
        const double fraction = std::isnan(*props.fraction) ? 0.0 : std::clamp(*props.fraction, 0.0, 1.0);
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), fraction);
        return bar;
    }
    GtkWidget* spinner = gtk_spinner_new();
    const double size = props.large ? 48.0 : 24.0;
    gtk_widget_set_size_request(spinner, static_cast<int>(size), static_cast<int>(size));
    control_state().spinners.insert(spinner, size);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner), props.spinning != 0);
    rest_while_unmapped(spinner);
    return spinner;
}

}  // namespace vesk_toolkit_gtk::detail
