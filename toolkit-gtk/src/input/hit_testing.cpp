// The pick test and the decorated snapshot of the backend's container and
// canvas classes, and the painter of a container's background layers.
#include "vesk/toolkit_gtk/input/hit_testing.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vesk/core/theme.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"
#include "vesk/toolkit_gtk/surface_decoration.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

namespace {

// Theme colours are stored unresolved and looked up at each paint, so a changed palette shows at
// the next drawing without setting the decoration again.
vesk_core::Color resolved(const vesk_core::ThemeColor& color) {
    return vesk_core::resolve_theme_color(color, vesk_core::theme_palette());
}

GdkRGBA rgba_of(const vesk_core::ThemeColor& color) {
    const vesk_core::Color c = resolved(color);
    return GdkRGBA{static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

// The widget's bounds with the radii, negative ones taken as 0, normalised
// so that adjacent corners never overlap.
GskRoundedRect rounded_bounds(double width, double height, const CornerRadii& radii) {
    const auto size = [](double r) {
        // NaN is tested first because std::max(NaN, 0.0) returns its first argument, the NaN.
        const float v = std::isnan(r) ? 0.0f : static_cast<float>(std::max(r, 0.0));
        return graphene_size_t{v, v};
    };
    GskRoundedRect rect;
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    // The radii run clockwise from the top left, in the order that gsk_rounded_rect_init expects.
    const graphene_size_t tl = size(radii[0]);
    const graphene_size_t tr = size(radii[1]);
    const graphene_size_t br = size(radii[2]);
    const graphene_size_t bl = size(radii[3]);
    gsk_rounded_rect_init(&rect, &bounds, &tl, &tr, &br, &bl);
    // Scales all radii by one factor when two on a side do not fit. On a widget of 100 by 200 with
    // four radii of 80, the top needs 160, so each shrinks by 100/160 to 50.
    gsk_rounded_rect_normalize(&rect);
    return rect;
}

void add_stops(cairo_pattern_t* pattern, const std::vector<vesk_core::GradientStop>& stops) {
    std::vector<PackedColorStop> packed;
    pack_color_stops(stops, packed);
    for (const PackedColorStop& stop : packed) {
        // std::clamp would let a NaN through, so it is turned into 0 beforehand. Alpha sits in the
        // top byte: 0x80FF0000 becomes red at about half opacity, given to cairo without
        // premultiplying.
        const double offset = std::isnan(stop.position) ? 0.0 : std::clamp(stop.position, 0.0, 1.0);
        cairo_pattern_add_color_stop_rgba(pattern, offset, ((stop.argb >> 16) & 0xFF) / 255.0,
                                          ((stop.argb >> 8) & 0xFF) / 255.0, (stop.argb & 0xFF) / 255.0,
                                          ((stop.argb >> 24) & 0xFF) / 255.0);
    }
}

// Takes over the caller's reference to the pattern and destroys it, so the pattern must not be
// used afterwards. The save and restore keep the source and the path of one layer from reaching
// the next.
void paint_pattern(cairo_t* cr, cairo_pattern_t* pattern, double width, double height) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

double finite_or(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The gradient's stops resolved in the current palette as (offset, ARGB)
// pairs; a centre or angle that is not finite falls back to the default.
ConicFill conic_fill_of(const vesk_core::ConicGradient& fill) {
    ConicFill out;
    std::vector<PackedColorStop> packed;
    pack_color_stops(fill.stops, packed);
    out.stops.reserve(packed.size());
    // Positions are copied unchanged here, without the clamping that add_stops does.
    for (const PackedColorStop& stop : packed) out.stops.push_back({stop.position, stop.argb});
    out.centre_x = finite_or(fill.centre_x, 0.5);
    out.centre_y = finite_or(fill.centre_y, 0.5);
    out.start_angle = finite_or(fill.start_angle, 0);
    return out;
}

}  // namespace

gboolean contains_with_slop(GtkWidget* widget, double x, double y) {
    // GTK calls from C, and a C++ exception must not unwind through its frames.
    return vesk_process::ffi_guard(false, [&] {
        const InputRecord* record = input_record(widget);
        // A widget without an input record contains no point and so is never picked.
        if (record == nullptr) return false;
        return input_record_contains(*record, gtk_widget_get_width(widget), gtk_widget_get_height(widget), x, y,
                                     gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL);
    });
}

// An empty `background` clears the present one. False means that the widget has no decoration to
// hold it, and that nothing was changed.
bool set_background(GtkWidget* widget, std::optional<FixedBackground> background) {
    FixedDecoration* decoration = fixed_decoration(widget);
    if (decoration == nullptr) return false;
    std::shared_ptr<const FixedBackground> next;
    if (background) next = std::make_shared<const FixedBackground>(std::move(*background));
    std::shared_ptr<const FixedBackground> previous;
    {
        // The borrow ends with this block, before the redraw is queued. `previous` lives outside
        // it, so the old background is not destroyed while the slot is still borrowed.
        auto slot = decoration->background.borrow_mut();
        previous = std::exchange(*slot, next);
    }
    // Clearing a background that was not set needs no redraw.
    if (previous || next) gtk_widget_queue_draw(widget);
    return true;
}

bool set_border(GtkWidget* widget, std::optional<FixedBorder> border) {
    FixedDecoration* decoration = fixed_decoration(widget);
    if (decoration == nullptr) return false;
    // An equal border counts as success but saves the redraw.
    if (decoration->border == border) return true;
    decoration->border = std::move(border);
    gtk_widget_queue_draw(widget);
    return true;
}

// Half the shorter side is the limit, where opposite edges meet: a border of 30 on a widget of 100
// by 40 is drawn 20 wide.
double decorated_border_width(double border_width, double width, double height) {
    return std::min(border_width, std::min(width, height) / 2);
}

// The order of drawing is the order of stacking: background, children, then the border over both.
// Below one pixel in either direction the decoration is left out, but the children are still
// drawn.
void snapshot_decorated(GtkWidget* widget, GtkSnapshot* snapshot) {
    FixedDecoration* decoration = fixed_decoration(widget);
    const double width = gtk_widget_get_width(widget);
    const double height = gtk_widget_get_height(widget);
    const bool drawable = width >= 1 && height >= 1;
    if (decoration != nullptr && drawable) {
        // Copies the shared pointer and ends the borrow at once, so a background replaced in the
        // meantime stays alive until this painting is done.
        std::shared_ptr<const FixedBackground> background = *decoration->background.borrow();
        if (background) {
            vesk_process::ffi_guard([&] {
                const GskRoundedRect clip = rounded_bounds(width, height, background->radii);
                gtk_snapshot_push_rounded_clip(snapshot, &clip);
                cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &clip.bounds);
                paint_layers(cr, background->layers, width, height);
                // The cairo context has to be finished before the pop, as its drawing belongs
                // inside the rounded clip.
                cairo_destroy(cr);
                gtk_snapshot_pop(snapshot);
            });
        }
    }
    vesk_fixed_snapshot_children(widget, snapshot);
    // Written as !(width > 0) so that a NaN width is refused along with zero and negative ones.
    if (decoration == nullptr || !drawable || !decoration->border || !(decoration->border->width > 0)) return;
    vesk_process::ffi_guard([&] {
        const FixedBorder border = *decoration->border;
        const auto w = static_cast<float>(decorated_border_width(border.width, width, height));
        const GskRoundedRect outline = rounded_bounds(width, height, border.radii);
        const float widths[4] = {w, w, w, w};
        const GdkRGBA colour = rgba_of(border.color);
        const GdkRGBA colours[4] = {colour, colour, colour, colour};
        gtk_snapshot_append_border(snapshot, &outline, widths, colours);
    });
}

// Layers are painted in list order, so the first lies at the bottom.
void paint_layers(cairo_t* cr, const std::vector<vesk_core::Paint>& layers, double width, double height) {
    // Also refuses NaN, and keeps the radial case below from dividing by zero.
    if (!(width > 0) || !(height > 0)) return;
    for (const vesk_core::Paint& layer : layers) {
        std::visit(
            [&](const auto& fill) {
                using T = std::decay_t<decltype(fill)>;
                if constexpr (std::is_same_v<T, vesk_core::ThemeColor>) {
                    const vesk_core::Color c = resolved(fill);
                    cairo_save(cr);
                    cairo_rectangle(cr, 0, 0, width, height);
                    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
                    cairo_fill(cr);
                    cairo_restore(cr);
                } else if constexpr (std::is_same_v<T, vesk_core::LinearGradient>) {
                    // The ends are fractions of the widget's sides. The fallbacks run from (0, 0)
                    // to (0, 1), so on a widget of 200 by 100 that is straight down from y 0 to y
                    // 100.
                    cairo_pattern_t* pattern =
                        cairo_pattern_create_linear(finite_or(fill.start_x, 0) * width, finite_or(fill.start_y, 0) * height,
                                                    finite_or(fill.end_x, 0) * width, finite_or(fill.end_y, 1) * height);
                    add_stops(pattern, fill.stops);
                    paint_pattern(cr, pattern, width, height);
                } else if constexpr (std::is_same_v<T, vesk_core::RadialGradient>) {
                    // A circle in the unit box, stretched to the widget: an
                    // ellipse whose radius is that fraction of each side.
                    const double radius = std::max(finite_or(fill.radius, 0.5), 1e-6);
                    cairo_pattern_t* pattern = cairo_pattern_create_radial(
                        finite_or(fill.centre_x, 0.5), finite_or(fill.centre_y, 0.5), 0, finite_or(fill.centre_x, 0.5),
                        finite_or(fill.centre_y, 0.5), radius);
                    cairo_matrix_t matrix;
                    // A pattern's matrix maps from the widget to the pattern, so the stretch is
                    // written as its inverse. On a widget of 200 by 100 the point (100, 50) maps
                    // to (0.5, 0.5), the default centre.
                    cairo_matrix_init_scale(&matrix, 1.0 / width, 1.0 / height);
                    cairo_pattern_set_matrix(pattern, &matrix);
                    add_stops(pattern, fill.stops);
                    paint_pattern(cr, pattern, width, height);
                } else {
                    // The remaining kind, a conic gradient, has no pattern built here and is
                    // handed to its own routine.
                    fill_rect_with_conic_gradient(cr, width, height, conic_fill_of(fill));
                }
            },
            layer.value);
    }
}

}  // namespace vesk_toolkit_gtk
