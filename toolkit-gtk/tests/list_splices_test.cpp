// Row operations to model splices, menu accelerator texts and the rotation
// total of the rotate recogniser.
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/input/gesture_record.h"
#include "vesk/toolkit_gtk/scroll/scroll_targets.h"
#include "vesk/toolkit_gtk/menus.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::RowOp;
using Splices = std::vector<ListChangeRun>;

// list_change_runs(items, ops, rows) folds single-row operations into runs of {position, removed,
// added}, to be applied front to back, each position counted in the list as the earlier runs left
// it. Neighbouring operations of one kind share a run: inserts at 3, 4 and 5 become {3, 0, 3}. The
// result is empty when an operation leaves the bounds, the final count disagrees or a position
// needs more than 32 bits.
TEST(RowSplices, MergesRunsAndFailsOnBrokenBounds) {
    struct Case {
        const char* what;
        std::vector<RowOp> ops;
        std::uint64_t items;
        std::uint64_t rows;
        std::optional<Splices> splices;
    };
    // A move is a removal and then an insertion into the shortened list: move(0, 2) on three rows
    // gives {0, 1, 0}, then {2, 0, 1} at the end of the two rows left. In the rows with a position
    // past the end, the final count does add up, so the bounds check alone must reject them. Only
    // "a count that differs" is in bounds but wrong in number: 5 + 1 is 6, not 7.
    const Case cases[] = {
        {"inserts 3, 4, 5", {RowOp::insert(3), RowOp::insert(4), RowOp::insert(5)}, 10, 13, Splices{{3, 0, 3}}},
        {"removes 5, 4, 3", {RowOp::remove(5), RowOp::remove(4), RowOp::remove(3)}, 10, 7, Splices{{3, 3, 0}}},
        {"removes 3, 3, 3", {RowOp::remove(3), RowOp::remove(3), RowOp::remove(3)}, 10, 7, Splices{{3, 3, 0}}},
        {"inserts at the run's start", {RowOp::insert(3), RowOp::insert(3)}, 10, 12, Splices{{3, 0, 2}}},
        {"a move to itself", {RowOp::move(1, 1)}, 3, 3, Splices{}},
        {"a move keeps the count", {RowOp::move(0, 2)}, 3, 3, Splices{{0, 1, 0}, {2, 0, 1}}},
        {"an insert after a remove", {RowOp::remove(2), RowOp::insert(2)}, 5, 5, Splices{{2, 1, 0}, {2, 0, 1}}},
        {"apart", {RowOp::insert(0), RowOp::insert(5)}, 5, 7, Splices{{0, 0, 1}, {5, 0, 1}}},
        {"append at the end", {RowOp::insert(5)}, 5, 6, Splices{{5, 0, 1}}},
        {"insert past the end", {RowOp::insert(6)}, 5, 6, std::nullopt},
        {"remove past the end", {RowOp::remove(5)}, 5, 4, std::nullopt},
        {"move past the end", {RowOp::move(0, 3)}, 3, 3, std::nullopt},
        {"a count that differs", {RowOp::insert(0)}, 5, 7, std::nullopt},
        {"beyond 32 bits", {RowOp::remove(std::uint64_t{1} << 32)}, std::uint64_t{1} << 33,
         (std::uint64_t{1} << 33) - 1, std::nullopt},
        {"nothing", {}, 4, 4, Splices{}},
    };
    // An empty run list is a success with nothing to report, and std::nullopt a failure. Comparing
    // the optionals keeps the two apart.
    for (const Case& c : cases) EXPECT_EQ(list_change_runs(c.items, c.ops, c.rows), c.splices) << c.what;
}

// Random batches: the splices applied to a model list give what the
// operations give applied one by one.
TEST(RowSplices, RandomBatchesAgreeWithAModelList) {
    // The standard fixes the sequence mt19937 gives for a seed, and plain remainders are used
    // instead of library distributions, so a failing round number means the same batch on every
    // platform.
    std::mt19937 random(20261227);
    for (int round = 0; round < 500; ++round) {
        std::vector<int> rows(random() % 12);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
        std::vector<int> expected = rows;
        // Inserted rows are numbered from 1000, clear of the starting rows, which end at 10.
        int next = 1000;
        std::vector<RowOp> ops;
        const int count = static_cast<int>(random() % 8);
        for (int k = 0; k < count; ++k) {
            const std::uint64_t n = expected.size();
            // An empty list can only take an insert; the other two kinds would compute a remainder
            // by n = 0.
            const unsigned kind = n == 0 ? 0 : random() % 3;
            if (kind == 0) {
                // There are n + 1 places to insert at, since position n appends.
                const std::uint64_t at = random() % (n + 1);
                ops.push_back(RowOp::insert(at));
                expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), next++);
            } else if (kind == 1) {
                const std::uint64_t at = random() % n;
                ops.push_back(RowOp::remove(at));
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                const std::uint64_t from = random() % n;
                // The target counts in the list after the row was taken out, which has n - 1 rows,
                // so to = n - 1 appends and stays valid.
                const std::uint64_t to = random() % n;
                ops.push_back(RowOp::move(from, to));
                const int moved = expected[from];
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
                expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(to), moved);
            }
        }
        // Every operation above was in bounds and the count is the true one, so a missing result
        // is an error here; the assertion also protects the dereference in the loop below.
        const auto splices = list_change_runs(rows.size(), ops, expected.size());
        ASSERT_TRUE(splices) << "round " << round;
        // The model knows only how many rows each splice adds; the rows of
        // a move come back as new rows, so compare the kept rows and the
        // positions of the additions.
        std::vector<int> model = rows;
        for (const ListChangeRun& s : *splices) {
            // The sum is widened to 64 bits so that it cannot wrap, and the round stops here
            // because erasing past the end would be undefined behaviour.
            ASSERT_LE(std::uint64_t{s.position} + s.removed, model.size()) << "round " << round;
            model.erase(model.begin() + s.position, model.begin() + s.position + s.removed);
            // No real row has the number -1, so it marks an added row whose content the splice
            // does not tell.
            model.insert(model.begin() + s.position, s.added, -1);
        }
        // Equal sizes are required before the loop, which indexes both lists with one counter.
        ASSERT_EQ(model.size(), expected.size()) << "round " << round;
        for (std::size_t i = 0; i < model.size(); ++i) {
            if (model[i] != -1) {
                EXPECT_EQ(model[i], expected[i]) << "round " << round << " row " << i;
            }
        }
    }
}

// The four flags after the key stand for Primary, Shift, Alt and Control, and the text names them
// in that order. Letters become lower case, and keys with a name of their own take GDK's spelling,
// as PageUp becomes Page_Up.
TEST(MenuAccelerators, WritesModifiersInOrderAndMapsKeyNames) {
    struct Case {
        vesk_core::Accelerator shortcut;
        const char* text;
    };
    const Case cases[] = {
        {{"S", true}, "<Primary>s"},
        {{"E", true, true}, "<Primary><Shift>e"},
        {{"7", false, false, true, true}, "<Alt><Control>7"},
        {{",", true}, "<Primary>comma"},
        {{"Enter"}, "Return"},
        {{"Return"}, "Return"},
        {{"Space"}, "space"},
        {{"Backspace"}, "Delete"},
        {{"F5"}, "F5"},
        {{"ArrowLeft", false, false, true}, "<Alt>Left"},
        {{"ArrowDown"}, "Down"},
        {{"PageUp", true}, "<Primary>Page_Up"},
        {{"PageDown", true}, "<Primary>Page_Down"},
        {{"\xc3\x84"}, "Adiaeresis"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(menu_accelerator(c.shortcut), c.text) << c.text;
        // Each is a key GTK binds.
        guint key = 0;
        GdkModifierType modifiers{};
        // The expected text is parsed, not the produced one, so a name GTK does not know is
        // reported even if the function agrees with the table. An unreadable text leaves key at 0.
        EXPECT_TRUE(gtk_accelerator_parse(c.text, &key, &modifiers) && key != 0) << c.text;
    }
}

// RotateState carries the last raw angle and the running total between calls, so the calls must
// come in the order of the gesture. Angles are in radians.
TEST(RotationTotal, WrapsEachStepToTheNearestTurn) {
    constexpr double kDegree = std::numbers::pi / 180;
    RotateState state;
    // Coming from a fresh state, this first step of 170° is under half a turn and is taken as it
    // is.
    rotate_changed(state, 170 * kDegree);
    // The raw angle jumps from 170° to −170°: a step of +20°, not −340°.
    const double after = rotate_changed(state, -170 * kDegree);
    EXPECT_NEAR(after, 190 * kDegree, 1e-9);
    EXPECT_NEAR(after - 170 * kDegree, 0.349, 1e-3);
    // The raw angle goes on past -180° without a jump: the step is -20°, and the total falls from
    // 190° back to 170°.
    EXPECT_NEAR(rotate_changed(state, -190 * kDegree), 170 * kDegree, 1e-9);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
