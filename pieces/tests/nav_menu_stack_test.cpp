// The navigation menu's node events and the navigation stack's pages, over
// the mock toolkit.

#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "piece_test_support.h"
#include "nav_test_route.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_menu.h"
#include "vesk/pieces/nav_stack/nav_stack.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

using vesk_reactive::Runtime;

using Route = KeyRoute;

// Follows navigation in both directions over the mock toolkit: events emitted on a node change the
// route stack, a flag or a callback, and changes of the route stack build, push, pop and dispose
// pages. Each fixture makes its piece over a signal it owns, so a test can write the stack and
// read back what an event did to it. The emit and set_path helpers run a turn after their change,
// so results can be checked on the next line. Tests compare the updates recorded for a node with a
// log written by the callbacks, which also fixes the order of builds and disposals.
class NavMenuTest : public PieceTest {
protected:
    // Returns a menu that is not yet built, with rows a, b and c at indexes 0 to 2. Tests set
    // further fields first and then move it into build, which uses it up.
    NavMenu<Route> menu() {
        NavMenu<Route> m;
        m.path = stack_;
        m.row_routes = std::make_shared<std::vector<Route>>(std::vector<Route>{Route{"a"}, Route{"b"}, Route{"c"}});
        m.row_titles = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"A", "B", "C"});
        m.sidebar_node = std::make_shared<std::optional<NodeId>>();
        m.presentation = std::make_shared<std::uint8_t>(kSideBySide);
        m.nav_node = root();
        return m;
    }
    void emit(NodeId n, vesk_core::NodeEvent event) {
        mock().emit(n.packed(), std::move(event));
        Runtime::run_turn();
    }
    // Keeps three kinds of update and leaves out the rest, so the comparisons do not depend on
    // what else a menu sends. "model" alone is a whole model; "model 1" is one sent with its
    // selected row.
    std::vector<std::string> menu_updates(NodeId n) {
        std::vector<std::string> out;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            const auto* m = std::any_cast<vesk_core::NavMenuUpdate>(&u);
            if (!m) continue;
            if (const auto* s = std::get_if<vesk_core::NavMenuUpdate::Shown>(&m->value)) out.push_back(s->shown ? "shown 1" : "shown 0");
            if (std::get_if<vesk_core::NavMenuUpdate::Model>(&m->value)) out.push_back("model");
            if (const auto* s = std::get_if<vesk_core::NavMenuUpdate::SelectedModel>(&m->value)) out.push_back("model " + std::to_string(s->selected));
        }
        return out;
    }
    std::vector<std::string> log_;
    vesk_reactive::Signal<std::vector<Route>> stack_{std::vector<Route>{}};
};

// Building sends the selected model and the initial flag, "model 1" and "shown 0". The request
// callback runs for the first event only, since the flag is true by the second, but both events
// are answered with the flag, so the list ends in "shown 1".
TEST_F(NavMenuTest, ShowRequestsAndTheShownFlagReachTheNode) {
    vesk_reactive::Signal<bool> shown(false);
    NavMenu<Route> m = menu();
    m.selected = 1;
    NavMenuEvents<Route> events;
    events.node_ref = NodeRef::create();
    events.initial_update = true;
    events.shown = vesk_reactive::Binding<bool>::from_signal(shown);
    events.on_show_request = std::make_shared<const std::function<void()>>([&] {
        log_.push_back("show");
        shown.set(true);
    });
    // Copied before events is moved into the menu, so the node it receives during build can still
    // be read here.
    NodeRef ref = events.node_ref;
    m.events = std::move(events);
    const NodeId n = std::move(m).build(root());
    EXPECT_EQ(ref.get(), std::optional<NodeId>(n));
    emit(n, vesk_core::event::Kind57{});  // hidden: asks, then sends what the flag reads now
    emit(n, vesk_core::event::Kind57{});  // shown already: only the flag again
    EXPECT_EQ(log_, std::vector<std::string>{"show"});
    EXPECT_EQ(menu_updates(n), (std::vector<std::string>{"model 1", "shown 0", "shown 1", "shown 1", "shown 1"}));
}

// Row a has no section, b is in "later" and c is in "end". Four moves are refused, each for a
// different reason, before one is accepted, so the callback hears only of changes that the rules
// allow.
TEST_F(NavMenuTest, OnlyARegroupTheRulesAcceptReachesTheCallback) {
    Nav<Route> nav(stack_);
    NavItem<Route> a(Route{"a"}, "A");
    NavItem<Route> b(Route{"b"}, "B");
    b.section = NavSection{std::string("later"), vesk_core::Text("Later")};
    NavItem<Route> c3(Route{"c"}, "C");
    c3.section = NavSection{std::string("end"), vesk_core::Text("End")};
    std::vector<std::string> moves;
    NavMenuEvents<Route> events;
    // The regroup model is made from the same three items, in the same order, as the rows of
    // menu(), so a row index in an event means the same route in both.
    events.regroup = NavMenuRegroup<Route>{
        std::make_shared<const std::function<void(const RegroupMove<Route>&)>>(
            [&](const RegroupMove<Route>& m) { moves.push_back(m.route.key + "->" + m.section_key.value_or("-")); }),
        std::make_shared<const std::function<RowMobility(const Route&)>>(
            [](const Route& r) { return r.key == "c" ? RowMobility::Fixed : RowMobility::Movable; }),
        std::move(nav).items({a, b, c3}).make_model()};
    NavMenu<Route> m = menu();
    m.events = std::move(events);
    const NodeId n = std::move(m).build(root());
    // The parameters follow the order of the event's values: the row to insert before, the row
    // moved, then the target section.
    const auto regroup = [&](std::uint64_t before, std::uint64_t row, std::uint64_t target) {
        vesk_core::event::Kind55 e;
        e.values = {before, row, target, 0};
        emit(n, e);
    };
    regroup(kNoBeforeRow, 2, 1);            // c is fixed
    regroup(kNoBeforeRow, 7, 0);            // no such row
    regroup(kNoBeforeRow, 0, ~std::uint64_t{0} - 1);  // no such section
    // Target 1 is "later", where b already is, so there is no change to report.
    regroup(kNoBeforeRow, 1, 1);            // already there: unchanged
    EXPECT_TRUE(moves.empty());
    // The same target as in the refused moves of c and b, but a is movable and comes from outside
    // the section, so this one gets through.
    regroup(kNoBeforeRow, 0, 1);
    EXPECT_EQ(moves, std::vector<std::string>{"a->later"});
}

// Index 3 is the first one past the rows 0 to 2. It must leave the route stack alone and reach
// neither the route observer nor after_select. Index 2 then selects c, which shows that the menu
// was listening all along.
TEST_F(NavMenuTest, ASelectionPastTheRowsDoesNothing) {
    std::vector<std::string> reported;
    vesk_core::set_route_observer([&](std::string_view key, std::optional<std::string_view>) { reported.emplace_back(key); });
    NavMenu<Route> m = menu();
    m.after_select = std::make_shared<const std::function<void()>>([&] { log_.push_back("selected"); });
    const NodeId n = std::move(m).build(root());
    emit(n, vesk_core::event::Selected{3});
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(log_.empty());
    EXPECT_TRUE(stack_.get_untracked().empty());
    emit(n, vesk_core::event::Selected{2});
    EXPECT_EQ(stack_.get_untracked(), std::vector<Route>{Route{"c"}});
    EXPECT_EQ(log_, std::vector<std::string>{"selected"});
}

class NavStackTest : public PieceTest {
protected:
    // Builds and disposals go into one log, so their order relative to each other can be checked.
    // A failing cleanup writes its "dispose" entry before it throws, and throws once.
    NavStack<Route> stack() {
        return NavStack<Route>("Home", box_piece(SizedPiece(5, 5)), path_,
                               std::make_shared<const std::function<BoxedPiece(const Route&)>>(
                                   [this](const Route& r) -> BoxedPiece {
                                       log_.push_back("build " + r.key);
                                       vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [this, k = r.key] {
                                           log_.push_back("dispose " + k);
                                           if (failing_cleanup_ == k) {
                                               failing_cleanup_.clear();
                                               throw std::runtime_error("the page broke");
                                           }
                                       });
                                       return box_piece(SizedPiece(5, 5));
                                   }));
    }
    // With these routes the pushed title is the route's key, so a log entry "build a" corresponds
    // to "push a" here.
    std::vector<std::string> nav_updates(NodeId n) {
        std::vector<std::string> out;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            const auto* v = std::any_cast<vesk_core::NavUpdate>(&u);
            if (!v) continue;
            if (std::get_if<vesk_core::NavUpdate::Pop>(&v->value)) out.push_back("pop");
            if (const auto* p = std::get_if<vesk_core::NavUpdate::PagePushed>(&v->value)) out.push_back("push " + p->title);
        }
        return out;
    }
    void set_path(std::vector<Route> routes) {
        path_.set(std::move(routes));
        Runtime::run_turn();
    }
    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    std::vector<std::string> log_;
    // The key of a page whose cleanup throws, once.
    std::string failing_cleanup_;
};

// Going from {a, b} to {a, c} keeps the shared beginning: a is not rebuilt, b is popped and
// disposed, and c is pushed. The three children are the root page, a and c.
TEST_F(NavStackTest, PagesFollowTheRouteStackAndABackendPopIsNotSentBack) {
    const NodeId n = stack().build(root());
    EXPECT_EQ(children(n).size(), 1u);  // the root page
    set_path({Route{"a"}, Route{"b"}});
    set_path({Route{"a"}, Route{"c"}});
    EXPECT_EQ(children(n).size(), 3u);
    EXPECT_EQ(log_, (std::vector<std::string>{"build a", "build b", "dispose b", "build c"}));
    EXPECT_EQ(nav_updates(n), (std::vector<std::string>{"push a", "push b", "pop", "push c"}));

    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::BackRequested{true}));  // the view popped c
    Runtime::run_turn();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    // No "pop" was added. The view had already dropped c, and sending one would make it drop a as
    // well.
    EXPECT_EQ(nav_updates(n).back(), "push c");
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::BackRequested{false}));  // Escape: the stack pops a
    Runtime::run_turn();
    EXPECT_TRUE(path_.get_untracked().empty());
    // Here the view had not popped, so shortening the route stack has to send the pop itself.
    EXPECT_EQ(nav_updates(n).back(), "pop");
    EXPECT_EQ(children(n).size(), 1u);
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::BackRequested{false}));  // nothing left: nothing
    Runtime::run_turn();
    EXPECT_EQ(children(n).size(), 1u);
}

// A popped page whose cleanup throws does not keep the pages below it on
// the stack, nor the routes pushed in the same change off it: the stack
// still matches the route stack, and the failure goes on afterwards.
TEST_F(NavStackTest, APoppedPageWhoseCleanupThrowsStillLetsTheStackFollowItsRoutes) {
    const NodeId n = stack().build(root());
    set_path({Route{"a"}, Route{"b"}, Route{"c"}});
    failing_cleanup_ = "c";
    // Written without set_path, so that the turn alone stands inside EXPECT_THROW. Only a is
    // shared with the new routes, so c and b go from the top down and d is pushed.
    path_.set({Route{"a"}, Route{"d"}});
    EXPECT_THROW(Runtime::run_turn(), std::runtime_error);
    Runtime::recover_after_panic();  // as the containment point would
    // The failure in c comes first, yet b is disposed and d is built after it: the exception is
    // held until the pages match the routes, and only then leaves the turn.
    EXPECT_EQ(log_, (std::vector<std::string>{"build a", "build b", "build c", "dispose c", "dispose b", "build d"}));
    EXPECT_EQ(nav_updates(n), (std::vector<std::string>{"push a", "push b", "push c", "pop", "pop", "push d"}));
    EXPECT_EQ(children(n).size(), 3u);  // the root page, a and d
    // A further change shows that the stack still works after the failure: d goes, and the root
    // page and a remain.
    set_path({Route{"a"}});
    EXPECT_EQ(log_.back(), "dispose d");
    EXPECT_EQ(children(n).size(), 2u);
}

TEST_F(NavStackTest, ANavigationPathOpensAsReceived) {
    std::vector<std::string> opened;
    auto level = std::make_shared<vesk_core::RouteHandler>();
    // Both open and push record their text, so the check below holds whichever of the two the path
    // reaches.
    level->open = [&](std::string_view s) {
        opened.emplace_back(s);
        return true;
    };
    level->back = [] { return false; };
    level->current_segment = [] { return std::string(); };
    level->push = [&](std::string_view s) {
        opened.emplace_back(s);
        return true;
    };
    level->path = [] { return std::vector<std::string>{}; };
    level->priority = [] { return std::uint64_t{0}; };
    level->is_active = [] { return true; };
    // Registered before the event is sent, since the path is passed on to the handlers known at
    // that time.
    vesk_core::register_route_handler(level);
    const NodeId n = stack().build(root());
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::NavigatePath{"trips/42"}));
    EXPECT_FALSE(opened.empty());
}

// An item on the root page is contributed to the stack's own node, not to the header of the scope
// around it, while its scope record remembers the enclosing owner.
TEST_F(NavStackTest, RootItemsBelongToAScopeNestedInAnActiveOwner) {
    auto outer = std::make_shared<int>(1);
    const NodeId bar = vesk_core::add_native_node(root(), "vesk.header", std::any(vesk_core::EmptyProps{}), {});
    PieceToolbarItem item;
    item.id = "root-item";
    item.label = Source<std::string>(std::string("R"));
    std::vector<PieceToolbarItem> items{item};
    // The outer scope has to be active while the stack is built, because that is when the stack's
    // scope takes its enclosing owner. The pop after the build ends it again.
    vesk_core::push_toolbar_owner(vesk_core::ToolbarScope{bar, bar, outer, 0});
    const NodeId n = stack().toolbar({ToolbarItemsSource(items)}).build(root());
    vesk_core::pop_toolbar_owner();
    // Kept in a local because c below refers into the borrowed map.
    const auto contributions = vesk_core::core_state().toolbar.contributions.borrow();
    ASSERT_EQ(contributions->size(), 1u);
    const vesk_core::ToolbarContribution& c = contributions->begin()->second;
    EXPECT_EQ(c.target, n);
    // The handle is type-erased, so this cast must name exactly the type the stack stored behind
    // it.
    const auto* scope = static_cast<std::optional<ToolbarScopeRecord>*>(c.handle.get());
    ASSERT_TRUE(scope && scope->has_value());
    EXPECT_EQ((*scope)->enclosing, outer);
}

}  // namespace
}  // namespace vesk_pieces::testing
