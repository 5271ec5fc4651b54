// Scroll jobs: the registry of current generations, the event watch through
// which the user takes over, and the per-frame bodies of revealing a
// rectangle and of scrolling a list to a row or to its end.
#include "vesk/toolkit_gtk/scroll_animation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "ticks.h"
#include "toolkit_state.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"

namespace vesk_toolkit_gtk {

namespace {

const GQuark kEventWatch = g_quark_from_static_string("vesk-scroll-event-watch");
// The tick of the window's newest job; removing an id whose tick already
// ended does nothing.
const GQuark kJobTick = g_quark_from_static_string("vesk-scroll-job-tick");

std::uint64_t register_scroll_job(GtkWidget* window) {
    auto& state = detail::toolkit_state();
    std::uint64_t generation = 0;
    {
        auto counter = state.scroll_generation.borrow_mut();
        generation = ++*counter;
    }
    state.scroll_jobs.insert(window, generation);
    detail::purge_when_finalized(G_OBJECT(window));
    return generation;
}

bool is_current(GtkWidget* window, std::uint64_t generation) {
    return scroll_job_generation(window) == generation;
}

void end_job(GtkWidget* window, std::uint64_t generation) {
    if (is_current(window, generation)) remove_scroll_job(window);
}

bool holds_button(GdkEvent* event) {
    constexpr auto kButtons =
        GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
    return (gdk_event_get_modifier_state(event) & kButtons) != 0;
}

// Whether the event is the person moving the view: a press, a wheel
// scroll, a touch, a navigation key (the window's own bindings page and
// jump by it, and a focus moved by it is scrolled to), or the pointer or a
// finger moving while held down, as a drag of the scroll bar or a pan that
// began before the job did.
bool takes_over(GdkEvent* event) {
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
            return true;
        case GDK_MOTION_NOTIFY:
            return holds_button(event);
        case GDK_KEY_PRESS:
            return is_scroll_navigation_key(gdk_key_event_get_keyval(event));
        default:
            return false;
    }
}

// What the person does on the window removes its job: the user has taken
// over, and the job must not pull the view back on its next frame.
// Installed once per scrolled window.
void attach_event_watch(GtkWidget* window) {
    if (g_object_get_qdata(G_OBJECT(window), kEventWatch) != nullptr) return;
    g_object_set_qdata(G_OBJECT(window), kEventWatch, GINT_TO_POINTER(1));
    GtkEventController* watch = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        watch, "event", [window](GtkEventControllerLegacy*, GdkEvent* event) {
            if (takes_over(event)) remove_scroll_job(window);
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(window, watch);
}

double ease_out_cubic(double p) { return 1.0 - std::pow(1.0 - p, 3.0); }

double progress(bool animated, std::int64_t now, std::int64_t start) {
    if (!animated) return 1.0;
    return std::clamp(static_cast<double>(now - start) / kScrollJobMicros, 0.0, 1.0);
}

// v'' = min(y, v + s < y + h ? y + h − s : v) for one axis.
double reveal_axis(double value, double page, double start, double end) {
    const double scrolled = value + page < end ? end - page : value;
    return std::fmin(start, scrolled);  // a NaN rectangle keeps the value
}

// The course runs to the target as far as the content now reaches: toward
// an offset beyond it, GTK's clamp held the view at the edge from the first
// moving frame on, and the glide showed as a jump. Taken again each frame,
// so a content that grows meanwhile lets the view go on.
double within_range(GtkAdjustment* adjustment, double target) {
    const double lower = gtk_adjustment_get_lower(adjustment);
    const double top = std::fmax(gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), lower);
    return std::fmin(std::fmax(target, lower), top);
}

GtkWidget* scroll_content(GtkWidget* window) {
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(window));
    if (child && GTK_IS_VIEWPORT(child)) child = gtk_viewport_get_child(GTK_VIEWPORT(child));
    return child;
}

struct RevealJob {
    std::uint64_t generation = 0;
    vesk_core::Rect rect;  // x, y, x + width, y + height
    bool animated = false;
    int frames = 0;
    int waits = 0;
    std::optional<std::pair<double, double>> target;  // horizontal, vertical
    std::optional<std::int64_t> start_time;
    std::pair<double, double> start_values{0, 0};
};

detail::TickNext reveal_frame(RevealJob& job, GtkWidget* widget, GdkFrameClock* clock) {
    using detail::TickNext;
    if (!GTK_IS_SCROLLED_WINDOW(widget) || !is_current(widget, job.generation)) return TickNext::Stop;
    if (++job.frames > kScrollJobFrameLimit) {
        end_job(widget, job.generation);
        return TickNext::Stop;
    }
    auto* window = GTK_SCROLLED_WINDOW(widget);
    GtkAdjustment* h = gtk_scrolled_window_get_hadjustment(window);
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(window);
    if (GtkWidget* content = scroll_content(widget)) {
        int wanted_width = 0;
        int wanted_height = 0;
        gtk_widget_get_size_request(content, &wanted_width, &wanted_height);
        const bool short_height = wanted_height > 0 && gtk_adjustment_get_upper(v) + 0.5 < wanted_height;
        const bool short_width = wanted_width > 0 && gtk_adjustment_get_upper(h) + 0.5 < wanted_width;
        if (short_height || short_width) {
            ++job.waits;
            if (job.waits < kScrollJobLayoutWaits) return TickNext::Continue;
        }
    }
    if (!job.target) {
        job.target = {reveal_axis(gtk_adjustment_get_value(h), gtk_adjustment_get_page_size(h),
                                  job.rect.x, job.rect.width),
                      reveal_axis(gtk_adjustment_get_value(v), gtk_adjustment_get_page_size(v),
                                  job.rect.y, job.rect.height)};
    }
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (!job.start_time) {
        job.start_time = now;
        job.start_values = {gtk_adjustment_get_value(h), gtk_adjustment_get_value(v)};
    }
    const double p = progress(job.animated, now, *job.start_time);
    const double eased = ease_out_cubic(p);
    const double to_x = within_range(h, job.target->first);
    const double to_y = within_range(v, job.target->second);
    gtk_adjustment_set_value(h, job.start_values.first + (to_x - job.start_values.first) * eased);
    gtk_adjustment_set_value(v, job.start_values.second + (to_y - job.start_values.second) * eased);
    // Arrived once the last step holds (GTK may clamp it while the layout
    // still grows).
    if (p >= 1.0 && clamp_scroll_value(h, 1, job.target->first) && clamp_scroll_value(v, 1, job.target->second)) {
        end_job(widget, job.generation);
        return TickNext::Stop;
    }
    return TickNext::Continue;
}

struct ListJob {
    std::uint64_t generation = 0;
    std::weak_ptr<ListScrollGeometry> list;
    ListScrollRequest request;
    bool resolved = false;
    std::uint64_t resolved_counter = 0;
    double target = 0;
    bool exact = false;
    bool tried_native = false;
    int frames = 0;
    std::optional<std::int64_t> start_time;
    double start_value = 0;
};

// Resolves the list job's target; false when the job waits for GTK's own
// scrolling this frame.
bool resolve_list_target(ListJob& job, ListScrollGeometry& list, GtkAdjustment* v) {
    const double value = gtk_adjustment_get_value(v);
    const double page = gtk_adjustment_get_page_size(v);
    const double upper = gtk_adjustment_get_upper(v);
    // Not laid out yet (a list scrolled to a remembered row as soon as it
    // is built): without a page every row is estimated at the top and the
    // job would end there. It waits for the list's size instead.
    if (!(page > 0)) return false;
    const double maximum = std::max(upper - page, 0.0);
    const std::optional<std::uint64_t> count = list.row_count();
    if (job.request.mode != 1 || !count || *count == 0) {
        job.target = maximum;
        job.exact = true;
        return true;
    }
    const std::uint64_t row = std::min(job.request.row, *count - 1);
    double top = 0;
    double height = 0;
    bool exact = false;
    if (auto realized = list.realized_row(row)) {
        top = realized->first + value;
        height = realized->second;
        exact = true;
    } else {
        height = upper / static_cast<double>(*count);
        top = static_cast<double>(row) * height;
        exact = list.estimate_is_exact(row, top, height);
        if (!exact && !job.request.animated && !job.tried_native) {
            job.tried_native = true;
            if (list.scroll_natively(row)) return false;
        }
    }
    job.target =
        reveal_target(job.request.anchor, value, page, maximum, top, height, list.pinned_header_height(row)).target;
    job.exact = exact;
    return true;
}

detail::TickNext list_frame(ListJob& job, GtkWidget* widget, GdkFrameClock* clock) {
    using detail::TickNext;
    if (!GTK_IS_SCROLLED_WINDOW(widget) || !is_current(widget, job.generation)) return TickNext::Stop;
    if (++job.frames > kScrollJobFrameLimit) {
        end_job(widget, job.generation);
        return TickNext::Stop;
    }
    std::shared_ptr<ListScrollGeometry> list = job.list.lock();
    if (!list) {
        end_job(widget, job.generation);
        return TickNext::Stop;
    }
    if (list->busy()) return TickNext::Continue;
    GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
    const std::uint64_t counter = list->update_counter();
    if (!job.resolved || counter == job.resolved_counter) {
        if (!resolve_list_target(job, *list, v)) return TickNext::Continue;
        job.resolved = true;
        job.resolved_counter = counter;
    }
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (!job.start_time) {
        job.start_time = now;
        job.start_value = gtk_adjustment_get_value(v);
    }
    const double p = progress(job.request.animated, now, *job.start_time);
    gtk_adjustment_set_value(v, job.start_value + (job.target - job.start_value) * ease_out_cubic(p));
    if (job.exact && p >= 1.0 && clamp_scroll_value(v, job.request.mode, job.target)) {
        list->reanchor();
        end_job(widget, job.generation);
        return TickNext::Stop;
    }
    return TickNext::Continue;
}

// The registry entry, the watch and the tick of a new job. The previous
// job's tick goes now: left to see the new generation on its next frame, it
// stayed for as long as the window drew none (its page hidden, not yet
// shown), one more for every request made meanwhile.
template <typename Job, typename Frame>
void start_job(GtkWidget* window, Job job, Frame frame) {
    job.generation = register_scroll_job(window);
    attach_event_watch(window);
    if (const guint previous = GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(window), kJobTick)))
        gtk_widget_remove_tick_callback(window, previous);
    const guint tick = detail::add_tick(window, [job = std::move(job), frame](GtkWidget* widget, GdkFrameClock* clock) mutable {
        // A frame that throws takes its tick with it: the job is over, and
        // its entry must not go on telling that the window scrolls.
        struct EndIfUnwound {
            GtkWidget* widget;
            std::uint64_t generation;
            int unwinding = std::uncaught_exceptions();
            ~EndIfUnwound() {
                if (std::uncaught_exceptions() > unwinding) end_job(widget, generation);
            }
        } end_if_unwound{widget, job.generation};
        return frame(job, widget, clock);
    });
    g_object_set_qdata(G_OBJECT(window), kJobTick, GUINT_TO_POINTER(tick));
}

}  // namespace

bool is_scroll_navigation_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Home:
        case GDK_KEY_Up:
        case GDK_KEY_Down:
        case GDK_KEY_Page_Up:
        case GDK_KEY_Page_Down:
        case GDK_KEY_End:
        case GDK_KEY_KP_Home:
        case GDK_KEY_KP_Up:
        case GDK_KEY_KP_Down:
        case GDK_KEY_KP_Page_Up:
        case GDK_KEY_KP_Page_Down:
        case GDK_KEY_KP_End:
            return true;
        default:
            return false;
    }
}

std::optional<std::uint64_t> scroll_job_generation(GtkWidget* scrolled_window) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return std::nullopt;
    return state->scroll_jobs.get(scrolled_window);
}

void remove_scroll_job(GtkWidget* scrolled_window) {
    if (detail::ToolkitState* state = detail::toolkit_state_if_alive()) state->scroll_jobs.take(scrolled_window);
}

void remove_scroll_jobs_of(GtkAdjustment* adjustment) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr || adjustment == nullptr) return;
    // Collected first: the table may not change while it is walked.
    std::vector<GtkWidget*> windows;
    state->scroll_jobs.for_each([&](vesk_spec::NativeHandle handle, std::uint64_t) {
        auto* window = static_cast<GtkWidget*>(handle);
        if (!GTK_IS_SCROLLED_WINDOW(window)) return;
        auto* scrolled = GTK_SCROLLED_WINDOW(window);
        if (gtk_scrolled_window_get_vadjustment(scrolled) == adjustment ||
            gtk_scrolled_window_get_hadjustment(scrolled) == adjustment)
            windows.push_back(window);
    });
    for (GtkWidget* window : windows) remove_scroll_job(window);
}

// Only a shown window's job moves anything in sight. A window that draws no
// frames (on a page or tab not shown yet, or out of every window) keeps its
// job until it shows, and counting that job held every wait for the
// interface to settle, even the tap that would show the window.
bool scroll_jobs_registered() {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    if (state == nullptr) return false;
    bool any = false;
    state->scroll_jobs.for_each([&](vesk_spec::NativeHandle handle, std::uint64_t) {
        if (!any) any = gtk_widget_get_mapped(static_cast<GtkWidget*>(handle));
    });
    return any;
}

void start_scroll_animation_variant(GtkWidget* scrolled_window, vesk_core::Rect rect, bool animated) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
    RevealJob job;
    job.rect = {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    job.animated = animated;
    start_job(scrolled_window, std::move(job), &reveal_frame);
}

void start_scroll_animation(GtkWidget* scrolled_window, std::weak_ptr<ListScrollGeometry> list,
                            ListScrollRequest request) {
    if (scrolled_window == nullptr || !GTK_IS_SCROLLED_WINDOW(scrolled_window)) return;
    ListJob job;
    job.list = std::move(list);
    job.request = request;
    start_job(scrolled_window, std::move(job), &list_frame);
}

}  // namespace vesk_toolkit_gtk
