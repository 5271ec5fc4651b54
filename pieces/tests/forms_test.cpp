// Form layouts on their figures, and the form pieces on both capability
// paths.

#include <any>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/text_measure.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/forms/form_layouts.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/pieces/stepper/stepper.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;
using vesk_core::Frame;

class Forms : public PieceTest {
protected:
    Frame frame(NodeId n) { return *vesk_core::tree_frame(n); }
    // Lays out a node of the given behaviour holding `kids`, at `width`.
    NodeId host(std::shared_ptr<vesk_core::LayoutBehaviour> layout, std::vector<std::pair<double, double>> kids,
                double width, bool fill_first = false) {
        vesk_core::tree_set_root_size(width, 600);
        const NodeId align = vesk_core::add_layout_node(
            root(), std::make_shared<vesk_core::AlignLayout>(vesk_core::Alignment::TopLeading), {}, false);
        vesk_core::LayoutParams fill;
        fill.fills_width = 1;
        const NodeId node = vesk_core::add_layout_node(align, std::move(layout), fill, false);
        bool first = true;
        for (auto [w, h] : kids) {
            vesk_core::LayoutParams params;
            params.fills_width = fill_first && first ? 1 : 0;
            first = false;
            vesk_core::add_layout_node(node, std::make_shared<vesk_core::FixedSizeLayout>(w, h), params, false);
        }
        vesk_core::tree_relayout();
        return node;
    }
    // A top-leading host `width` wide for a form as a backend without
    // trailing controls or field labels lays it out.
    NodeId plain_form_host(double width) {
        mock().set_support_answer(Cap::FormTrailing, CapSupport::Unsupported);
        mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
        vesk_core::tree_set_root_size(width, 600);
        return vesk_core::add_layout_node(
            root(), std::make_shared<vesk_core::AlignLayout>(vesk_core::Alignment::TopLeading), {}, false);
    }
};

TEST_F(Forms, InsetRowsSkipEmptyRowsAndCentreTheOthers) {
    auto layout = std::make_shared<InsetRowsLayout>();
    const NodeId node = host(layout, {{100, 20}, {100, 0}, {100, 40}}, 300);
    EXPECT_EQ(frame(node).height, 96);  // 44 + 0 + 52
    const auto kids = children(node);
    EXPECT_EQ(frame(kids[0]).y, 12);  // 6 + (44 − 6 − 6 − 20) × 0.5
    EXPECT_EQ(frame(kids[0]).x, 16);
    EXPECT_EQ(frame(kids[2]).y, 44 + 6);
    EXPECT_EQ(layout->last_separators(), (std::vector<double>{44}));
    EXPECT_EQ(layout->last_separator_inset(), 16);
}

TEST_F(Forms, ASectionBodyLaysOutOnlyItsFirstChild) {
    const NodeId node = host(std::make_shared<SectionBodyLayout>(), {{50, 30}, {80, 80}}, 200);
    const auto kids = children(node);
    EXPECT_EQ(frame(node).height, 30);
    EXPECT_EQ(frame(kids[0]).width, 200);
    EXPECT_FALSE(vesk_core::tree_frame(kids[1]));
}

TEST_F(Forms, FormRowArrangements) {
    // A label is a fixed-size leaf here: wrapping is shown by its width in
    // the frame (a fixed leaf answers its own size).
    struct Case {
        bool trailing;
        double width, label, control;
        double control_x, label_width;
        bool stacked;
    };
    const std::vector<Case> cases = {
        {true, 300, 100, 120, 180, 100, false},  // rem 168: the label fits
        {true, 300, 200, 120, 180, 200, false},  // wraps into 168 (168 ≥ 0.4 × 300): still trailing
        {true, 400, 200, 260, 0, 200, true},     // rem 128 < 160: not trailing; 260 > 188 stacks
        {false, 300, 100, 188.5, 112, 100, false},  // 0.5 wider than its slot still fits
        {false, 300, 100, 188.6, 0, 100, true},   // 0.6 stacks
    };
    for (const Case& c : cases) {
        auto placement = std::make_shared<LabelPlacement>(LabelPlacement::LabelThenControl);
        const NodeId row =
            host(std::make_shared<FormRowLayout>(c.trailing, false, 44, placement, nullptr),
                 {{c.label, 16}, {c.control, 20}}, c.width);
        const auto kids = children(row);
        const std::string what = std::to_string(c.width) + " " + std::to_string(c.control);
        EXPECT_EQ(frame(kids[1]).x, c.control_x) << what;
        if (c.stacked) {
            EXPECT_EQ(frame(kids[1]).y, 16 + 6) << what;
            EXPECT_EQ(frame(row).height, 16 + 6 + 20) << what;
        }
        vesk_core::tree_remove_node(vesk_core::tree_parent(row).value());
    }
}

TEST_F(Forms, TwoRowsShareTheWidestLabelOfTheForm) {
    auto column = std::make_shared<LabelWidthCell>();
    vesk_core::tree_set_root_size(400, 600);
    const NodeId stack = vesk_core::add_layout_node(
        root(), std::make_shared<vesk_core::StackLayout>(0, vesk_core::StackAlignment::Start, vesk_core::StackAxis::Vertical),
        {}, false);
    std::vector<NodeId> labels;
    for (double label : {80.0, 120.0}) {
        vesk_core::LayoutParams fill;
        fill.fills_width = 1;
        const NodeId row = vesk_core::add_layout_node(
            stack,
            std::make_shared<FormRowLayout>(false, false, 0,
                                            std::make_shared<LabelPlacement>(LabelPlacement::LabelThenControl), column),
            fill, false);
        labels.push_back(vesk_core::add_layout_node(row, std::make_shared<vesk_core::FixedSizeLayout>(label, 16), {}, false));
        vesk_core::add_layout_node(row, std::make_shared<vesk_core::FixedSizeLayout>(50.0, 20.0), {}, false);
    }
    vesk_core::tree_relayout();
    vesk_core::tree_invalidate_layout(stack);
    vesk_core::tree_relayout();
    EXPECT_EQ(column->width, 120);
    EXPECT_EQ(frame(labels[0]).x, 40);  // right-aligned in the 120 column
    EXPECT_EQ(frame(labels[1]).x, 0);
}

// A control is judged against the slot the form's label column leaves it,
// not the one its own shorter label would: beside the 120 column of a
// 300 wide form a 200 wide control would be squeezed into 168, so its row
// stacks and the control keeps its width.
TEST_F(Forms, AControlThatDoesNotFitBesideTheFormsColumnStacks) {
    struct Case {
        double control;
        double x, width;
        bool stacked;
    };
    for (const Case& c : {Case{168, 132, 168, false}, Case{200, 0, 200, true}}) {
        SCOPED_TRACE(c.control);
        auto column = std::make_shared<LabelWidthCell>();
        vesk_core::tree_set_root_size(300, 600);
        const NodeId stack = vesk_core::add_layout_node(
            root(),
            std::make_shared<vesk_core::StackLayout>(0, vesk_core::StackAlignment::Start, vesk_core::StackAxis::Vertical),
            {}, false);
        std::vector<NodeId> controls;
        for (auto [label, control] : {std::pair{120.0, 50.0}, std::pair{40.0, c.control}}) {
            vesk_core::LayoutParams fill;
            fill.fills_width = 1;
            const NodeId row = vesk_core::add_layout_node(
                stack,
                std::make_shared<FormRowLayout>(false, false, 0,
                                                std::make_shared<LabelPlacement>(LabelPlacement::LabelThenControl),
                                                column),
                fill, false);
            vesk_core::add_layout_node(row, std::make_shared<vesk_core::FixedSizeLayout>(label, 16), {}, false);
            controls.push_back(
                vesk_core::add_layout_node(row, std::make_shared<vesk_core::FixedSizeLayout>(control, 20.0), {}, false));
        }
        vesk_core::tree_relayout();
        EXPECT_EQ(frame(controls[1]).x, c.x);
        EXPECT_EQ(frame(controls[1]).width, c.width);
        EXPECT_EQ(frame(controls[1]).y, c.stacked ? 20 + 16 + 6 : 20);
        vesk_core::tree_remove_node(stack);
    }
}

// A leaf of a fixed size, standing for a control.
struct FixedControl {
    double width, height;
    NodeId build(NodeId parent) && {
        return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::FixedSizeLayout>(width, height), {}, false);
    }
};

// The first row is laid out for the column of the whole form, though the
// wider caption comes after it (the mock: 8 px a code point, 16 px a
// line): its 200 wide control does not fit beside the 120 column in 300,
// so it stacks, and the row is as tall as it is placed, so the next row
// starts below it instead of over it.
TEST_F(Forms, AnEarlyRowIsArrangedForTheColumnOfTheWholeForm) {
    const NodeId align = plain_form_host(300);
    const NodeId form =
        Form(stack(0, 0, FormRow(Source<std::string>("Short"), FixedControl{200, 20}),
                   FormRow(Source<std::string>("A longer caption"), FixedControl{50, 20})))
            .build(align);
    vesk_core::tree_relayout();
    const auto rows = children(form);
    ASSERT_EQ(rows.size(), 2u);
    const NodeId first_control = children(rows[0])[1];
    EXPECT_EQ(frame(first_control), (Frame{0, 16 + 6, 200, 20}));
    EXPECT_EQ(frame(rows[0]).height, 16 + 6 + 20);
    EXPECT_EQ(frame(rows[1]).y, frame(rows[0]).height);
    EXPECT_EQ(frame(children(rows[1])[1]).x, 128 + 12);  // beside the column
}

// A caption wider than the whole row (one long word in a narrow window)
// stacks the row; the caption then wraps into the row's width and the
// control goes below all of its lines, so none of it is cut or covered (the
// mock: 8 px a code point, 16 px a line).
TEST_F(Forms, AStackedCaptionWiderThanTheRowWrapsIntoIt) {
    const NodeId align = plain_form_host(320);
    const NodeId form = Form(stack(0, 0, FormRow(Source<std::string>(std::string(200, 'W')), FixedControl{50, 20}),
                                   FormRow(Source<std::string>("Name"), FixedControl{50, 20})))
                            .build(align);
    vesk_core::tree_relayout();
    const auto rows = children(form);
    ASSERT_EQ(rows.size(), 2u);
    const auto first = children(rows[0]);
    EXPECT_EQ(frame(first[0]), (Frame{0, 0, 320, 5 * 16}));  // 40 code points a line
    EXPECT_EQ(frame(first[1]), (Frame{0, 5 * 16 + 6, 50, 20}));
    EXPECT_EQ(frame(rows[0]).height, 5 * 16 + 6 + 20);
    EXPECT_EQ(frame(rows[1]).y, frame(rows[0]).height);
    // The second row's caption fits: it stays within the row too.
    for (NodeId child : children(rows[1])) EXPECT_LE(frame(child).x + frame(child).width, 320);
}

// The column only grows while the texts keep their sizes (a caption that
// becomes shorter leaves it), but a new text scale or font gives every
// caption another width: the column is then taken again from the captions
// as they measure now, so the controls do not stay where a larger text
// put them.
TEST_F(Forms, ANewTextScaleTakesTheLabelColumnAgain) {
    const NodeId align = plain_form_host(400);
    vesk_reactive::Signal<std::string> caption(std::string("A longer caption"));
    const NodeId form =
        Form(stack(0, 0, FormRow(Source<std::string>("Short"), FixedControl{50, 20}),
                   FormRow(Source<std::string>::computed([caption] { return caption.get(); }), FixedControl{50, 20})))
            .build(align);
    vesk_core::tree_relayout();
    const auto rows = children(form);
    ASSERT_EQ(rows.size(), 2u);
    const auto control_x = [&] { return frame(children(rows[0])[1]).x; };
    EXPECT_EQ(control_x(), 128 + 12);

    caption.set("Mid");
    vesk_reactive::Runtime::run_turn();
    vesk_core::tree_relayout();
    EXPECT_EQ(control_x(), 128 + 12) << "a shorter caption keeps the column";

    EXPECT_TRUE(vesk_core::refresh_text_scale());
    EXPECT_EQ(control_x(), 40 + 12) << "the widest caption now is 5 code points";
    vesk_core::tree_relayout();
    EXPECT_EQ(control_x(), 40 + 12) << "and stays";
}

TEST_F(Forms, ARowWithTooFewChildrenForItsPlacementLaysNothingOut) {
    const NodeId row = host(std::make_shared<FormRowLayout>(false, false, 0,
                                                            std::make_shared<LabelPlacement>(LabelPlacement::ControlThenLabel),
                                                            nullptr),
                            {{50, 20}}, 300);
    EXPECT_EQ(frame(row).height, 0);
    EXPECT_FALSE(vesk_core::tree_frame(children(row)[0]));
}

TEST_F(Forms, TheCapabilityTestAsksFieldLabelOnlyAfterANativeFormTrailing) {
    struct Case {
        CapSupport trailing, field;
        bool answer;
        std::vector<std::uint8_t> asked;
    };
    for (const Case& c : {Case{CapSupport::Unsupported, CapSupport::Native, false, {106}},
                          Case{CapSupport::Native, CapSupport::Unsupported, true, {106, 107}},
                          Case{CapSupport::Native, CapSupport::Native, false, {106, 107}}}) {
        mock().set_support_answer(Cap::FormTrailing, c.trailing);
        mock().set_support_answer(Cap::FieldLabel, c.field);
        mock().clear_calls();
        EXPECT_EQ(backend_capability_106_or_107(), c.answer);
        std::vector<std::uint8_t> asked;
        for (const auto& call : mock().calls_named("support")) asked.push_back(static_cast<std::uint8_t>(call.other));
        EXPECT_EQ(asked, c.asked);
    }
}

// --- Pieces ------------------------------------------------------------------

// A control that takes the caption from the context when it is offered.
class CaptionTaker : public Decoratable<CaptionTaker> {
public:
    NodeId build(NodeId parent) && {
        if (auto context = vesk_reactive::use_context<FieldLabelContext>(vesk_reactive::Owner::current())) {
            *context->taken = 1;
        }
        return NativeLabel("control").build(parent);
    }
};

TEST_F(Forms, OnGtkASectionIsACardOfAPaddedColumnOfTitledRows) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Unsupported);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
    const NodeId card = FormSection(PieceList(FormRow(Source<std::string>("Name"), CaptionTaker()))).build(root());
    const auto& props = std::any_cast<const vesk_core::ContainerProps&>(mock().widget(tree().node(card)->native_view)->props);
    EXPECT_EQ(props.surface, 0);
    EXPECT_EQ(props.corner_radius, 10);
    EXPECT_TRUE(props.clip);
    ASSERT_EQ(children(card).size(), 1u);  // the padding node
    const NodeId column = children(children(card)[0])[0];
    const NodeId row = children(column)[0];
    EXPECT_EQ(children(row).size(), 2u);  // title, control
    EXPECT_EQ(*vesk_core::tree_kind(children(row)[0]), "vesk.label");
    const auto a11y = *vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.accessibility(children(row)[1]); });
    EXPECT_EQ(a11y.label, "Name");
}

TEST_F(Forms, HeaderAndFooterMakeAColumnAroundTheCard) {
    struct Case {
        bool header, footer;
        std::vector<std::string> kinds;
    };
    for (const Case& c : {Case{true, false, {"vesk.label", "vesk.container"}},
                          Case{false, true, {"vesk.container", "vesk.layout"}},
                          Case{true, true, {"vesk.label", "vesk.container", "vesk.layout"}}}) {
        std::optional<Source<std::string>> header, footer;
        if (c.header) header = Source<std::string>("Head");
        if (c.footer) footer = Source<std::string>("Foot");
        const NodeId section = FormSection(PieceList(EmptyPiece()), header, footer).build(root());
        std::vector<std::string> kinds;
        for (NodeId k : children(section)) kinds.push_back(*vesk_core::tree_kind(k));
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST_F(Forms, NativeSectionsUseInsetRowsAndZeroRowMinimum) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Native);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
    const NodeId card = FormSection(PieceList(FormRow(Source<std::string>("A"), NativeLabel("x")))).build(root());
    EXPECT_TRUE(std::dynamic_pointer_cast<InsetRowsLayout>(tree().node(card)->behaviour));
    const NodeId row = children(card)[0];  // directly in the card
    EXPECT_TRUE(std::dynamic_pointer_cast<FormRowLayout>(tree().node(row)->behaviour));
}

TEST_F(Forms, ANativeFieldLabelLeavesTheRowWithoutALabelChild) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Native);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Native);
    const NodeId taken = FormRow(Source<std::string>("A"), CaptionTaker()).build(root());
    EXPECT_EQ(children(taken).size(), 1u);
    const NodeId kept = FormRow(Source<std::string>("B"), NativeLabel("x")).build(root());
    ASSERT_EQ(children(kept).size(), 2u);  // control, then the label
    EXPECT_EQ(mock().widget(tree().node(children(kept)[1])->native_view)->kind, "vesk.label");
}

TEST_F(Forms, AComputedTitleKeepsTheControlsLabelInStep) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Unsupported);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
    vesk_reactive::Signal<std::string> title("One");
    const NodeId row =
        FormRow(Source<std::string>::computed([title] { return title.get(); }), NativeLabel("x")).build(root());
    const NodeId control = children(row)[1];
    title.set("Two");
    vesk_reactive::Runtime::run_turn();
    const auto a11y = *vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.accessibility(control); });
    EXPECT_EQ(a11y.label, "Two");
}


// A control given with a decoration around it (padding, a fixed width) is
// built as layout nodes over the native one, which have no widget, and a
// composite stepper is a row of buttons around its field: the caption must
// reach the field a screen reader lands on, and follow a computed title
// there.
TEST_F(Forms, TheCaptionReachesTheNativeControlThroughItsDecorations) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Unsupported);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
    const vesk_reactive::Signal<std::string> text(std::string("Rome"));
    const vesk_reactive::Signal<std::string> title(std::string("Trip name"));
    struct Case {
        const char* what;
        BoxedPiece control;
    };
    std::vector<Case> cases;
    cases.push_back({"bare", box_piece(TextField(text))});
    cases.push_back({"padded", box_piece(TextField(text).padding(4))});
    cases.push_back({"fixed width, padded", box_piece(TextField(text).frame_width(120).padding(4))});
    const vesk_reactive::Signal<double> count(2.0);
    cases.push_back({"composite stepper", box_piece(FnPiece([count](NodeId parent) {
                         return Stepper{.id = vesk_core::ElementId(ids::kStepper), .value = count, .min = 1, .max = 8,
                                        .mode = 1}
                             .build(parent);
                     }))});
    const auto entry_of = [&](NodeId from) {
        std::vector<NodeId> todo{from};
        while (!todo.empty()) {
            const NodeId node = todo.back();
            todo.pop_back();
            if (vesk_core::tree_kind(node) == "vesk.text_field") return tree().node(node)->native_view;
            for (NodeId child : children(node)) todo.push_back(child);
        }
        return vesk_core::ViewRef();
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        title.set("Trip name");
        vesk_reactive::Runtime::run_turn();
        const NodeId row = FormRow(Source<std::string>::computed([title] { return title.get(); }),
                                   FnPiece([control = std::move(c.control)](NodeId parent) mutable {
                                       return build_boxed(std::move(control), parent);
                                   }))
                               .build(root());
        const vesk_core::ViewRef entry = entry_of(children(row)[1]);
        ASSERT_TRUE(entry);
        EXPECT_EQ(mock().widget(entry)->accessibility.label, "Trip name");
        title.set("Name of the trip");
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(mock().widget(entry)->accessibility.label, "Name of the trip");
        vesk_core::tree_remove_node(row);
    }
}

// A control that is a dynamic region (a field while editing, a text
// otherwise) is replaced under the row: each new widget is read with the
// row's caption, and a caption that changes meanwhile reaches the widget
// shown then.
TEST_F(Forms, TheCaptionFollowsAControlThatIsReplaced) {
    mock().set_support_answer(Cap::FormTrailing, CapSupport::Unsupported);
    mock().set_support_answer(Cap::FieldLabel, CapSupport::Unsupported);
    const vesk_reactive::Signal<bool> editing(true);
    const vesk_reactive::Signal<std::string> text(std::string("Rome"));
    const vesk_reactive::Signal<std::string> title(std::string("Trip name"));
    const NodeId row = FormRow(Source<std::string>::computed([title] { return title.get(); }),
                               Dynamic::either([editing] { return editing.get(); },
                                               [text] { return box_piece(TextField(text)); },
                                               [] { return box_piece(NativeLabel("Rome")); }))
                           .build(root());
    const NodeId region = children(row)[1];
    const auto shown_label = [&] {
        const std::vector<NodeId> content = children(region);
        EXPECT_EQ(content.size(), 1u);
        return mock().widget(tree().node(content.front())->native_view)->accessibility.label;
    };
    EXPECT_EQ(shown_label(), "Trip name");
    editing.set(false);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(shown_label(), "Trip name");
    title.set("Name of the trip");
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(shown_label(), "Name of the trip");
    editing.set(true);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(shown_label(), "Name of the trip");
}

}  // namespace
}  // namespace vesk_pieces::testing
