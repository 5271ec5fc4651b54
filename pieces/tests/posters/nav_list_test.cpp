// The navigation view's own reorderable sidebar list, where the backend
// reorders only partly: its rows, its element id and the guard of a drag.

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poster_support.h"
#include "nav_test_route.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/pieces/structure/row_key.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;

using Route = KeyRoute;

// Shared ground for the sidebar tests: views are built under scope_ on path_, the signal that
// holds the shown routes. Derived fixtures add helpers that read back what the mock backend was
// told.
class NavReorderList : public PosterTest {
protected:
    void TearDown() override {
        // The owner goes before the base teardown, so what the view registered under scope_ is
        // released ahead of the base fixture's own cleanup.
        vesk_reactive::Owner::dispose(scope_);
        PosterTest::TearDown();
    }
    vesk_reactive::OwnerKey scope_ = vesk_reactive::Owner::create();
    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
};

TEST_F(NavReorderList, DragsAreGuardedRowByRowAndTellTheRoutes) {
    // Partial support is what leads to the view's own list, a "vesk.list" node with the id
    // "nav_reorder_list".
    mock().set_support_answer(Cap::NavReorder, CapSupport::Partial);
    mock().set_support_answer(Cap::NavRepresent, CapSupport::Unsupported);
    mock().set_support_answer(Cap::NavDrawer, CapSupport::Unsupported);
    std::vector<std::string> moves;
    NavReorder<Route> reorder;
    // Mobility is asked per route, and 0 pins a row: it holds its place, and a drop onto its
    // position is refused.
    reorder.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>(
        [](const Route& r) { return static_cast<std::uint8_t>(r.key == "fixed" ? 0 : 1); });
    // The lambda holds the local vector by reference, so no move may be triggered once the test
    // body has returned.
    reorder.on_move = std::make_shared<const std::function<void(Route, Route)>>(
        [&](Route from, Route to) { moves.push_back(from.key + ">" + to.key); });
    Nav<Route> nav = Nav<Route>(path_).items({NavItem<Route>(Route{"a"}, "A"), NavItem<Route>(Route{"b"}, "B"),
                                              NavItem<Route>(Route{"fixed"}, "F")});
    nav.reorder = reorder;
    // The build consumes nav, so all its settings must be made before this line. It runs under
    // scope_ so that TearDown can dispose of what it creates.
    const NodeId view = vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
    loop().drain();
    const std::optional<NodeId> list = vesk_core::tree_find_by_element_id("nav_reorder_list");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(vesk_core::tree_kind(*list), std::optional<std::string>("vesk.list"));
    // The path began empty; the view filled it with the route of its first item.
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    // The rows are 0 a, 1 b and 2 fixed. Moving 0 to 1 passes no pinned row, while 3 lies beyond
    // the last position, 2.
    EXPECT_TRUE(vesk_core::list_move_row(*list, 0, 1).ok());
    EXPECT_FALSE(vesk_core::list_move_row(*list, 0, 2).ok());  // the fixed row is in the way
    EXPECT_FALSE(vesk_core::list_move_row(*list, 1, 3).ok());  // past the end
    // One entry after three attempts: the two refused moves never reached the callable.
    EXPECT_EQ(moves, std::vector<std::string>{"a>b"});
    (void)view;
}


// The sections sidebar: a tree of the rows whose headers are expanded unless
// the application's collapsed set holds their section key.
class NavSectionsTree : public NavReorderList {
protected:
    // Returns the expansion changes sent to the tree's native view so far, oldest first, as "+key"
    // or "-key". The list is cumulative from the build on, so a caller after a change looks at its
    // end.
    std::vector<std::string> expansions(NodeId tree) {
        std::vector<std::string> out;
        // The parameter hides the fixture's tree() accessor, hence the explicit this.
        for (const std::any& u : mock().updates_of(this->tree().node(tree)->native_view)) {
            const auto* t = std::any_cast<vesk_core::TreeUpdate>(&u);
            // The pointer form of any_cast yields null for another update type instead of
            // throwing, so unrelated updates are skipped.
            if (!t) continue;
            if (const auto* e = std::get_if<vesk_core::TreeUpdate::SetExpanded>(&t->value)) {
                // An update carries a row key, not its text, so the candidates are converted and
                // compared. A row missing from this list drops out of the result silently; extend
                // it when a test uses new rows.
                for (const char* key : {"header:s1", "header:c", "item:a", "item:b", "item:c"}) {
                    if (row_key(std::string(key)) == e->key) out.push_back((e->expanded ? "+" : "-") + std::string(key));
                }
            }
        }
        return out;
    }
    // Delivers a user event and lets its effects settle: the pump hands it to the handlers, the
    // turn runs the reactive work they caused, and the drain finishes what that queued on the
    // loop.
    void post(NodeId node, vesk_core::NodeEvent event) {
        vesk_core::post_event(node, std::move(event));
        vesk_core::pump_events();
        vesk_reactive::Runtime::run_turn();
        loop().drain();
    }
};

TEST_F(NavSectionsTree, SectionsFollowTheCollapsedSetBothWays) {
    mock().set_support_answer(Cap::NavReorder, CapSupport::Partial);
    vesk_reactive::Signal<std::set<std::string>> collapsed(std::set<std::string>{"c"});
    std::vector<std::string> told;
    NavItem<Route> a(Route{"a"}, "A");
    // A section runs from the item that carries it to the next item that does, so b belongs to
    // "One" as well.
    a.section = NavSection{"s1", vesk_core::Text("One")};
    NavItem<Route> c(Route{"c"}, "C");
    // Without an id the section key falls back to the route key, which gives "header:c" and
    // matches the "c" in the collapsed set.
    c.section = NavSection{std::nullopt, vesk_core::Text("Two")};  // keyed by its route
    Nav<Route> nav = Nav<Route>(path_).items({a, NavItem<Route>(Route{"b"}, "B"), c});
    // With the collapsed set bound, the sidebar is the sections tree even though a reorder
    // configuration is set too. The selection test below has a section but no such binding, and
    // gets the reorder list.
    nav.collapsed_sections = vesk_reactive::Binding<std::set<std::string>>::from_signal(collapsed);
    nav.on_section_toggled = std::make_shared<const std::function<void(const std::string&, bool)>>(
        [&](const std::string& section, bool open) { told.push_back(section + (open ? "+" : "-")); });
    // A reorder configuration is not the sidebar's business here.
    nav.reorder = NavReorder<Route>{};
    vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
    loop().drain();
    const std::optional<NodeId> found = vesk_core::tree_find_by_element_id("nav_sections");
    ASSERT_TRUE(found.has_value());
    const NodeId sections = *found;
    EXPECT_EQ(vesk_core::tree_kind(sections), std::optional<std::string>("vesk.tree"));
    EXPECT_FALSE(vesk_core::tree_find_by_element_id("nav_reorder_list").has_value());
    // The collapsed header gets no update at the start; expanded ones are announced.
    EXPECT_EQ(expansions(sections), std::vector<std::string>{"+header:s1"});
    const auto config = vesk_core::tree_config_of(sections);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->row_text(row_key(std::string("item:b"))), "B");
    EXPECT_EQ(config->row_text(row_key(std::string("header:c"))), "Two");

    // The user opens "Two" and closes "One": the binding follows, the
    // application is told each time.
    post(sections, vesk_core::NodeEvent(vesk_core::event::TreeRowExpanded{row_key(std::string("header:c")), true}));
    // Opening removes the section's key from the set, and closing adds it.
    EXPECT_EQ(collapsed.get_untracked(), std::set<std::string>{});
    post(sections, vesk_core::NodeEvent(vesk_core::event::TreeRowExpanded{row_key(std::string("header:s1")), false}));
    EXPECT_EQ(collapsed.get_untracked(), std::set<std::string>{"s1"});
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(told, (std::vector<std::string>{"c+", "s1-"}));
    // The application collapses "Two" again: the tree is told.
    collapsed.set({"s1", "c"});
    // The signal is set directly, without post(), so the turn and the drain must be run here. "s1"
    // was already collapsed, so "c" is the change.
    vesk_reactive::Runtime::run_turn();
    loop().drain();
    const std::vector<std::string> seen = expansions(sections);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "-header:c");

    // A selection of a header and an item shows the item's route.
    post(sections, vesk_core::NodeEvent(vesk_core::event::TreeSelectionChanged{
                       {row_key(std::string("header:s1")), row_key(std::string("item:b"))}}));
    // A header has no route, so of the two selected rows item b alone decides the path.
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"b"}});
}

class NavReorderListSelection : public NavReorderList {};

// The rows are 0 header S, 1 a and 2 b. Selecting row 0 must leave the path at a and make the view
// send selection {1} again, because the native list has already moved its highlight to the header.
TEST_F(NavReorderListSelection, AHeaderPickedInTheListGivesTheSelectionBackToTheShownRoute) {
    mock().set_support_answer(Cap::NavReorder, CapSupport::Partial);
    NavItem<Route> a(Route{"a"}, "A");
    a.section = NavSection{"s", vesk_core::Text("S")};
    Nav<Route> nav = Nav<Route>(path_).items({a, NavItem<Route>(Route{"b"}, "B")});
    nav.reorder = NavReorder<Route>{};
    vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
    loop().drain();
    const NodeId list = *vesk_core::tree_find_by_element_id("nav_reorder_list");
    // Reads the recorded updates afresh on each call, so calls before and after an event can be
    // compared.
    auto selections = [&] {
        std::vector<std::vector<std::uint64_t>> out;
        for (const std::any& u : mock().updates_of(tree().node(list)->native_view)) {
            const auto* lu = std::any_cast<vesk_core::ListUpdate>(&u);
            if (const auto* s = lu ? std::get_if<vesk_core::ListUpdate::SetSelection>(&lu->value) : nullptr)
                out.push_back(s->rows);
        }
        return out;
    };
    ASSERT_FALSE(selections().empty());
    EXPECT_EQ(selections().back(), std::vector<std::uint64_t>{1});
    // The last selection is {1} both before and after the event, so a larger count is what proves
    // a new update was sent.
    const std::size_t before = selections().size();
    vesk_core::post_event(list, vesk_core::NodeEvent(vesk_core::event::Selected{0}));
    vesk_core::pump_events();
    vesk_reactive::Runtime::run_turn();
    loop().drain();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    ASSERT_GT(selections().size(), before);
    EXPECT_EQ(selections().back(), std::vector<std::uint64_t>{1});
}

class NavReorderListRows : public NavReorderList {};

// A row of the reorderable list is the row the menu or the sections tree
// would show: its actions open as its context menu, and automation finds it
// by its keyed "sidebar" id, also once its cell shows another row.
TEST_F(NavReorderListRows, ARowCarriesItsActionsAndItsSidebarId) {
    mock().set_support_answer(Cap::NavReorder, CapSupport::Partial);
    NavItem<Route> a(Route{"a"}, "A");
    vesk_core::MenuItem::Item rename;
    rename.label = "Rename";
    a.actions.push_back(rename);
    Nav<Route> nav = Nav<Route>(path_).items({a, NavItem<Route>(Route{"b"}, "B")});
    nav.reorder = NavReorder<Route>{};
    vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
    loop().drain();
    const NodeId list = *vesk_core::tree_find_by_element_id("nav_reorder_list");
    // An empty piece serves as the cell; build_row places the row in it as its single child.
    const NodeId cell = EmptyPiece().build(root());
    const vesk_core::RowContent row = vesk_core::tree_list_config(list)->build_row(0, cell);
    loop().drain();
    ASSERT_EQ(children(cell).size(), 1u);
    const NodeId shown = children(cell).front();
    auto menu_labels = [&] {
        std::vector<std::string> out;
        // The menu goes to the first widget under the row's layout nodes.
        const vesk_core::MockWidget* holder = nullptr;
        // A std::function lets the lambda call itself. Parents are visited before their children,
        // and the holder check keeps the first match.
        std::function<void(NodeId)> walk = [&](NodeId n) {
            const auto* widget = mock().widget(tree().node(n)->native_view);
            if (!holder && widget && widget->context_menu) holder = widget;
            for (NodeId child : children(n)) walk(child);
        };
        walk(shown);
        // No menu at all and a menu without items both give an empty list, so the check after the
        // rebind accepts either.
        if (!holder) return out;
        for (const vesk_core::MenuItem& entry : holder->context_menu({0, 0})) {
            if (const auto* item = std::get_if<vesk_core::MenuItem::Item>(&entry.value)) out.push_back(item->label);
        }
        return out;
    };
    EXPECT_EQ(menu_labels(), std::vector<std::string>{"Rename"});
    // The id is "sidebar:" followed by the row's key "item:a", with its colon escaped as %3A.
    EXPECT_EQ(vesk_core::tree_find_by_element_id("sidebar:item%3Aa"), std::optional<NodeId>(shown));
    row.rebind(1);  // the cell now shows b, which has no actions
    vesk_reactive::Runtime::run_turn();
    loop().drain();
    EXPECT_TRUE(menu_labels().empty());
    // The same node now answers to b's id: a rebind keeps the row's node and changes what it
    // shows.
    EXPECT_EQ(vesk_core::tree_find_by_element_id("sidebar:item%3Ab"), std::optional<NodeId>(shown));
}

}  // namespace
}  // namespace vesk_pieces::testing
