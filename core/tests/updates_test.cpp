/*
 * Checks how an update record travels through update_node: into the widget state that the tree
 * keeps for a node and on to the widget in the mock toolkit. The two are read back separately
 * because they can differ, for example when a text field keeps its own text. Other tests look at
 * what goes along with an update, such as the choice of animation, a request for layout or the
 * tooltip. The last one leaves update records aside and covers layout parameters unpacked from an
 * integer or copied between nodes.
 */
#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core::testing {
namespace {

using Updates = TreeTest;

TEST_F(Updates, EnablingUpdateInsideADisabledSubtreeReachesTheWidgetAsDisabling) {
    const NodeId group = wrapper();
    tree().append_child(root(), group);
    const NodeId slider = native("vesk.slider", SliderProps{0.5, true});
    tree().append_child(group, slider);
    tree().set_enabled(group, false);
    // The node keeps its own setting, enabled 1, while the widget state and the widget get the
    // combined answer, off, because the group above is disabled.
    tree().update_node(slider, std::any(SliderUpdate{SliderUpdate::Enabled{true}}), false);
    EXPECT_FALSE(mock().widget(tree().native_view(slider))->enabled);
    EXPECT_EQ(tree().node(slider)->enabled, 1);
    EXPECT_FALSE(tree().widget_state(slider)->enabled);
}

TEST_F(Updates, PickerOptionsAndSelectionKeepTheTextInStep) {
    const NodeId picker = native("vesk.picker", PickerProps{{}, 5, true});
    // The selection 5 from the props lies outside the three options, so the text is empty.
    // Selecting 1 afterwards gives the option at that zero-based index, "y".
    tree().update_node(picker, std::any(PickerUpdate{PickerUpdate::Options{{"x", "y", "z"}}}), false);
    EXPECT_EQ(tree().widget_state(picker)->text, "");
    tree().update_node(picker, std::any(PickerUpdate{PickerUpdate::Selected{1}}), false);
    EXPECT_EQ(tree().widget_state(picker)->text, "y");
    EXPECT_EQ(tree().widget_state(picker)->value, 1.0);
}

TEST_F(Updates, MirrorTable) {
    struct Case {
        const char* name;
        std::string kind;
        std::any update;
        std::function<void(const WidgetState&)> check;
    };
    // Each row runs on a new node created without props. Two are easy to misread: a cleared menu
    // selection is mirrored as -1, and a record of an unknown type changes no text but is still
    // passed to the backend.
    const Case cases[] = {
        {"label text", "vesk.label", LabelUpdate{LabelUpdate::PlainText{"hi"}},
         [](const WidgetState& s) { EXPECT_EQ(s.text, "hi"); }},
        {"label styled text", "vesk.label", LabelUpdate{LabelUpdate::StyledText{"st", {}}},
         [](const WidgetState& s) { EXPECT_EQ(s.text, "st"); }},
        {"label style", "vesk.label", LabelUpdate{LabelUpdate::Style{[] { TextStyle s; s.kind = 11; s.custom_size = 14.0; return s; }()}},
         [](const WidgetState& s) { EXPECT_EQ(s.text_style->kind, 11u); EXPECT_EQ(s.text_style->custom_size, 14.0); }},
        {"button checked", "vesk.button", ButtonUpdate{ButtonUpdate::Checked{true}},
         [](const WidgetState& s) { EXPECT_EQ(s.checked, 1); }},
        {"toggle value", "vesk.toggle", ToggleUpdate{ToggleUpdate::Value{true}},
         [](const WidgetState& s) { EXPECT_EQ(s.checked, 1); }},
        {"progress indeterminate", "vesk.progress", ProgressUpdate{ProgressUpdate::Indeterminate{}},
         [](const WidgetState& s) {
             // For a progress bar checked means indeterminate; the fraction case below expects it
             // to be 0.
             EXPECT_EQ(s.checked, 1);
             EXPECT_EQ(s.value, 0.0);
         }},
        {"progress fraction", "vesk.progress", ProgressUpdate{ProgressUpdate::Fraction{0.25}},
         [](const WidgetState& s) {
             EXPECT_EQ(s.checked, 0);
             EXPECT_EQ(s.value, 0.25);
         }},
        {"text field", "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{"typed", 1}},
         [](const WidgetState& s) { EXPECT_EQ(s.text, "typed"); }},
        {"text area", "vesk.text_area", TextUpdate{std::string("area")},
         [](const WidgetState& s) { EXPECT_EQ(s.text, "area"); }},
        {"nav menu cleared", "vesk.nav_menu", NavMenuUpdate{NavMenuUpdate::Selection{}},
         [](const WidgetState& s) { EXPECT_EQ(s.selected, -1); }},
        {"unknown record", "vesk.label", std::string("not an update"),
         [](const WidgetState& s) { EXPECT_EQ(s.text, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId n = native(c.kind);
        // Drops the calls made while creating the node, so the count below sees the update alone.
        mock().clear_calls();
        tree().update_node(n, c.update, false);
        c.check(*tree().widget_state(n));
        EXPECT_EQ(mock().count("update_view"), 1u);  // every update reaches the widget
    }
}

TEST_F(Updates, TextFieldTextWithKeepByteLeavesTheWidgetAlone) {
    const NodeId field = native("vesk.text_field", TextFieldProps{"old", true});
    // The 1 beside the text marks it as one the widget is not given: the tree's state moves to
    // "new", and the widget stays at "old".
    tree().update_node(field, std::any(TextFieldUpdate{TextFieldUpdate::Text{"new", 1}}), false);
    EXPECT_EQ(tree().widget_state(field)->text, "new");
    EXPECT_EQ(mock().widget(tree().native_view(field))->text, "old");
}

TEST_F(Updates, AnimationChoice) {
    const NodeId group = wrapper();
    tree().append_child(root(), group);
    const NodeId l = label("a");
    tree().append_child(group, l);
    // Set on the group and not on the label: an update looks for an animation on the nodes above
    // too.
    tree().set_animation(group, [] { auto a = std::make_shared<Animation>(); a->duration_ms = 200; return a; }());
    EXPECT_EQ(tree().animated_count(), 1u);
    tree().update_node(l, std::any(LabelUpdate{LabelUpdate::PlainText{"b"}}), false);
    EXPECT_EQ(mock().calls_named("update_view").back().detail, "vesk.label animated");

    // Turns animation off although the group still has one. It is set back before the next step so
    // that the last plain update can be put down to the removed animation.
    core_state().backend_reduce_motion = true;
    tree().update_node(l, std::any(LabelUpdate{LabelUpdate::PlainText{"c"}}), false);
    EXPECT_EQ(mock().calls_named("update_view").back().detail, "vesk.label");
    core_state().backend_reduce_motion = false;

    tree().set_animation(group, nullptr);
    EXPECT_EQ(tree().animated_count(), 0u);
    tree().update_node(l, std::any(LabelUpdate{LabelUpdate::PlainText{"d"}}), false);
    EXPECT_EQ(mock().calls_named("update_view").back().detail, "vesk.label");
}

TEST_F(Updates, NodeWithoutViewOnlyInvalidatesWhenAsked) {
    const NodeId w = wrapper();
    tree().append_child(root(), w);
    // Settles the tree first, so that a layout flag seen later comes from update_node.
    layout_now();
    mock().clear_calls();
    tree().update_node(w, std::any(LabelUpdate{LabelUpdate::PlainText{"x"}}), false);
    EXPECT_FALSE(tree().needs_layout_flag());
    tree().update_node(w, std::any(LabelUpdate{LabelUpdate::PlainText{"x"}}), true);
    EXPECT_TRUE(tree().needs_layout_flag());
    EXPECT_TRUE(tree().node(w)->needs_measure);
    EXPECT_EQ(mock().count("update_view"), 0u);
}

TEST_F(Updates, ButtonUpdateReappliesTheTooltip) {
    const NodeId b = native("vesk.button", ButtonProps{"t", true, false});
    // Written straight to the node, so the widget has not received the tooltip yet and can only
    // get it through the button update.
    tree().node(b)->tooltip = "tip";
    tree().node(b)->has_tooltip = 1;
    tree().update_node(b, std::any(ButtonUpdate{ButtonUpdate::Title{"new"}}), false);
    EXPECT_EQ(mock().widget(tree().native_view(b))->tooltip, "tip");
}

TEST_F(Updates, LayoutParamsFromAPackedValue) {
    struct Case {
        const char* name;
        std::uint64_t packed;
        LayoutParams before;
        std::uint16_t word;
        std::uint8_t byte1;
        std::uint8_t byte2;
        std::uint8_t flag;
    };
    LayoutParams set;
    set.param_word = 9;
    set.param_byte_1 = 3;
    set.param_byte_2 = 4;
    set.param_flag = 1;
    // Bits 0 to 15 carry the word, bits 16 to 31 the two bytes and bit 32 the flag. A word of 0, a
    // byte of 255 and a clear flag bit leave the old value: 0xFFFF0000 keeps 9, 3, 4 and 1, while
    // 0 keeps 9 and 1 but sets both bytes to 0.
    const Case cases[] = {
        {"zero sets both bytes to 0", 0, set, 9, 0, 0, 1},
        {"bytes all ones leave them", 0xFFFF'0000ull, set, 9, 3, 4, 1},
        {"word and flag", (std::uint64_t{1} << 32) | 0xFFFF'0000ull | 77, LayoutParams{}, 77, 255, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId n = wrapper(c.before);
        tree().update_layout_params(n, c.packed);
        const LayoutParams& p = tree().node(n)->layout_params;
        EXPECT_EQ(p.param_word, c.word);
        EXPECT_EQ(p.param_byte_1, c.byte1);
        EXPECT_EQ(p.param_byte_2, c.byte2);
        EXPECT_EQ(p.param_flag, c.flag);
    }
    LayoutParams edge;
    edge.edge_to_edge = 1;
    const NodeId source = wrapper(edge);
    const NodeId target = wrapper();
    tree().copy_flag_from(target, source);
    EXPECT_EQ(tree().node(target)->layout_params.edge_to_edge, 1);
    // No node has this id, and the flag falls back to 0 instead of keeping the 1 copied before.
    tree().copy_flag_from(target, NodeId{99, 1});
    EXPECT_EQ(tree().node(target)->layout_params.edge_to_edge, 0);
}

}  // namespace
}  // namespace vesk_core::testing
