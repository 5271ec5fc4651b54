#pragma once
// What scroll views report beyond GTK: the scroll phase (1 began, 2
// decelerating, 0 ended) and the offset (at most once per frame) as node
// events, a notice when the user rather than the program scrolls, and the
// forwarding of wheel scrolls from overlays lying above a scroller.

#include <cstdint>
#include <functional>
#include <memory>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// The ends of a phase: a wheel's discrete steps, and a fling or a release
// of a touch.
inline constexpr guint kWheelPhaseEndMillis = 150;
inline constexpr guint kKineticPhaseEndMillis = 100;
// How long after a navigation key a value change counts as the user's.
inline constexpr std::int64_t kUserScrollKeyMicros = 250'000;

// One per tracked scroll view, shared by its controllers; the end timer
// holds it weakly.
struct ScrollPhaseState {
    std::uint64_t node = 0;
    std::uint8_t phase = 0;
    bool in_scroll_sequence = false;
    bool held = false;
    bool awaiting_decelerate = false;
    guint end_timer = 0;

    ScrollPhaseState() = default;
    ScrollPhaseState(const ScrollPhaseState&) = delete;
    ScrollPhaseState& operator=(const ScrollPhaseState&) = delete;
    ~ScrollPhaseState();
};

// The phase table's inputs; each emits a phase event only on a change.
void phase_scroll_begin(const std::shared_ptr<ScrollPhaseState>& state);
void phase_scroll(const std::shared_ptr<ScrollPhaseState>& state);
void phase_scroll_end(const std::shared_ptr<ScrollPhaseState>& state);
void phase_decelerate(const std::shared_ptr<ScrollPhaseState>& state, double vx, double vy);
void phase_content_touch(const std::shared_ptr<ScrollPhaseState>& state, bool down);
void phase_scrollbar_button(const std::shared_ptr<ScrollPhaseState>& state, bool down);
void phase_value_changed(const std::shared_ptr<ScrollPhaseState>& state);

// Attaches the phase machinery to a GtkScrolledWindow; answers its state
// (none for another widget).
std::shared_ptr<ScrollPhaseState> track_scroll_phase(GtkWidget* scrolled_window, std::uint64_t node);

// Reports both adjustments' values as one offset event per frame.
void track_scroll_offset(GtkWidget* scrolled_window, std::uint64_t node);

// Calls `callback` when the user scrolls a vertical scroller: a wheel
// towards a side the content can still move to, a value change while a
// touch or a scroll-bar button is held, or within 250 ms of a navigation
// key (which also cancels an animated scroll).
void watch_user_scroll(GtkWidget* scrolled_window, std::function<void()> callback);

// The step a forwarded wheel scroll moves the adjustment by: dy, times
// page_size^(2/3) for wheel units, as GTK scrolls by itself.
double wheel_forward_step(double dy, bool wheel_unit, double page_size);
// The "scroll" handler of a vertical scroll controller on an overlay above a
// scroller: ends an animated scroll of the scroller, moves the adjustment
// and calls `callback` when its value changed. The event always stops here.
bool on_wheel_scroll(GtkEventControllerScroll* controller, double dy, GtkAdjustment* adjustment,
                     const std::function<void()>& callback);
// Puts such a controller on `overlay`; it holds the adjustment.
void attach_wheel_forwarding(GtkWidget* overlay, GtkAdjustment* adjustment, std::function<void()> callback);

// A scrolled window takes every scroll that reaches it, even along an axis
// on which it has nothing to scroll, so a view nested in a scrolling page
// (a row that scrolls sideways, content that fits its view) stopped the
// page under the pointer. With this, a scroll of which the view can move
// no part (its deltas as GTK applies them: Shift turns a vertical scroll
// sideways) goes to the nearest enclosing scrolled window that scrolls
// along its axes, by the step GTK would have taken there; one the view can
// move, or that nothing around it can take, stays with GTK.
void pass_unscrollable_wheel_on(GtkWidget* scrolled_window);

// From the first call on, every GtkScrolledWindow of the process, the
// backend's and GTK's own (a drop-down's list), leaves no handler
// on its GtkSettings once it is unrealized. GTK 4.8 connects the window to
// the settings' "notify::gtk-overlay-scrolling" when it is realized and
// misses it when it is unrealized, so that each page shown and left adds a
// handler to an object that lives as long as the display, every one of them
// run on a freed window when the desktop turns overlay scroll bars on or
// off. After GTK's own unrealize, a handler of that notification whose data
// is the window is that leftover, and goes; a GTK that disconnects it
// itself leaves nothing to find. Calls after the first change nothing.
void drop_overlay_scrolling_leftovers();

}  // namespace vesk_toolkit_gtk
