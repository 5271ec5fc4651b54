// Row operations to model splices.
#include "vesk/toolkit_gtk/list_splices.h"

#include <limits>

namespace vesk_toolkit_gtk {

namespace {

// Folds runs of neighbouring row operations into model splices. Each index refers to the rows left
// by the operations before it, so the splices must be applied in the order returned. A running
// count checks indexes before the merge helpers narrow them to 32 bits, and a misfit discards the
// whole result.
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

void merge_insert(std::vector<RowSplice>& out, std::uint32_t at) {
    if (!out.empty()) {
        RowSplice& last = out.back();
        // Either end of the run extends it: inserts at 5, 5 and 7 give {5,0,1}, {5,0,2}, {5,0,3}.
        // The 64-bit sum cannot wrap.
        if (last.removals == 0 && (at == last.position || at == std::uint64_t{last.position} + last.additions) &&
            last.additions < kU32) {
            ++last.additions;
            return;
        }
    }
    out.push_back(RowSplice{at, 0, 1});
}

void merge_remove(std::vector<RowSplice>& out, std::uint32_t at) {
    if (!out.empty()) {
        RowSplice& last = out.back();
        if (last.additions == 0 && last.removals < kU32) {
            if (last.position == at) {
                ++last.removals;
                return;
            }
            // Removing upwards grows the run at its front: {5,1,0} and a removal at 4 become
            // {4,2,0}.
            if (std::uint64_t{last.position} == std::uint64_t{at} + 1) {
                last.position = at;
                ++last.removals;
                return;
            }
        }
    }
    out.push_back(RowSplice{at, 1, 0});
}

}  // namespace

std::optional<std::vector<RowSplice>> row_ops_to_splices(const std::vector<vesk_core::RowOp>& ops,
                                                         std::uint64_t item_count, std::uint64_t row_count) {
    std::vector<RowSplice> out;
    std::uint64_t n = item_count;
    for (const vesk_core::RowOp& op : ops) {
        switch (op.tag) {
            case vesk_core::RowOpTag::Insert:
                if (op.a > n || op.a > kU32) return std::nullopt;
                merge_insert(out, static_cast<std::uint32_t>(op.a));
                ++n;
                break;
            case vesk_core::RowOpTag::Remove:
                if (op.a >= n || op.a > kU32) return std::nullopt;
                merge_remove(out, static_cast<std::uint32_t>(op.a));
                --n;
                break;
            case vesk_core::RowOpTag::Move:
                // The target counts rows after the removal, so b = n - 1 puts the row last.
                if (op.a >= n || op.b >= n || op.a > kU32 || op.b > kU32) return std::nullopt;
                if (op.a == op.b) break;
                merge_remove(out, static_cast<std::uint32_t>(op.a));
                merge_insert(out, static_cast<std::uint32_t>(op.b));
                break;
        }
    }
    // Every index can fit while the total differs: 3 items and one insert make 4, not 5.
    if (n != row_count) return std::nullopt;
    return out;
}

}  // namespace vesk_toolkit_gtk
