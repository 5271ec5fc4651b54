// Size classes, safe areas and window controls per window root, over the
// mock toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tree_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core::testing {
namespace {

// Height comes first, as in the braces of the expectations: {0, 2} is height level 0 and width
// level 2.
inline void PrintTo(const SizeClasses& s, std::ostream* os) {
    *os << "(height " << int(s.height) << ", width " << int(s.width) << ")";
}

// Counts the passes that place its node.
class CountingLayout final : public LayoutBehaviour {
public:
    explicit CountingLayout(int* places) : places_(places) {}
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override { return {10, 10}; }
    // Runs once for each layout pass that reaches the node, so the count tells one relayout from
    // two.
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override { ++*places_; }

private:
    int* places_;
};

class Ambient : public TreeTest {
protected:
    // What the main window's root handler does with a WindowResized event.
    bool resize(double width, double height) {
        with_tree([&](ElementTree& t) { t.set_root_size(width, height); });
        // The tests below expect true when a level changed, even while a forced class hides the
        // new value.
        return set_size_class(root(), compute_size_class(root(), width, height));
    }
};

// The cases sit on both sides of the steps: widths step up at 600, 840, 1200 and 1600, heights at
// 480 and 900. NaN and negative sizes fall to the lowest level, and huge ones stop at the highest.
TEST(SizeClassLevels, FollowTheTable) {
    struct Case {
        double width, height;
        SizeClasses expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {599, 479, {0, 0}},   {600, 480, {1, 1}},    {839.9, 899.9, {1, 1}}, {840, 900, {2, 2}},
        {1199.5, 0, {0, 2}},  {1200, 5000, {2, 3}},  {1600, 900, {2, 4}},    {nan, nan, {0, 0}},
        {-5, -5, {0, 0}},     {1e308, 1e308, {2, 4}},
    };
    reset_core_state();  // no tree: no root is the main root
    for (const Case& c : cases) {
        EXPECT_EQ(compute_size_class(NodeId{1, 1}, c.width, c.height), c.expected) << c.width << " x " << c.height;
    }
    reset_core_state();
}

// 255 in both fields means not computed yet. Reading an unknown root gives that value instead of
// failing.
TEST_F(Ambient, ANewEntryIsNotComputedAndLaterReadsUseIt) {
    const NodeId other{77, 1};
    EXPECT_EQ(size_class(other), (SizeClasses{255, 255}));
    EXPECT_EQ(window_size_class(), (SizeClasses{255, 255}));
    EXPECT_TRUE(set_size_class(other, {1, 2}));
    EXPECT_EQ(size_class_untracked(other), (SizeClasses{1, 2}));
    // One entry for the main root and one for the other: setting the class reused the entry that
    // the first read had made.
    EXPECT_EQ(core_state().ambient.borrow()->entries.size(), 2u);
    EXPECT_EQ(window_controls(other).state, 2);
    forget_ambient_entry(other);
    EXPECT_EQ(size_class(other), (SizeClasses{255, 255}));
}

// A window that closes takes its root's signals along: windows opened and
// closed again and again leave no live signal behind, and a reader of a
// closed root's size class is told it went.
TEST_F(Ambient, AForgottenRootDisposesItsSignals) {
    const std::size_t entries = core_state().ambient.borrow()->entries.size();
    for (std::uint32_t round = 0; round < 3; ++round) {
        const NodeId window{90 + round, 1};
        EXPECT_TRUE(set_size_class(window, {1, 2}));
        set_safe_area(window, SafeArea{.top = 12});
        // Copied before the root is forgotten. Afterwards the store no longer lists the entry, and
        // only these handles can show that its signals are gone.
        std::optional<AmbientEntry> entry;
        for (const AmbientEntry& e : core_state().ambient.borrow()->entries)
            if (e.root == window) entry = e;
        ASSERT_TRUE(entry.has_value()) << round;
        forget_ambient_entry(window);
        EXPECT_FALSE(entry->size_class.try_get().has_value()) << round;
        EXPECT_FALSE(entry->natural_size_class.try_get().has_value()) << round;
        EXPECT_FALSE(entry->forced.try_get().has_value()) << round;
        EXPECT_FALSE(entry->safe_area.try_get().has_value()) << round;
        EXPECT_FALSE(entry->window_controls.try_get().has_value()) << round;
        EXPECT_FALSE(vesk_reactive::Owner::is_alive(entry->owner)) << round;
    }
    // Back to the count from before the three rounds, so no entry stays behind either.
    EXPECT_EQ(core_state().ambient.borrow()->entries.size(), entries);
}

TEST_F(Ambient, ResizingAcrossLevelsRelaysOutOnce) {
    int places = 0;
    const NodeId counted = layout_node_of(std::make_shared<CountingLayout>(&places), fills_width());
    tree().append_child(root(), counted);
    resize(700, 500);
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{1, 1}));

    int effect_runs = 0;
    // Runs once at creation, which is why one change brings the count to 2.
    vesk_reactive::Effect::create([&] {
        (void)window_size_class();
        ++effect_runs;
    });
    // Drops the passes made by adding the node and by the first resize.
    places = 0;
    // Width 700 is level 1 and 1300 is level 3, while height 500 stays at level 1. Root size and
    // class both change, yet the node is placed only once.
    EXPECT_TRUE(resize(1300, 500));
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{1, 3}));
    EXPECT_EQ(places, 1);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(effect_runs, 2);

    // 1350 by 520 is still {1, 3}, so neither a layout pass nor an effect run follows.
    EXPECT_FALSE(resize(1350, 520));  // the same levels
    EXPECT_EQ(places, 1);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(effect_runs, 2);
}

TEST_F(Ambient, ForcingKeepsTheNaturalValueUntilUnforced) {
    EXPECT_EQ(unforce_size_class(), 255);  // nothing natural known yet
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{255, 255}));
    resize(700, 500);
    EXPECT_TRUE(force_size_class({0, 0}));
    // Forcing the value already in force is no change.
    EXPECT_FALSE(force_size_class({0, 0}));
    EXPECT_TRUE(resize(1300, 1000));  // forced: only the natural value moves
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{0, 0}));
    // 1 when a forced class was lifted, 0 when none was in force, 255 when no natural value is
    // known. The natural value that comes back is that of 1300 by 1000, although it was set while
    // forced.
    EXPECT_EQ(unforce_size_class(), 1);
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{2, 3}));
    EXPECT_EQ(unforce_size_class(), 0);
}

TEST_F(Ambient, HeightAdjustmentsMatchExactSizesAndTheirRoot) {
    const NodeId other{77, 1};
    {
        auto store = core_state().ambient.borrow_mut();
        // The fields are width, height, root and the height to add; no root means the main one.
        // 450 + 40 = 490 reaches level 1.
        store->height_adjustments.push_back({800, 450, std::nullopt, 40});  // the main root's
        store->height_adjustments.push_back({800, 450, other, 500});
    }
    EXPECT_EQ(compute_size_class(root(), 800, 450), (SizeClasses{1, 1}));
    // One unit off the exact size, the adjustment does not apply, and 451 alone is level 0.
    EXPECT_EQ(compute_size_class(root(), 800, 451), (SizeClasses{0, 1}));
    // For the other root, 450 + 500 = 950 reaches level 2.
    EXPECT_EQ(compute_size_class(other, 800, 450), (SizeClasses{2, 1}));
    // Takes the root's own adjustment along, so 450 counts unadjusted again and the main root's is
    // the one left.
    forget_ambient_entry(other);
    EXPECT_EQ(compute_size_class(other, 800, 450), (SizeClasses{0, 1}));
    EXPECT_EQ(core_state().ambient.borrow()->height_adjustments.size(), 1u);
}

TEST_F(Ambient, SafeAreasStartFromTheOneShotOverride) {
    // The first entry made afterwards uses this up, here the one that set_safe_area makes for the
    // first root before writing its own value.
    set_pending_safe_area(SafeArea{20, 1, 2, 3});
    const NodeId first{70, 1};
    const NodeId second{71, 1};
    set_safe_area(first, SafeArea{5, 0, 0, 0});
    auto safe_area_of = [](NodeId node) {
        for (const AmbientEntry& e : core_state().ambient.borrow()->entries) {
            if (e.root == node) return e.safe_area.get_untracked();
        }
        // No real area is negative in this test, so a missing entry cannot pass for an empty area.
        return SafeArea{-1, -1, -1, -1};
    };
    EXPECT_EQ(safe_area_of(first), (SafeArea{5, 0, 0, 0}));
    (void)size_class(second);  // the override was consumed by the first entry
    EXPECT_EQ(safe_area_of(second), SafeArea{});
    set_pending_safe_area(SafeArea{20, 1, 2, 3});
    // Reading the initial area consumes the override, so the second read finds the empty default.
    EXPECT_EQ(initial_safe_area(), (SafeArea{20, 1, 2, 3}));
    EXPECT_EQ(initial_safe_area(), SafeArea{});
    EXPECT_EQ(window_safe_area(), SafeArea{});
    EXPECT_EQ(safe_area_override(), std::nullopt);
}

TEST_F(Ambient, ReducedMotionFollowsTheBackendWhenRefreshed) {
    // If the environment turns reduced motion on, the first check below cannot hold.
    if (reduce_motion() && !core_state().backend_reduce_motion) GTEST_SKIP() << "forced by the environment";
    mock().set_reduce_motion(true);
    // The backend's new setting does not count until it is refreshed.
    EXPECT_FALSE(reduce_motion());
    refresh_reduce_motion();
    EXPECT_TRUE(reduce_motion());
    reset_core_state();
    refresh_reduce_motion();  // no tree: nothing changes
    EXPECT_FALSE(reduce_motion());
}

TEST(AmbientWithoutTree, AnswersTheUnknownValues) {
    reset_core_state();
    EXPECT_EQ(window_size_class(), (SizeClasses{255, 255}));
    // Without a tree there is no main root whose class could be forced.
    EXPECT_FALSE(force_size_class({1, 1}));
    EXPECT_EQ(window_safe_area(), SafeArea{});
    set_rtl(true);
    EXPECT_TRUE(is_rtl());
    // Keeps the right-to-left setting from reaching later tests.
    reset_core_state();
}

}  // namespace
}  // namespace vesk_core::testing
