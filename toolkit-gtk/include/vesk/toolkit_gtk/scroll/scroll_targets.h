#pragma once
// Where an animated scroll goes and when it has arrived, and the change
// runs a GTK list model reports for a batch of row edits.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/list/row_diff.h"

namespace vesk_toolkit_gtk {

// How a span is brought into view.
enum class ScrollAlignment : std::uint8_t { Nearest = 0, Start = 1, Centre = 2, End = 3 };

struct RevealTarget {
    double target = 0;     // clamped to [0, max(max_offset, 0)]
    double unclamped = 0;  // only kept at or above 0
    friend bool operator==(const RevealTarget&, const RevealTarget&) = default;
};

// The offset along one axis that shows the span [start, start + length)
// in a viewport at `current`; `margin` is kept clear before the span (a
// list's pinned header). Nearest leaves a fully visible span where it is.
// An alignment byte above 3 counts as nearest. A NaN target becomes 0.
RevealTarget reveal_target(ScrollAlignment alignment, double current, double viewport, double max_offset,
                           double start, double length, double margin);
RevealTarget reveal_target(std::uint8_t alignment, double current, double viewport, double max_offset,
                           double start, double length, double margin);

// Whether an animated scroll has arrived: always for a mode other than 1;
// for mode 1 when the adjustment's value is within 0.5 of `target` clamped
// to [lower, max(upper − page size, lower)].
bool clamp_scroll_value(GtkAdjustment* adjustment, std::uint64_t mode, double target);
// The same test over the adjustment's numbers.
bool scroll_value_arrived(double value, double lower, double upper, double page_size, std::uint64_t mode,
                          double target);

struct ListChangeRun {
    std::uint32_t position = 0;
    std::uint32_t removed = 0;
    std::uint32_t added = 0;
    friend bool operator==(const ListChangeRun&, const ListChangeRun&) = default;
};

// The runs, in order, that take a model of `count_before` items through the
// edits to `count_after` items; adjacent edits merge into one run. None when
// an edit is out of range or the counts do not add up: the caller reloads.
std::optional<std::vector<ListChangeRun>> list_change_runs(std::uint64_t count_before,
                                                           std::span<const vesk_core::RowOp> edits,
                                                           std::uint64_t count_after);

}  // namespace vesk_toolkit_gtk
