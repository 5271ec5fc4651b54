// The parts of a navigation split view's build beyond its sidebar menu:
// the sidebar page's toolbar and search field, the validator a handed
// reorder gives the native list, the content-list pages of a view whose
// middle column the backend cannot show, and the toolbar scope of pages.

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/nav_reorder_checks.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/nav/content_pages.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;
using vesk_reactive::Runtime;

// "" is the default route; "titled" carries a title of its own.
struct Route {
    std::string key;
    std::string_view path() const { return key; }
    // Accepts any text and so never returns nullopt; an empty text gives the default route.
    static std::optional<Route> parse(std::string_view text) { return Route{std::string(text)}; }
    std::optional<vesk_core::Text> title() const {
        if (key == "titled") return vesk_core::Text("Own title");
        return std::nullopt;
    }
    friend bool operator==(const Route&, const Route&) = default;
};

// Views are built under scope_, so disposing it ends their effects and registrations. The answers
// about capabilities are set in SetUp and can be changed by a test, but only before it builds its
// view.
class NavViewParts : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        ::unsetenv("VESK_LOCALE");
        vesk_localization::set_locale("en", {});
        // Gives a full set of navigation answers first; the two toolbar answers after it replace
        // whatever it set for them.
        answer_nav_caps_like_gtk();
        answer(Cap::Toolbar, CapSupport::Native);
        answer(Cap::ToolbarSearch, CapSupport::Native);
        scope_ = vesk_reactive::Owner::create();
    }
    void TearDown() override {
        // Disposed before the base class tears down, while the tree that the view's cleanup may
        // touch is still there.
        vesk_reactive::Owner::dispose(scope_);
        PieceTest::TearDown();
    }
    void answer(Cap cap, CapSupport support) { mock().set_support_answer(cap, support); }

    // Each key becomes a row titled with a "T" in front, so key "a" shows as "Ta". Every route
    // gets the same fixed-size page, as these tests look at what surrounds the content.
    Nav<Route> nav(std::vector<std::string> keys) {
        std::vector<NavItem<Route>> items;
        for (const std::string& key : keys) items.emplace_back(Route{key}, vesk_core::Text("T" + key));
        return Nav<Route>(path_).items(std::move(items)).page_builder([](const Route&) -> BoxedPiece {
            return box_piece(SizedPiece(10, 10));
        });
    }
    // Uses build_view, which returns the view's parts (its nodes and controller); tests that need
    // only the node call the plain build themselves.
    NavBuilt<Route> build(Nav<Route> n) {
        return vesk_reactive::with_owner(scope_, [&] { return std::move(n).build_view(root()); });
    }
    std::vector<std::string> shown_ids() {
        std::vector<std::string> out;
        for (const vesk_core::ToolbarItem& item : vesk_core::published_toolbar_items()) out.push_back(item.id);
        return out;
    }
    // Searches the node itself and then its whole subtree, depth first.
    bool has_kind(NodeId node, const std::string& kind) {
        if (tree().node(node)->kind == kind) return true;
        for (NodeId child : children(node))
            if (has_kind(child, kind)) return true;
        return false;
    }

    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    vesk_reactive::OwnerKey scope_;
};

// --- The sidebar page's toolbar and search ---------------------------------

TEST_F(NavViewParts, TheSidebarToggleAndToolbarItemsGoIntoTheSidebarPagesToolbar) {
    struct Case {
        const char* what;
        bool toggle;
        NavStyle style;
        CapSupport toolbar;
        std::vector<std::string> ids;
    };
    // The toggle appears only if three things hold together: it is asked for, the style is
    // Sidebar, and the backend has a toolbar. Each row after the first breaks one of them. The
    // application's "share" item stays in every row, even without toolbar support.
    const std::vector<Case> cases = {
        {"default", true, NavStyle::Sidebar, CapSupport::Native, {"vesk::sidebar_toggle", "share"}},
        {"toggle off", false, NavStyle::Sidebar, CapSupport::Native, {"share"}},
        {"tabs style", true, NavStyle::Tabs, CapSupport::Native, {"share"}},
        {"no toolbar", true, NavStyle::Sidebar, CapSupport::Unsupported, {"share"}},
    };
    for (const Case& c : cases) {
        answer(Cap::Toolbar, c.toolbar);
        PieceToolbarItem share;
        share.id = "share";
        share.label = Source<std::string>(std::string("Share"));
        PieceToolbarItem never;
        never.id = "never";  // after an absent entry
        Nav<Route> n = nav({"a"});
        n.sidebar_toggle = c.toggle;
        n.style = c.style;
        // The sources are read in order up to the first absent one. "share" stands before the gap
        // and is registered, "never" stands after it and is not.
        n.toolbar = {ToolbarItemsSource(std::vector<PieceToolbarItem>{share}), std::nullopt,
                     ToolbarItemsSource(std::vector<PieceToolbarItem>{never})};
        // A child owner for each case lets the case be disposed alone, with scope_ still alive for
        // the next.
        const vesk_reactive::OwnerKey owner = vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
        const NodeId view = vesk_reactive::with_owner(owner, [&] { return std::move(n).build(root()); });
        EXPECT_EQ(shown_ids(), c.ids) << c.what;
        vesk_reactive::Owner::dispose(owner);
        EXPECT_TRUE(shown_ids().empty()) << c.what;
        // Disposing the owner takes the items away but the view's node is removed separately, so
        // that views of earlier cases do not pile up under the root.
        vesk_core::tree_remove_node(view);
    }
}

TEST_F(NavViewParts, AnInContentSearchFieldTakesTypingFromTheNavNodeWithoutEcho) {
    // The toolbar itself stays supported; the missing toolbar search alone moves the field into
    // the content, where the navigation node acts as the field.
    answer(Cap::ToolbarSearch, CapSupport::Unsupported);
    vesk_reactive::Signal<std::string> text(std::string("start"));
    std::vector<std::string> submitted;
    Nav<Route> n = nav({"a"});
    n.search = NavSearchConfig(vesk_reactive::Binding<std::string>::from_signal(text));
    n.search->on_submit = std::make_shared<const std::function<void(const std::string&)>>(
        [&](const std::string& t) { submitted.push_back(t); });
    const NavBuilt<Route> view = build(std::move(n));
    EXPECT_EQ(vesk_core::search_field_of(root()), std::optional<NodeId>(view.nav_node));
    // Counts search field updates of any sort sent since the node was made. The zero expected
    // after typing therefore also says that the initial "start" was not sent as an update.
    auto field_updates = [&] {
        std::size_t count = 0;
        for (const std::any& u : mock().updates_of(tree().node(view.nav_node)->native_view))
            if (std::any_cast<vesk_core::SearchFieldUpdate>(&u)) ++count;
        return count;
    };
    // The event is posted, delivered by pump_events, and followed by a turn for the effects on the
    // text. The submit further down needs no turn, because its callback runs during delivery.
    vesk_core::post_event(view.nav_node, vesk_core::NodeEvent(vesk_core::event::SearchChanged{"abc"}));
    vesk_core::pump_events();
    Runtime::run_turn();
    EXPECT_EQ(text.get_untracked(), "abc");
    EXPECT_EQ(field_updates(), 0u);  // typing is never sent back
    text.set("xyz");                 // the application's own change is
    Runtime::run_turn();
    EXPECT_EQ(field_updates(), 1u);
    vesk_core::post_event(view.nav_node, vesk_core::NodeEvent(vesk_core::event::SearchSubmitted{"xyz"}));
    vesk_core::pump_events();
    EXPECT_EQ(submitted, std::vector<std::string>{"xyz"});
    vesk_reactive::Owner::dispose(scope_);
    EXPECT_EQ(vesk_core::search_field_of(root()), std::nullopt);
    // TearDown disposes scope_ again, so the one disposed early is replaced by a live owner.
    scope_ = vesk_reactive::Owner::create();
}

TEST_F(NavViewParts, AToolbarSearchFieldSitsBesideTheSidebarToggle) {
    vesk_reactive::Signal<std::string> text{std::string()};
    Nav<Route> n = nav({"a"});
    n.search = NavSearchConfig(vesk_reactive::Binding<std::string>::from_signal(text));
    build(std::move(n));
    // The order is part of the check: the toggle comes before the search.
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"vesk::sidebar_toggle", "vesk::search"}));
}

// --- The validator of a reorder handed to the backend ---------------------

TEST_F(NavViewParts, AHandedReorderGivesTheNativeListTheReorderRule) {
    answer(Cap::NavReorder, CapSupport::Native);
    std::vector<std::string> moves;
    NavReorder<Route> reorder;
    // Zero marks a row that must stay where it is, one a row that may move. Only "fixed" gets
    // zero.
    reorder.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>(
        [](const Route& r) { return static_cast<std::uint8_t>(r.key == "fixed" ? 0 : 1); });
    // The callback receives routes, not positions: the row moved, then the row at the target.
    reorder.on_move = std::make_shared<const std::function<void(Route, Route)>>(
        [&](Route a, Route b) { moves.push_back(a.key + ">" + b.key); });
    NavItem<Route> b(Route{"b"}, "B");
    // The section puts a header in front of b, and that header takes a position of its own.
    // Positions are therefore a 0, fixed 1, header 2, b 3 and c 4.
    b.section = NavSection{"s", vesk_core::Text("S")};
    Nav<Route> n = Nav<Route>(path_).items(
        {NavItem<Route>(Route{"a"}, "A"), NavItem<Route>(Route{"fixed"}, "F"), b, NavItem<Route>(Route{"c"}, "C")});
    n.reorder = reorder;
    const vesk_reactive::OwnerKey owner = vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
    vesk_reactive::with_owner(owner, [&] { return std::move(n).build(root()); });
    const std::optional<NodeId> menu = vesk_core::tree_find_by_element_id("nav_reorder_list");
    ASSERT_TRUE(menu.has_value());
    // Displayed: a, fixed, header s, b, c.
    using Verdict = vesk_core::NavReorderVerdict;
    struct Case {
        std::uint64_t from, to;
        Verdict verdict;
    };
    // 3 to 4 swaps b and c and is granted; 4 to 4 is granted as it stands. 0 to 1 would displace
    // the fixed row, and 4 to 2 runs into the header. 2 to 3 tries to move the header itself, and
    // 4 to 5 aims past the last of five rows, so both get the other message.
    const std::vector<Case> cases = {
        {3, 4, Verdict(std::uint64_t{4})},
        {4, 4, Verdict(std::uint64_t{4})},
        {0, 1, Verdict(std::string("reorder denied: a fixed row or a section header is in the way"))},
        {4, 2, Verdict(std::string("reorder denied: a fixed row or a section header is in the way"))},
        {2, 3, Verdict(std::string("reorder denied: the row is fixed or the target is out of range"))},
        {4, 5, Verdict(std::string("reorder denied: the row is fixed or the target is out of range"))},
    };
    for (const Case& c : cases) {
        const std::optional<Verdict> got = vesk_core::tree_nav_reorder_check(*menu, c.from, c.to);
        // The outer optional says whether the list has a validator at all; a refusal is a verdict
        // with a text, not an empty optional.
        ASSERT_TRUE(got.has_value()) << c.from << "->" << c.to;
        EXPECT_EQ(*got, c.verdict) << c.from << "->" << c.to;
    }
    // Asking for a verdict also carries out a granted move, so the check is not a mere query. Only
    // 3 to 4 reports one: 4 to 4 is granted without a move, and the refusals never reach the
    // callback.
    EXPECT_EQ(moves, std::vector<std::string>{"b>c"});
    vesk_reactive::Owner::dispose(owner);
    // With the owner gone the answer is an empty optional, although the same positions were
    // granted before.
    EXPECT_EQ(vesk_core::tree_nav_reorder_check(*menu, 3, 4), std::nullopt);
}

TEST_F(NavViewParts, AMenuWithoutAHandedReorderHasNoValidator) {
    answer(Cap::NavReorder, CapSupport::Native);
    build(nav({"a", "b"}));
    // Without a reorder rule the list is found under another element id, even though the backend
    // could reorder natively.
    const std::optional<NodeId> menu = vesk_core::tree_find_by_element_id("nav_menu");
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(vesk_core::tree_nav_reorder_check(*menu, 0, 1), std::nullopt);
}

// --- Content-list pages -----------------------------------------------------

TEST_F(NavViewParts, TheDisplayConditionsOfContentPages) {
    struct Case {
        std::uint8_t presentation;
        bool wide;
        vesk_core::SizeClasses size;
        bool stacked;
        bool split;
    };
    // Stacked and split are never true together, but both can be false. Side by side splits only
    // while wide. Tabbed with wide set splits at {1, 2}; changing just one number, to {1, 0} or
    // {255, 2}, makes it stacked instead. kStacked gives neither, whatever wide says.
    const std::vector<Case> cases = {
        {kSideBySide, true, {1, 2}, false, true},  {kSideBySide, false, {1, 2}, false, false},
        {kStacked, true, {1, 2}, false, false},    {kStacked, false, {1, 2}, false, false},
        {kTabbed, true, {1, 2}, false, true},      {kTabbed, true, {1, 0}, true, false},
        {kTabbed, true, {255, 2}, true, false},    {kTabbedSecond, false, {1, 2}, true, false},
    };
    for (const Case& c : cases) {
        // The conditions read the size class from the node they are given, so it has to be set
        // before they are asked.
        vesk_core::set_size_class(root(), c.size);
        const vesk_reactive::Signal<std::uint8_t> presentation(c.presentation);
        const vesk_reactive::Signal<bool> wide(c.wide);
        EXPECT_EQ(content_page_stacked(presentation, wide, root()), c.stacked) << int(c.presentation) << c.wide;
        EXPECT_EQ(content_list_split(presentation, wide, root()), c.split) << int(c.presentation) << c.wide;
    }
}

TEST_F(NavViewParts, AContentPageTitleIsThePageTitleThenTheRowTitleThenTheRoutes) {
    NavItem<Route> paged(Route{"paged"}, "Row title");
    paged.page_title = vesk_core::Text("Page title");
    auto model = std::make_shared<const NavModel<Route>>(
        std::vector<NavEntry<Route>>{NavEntry<Route>{paged}, NavEntry<Route>{NavItem<Route>(Route{"plain"}, "P")}},
        nullptr);
    // Routes and titles are matched by position, and the titles are one short: "untitled" at
    // position 2 has no entry and must yield an empty title without reading past the end.
    ContentPageContext<Route> c{model,
                                std::make_shared<std::vector<Route>>(
                                    std::vector<Route>{Route{"paged"}, Route{"plain"}, Route{"untitled"}}),
                                std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Row title", "P"}),
                                vesk_reactive::Signal<std::uint8_t>(kSideBySide),
                                vesk_reactive::Signal<bool>(true),
                                root(),
                                std::nullopt,
                                std::nullopt};
    EXPECT_EQ(content_page_title(c, Route{"paged"}), "Page title");
    EXPECT_EQ(content_page_title(c, Route{"plain"}), "P");
    EXPECT_EQ(content_page_title(c, Route{"untitled"}), "");  // a row without a title entry
    // This route is in neither the model nor the list, so the title it carries itself is used.
    EXPECT_EQ(content_page_title(c, Route{"titled"}), "Own title");
}

// Since the backend shows no middle column, the list becomes part of the content pages. Whether a
// page holds it is told by finding a two-pane layout inside that page.
class ContentListPages : public NavViewParts {
protected:
    // A view whose list the backend cannot show as a middle column.
    NavBuilt<Route> list_view(bool presented, std::function<bool(const Route&)> predicate = nullptr) {
        answer(Cap::NavContentList, CapSupport::Unsupported);
        Nav<Route> n = nav({"a", "b"});
        n.content_list_builder = std::make_shared<const std::function<BoxedPiece()>>([this] {
            // Counts the builds of the list, which shows when a page was built with it anew and
            // when the builder was not called at all.
            ++lists_built_;
            return box_piece(SizedPiece(5, 5));
        });
        if (presented) n.content_presented = vesk_reactive::Binding<bool>::from_signal(presented_);
        // An empty predicate is left out altogether. Wrapped, it would be a non-null pointer to an
        // empty function, and calling that throws std::bad_function_call.
        if (predicate) n.route_predicate = std::make_shared<const std::function<bool(const Route&)>>(predicate);
        return build(std::move(n));
    }
    // The shown content page's node.
    NodeId page(const NavBuilt<Route>& view) {
        EXPECT_EQ(view.controller->host->pages->size(), 1u);
        return view.controller->host->pages->back().node;
    }
    // Recognizes the layout by the type of the node's behaviour, not by its kind, and searches the
    // node and everything below it.
    bool has_two_pane(NodeId node) {
        if (std::dynamic_pointer_cast<TwoPaneLayout>(tree().node(node)->behaviour)) return true;
        for (NodeId child : children(node))
            if (has_two_pane(child)) return true;
        return false;
    }

    vesk_reactive::Signal<bool> presented_{false};
    int lists_built_ = 0;
};

TEST_F(ContentListPages, TheListStandsBesideTheContentWhileTheWindowIsWide) {
    // Set before the view is built, so that the first page is already built with the list; {1, 2}
    // is a class in which a wide window splits.
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 2});
    const NavBuilt<Route> view = list_view(false);
    EXPECT_FALSE(view.middle_column);
    EXPECT_TRUE(has_two_pane(page(view)));
    EXPECT_EQ(lists_built_, 1);
    // The window narrows: only the content stays.
    view.controller->host->wide->set(false);
    Runtime::run_turn();
    EXPECT_FALSE(has_two_pane(page(view)));
    view.controller->host->wide->set(true);
    Runtime::run_turn();
    EXPECT_TRUE(has_two_pane(page(view)));
    // The second build shows that the list is dropped when the window narrows and made again when
    // it widens, not kept hidden. The page's node is looked up again for each check for the same
    // reason.
    EXPECT_EQ(lists_built_, 2);
}

TEST_F(ContentListPages, ARouteThePredicateRefusesGetsItsPlainContent) {
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 2});
    // With an empty path the view shows "a", the first item and the one refused here. The list
    // builder must then not run at all, not merely have its result left out.
    const NavBuilt<Route> view = list_view(false, [](const Route& r) { return r.key != "a"; });
    EXPECT_FALSE(has_two_pane(page(view)));
    EXPECT_EQ(lists_built_, 0);
    path_.set({Route{"b"}});
    Runtime::run_turn();
    EXPECT_TRUE(has_two_pane(page(view)));
}

TEST_F(ContentListPages, APresentedContentPageIsItsOwnStackOnANarrowTabbedWindow) {
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 0});
    answer(Cap::NavContentList, CapSupport::Unsupported);
    Nav<Route> n = nav({"a", "b"});
    n.presentation_override = kTabbed;
    n.content_list_builder = std::make_shared<const std::function<BoxedPiece()>>([] { return box_piece(SizedPiece(5, 5)); });
    n.content_presented = vesk_reactive::Binding<bool>::from_signal(presented_);
    const NavBuilt<Route> view = build(std::move(n));
    // The tabbed presentation keeps a page for each of the two items, so both exist at once and
    // both have to change form below.
    ASSERT_EQ(view.controller->host->pages->size(), 2u);
    auto stacks = [&] {
        int count = 0;
        // A page counts as a stack if a navigation node stands anywhere inside it, and counts once
        // however many there are.
        for (const PageEntry& p : *view.controller->host->pages) count += has_kind(p.node, "vesk.nav") ? 1 : 0;
        return count;
    };
    // Narrowest width class: each page is a stack of its own, no list beside.
    EXPECT_EQ(stacks(), 2);
    EXPECT_FALSE(has_two_pane(view.controller->host->pages->front().node));
    // The list beside the plain content once the window is wide and in a
    // wider class.
    view.controller->host->wide->set(true);
    Runtime::run_turn();
    EXPECT_EQ(stacks(), 2);  // still the narrowest class
    // The second of the two conditions: at {1, 2} with wide set, tabbed pages stop being stacks
    // and get the list beside their content. Both pages must follow, hence the count of zero.
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 2});
    Runtime::run_turn();
    EXPECT_EQ(stacks(), 0);
    EXPECT_TRUE(has_two_pane(view.controller->host->pages->front().node));
}

// --- Pages own the toolbar items declared inside them ------------------------

TEST_F(NavViewParts, AContentPageBuildsInsideAToolbarScopeOfItsOwn) {
    std::vector<std::pair<NodeId, bool>> seen;
    std::vector<std::size_t> depths;
    Nav<Route> n = Nav<Route>(path_).items({NavItem<Route>(Route{"a"}, "A")}).page_builder(
        [&](const Route&) -> BoxedPiece {
            // Recorded while the page's content is being built, the only time at which the page's
            // scope is current.
            seen.push_back(vesk_core::current_toolbar_scope());
            depths.push_back(nav_scope_depth());
            return box_piece(SizedPiece(1, 1));
        });
    const NavBuilt<Route> view = build(std::move(n));
    ASSERT_EQ(seen.size(), 1u);
    // The scope names the page's own node, so that node must exist before the builder for its
    // content runs.
    EXPECT_EQ(seen[0].first, view.controller->host->pages->back().node);
    EXPECT_TRUE(seen[0].second);
    EXPECT_EQ(depths, std::vector<std::size_t>{1});
    // The depth was one inside the page and is back at zero, so the scope was popped and later
    // items cannot end up in this page.
    EXPECT_EQ(nav_scope_depth(), 0u);
    EXPECT_EQ(vesk_core::current_toolbar_scope().second, false);
}

}  // namespace
}  // namespace vesk_pieces::testing
