// Reveal targets, the arrival test of animated scrolls and the change runs
// of row edits.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/scroll/scroll_targets.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::RowOp;

// The first value of a RevealTarget is the offset to scroll to, held between 0 and the maximum;
// the second leaves out the upper limit only. A caller can thus see how far the target lies beyond
// what can be reached now.
TEST(RevealTarget, UnclampedKeepsWhatTheMaximumCutsOff) {
    struct Case {
        ScrollAlignment alignment;
        double current, start, length;
        RevealTarget expected;
    };
    // Viewport 200, maximum 500, margin 0.
    const Case cases[] = {
        {ScrollAlignment::Nearest, 100, 150, 40, {100, 100}},  // fully visible: stays
        {ScrollAlignment::Nearest, 100, 250, 400, {250, 250}},  // longer than the viewport, below: its start
        {ScrollAlignment::End, 0, 800, 40, {500, 640}},
        {ScrollAlignment::Start, 300, -20, 10, {0, 0}},
        {ScrollAlignment::Centre, 0, 300, 100, {250, 250}},
    };
    // End asks for 800 + 40 - 200 = 640, which the maximum cuts to 500 while 640 stays in the
    // second value. Start at -20 becomes 0 in both. Centre gives 300 + 50 - 100 = 250. In the
    // second Nearest case, aligning the end would give 450 and hide the row's top, so the start at
    // 250 wins.
    for (const Case& c : cases)
        EXPECT_EQ(reveal_target(c.alignment, c.current, 200, 500, c.start, c.length, 0), c.expected)
            << int(c.alignment) << " " << c.start;
    // An alignment number outside the enumeration must not move a row that is already visible: the
    // view stays at 100, as with Nearest.
    EXPECT_EQ(reveal_target(std::uint8_t{9}, 100, 200, 500, 150, 40, 0), (RevealTarget{100, 100}));
    // A NaN viewport gives 0 in both values, so NaN does not spread into the scroll position.
    EXPECT_EQ(reveal_target(ScrollAlignment::Centre, 0, std::nan(""), 500, 300, 100, 0), (RevealTarget{0, 0}));
}

// In mode 1 the value is compared with the target after that is limited to the range from lower to
// upper - page. The distance must be under half a pixel: 500.4 has arrived at 500, while 500.5 has
// not.
TEST(ClampScrollValue, ArrivalWithinHalfAPixelOfTheReachableTarget) {
    struct Case {
        std::uint64_t mode;
        double value, lower, target;
        bool arrived;
    };
    // upper 1000, page 200: the end is 800.
    const Case cases[] = {
        {0, 0, 0, 500, true},            // not a row: counts as arrived
        {2, 0, 0, 500, true},
        {1, 500.4, 0, 500, true},
        {1, 500.5, 0, 500, false},
        {1, 800, 0, 5000, true},          // beyond the end: the end counts
        {1, 0, 0, -40, true},
        {1, 799.6, std::nan(""), 900, true},  // NaN lower: the end is upper − page size
    };
    // A target of 5000 can only be met at 800, so without the limit an animation to it would never
    // count as arrived. In the NaN row the target 900 also becomes 800, and 799.6 is 0.4 away from
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(scroll_value_arrived(c.value, c.lower, 1000, 200, c.mode, c.target), c.arrived)
            << c.mode << " " << c.value << " " << c.target;
}

TEST(ListChangeRuns, EditsMergeIntoRuns) {
    using Runs = std::vector<ListChangeRun>;
    struct Case {
        const char* name;
        std::uint64_t before;
        std::vector<RowOp> edits;
        std::uint64_t after;
        std::optional<Runs> runs;
    };
    // Positions count in the list as edited so far: after remove(0) leaves three of four rows,
    // insert(2) goes before the last of them and yields {2, 0, 1}. Removing 3 and then 2 walks
    // backwards, so the merged run starts at the lower position, {2, 2, 0}. Moving a row onto
    // itself gives no run at all, not a removal with an insertion.
    const Case cases[] = {
        {"two inserts", 0, {RowOp::insert(0), RowOp::insert(1)}, 2, Runs{{0, 0, 2}}},
        {"insert before the run", 5, {RowOp::insert(3), RowOp::insert(3)}, 7, Runs{{3, 0, 2}}},
        {"removes walking back", 5, {RowOp::remove(3), RowOp::remove(2)}, 3, Runs{{2, 2, 0}}},
        {"removes at one place", 5, {RowOp::remove(1), RowOp::remove(1)}, 3, Runs{{1, 2, 0}}},
        {"move onto itself", 4, {RowOp::move(2, 2)}, 4, Runs{}},
        {"move", 4, {RowOp::move(0, 3)}, 4, Runs{{0, 1, 0}, {3, 0, 1}}},
        {"remove then insert apart", 4, {RowOp::remove(0), RowOp::insert(2)}, 4, Runs{{0, 1, 0}, {2, 0, 1}}},
        {"remove past the end", 3, {RowOp::remove(3)}, 2, std::nullopt},
        {"insert past the end", 3, {RowOp::insert(4)}, 4, std::nullopt},
        {"move past the end", 3, {RowOp::move(0, 3)}, 3, std::nullopt},
        {"counts do not add up", 3, {RowOp::insert(0)}, 3, std::nullopt},
        {"beyond 32 bits", std::uint64_t{1} << 33, {RowOp::insert(std::uint64_t{1} << 32)}, (std::uint64_t{1} << 33) + 1,
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(list_change_runs(c.before, c.edits, c.after), c.runs) << c.name;
}

// Random batches of edits on a list of ids: applying the runs to the old
// list must keep every surviving row where the edited list has it.
TEST(ListChangeRuns, RandomBatchesAgreeWithTheEditedList) {
    // With the seed fixed, the batch number in a failure message leads to the same edits on the
    // next run.
    std::mt19937 random(20261227);
    for (int batch = 0; batch < 300; ++batch) {
        std::vector<int> rows(random() % 12);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
        std::vector<int> edited = rows;
        std::vector<RowOp> edits;
        // Ids from 1000 up mark rows inserted by the batch. The starting ids stay below 12, and
        // the last check of the loop relies on that gap.
        int next_id = 1000;
        const int count = static_cast<int>(random() % 10);
        for (int e = 0; e < count; ++e) {
            const std::uint64_t n = edited.size();
            const unsigned kind = random() % 3;
            // n == 0 forces an insert whatever kind was drawn, which keeps the remainders by n in
            // the other branches from dividing by zero.
            if (kind == 0 || n == 0) {
                const std::uint64_t at = random() % (n + 1);
                edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(at), next_id++);
                edits.push_back(RowOp::insert(at));
            } else if (kind == 1) {
                const std::uint64_t at = random() % n;
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(at));
                edits.push_back(RowOp::remove(at));
            } else {
                const std::uint64_t from = random() % n;
                // The target is an index in the list after the removal. With to equal to from, the
                // row returns to its old place, and the batch then holds a move that changes
                // nothing.
                const std::uint64_t to = random() % n;
                const int moved = edited[from];
                edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(from));
                edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(to), moved);
                edits.push_back(RowOp::move(from, to));
            }
        }
        const auto runs = list_change_runs(rows.size(), edits, edited.size());
        // Stops the test before the empty optional is dereferenced.
        ASSERT_TRUE(runs) << batch;
        std::vector<int> model = rows;
        for (const ListChangeRun& run : *runs) {
            // Checked before the iterators are formed, since an end of the removal beyond the list
            // would be undefined behaviour.
            ASSERT_LE(run.position + run.removed, model.size()) << batch;
            model.erase(model.begin() + run.position, model.begin() + run.position + run.removed);
            // Stands for a row the run adds without saying which one it is.
            model.insert(model.begin() + run.position, run.added, -1);
        }
        ASSERT_EQ(model.size(), edited.size()) << batch;
        for (std::size_t i = 0; i < model.size(); ++i) {
            // A moved row may come back as -1, so only rows that kept their id are compared.
            if (model[i] != -1) {
                EXPECT_EQ(model[i], edited[i]) << batch << " at " << i;
            }
            // An inserted id was not in the old list, so the runs must have added its row and
            // cannot pass off a surviving row in its place.
            if (edited[i] >= 1000) {
                EXPECT_EQ(model[i], -1) << batch << " new row at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
