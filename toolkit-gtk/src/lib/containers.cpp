// Containers, scroll views, canvases and covers, and the surface style of
// containers.
#include "vesk/toolkit_gtk/containers.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "control_builders.h"
#include "toolkit_state.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/input/gestures.h"
#include "vesk/toolkit_gtk/input/hit_testing.h"
#include "vesk/toolkit_gtk/scroll/scrolling.h"
#include "vesk/toolkit_gtk/view_animations.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::ConicGradient;
using vesk_core::ContainerProps;
using vesk_core::NodeEvent;

namespace {

// This is above GTK's theme priority (200) and below the user's own style sheet (800), so these
// rules override the theme while a user's sheet still overrides them.
constexpr int kApplicationPriority = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION

// The rule reaches only scrolled windows that carry the vesk-scroll class; their background and
// their viewport's are dropped so that whatever lies behind shows through.
constexpr const char* kScrollSheet =
    "scrolledwindow.vesk-scroll, scrolledwindow.vesk-scroll > viewport { background: none; }";

// The outline is 2px wide and offset by -2px, so it lies just inside the widget's edge, where an
// ancestor that clips its children cannot cut it off. The second rule strips a button's own chrome
// and minimum size so that custom content alone decides how it looks.
constexpr const char* kFocusSheet =
    ".vesk-focusable:focus-visible { outline: 2px solid alpha(@accent_color, 0.5); outline-offset: -2px; } "
    "button.vesk-custom-content, button.vesk-custom-content:hover, button.vesk-custom-content:active, "
    "button.vesk-custom-content:disabled { background: transparent; box-shadow: none; border-color: "
    "transparent; padding: 0; min-width: 0; min-height: 0; }";

// The four corner radii of a radius on the masked corners.
CornerRadii corners_of(double radius, std::uint8_t mask) {
    // The negated comparison also catches NaN, which gives square corners just as zero and
    // negative radii do.
    if (!(radius > 0)) return {};
    const auto pick = [&](std::uint8_t bit) { return (mask & bit) ? radius : 0.0; };
    // The order is clockwise from the top left: radius 8 with only the two top bits in the mask
    // gives 8, 8, 0, 0.
    return {pick(vesk_core::kCornerTopLeft), pick(vesk_core::kCornerTopRight),
            pick(vesk_core::kCornerBottomRight), pick(vesk_core::kCornerBottomLeft)};
}


// --- Surface records -----------------------------------------------------------

std::string surface_class(GtkWidget* widget) {
    // The address makes the class unique among live widgets. That matters because a provider added
    // for the display is matched against every widget on it, and each rule must hit just one.
    return fmt::format("vesk-surface-{}", reinterpret_cast<std::uintptr_t>(widget));
}

// A border of zero width counts as none here, whereas is_blank only asks whether a border was
// given.
bool has_border(const SurfaceDecoration& d) { return d.border && d.border->width > 0; }

bool is_blank(const SurfaceDecoration& d) {
    return !d.shadow && !d.border && !d.fill && !(d.corner_radius > 0) && !d.clip;
}

// One pointer serves the whole process, not one per thread or canvas; while it is null, canvases
// draw nothing.
CanvasPlayer g_canvas_player = nullptr;

}  // namespace

namespace detail {

void install_display_sheet(const char* text) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, text, -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider), kApplicationPriority);
    // The display holds its own reference by now, so dropping the one from creation leaves the
    // sheet in force.
    g_object_unref(provider);
}

}  // namespace detail

// --- Records ---------------------------------------------------------------------

SurfaceRecord::~SurfaceRecord() {
    // Without this removal the display would keep the rule after the record is gone, and a later
    // widget at the same address, and so with the same class name, would pick it up.
    if (provider == nullptr) return;
    if (GdkDisplay* display = gdk_display_get_default())
        gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
}

// Gives null both when there is no toolkit state and when the widget was never given a surface
// style; callers cannot tell the two apart.
std::shared_ptr<SurfaceRecord> surface_record_of(GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return nullptr;
    return state->surfaces.get(widget).value_or(nullptr);
}

// Returns the props last passed to apply_container_style, kept whole for every kind of surface, so
// that one property can be changed and the rest applied again.
std::optional<ContainerProps> container_style_of(GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return std::nullopt;
    return state->container_styles.get(widget);
}

// The answer has three values: true for a container styled with a shadow, false for one styled
// without shadow, corners or clipping, and none when neither was recorded.
std::optional<bool> shadow_container_entry(GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return std::nullopt;
    return state->shadow_containers.get(widget);
}

std::optional<std::uint64_t> cover_node_of(GtkWidget* widget) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return std::nullopt;
    return state->cover_nodes.get(widget);
}

// --- Surface style -----------------------------------------------------------------

void apply_surface_style(GtkWidget* widget, const SurfaceDecoration& decoration) {
    if (widget == nullptr) return;
    auto& state = detail::toolkit_state();
    // A vesk fixed paints its border itself, and in some cases its conic fill, while other widgets
    // get everything from the CSS rule built below.
    const bool fixed = is_vesk_fixed(widget);
    std::shared_ptr<SurfaceRecord> record = state.surfaces.get(widget).value_or(nullptr);

    const CornerRadii corners = corners_of(decoration.corner_radius, decoration.corner_mask);
    if (fixed) {
        // The old decoration has to be read before the record is overwritten further down; a
        // border is cleared only if the previous style had set one.
        const bool had = record && has_border(record->decoration);
        if (has_border(decoration))
            set_border(widget, FixedBorder{decoration.border->color, decoration.border->width, corners});
        else if (had)
            set_border(widget, std::nullopt);
    }

    // This copy may lose its fill to the container's own painting, while the record keeps the
    // decoration as it was given.
    SurfaceDecoration css = decoration;
    const auto* conic = decoration.fill ? std::get_if<ConicGradient>(&decoration.fill->value) : nullptr;
    if (fixed) {
        // Where cairo's mesh patches paint short the container paints its
        // conic fill itself, as its one background layer.
        if (conic != nullptr && !mesh_gradient_probe()) {
            set_background(widget, FixedBackground{{*decoration.fill}, corners});
            css.fill.reset();
        } else {
            // Clears a layer left by an earlier conic fill, which would otherwise go on painting
            // alongside the fill from the new rule.
            set_background(widget, std::nullopt);
        }
    }

    if (!record) {
        // The provider is made once per widget and reloaded on later calls, so repeated style
        // changes do not pile up providers on the display.
        record = std::make_shared<SurfaceRecord>();
        record->provider = gtk_css_provider_new();
        if (GdkDisplay* display = gdk_display_get_default())
            gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(record->provider),
                                                       kApplicationPriority);
        record->css_class = surface_class(widget);
        gtk_widget_add_css_class(widget, record->css_class.c_str());
        // Both sizes are zero while the widget has not been allocated yet, as when a container is
        // styled during its build.
        record->width = gtk_widget_get_width(widget);
        record->height = gtk_widget_get_height(widget);
        detail::purge_when_finalized(G_OBJECT(widget));
        state.surfaces.insert(widget, record);
    }
    record->decoration = decoration;

    const std::string declarations = surface_declarations(css, !fixed, record->width, record->height);
    // The doubled braces print as single ones, giving for example ".vesk-surface-4096 { ... }".
    // Loading replaces the provider's former content, so a blank decoration also takes back what
    // an earlier one had set.
    const std::string rule = fmt::format(".{} {{ {} }}", record->css_class, declarations);
    gtk_css_provider_load_from_data(record->provider, rule.c_str(), static_cast<gssize>(rule.size()));
    record->rule = rule;

    const bool rounded = decoration.corner_radius > 0;
    // Clipping wins over a shadow, and a shadow over rounded corners: radius 8 with a shadow and
    // no clip leaves the overflow visible. With none of the three the overflow stays as it was.
    if (decoration.clip) {
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    } else if (decoration.shadow) {
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_VISIBLE);
    } else if (rounded) {
        gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    }
}

void apply_corner_style(GtkWidget* widget, const std::optional<vesk_core::ThemeColor>& background, bool clip,
                        double radius) {
    // Shadow and border stay unset, so a call also removes those of an earlier decoration.
    SurfaceDecoration decoration;
    if (background) decoration.fill = vesk_core::Paint::solid(*background);
    decoration.corner_radius = radius;
    decoration.corner_mask = vesk_core::kAllCorners;
    decoration.clip = clip;
    apply_surface_style(widget, decoration);
}

void apply_container_style(GtkWidget* widget, const ContainerProps& style) {
    if (widget == nullptr) return;
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(widget));
    state.container_styles.insert(widget, style);
    // Asked before any styling below, since apply_surface_style creates the record this looks for.
    const bool styled_before = state.surfaces.contains(widget);
    if (style.surface == vesk_core::kSurfaceCard) {
        // The "card" and "background" classes exclude each other, and an update may change the
        // kind of surface, so each branch removes the class it does not use.
        gtk_widget_remove_css_class(widget, "background");
        gtk_widget_add_css_class(widget, "card");
        // The look now comes from the theme's card class, so an earlier rule is emptied rather
        // than left to override it.
        if (styled_before) apply_surface_style(widget, {});
        return;
    }
    gtk_widget_remove_css_class(widget, "card");
    if (style.surface == vesk_core::kSurfaceBackground) {
        gtk_widget_add_css_class(widget, "background");
        make_input_target(widget);
        const vesk_core::ThemeColor* colour = style.background ? style.background->solid_color() : nullptr;
        // Only a solid colour is carried over; any other paint leaves the fill empty and the
        // "background" class to colour the widget.
        std::optional<vesk_core::ThemeColor> fill = colour ? std::optional(*colour) : std::nullopt;
        // A plain background surface skips this, and so needs no record or provider of its own.
        if (style.corner_radius > 0 || style.clip || fill || styled_before)
            apply_corner_style(widget, fill, style.clip, style.corner_radius);
        return;
    }
    gtk_widget_remove_css_class(widget, "background");
    const SurfaceDecoration decoration = decoration_from_props(style);
    if (decoration.shadow)
        state.shadow_containers.insert(widget, true);
    else if (!(decoration.corner_radius > 0) && !decoration.clip)
        state.shadow_containers.insert(widget, false);
    // A container that was styled before gets its sheet emptied too.
    if (!is_blank(decoration) || styled_before) apply_surface_style(widget, decoration);
}

void set_container_fill(GtkWidget* widget, const std::optional<vesk_core::Paint>& paint) {
    if (widget == nullptr) return;
    // A widget without a stored style starts from default props, so its fill can be set all the
    // same.
    ContainerProps style = container_style_of(widget).value_or(ContainerProps{});
    // An unchanged paint stops here and spares the reloading of the widget's style sheet.
    if (style.background == paint) return;
    style.background = paint;
    apply_container_style(widget, style);
}

// --- Style sheets ------------------------------------------------------------------------

void install_focus_style_sheet() {
    auto& state = detail::toolkit_state();
    // The sheet covers the whole display and every canvas built calls this, so the flag keeps it
    // from being added again.
    if (state.focus_sheet_installed) return;
    state.focus_sheet_installed = true;
    detail::install_display_sheet(kFocusSheet);
}

// --- Canvas ------------------------------------------------------------------------------

void set_canvas_player(CanvasPlayer player) { g_canvas_player = player; }

std::shared_ptr<const vesk_core::DrawCommandStream> canvas_stream_of(GtkWidget* canvas) {
    auto* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return nullptr;
    return state->canvas_streams.get(canvas).value_or(nullptr);
}

// --- Builders ----------------------------------------------------------------------------

GtkWidget* build_container(const std::any& props, std::uint64_t) {
    GtkWidget* fixed = vesk_fixed_new();
    // The pointer form of any_cast gives null for props of another type instead of throwing; the
    // container is then returned unstyled.
    if (const auto* style = std::any_cast<ContainerProps>(&props)) {
        apply_container_style(fixed, *style);
        // The first change of background runs from the one built with.
        remember_background(fixed, style->background);
    }
    return fixed;
}

GtkWidget* build_scroll_view(const std::any& props, std::uint64_t node) {
    const auto* scroll = std::any_cast<vesk_core::ScrollProps>(&props);
    GtkWidget* widget = gtk_scrolled_window_new();
    auto* scrolled = GTK_SCROLLED_WINDOW(widget);
    const bool horizontal = scroll && scroll->axis == 1;
    // The external policy hides the scroll bar but still lets the content scroll. Null props fall
    // back to a vertical view with automatic bars.
    const GtkPolicyType along = scroll && scroll->hide_indicators ? GTK_POLICY_EXTERNAL : GTK_POLICY_AUTOMATIC;
    // Across the scrolling axis the view keeps the size the core gave it:
    // content laid out wider than that (a row too long for a narrow
    // window) is cut off at the edge instead of widening the page, and
    // with it the window, past what the core laid it out at.
    if (horizontal)
        gtk_scrolled_window_set_policy(scrolled, along, GTK_POLICY_EXTERNAL);
    else
        gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_EXTERNAL, along);
    if (scroll && scroll->report_offsets) track_scroll_offset(widget, node);
    if (scroll && scroll->report_phases) track_scroll_phase(widget, node);
    // A GtkFixed cannot scroll by itself, so GTK wraps it in a viewport; that is the child the
    // scroll sheet's second selector matches.
    gtk_scrolled_window_set_child(scrolled, gtk_fixed_new());
    pass_unscrollable_wheel_on(widget);
    auto& state = detail::toolkit_state();
    if (!state.scroll_sheet_installed) {
        state.scroll_sheet_installed = true;
        detail::install_display_sheet(kScrollSheet);
    }
    gtk_widget_add_css_class(widget, "vesk-scroll");
    return widget;
}

GtkWidget* build_canvas(std::uint64_t node) {
    GtkWidget* canvas = vesk_canvas_new();
    if (InputRecord* input = input_record(canvas)) input->node = node;
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(canvas),
        +[](GtkDrawingArea* area, cairo_t* cr, int, int, gpointer) {
            // GTK's C code calls this function, and an exception must not unwind through its
            // frames, so the body runs inside the guard.
            vesk_process::ffi_guard([&] {
                CanvasPlayer player = g_canvas_player;
                if (player == nullptr) return;
                // The stream is looked up at each draw, so a new one needs only a redraw. Holding
                // the shared pointer keeps it alive until the player returns, even if the table's
                // entry is replaced meanwhile.
                auto stream = canvas_stream_of(GTK_WIDGET(area));
                if (!stream) return;
                player(cr, *stream, gtk_widget_get_scale_factor(GTK_WIDGET(area)));
            });
        },
        nullptr, nullptr);
    // A drawing area does not accept the focus by default, and without it the focus reporter and
    // text input attached below would have nothing to act on.
    gtk_widget_set_focusable(canvas, true);
    gtk_widget_set_can_focus(canvas, true);
    detail::add_focus_reporter(canvas, node);
    // A click on a canvas (a map, a chart) takes the focus there, so keys
    // typed next go to it rather than to the field focused before.
    detail::add_click_to_focus(canvas);
    attach_text_input(canvas, node);
    install_focus_style_sheet();
    // This class is what the focus sheet's outline rule matches.
    gtk_widget_add_css_class(canvas, "vesk-focusable");
    return canvas;
}

GtkWidget* build_cover(const std::any& props, std::uint64_t node) {
    GtkWidget* fixed = gtk_fixed_new();
    // A cover starts hidden, and nothing in this builder shows it.
    gtk_widget_set_visible(fixed, false);
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(fixed));
    // Recorded before the props are looked at, so cover_node_of answers even for a cover whose
    // props had another type.
    state.cover_nodes.insert(fixed, node);
    const auto* cover = std::any_cast<vesk_core::CoverProps>(&props);
    if (cover == nullptr)
        vesk_spec::placeholder_record("vesk.cover", "gtk");
    else if (cover->half_height == 1)
        state.half_height_overlays.insert(fixed, true);
    return fixed;
}

}  // namespace vesk_toolkit_gtk
