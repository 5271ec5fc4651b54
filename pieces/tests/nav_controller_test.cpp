// Showing pages of a navigation view and moving them between
// presentations, over the mock toolkit.

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piece_test_support.h"
#include "nav_test_route.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_presentation.h"
#include "vesk/pieces/nav/sidebar_effects.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using Route = KeyRoute;

// Shows, replaces and moves pages through the navigation effects and checks that the updates sent
// to the native view, the host's page list and the page nodes in the tree agree. SetUp builds a
// nav node with a sidebar under it, a host with the rows a, b and c, and a page builder that
// records what it builds and disposes. Tests then call an effect directly, or create one, write a
// signal and run a turn so that it sees the write. Two plain tests cover the helpers that turn
// keys into positions, and the last fixture counts path reads to bound the work of the sidebar
// effects.
class NavGate : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        nav_ = vesk_core::add_node(root(), "vesk.nav", std::any(vesk_core::NavProps{}),
                                   std::make_shared<NavLayout>(vesk_core::NavSplitState{}), {}, true);
        sidebar_ = vesk_core::add_native_node(nav_, "vesk.nav_menu", std::any(vesk_core::NavMenuProps{}), {});
        // The host works on the same stack as path_, so a default route that nav_effect puts there
        // can be read back from path_.
        host_ = std::make_shared<NavPageHost<Route>>(path_);
        host_->nav_node = nav_;
        *host_->sidebar_node = sidebar_;
        *host_->row_routes = {Route{"a"}, Route{"b"}, Route{"c"}};
        *host_->row_titles = {"A", "B", "C"};
        host_->page_owner = vesk_reactive::Owner::current();
        // Stands for what lies behind the page: the back handler of a side-by-side page ends up
        // here, and the counter shows that it ran.
        host_->back_action = std::make_shared<const std::function<void()>>([this] { ++back_actions_; });
        Nav<Route> nav(path_);
        host_->model = std::move(nav)
                           .items({NavItem<Route>(Route{"a"}, "A"), NavItem<Route>(Route{"b"}, "B"),
                                   NavItem<Route>(Route{"c"}, "C")})
                           .page_builder([this](const Route& r) -> BoxedPiece {
                               // Recorded before the failure check, so built_ lists attempts as
                               // well as finished pages: a failed b and its retry give b twice.
                               built_.push_back(r.key);
                               // Cleared before the throw, so the next build of the same key
                               // succeeds and a retry can be tested.
                               if (failing_build_ == r.key) {
                                   failing_build_.clear();
                                   // Registered ahead of the throw, so disposed_ shows whether the
                                   // owner of a half-built page is still cleaned up.
                                   vesk_reactive::on_cleanup(vesk_reactive::Owner::current(),
                                                             [this, k = r.key] { disposed_.push_back(k); });
                                   throw std::runtime_error("the page could not be built");
                               }
                               // The cleanup runs long after the builder has returned, so it holds
                               // its own copy of the key instead of the reference r.
                               vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [this, k = r.key] {
                                   disposed_.push_back(k);
                                   // The key is already in disposed_ at this point, so a cleanup
                                   // that throws still counts as run. Clearing the member first
                                   // lets a later page with the same key go without a failure.
                                   if (failing_cleanup_ == k) {
                                       failing_cleanup_.clear();
                                       throw std::runtime_error("the page broke");
                                   }
                               });
                               return box_piece(SizedPiece(10, 10));
                           })
                           .make_model();
        controller_.host = host_;
        // The chooser reads initial_ through this at each call, so a test may change the preferred
        // route after SetUp.
        controller_.chooser =
            std::make_shared<const std::function<std::optional<Route>(const std::vector<Route>&)>>(
                [this](const std::vector<Route>& rows) { return default_route_chooser(initial_, rows); });
        // Forgets what creating the two nodes recorded, so the exact lists in the tests hold only
        // what the effects sent.
        mock().clear_calls();
    }

    // The nav node's updates: "pop", "title X", "select 2", "pushed X",
    // "layer 1", "away 0", ...
    std::vector<std::string> log() {
        std::vector<std::string> out;
        // Updates are recorded per native view, which keeps those of the nav node apart from those
        // of its sidebar.
        for (const std::any& update : mock().updates_of(tree().node(nav_)->native_view)) {
            const auto* u = std::any_cast<vesk_core::NavUpdate>(&update);
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // foreign updates are passed over.
            if (!u) continue;
            using N = vesk_core::NavUpdate;
            // An alternative not named in this chain becomes "other" rather than being dropped, so
            // an unexpected nav update breaks an exact comparison.
            if (std::get_if<N::Pop>(&u->value)) out.push_back("pop");
            else if (const auto* t = std::get_if<N::Title>(&u->value)) out.push_back("title " + t->title);
            else if (const auto* s = std::get_if<N::SelectPage>(&u->value)) out.push_back("select " + std::to_string(s->index));
            else if (const auto* pp = std::get_if<N::PagePushed>(&u->value)) out.push_back("pushed " + pp->title);
            else if (const auto* l = std::get_if<N::ContentLayer>(&u->value)) out.push_back(std::string("layer ") + (l->shown ? "1" : "0"));
            else if (const auto* a = std::get_if<N::AwayFromDefault>(&u->value)) out.push_back(std::string("away ") + (a->away ? "1" : "0"));
            else out.push_back("other");
        }
        return out;
    }
    // The sidebar's selections, -1 for none.
    std::vector<std::int64_t> selections() {
        std::vector<std::int64_t> out;
        for (const std::any& update : mock().updates_of(tree().node(sidebar_)->native_view)) {
            const auto* u = std::any_cast<vesk_core::NavMenuUpdate>(&update);
            if (!u) continue;
            // The index is widened to a signed type so that -1 can mean "no row" beside the real
            // indexes.
            if (const auto* s = std::get_if<vesk_core::NavMenuUpdate::Selection>(&u->value)) out.push_back(s->index ? std::int64_t{*s->index} : -1);
        }
        return out;
    }
    // Keys in the order of the page list, which need not be row order: tabs opened as a, c, b are
    // listed that way.
    std::vector<std::string> page_keys() {
        std::vector<std::string> out;
        for (const PageEntry& page : *host_->pages) out.push_back(page.key);
        return out;
    }
    // Counts by kind because the sidebar is a child of the nav node too. Comparing the result with
    // the page list finds a node left behind or removed too early.
    std::size_t page_nodes() {
        std::size_t n = 0;
        for (NodeId child : children(nav_))
            if (tree().node(child)->kind == "vesk.nav_page") ++n;
        return n;
    }
    // Calls the effect body directly with a key, so its results can be read at once without a turn
    // and path_ plays no part.
    void gate(const std::string& key) { nav_gate_effect(host_, key); }
    // Only writes the byte the host reads; pages already shown are not moved, which is the work of
    // nav_effect.
    void present(std::uint8_t p) { *host_->presentation = p; }
    // Ties the host to content_presented_ in both directions: the signal decides whether content
    // may be built, and the host's back handling writes false to it.
    void use_gating(bool presented) {
        content_presented_.set(presented);
        host_->middle_column = true;
        host_->content_gating = true;
        host_->content_presented = vesk_reactive::Binding<bool>::from_signal(content_presented_);
    }

    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    vesk_reactive::Signal<bool> content_presented_{false};
    NodeId nav_;
    NodeId sidebar_;
    std::shared_ptr<NavPageHost<Route>> host_;
    // Starts with a null host because host_ does not exist until SetUp, which fills it in.
    NavController<Route> controller_{nullptr, vesk_reactive::Signal<std::uint8_t>(std::uint8_t{0})};
    // Empty means that no route is preferred and the choice is left to the rows.
    std::optional<Route> initial_;
    std::vector<std::string> built_;
    std::vector<std::string> disposed_;
    // The key of a page whose cleanup throws, once.
    std::string failing_cleanup_;
    // The key of a page whose content throws as it is built, once.
    std::string failing_build_;
    int back_actions_ = 0;
};

// Going from a to b sends the pop of a before the push of b, so the native view does not hold
// both. The selections 0 and 1 are the row indexes of a and b.
TEST_F(NavGate, SideBySideReplacesThePageAndSelectsItsRow) {
    gate("a");
    gate("a");  // the same key again does nothing
    EXPECT_EQ(built_, std::vector<std::string>{"a"});
    gate("b");
    EXPECT_EQ(log(), (std::vector<std::string>{"pushed A", "pop", "pushed B"}));
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    EXPECT_EQ(page_keys(), std::vector<std::string>{"b"});
    EXPECT_EQ(page_nodes(), 1u);
    EXPECT_EQ(*host_->current_key, std::optional<std::string>("b"));
    EXPECT_EQ(selections(), (std::vector<std::int64_t>{0, 1}));
    // One handler after two pages: the one belonging to a went away with it. Otherwise a back
    // request could reach a page that is gone.
    ASSERT_EQ(host_->back_handlers->size(), 1u);
    (*host_->back_handlers->back())(0);
    EXPECT_EQ(back_actions_, 1);
}

// A page whose cleanup throws as it is replaced: the failure goes on to the
// caller, but the page still goes whole (its pop sent, its node removed), so
// the native view and the page list agree and the next page stands alone.
TEST_F(NavGate, APageWhoseCleanupThrowsStillGoesWhole) {
    gate("a");
    failing_cleanup_ = "a";
    // The exception leaves through gate while a is being replaced, before b is pushed: the log
    // below ends in "pop".
    EXPECT_THROW(gate("b"), std::runtime_error);
    vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    EXPECT_EQ(page_nodes(), 0u);
    EXPECT_EQ(log(), (std::vector<std::string>{"pushed A", "pop"}));
    // The key is the same as in the failed call, yet a page is built. The failed call therefore
    // did not count as having shown b, or this one would be skipped as a repeat.
    gate("b");
    EXPECT_EQ(page_keys(), std::vector<std::string>{"b"});
    EXPECT_EQ(page_nodes(), 1u);
    EXPECT_EQ(log(), (std::vector<std::string>{"pushed A", "pop", "pushed B"}));
}

// A page whose content throws as it is built goes again whole: the native
// view is told to drop what it was told to push, and no node or back
// handler stays beside the next page, so showing the route again builds a
// page that stands alone (or, among tabs, at the index it is selected by).
TEST_F(NavGate, APageWhoseContentThrowsLeavesNoPageBehind) {
    // The two cases differ in what a failed build has to take back. Side by side, a is already
    // popped and "pushed B" is already sent, so a second "pop" must follow. Among tabs, a stays
    // and "select 1" is not sent until the page exists.
    const struct {
        const char* name;
        std::uint8_t presentation;
        std::vector<std::string> after_failure;  // the nav node's updates
        std::vector<std::string> pages_after_retry;
        std::vector<std::string> after_retry;
        // Expected after the retry: one handler for the single page side by side, none for tabs.
        std::size_t back_handlers;
    } cases[] = {
        {"side by side", 0, {"pushed A", "pop", "pushed B", "pop"}, {"b"},
         {"pushed A", "pop", "pushed B", "pop", "pushed B"}, 1},
        {"tabbed", kTabbed, {"select 0"}, {"a", "b"}, {"select 0", "select 1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so it is undone first, and the last SetUp here is
        // paired with the framework's own TearDown. The recording members are not reset by SetUp
        // and carry over between cases, which is why only the last entry of disposed_ is checked
        // below.
        TearDown();
        SetUp();
        present(c.presentation);
        gate("a");
        failing_build_ = "b";
        EXPECT_THROW(gate("b"), std::runtime_error);
        vesk_reactive::Runtime::recover_after_panic();  // as the containment point would
        EXPECT_EQ(log(), c.after_failure);
        // Holds at 0 pages side by side and at 1 among tabs, where a survives the failure.
        EXPECT_EQ(page_nodes(), host_->pages->size());
        EXPECT_TRUE(host_->back_handlers->empty());
        EXPECT_EQ(disposed_.back(), "b");
        // With b left as the current key, the retry below would be taken for a repeat and show
        // nothing.
        EXPECT_FALSE(host_->current_key->has_value());

        gate("b");
        EXPECT_EQ(page_keys(), c.pages_after_retry);
        EXPECT_EQ(page_nodes(), c.pages_after_retry.size());
        EXPECT_EQ(log(), c.after_retry);
        EXPECT_EQ(host_->back_handlers->size(), c.back_handlers);
    }
}

// Each tab is selected by its position in the page list. Showing a again sends "select 0" for the
// page already there, so a appears once in built_ and nothing is disposed.
TEST_F(NavGate, TabbedKeepsEveryPageAndSelectsAnExistingOne) {
    present(kTabbed);
    gate("a");
    gate("b");
    gate("a");
    EXPECT_EQ(log(), (std::vector<std::string>{"select 0", "select 1", "select 0"}));
    EXPECT_EQ(page_keys(), (std::vector<std::string>{"a", "b"}));
    // Tabs are switched, not stacked, so they register no back handler.
    EXPECT_TRUE(host_->back_handlers->empty());
    gate("c");
    EXPECT_EQ(log().back(), "select 2");
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(disposed_.empty());
}

// A key with no row and the empty key end alike: the page shown before is removed, the sidebar
// selection becomes -1 and there is no current key. Each is tried with a page showing, so that
// there is something to remove.
TEST_F(NavGate, AKeyWithoutARowOrAnEmptyKeyLeavesNoPageAndNoSelection) {
    gate("a");
    gate("zzz");
    EXPECT_TRUE(host_->pages->empty());
    EXPECT_EQ(page_nodes(), 0u);
    EXPECT_EQ(selections().back(), -1);
    EXPECT_FALSE(host_->current_key->has_value());
    gate("b");
    gate("");
    EXPECT_TRUE(host_->pages->empty());
    EXPECT_EQ(selections().back(), -1);
}

// While the binding reads false, gate records the key, selects the row and shows the content layer
// but builds no page. Once the binding turns true, the binding effect builds the page for the
// recorded key.
TEST_F(NavGate, GatedContentWaitsForThePresentedBinding) {
    present(kStacked);
    use_gating(false);
    gate("a");
    EXPECT_TRUE(built_.empty());
    // One call sends the layer update twice, and no push is among the updates.
    EXPECT_EQ(log(), (std::vector<std::string>{"layer 1", "layer 1"}));
    EXPECT_TRUE(*host_->content_layer);
    EXPECT_EQ(*host_->current_key, std::optional<std::string>("a"));
    EXPECT_EQ(selections(), std::vector<std::int64_t>{0});

    content_binding_effect(host_);
    content_presented_.set(true);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(built_, std::vector<std::string>{"a"});
    // Its back handler closes the presented content.
    (*host_->back_handlers->back())(0);
    // The handler itself only has to write false; the page is checked after the next turn, when
    // the effect has seen the write.
    EXPECT_FALSE(content_presented_.get_untracked());
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(host_->pages->empty());
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
}

// With the binding already true, gate builds the page at once. The empty key then has to write
// false back to the binding as well as hide the layer, or the flag would still claim that content
// is presented.
TEST_F(NavGate, AnEmptyKeyWhileStackedClosesThePresentedContent) {
    present(kStacked);
    use_gating(true);
    gate("a");
    EXPECT_EQ(built_, std::vector<std::string>{"a"});
    gate("");
    EXPECT_FALSE(content_presented_.get_untracked());
    EXPECT_FALSE(*host_->content_layer);
    EXPECT_EQ(log().back(), "layer 0");
    EXPECT_EQ(selections().back(), -1);
}

// Tabs may hold many pages but side by side shows one, so nav_effect disposes the others in list
// order. With b current, a and c go; with no current key there is nothing to keep and all three
// go.
TEST_F(NavGate, LeavingTabsKeepsOnlyTheCurrentPage) {
    for (bool with_current : {true, false}) {
        present(kTabbed);
        // Opened out of row order and ending on b, so the expected lists tell list order from row
        // order, and the page kept is not the first one.
        for (const char* key : {"a", "c", "b"}) gate(key);
        if (!with_current) host_->current_key->reset();
        // Drops the entries of the previous round, whose last page was disposed by the clean-up at
        // the end of the loop.
        disposed_.clear();
        nav_effect(controller_, kSideBySide);
        if (with_current) {
            EXPECT_EQ(disposed_, (std::vector<std::string>{"a", "c"}));
            EXPECT_EQ(page_keys(), std::vector<std::string>{"b"});
            // As a tab the page had no back handler, so it has to gain one when it becomes the
            // page shown side by side.
            EXPECT_EQ(host_->back_handlers->size(), 1u);
        } else {
            EXPECT_EQ(disposed_, (std::vector<std::string>{"a", "c", "b"}));
            EXPECT_TRUE(page_keys().empty());
            EXPECT_TRUE(host_->back_handlers->empty());
        }
        EXPECT_EQ(page_nodes(), page_keys().size());
        // Ends the round by hand: the pages are disposed while the list still holds them, then the
        // list and the current key are reset so that the next round builds all three again.
        for (const PageEntry& page : *host_->pages) dispose_page(*host_, page);
        host_->pages->clear();
        host_->current_key->reset();
    }
}

// The page of b is kept, not rebuilt, and the missing ones are built in row order, a and then c.
// New pages are added after the kept one, so the list reads b, a, c and a tab's index is not its
// row index.
TEST_F(NavGate, EnteringTabsBuildsAPagePerRowInRowOrder) {
    path_.set({Route{"b"}});
    gate("b");
    // Forgets the build of b, leaving only what nav_effect builds.
    built_.clear();
    nav_effect(controller_, kTabbed);
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(page_keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(*host_->current_key, std::optional<std::string>("b"));
    EXPECT_EQ(controller_.presentation_signal.get_untracked(), kTabbed);
}

TEST_F(NavGate, APageBuiltForTheOtherPageButtonIsRebuilt) {
    controller_.native_drawer = false;
    gate("a");
    *host_->pages->front().page_button_state = 1;  // built with the sidebar button
    // Moving to the stacked form leaves page_button false while the page is marked as built with a
    // button. That mismatch forces a rebuild under the same key: a is built twice and disposed
    // once, and the list still has one entry.
    nav_effect(controller_, kStacked);
    EXPECT_FALSE(*controller_.page_button);
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(disposed_, std::vector<std::string>{"a"});
    EXPECT_EQ(page_keys(), std::vector<std::string>{"a"});
}

TEST_F(NavGate, AnEmptyStackTakesTheChosenDefault) {
    // The first round takes c because it is a row. The second names no row, so the first row, a,
    // is taken.
    for (const char* initial : {"c", "zzz"}) {
        initial_ = Route{initial};
        // Emptied in each round, since the round before leaves a route in the stack.
        path_.set({});
        nav_effect(controller_, kSideBySide);
        // An initial route that is no row gives way to the first row.
        EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{std::string(initial) == "c" ? "c" : "a"}});
    }
    *host_->row_routes = {Route{""}, Route{"b"}};
    // Now the first row has the empty key and no route is preferred. That default is expressed by
    // an empty stack, so nothing is pushed.
    initial_.reset();
    path_.set({});
    nav_effect(controller_, kSideBySide);
    EXPECT_TRUE(path_.get_untracked().empty());  // the default route itself
}

// The first row, a, is the default here. The stack {a} gives "away 0" and {b} gives "away 1";
// going on to {c} is still away, so no third update is sent.
TEST_F(NavGate, AwayFromDefaultFollowsTheStack) {
    vesk_reactive::Signal<std::uint64_t> revision(0);
    path_.set({Route{"a"}});
    away_from_default_effect(revision, controller_);
    path_.set({Route{"b"}});
    vesk_reactive::Runtime::run_turn();
    path_.set({Route{"c"}});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(log(), (std::vector<std::string>{"away 0", "away 1"}));
}

// The binding becomes false for both bytes. Byte 1 also raises the suppression count by one, so
// that the pop which follows from the binding is not sent to a view that has already popped.
TEST_F(NavGate, AStackPageBackCountsAPopTheNativeViewAlreadyMade) {
    struct Case {
        std::uint8_t byte;
        // The count expected after a single call, starting from 0.
        std::uint64_t suppressed;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
        vesk_reactive::Signal<bool> pushed(true);
        auto suppression = std::make_shared<std::uint64_t>(0);
        const NavBackHandler back =
            stack_page_back_handler(vesk_reactive::Binding<bool>::from_signal(pushed), suppression);
        (*back)(c.byte);
        // Printed as int because a uint8_t would be streamed as a character.
        EXPECT_FALSE(pushed.get_untracked()) << int(c.byte);
        EXPECT_EQ(*suppression, c.suppressed) << int(c.byte);
    }
}

// The depth flag follows the predicate, not the number of routes: {a} already reports "deep", {a,
// b} changes nothing and sends nothing, and {c}, which the predicate rejects, reports "root". The
// page of c is built all the same.
TEST_F(NavGate, TheTopRouteIsShownAndTheStackDepthReported) {
    host_->route_predicate = std::make_shared<const std::function<bool(const Route&)>>(
        [](const Route& r) { return r.key != "c"; });
    path_.set({Route{"a"}});
    // Both effects run once as they are created, so a is built before the first turn.
    top_route_effect(host_);
    stack_depth_effect(host_);
    EXPECT_EQ(built_, std::vector<std::string>{"a"});
    path_.set({Route{"a"}});  // the same top key shows nothing new
    // Each write gets a turn of its own, so the effects see each stack in turn and not just the
    // last one.
    vesk_reactive::Runtime::run_turn();
    path_.set({Route{"a"}, Route{"b"}});
    vesk_reactive::Runtime::run_turn();
    path_.set({Route{"c"}});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "b", "c"}));
    // Read straight from the updates, because log() would show a depth update as "other".
    std::vector<std::string> depth;
    for (const std::any& update : mock().updates_of(tree().node(nav_)->native_view))
        if (const auto* u = std::any_cast<vesk_core::NavUpdate>(&update))
            if (const auto* d = std::get_if<vesk_core::NavUpdate::StackDepth>(&u->value))
                depth.push_back(d->deep ? "deep" : "root");
    EXPECT_EQ(depth, (std::vector<std::string>{"deep", "root"}));
}

// Entry i of the result is the page at positions[i], so {2, 0, 1} puts c first. Pages are moved
// out, which leaves their slots empty.
TEST(TakePagesInOrder, RefusesPositionsThatAreNoPermutation) {
    auto pages = [] {
        std::vector<std::optional<PageEntry>> out;
        for (const char* key : {"a", "b", "c"}) out.push_back(PageEntry{key, {}, {}, nullptr});
        return out;
    };
    auto taken = pages();
    const auto ordered = take_pages_in_order(taken, {2, 0, 1});
    ASSERT_TRUE(ordered.has_value());
    EXPECT_EQ((*ordered)[0].key, "c");
    EXPECT_FALSE(taken[0].has_value());
    // One list repeats 0, the other names 3 while the slots run from 0 to 2. A refusal must come
    // before the first move: with {1, 3}, taking slot 1 first would lose b.
    for (const std::vector<std::size_t>& positions :
         {std::vector<std::size_t>{0, 0}, std::vector<std::size_t>{1, 3}}) {
        auto slots = pages();
        EXPECT_FALSE(take_pages_in_order(slots, positions).has_value());
        EXPECT_TRUE(slots[0].has_value() && slots[1].has_value() && slots[2].has_value());
    }
}

// Keys without a match are left out, so the result can be shorter than the input and its index is
// not the row index. Over the pages b, a, b the key a gives 1, zzz gives nothing and b gives 0,
// not the duplicate at 2.
TEST(PagePositions, FirstPageOfEachRowKey) {
    const std::vector<PageEntry> pages{{"b", {}, {}, nullptr}, {"a", {}, {}, nullptr}, {"b", {}, {}, nullptr}};
    EXPECT_EQ(page_positions({"a", "zzz", "b"}, pages), (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(route_positions<Route>({Route{"c"}, Route{"a"}, Route{"x"}}, {Route{"a"}, Route{"b"}, Route{"c"}}),
              (std::vector<std::size_t>{2, 0}));
}

// A route that counts the reads of its path.
struct CountedRoute {
    std::string key;
    // Shared by all copies, so reads through the routes copied into the closures and the row list
    // are counted together.
    static inline std::size_t reads = 0;
    std::string_view path() const {
        ++reads;
        return key;
    }
    // Compares the keys directly and does not go through path(), so comparing whole routes adds
    // nothing to the count.
    friend bool operator==(const CountedRoute&, const CountedRoute&) = default;
};

// A sidebar of many rows, each with its progress and its mark: the rows of
// the listed routes are found with a pass over the rows, not a pass for each
// listed route (which made each update of a few thousand rows take a good
// part of a second).
class SidebarDecorations : public PieceTest {};

TEST_F(SidebarDecorations, ManyRoutesAreFoundAmongManyRowsInOnePass) {
    constexpr std::size_t kRows = 300;
    auto row_routes = std::make_shared<std::vector<CountedRoute>>();
    std::vector<CountedRoute> listed;
    std::vector<std::pair<std::uint64_t, std::optional<double>>> progress;
    std::vector<std::uint64_t> marks;
    for (std::size_t i = 0; i < kRows; ++i) {
        row_routes->push_back(CountedRoute{"row-" + std::to_string(i)});
        // Listed from the last row up: each is found at the far end.
        listed.push_back(CountedRoute{"row-" + std::to_string(kRows - 1 - i)});
        // Progress is expected in the order listed: the first entry is row 299, the last is row 0.
        progress.emplace_back(kRows - 1 - i, 0.5);
        // Marks are expected in ascending row order, although the routes are listed from the last
        // row up.
        marks.push_back(i);
    }
    // Matches no row and must be skipped: 301 routes are listed, but 300 entries are expected in
    // each update.
    listed.push_back(CountedRoute{"no-row"});
    auto fractions = std::make_shared<const std::function<std::vector<std::pair<CountedRoute, std::optional<double>>>()>>(
        [listed] {
            std::vector<std::pair<CountedRoute, std::optional<double>>> out;
            for (const CountedRoute& route : listed) out.emplace_back(route, 0.5);
            return out;
        });
    auto marked = std::make_shared<const std::function<std::vector<CountedRoute>()>>([listed] { return listed; });
    const NodeId menu = vesk_core::add_native_node(root(), "vesk.nav_menu", std::any(vesk_core::NavMenuProps{}), {});
    auto sidebar = std::make_shared<std::optional<NodeId>>(menu);
    const vesk_reactive::Signal<std::uint64_t> revision(std::uint64_t{1});

    // Reset just before the effects are created, so only their reads are measured.
    CountedRoute::reads = 0;
    sidebar_progress_effect<CountedRoute>(revision, fractions, row_routes, sidebar);
    sidebar_marks_effect<CountedRoute>(revision, marked, row_routes, sidebar);
    vesk_reactive::Runtime::run_turn();
    // Each effect reads each row and each listed route about once.
    EXPECT_LT(CountedRoute::reads, 8 * kRows);

    // Each keeps the last update of its kind, the state the sidebar ends up with.
    std::optional<vesk_core::NavMenuUpdate::Progress> sent_progress;
    std::optional<vesk_core::NavMenuUpdate::Marks> sent_marks;
    for (const std::any& update : mock().updates_of(tree().node(menu)->native_view)) {
        const auto* u = std::any_cast<vesk_core::NavMenuUpdate>(&update);
        if (u == nullptr) continue;
        if (const auto* p = std::get_if<vesk_core::NavMenuUpdate::Progress>(&u->value)) sent_progress = *p;
        if (const auto* m = std::get_if<vesk_core::NavMenuUpdate::Marks>(&u->value)) sent_marks = *m;
    }
    // ASSERT ends the test here if either update is absent, so the empty optionals are not
    // dereferenced below.
    ASSERT_TRUE(sent_progress && sent_marks);
    EXPECT_EQ(sent_progress->rows, progress);
    EXPECT_EQ(sent_marks->rows, marks);
}

}  // namespace
}  // namespace vesk_pieces::testing
