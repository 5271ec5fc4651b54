// Directions forced on parts of the interface, through the element tree on
// GTK: a container turned against the interface's direction takes its
// children along, and a child forced back (a map or a number field) keeps
// the direction it was given, whichever way round the interface runs.
#include "synthetic_input.h"
#include "tree_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/spec/controls/disclosure/disclosure_props.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

using DirectionOverrides = ElementTreeTest;

GtkTextDirection direction_of(bool right_to_left) { return right_to_left ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR; }

// The interface's direction, and GTK's default with it, for one case, both
// put back when the case ends however it ends: a failed ASSERT returns at
// once and must not leave the tests after it right to left.
class InterfaceDirection {
public:
    explicit InterfaceDirection(bool right_to_left) : before_(gtk_widget_get_default_direction()) {
        set_rtl(right_to_left);
        gtk_widget_set_default_direction(direction_of(right_to_left));
    }
    ~InterfaceDirection() {
        set_rtl(false);
        gtk_widget_set_default_direction(before_);
    }
    InterfaceDirection(const InterfaceDirection&) = delete;
    InterfaceDirection& operator=(const InterfaceDirection&) = delete;

private:
    GtkTextDirection before_;
};

TEST_F(DirectionOverrides, AChildForcedBackKeepsItsDirectionInsideAForcedContainer) {
    for (const bool interface_rtl : {false, true}) {
        SCOPED_TRACE(interface_rtl ? "right to left" : "left to right");
        const InterfaceDirection direction(interface_rtl);
        // container > (caption, field)
        const NodeId container = add_native_node(root_, "vesk.container", ContainerProps{}, {});
        const NodeId caption = add_native_node(container, "vesk.label", LabelProps{{}, "caption"}, {});
        const NodeId field = add_native_node(container, "vesk.label", LabelProps{{}, "12 345"}, {});
        with_tree([&](ElementTree& t) {
            t.set_direction_override(field, interface_rtl ? 1 : 0);
            t.set_direction_override(container, interface_rtl ? 0 : 1);
        });
        with_tree([](ElementTree& t) { t.request_layout(); t.layout(); });

        EXPECT_EQ(gtk_widget_get_direction(widget(container)), direction_of(!interface_rtl));
        EXPECT_EQ(gtk_widget_get_direction(widget(caption)), direction_of(!interface_rtl));
        EXPECT_EQ(gtk_widget_get_direction(widget(field)), direction_of(interface_rtl)) << "the field forced back";

        with_tree([&](ElementTree& t) { t.set_direction_override(container, 2); });
        with_tree([](ElementTree& t) { t.request_layout(); t.layout(); });
        for (const NodeId n : {container, caption, field})
            EXPECT_EQ(gtk_widget_get_direction(widget(n)), direction_of(interface_rtl));
        tree_remove_node(container);
    }
}

// A horizontal scroll view forced against the interface opens at the start
// of its content, which is the left end left to right and the right end
// right to left: the native view must not keep the window's way of holding
// its content to the right edge (or the left) as the content grows.
TEST_F(DirectionOverrides, AForcedHorizontalScrollOpensAtItsOwnStart) {
    for (const bool interface_rtl : {true, false}) {
        SCOPED_TRACE(interface_rtl ? "right to left" : "left to right");
        const InterfaceDirection direction(interface_rtl);
        // frame > scroll > content, the frame forced the other way
        const NodeId frame = add_layout_node(root_, std::make_shared<FixedSizeLayout>(200.0, 40.0), {}, false);
        ScrollProps horizontal;
        horizontal.axis = 1;
        const NodeId scroll = add_node(frame, "vesk.scroll", horizontal,
                                       std::make_shared<ScrollLayout>(Insets{}, ScrollAxis::Horizontal), {}, false);
        add_node(scroll, "vesk.container", ContainerProps{}, std::make_shared<FixedSizeLayout>(1000.0, 40.0), {}, false);
        with_tree([&](ElementTree& t) { t.set_direction_override(frame, interface_rtl ? 0 : 1); });
        GtkWindow* window = show_in_window(widget(root_));
        ASSERT_NE(window, nullptr);
        with_tree([](ElementTree& t) { t.request_layout(); t.layout(); });
        GtkAdjustment* offset = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(widget(scroll)));
        ASSERT_TRUE(iterate_until([&] { return gtk_adjustment_get_upper(offset) >= 1000 && gtk_adjustment_get_page_size(offset) > 0; }));
        iterate_for(std::chrono::milliseconds(100));
        const double end = gtk_adjustment_get_upper(offset) - gtk_adjustment_get_page_size(offset);
        EXPECT_EQ(gtk_adjustment_get_value(offset), interface_rtl ? 0.0 : end) << "the scroll's own start";
        g_object_ref(widget(root_));
        gtk_window_set_child(window, nullptr);
        close_window(window);
        tree_remove_node(frame);
        g_object_unref(widget(root_));
    }
}

// A disclosure holds its content's widget inside the expander itself, not
// in a fixed container: turning the disclosure must not turn a content that
// was forced the other way, which the core does not visit again, its
// direction being unchanged.
class DirectionOverridesOfControls : public ElementTreeTest {
protected:
    void SetUp() override { install_tree_over(vesk_spec::RendererRegistry::build_from_registrations()); }
};

TEST_F(DirectionOverridesOfControls, AContentForcedBackKeepsItsDirectionWhenItsDisclosureTurns) {
    for (const bool interface_rtl : {false, true}) {
        SCOPED_TRACE(interface_rtl ? "right to left" : "left to right");
        const InterfaceDirection direction(interface_rtl);
        const NodeId disclosure =
            add_native_node(root_, "vesk.piece.disclosure", vesk_spec::DisclosureProps{"Details", true}, {});
        const NodeId code = add_native_node(disclosure, "vesk.label", LabelProps{{}, "x = 1"}, {});
        ASSERT_TRUE(gtk_widget_is_ancestor(widget(code), widget(disclosure))) << "the content is inside the expander";
        // The content first, then its disclosure, turned away from the
        // interface, then back: the order in which a page forces a code view
        // and then the section around it.
        with_tree([&](ElementTree& t) { t.set_direction_override(code, interface_rtl ? 1 : 0); });
        const std::uint8_t away = interface_rtl ? 0 : 1;
        for (const std::uint8_t turned : {away, std::uint8_t{2}}) {
            with_tree([&](ElementTree& t) {
                t.set_direction_override(disclosure, turned);
                t.request_layout();
                t.layout();
            });
            const bool disclosure_rtl = turned == 2 ? interface_rtl : !interface_rtl;
            EXPECT_EQ(gtk_widget_get_direction(widget(disclosure)), direction_of(disclosure_rtl)) << +turned;
            EXPECT_EQ(gtk_widget_get_direction(widget(code)), direction_of(interface_rtl)) << +turned;
        }
        tree_remove_node(disclosure);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
