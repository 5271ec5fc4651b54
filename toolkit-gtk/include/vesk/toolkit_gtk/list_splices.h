#pragma once
// Keyed row operations turned into splices of a native list model: the
// operations are taken in order against the running item count, and runs
// of neighbouring inserts or removes merge into one splice each, so a
// batch touches the model once per run.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/list/row_diff.h"

namespace vesk_toolkit_gtk {

struct RowSplice {
    std::uint32_t position = 0;
    std::uint32_t removals = 0;
    std::uint32_t additions = 0;
    friend bool operator==(const RowSplice&, const RowSplice&) = default;
};

// None when an index lies outside the rows present at that point or does
// not fit in 32 bits, or when the final count differs from `row_count`.
// A move is a remove and an insert that leave the count unchanged.
std::optional<std::vector<RowSplice>> row_ops_to_splices(const std::vector<vesk_core::RowOp>& ops,
                                                         std::uint64_t item_count, std::uint64_t row_count);

}  // namespace vesk_toolkit_gtk
