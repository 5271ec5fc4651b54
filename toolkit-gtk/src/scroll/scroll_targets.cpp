/*
 * Does the arithmetic of scrolling apart from the views: where to scroll so that an item shows,
 * whether a scroll has reached its goal, and how a batch of row edits reads as list-change runs.
 * The reveal and arrival functions work on plain numbers and clamp to the scrollable range, with
 * one wrapper that reads a GtkAdjustment. The run builder replays the edits in order against a
 * running row count and gives up with nullopt when one does not fit. Nothing here moves a view or
 * keeps state between calls.
 */
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"

#include <cmath>
#include <limits>

namespace vesk_toolkit_gtk {

namespace {

constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Appends an insertion at `i`, merged into the last run when it extends it.
void insert_run(std::vector<ListChangeRun>& runs, std::uint32_t i) {
    if (!runs.empty()) {
        ListChangeRun& last = runs.back();
        // Inserts at 5, 6 and 5 become one run {5, 0, 3}. An index strictly inside the run starts
        // a new one, which still describes the list correctly. The sum is taken in 64 bits because
        // it could wrap in 32.
        if (last.removed == 0 && (i == last.position || i == static_cast<std::uint64_t>(last.position) + last.added)) {
            ++last.added;
            return;
        }
    }
    runs.push_back({i, 0, 1});
}

// Appends a removal at `i`, merged into a last run of removals at i or i + 1.
void remove_run(std::vector<ListChangeRun>& runs, std::uint32_t i) {
    if (!runs.empty()) {
        ListChangeRun& last = runs.back();
        // The row after a removed one slides into its index, so the same index again means the
        // next row. Removals at 4, 4 and 3 give {3, 3, 0}: the last one moves the run's start
        // back.
        if (last.added == 0 && last.position == i) {
            ++last.removed;
            return;
        }
        if (last.added == 0 && static_cast<std::uint64_t>(last.position) == static_cast<std::uint64_t>(i) + 1) {
            last.position = i;
            ++last.removed;
            return;
        }
    }
    runs.push_back({i, 1, 0});
}

}  // namespace

RevealTarget reveal_target(ScrollAlignment alignment, double current, double viewport, double max_offset,
                           double start, double length, double margin) {
    double target = current;
    switch (alignment) {
        case ScrollAlignment::Start:
            target = start - margin;
            break;
        case ScrollAlignment::Centre:
            target = start + length / 2 - viewport / 2;
            break;
        case ScrollAlignment::End:
            target = start + length - viewport;
            break;
        case ScrollAlignment::Nearest: {
            const double lead = start - margin;
            // With current 100, viewport 200, start 350, length 40 and margin 10, the end 390 lies
            // past 300, so the target is 190. An item longer than the viewport lands on its
            // leading edge instead.
            if (current > lead)
                target = lead;
            else if (start + length > current + viewport)
                target = std::fmin(start + length - viewport, lead);  // fmin: a NaN lead gives the other
            break;
        }
    }
    // fmax / fmin: a NaN target becomes the lower bound instead of reaching
    // the adjustment.
    RevealTarget out;
    out.unclamped = std::fmax(target, 0.0);
    out.target = std::fmin(std::fmax(max_offset, 0.0), out.unclamped);
    return out;
}

RevealTarget reveal_target(std::uint8_t alignment, double current, double viewport, double max_offset,
                           double start, double length, double margin) {
    // A byte above 3 names no alignment and falls back to Nearest, which moves the least.
    const auto a = alignment <= 3 ? static_cast<ScrollAlignment>(alignment) : ScrollAlignment::Nearest;
    return reveal_target(a, current, viewport, max_offset, start, length, margin);
}

bool scroll_value_arrived(double value, double lower, double upper, double page_size, std::uint64_t mode,
                          double target) {
    if (mode != 1) return true;
    const double maximum = std::fmax(upper - page_size, lower);  // upper − page size when lower is NaN
    // The goal is clamped to today's range, so a target past the end counts as reached there: with
    // lower 0, upper 1000 and page 400, a target of 900 becomes 600, and 599.7 has arrived.
    const double goal = std::fmin(std::fmax(target, lower), maximum);
    return std::abs(value - goal) < 0.5;
}

bool clamp_scroll_value(GtkAdjustment* adjustment, std::uint64_t mode, double target) {
    // The adjustment is read only in mode 1, and its value is left as it is.
    if (mode != 1) return true;
    return scroll_value_arrived(gtk_adjustment_get_value(adjustment), gtk_adjustment_get_lower(adjustment),
                                gtk_adjustment_get_upper(adjustment), gtk_adjustment_get_page_size(adjustment), mode,
                                target);
}

// Each run's position refers to the list as the runs before it left it, so they must be applied in
// order.
std::optional<std::vector<ListChangeRun>> list_change_runs(std::uint64_t count_before,
                                                           std::span<const vesk_core::RowOp> edits,
                                                           std::uint64_t count_after) {
    std::vector<ListChangeRun> runs;
    // Most edits of a large batch start a run of their own.
    runs.reserve(edits.size());
    std::uint64_t n = count_before;
    for (const vesk_core::RowOp& edit : edits) {
        switch (edit.tag) {
            case vesk_core::RowOpTag::Insert:
                // Inserting at n appends, hence > here and >= for removal. The 32-bit check comes
                // before the narrowing cast.
                if (edit.a > n || edit.a > kMax32) return std::nullopt;
                insert_run(runs, static_cast<std::uint32_t>(edit.a));
                ++n;
                break;
            case vesk_core::RowOpTag::Remove:
                if (edit.a >= n || edit.a > kMax32) return std::nullopt;
                remove_run(runs, static_cast<std::uint32_t>(edit.a));
                --n;
                break;
            case vesk_core::RowOpTag::Move:
                // The destination counts in the list after the removal: moving 2 to 5 among 8 rows
                // gives {2, 1, 0} then {5, 0, 1}, and n stays 8.
                if (edit.a >= n || edit.b >= n || edit.a > kMax32 || edit.b > kMax32) return std::nullopt;
                if (edit.a == edit.b) break;
                remove_run(runs, static_cast<std::uint32_t>(edit.a));
                insert_run(runs, static_cast<std::uint32_t>(edit.b));
                break;
        }
    }
    if (n != count_after) return std::nullopt;
    return runs;
}

}  // namespace vesk_toolkit_gtk
