// The button with content of its own over the mock toolkit: the two
// children, the face's opacity by enabled and pressed state, the native
// button's accessibility and presses, and the composite's size.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "piece_test_support.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

namespace ev = vesk_core::event;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// A face of a fixed natural size.
class Face : public Decoratable<Face> {
public:
    // Building consumes the piece, so it can only be called on a temporary or a moved Face; the
    // label it adds is the node the tests know as the face's content.
    NodeId build(NodeId parent) && {
        const NodeId n = vesk_core::add_native_node(parent, "vesk.label", std::any(vesk_core::LabelProps({}, "face")), {});
        return n;
    }
};

class CompositeButton : public PieceTest {
protected:
    // Goes from the tree's node to the id under which the mock records calls for its native view.
    // The node must still be in the tree, as the lookup is dereferenced unchecked.
    std::uint64_t widget_of(NodeId n) { return vesk_core::MockToolkit::id_of(tree().node(n)->native_view); }
    // The last opacity sent to the face's opacity node.
    std::string last_opacity(NodeId face_outer) {
        // Later matches overwrite earlier ones, so the result is the most recent value as text,
        // such as "0.65". It stays empty if no opacity was ever sent to that widget.
        std::string last;
        for (const auto& call : mock().calls_named("animate_opacity")) {
            if (call.widget == widget_of(face_outer)) last = call.detail;
        }
        return last;
    }
    void press(NodeId button, bool down) {
        // The turn that follows the event lets the reactive work it causes finish, so callers can
        // read the recorded opacity straight after this returns.
        mock().emit(button.packed(), vesk_core::NodeEvent(ev::Press{1, 1, down}));
        Runtime::run_turn();
    }
};

TEST_F(CompositeButton, TheFaceDimsByEnabledAndPressedState) {
    Signal<bool> enabled(true);
    int presses = 0;
    // The press handler captures the counter by reference, so the counter is declared before the
    // button and lives as long as the test does.
    const NodeId outer = Button(std::string("Save"))
                             .content(box_piece(Face()))
                             .enabled(Source<bool>::computed([enabled] { return enabled.get(); }))
                             .on_press(std::make_shared<const std::function<void()>>([&] { ++presses; }))
                             .build(root());
    const std::vector<NodeId> kids = children(outer);
    // The size is asserted before indexing: the face comes first and the native button second, and
    // the other tests rely on this order too.
    ASSERT_EQ(kids.size(), 2u);
    const NodeId face = kids[0];
    const NodeId button = kids[1];
    EXPECT_EQ(tree().node(button)->kind, "vesk.button");
    // Full opacity is sent by the build itself, before any press arrives.
    EXPECT_EQ(last_opacity(face), "1");
    press(button, true);
    EXPECT_EQ(last_opacity(face), "0.65");
    press(button, false);
    EXPECT_EQ(last_opacity(face), "1");
    // Activation is an event apart from pressing: the press and release above leave the counter at
    // 0, and this one raises it to 1.
    mock().emit(button.packed(), vesk_core::NodeEvent(ev::Activated{}));
    EXPECT_EQ(presses, 1);

    // Being disabled takes precedence over being pressed: the opacity goes to 0.45 here and the
    // press below does not turn it into 0.65.
    enabled.set(false);
    Runtime::run_turn();
    EXPECT_EQ(last_opacity(face), "0.45");
    press(button, true);
    EXPECT_EQ(last_opacity(face), "0.45") << "a disabled face stays dim while pressed";
    // An activation that arrives while the button is disabled does not reach the handler, so the
    // count stays at 1.
    mock().emit(button.packed(), vesk_core::NodeEvent(ev::Activated{}));
    EXPECT_EQ(presses, 1);
}

TEST_F(CompositeButton, TheNativeButtonCarriesTitleAndStateTheFaceIsHidden) {
    Signal<bool> checked(true);
    Signal<std::string> title(std::string("Save"));
    const NodeId outer = Button(Source<std::string>::computed([title] { return title.get(); }))
                             .content(box_piece(Face()))
                             .icon(vesk_core::ListItemIcon{std::uint8_t{0}})
                             .checked(Source<bool>::computed([checked] { return checked.get(); }))
                             .style(vesk_core::ButtonStyle{2, std::nullopt})
                             .build(root());
    const NodeId face = children(outer)[0];
    const NodeId button = children(outer)[1];
    // The pointer form of any_cast gives null when the stored props are of another type, which the
    // assertion catches before they are read.
    const auto* props = std::any_cast<vesk_core::ButtonProps>(&mock().widget(widget_of(button))->props);
    ASSERT_NE(props, nullptr);
    // What the piece was given is withheld from the native button: the title "Save" becomes empty,
    // the icon falls back to its default and style variant 2 is replaced by 5.
    EXPECT_EQ(props->title, "");
    EXPECT_EQ(props->icon, vesk_core::ListItemIcon{});
    EXPECT_EQ(props->style.variant, 5);
    EXPECT_EQ(props->custom_content, 1);
    EXPECT_FALSE(props->checked) << "the native button never shows the checked state";

    // The title and checked state kept out of the props above arrive here instead, as the label
    // "Save" and a tristate of 1.
    const vesk_core::AccessibilityRecord& announced = mock().widget(widget_of(button))->accessibility;
    EXPECT_EQ(announced.role, 1);
    EXPECT_EQ(announced.label, "Save");
    EXPECT_EQ(announced.tristate_a, 1);
    EXPECT_EQ(mock().widget(widget_of(face))->accessibility.flag_a, 1) << "the face is hidden from assistive technology";
    // The face dims on press events that come from the native button, so that button must have the
    // press gesture enabled.
    const auto& gestures = mock().widget(widget_of(button))->gestures;
    EXPECT_NE(std::find(gestures.begin(), gestures.end(), static_cast<std::uint8_t>(vesk_core::GestureKind::Press)),
              gestures.end());

    // Both signals change before a single turn, and the accessibility record has to follow both:
    // the label becomes "Saved" and the tristate goes from 1 to 0.
    title.set("Saved");
    checked.set(false);
    Runtime::run_turn();
    EXPECT_EQ(mock().widget(widget_of(button))->accessibility.label, "Saved");
    EXPECT_EQ(mock().widget(widget_of(button))->accessibility.tristate_a, 0);
    EXPECT_EQ(vesk_core::tree_widget_state(button)->text, "") << "no title reaches the native button";
}

TEST_F(CompositeButton, TheCompositeIsAsLargeAsItsFace) {
    const NodeId outer = Button(std::string("Go")).content(box_piece(Face())).build(root());
    const NodeId face = children(outer)[0];
    // The natural size has to be set before the layout below, which derives the frames from it.
    mock().set_natural_size(tree().node(face)->native_view, vesk_core::Size{60, 30});
    tree().layout();
    const auto outer_frame = tree().node(outer)->frame;
    const auto button_frame = tree().node(children(outer)[1])->frame;
    // Frames are optional, so both are checked before they are dereferenced.
    ASSERT_TRUE(outer_frame && button_frame);
    EXPECT_EQ(button_frame->width, outer_frame->width);
    EXPECT_EQ(button_frame->height, outer_frame->height);
}

}  // namespace
}  // namespace vesk_pieces::testing
