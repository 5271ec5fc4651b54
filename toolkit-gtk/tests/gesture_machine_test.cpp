// The gesture state machines, run over a record without GTK.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/input/gesture_record.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::GestureKind;
using vesk_core::NodeEvent;
namespace event = vesk_core::event;

// Distinct ids show which recorded node an emission was addressed to. The tap and double-tap ids
// differ because both kinds sit on one record in the double-tap test.
constexpr std::uint64_t kTapNode = 1;
constexpr std::uint64_t kDoubleNode = 2;
constexpr std::uint64_t kNode = 3;

// Compared member by member, so an EXPECT_EQ on a whole vector checks node, payload and order
// together, and an extra emission fails as well.
struct Emitted {
    std::uint64_t node;
    NodeEvent event;
    friend bool operator==(const Emitted&, const Emitted&) = default;
};

// Collects what the steps emit and plays the tap timer the way the GTK
// handler does (a source id that fires when the test says so).
struct Driver {
    GestureRecord record;
    std::vector<Emitted> events;
    // Source ids the steps asked to have removed, in order. Nothing is really cancelled here;
    // tests compare the list with the id they saw pending.
    std::vector<guint> removed;
    // Starts above zero because a tap_timer of 0 means that no timer is pending.
    guint next_source = 100;
    // The last verdict other than None. A later step without a verdict leaves it standing, so a
    // final None proves that no step claimed or denied.
    GestureEffects::Verdict verdict = GestureEffects::Verdict::None;

    // Applies one step's effects. The step has already changed the record when this runs, but a
    // new timer's id is stored only here, so each result must be taken before the next step or
    // that step would not see the timer. Only the first `count` emissions are read.
    void take(GestureEffects fx) {
        if (fx.remove_source != 0) removed.push_back(fx.remove_source);
        if (fx.verdict != GestureEffects::Verdict::None) verdict = fx.verdict;
        if (fx.start_tap_timer) record.tap_timer = next_source++;
        for (std::uint8_t i = 0; i < fx.count; ++i) events.push_back({fx.emissions[i]->node, fx.emissions[i]->event});
    }
    // One full click, with `n` as the click count. A negative `move_to_x` means no movement. The
    // release is always at the pressed point, so a tap cancelled by the move has to stay cancelled
    // although the pointer came back.
    void click(int n, double x, double y, double move_to_x = -1) {
        take(click_pressed(record, n, x, y));
        if (move_to_x >= 0) take(click_update(record, move_to_x, y, kDefaultTapMoveThreshold));
        take(click_released(record, n, x, y, kDefaultDoubleClickMillis));
    }
    // Without a pending timer the assertion leaves only this function; the calling test runs on
    // and fails at its next comparison.
    void fire_timer() {
        ASSERT_NE(record.tap_timer, 0u);
        take(tap_timer_fired(record));
    }
};

TEST(TapMachine, TapOnlyGivesATapPerClick) {
    Driver d;
    record_kind(d.record, kTapNode, GestureKind::Tap);
    d.click(1, 5, 6);
    // Click count 2, yet a second plain tap: with no double-tap node there is nothing to wait for,
    // so no timer is started either.
    d.click(2, 5, 6);
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kTapNode, event::Tap{5, 6}}, {kTapNode, event::Tap{5, 6}}}));
    EXPECT_EQ(d.record.tap_timer, 0u);
}

TEST(TapMachine, DoubleTapHoldsTheSingleTapUntilTheTimerOrTheNextClick) {
    Driver d;
    record_kind(d.record, kTapNode, GestureKind::Tap);
    record_kind(d.record, kDoubleNode, GestureKind::DoubleTap);

    // One click: nothing until the double-click time has passed.
    d.click(1, 1, 2);
    EXPECT_TRUE(d.events.empty());
    d.fire_timer();
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kTapNode, event::Tap{1, 2}}}));
    EXPECT_EQ(d.record.tap_timer, 0u);

    // A pair: one double tap, the pending single tap dropped.
    d.events.clear();
    d.click(1, 3, 3);
    // Copied before the second click, which drops the timer. The first click of the test used id
    // 100, so this one is 101.
    const guint pending = d.record.tap_timer;
    d.click(2, 3, 3);
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kDoubleNode, event::DoubleTap{3, 3}}}));
    // Only 101 is listed. Timer 100 had fired by itself, and a source that has fired must not be
    // removed again.
    EXPECT_EQ(d.removed, std::vector<guint>{pending});

    // Two single clicks apart: the first is flushed when the second comes.
    d.events.clear();
    d.click(1, 7, 7);
    // A click count of 1 again marks a separate click, not the second half of a pair. It sends out
    // the tap held at 7,7 and is then held itself until the timer fires.
    d.click(1, 8, 8);
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kTapNode, event::Tap{7, 7}}}));
    d.fire_timer();
    EXPECT_EQ(d.events.back(), (Emitted{kTapNode, event::Tap{8, 8}}));
}

TEST(TapMachine, MovingBeyondTheThresholdOrALongPressCancelsTheTap) {
    Driver d;
    record_kind(d.record, kTapNode, GestureKind::Tap);
    d.click(1, 10, 10, 18);  // exactly the threshold: still a tap
    // 8.5 pixels of movement against 8 in the click before, so the single tap expected below comes
    // from the first click.
    d.click(1, 10, 10, 18.5);
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kTapNode, event::Tap{10, 10}}}));

    struct Case {
        // When true, the long press itself is not emitted, but it still uses up the press: the
        // release gives no tap in either case.
        bool context_menu;
        std::vector<Emitted> expected;
    };
    const Case cases[] = {
        {false, {{kNode, event::LongPress{4, 4}}}},
        {true, {}},
    };
    for (const Case& c : cases) {
        Driver lp;
        record_kind(lp.record, kTapNode, GestureKind::Tap);
        record_kind(lp.record, kNode, GestureKind::LongPress);
        lp.take(click_pressed(lp.record, 1, 4, 4));
        lp.take(long_pressed(lp.record, 4, 4, c.context_menu));
        lp.take(click_released(lp.record, 1, 4, 4, kDefaultDoubleClickMillis));
        EXPECT_EQ(lp.events, c.expected) << c.context_menu;
        // The next click taps again.
        lp.click(1, 4, 4);
        // The cancellation lasts for one press only; the next press starts afresh.
        EXPECT_EQ(lp.events.back(), (Emitted{kTapNode, event::Tap{4, 4}}));
    }
}

TEST(DragMachine, AxisDecidesAfterThreePixels) {
    struct Case {
        const char* name;
        std::uint8_t axis;
        double dx, dy;
        GestureEffects::Verdict verdict;
        // Either 0 or 2: while the axis is undecided the begin is held back, and the claiming
        // update emits the begin and the move together.
        std::size_t events;
    };
    // The larger component decides: 10 across against 2 along is refused, 2 against 10 is claimed,
    // and a tie such as 5 and -5 goes to the axis, whatever the sign.
    const Case cases[] = {
        {"vertical, 10 right and 2 down: refused", kDragAxisVertical, 10, 2, GestureEffects::Verdict::Deny, 0},
        {"vertical, 2 px: undecided", kDragAxisVertical, 0, 2, GestureEffects::Verdict::None, 0},
        {"vertical, 2 right and 10 down", kDragAxisVertical, 2, 10, GestureEffects::Verdict::Claim, 2},
        {"horizontal, diagonal counts as along", kDragAxisHorizontal, 5, -5, GestureEffects::Verdict::Claim, 2},
    };
    for (const Case& c : cases) {
        Driver d;
        record_kind(d.record, kNode, GestureKind::Drag);
        d.record.drag_axis = c.axis;
        d.take(drag_begin(d.record, 20, 30));
        d.take(drag_update(d.record, c.dx, c.dy));
        EXPECT_EQ(d.verdict, c.verdict) << c.name;
        ASSERT_EQ(d.events.size(), c.events) << c.name;
        if (c.events == 2) {
            // The late begin still carries the press point with no translation. For 2 right and 10
            // down from 20,30 the pair is 20,30 in phase 0, then 22,40 in phase 1.
            EXPECT_EQ(d.events[0].event, NodeEvent(event::Drag{20, 30, 0, 0, 0})) << c.name;
            EXPECT_EQ(d.events[1].event, NodeEvent(event::Drag{20 + c.dx, 30 + c.dy, c.dx, c.dy, 1})) << c.name;
        }
        // A refused drag stays silent to its end, with or without a velocity.
        const std::size_t before = d.events.size();
        // Three times the first offset. The undecided case moves 6 pixels here and may begin now,
        // so silence is checked for the refused case only.
        d.take(drag_update(d.record, c.dx * 3, c.dy * 3));
        d.take(drag_end(d.record, c.dx * 3, c.dy * 3, GesturePoint{1, 1}));
        if (c.verdict == GestureEffects::Verdict::Deny) {
            EXPECT_EQ(d.events.size(), before) << c.name;
        }
        EXPECT_EQ(d.record.drag_state, kDragIdle);
    }
}

// A cancelled drag ends still: its release velocity is zero whatever the
// swipe measured, so the tree estimates none from its last moves.
TEST(DragMachine, FreeDragReportsEveryMoveAndFlingsOnlyWithAVelocityAndNoCancel) {
    // `swipe` wins over `gtk` when both are given. With neither, `fling` is empty and no Drop is
    // expected, whereas a cancel expects a Drop of zero velocity.
    struct Case {
        const char* name;
        std::optional<GesturePoint> swipe;
        std::optional<GesturePoint> gtk;
        bool cancelled;
        std::optional<GesturePoint> fling;
    };
    const Case cases[] = {
        {"swipe velocity", GesturePoint{300, -40}, GesturePoint{1, 1}, false, GesturePoint{300, -40}},
        {"GTK's velocity", std::nullopt, GesturePoint{5, 6}, false, GesturePoint{5, 6}},
        {"no velocity", std::nullopt, std::nullopt, false, std::nullopt},
        {"cancelled", GesturePoint{300, -40}, GesturePoint{5, 6}, true, GesturePoint{0, 0}},
    };
    for (const Case& c : cases) {
        Driver d;
        record_kind(d.record, kNode, GestureKind::Drag);
        d.take(drag_begin(d.record, 10, 10));
        // A free drag has no axis to settle, so this short move is emitted at once; only the claim
        // waits for the threshold.
        d.take(drag_update(d.record, 1, 1));
        EXPECT_EQ(d.verdict, GestureEffects::Verdict::None) << c.name;
        d.take(drag_update(d.record, 4, 0));
        EXPECT_EQ(d.verdict, GestureEffects::Verdict::Claim) << c.name;
        // The swipe velocity and the cancel are only noted on the record and take effect in
        // drag_end, so both must come before it.
        if (c.swipe) drag_swipe(d.record, c.swipe->x, c.swipe->y);
        if (c.cancelled) drag_cancel(d.record);
        d.take(drag_end(d.record, 6, 0, c.gtk));
        std::vector<Emitted> expected = {
            {kNode, event::Drag{10, 10, 0, 0, 0}},
            {kNode, event::Drag{11, 11, 1, 1, 1}},
            {kNode, event::Drag{14, 10, 4, 0, 1}},
        };
        // The Drop comes before the closing phase 2 Drag, so a receiver knows the velocity by the
        // time the drag ends.
        if (c.fling) expected.push_back({kNode, event::Drop{c.fling->x, c.fling->y, GestureKind::Drag}});
        expected.push_back({kNode, event::Drag{16, 10, 6, 0, 2}});
        EXPECT_EQ(d.events, expected) << c.name;
    }
}

// A click on a draggable view is a drag that never passes the threshold;
// whatever velocity GTK's swipe reports for it (one left from the drag
// before), it ends without a fling.
TEST(DragMachine, APressThatStaysUnderTheThresholdEndsWithoutAVelocity) {
    struct Case {
        const char* name;
        double moved;
        std::optional<GesturePoint> swipe;
        std::optional<GesturePoint> gtk;
    };
    const Case cases[] = {
        {"still, a stale swipe velocity", 0, GesturePoint{-108, -16}, std::nullopt},
        {"2 px, GTK's velocity", 2, std::nullopt, GesturePoint{40, 0}},
    };
    for (const Case& c : cases) {
        Driver d;
        record_kind(d.record, kNode, GestureKind::Drag);
        d.take(drag_begin(d.record, 10, 10));
        if (c.moved != 0) d.take(drag_update(d.record, c.moved, 0));
        if (c.swipe) drag_swipe(d.record, c.swipe->x, c.swipe->y);
        d.take(drag_end(d.record, c.moved, 0, c.gtk));
        ASSERT_FALSE(d.events.empty()) << c.name;
        for (const Emitted& e : d.events) EXPECT_FALSE(e.event.get_if<event::Drop>()) << c.name;
        EXPECT_EQ(d.events.back().event, NodeEvent(event::Drag{10 + c.moved, 10, c.moved, 0, 2})) << c.name;
        // Covers the whole drag, since the driver would have kept a claim made at any earlier
        // step.
        EXPECT_EQ(d.verdict, GestureEffects::Verdict::None) << c.name;
    }
}

// The widget leaving the screen breaks a held drag off: one that has
// begun ends at its last update with a release velocity of zero, and
// GTK's own end arriving later (at the next press) ends nothing more.
TEST(DragMachine, ADragBrokenOffEndsOnceAtItsLastUpdate) {
    struct Case {
        const char* name;
        std::uint8_t axis;
        double dx, dy;
        std::vector<Emitted> ending;
    };
    // The free drag of 1 pixel gets a zero Drop here, unlike an ordinary release below the
    // threshold, which gets none. The last two cases never emitted a begin, so they get no ending.
    const Case cases[] = {
        {"free, past the threshold", kDragAxisFree, 7, 2,
         {{kNode, event::Drop{0, 0, GestureKind::Drag}}, {kNode, event::Drag{17, 12, 7, 2, 2}}}},
        {"free, below the threshold", kDragAxisFree, 1, 0,
         {{kNode, event::Drop{0, 0, GestureKind::Drag}}, {kNode, event::Drag{11, 10, 1, 0, 2}}}},
        {"along its axis", kDragAxisHorizontal, 7, 2,
         {{kNode, event::Drop{0, 0, GestureKind::Drag}}, {kNode, event::Drag{17, 12, 7, 2, 2}}}},
        {"axis undecided: nothing began", kDragAxisHorizontal, 1, 0, {}},
        {"refused by its axis", kDragAxisVertical, 7, 2, {}},
    };
    for (const Case& c : cases) {
        Driver d;
        record_kind(d.record, kNode, GestureKind::Drag);
        d.record.drag_axis = c.axis;
        d.take(drag_begin(d.record, 10, 10));
        d.take(drag_update(d.record, c.dx, c.dy));
        // A velocity already on the record, which must not show up in the Drop of the break-off.
        drag_swipe(d.record, 500, 0);
        // Drops the begin and the moves, so that only the ending is compared.
        d.events.clear();
        d.take(drag_break_off(d.record));
        EXPECT_EQ(d.events, c.ending) << c.name;
        EXPECT_EQ(d.record.drag_state, kDragIdle) << c.name;
        d.events.clear();
        d.take(drag_break_off(d.record));
        d.take(drag_end(d.record, c.dx, c.dy, GesturePoint{500, 0}));
        EXPECT_TRUE(d.events.empty()) << c.name;
    }
}

TEST(PressMachine, LeavingReleasesAndComingBackDoesNotPressAgain) {
    Driver d;
    record_kind(d.record, kNode, GestureKind::Press);
    d.take(press_begin(d.record, 5, 5));
    d.take(press_update(d.record, 10, 0, true));
    // Updates give offsets from the press point, so the release is reported at 5 + 200 = 205. The
    // flag alone, not the distance, says whether the pointer is inside.
    d.take(press_update(d.record, 200, 0, false));  // out
    d.take(press_update(d.record, 10, 0, true));    // back in: nothing
    d.take(press_end(d.record, 10, 0));             // no press to end
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kNode, event::Press{5, 5, true}}, {kNode, event::Press{205, 5, false}}}));

    // A cancel (or unmap) releases at the last location seen.
    d.events.clear();
    d.take(press_begin(d.record, 1, 1));
    d.take(press_update(d.record, 2, 3, true));
    d.take(press_cancel(d.record));
    // The press was released by the first cancel, so the second adds nothing.
    d.take(press_cancel(d.record));
    EXPECT_EQ(d.events, (std::vector<Emitted>{{kNode, event::Press{1, 1, true}}, {kNode, event::Press{3, 4, false}}}));
}

TEST(RotateMachine, AccumulatesPastAHalfTurn) {
    constexpr double kPi = std::numbers::pi;
    RotateState state;
    double angle = 0;
    // GTK's delta runs from 0 through 170° and then jumps to −170°.
    for (double degrees : {60.0, 120.0, 170.0, -170.0, -100.0}) angle = rotate_changed(state, degrees * kPi / 180);
    // The steps are 60, 60 and 50, then -340 wrapped to 20, then 70, which add up to 260. Without
    // the wrapping the sum would be the last delta, -100.
    EXPECT_NEAR(angle, 260 * kPi / 180, 1e-9);
    struct Case {
        double step, wrapped;
    };
    // Whole turns are taken off until the step lies between -π and π. An exact half turn comes out
    // as -π, as the 3π case shows.
    for (Case c : {Case{3 * kPi, -kPi}, Case{-340 * kPi / 180, 20 * kPi / 180}, Case{0.5, 0.5}, Case{2 * kPi, 0}})
        EXPECT_NEAR(wrapped_angle_step(c.step), c.wrapped, 1e-9) << c.step;
}

TEST(TouchMachine, SlotsTakeTheSmallestFreeIdAndPeersStayStationary) {
    Driver d;
    record_kind(d.record, kNode, GestureKind::Touches);
    // Only the addresses matter: each stands for one touch sequence, and the values are never
    // read.
    int a = 0, b = 0, c = 0;
    // Returns the points of the newest event, so it suits only samples that emit one. An ignored
    // sample would hand back the previous points, which is why those are checked by event count
    // below.
    const auto touch = [&](const void* seq, double x, std::uint8_t phase) {
        d.take(touch_event(d.record, TouchSample{true, seq, x, 0, 0.5, phase, kPointerTouch}));
        return std::get<event::Touches>(d.events.back().event.payload).points;
    };
    using P = vesk_core::TouchPoint;
    EXPECT_EQ(touch(&a, 1, kTouchBegan), (std::vector<P>{{1, 0, 0, 0.5, kTouchBegan, kPointerTouch}}));
    EXPECT_EQ(touch(&b, 2, kTouchBegan), (std::vector<P>{{1, 0, 0, 0.5, kTouchStationary, kPointerTouch},
                                                          {2, 0, 1, 0.5, kTouchBegan, kPointerTouch}}));
    EXPECT_EQ(touch(&b, 3, kTouchMoved), (std::vector<P>{{1, 0, 0, 0.5, kTouchStationary, kPointerTouch},
                                                          {3, 0, 1, 0.5, kTouchMoved, kPointerTouch}}));
    // A lifted finger is listed once more, at its final position, and leaves the record after
    // that.
    EXPECT_EQ(touch(&a, 4, kTouchEnded), (std::vector<P>{{4, 0, 0, 0.5, kTouchEnded, kPointerTouch},
                                                          {3, 0, 1, 0.5, kTouchStationary, kPointerTouch}}));
    // The lifted finger's id is free again, and sorts first.
    EXPECT_EQ(touch(&c, 5, kTouchBegan), (std::vector<P>{{5, 0, 0, 0.5, kTouchBegan, kPointerTouch},
                                                          {3, 0, 1, 0.5, kTouchStationary, kPointerTouch}}));
    // A begin of a known sequence and a move of an unknown one are ignored.
    const std::size_t before = d.events.size();
    d.take(touch_event(d.record, TouchSample{true, &c, 0, 0, 1, kTouchBegan, kPointerTouch}));
    // `a` was lifted above, so its sequence is unknown by now, while `c` is still down.
    d.take(touch_event(d.record, TouchSample{true, &a, 0, 0, 1, kTouchMoved, kPointerTouch}));
    EXPECT_EQ(d.events.size(), before);

    // Unmapping reports every remaining touch as cancelled, once.
    d.take(press_cancel(d.record));
    d.take(press_cancel(d.record));
    // The record has no press, yet press_cancel also ends touches: one event holds both, each at
    // its last position, and the second call finds none left.
    EXPECT_EQ(d.events.size(), before + 1);
    EXPECT_EQ(std::get<event::Touches>(d.events.back().event.payload).points,
              (std::vector<P>{{5, 0, 0, 0.5, kTouchCancelled, kPointerTouch},
                              {3, 0, 1, 0.5, kTouchCancelled, kPointerTouch}}));
    EXPECT_TRUE(d.record.touches.empty());
}

TEST(GestureMachines, KindsWithoutANodeEmitNothingAndTheFirstNodeKeepsItsKind) {
    GestureRecord record;
    EXPECT_TRUE(record_kind(record, 7, GestureKind::Drag));
    // The refused call must leave the entry alone: node 7 is still the answer below.
    EXPECT_FALSE(record_kind(record, 8, GestureKind::Drag));
    EXPECT_EQ(record.node_for(GestureKind::Drag), std::optional<std::uint64_t>(7));
    GestureRecord empty;
    for (GestureEffects fx : {click_released(empty, 1, 0, 0, 400), long_pressed(empty, 0, 0, false),
                              press_begin(empty, 0, 0), drag_begin(empty, 0, 0),
                              touch_event(empty, TouchSample{false, nullptr, 0, 0, 1, kTouchBegan, kPointerMouse})})
        EXPECT_EQ(fx.count, 0);
    // NaN coordinates and deltas travel through without harm.
    GestureRecord drag;
    record_kind(drag, 1, GestureKind::Drag);
    (void)drag_begin(drag, std::nan(""), 0);
    // The move is emitted with its NaN values, but it does not count as passing the threshold: the
    // state stays at kDragBegan.
    EXPECT_EQ(drag_update(drag, std::nan(""), std::nan("")).count, 1);
    EXPECT_EQ(drag.drag_state, kDragBegan);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
