// Text typed by automation (the core's text entry) into GTK's text
// controls: the change the node's handlers hear is the text the control
// holds afterwards, so an application's value and its field agree where
// the control takes less than it was given.
#include <optional>
#include <string>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "display_support.h"
#include "tree_support.h"
#include "vesk/core/text_entry.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/spec/node_sets.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

class TextEntry : public ElementTreeTest {
protected:
    // The texts of the changes the handlers heard, in order.
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const Recorded& r : seen_) {
            if (const auto* changed = r.event.get_if<event::TextChanged>()) out.push_back(changed->text);
        }
        return out;
    }
};

// GTK's one-line entry holds some 65,535 characters at most and stops at a
// NUL; a password entry holds its text the same way and keeps hiding it.
// What the entry holds is a start of what was typed.
TEST_F(TextEntry, AOneLineFieldReportsWhatItHolds) {
    const std::string too_long(70'003, 'x');
    struct Case {
        const char* name;
        std::string typed;
        std::optional<std::size_t> held;  // none: less than typed, as much as the entry takes
        bool secure;
    };
    const std::vector<Case> cases{
        {"plain", "Lisbon", 6, false},
        {"past the entry's length", too_long, std::nullopt, false},
        {"a NUL inside", std::string("a\0b", 3), 1, false},
        {"secure, past the entry's length", too_long, std::nullopt, true},
        {"secure, a NUL inside", std::string("pa\0ss", 5), 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen_.clear();
        const NodeId field = native("vesk.text_field", TextFieldProps("old"));
        if (c.secure) tree_secure(field, TextInputOptions(true));
        enter_text(field, c.typed);
        const std::string shown = gtk_editable_get_text(GTK_EDITABLE(widget(field)));
        if (c.held) {
            EXPECT_EQ(shown.size(), *c.held);
        } else {
            EXPECT_GT(shown.size(), 60'000u);
            EXPECT_LT(shown.size(), c.typed.size());
        }
        EXPECT_EQ(c.typed.compare(0, shown.size(), shown), 0) << "the entry holds a start of the text";
        const std::vector<std::string> heard = changes();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].size(), shown.size());
        EXPECT_TRUE(heard[0] == shown) << "the value and the field disagree";
        EXPECT_EQ(gtk_entry_get_visibility(GTK_ENTRY(widget(field))), !c.secure);
    }
}

// A text area has no such length limit: the whole text stays and is
// reported. It stops at a NUL as the entry does, where GTK's buffer would
// refuse the text after emptying itself.
TEST_F(TextEntry, ATextAreaTakesALongTextWholeAndStopsAtANul) {
    const std::string too_long_for_a_field(70'003, 'x');
    struct Case {
        const char* name;
        std::string typed;
        std::string held;
    };
    const std::vector<Case> cases{
        {"past a field's length", too_long_for_a_field, too_long_for_a_field},
        {"a NUL inside", std::string("line\0more", 9), "line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen_.clear();
        const NodeId area = native("vesk.text_area", TextAreaProps("old"));
        enter_text(area, c.typed);
        const std::string shown = detail::text_area_text(widget(area)).value_or("<none>");
        EXPECT_EQ(shown.size(), c.held.size());
        EXPECT_TRUE(shown == c.held);
        const std::vector<std::string> heard = changes();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].size(), c.held.size());
        EXPECT_TRUE(heard[0] == c.held);
    }
}

// A field or a key-taking canvas that leaves the tree leaves the input sets
// with it: the key step and the input handling no longer count a node that
// is gone as one taking keys or text, and the sets do not keep every node
// that ever took input. A node still in the tree keeps its membership.
TEST_F(TextEntry, ARemovedInputNodeLeavesTheInputSets) {
    struct Case {
        const char* kind;
        std::any props;
    };
    const Case cases[] = {{"vesk.text_field", TextFieldProps("Lisbon")}, {"vesk.canvas", CanvasProps{}}};
    const NodeId kept = native("vesk.text_field", TextFieldProps("kept"));
    vesk_spec::node_sets_add_input(kept.packed());
    vesk_spec::node_sets_add_text_input(kept.packed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const NodeId node = native(c.kind, c.props);
        vesk_spec::node_sets_add_input(node.packed());
        vesk_spec::node_sets_add_text_input(node.packed());
        ASSERT_TRUE(vesk_spec::node_accepts_input(node.packed()));
        tree_remove_node(node);
        EXPECT_FALSE(vesk_spec::node_in_input_set(node.packed()));
        EXPECT_FALSE(vesk_spec::node_accepts_input(node.packed()));
        EXPECT_TRUE(vesk_spec::node_accepts_input(kept.packed()));
    }
    tree_remove_node(kept);
    EXPECT_FALSE(vesk_spec::node_in_input_set(kept.packed()));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
