// Id decorations, nesting order and the layout wrappers (align, fill,
// padding, frame) over the mock toolkit.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::ElementId;
using vesk_core::Frame;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// The outermost decoration is the node that build() returns, and tests walk inwards from it with
// only_child().
class Decorations : public PieceTest {
protected:
    // A native box of a fixed size under the root, to lay pieces out in.
    NodeId box(double w, double h) {
        return vesk_core::add_node(root(), "vesk.container", std::any(vesk_core::ContainerProps{}),
                                   std::make_shared<vesk_core::FixedSizeLayout>(w, h), {}, false);
    }
    // Call this only after tree_relayout(): a node that has not been placed has no frame, so there
    // would be nothing to dereference.
    Frame frame(NodeId n) { return *vesk_core::tree_frame(n); }
    template <typename B>
    bool has_behaviour(NodeId n) {
        return dynamic_cast<B*>(tree().node(n)->behaviour.get()) != nullptr;
    }
    std::optional<std::string> element_id(NodeId n) { return tree().node(n)->element_id; }
    void reset() {
        // The old fixture state has to go before SetUp() makes the new one. Loops over cases call
        // this before building, and node ids taken before the call must not be used after it.
        TearDown();
        SetUp();
    }
    vesk_core::Size measure(NodeId n) { return vesk_core::measure_cached(tree(), n, {}); }
    NodeId only_child(NodeId n) {
        // The expectation only records a failure and goes on, so the node must have at least one
        // child for front() to be defined.
        EXPECT_EQ(children(n).size(), 1u);
        return children(n).front();
    }
};

TEST_F(Decorations, FirstAddedModifierIsInnermost) {
    // fill then padding: the padding surrounds the filled area.
    const NodeId outer = SizedPiece(20, 10).fill(kFillBoth).padding(8).build(box(200, 100));
    EXPECT_EQ(tree().node(outer)->layout_params.fills_width, 0);
    const NodeId fill = only_child(outer);
    EXPECT_TRUE(has_behaviour<vesk_core::FillLayout>(fill));
    vesk_core::tree_relayout();
    EXPECT_EQ(frame(fill).x, 8);
    EXPECT_EQ(frame(fill).y, 8);
    EXPECT_EQ(frame(fill).width, 200 - 16);

    // padding then fill: the fill is outside, the padding inside it.
    reset();
    const NodeId fill_outer = SizedPiece(20, 10).padding(8).fill(kFillBoth).build(box(200, 100));
    EXPECT_TRUE(has_behaviour<vesk_core::FillLayout>(fill_outer));
    EXPECT_EQ(tree().node(fill_outer)->layout_params.flex_weight, 1.0);
    const NodeId padding = only_child(fill_outer);
    vesk_core::tree_relayout();
    EXPECT_EQ(frame(padding).width, 200);  // the padding node is what fills
    EXPECT_EQ(frame(only_child(padding)).x, 8);
    // The leaf keeps its own 20 instead of growing to the 184 inside the padding: the fill
    // stretches its direct child and no further.
    EXPECT_EQ(frame(only_child(padding)).width, 20);
}

TEST_F(Decorations, IdsLandOnThePiecesOwnNode) {
    // id() comes after three wrappers here and still has to reach the label, so it cannot simply
    // tag the outermost node the way text_id() does in the next test.
    const NodeId outer = NativeLabel("x")
                             .padding(4)
                             .fill(kFillBoth)
                             .align(Alignment::Center)
                             .id(ElementId(ids::kStepper))
                             .id(ElementId(ids::kNumberField))
                             .build(box(100, 100));
    const NodeId label = only_child(only_child(only_child(outer)));
    EXPECT_EQ(*vesk_core::tree_kind(label), "vesk.label");
    EXPECT_EQ(element_id(label), "number_field");  // the second id replaced the first
    EXPECT_FALSE(element_id(outer));
    EXPECT_EQ(vesk_core::tree_find_by_element_id("number_field"), label);
}

TEST_F(Decorations, TextIdAfterAPaddingLandsOnThePaddingNode) {
    const NodeId outer = NativeLabel("x").padding(4).text_id("custom").build(box(100, 100));
    // text_id() tags the node that is outermost when it is called, here the padding, so its place
    // in the chain matters.
    EXPECT_EQ(element_id(outer), "custom");
    EXPECT_EQ(tree().node(outer)->tweaked, 1);
    EXPECT_FALSE(element_id(only_child(outer)));
}

TEST_F(Decorations, ReactiveIdFollowsItsTextOnly) {
    Signal<int> which(0);
    const NodeId label = NativeLabel("x")
                             .reactive_id([which] {
                                 return which.get() < 2 ? ElementId::keyed(ids::kSidebar, "a")
                                                        : ElementId::keyed(ids::kSidebar, "b");
                             })
                             .build(box(100, 100));
    EXPECT_EQ(element_id(label), "sidebar:a");
    mock().clear_calls();
    // 0 and 1 are both below 2, so the id stays sidebar:a and the toolkit must not be called for
    // it.
    which.set(1);  // the same id text
    Runtime::run_turn();
    EXPECT_EQ(mock().count("set_accessible_identity"), 0u);
    which.set(2);
    Runtime::run_turn();
    EXPECT_EQ(mock().count("set_accessible_identity"), 1u);
    EXPECT_EQ(element_id(label), "sidebar:b");
}

TEST_F(Decorations, FillBytesChooseTheAxes) {
    struct Case {
        FillAxis axis;
        bool width;
        bool height;
    };
    // Byte 0 fills the width, 1 the height and 2 both; 7 is a value past these and is treated as
    // both.
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}, Case{7, true, true}}) {
        const NodeId n = SizedPiece(20, 10).fill(c.axis).build(root());
        const auto& hints = tree().node(n)->layout_params;
        EXPECT_EQ(hints.fills_width, c.width ? 1 : 0) << int(c.axis);
        EXPECT_EQ(hints.fills_height, c.height ? 1 : 0) << int(c.axis);
        EXPECT_EQ(hints.flex_weight, 1.0);
    }
}

TEST_F(Decorations, PaddingFormsGiveTheirInsets) {
    struct Case {
        const char* name;
        std::function<NodeId(NodeId)> build;
        double width;
        double height;
    };
    // The expected sizes are the 10 x 10 piece plus its insets: Large adds 16 a side (10 + 32 =
    // 42) and XSmall 4 a side (10 + 8 = 18). In EdgeInsets{1, 2, 3, 4} the second and fourth are
    // horizontal, 10 + 2 + 4 = 16, and the first and third vertical, 10 + 1 + 3 = 14.
    const Case cases[] = {
        {"spacing 3", [](NodeId p) { return SizedPiece(10, 10).padding(Spacing::Large).build(p); }, 42, 42},
        {"spacing 0", [](NodeId p) { return SizedPiece(10, 10).padding(Spacing::XSmall).build(p); }, 18, 18},
        {"uniform", [](NodeId p) { return SizedPiece(10, 10).padding(5.0).build(p); }, 20, 20},
        {"four sides", [](NodeId p) { return SizedPiece(10, 10).padding(EdgeInsets{1, 2, 3, 4}).build(p); }, 16, 14},
    };
    for (const Case& c : cases) {
        reset();
        const NodeId outer = c.build(box(200, 200));
        const vesk_core::Size s = measure(outer);
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.height, c.height) << c.name;
    }
}

TEST_F(Decorations, LeftAndRightInsetsFollowTheLayoutDirection) {
    vesk_core::set_rtl(true);
    // The padded node is 3 + 10 + 7 = 20 wide, so TopLeading puts it at x 80 in the 100 box when
    // leading is on the right.
    const NodeId outer = SizedPiece(10, 10).padding(EdgeInsets{0, 3, 0, 7}).align(Alignment::TopLeading).build(box(100, 100));
    vesk_core::tree_relayout();
    const NodeId padded = only_child(outer);
    const NodeId leaf = only_child(padded);
    // The padding node sits at the leading (right) edge; the leaf is 3 from
    // that edge and 7 from its other side.
    EXPECT_EQ(frame(padded).x, 100 - 20);
    // 87 is also 80 + 7: the leaf's frame is not relative to the padding node, or it would be 7.
    EXPECT_EQ(frame(leaf).x, 100 - 3 - 10);
    vesk_core::set_rtl(false);
}

TEST_F(Decorations, FramesSanitizeTheirSidesAndAreFixedOnlyWhenBothAreFixed) {
    struct Case {
        const char* name;
        std::function<NodeId(NodeId)> build;
        double width;
        double height;
        bool fixed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Negative, infinite and NaN sides become 0, not the child's 30. A side that is not given
    // takes the child's size, as in 50 x 30 for the width alone.
    const Case cases[] = {
        {"-5 x inf", [inf](NodeId p) { return SizedPiece(30, 30).frame(-5, inf).build(p); }, 0, 0, true},
        {"NaN x 12", [](NodeId p) { return SizedPiece(30, 30).frame(std::nan(""), 12).build(p); }, 0, 12, true},
        {"width only", [](NodeId p) { return SizedPiece(30, 30).frame_width(50).build(p); }, 50, 30, false},
        {"height only", [](NodeId p) { return SizedPiece(30, 30).frame_height(40).build(p); }, 30, 40, false},
        {"computed height",
         [](NodeId p) {
             return SizedPiece(30, 30).frame(Dimension(20.0), Dimension(DimensionFn(std::make_shared<const std::function<double()>>([] { return 25.0; })))).build(p);
         },
         20, 25, false},
    };
    for (const Case& c : cases) {
        reset();
        const NodeId n = c.build(box(200, 200));
        const vesk_core::Size s = measure(n);
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.height, c.height) << c.name;
        // measure_boundary is 1 just for the frames whose two sides are constants, sanitized ones
        // included: -5 x inf gives a fixed 0 x 0. A computed side can change later, so it rules
        // this out.
        EXPECT_EQ(tree().node(n)->measure_boundary, c.fixed ? 1 : 0) << c.name;
    }
}

TEST_F(Decorations, ComputedFrameAndPaddingRelayOutOnlyOnChange) {
    Signal<double> height(10);
    Signal<double> inset(2);
    const NodeId framed = SizedPiece(30, 30).frame_height([height] { return height.get(); }).build(box(200, 200));
    vesk_core::tree_relayout();
    EXPECT_EQ(measure(framed).height, 10);

    height.set(-3);  // sanitized to 0
    Runtime::run_turn();
    EXPECT_TRUE(tree().needs_layout_flag());
    // The new height is seen before the relayout, so the change must already have dropped the
    // cached measurement of 10.
    EXPECT_EQ(measure(framed).height, 0);
    vesk_core::tree_relayout();

    // The sanitized value is what counts: the raw height went from -3 to -8, but the frame stays
    // at 0.
    height.set(-8);  // 0 again: nothing to do
    Runtime::run_turn();
    EXPECT_FALSE(tree().needs_layout_flag());

    reset();
    const NodeId padded = SizedPiece(10, 10).padding([inset] { return EdgeInsets::all(inset.get() > 5 ? NAN : 4.0); })
                              .build(box(200, 200));
    vesk_core::tree_relayout();
    inset.set(3);  // still 4 on each side
    Runtime::run_turn();
    EXPECT_FALSE(tree().needs_layout_flag());
    // NaN is unequal to itself, so the step from 6 to 7 counts as a change although the function
    // gives NaN both times.
    for (double v : {6.0, 7.0}) {  // NaN insets lay out again on every run
        inset.set(v);
        Runtime::run_turn();
        EXPECT_TRUE(tree().needs_layout_flag()) << v;
        vesk_core::tree_relayout();
    }
    (void)padded;
}

TEST_F(Decorations, AlignmentsPlaceASmallerChild) {
    struct Case {
        Alignment alignment;
        double x;
        double y;
    };
    // For a 20 x 10 child in a 100 x 100 box, the bottom is at 100 - 10 = 90 and the centre at
    // (100 - 20) / 2 = 40 by (100 - 10) / 2 = 45.
    for (const Case& c : {Case{Alignment::BottomLeading, 0, 90}, Case{Alignment::Center, 40, 45}}) {
        reset();
        const NodeId aligned = SizedPiece(20, 10).align(c.alignment).build(box(100, 100));
        vesk_core::tree_relayout();
        const Frame f = frame(only_child(aligned));
        EXPECT_EQ(f.x, c.x);
        EXPECT_EQ(f.y, c.y);
        EXPECT_EQ(f.width, 20);
    }
}

TEST_F(Decorations, FirstValuesAreReadWithoutSubscribingTheBuilder) {
    Signal<double> source(3);
    int builds = 0;
    // The build runs inside an effect: if a decoration's first read of source subscribed this
    // effect, set(4) would run the whole builder again and builds would reach 2.
    vesk_reactive::Effect::create([&] {
        ++builds;
        SizedPiece(10, 10)
            .padding([source] { return EdgeInsets::all(source.get()); })
            .frame_height([source] { return source.get() * 10; })
            .style([source] { return BoxStyle::rounded(source.get()); }, false)
            .background([source] { return Paint::solid(ThemeColor::role(1, source.get() / 10)); })
            .opacity([source] { return source.get() / 10; })
            .accessibility([source] {
                AccessibilityDescription d;
                d.label = Text::reactive([source] { return std::to_string(source.get()); });
                return d;
            })
            .build(vesk_core::tree_main_root());
    });
    source.set(4);
    Runtime::run_turn();
    EXPECT_EQ(builds, 1);  // only the decorations' own bindings followed the change
}

}  // namespace
}  // namespace vesk_pieces::testing
