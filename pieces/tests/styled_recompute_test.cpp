// The styled wrapper's recomputation over the edge cases of its style
// changes: what a computed style pushes, step by step.

#include <gtest/gtest.h>

#include <any>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/pieces/decorators/style.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Color;
using vesk_core::ContainerUpdate;
// Builds a piece whose style is computed from one step signal, moves the step and counts the
// ContainerProps that reach the mock; a second test checks the radius and clip conversion on its
// own. Each step is a signal write followed by run_turn, which lets the computed style run. A
// result equal to the style before it sends nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class StyledRecompute : public PieceTest {
protected:
    // The pointer form of any_cast and get_if give null for other updates, so those are passed
    // over and the result holds the props records in the order sent.
    std::vector<ContainerProps> pushed(NodeId n) {
        std::vector<ContainerProps> out;
        for (const std::any& update : mock().updates_of(tree().node(n)->native_view))
            if (const auto* u = std::any_cast<ContainerUpdate>(&update))
                if (const auto* p = std::get_if<ContainerUpdate::Props>(&u->value)) out.push_back(p->props);
        return out;
    }
};

TEST_F(StyledRecompute, EachStyleChangePushesTheWholeRecordAndEqualStylesNothing) {
    // step 0 bordered and rounded on all corners; 1 the same style again
    // (an unrelated change); 2 two corners; 3 the border gone; 4 and 5 a
    // shadow whose blur is NaN, a change on every run.
    vesk_reactive::Signal<int> step(0);
    const NodeId n = SizedPiece(10, 10)
                         .style(
                             [step] {
                                 const int s = step.get();
                                 // Each threshold below changes one part of the style, so a push
                                 // has one cause: the corners at 2, the border at 3, the shadow at
                                 // 4.
                                 BoxStyle style = BoxStyle::rounded(8);
                                 if (s < 3) style.border = Border{ThemeColor::fixed(Color{0, 0, 0, 1}), 1};
                                 if (s >= 2) style.corners = 3;
                                 if (s >= 4) style.shadow = Shadow{ThemeColor::fixed(Color{0, 0, 0, 1}), 0, 2, kNaN};
                                 return style;
                             },
                             false)
                         .build(root());
    EXPECT_TRUE(pushed(n).empty());
    struct Case {
        int step;
        std::size_t pushes;
    };
    // The counts are totals since the build. Step 5 makes the same style as step 4, so only the
    // NaN in it accounts for the fourth push.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 4}}) {
        step.set(c.step);
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(pushed(n).size(), c.pushes) << c.step;
    }
    const std::vector<ContainerProps> sent = pushed(n);
    // Step 1 sent nothing, so sent[0] belongs to step 2. It carries the unchanged radius and
    // border beside the new corners.
    EXPECT_EQ(sent[0].corners, 3);
    EXPECT_EQ(sent[0].corner_radius, 8);
    EXPECT_TRUE(sent[0].border.has_value());
    EXPECT_FALSE(sent[1].border.has_value());
    // A shadow turns the automatic clipping off.
    EXPECT_FALSE(sent[2].clip);
    EXPECT_TRUE(sent[1].clip);
    for (const ContainerProps& props : sent) EXPECT_EQ(props.surface, vesk_core::kNoSurface);
}

TEST(StyledConversion, RadiusAndClipAtTheLaidOutSize) {
    struct Case {
        const char* name;
        BoxStyle style;
        bool clip;
        double width, height, radius;
        bool clips;
    };
    auto fraction = [](double f) { return BoxStyle{RadiusKind::Fraction, f, {}, {}, {}, 15}; };
    // Half the shorter side is 20, so 0.5 gives 10 and 2, held to 1, gives 20. A negative length
    // becomes 0 and clips only on request, while a fraction clips even at 0.
    for (const Case& c : {Case{"fraction 0.5", fraction(0.5), false, 100, 40, 10, true},
                          Case{"fraction 2", fraction(2), false, 100, 40, 20, true},
                          Case{"fraction -1", fraction(-1), false, 100, 40, 0, true},
                          Case{"length -4, clip asked", BoxStyle::rounded(-4), true, 0, 0, 0, true},
                          Case{"length -4", BoxStyle::rounded(-4), false, 0, 0, 0, false}}) {
        const ContainerProps p = to_container_props(c.style, c.clip, c.width, c.height);
        EXPECT_EQ(p.corner_radius, c.radius) << c.name;
        EXPECT_EQ(p.clip, c.clips) << c.name;
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
