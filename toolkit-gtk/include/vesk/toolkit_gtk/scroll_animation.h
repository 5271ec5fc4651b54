#pragma once
// Animated scrolling: one job at a time per scrolled window, known by a
// generation number in the thread's scroll-animation registry. A newer job
// takes the next number (the older one sees that and stops where it is);
// a press, a wheel scroll or a touch on the scrolled window removes the
// entry, so the job yields to the user; so do a navigation key and a drag
// held from before the job started. Jobs run on the window's frame
// clock and give up after 240 frames.

#include <cstdint>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

inline constexpr int kScrollJobFrameLimit = 240;
inline constexpr int kScrollJobLayoutWaits = 10;
inline constexpr double kScrollJobMicros = 250'000.0;

// Home, End, Up, Down, Page Up, Page Down and their keypad forms: the keys
// with which a person scrolls.
bool is_scroll_navigation_key(guint keyval);

// The window's current job generation, if it has one.
std::optional<std::uint64_t> scroll_job_generation(GtkWidget* scrolled_window);
// Removes the window's entry (user input, a key press).
void remove_scroll_job(GtkWidget* scrolled_window);
// Removes the entry of every scrolled window that shows `adjustment`: a
// wheel scroll forwarded to it from a widget above the window (a list's
// pinned header) is the user's too.
void remove_scroll_jobs_of(GtkAdjustment* adjustment);
// Whether a scroll job is registered on this thread for a scrolled window
// that is shown.
bool scroll_jobs_registered();

// Brings `rect` (content coordinates) of a scrolled window into view over
// 250 ms with an ease-out cubic, or at once; other widgets are ignored.
void start_scroll_animation_variant(GtkWidget* scrolled_window, vesk_core::Rect rect, bool animated);

// What a list job asks of the list it scrolls. The list views implement it;
// the job holds it weakly and ends when it is gone.
class ListScrollGeometry {
public:
    virtual ~ListScrollGeometry() = default;
    // Number of rows; none while the list has no model.
    virtual std::optional<std::uint64_t> row_count() = 0;
    // A rebuild runs or row updates wait to be applied: the job waits.
    virtual bool busy() = 0;
    // Grows with every applied update of the rows.
    virtual std::uint64_t update_counter() = 0;
    // The top (in the scrolled window's viewport, before adding the value)
    // and height of a realized row.
    virtual std::optional<std::pair<double, double>> realized_row(std::uint64_t row) = 0;
    // Whether an estimated position of `row` may be taken as exact.
    virtual bool estimate_is_exact(std::uint64_t row, double estimated_top, double row_height) = 0;
    // Asks GTK to scroll to the row itself; false where that is unavailable.
    virtual bool scroll_natively(std::uint64_t row) = 0;
    // The height of the pinned section header that would cover `row`.
    virtual double pinned_header_height(std::uint64_t row) = 0;
    // Called once the target is reached.
    virtual void reanchor() = 0;
};

struct ListScrollRequest {
    std::uint64_t mode = 0;  // 1 a row; any other value the end
    std::uint64_t row = 0;
    bool animated = false;
    std::uint8_t anchor = 0;
};

// Scrolls a list to a row or to its end.
void start_scroll_animation(GtkWidget* scrolled_window, std::weak_ptr<ListScrollGeometry> list,
                            ListScrollRequest request);

}  // namespace vesk_toolkit_gtk
