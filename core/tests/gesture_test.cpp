// Gestures: recording kinds, finding the receiving node, and the press,
// drag and pan steps of the pump, driven through the mock toolkit.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

// Phase 0 starts a gesture, 1 is a change on the way and 2 ends it. The first two fields stay at 5
// and 6, so cases differ only in translation and phase.
NodeEvent drag(double tx, double ty, std::uint8_t phase) { return event::Drag{5.0, 6.0, tx, ty, phase}; }
// Unlike a drag, whose tx and ty are the total so far, a pan carries the step since the previous
// sample; the velocity tests below depend on that difference.
NodeEvent pan(double dx, double dy, std::uint8_t phase) { return event::Pan{dx, dy, 0.0, 0.0, phase}; }
void expect_near(Point actual, Point expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6);
    EXPECT_NEAR(actual.y, expected.y, 1e-6);
}

NodeEvent press(bool down) { return event::Press{1.0, 2.0, down}; }

// Gives each test a box under the root whose handler stores what it receives. Events are emitted
// through the mock under a node's packed id, so seen_ shows what the pump let through, not what
// was sent.
class GestureTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        target_ = native("vesk.box");
        tree().append_child(root(), target_);
        tree_add_handler(target_, handler([this](const NodeEvent& e) { seen_.push_back(e); }));
    }
    NodeId target_;
    std::vector<NodeEvent> seen_;
};

TEST_F(GestureTest, AKindIsRecordedOnceAndEnabledOnTheNativeView) {
    tree().add_gesture(target_, GestureKind::Tap);
    tree().add_gesture(target_, GestureKind::Tap);
    // The mock keeps an entry for each enabling call, so the repeat shows up here, while the
    // tree's own record of the kind stays single.
    EXPECT_EQ(mock().widget(tree().native_view(target_))->gestures.size(), 2u);  // natively twice
    EXPECT_EQ(tree().gesture_target(target_, GestureKind::Tap), target_);
    EXPECT_TRUE(has_gesture_state(target_));
    // Removal has to erase both the recorded kind and the recognition state kept for the node,
    // which is what the next two checks look at.
    tree().remove_node(target_);
    EXPECT_FALSE(has_gesture_state(target_));
    EXPECT_EQ(tree().gesture_target(target_, GestureKind::Tap), std::nullopt);
}

TEST_F(GestureTest, WarningsForAButtonTapAndForNoNativeView) {
    const NodeId button = native("vesk.button");
    tree().set_element_id(button, "save");
    tree().add_gesture(button, GestureKind::Tap);
    // records_for hands out only what was logged since it was last asked: the second call below
    // again finds exactly one record, not two.
    auto records = records_for("vesk_core::tree");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "tap gesture attached to native button " + to_string(button) +
                  " (id: Some(\"save\")): use .action(...) instead of .on_tap(...) or .on_tap_at(...). A "
                  "separate gesture recognizer can delay pressed feedback and bypass native keyboard, "
                  "accessibility, and disabled behavior");
    // A bare wrapper has no native view beneath it, so there is nothing to enable the gesture on.
    // That is a warning and not a refusal, as the last check shows.
    const NodeId empty = wrapper();
    tree().add_gesture(empty, GestureKind::Drag);
    records = records_for("vesk_core::tree");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "enable_gesture(Drag) found no native view under the target node — the gesture will not fire "
              "natively (attach it to a piece with a native handle)");
    EXPECT_EQ(tree().gesture_target(empty, GestureKind::Drag), empty);  // still recorded
}

TEST_F(GestureTest, ATapOnADecoratedLabelReachesItsOuterWrapper) {
    const NodeId outer = wrapper();
    const NodeId label_node = label("hi");
    tree().append_child(root(), outer);
    tree().append_child(outer, label_node);
    tree().link_nodes(outer, label_node);
    tree().add_gesture(outer, GestureKind::Tap);
    EXPECT_EQ(tree().gesture_target(label_node, GestureKind::Tap), outer);
    // The lookup goes by kind: outer recorded only Tap, so a drag that starts on the same label
    // finds no receiver.
    EXPECT_EQ(tree().gesture_target(label_node, GestureKind::Drag), std::nullopt);

    std::vector<NodeEvent> on_outer;
    tree_add_handler(outer, handler([&](const NodeEvent& e) { on_outer.push_back(e); }));
    // The tap is emitted under the label's id although the handler sits on outer. The pump has to
    // redirect it there, with its coordinates unchanged.
    mock().emit(label_node.packed(), NodeEvent(event::Tap{3, 4}));
    ASSERT_EQ(on_outer.size(), 1u);
    EXPECT_EQ(on_outer[0], NodeEvent(event::Tap{3, 4}));
}

// The ancestor lookup asks which node above might compete for the same touch, so the kinds need
// not be equal: a long press on the parent competes with a tap or a drag on the child, but not
// with a pinch.
TEST_F(GestureTest, ACompetingAncestorIsFound) {
    const NodeId parent = wrapper();
    const NodeId child = label("x");
    tree().append_child(root(), parent);
    tree().append_child(parent, child);
    tree().add_gesture(parent, GestureKind::LongPress);
    EXPECT_EQ(tree().gesture_ancestor(child, GestureKind::Tap), parent);
    EXPECT_EQ(tree().gesture_ancestor(child, GestureKind::Drag), parent);
    EXPECT_EQ(tree().gesture_ancestor(child, GestureKind::Pinch), std::nullopt);
    // The search begins above the given node. The parent's own long press is therefore not
    // reported as its competitor.
    EXPECT_EQ(tree().gesture_ancestor(parent, GestureKind::Tap), std::nullopt);
}

TEST_F(GestureTest, TapsAndLongPressesPassAndAPressUpNeedsAPressDown) {
    tree().add_gesture(target_, GestureKind::Press);
    mock().emit(target_.packed(), NodeEvent(event::Tap{1, 1}));
    mock().emit(target_.packed(), NodeEvent(event::LongPress{1.0, 1.0}));
    mock().emit(target_.packed(), press(false));  // no press seen: held back
    mock().emit(target_.packed(), press(true));
    mock().emit(target_.packed(), press(false));
    // Five events went in and four came out: only the release without a preceding press was
    // dropped. The later release passes because the press before it was seen.
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_EQ(seen_[0].kind(), event::Tap::kKind);
    EXPECT_EQ(seen_[1].kind(), event::LongPress::kKind);
    EXPECT_EQ(seen_[2], press(true));
    EXPECT_EQ(seen_[3], press(false));
}

// A press, drag sample or velocity report that GTK delivers after its node
// went, within the same frame, reaches no handler and leaves no
// recognition state that no later removal would erase.
TEST_F(GestureTest, LateEventsForARemovedNodeLeaveNoState) {
    const std::vector<std::pair<const char*, std::vector<NodeEvent>>> cases = {
        {"press down", {press(true)}},
        {"press up", {press(false)}},
        {"drag", {drag(0, 0, 0), drag(8, 0, 1)}},
        {"pan", {pan(0, 0, 0), pan(4, 0, 1)}},
        {"velocity report", {NodeEvent(event::Drop{10.0, 0.0, GestureKind::Drag})}},
    };
    for (const auto& [name, events] : cases) {
        SCOPED_TRACE(name);
        // Each case gets a new node, so state left behind by one case can't be mistaken for state
        // of the next.
        const NodeId gone = native("vesk.box");
        tree().append_child(root(), gone);
        std::vector<NodeEvent> seen;
        tree_add_handler(gone, handler([&](const NodeEvent& e) { seen.push_back(e); }));
        // All three kinds are enabled before the removal, so a missing registration is not the
        // reason why the late events go nowhere.
        tree().add_gesture(gone, GestureKind::Press);
        tree().add_gesture(gone, GestureKind::Drag);
        tree().add_gesture(gone, GestureKind::Pan);
        tree().remove_node(gone);
        for (const NodeEvent& e : events) mock().emit(gone.packed(), e);
        EXPECT_TRUE(seen.empty());
        EXPECT_FALSE(has_gesture_state(gone));
    }
    // Nor does a gesture added to a node after its removal.
    const NodeId gone = native("vesk.box");
    tree().remove_node(gone);
    tree().add_gesture(gone, GestureKind::Drag);
    EXPECT_FALSE(has_gesture_state(gone));
}

// One run of the axis lock: axis 0 lets through horizontal drags, 1 vertical ones, and 2 means no
// lock. The expected list holds the events that reach the handler, in order.
struct AxisCase {
    const char* name;
    std::uint8_t axis;
    std::vector<NodeEvent> input;
    std::vector<NodeEvent> expected;
};

// With a lock, the drag is undecided until it has moved 3 units. On axis 0, a start at 2, 0 is
// held; the sample at 4, 0 settles it, so the start is delivered first, with its own translation,
// and then the sample. On axis 1, the sample at 5, 1 is mostly sideways and rejects the drag for
// good, so the later 6, 9 is not reconsidered.
TEST_F(GestureTest, DragAxisLock) {
    const std::vector<AxisCase> cases = {
        {"no lock passes everything", 2, {drag(0, 1, 0), drag(0, 2, 2)}, {drag(0, 1, 0), drag(0, 2, 2)}},
        {"vertical start on a horizontal lock: nothing", 0,
         {drag(1, 5, 0), drag(2, 9, 1), drag(3, 12, 2)}, {}},
        {"small start held back, then released", 0,
         {drag(2, 0, 0), drag(4, 0, 1), drag(8, 1, 2)},
         {NodeEvent(event::Drag{5.0, 6.0, 2.0, 0.0, 0}), drag(4, 0, 1), drag(8, 1, 2)}},
        {"wrong axis once past the distance", 1, {drag(1, 0, 0), drag(5, 1, 1), drag(6, 9, 2)}, {}},
        {"ends before moving 3 units", 0, {drag(1, 0, 0), drag(2, 0, 2)}, {}},
        {"ends pending but past the distance", 1, {drag(0, 1, 0), drag(0, 7, 2)},
         {NodeEvent(event::Drag{5.0, 6.0, 0.0, 1.0, 0}), drag(0, 7, 2)}},
        {"recognised at once", 1, {drag(0, 4, 0), drag(1, 8, 1), drag(1, 9, 2)},
         {drag(0, 4, 0), drag(1, 8, 1), drag(1, 9, 2)}},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps the axis option and any half-decided drag from carrying
        // over.
        fresh_tree();
        const NodeId node = native("vesk.box");
        tree().append_child(root(), node);
        std::vector<NodeEvent> seen;
        tree_add_handler(node, handler([&](const NodeEvent& e) { seen.push_back(e); }));
        tree().add_gesture(node, GestureKind::Drag);
        // For axis 2 the option is never set, so the unlocked case also covers a node's default
        // behaviour.
        if (c.axis != 2) tree().set_input_option(node, c.axis);
        for (const NodeEvent& e : c.input) mock().emit(node.packed(), e);
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(GestureTest, AccessFunctionsLockTheAxisAndFindTheAncestorWithTheOffset) {
    const NodeId parent = native("vesk.box");
    const NodeId child = native("vesk.box");
    tree().append_child(root(), parent);
    tree().append_child(parent, child);
    tree().node(parent)->frame = Rect{10, 10, 100, 100};
    tree().node(child)->frame = Rect{5, 7, 10, 10};
    add_drag_gesture(parent, 0);
    EXPECT_EQ(mock().count("set_input_option"), 1u);
    add_drag_gesture(child, 2);
    EXPECT_EQ(mock().count("set_input_option"), 1u);  // no lock: no option
    const auto found = tree_gesture_ancestor(child, GestureKind::Drag);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, parent);
    // The offset is the child's origin within the parent, 5 and 7. The parent's own origin of 10,
    // 10 is not added.
    EXPECT_EQ(found->second, (Point{5, 7}));
    EXPECT_EQ(tree_gesture_ancestor(parent, GestureKind::Drag), std::nullopt);
}

TEST_F(GestureTest, InputOptionReachesTheNativeView) {
    tree().set_input_option(target_, 1);
    const auto calls = mock().calls_named("set_input_option");
    ASSERT_EQ(calls.size(), 1u);
    // The mock records the receiving view's packed node id in `other`; the axis value itself is
    // not checked here.
    EXPECT_EQ(calls[0].other, target_.packed());
}

TEST(GestureVelocity, EstimatesOverTheLastTenthOfASecond) {
    // These tests use no fixture and no tree. The samples live in the core state under a made-up
    // node id, so it is reset at both ends to keep them from other tests.
    reset_core_state();
    const NodeId n{3, 1};
    record_drag_sample(n, drag(0, 0, 0), 10.00);
    record_drag_sample(n, drag(10, 0, 1), 10.05);
    record_drag_sample(n, drag(30, -10, 2), 10.10);
    // Measured from the sample at 10.00: 30 and -10 over 0.1 s give 300 and -100. Starting from
    // the one at 10.05 would give 400 and -200 instead.
    expect_near(gesture_velocity(n, GestureKind::Drag), Point{300, -100});
    // Within 0.001 s of the only other sample: no velocity.
    record_drag_sample(n, drag(0, 0, 0), 20.0);
    // Dividing by so short a time would turn 50 units into a speed of 100000 units per second,
    // hence the minimum interval.
    record_drag_sample(n, drag(50, 0, 2), 20.0005);
    EXPECT_EQ(gesture_velocity(n, GestureKind::Drag), (Point{0, 0}));
    // The only sample younger than 0.1 s is the ending one.
    record_drag_sample(n, drag(0, 0, 0), 30.0);
    record_drag_sample(n, drag(50, 0, 2), 30.15);
    EXPECT_EQ(gesture_velocity(n, GestureKind::Drag), (Point{0, 0}));
    // A node that never recorded a sample yields zero, so callers need no check beforehand.
    EXPECT_EQ(gesture_velocity(NodeId{9, 1}, GestureKind::Pan), (Point{0, 0}));
    reset_core_state();
}

TEST(GestureVelocity, ANativeVelocityReplacesTheEstimateOnlyAtTheEnd) {
    reset_core_state();
    const NodeId n{3, 1};
    record_pan_sample(n, pan(0, 0, 0), 1.0);
    record_pan_sample(n, pan(10, 0, 1), 1.05);
    store_native_velocity(n, GestureKind::Pan, Point{999, 1});
    // The ending sample comes directly after the reported velocity, so the report wins over the
    // estimate, which would have been 200.
    record_pan_sample(n, pan(10, 0, 2), 1.1);
    EXPECT_EQ(gesture_velocity(n, GestureKind::Pan), (Point{999, 1}));
    // Followed by a changed sample: discarded.
    record_pan_sample(n, pan(0, 0, 0), 2.0);
    store_native_velocity(n, GestureKind::Pan, Point{999, 1});
    record_pan_sample(n, pan(10, 0, 1), 2.05);
    record_pan_sample(n, pan(10, 0, 2), 2.1);
    // The steps add up, the ending one included: 0 + 10 + 10.
    expect_near(gesture_velocity(n, GestureKind::Pan), Point{200, 0});  // 20 units over 0.1 s
    reset_core_state();
}

TEST_F(GestureTest, AFlingVelocityReportedByTheBackendReachesTheHandler) {
    tree().add_gesture(target_, GestureKind::Pan);
    Point at_end;
    tree_add_handler(target_, handler([&](const NodeEvent& e) {
        // The velocity is read inside the handler, when the ending pan arrives, because that is
        // when a fling would be started from it. The report must therefore be stored before that
        // pan is dispatched.
        if (const auto* p = e.get_if<event::Pan>(); p && p->phase == 2) {
            at_end = gesture_velocity(target_, GestureKind::Pan);
        }
    }));
    mock().emit(target_.packed(), pan(0, 0, 0));
    mock().emit(target_.packed(), pan(4, 0, 1));
    mock().emit(target_.packed(),
                NodeEvent(event::Drop{1200.0, -30.0, GestureKind::Pan}));
    mock().emit(target_.packed(), pan(1, 0, 2));
    EXPECT_EQ(at_end, (Point{1200, -30}));
    EXPECT_EQ(seen_.size(), 3u);  // the velocity report itself is not dispatched
}

}  // namespace
}  // namespace vesk_core::testing
