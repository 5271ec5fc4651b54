// The toolkit's animation operations: property animations, frame
// callbacks, revealing a rectangle of a scroll view, the displayed state
// and whether motion has settled.
#include <cmath>

#include "navigation_ops.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/list_views.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/toolkit_gtk/view_animations.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// v'' = min(y, v + s < y + h ? y + h − s : v) on one adjustment, at once.
// fmin: a NaN rectangle leaves the value where it is.
void reveal_now(GtkAdjustment* adjustment, double start, double length) {
    const double value = gtk_adjustment_get_value(adjustment);
    const double page = gtk_adjustment_get_page_size(adjustment);
    const double end = start + length;
    const double scrolled = value + page < end ? end - page : value;
    const double target = std::fmin(start, scrolled);
    if (std::isfinite(target)) gtk_adjustment_set_value(adjustment, target);
}

}  // namespace

CancelHandle GtkToolkit::add_frame_callback(const ViewRef& view, TickCallback callback) {
    return vesk_toolkit_gtk::add_frame_callback(widget_of(view), std::move(callback));
}

void GtkToolkit::animate_opacity(const ViewRef& view, const AnimationRef& animation, double opacity) {
    vesk_toolkit_gtk::animate_opacity(widget_of(view), animation, opacity);
}

void GtkToolkit::animate_position(const ViewRef& view, const AnimationRef& animation, Point target,
                                  double width, double height) {
    ViewTransform transform;
    transform.translate_x = target.x;
    transform.translate_y = target.y;
    animate_transform(widget_of(view), animation, transform, width, height);
}

void GtkToolkit::scroll_to_offset(const ViewRef& view, Rect rect, bool animated) {
    GtkWidget* widget = widget_of(view);
    // A list's view may be an overlay (its pinned header) over the
    // scrolled window that holds its rows.
    if (GtkWidget* rows = list_view_of(widget)) widget = gtk_widget_get_ancestor(rows, GTK_TYPE_SCROLLED_WINDOW);
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    if (!animated) {
        auto* window = GTK_SCROLLED_WINDOW(widget);
        reveal_now(gtk_scrolled_window_get_vadjustment(window), rect.y, rect.height);
        reveal_now(gtk_scrolled_window_get_hadjustment(window), rect.x, rect.width);
    }
    start_scroll_animation_variant(widget, rect, animated);
}

ViewDisplayState GtkToolkit::displayed_state(const ViewRef& view) {
    return vesk_toolkit_gtk::displayed_state(widget_of(view));
}

bool GtkToolkit::animations_settled() {
    // The tree gates captures on all motion, not only on lists: a page
    // stack's slide too, or a capture would catch two pages half-way.
    return !property_animations_running() && !scroll_jobs_registered() && !lists_settling() &&
           !detail::page_stacks_sliding();
}

}  // namespace vesk_toolkit_gtk
