// Tab views driven as people use them: tabs dragged with the pointer
// through the private X server, while the program adds, moves and removes
// pages of its own.
#include "container_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::NavMenuProps;
using vesk_core::NavMenuUpdate;
using vesk_core::NavProps;
using vesk_core::NavUpdate;
using vesk_core::NodeEvent;
using vesk_core::ViewRef;
namespace event = vesk_core::event;

// A "vesk.nav" with tabs in a window of its own: its menu (node + 1) in the
// side box names the pages by keys, one page per key (nodes node + 10 ...).
struct TabWindow {
    ViewRef nav;
    ViewRef menu;
    std::vector<ViewRef> pages;
    std::vector<std::string> keys;
    AdwTabView* tab_view = nullptr;
    AdwTabBar* bar = nullptr;
    GtkWindow* window = nullptr;

    TabWindow() = default;
    TabWindow(const TabWindow&) = delete;
    TabWindow& operator=(const TabWindow&) = delete;
    ~TabWindow() {
        if (window != nullptr) close_window(window);
    }

    // The tab page that holds page `i`, or null.
    AdwTabPage* tab_of(std::size_t i) const {
        GtkWidget* container = gtk_widget_get_parent(widget_of(pages[i]));
        for (int i = 0; i < adw_tab_view_get_n_pages(tab_view); ++i)
            if (container != nullptr && adw_tab_page_get_child(adw_tab_view_get_nth_page(tab_view, i)) == container)
                return adw_tab_view_get_nth_page(tab_view, i);
        return nullptr;
    }
    // The keys of the tabs as they stand, from the first.
    std::vector<std::string> shown_keys() const {
        std::vector<std::string> out;
        for (int at = 0; at < adw_tab_view_get_n_pages(tab_view); ++at)
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (tab_of(i) == adw_tab_view_get_nth_page(tab_view, at)) out.push_back(keys[i]);
        return out;
    }
    // The tab widgets on the bar, from the start of the bar.
    std::vector<GtkWidget*> tab_widgets() const {
        std::vector<std::pair<double, GtkWidget*>> found;
        std::vector<GtkWidget*> pending{GTK_WIDGET(bar)};
        while (!pending.empty()) {
            GtkWidget* at = pending.back();
            pending.pop_back();
            graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
            graphene_point_t in_bar;
            if (std::string_view(G_OBJECT_TYPE_NAME(at)) == "AdwTab" && gtk_widget_get_mapped(at) &&
                gtk_widget_compute_point(at, GTK_WIDGET(bar), &origin, &in_bar))
                found.emplace_back(in_bar.x, at);
            for (GtkWidget* c = gtk_widget_get_first_child(at); c; c = gtk_widget_get_next_sibling(c))
                pending.push_back(c);
        }
        std::sort(found.begin(), found.end());
        std::vector<GtkWidget*> out;
        for (const auto& [x, tab] : found) out.push_back(tab);
        return out;
    }
};

class TabViews : public BackendTest {
protected:
    ViewRef view(std::string_view kind, std::any props, std::uint64_t node) {
        return toolkit_->create_view(kind, props, node);
    }
    void set_rows(TabWindow& tabs, const std::vector<std::string>& keys) {
        vesk_core::NavMenuModel model;
        model.entry_keys = keys;
        for (const std::string& key : keys) model.rows.titles.push_back("Tab " + key);
        update_nav_menu(widget_of(tabs.menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    }
    void add_page(TabWindow& tabs, const std::string& key, std::uint64_t node) {
        tabs.keys.push_back(key);
        set_rows(tabs, tabs.keys);
        tabs.pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, node));
        toolkit_->attach_view(tabs.nav, tabs.pages.back(), tabs.pages.size());
    }
    // Shown at (x, y) of the screen, 700 x 300.
    void build(TabWindow& tabs, std::uint64_t node, const std::vector<std::string>& keys, int x, int y) {
        NavProps props;
        props.tabs = vesk_core::NavTabConfig{"New tab", true};
        tabs.nav = view("vesk.nav", props, node);
        tabs.tab_view = ADW_TAB_VIEW(gtk_widget_get_last_child(widget_of(tabs.nav)));
        tabs.bar = ADW_TAB_BAR(gtk_widget_get_prev_sibling(GTK_WIDGET(tabs.tab_view)));
        NavMenuProps menu_props;
        tabs.menu = view("vesk.nav_menu", menu_props, node + 1);
        toolkit_->attach_view(tabs.nav, tabs.menu, 0);
        for (std::size_t i = 0; i < keys.size(); ++i) add_page(tabs, keys[i], node + 10 + i);
        tabs.window = show_in_window(widget_of(tabs.nav));
        ASSERT_NE(tabs.window, nullptr);
        gtk_window_set_default_size(tabs.window, 700, 300);
        move_window(tabs.window, x, y);
        ASSERT_TRUE(iterate_until([&] { return tabs.tab_widgets().size() == keys.size(); }));
        settle();
    }
    // The (key, position) of every move reported for `node`, in order.
    std::vector<std::pair<std::string, std::uint64_t>> moves(std::uint64_t node) const {
        std::vector<std::pair<std::string, std::uint64_t>> out;
        for (const Recorded& r : log_.of_kind<event::Custom>()) {
            const auto* custom = r.event.get_if<event::Custom>();
            if (r.node == node && custom->name_view() == "vesk:tab-move") out.emplace_back(custom->text, custom->number);
        }
        return out;
    }
};

// Wherever a tab is let go once dragged off its bar, its page stays in its
// own tab view, and the reports tell where each tab now stands.
TEST_F(TabViews, ATabDraggedOffTheBarStaysInItsView) {
    enum class Drop { BelowTheBar, OnTheBareScreen, OnAnotherTabBar };
    for (const Drop drop : {Drop::BelowTheBar, Drop::OnTheBareScreen, Drop::OnAnotherTabBar}) {
        SCOPED_TRACE(static_cast<int>(drop));
        TabWindow tabs;
        TabWindow other;
        build(tabs, 10, {"a", "b", "c"}, 100, 50);
        build(other, 50, {"x", "y"}, 100, 500);
        settle();
        log_.events.clear();
        const GtkComplaints complaints;

        int from_x = 0, from_y = 0;
        ASSERT_TRUE(root_point(tabs.tab_widgets()[1], 20, 10, from_x, from_y));
        int to_x = from_x + 10, to_y = from_y + 150;
        if (drop == Drop::OnTheBareScreen) to_x = from_x + 1000;
        if (drop == Drop::OnAnotherTabBar) {
            ASSERT_TRUE(root_point(other.tab_widgets()[1], 30, 10, to_x, to_y));
        }
        drag_on_root(from_x, from_y, to_x, to_y);
        iterate_for(std::chrono::milliseconds(300));
        settle();

        ASSERT_EQ(adw_tab_view_get_n_pages(tabs.tab_view), 3);
        ASSERT_EQ(adw_tab_view_get_n_pages(other.tab_view), 2);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(tabs.tab_of(i), nullptr) << "page " << tabs.keys[i];
        EXPECT_EQ(other.shown_keys(), (std::vector<std::string>{"x", "y"}));
        // Any move reported is where the tab stands now.
        const std::vector<std::string> shown = tabs.shown_keys();
        for (const auto& [key, position] : moves(10)) {
            ASSERT_LT(position, shown.size());
            EXPECT_EQ(shown[position], key);
        }
        EXPECT_TRUE(moves(10).empty() == (shown == tabs.keys));
        for (const Recorded& r : log_.events) EXPECT_TRUE(r.node < 50) << "a report for the other view's node " << r.node;
        EXPECT_EQ(complaints.since(), std::vector<std::string>{});

        // The tree removes every page of the first view, which it still holds.
        for (const ViewRef& page : tabs.pages) toolkit_->detach_view(tabs.nav, page);
        EXPECT_EQ(adw_tab_view_get_n_pages(tabs.tab_view), 0);
        EXPECT_EQ(complaints.since(), std::vector<std::string>{});
    }
}

// The program changes the tabs while the user drags the last one to the
// front: the drag ends there, its move reported, and the program's change
// stands, with no page lost or doubled.
TEST_F(TabViews, TheProgramChangesTabsUnderADrag) {
    enum class Change { RemoveTheDraggedPage, RemoveAnotherPage, ReorderThePages, AddAPage };
    for (const Change change :
         {Change::RemoveTheDraggedPage, Change::RemoveAnotherPage, Change::ReorderThePages, Change::AddAPage}) {
        SCOPED_TRACE(static_cast<int>(change));
        TabWindow tabs;
        build(tabs, 10, {"a", "b", "c"}, 100, 50);
        log_.events.clear();
        const GtkComplaints complaints;
        const auto remove = [&](std::size_t i) {
            std::vector<std::string> rows = tabs.keys;
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
            set_rows(tabs, rows);
            toolkit_->detach_view(tabs.nav, tabs.pages[i]);
            tabs.pages.erase(tabs.pages.begin() + static_cast<std::ptrdiff_t>(i));
            tabs.keys = rows;
        };
        const std::vector<GtkWidget*> shown = tabs.tab_widgets();
        ASSERT_TRUE(drag(shown[2], 20, 10, shown[0], 5, 10, [&] {
            switch (change) {
                case Change::RemoveTheDraggedPage: remove(2); break;
                case Change::RemoveAnotherPage: remove(0); break;
                case Change::ReorderThePages:
                    set_rows(tabs, {"b", "a", "c"});
                    toolkit_->update_view(tabs.nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PageOrder{{1, 0, 2}}}),
                                         nullptr);
                    std::swap(tabs.pages[0], tabs.pages[1]);
                    std::swap(tabs.keys[0], tabs.keys[1]);
                    break;
                case Change::AddAPage: add_page(tabs, "d", 40); break;
            }
        }));
        iterate_for(std::chrono::milliseconds(300));
        settle();

        std::vector<std::string> tab_keys = tabs.shown_keys();
        EXPECT_EQ(adw_tab_view_get_n_pages(tabs.tab_view), static_cast<int>(tabs.pages.size()));
        std::vector<std::string> tree_keys = tabs.keys;
        std::sort(tab_keys.begin(), tab_keys.end());
        std::sort(tree_keys.begin(), tree_keys.end());
        EXPECT_EQ(tab_keys, tree_keys);
        // The one tab the user moved is the one reported, once.
        const auto reported = moves(10);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0], (std::pair<std::string, std::uint64_t>{"c", 0}));
        if (change == Change::ReorderThePages) {
            EXPECT_EQ(tabs.shown_keys(), (std::vector<std::string>{"b", "a", "c"}));
        }
        EXPECT_EQ(complaints.since(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
