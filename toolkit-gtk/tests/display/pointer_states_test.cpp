// Hover states that a person leaves in unusual ways: real XTest
// pointer input through the element tree, so what a node's handlers see is
// what a piece that lights up under the pointer would go by.
#include <string>

#include "synthetic_input.h"
#include "tree_support.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/service_functions.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

class PointerStates : public ElementTreeTest {
protected:
    // A pad under `parent`, filling it, that reports hovers.
    NodeId hover_pad(NodeId parent) {
        const NodeId pad = add_node(parent, "vesk.container", std::any(ContainerProps{}),
                                    std::make_shared<FixedSizeLayout>(std::nullopt, std::nullopt), {}, false);
        tree_add_gesture(pad, GestureKind::Hover);
        register_event_handler(pad, [this](const NodeEvent& e) {
            const auto* hover = e.get_if<event::Hover>();
            if (hover != nullptr) phases_ += hover->phase == 0 ? "E" : hover->phase == 2 ? "L" : "";
        });
        return pad;
    }
    static void set_enabled(NodeId node, bool enabled) {
        with_tree([&](ElementTree& t) { t.set_enabled(node, enabled); });
        settle();
    }

    // Entries and leaves in order, one letter each (moves are left out).
    std::string phases_;
};

// A node disabled while the pointer is over it is left at once: GTK hands
// an insensitive widget no crossing, so without that its hover stayed on
// wherever the pointer went, and once the node was enabled again the
// pointer's next entry went unreported.
TEST_F(PointerStates, ANodeDisabledUnderThePointerIsLeftAndEnteredAgain) {
    struct Case {
        const char* name;
        bool disable_parent;
    };
    const Case cases[] = {{"the node itself", false}, {"the group around it", true}};
    GtkWindow* window = show_in_window(widget(root_));
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId group = add_node(root_, "vesk.container", std::any(ContainerProps{}),
                                      std::make_shared<FixedSizeLayout>(200, 200), {}, false);
        const NodeId pad = hover_pad(group);
        const NodeId disabled = c.disable_parent ? group : pad;
        tree_relayout();
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget(pad)) == 200; }));
        phases_.clear();
        ASSERT_TRUE(move_pointer(widget(pad), 40, 40));
        settle();
        ASSERT_TRUE(move_pointer(widget(pad), 50, 50));
        settle();
        EXPECT_EQ(phases_, "E");
        set_enabled(disabled, false);
        EXPECT_EQ(phases_, "EL") << "left when disabled";
        ASSERT_TRUE(move_pointer(widget(pad), 260, 60));  // out of the pad
        settle();
        set_enabled(disabled, true);
        ASSERT_TRUE(move_pointer(widget(pad), 60, 60));
        settle();
        ASSERT_TRUE(move_pointer(widget(pad), 70, 60));
        settle();
        EXPECT_EQ(phases_, "ELE") << "entered again";
        ASSERT_TRUE(move_pointer(widget(pad), 260, 60));
        settle();
        EXPECT_EQ(phases_, "ELEL") << "left once";
        // Disabled and enabled again while the pointer stays on it: the
        // next move over it is an entry.
        ASSERT_TRUE(move_pointer(widget(pad), 60, 60));
        settle();
        set_enabled(disabled, false);
        set_enabled(disabled, true);
        ASSERT_TRUE(move_pointer(widget(pad), 65, 60));
        settle();
        ASSERT_TRUE(move_pointer(widget(pad), 260, 60));
        settle();
        EXPECT_EQ(phases_, "ELELELEL");
        tree_remove_node(group);
        settle();
    }
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
