// Updates of containers, navigation containers and menus, split views,
// inspectors and covers through the element tree: they reach the widgets,
// come back as no events, and updates that do not fit change nothing.
#include <cmath>
#include <limits>

#include "container_support.h"
#include "tree_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/surface_records.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Drives native nodes through tree_update_node and reads the results back from the GTK widgets and
// from seen_, the events recorded for all nodes. Each test builds its nodes with native() and then
// sends updates. Where nothing may come back, the loop runs for a moment before the checks, so
// that late events count too. The row-choosing test instead acts on the list box as a user would
// and compares the selections reported.
class ContainerTreeUpdates : public ElementTreeTest {
protected:
    // Keeps the order of seen_ and repeated indices, so a test can tell one report from two of the
    // same row.
    std::vector<std::uint64_t> selections_of(NodeId node) const {
        std::vector<std::uint64_t> out;
        for (const Recorded& r : seen_)
            if (r.node == node.packed())
                if (const auto* s = r.event.get_if<event::Selected>()) out.push_back(s->index);
        return out;
    }
};

// GtkListBox does not scroll by itself, so the scrolled window wraps it in a viewport: the list is
// two levels below the menu's widget.
GtkListBox* list_of(GtkWidget* menu) {
    GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(menu));
    return GTK_LIST_BOX(gtk_viewport_get_child(GTK_VIEWPORT(viewport)));
}

TEST_F(ContainerTreeUpdates, UpdatesReachTheWidgetsWithoutEchoes) {
    const NodeId container = native("vesk.container", ContainerProps{});
    SplitProps split_props;
    split_props.minimum = 0;
    const NodeId split = native("vesk.split", split_props);
    const NodeId inspector = native("vesk.inspector", InspectorProps{});
    NavMenuProps menu_props;
    menu_props.rows.titles = {"A", "B", "C"};
    const NodeId menu = native("vesk.nav_menu", menu_props);
    NavProps stack_props;
    stack_props.style = 2;
    const NodeId stack = native("vesk.nav", stack_props);

    const Paint paint = Paint::solid(ThemeColor::fixed({0, 0.5, 0, 1}));
    tree_update_node(container, ContainerUpdate{ContainerUpdate::Background{paint}}, false);
    tree_update_node(split, SplitUpdate{SplitUpdate::Orientation{1}}, false);
    tree_update_node(inspector, InspectorUpdate{true}, false);
    tree_update_node(menu, NavMenuUpdate{NavMenuUpdate::Selection{1}}, false);
    // No page was attached to this stack, so the check on seen_ is the only one that covers this
    // update.
    tree_update_node(stack, NavUpdate{NavUpdate::SelectPage{0}}, false);
    iterate_for(std::chrono::milliseconds(30));

    EXPECT_EQ(container_style_of(widget(container))->background, paint);
    // The split's widget wraps its GtkPaned as first child. A paned starts out horizontal, so
    // vertical here can only come from the update.
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(gtk_widget_get_first_child(widget(split)))),
              GTK_ORIENTATION_VERTICAL);
    GtkWidget* pane = gtk_paned_get_end_child(GTK_PANED(gtk_widget_get_first_child(widget(inspector))));
    EXPECT_TRUE(gtk_widget_get_visible(pane));
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list_of(widget(menu)))), 1);
    // Covers all five nodes, from their creation on.
    EXPECT_TRUE(seen_.empty()) << "the backend's own writes come back as nothing";
}

TEST_F(ContainerTreeUpdates, ChoosingAgainTheRowChosenBeforeAProgrammaticSelectionReports) {
    NavMenuProps props;
    props.rows.titles = {"A", "B", "C"};
    const NodeId menu = native("vesk.nav_menu", props);
    GtkListBox* list = list_of(widget(menu));
    // Unselecting first makes GTK signal the selection even for the row already selected; without
    // it the last choice below would test nothing.
    const auto choose = [&](int i) {
        gtk_list_box_unselect_all(list);
        gtk_list_box_select_row(list, gtk_list_box_get_row_at_index(list, i));
    };
    choose(0);
    // This write must replace the index remembered for comparison, though it reports nothing
    // itself. The index goes 0, 2, 0, so the second choice of row 0 is a change; were 0 still
    // remembered, only one report would arrive.
    tree_update_node(menu, NavMenuUpdate{NavMenuUpdate::Selection{2}}, false);
    choose(0);
    EXPECT_EQ(selections_of(menu), (std::vector<std::uint64_t>{0, 0}));
    choose(0);
    EXPECT_EQ(selections_of(menu), (std::vector<std::uint64_t>{0, 0})) << "the same row again is no change";
}

TEST_F(ContainerTreeUpdates, UpdatesThatDoNotFitChangeNothing) {
    const NodeId container = native("vesk.container", ContainerProps{});
    SplitProps split_props;
    split_props.minimum = 0;
    const NodeId split = native("vesk.split", split_props);
    NavMenuProps menu_props;
    menu_props.rows.titles = {"A", "B"};
    menu_props.selected = 1;
    const NodeId menu = native("vesk.nav_menu", menu_props);
    NavProps tab_props;
    tab_props.tabs = NavTabConfig{};
    const NodeId tabs = native("vesk.nav", tab_props);
    const NodeId label = native("vesk.label", LabelProps({}, "text"));
    GtkPaned* paned = GTK_PANED(gtk_widget_get_first_child(widget(split)));
    // Read before any update, as the baseline that the foreign update and the NaN position must
    // leave in place.
    const int position = gtk_paned_get_position(paned);

    // Foreign types for the kind.
    tree_update_node(container, SplitUpdate{SplitUpdate::Position{0.1}}, false);
    tree_update_node(split, ContainerUpdate{ContainerUpdate::Background{std::nullopt}}, false);
    tree_update_node(menu, NavUpdate{NavUpdate::Pop{}}, false);
    tree_update_node(tabs, std::string("tabs"), false);
    // A widget of another class: a container update on a label.
    tree_update_node(label, ContainerUpdate{ContainerUpdate::Background{Paint::solid(ThemeColor::role(2))}}, false);
    // Indices past the end and NaN positions.
    tree_update_node(tabs, NavUpdate{NavUpdate::SelectPage{5}}, false);
    tree_update_node(tabs, NavUpdate{NavUpdate::PageOrder{{9, 4}}}, false);
    tree_update_node(split, SplitUpdate{SplitUpdate::Position{std::numeric_limits<double>::quiet_NaN()}}, false);
    // The menu was built with row 1 selected, yet the check below expects no selected row: this
    // index clears the selection, and does so without an event.
    tree_update_node(menu, NavMenuUpdate{NavMenuUpdate::Selection{std::numeric_limits<std::uint32_t>::max()}}, false);
    iterate_for(std::chrono::milliseconds(30));

    // A container with default props has nothing to draw and so no surface record; one appearing
    // here would mean an update had styled it.
    EXPECT_EQ(surface_record_of(widget(container)), nullptr);
    EXPECT_EQ(surface_record_of(widget(label)), nullptr);
    EXPECT_EQ(gtk_paned_get_position(paned), position);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(paned)), GTK_ORIENTATION_HORIZONTAL);
    EXPECT_EQ(gtk_list_box_get_selected_row(list_of(widget(menu))), nullptr);
    EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace vesk_toolkit_gtk
