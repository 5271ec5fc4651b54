// The style decoration: props from a style, the size hook and its cleanup,
// the binding that sends only unequal styles, and style equality and copy.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Color;
using vesk_core::ContainerUpdate;
using vesk_reactive::Owner;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// Checks how a box style becomes the props of a container, first as plain values and then through
// built pieces. The value tests call style_props or compare styles directly. The Styled tests read
// back what the mock recorded: the props a widget was created with and the updates sent later.
// Size changes are played by calling the node's size hook by hand; style changes come from a
// signal or the theme and are followed by Runtime::run_turn, which lets the binding run. NaN
// serves both as bad input and as a value unequal to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Shadow a_shadow() { return Shadow{ThemeColor::fixed(Color{0, 0, 0, 0.5}), 0, 2, 4}; }

// A points radius is used as it is, with negative and NaN values taken as 0. A fraction is held to
// 0..1, with NaN as 0, and multiplies half the shorter side. Clipping is on when asked for;
// otherwise a shadow turns it off, and without one a positive points radius or a fraction turns it
// on.
TEST(StyleProps, RadiusAndClipRules) {
    struct Case {
        const char* name;
        BoxStyle style;
        bool clip;
        double width;
        double height;
        double radius;
        bool clips;
    };
    auto fraction = [](double f) { return BoxStyle{RadiusKind::Fraction, f, {}, {}, {}, 15}; };
    BoxStyle shadowed = BoxStyle::rounded(8);
    shadowed.shadow = a_shadow();
    // At 100 × 40 half the shorter side is 20, so fraction 1.7 gives 20 just like fraction 1. With
    // a NaN height the width alone counts: 0.5 * 100 / 2 = 25. Before layout a fraction gives
    // radius 0, yet the clip is already on.
    const Case cases[] = {
        {"points 8", BoxStyle::rounded(8), false, 0, 0, 8, true},
        {"points 8 with a shadow", shadowed, false, 0, 0, 8, false},
        {"shadow, clip asked for", shadowed, true, 0, 0, 8, true},
        {"points 0", BoxStyle::rounded(0), false, 0, 0, 0, false},
        {"points -3", BoxStyle::rounded(-3), false, 0, 0, 0, false},
        {"points NaN", BoxStyle::rounded(kNaN), false, 0, 0, 0, false},
        {"fraction 1", fraction(1), false, 100, 40, 20, true},
        {"fraction 1.7", fraction(1.7), false, 100, 40, 20, true},
        {"fraction -1", fraction(-1), false, 100, 40, 0, true},
        {"fraction NaN", fraction(kNaN), false, 100, 40, 0, true},
        {"fraction, NaN height", fraction(0.5), false, 100, kNaN, 25, true},
        {"fraction before layout", fraction(1), false, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        const ContainerProps p = style_props(c.style, c.clip, c.width, c.height);
        EXPECT_EQ(p.corner_radius, c.radius) << c.name;
        EXPECT_EQ(p.clip, c.clips) << c.name;
        EXPECT_EQ(p.surface, vesk_core::kNoSurface) << c.name;
        EXPECT_EQ(p.shadow, c.style.shadow) << c.name;
    }
}

// Equality goes by float value, not by bytes: -0 and 0 differ in their bytes but are equal, while
// a NaN is unequal even to its exact copy.
TEST(StyleEquality, FloatsCompareAsFloats) {
    const Color black{0, 0, 0, 1};
    const ThemeColor nan_colour = ThemeColor::fixed(Color{kNaN, 0, 0, 1});
    struct Case {
        const char* name;
        ThemeColor a;
        ThemeColor b;
        bool equal;
    };
    // What counts is how a colour is stated, not how it would look: an adaptive pair of two blacks
    // isn't the fixed black, and a role without an override isn't the same role with override 1.0.
    const Case colours[] = {
        {"-0 equals 0", ThemeColor::fixed(black), ThemeColor::fixed(Color{-0.0, 0, 0, 1}), true},
        {"NaN is unequal to itself", nan_colour, nan_colour, false},
        {"fixed against an equal pair", ThemeColor::fixed(black), ThemeColor::adaptive(black, black), false},
        {"role without and with an override", ThemeColor::role(3), ThemeColor::role(3, 1.0), false},
        {"same role and override", ThemeColor::role(3, 0.5), ThemeColor::role(3, 0.5), true},
        {"other role", ThemeColor::role(3), ThemeColor::role(4), false},
    };
    for (const Case& c : colours) EXPECT_EQ(c.a == c.b, c.equal) << c.name;

    const ThemeColor c1 = ThemeColor::role(1);
    const ThemeColor c2 = ThemeColor::role(2);
    const Paint two{LinearGradient{0, 0, 1, 1, {{0, c1}, {1, c2}}}};
    const Paint three{LinearGradient{0, 0, 1, 1, {{0, c1}, {1, c2}, {1, c2}}}};
    const Paint moved{LinearGradient{0, 0, 1, 1, {{0, c1}, {0.5, c2}}}};
    const Paint radial{RadialGradient{0, 0, 1, {{0, c1}, {1, c2}}}};
    EXPECT_EQ(two, Paint(two));
    EXPECT_NE(two, three);
    EXPECT_NE(two, moved);
    EXPECT_NE(two, radial);
    EXPECT_NE(Paint::solid(c1), Paint(LinearGradient{}));

    BoxStyle plain = BoxStyle::rounded(4);
    BoxStyle shadowed = plain;
    shadowed.shadow = a_shadow();
    EXPECT_NE(plain, shadowed);
    BoxStyle nan_border = plain;
    nan_border.border = Border{nan_colour, 1};
    // The NaN in the border colour makes the whole style unequal to its own copy.
    EXPECT_NE(nan_border, BoxStyle(nan_border));
}

TEST(StyleEquality, ACopySharesNoStorage) {
    BoxStyle empty_stops = BoxStyle::rounded(2);
    empty_stops.background = Paint{ConicGradient{0.5, 0.5, 90, {}}};
    const BoxStyle copy_of_empty = empty_stops;
    EXPECT_TRUE(std::get<ConicGradient>(copy_of_empty.background->value).stops.empty());

    BoxStyle filled = BoxStyle::rounded(2);
    filled.background = Paint{LinearGradient{0, 0, 1, 0, {{0, ThemeColor::role(1)}, {1, ThemeColor::role(2)}}}};
    BoxStyle copy = filled;
    auto& original_stops = std::get<LinearGradient>(filled.background->value).stops;
    auto& copied_stops = std::get<LinearGradient>(copy.background->value).stops;
    EXPECT_NE(original_stops.data(), copied_stops.data());
    // Writing through the copy shows the separation in values too: the original keeps offset 0 and
    // the styles stop being equal.
    copied_stops[0].offset = 0.25;
    EXPECT_EQ(original_stops[0].offset, 0);
    EXPECT_NE(filled, copy);
}

// Reaches the mock's records for a node through its native view, so the node must be in the tree
// with a mock widget behind it.
class Styled : public PieceTest {
protected:
    const vesk_core::MockWidget& widget(NodeId n) { return *mock().widget(tree().node(n)->native_view); }
    std::size_t updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view).size(); }
    const ContainerProps& created_props(NodeId n) { return std::any_cast<const ContainerProps&>(widget(n).props); }
    // Turns a hook's answer into props: nullopt when the hook sends nothing, else a copy. An
    // update that isn't a Props record makes the cast or std::get throw, which fails the test.
    static std::optional<ContainerProps> props_of(const std::optional<std::any>& update) {
        if (!update) return std::nullopt;
        const auto& u = std::any_cast<const ContainerUpdate&>(*update);
        return std::get<ContainerUpdate::Props>(u.value).props;
    }
};

// A points radius doesn't depend on the size, so the props are final at creation and a size hook
// would have nothing to do.
TEST_F(Styled, AFixedPointsStyleCostsNoHookAndNoBinding) {
    const NodeId n = SizedPiece(10, 10).style(8).build(root());
    EXPECT_EQ(*vesk_core::tree_kind(n), "vesk.container");
    EXPECT_EQ(created_props(n).corner_radius, 8);
    EXPECT_TRUE(created_props(n).clip);
    EXPECT_FALSE(vesk_core::size_hook_for(n));
}

TEST_F(Styled, AFractionRadiusFollowsTheSizeBeyondAQuarterPixel) {
    const vesk_reactive::OwnerKey owner = Owner::create();
    // The piece gets an owner of its own, so that the test can dispose it at the end and see the
    // hook go.
    const NodeId n = vesk_reactive::with_owner(owner, [] {
        return SizedPiece(10, 10).style(BoxStyle{RadiusKind::Fraction, 1, {}, {}, {}, 15}, false).build(vesk_core::tree_main_root());
    });
    EXPECT_EQ(created_props(n).corner_radius, 0);  // created for 0 × 0
    auto hook = vesk_core::size_hook_for(n);
    ASSERT_TRUE(hook);
    EXPECT_EQ(props_of((*hook)(100, 40))->corner_radius, 20);
    EXPECT_FALSE((*hook)(100.2, 40.1));
    EXPECT_FALSE((*hook)(100.25, 39.75));  // exactly a quarter pixel is still jitter
    // The size compared with is the last one that sent props, not the last one seen: 100.375 is
    // 0.375 from 100 but only 0.125 from the 100.25 just skipped. Small steps therefore still add
    // up to an update.
    EXPECT_EQ(props_of((*hook)(100.375, 40))->corner_radius, 20);   // just past it, in width
    EXPECT_EQ(props_of((*hook)(100.375, 40.375))->corner_radius, 20.1875);  // and in height
    EXPECT_EQ(props_of((*hook)(100, kNaN))->corner_radius, 50);  // NaN always counts as a change
    // The width is 100 as before, so this update is due to the NaN height remembered from the last
    // call.
    EXPECT_EQ(props_of((*hook)(100, 40))->corner_radius, 20);

    Owner::dispose(owner);
    EXPECT_FALSE(vesk_core::size_hook_for(n));
}

TEST_F(Styled, AComputedStyleSendsOnlyUnequalStyles) {
    Signal<double> red(0);
    // A role colour stays the same style across a theme change; a colour
    // resolved against the palette does not.
    const NodeId by_role = SizedPiece(10, 10)
                               .style(
                                   [] {
                                       // Read for its dependency alone: the theme change then runs
                                       // this style again, and the lack of an update shows that
                                       // the equal result was held back.
                                       vesk_core::current_palette();
                                       BoxStyle s = BoxStyle::rounded(6);
                                       s.background = Paint::solid(ThemeColor::role(3));
                                       return s;
                                   },
                                   false)
                               .build(root());
    const NodeId resolved = SizedPiece(10, 10)
                                .style(
                                    [red] {
                                        BoxStyle s = BoxStyle::rounded(6);
                                        const Color c = vesk_core::resolve_theme_color(ThemeColor::role(3), vesk_core::current_palette());
                                        s.background = Paint::solid(ThemeColor::fixed(Color{red.get(), c.g, c.b, c.a}));
                                        return s;
                                    },
                                    false)
                                .build(root());
    EXPECT_EQ(updates(by_role) + updates(resolved), 0u);  // the builds' styles were the first ones
    mock().set_dark(true);
    vesk_core::refresh_theme();
    Runtime::run_turn();
    EXPECT_EQ(updates(by_role), 0u);
    ASSERT_EQ(updates(resolved), 1u);
    const auto& sent = std::any_cast<const ContainerUpdate&>(mock().updates_of(tree().node(resolved)->native_view).back());
    EXPECT_EQ(std::get<ContainerUpdate::Props>(sent.value).props.corner_radius, 6);

    red.set(kNaN);  // a NaN colour is a change on every run
    Runtime::run_turn();
    mock().set_dark(false);
    vesk_core::refresh_theme();
    Runtime::run_turn();
    // One update from the switch to dark, one from the NaN and one from the switch back.
    EXPECT_EQ(updates(resolved), 3u);
    EXPECT_EQ(updates(by_role), 0u);
}

TEST_F(Styled, TheHookReadsTheStyleLastSent) {
    Signal<double> fraction(0.5);
    const NodeId n = SizedPiece(10, 10)
                         .style([fraction] { return BoxStyle{RadiusKind::Fraction, fraction.get(), {}, {}, {}, 15}; }, true)
                         .build(root());
    auto hook = vesk_core::size_hook_for(n);
    ASSERT_TRUE(hook);
    EXPECT_EQ(props_of((*hook)(100, 40))->corner_radius, 10);
    fraction.set(1);
    Runtime::run_turn();
    const auto& sent = std::any_cast<const ContainerUpdate&>(mock().updates_of(tree().node(n)->native_view).back());
    EXPECT_EQ(std::get<ContainerUpdate::Props>(sent.value).props.corner_radius, 20);  // at the size last seen
    // The hook taken before the change uses the new fraction: 1 * 40 / 2 = 20, where the old 0.5
    // would give 10. The wider size gets the call past the quarter-pixel limit.
    EXPECT_EQ(props_of((*hook)(200, 40))->corner_radius, 20);
}

}  // namespace
}  // namespace vesk_pieces::testing
