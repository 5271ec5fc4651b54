/*
 * Pins the numeric results of easing and spring curves, and how an animation turns elapsed seconds
 * into a progress value and a finished flag. Easing curves map time over duration to 0..1, while
 * springs ignore the duration and follow their own response and damping. progress_at removes the
 * delay, finds the cycle and its direction, then asks the curve for a value, so the curve tests
 * come first and the animation tests build on them. The larger tests are tables whose rows are
 * named through SCOPED_TRACE, so a failure tells which row broke.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/geometry/animation.h"
#include "vesk/geometry/curve.h"

namespace vesk_geometry {
namespace {

TEST(Curve, EasingCurvesAtKnownPoints) {
    struct Case {
        const char* name;
        Curve curve;
        double at_quarter;
        double at_half;
    };
    const Case cases[] = {
        {"linear", Curve::Linear{}, 0.25, 0.5},
        {"ease in", Curve::EaseIn{}, 0.0625, 0.25},
        {"ease out", Curve::EaseOut{}, 0.4375, 0.75},
        {"ease in-out", Curve::EaseInOut{}, 0.15625, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Time 0.5 of 2.0 gives p = 0.25: ease in is 0.25² = 0.0625, ease out 1 - 0.75² = 0.4375,
        // ease in-out 0.0625 * 2.5 = 0.15625.
        EXPECT_DOUBLE_EQ(c.curve.value_at(0.5, 2.0), c.at_quarter);
        EXPECT_DOUBLE_EQ(c.curve.value_at(1.0, 2.0), c.at_half);
        EXPECT_EQ(c.curve.value_at(-1.0, 2.0), 0.0);  // clamped
        EXPECT_EQ(c.curve.value_at(5.0, 2.0), 1.0);
        EXPECT_EQ(c.curve.value_at(0.0, 0.0), 1.0);   // no duration: at the end
        EXPECT_EQ(c.curve.value_at(0.0, -1.0), 1.0);
        // A time that is no number, or infinity over infinity: the start.
        EXPECT_EQ(c.curve.value_at(std::numeric_limits<double>::quiet_NaN(), 2.0), 0.0);
        const double inf = std::numeric_limits<double>::infinity();
        // The quotient is NaN here, and fmax(NaN, 0.0) returns 0.0, so p starts at 0 even though
        // the time is infinite.
        EXPECT_EQ(c.curve.value_at(inf, inf), 0.0);
    }
}

// The literal numbers make a reordered or inserted case fail here instead of silently changing its
// tag.
TEST(Curve, TagsFollowTheOrderOfTheCases) {
    EXPECT_EQ(Curve(Curve::Linear{}).tag(), 0u);
    EXPECT_EQ(Curve(Curve::EaseIn{}).tag(), 1u);
    EXPECT_EQ(Curve(Curve::EaseOut{}).tag(), 2u);
    EXPECT_EQ(Curve(Curve::EaseInOut{}).tag(), 3u);
    EXPECT_EQ(Curve(Curve::Spring{0.4, 0.8}).tag(), 4u);
}

TEST(Curve, SpringsFollowTheirDampingRegime) {
    // Samples 0 to 2 seconds, four periods of a 0.5 response. The duration 99 has no effect,
    // because value_at returns the spring's value before it reads the duration.
    auto samples = [](Curve::Spring spring) {
        std::vector<double> values;
        for (int i = 0; i <= 200; ++i) values.push_back(Curve(spring).value_at(i * 0.01, 99));
        return values;
    };
    // Critical damping (and anything within 0.001 of it) never passes 1.
    for (double damping : {1.0, 1.0009, 0.9991}) {
        std::vector<double> values = samples({0.5, damping});
        EXPECT_EQ(values[0], 0.0);
        for (double v : values) EXPECT_LE(v, 1.0) << damping;
        EXPECT_NEAR(values.back(), 1.0, 1e-3);
        double omega = 2 * std::numbers::pi / 0.5;
        // The expected value leaves damping out: within 0.001 of 1 the critical formula is used as
        // is, since the formulas on either side divide by a term that vanishes at 1.
        EXPECT_DOUBLE_EQ(Curve(Curve::Spring{0.5, damping}).value_at(0.3, 0),
                         1 - (1 + omega * 0.3) * std::exp(-omega * 0.3));
    }
    // Under-damped overshoots and settles.
    std::vector<double> under = samples({0.5, 0.5});
    // The first peak is near 0.29 s, at about 1 + exp(-0.5π / 0.866) = 1.16, well inside the
    // sampled range.
    EXPECT_GT(*std::max_element(under.begin(), under.end()), 1.0);
    EXPECT_NEAR(under.back(), 1.0, 1e-3);
    // Over-damped approaches more slowly than critical damping.
    std::vector<double> over = samples({0.5, 2.0});
    std::vector<double> critical = samples({0.5, 1.0});
    // Starts at 1 because both springs are exactly 0 at time 0, where a strict comparison would
    // fail.
    for (int i = 1; i <= 200; ++i) EXPECT_LT(over[i], critical[i]) << i;
    for (double v : over) EXPECT_LE(v, 1.0);
    // Undamped (negative damping counts as 0) swings between 0 and 2 and is
    // back at 0 after one full period.
    for (double damping : {0.0, -3.0}) {
        // Without damping the value is 1 - cos(omega t): half a period (0.25) gives 2 and a whole
        // one (0.5) gives 0.
        Curve spring = Curve::Spring{0.5, damping};
        EXPECT_NEAR(spring.value_at(0.5, 0), 0.0, 1e-12);
        EXPECT_NEAR(spring.value_at(0.25, 0), 2.0, 1e-12);
    }
    // Degenerate springs.
    EXPECT_EQ(Curve(Curve::Spring{0.5, 0.5}).value_at(0, 1), 0.0);
    // A response of 0 or less has no period, so the spring is at 1 for any time above 0.
    EXPECT_EQ(Curve(Curve::Spring{0.0, 0.5}).value_at(0.1, 1), 1.0);
    EXPECT_EQ(Curve(Curve::Spring{-1.0, 0.5}).value_at(0.1, 1), 1.0);
}

TEST(Curve, SpringsAtTheEdgesOfTheirParametersStayNumbers) {
    struct Case {
        const char* name;
        Curve::Spring spring;
        double t;
        double expected;
        // A tolerance of 0 demands the exact value, which the early returns for degenerate input
        // deliver.
        double tolerance;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double omega = 2 * std::numbers::pi / 0.5;
    // A heavily over-damped spring creeps at its slow rate, very nearly
    // omega / (2 damping).
    auto creep = [omega](double damping, double t) { return 1 - std::exp(-omega * t / (2 * damping)); };
    // Two kinds of overflow are kept apart. A response of 1e-310 makes omega itself infinite,
    // while 1e-306 leaves omega finite at about 6.3e306 and only omega * 100 overflows, which
    // reaches the later phase check.
    const Case cases[] = {
        {"large damping still creeps", {0.5, 1e8}, 1e6, creep(1e8, 1e6), 1e-9},
        {"damping whose square overflows", {0.5, 1e200}, 1e200, creep(1e200, 1e200), 1e-9},
        {"damping whose square overflows, early", {0.5, 1e200}, 0.5, 0, 1e-9},
        {"infinite damping never moves", {0.5, inf}, 1, 0, 0},
        {"infinite response never moves, over-damped", {inf, 2}, 1, 0, 0},
        {"infinite response never moves, critical", {inf, 1}, 1, 0, 0},
        {"infinite response never moves, under-damped", {inf, 0.5}, 1, 0, 0},
        {"period too short for its frequency", {1e-310, 0.5}, 0.1, 1, 0},
        {"response not a number", {nan, 0.5}, 0.1, 1, 0},
        {"damping not a number", {0.5, nan}, 0.1, 1, 0},
        {"phase overflows, critical", {1e-306, 1}, 100, 1, 0},
        {"phase overflows, under-damped", {1e-306, 0.5}, 100, 1, 0},
        {"phase overflows, undamped", {1e-306, 0}, 100, 1, 0},
        {"phase overflows, over-damped", {1e-306, 2}, 100, 1, 0},
        {"infinite time, critical", {0.5, 1}, inf, 1, 0},
        {"infinite time, under-damped", {0.5, 0.5}, inf, 1, 0},
        {"infinite damping at infinite time", {0.5, inf}, inf, 0, 0},
        {"time not a number, critical", {0.5, 1}, nan, 0, 0},
        {"time not a number, under-damped", {0.5, 0.5}, nan, 0, 0},
        {"time not a number, over-damped", {0.5, 2}, nan, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double value = Curve(c.spring).value_at(c.t, 1);
        EXPECT_FALSE(std::isnan(value));
        EXPECT_NEAR(value, c.expected, c.tolerance);
    }
    // Run as an animation, a spring too stiffly damped to move shows 0 up
    // to its end, never a value that is no number.
    const Animation stuck{Curve::Spring{0.5, 1e300}, 1000, 0, 0, false};
    // Every time lies before the 1 s duration, as from there on progress_at reports a finished 1
    // without asking the curve.
    for (double elapsed : {0.1, 0.5, 0.9}) EXPECT_EQ(stuck.progress_at(elapsed), (Progress{false, 0})) << elapsed;
    // A spring stiff enough that its phase overflows within a long run has
    // settled there, rather than showing a value that is no number.
    const Animation stiff{Curve::Spring{1e-305, 0.3}, 4'000'000, 0, 0, false};
    // omega is about 6.3e305, so 3000 s overflows the phase; the 4000 s duration keeps the
    // animation unfinished.
    EXPECT_EQ(stiff.progress_at(3000), (Progress{false, 1}));
}

TEST(Animation, ProgressOverDelayDurationAndRepeats) {
    struct Case {
        const char* name;
        Animation animation;
        double elapsed;
        Progress expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Animation ease_in{Curve::EaseIn{}, 1000, 0, 0, false};
    const Animation ease_out{Curve::EaseOut{}, 1000, 0, 0, false};
    const Animation delayed{Curve::EaseOut{}, 1000, 500, 0, false};
    // The repeat count is of extra cycles: 1 means two cycles ending at 2 s, and 2 means three
    // ending at 3 s.
    const Animation reversing_once{Curve::Linear{}, 1000, 0, 1, true};
    const Animation reversing_twice{Curve::Linear{}, 1000, 0, 2, true};
    const Animation forever{Curve::Linear{}, 1000, 0, Animation::kRepeatForever, true};
    // An odd repeat with autoreverse would normally end at 0, but a zero duration returns 1 before
    // repeats are looked at.
    const Animation instant{Curve::Linear{}, 0, 250, 3, true};
    // At 1.25 the reversing animation is in cycle 1 with phase 0.25, which is mirrored to 0.75. An
    // odd repeat ends on a backward cycle, hence 0, and an even one ends at 1.
    const Case cases[] = {
        {"ease in halfway", ease_in, 0.5, {false, 0.25}},
        {"ease out halfway", ease_out, 0.5, {false, 0.75}},
        {"ends at its duration", ease_in, 1.0, {true, 1}},
        {"stays ended", ease_in, 30.0, {true, 1}},
        {"before the delay", delayed, 0.2, {false, 0}},
        {"at the end of the delay", delayed, 0.5, {false, 0}},
        {"after the delay", delayed, 1.0, {false, 0.75}},
        {"negative elapsed", ease_in, -1.0, {false, 0}},
        {"infinite elapsed", ease_in, inf, {false, 0}},
        {"elapsed not a number", ease_in, nan, {false, 0}},
        {"second cycle runs backwards", reversing_once, 1.25, {false, 0.75}},
        {"ends backwards", reversing_once, 2.0, {true, 0}},
        {"third cycle forwards again", reversing_twice, 2.25, {false, 0.25}},
        {"ends forwards", reversing_twice, 3.5, {true, 1}},
        {"forever keeps going", forever, 1e9 + 0.5, {false, 0.5}},
        {"zero duration before delay", instant, 0.1, {false, 0}},
        {"zero duration after delay", instant, 0.25, {true, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Progress p = c.animation.progress_at(c.elapsed);
        EXPECT_EQ(p.finished, c.expected.finished);
        EXPECT_NEAR(p.value, c.expected.value, 1e-9);
    }
}

}  // namespace
}  // namespace vesk_geometry
