// Building a navigation split view over the mock toolkit with scripted
// capability answers: the presentation, the sidebar, the restored route,
// the reactions and the route handler.

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/core/tree/nav_tree_functions.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_build.h"
#include "vesk/pieces/nav/sidebar_callables.h"
#include "vesk/pieces/nav/sidebar_row_pieces.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;

// "" is the default route (the empty stack's); "x" parses but is no row.
struct Route {
    std::string key;
    std::string_view path() const { return key; }
    // Anything but "bad" parses, so a parsed route can still be one the view has no row for; the
    // tests need both kinds of miss.
    static std::optional<Route> parse(std::string_view text) {
        if (text == "bad") return std::nullopt;
        return Route{std::string(text)};
    }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const Route&, const Route&) = default;
};

// Keeps the persisted routes in a map the tests fill and read directly. An unknown key gives no
// value, which differs from a stored empty string, the text of the default route.
class MemoryStore final : public vesk_core::NavStateStore {
public:
    std::optional<std::string> load(std::string_view key) override {
        auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void save(std::string_view key, std::string_view value) override { values[std::string(key)] = value; }
    std::map<std::string, std::string> values;
};

// Builds a Nav over path_, the application's route stack, and reads the outcome from that stack,
// from built_, which logs the keys of the pages built, and from the widgets and updates the mock
// recorded. Effects made during a build belong to scope_, so disposing it stops the view from
// reacting.
class NavBuild : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        answer_nav_caps_like_gtk();
        scope_ = vesk_reactive::Owner::create();
    }
    // The views' effects go with their owner, before the tree does.
    void TearDown() override {
        vesk_reactive::Owner::dispose(scope_);
        // The observer is kept outside the fixture and can capture a test's locals, so it must not
        // stay set for the next test.
        vesk_core::set_route_observer(std::nullopt);
        PieceTest::TearDown();
    }
    void answer(Cap cap, CapSupport support) { mock().set_support_answer(cap, support); }

    Nav<Route> nav(std::vector<std::string> keys) {
        std::vector<NavItem<Route>> items;
        // Row titles are the key with a T in front, so "a" shows as "Ta" in props and updates.
        for (const std::string& key : keys) items.emplace_back(Route{key}, vesk_core::Text("T" + key));
        return Nav<Route>(path_).with_title(vesk_core::Text("Places")).items(std::move(items)).page_builder(
            [this](const Route& r) -> BoxedPiece {
                // A page asked for twice is logged twice, which lets tests tell a kept page from
                // one built again.
                built_.push_back(r.key);
                return box_piece(SizedPiece(10, 10));
            });
    }
    NavBuilt<Route> build(Nav<Route> n) {
        // build_view consumes the Nav and creates its effects under the current owner, hence the
        // with_owner around it.
        return vesk_reactive::with_owner(scope_, [&] { return std::move(n).build_view(root()); });
    }

    const vesk_core::NavProps& nav_props(NodeId node) {
        return *std::any_cast<vesk_core::NavProps>(&mock().widget(tree().node(node)->native_view)->props);
    }
    std::optional<NodeId> menu_node(NodeId nav_node) {
        for (NodeId page : children(nav_node))
            if (auto found = find_kind(page, "vesk.nav_menu")) return found;
        return std::nullopt;
    }
    std::optional<NodeId> find_kind(NodeId node, const std::string& kind) {
        if (tree().node(node)->kind == kind) return node;
        for (NodeId child : children(node))
            if (auto found = find_kind(child, kind)) return found;
        return std::nullopt;
    }
    // Turns the recorded updates into short words. Alternatives without a word appear as "other"
    // and their index in the variant, so the expected strings depend on the order in which
    // NavUpdate lists them.
    std::vector<std::string> nav_updates(NodeId nav_node) {
        std::vector<std::string> out;
        for (const std::any& update : mock().updates_of(tree().node(nav_node)->native_view)) {
            const auto* u = std::any_cast<vesk_core::NavUpdate>(&update);
            if (!u) continue;
            using N = vesk_core::NavUpdate;
            if (std::get_if<N::Pop>(&u->value)) out.push_back("pop");
            else if (const auto* pp = std::get_if<N::PagePushed>(&u->value)) out.push_back("pushed " + pp->title);
            else if (const auto* s = std::get_if<N::SelectPage>(&u->value)) out.push_back("select " + std::to_string(s->index));
            else if (const auto* f = std::get_if<N::NodeFlag>(&u->value)) out.push_back(std::string("flag ") + (f->value ? "1" : "0"));
            else out.push_back("other " + std::to_string(u->value.index()));
        }
        return out;
    }
    // Posts the event and delivers it, but runs no reactive turn; a test whose expectation hangs
    // on an effect calls run_turn itself.
    void send(NodeId node, vesk_core::NodeEvent event) {
        vesk_core::post_event(node, std::move(event));
        vesk_core::pump_events();
    }

    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    std::vector<std::string> built_;
    vesk_reactive::OwnerKey scope_;
};

TEST_F(NavBuild, TheTravelConfigurationOnGtk) {
    const NavBuilt<Route> view = build(nav({"discover", "city-0", "city-1", "trip", "settings"}));
    EXPECT_EQ(view.decision.presentation, kSideBySide);
    EXPECT_FALSE(view.middle_column);
    const vesk_core::NavProps& props = nav_props(view.nav_node);
    EXPECT_EQ(props.title, "Places");
    EXPECT_EQ(props.presentation, 0);
    EXPECT_TRUE(props.automatic);
    EXPECT_TRUE(props.sidebar_toggle);
    EXPECT_FALSE(props.content_list);
    const std::optional<NodeId> menu = menu_node(view.nav_node);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(tree().node(*menu)->element_id, std::optional<std::string>("nav_menu"));
    const auto& menu_props = *std::any_cast<vesk_core::NavMenuProps>(&mock().widget(tree().node(*menu)->native_view)->props);
    EXPECT_EQ(menu_props.rows.titles, (std::vector<std::string>{"Tdiscover", "Tcity-0", "Tcity-1", "Ttrip", "Tsettings"}));
    EXPECT_TRUE(menu_props.entry_keys.empty());
    // The empty stack took the first row, whose page was built.
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"discover"}});
    EXPECT_EQ(built_, std::vector<std::string>{"discover"});
    // The node's value is the index of the row shown: 0 for discover.
    EXPECT_EQ(vesk_core::tree_node_value(view.nav_node), std::optional<std::int64_t>(0));
    // Sidebar page and one content page.
    EXPECT_EQ(mock().child_kinds(tree().node(view.nav_node)->native_view),
              (std::vector<std::string>{"vesk.nav_page", "vesk.nav_page"}));
    // A split puts the sidebar page in its sidebar column and the route's
    // page in the detail column.
    std::vector<int> columns;
    for (const NodeId child : tree().node(view.nav_node)->children) {
        columns.push_back(std::any_cast<vesk_core::NavPageProps>(&mock().widget(tree().node(child)->native_view)->props)->column);
    }
    EXPECT_EQ(columns, (std::vector<int>{0, 2}));
}

TEST_F(NavBuild, AMenuSelectionShowsTheRouteAndItsPage) {
    std::vector<std::string> reported;
    vesk_core::set_route_observer([&](std::string_view p, std::optional<std::string_view> detail) {
        reported.push_back(std::string(p) + "|" + std::string(detail.value_or("")));
    });
    // The empty stack takes the first row, so page "a" is built before the selection builds "c";
    // "b" is not built at all.
    const NavBuilt<Route> view = build(nav({"a", "b", "c"}));
    const NodeId menu = *menu_node(view.nav_node);
    send(menu, vesk_core::NodeEvent(vesk_core::event::Selected{2}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"c"}});
    EXPECT_EQ(built_, (std::vector<std::string>{"a", "c"}));
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), "c|Tc");
    // A split that folds by itself also hears whether the page is the
    // default one (update 9): not at first, then away on "c".
    EXPECT_EQ(nav_updates(view.nav_node),
              (std::vector<std::string>{"pushed Ta", "other 9", "pop", "pushed Tc", "other 9"}));
    send(menu, vesk_core::NodeEvent(vesk_core::event::Selected{7}));  // no such row
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"c"}});
    vesk_core::set_route_observer(std::nullopt);
}

// A pick is reported once, as the route path the core then shows: a key
// holding the characters that separate segments and queries is written
// escaped, so that what the recorder and the action echo write routes back
// to the same row, not to two levels or to a query.
TEST_F(NavBuild, APickedRouteIsReportedOnceAsTheRoutePathThatLeadsBackToIt) {
    // Mixes separators, a percent sign, a space, a plus and a two-byte UTF-8 letter, to tell apart
    // what is escaped from what is left as it is.
    const std::string key = "docs/caf\xC3\xA9 a+b?x=1&y%";
    const NavBuilt<Route> view = build(nav({"a", key, "c"}));
    const NodeId menu = *menu_node(view.nav_node);
    // The observer is set after the build, so the report for the first row is not among those
    // counted.
    std::vector<std::string> reported;
    vesk_core::set_route_observer([&](std::string_view p, std::optional<std::string_view> detail) {
        reported.push_back(std::string(p) + "|" + std::string(detail.value_or("")));
    });
    send(menu, vesk_core::NodeEvent(vesk_core::event::Selected{1}));
    vesk_reactive::Runtime::run_turn();
    // An extra notification for an unchanged route; the single entry expected below shows that it
    // is not reported again.
    vesk_core::notify_route_change();
    ASSERT_EQ(path_.get_untracked(), std::vector<Route>{Route{key}});
    // The slash, question mark, equals sign, ampersand and percent sign become %2F, %3F, %3D, %26
    // and %25. The accented letter, the space and the plus stay, and the slash escape is what
    // keeps the key one segment.
    const std::string written = "docs%2Fcaf\xC3\xA9 a+b%3Fx%3D1%26y%25";
    EXPECT_EQ(reported, std::vector<std::string>{written + "|T" + key});
    EXPECT_EQ(vesk_core::current_route_path(), std::optional<std::string>(written));

    // Moves to another row first, so that opening the written path has to change the stack back.
    send(menu, vesk_core::NodeEvent(vesk_core::event::Selected{2}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(vesk_core::open_url(written));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{key}});
}

// Walks through combinations of capability answers, style, override and row count, and checks
// which presentation the build decides on. For example six rows in Tabs style on a native drawer
// come out side by side, while three rows in Tabs style with the GTK-like answers come out tabbed.
TEST_F(NavBuild, PresentationCases) {
    struct Case {
        const char* what;
        std::map<Cap, CapSupport> answers;
        NavStyle style;
        std::uint8_t override_byte;
        std::size_t rows;
        std::uint8_t presentation;
    };
    const std::vector<Case> cases = {
        {"gtk, tabs style", {}, NavStyle::Tabs, 255, 3, kTabbed},
        {"native drawer, six rows, tabs", {{Cap::NavDrawer, CapSupport::Native}}, NavStyle::Tabs, 255, 6, kSideBySide},
        {"override 3 without tabs", {{Cap::NavTabs, CapSupport::Unsupported}}, NavStyle::Sidebar, 3, 3, kSideBySide},
    };
    for (const Case& c : cases) {
        // Answers stay in the mock between cases, so the common set is restored before a case lays
        // its own over it.
        answer_nav_caps_like_gtk();
        for (const auto& [cap, support] : c.answers) answer(cap, support);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < c.rows; ++i) keys.push_back("r" + std::to_string(i));
        Nav<Route> n = nav(keys);
        n.style = c.style;
        n.presentation_override = c.override_byte;
        // A child owner per case lets its effects be disposed here, before its node is removed,
        // while scope_ stays usable for the next case.
        const vesk_reactive::OwnerKey scope = vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
        const NavBuilt<Route> view = vesk_reactive::with_owner(scope, [&] { return std::move(n).build_view(root()); });
        EXPECT_EQ(view.decision.presentation, c.presentation) << c.what;
        if (c.presentation == kTabbed) {
            // Every row got its page, in row order.
            EXPECT_EQ(view.controller->host->pages->size(), c.rows) << c.what;
        }
        vesk_reactive::Owner::dispose(scope);
        vesk_core::tree_remove_node(view.nav_node);
        // The build takes the first row when the stack is empty; a route left over from this case
        // would stand in the way of that in the next one.
        path_.set({});
        built_.clear();
    }
}

// Restoring needs three things: text that parses, a route that is a row, and no launch link
// waiting. Otherwise the build falls back to the first row. The default route's empty text parses
// but is no row either, so it also ends at "a".
TEST_F(NavBuild, TheStoredRouteIsRestoredAndPersisted) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::vector<Route> stack;  // after the build, before the default choice
        bool link_pending;
    };
    const std::vector<Case> cases = {
        {"a stored row", "b", {Route{"b"}}, false},
        {"parses but is no row", "x", {Route{"a"}}, false},
        {"does not parse", "bad", {Route{"a"}}, false},
        {"the default route", "", {Route{"a"}}, false},
        {"a launch link is pending", "b", {Route{"a"}}, true},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<MemoryStore>();
        if (c.stored) store->values["main"] = *c.stored;
        vesk_core::install_nav_state_store(store);
        // The link has to be waiting before the build, which then passes over the stored "b" and
        // starts at "a".
        if (c.link_pending) vesk_core::store_pending_deep_link("c");
        path_.set({});
        Nav<Route> n = nav({"a", "b", "c"});
        n.restore_key = "main";
        const vesk_reactive::OwnerKey scope = vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
        const NavBuilt<Route> view = vesk_reactive::with_owner(scope, [&] { return std::move(n).build_view(root()); });
        EXPECT_EQ(path_.get_untracked(), c.stack) << c.what;
        // The build has already written its choice back: with "x" stored, main now holds "a".
        EXPECT_EQ(store->values["main"], c.stack.back().key) << c.what;
        path_.set({Route{"c"}});
        // Saving follows the stack; the turn lets the effects run before the store is read.
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(store->values["main"], "c") << c.what;
        // The effects go first; were the node removed earlier, they could still run against a node
        // that is gone.
        vesk_reactive::Owner::dispose(scope);
        vesk_core::tree_remove_node(view.nav_node);
        (void)vesk_core::take_pending_deep_link();
    }
}

TEST_F(NavBuild, TheRouteHandlerOpensRowsAndGoesBack) {
    const NavBuilt<Route> view = build(nav({"a", "b", "c"}));
    EXPECT_EQ(vesk_core::current_route_path(), std::optional<std::string>("a"));
    EXPECT_TRUE(vesk_core::open_url("b"));
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"b"}});
    // "zzz" parses as a Route but has no row, so the handler declines it and the stack stays.
    EXPECT_FALSE(vesk_core::open_url("zzz"));
    // Going back from "b" leads to the first row, not to an empty stack, and the stack has changed
    // by the time the call returns. At the first row there is nowhere left to go, so the next call
    // answers false.
    EXPECT_TRUE(vesk_core::navigate_back());
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    EXPECT_FALSE(vesk_core::navigate_back());  // already at the default route
    (void)view;
}

TEST_F(NavBuild, AViewWithoutRouteHandlingRegistersNoHandler) {
    Nav<Route> n = nav({"a"});
    n.handles_routes = false;
    // The count is taken before the build so that the comparison below shows this view did not add
    // itself.
    const std::uint64_t sidebars = sidebars_at_depth(0);
    build(std::move(n));
    EXPECT_EQ(vesk_core::current_route_path(), std::nullopt);
    EXPECT_EQ(sidebars_at_depth(0), sidebars);
}

// A view without entries has no first row to fall back to: the stack stays empty and no page is
// built, yet the sidebar menu is still there.
TEST_F(NavBuild, AnEmptyViewBuilds) {
    const NavBuilt<Route> view = build(Nav<Route>(path_));
    EXPECT_TRUE(path_.get_untracked().empty());
    EXPECT_TRUE(view.controller->host->pages->empty());
    EXPECT_TRUE(menu_node(view.nav_node).has_value());
}

TEST_F(NavBuild, ADynamicNodeFlagIsSentOnChange) {
    vesk_reactive::Signal<bool> flag(false);
    Nav<Route> n = nav({"a"});
    // The flag is a computed source, so the view has to follow it. The starting false is not sent
    // as an update; the change to true is sent once.
    n.node_flag = Source<bool>::computed([flag] { return flag.get(); });
    const NavBuilt<Route> view = build(std::move(n));
    flag.set(true);
    vesk_reactive::Runtime::run_turn();
    const std::vector<std::string> updates = nav_updates(view.nav_node);
    EXPECT_EQ(std::count(updates.begin(), updates.end(), "flag 1"), 1);
    EXPECT_EQ(std::count(updates.begin(), updates.end(), "flag 0"), 0);
}

}  // namespace
}  // namespace vesk_pieces::testing

namespace vesk_pieces::testing {
namespace {

// A view whose rows come from a dynamic group over a signal.
class NavRowsFollow : public NavBuild {
protected:
    Nav<Route> grouped() {
        // The function reads rows_ with get, which subscribes the effect that calls it; a write to
        // rows_ is then enough to make the view ask for its rows again.
        auto group = std::make_shared<const std::function<std::vector<NavItem<Route>>()>>([this] {
            std::vector<NavItem<Route>> items;
            for (const auto& [key, title] : rows_.get()) items.emplace_back(Route{key}, vesk_core::Text(title));
            return items;
        });
        return std::move(nav({})).group(group);
    }
    // The sidebar's rows updates: "full" or the changed rows, with the
    // selection after a colon.
    std::vector<std::string> menu_updates(NodeId menu) {
        std::vector<std::string> out;
        for (const std::any& update : mock().updates_of(tree().node(menu)->native_view)) {
            const auto* u = std::any_cast<vesk_core::NavMenuUpdate>(&update);
            if (!u) continue;
            using M = vesk_core::NavMenuUpdate;
            // Without a list of changed rows the whole menu is reloaded; with one, the row numbers
            // follow, as in "rows 1".
            auto describe = [](const vesk_core::NavMenuModel& m) {
                if (!m.changed_rows) return std::string("full");
                std::string s = "rows";
                for (std::uint32_t r : *m.changed_rows) s += " " + std::to_string(r);
                return s;
            };
            if (const auto* m = std::get_if<M::Model>(&u->value)) out.push_back(describe(m->model) + ":-");
            else if (const auto* sm = std::get_if<M::SelectedModel>(&u->value))
                out.push_back(describe(sm->model) + ":" + std::to_string(sm->selected));
            else if (const auto* p = std::get_if<M::Progress>(&u->value)) {
                // Fractions are cut to three characters, so 0.5 reads "0.5" and 1 reads "1.0"; a
                // row without a fraction reads "none".
                std::string s = "progress";
                for (const auto& [row, fraction] : p->rows)
                    s += " " + std::to_string(row) + "=" + (fraction ? std::to_string(*fraction).substr(0, 3) : "none");
                out.push_back(s);
            } else if (const auto* mk = std::get_if<M::Marks>(&u->value)) {
                std::string s = "marks";
                for (std::uint64_t row : mk->rows) s += " " + std::to_string(row);
                out.push_back(s);
            }
        }
        return out;
    }
    // Writes the rows and runs the turn in one step, so a view already built has reacted when this
    // returns.
    void rows(std::vector<std::pair<std::string, std::string>> next) {
        rows_.set(std::move(next));
        vesk_reactive::Runtime::run_turn();
    }

    vesk_reactive::Signal<std::vector<std::pair<std::string, std::string>>> rows_{
        std::vector<std::pair<std::string, std::string>>{{"a", "A"}, {"b", "B"}, {"c", "C"}}};
};

TEST_F(NavRowsFollow, ChangedTitlesRefreshRowsAndNewKeysReload) {
    const NavBuilt<Route> view = build(grouped());
    const NodeId menu = *menu_node(view.nav_node);
    // Same keys in the same order, with one new title: row 1 is refreshed and the selection stays
    // at row 0, giving "rows 1:0".
    rows({{"a", "A"}, {"b", "Bee"}, {"c", "C"}});
    rows({{"a", "A"}, {"b", "Bee"}, {"c", "C"}});  // unchanged: nothing sent
    rows({{"a", "A"}, {"c", "C"}, {"b", "Bee"}});  // new keys: a full reload
    // The first run reloads the menu whole.
    EXPECT_EQ(menu_updates(menu), (std::vector<std::string>{"full:0", "rows 1:0", "full:0"}));
    EXPECT_EQ(*view.controller->host->row_titles, (std::vector<std::string>{"A", "C", "Bee"}));
}

// Rows loaded after the build (read from disk, fetched): the stored route
// waits for them instead of being written over by the empty start, and is
// shown when its row arrives; a stored route the loaded rows lack gives way
// to the default.
TEST_F(NavRowsFollow, AStoredRouteWaitsForRowsStillLoading) {
    struct Case {
        const char* what;
        std::string stored;
        std::vector<std::pair<std::string, std::string>> loaded;
        // stack and kept are what the route stack and the store hold after the rows arrive.
        std::vector<Route> stack;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"its row arrives", "b", {{"a", "A"}, {"b", "B"}}, {Route{"b"}}, "b"},
        {"its row is gone", "z", {{"a", "A"}, {"b", "B"}}, {Route{"a"}}, "a"},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<MemoryStore>();
        store->values["main"] = c.stored;
        vesk_core::install_nav_state_store(store);
        path_.set({});
        rows({});
        Nav<Route> n = grouped();
        n.restore_key = "main";
        const vesk_reactive::OwnerKey scope = vesk_reactive::with_owner(scope_, [] { return vesk_reactive::Owner::create(); });
        const NavBuilt<Route> view = vesk_reactive::with_owner(scope, [&] { return std::move(n).build_view(root()); });
        vesk_reactive::Runtime::run_turn();
        // With no rows to compare against, the stored text must survive both the build and a turn.
        EXPECT_EQ(store->values["main"], c.stored) << c.what;
        // Now the choice is made: "b" is found and shown, while "z" is missing, so the view takes
        // "a" and the store is overwritten with it.
        rows(c.loaded);
        EXPECT_EQ(path_.get_untracked(), c.stack) << c.what;
        EXPECT_EQ(store->values["main"], c.kept) << c.what;
        vesk_reactive::Owner::dispose(scope);
        vesk_core::tree_remove_node(view.nav_node);
    }
    // The store is installed globally; taking it out keeps later tests from restoring a route from
    // it.
    vesk_core::install_nav_state_store(nullptr);
}

TEST_F(NavRowsFollow, RemovingTheCurrentRouteDisposesItsPageAndShowsTheDefault) {
    // A route already on the stack wins over the first row, so the build shows "b" and not "a".
    path_.set({Route{"b"}});
    const NavBuilt<Route> view = build(grouped());
    EXPECT_EQ(built_, std::vector<std::string>{"b"});
    rows({{"a", "A"}, {"c", "C"}});
    // The top route is no row any more: its page went and nothing is shown.
    EXPECT_TRUE(view.controller->host->pages->empty());
    EXPECT_FALSE(view.controller->host->current_key->has_value());
    EXPECT_EQ(vesk_core::tree_node_value(view.nav_node), std::nullopt);
}

// A shown route that leaves the sidebar and comes back, again and again (a
// trip deleted while open, then undone): each time its page goes as a
// replaced page does, popped with its back handler, so the view keeps one
// handler for the one page it shows and the native stack one page.
TEST_F(NavRowsFollow, ARouteLeavingTheSidebarTakesItsBackHandlerAndNativePageAlong) {
    path_.set({Route{"b"}});
    const NavBuilt<Route> view = build(grouped());
    // Bound once and read after the changes below: the host's list is shared, so the sizes are
    // current.
    const auto& handlers = view.controller->host->back_handlers;
    // Counts pushes minus pops over all updates since the build, which gives the depth of the
    // backend's own page stack.
    auto pages_on_native_stack = [&] {
        std::int64_t depth = 0;
        for (const std::string& update : nav_updates(view.nav_node)) {
            if (update.rfind("pushed ", 0) == 0) ++depth;
            if (update == "pop") --depth;
        }
        return depth;
    };
    ASSERT_EQ(handlers->size(), 1u);
    // Repeated, because leftovers would add up from round to round; the depth and the handler
    // count would then drift from 0 and 1.
    for (int round = 0; round < 3; ++round) {
        rows({{"a", "A"}, {"c", "C"}});
        EXPECT_TRUE(view.controller->host->pages->empty()) << round;
        EXPECT_TRUE(handlers->empty()) << round;
        EXPECT_EQ(pages_on_native_stack(), 0) << round;
        rows({{"a", "A"}, {"b", "B"}, {"c", "C"}});
        EXPECT_EQ(view.controller->host->pages->size(), 1u) << round;
        EXPECT_EQ(handlers->size(), 1u) << round;
        EXPECT_EQ(pages_on_native_stack(), 1) << round;
    }
    // One build at the start and one for each of the three returns; the page that went is not
    // reused.
    EXPECT_EQ(built_, (std::vector<std::string>{"b", "b", "b", "b"}));
}

TEST_F(NavRowsFollow, AKeptPageSurvivesOnlyWithTheKeepPredicate) {
    for (bool keep : {false, true}) {
        path_.set({Route{"x"}});
        Nav<Route> n = grouped();
        // With the predicate the page of "x" outlives its row; without it the page goes when the
        // row does.
        if (keep) n.keep_page_predicate = std::make_shared<const std::function<bool(const Route&)>>(
                      [](const Route& r) { return r.key == "x"; });
        rows({{"a", "A"}, {"x", "X"}});
        const NavBuilt<Route> view = build(std::move(n));
        ASSERT_EQ(view.controller->host->pages->size(), 1u) << keep;
        rows({{"a", "A"}, {"b", "B"}});
        EXPECT_EQ(view.controller->host->pages->size(), keep ? 1u : 0u) << keep;
        // Stops the first view before the second pass changes the same path_ and rows_, and puts a
        // fresh owner in scope_ so that the next build and TearDown have one.
        vesk_reactive::Owner::dispose(scope_);
        scope_ = vesk_reactive::Owner::create();
    }
}

TEST_F(NavRowsFollow, ProgressAndMarksFollowTheRowsRevision) {
    // Fractions outside the range are brought into it: -0.5 is sent as 0 and 2.0 as 1, while NaN
    // is sent as no fraction. "zzz" is not a row and is dropped.
    vesk_reactive::Signal<std::vector<std::pair<Route, std::optional<double>>>> progress(
        std::vector<std::pair<Route, std::optional<double>>>{{Route{"a"}, std::nan("")},
                                                             {Route{"b"}, -0.5},
                                                             {Route{"c"}, 2.0},
                                                             {Route{"zzz"}, 0.5}});
    Nav<Route> n = grouped();
    n.row_progress = std::make_shared<const std::function<std::vector<std::pair<Route, std::optional<double>>>()>>(
        [progress] { return progress.get(); });
    // The marks name c, a, c and the unknown x; what is sent is "0 2", the row numbers in order,
    // without the repeat or the stranger.
    n.row_marks = std::make_shared<const std::function<std::vector<Route>()>>(
        [] { return std::vector<Route>{Route{"c"}, Route{"a"}, Route{"c"}, Route{"x"}}; });
    const NavBuilt<Route> view = build(std::move(n));
    const NodeId menu = *menu_node(view.nav_node);
    EXPECT_EQ(menu_updates(menu),
              (std::vector<std::string>{"full:0", "progress 0=none 1=0.0 2=1.0", "marks 0 2"}));
    rows({{"a", "Aa"}, {"b", "B"}, {"c", "C"}});  // the revision moves: both are sent again
    EXPECT_EQ(menu_updates(menu),
              (std::vector<std::string>{"full:0", "progress 0=none 1=0.0 2=1.0", "marks 0 2", "rows 0:0",
                                        "progress 0=none 1=0.0 2=1.0", "marks 0 2"}));
}

TEST_F(NavRowsFollow, TabbedPagesFollowTheRowOrder) {
    answer(Cap::NavTabs, CapSupport::Native);
    Nav<Route> n = grouped();
    n.presentation_override = 2;
    const NavBuilt<Route> view = build(std::move(n));
    auto keys = [&] {
        std::vector<std::string> out;
        for (const PageEntry& page : *view.controller->host->pages) out.push_back(page.key);
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "b", "c"}));
    // The three pages exist already; the new row order moves them and leaves their number alone.
    rows({{"c", "C"}, {"a", "A"}, {"b", "B"}});
    EXPECT_EQ(keys(), (std::vector<std::string>{"c", "a", "b"}));
    // Two rows with one key name one page twice: the pages keep their order.
    rows({{"c", "C"}, {"c", "C2"}, {"a", "A"}, {"b", "B"}});
    EXPECT_EQ(keys(), (std::vector<std::string>{"c", "a", "b"}));
}

// --- The view's own events and the menu's -------------------------------------------

TEST_F(NavBuild, BackWithdrawsPresentedContentOrRunsTheLastHandler) {
    // Presented content is withdrawn when the toggle is set, the request is not native and a
    // single handler is left. With two handlers the last one runs with byte 0, with a native
    // request it runs with byte 1, and with no handler nothing happens.
    struct Case {
        bool native;
        bool toggle;
        int handlers;
        bool presented_after;
        // The bytes the last handler got; a call to an earlier one would show up as -1.
        std::vector<int> called;
    };
    const std::vector<Case> cases = {
        {false, true, 1, false, {}},
        {false, true, 2, true, {0}},
        {true, true, 1, true, {1}},
        {true, false, 0, true, {}},
    };
    for (const Case& c : cases) {
        vesk_reactive::Signal<bool> presented(true);
        auto toggle = std::make_shared<bool>(c.toggle);
        auto handlers = std::make_shared<std::vector<NavBackHandler>>();
        std::vector<int> called;
        for (int i = 0; i < c.handlers; ++i)
            handlers->push_back(std::make_shared<const std::function<void(std::uint8_t)>>(
                [&called, i, &c](std::uint8_t byte) { called.push_back(i == c.handlers - 1 ? byte : -1); }));
        // Calls the event function directly, without a view, so the toggle, the handlers and the
        // binding are exactly what the case says.
        nav_event<Route>(vesk_core::NodeEvent(vesk_core::event::BackRequested{c.native}), toggle, handlers,
                         vesk_reactive::Binding<bool>::from_signal(presented));
        EXPECT_EQ(presented.get_untracked(), c.presented_after) << c.native << c.handlers;
        EXPECT_EQ(called, c.called) << c.native << c.handlers;
    }
}

TEST_F(NavBuild, MenuRowMovesAskBothRowsAndTheReorderRuleRefuses) {
    std::vector<std::string> asked;
    std::vector<std::string> moves;
    NavReorder<Route> reorder;
    reorder.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>([&](const Route& r) {
        // Logs whom the rule was asked about; "fixed" gets 0, which refuses the move, and the
        // others get 1.
        asked.push_back(r.key);
        return static_cast<std::uint8_t>(r.key == "fixed" ? 0 : 1);
    });
    reorder.on_move = std::make_shared<const std::function<void(Route, Route)>>(
        [&](Route a, Route b) { moves.push_back(a.key + ">" + b.key); });
    const std::vector<Route> routes{Route{"fixed"}, Route{"a"}, Route{"b"}};
    nav_menu_moved(routes, reorder, 0, 1);  // the first is fixed: the second is not asked
    // "a" may move but its target "fixed" may not, so both are asked and on_move is not run.
    nav_menu_moved(routes, reorder, 1, 0);
    nav_menu_moved(routes, reorder, 1, 2);
    nav_menu_moved(routes, reorder, 1, 3);  // out of range
    EXPECT_EQ(asked, (std::vector<std::string>{"fixed", "a", "fixed", "a", "b"}));
    EXPECT_EQ(moves, std::vector<std::string>{"a>b"});
}

TEST_F(NavBuild, AGatedMenuSelectionShowsTheContentLayerOnlyForAcceptedRoutes) {
    for (bool accepted : {true, false}) {
        vesk_reactive::Signal<bool> presented(false);
        // A bare navigation node takes the place of a built view and receives the updates; a new
        // one per pass starts with none recorded.
        const NodeId nav_node = vesk_core::add_node(root(), "vesk.nav", std::any(vesk_core::NavProps{}),
                                                    std::make_shared<NavLayout>(vesk_core::NavSplitState{}), {}, true);
        NavMenu<Route> menu;
        menu.path = path_;
        menu.row_routes = std::make_shared<std::vector<Route>>(std::vector<Route>{Route{"a"}, Route{"b"}});
        // One title for two routes, so row 1 has a route but no title to show.
        menu.row_titles = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"A"});
        menu.presentation = std::make_shared<std::uint8_t>(kStacked);
        menu.nav_node = nav_node;
        menu.content_gating = true;
        menu.content_presented = vesk_reactive::Binding<bool>::from_signal(presented);
        menu.route_predicate = std::make_shared<const std::function<bool(const Route&)>>(
            [accepted](const Route&) { return accepted; });
        int after = 0;
        menu.after_select = std::make_shared<const std::function<void()>>([&] { ++after; });
        nav_menu_select(menu, 1);  // past the titles: navigation without a title
        EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"b"}});
        EXPECT_EQ(after, 1);
        // The route is written and after_select runs in both passes; the predicate decides whether
        // the update that shows the content layer is sent.
        EXPECT_EQ(nav_updates(nav_node), accepted ? std::vector<std::string>{"other 8"} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vesk_pieces::testing


namespace vesk_pieces::testing {
namespace {

class SidebarRowPieces : public PieceTest {};

TEST_F(SidebarRowPieces, TheIconFollowsItsFileOrSymbolFormAndTheMarksSwapTheBadge) {
    SidebarRow<Route> item;
    item.route = Route{"a"};
    item.key = "item:a";
    item.title = "A";
    item.icon_name = "/icons/a.svg";
    item.badge = "3";
    vesk_reactive::Signal<SidebarRow<Route>> row(item);
    vesk_reactive::Signal<std::string> key(std::string("item:a"));
    // A handle reads the row and its key through signals, so writing row changes what an already
    // built row piece shows.
    const SidebarHandle<Route> handle(row, key);
    vesk_reactive::Signal<std::vector<Route>> marked(std::vector<Route>{});
    const RouteMarks<Route> marks =
        std::make_shared<const std::function<std::vector<Route>()>>([marked] { return marked.get(); });
    const SidebarRowContent<Route> content = sidebar_row_content<Route>(marks, std::nullopt, false);
    EXPECT_FALSE(content.is_header(handle));
    const NodeId node = build_boxed(content.item(handle), root());
    std::optional<NodeId> image;
    auto kinds = [&] {
        std::vector<std::string> out;
        // A std::function, because the lambda has to call itself by name. It also notes the last
        // image found, which later checks read.
        std::function<void(NodeId)> walk = [&](NodeId n) {
            const std::string& kind = tree().node(n)->kind;
            if (kind == "vesk.image") image = n;
            if (kind == "vesk.image" || kind == "vesk.label") out.push_back(kind);
            for (NodeId child : children(n)) walk(child);
        };
        walk(node);
        return out;
    };
    // Image, title and badge; once the route is marked, the badge label is gone and two remain.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"vesk.image", "vesk.label", "vesk.label"}));
    item.icon_name = "star";  // a symbol now
    row.set(item);
    marked.set({Route{"a"}});  // marked: the badge gives way to a spacer
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(kinds(), (std::vector<std::string>{"vesk.image", "vesk.label"}));
    ASSERT_TRUE(image.has_value());
    // image was set by the last walk, so this reads the icon after the change; it now names a
    // symbol, not a file.
    const auto* props = std::any_cast<vesk_core::ImageProps>(&mock().widget(tree().node(*image)->native_view)->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->content, vesk_core::ImageContent{std::string("star")});
}

// A list or sections sidebar shows the view's row progress on the row's
// icon, as the backend's menu does: a ring while the source gives the row's
// route a number, an empty square while it names the route without one,
// nothing while it does not name it. A row without an icon has no place
// for it.
TEST_F(SidebarRowPieces, TheRowsProgressIsLaidOverItsIcon) {
    using Progress = std::vector<std::pair<Route, std::optional<double>>>;
    vesk_reactive::Signal<Progress> progress(Progress{});
    const RouteProgress<Route> source = std::make_shared<const std::function<Progress()>>([progress] { return progress.get(); });
    for (const bool in_tree : {false, true}) {
        for (const bool with_icon : {true, false}) {
            progress.set({});
            SidebarRow<Route> item;
            item.route = Route{"a"};
            item.key = "item:a";
            item.title = "A";
            if (with_icon) item.icon_name = "star";
            vesk_reactive::Signal<SidebarRow<Route>> row(item);
            vesk_reactive::Signal<std::string> key(std::string("item:a"));
            const SidebarHandle<Route> handle(row, key);
            const SidebarRowContent<Route> content = sidebar_row_content<Route>(std::nullopt, source, in_tree);
            const NodeId node = build_boxed(content.item(handle), root());
            // The leading part: "image", "ring" and "square" for a framed
            // empty piece laid over it.
            auto leading = [&] {
                std::vector<std::string> out;
                std::function<void(NodeId)> walk = [&](NodeId n) {
                    const std::string& kind = tree().node(n)->kind;
                    if (kind == "vesk.image") out.push_back("image");
                    if (kind == "vesk.canvas") out.push_back("ring");
                    const auto* node = tree().node(n);
                    // An empty layout node inside a wrapper of its own (the
                    // frame), not an empty region.
                    const auto* parent = tree().node(node->parent);
                    // Told from an empty region by its parent: the square sits alone in a layout
                    // node that has a layout of its own, while the square's layout is the default
                    // one.
                    if (node->children.empty() && dynamic_cast<vesk_core::DefaultLayout*>(node->behaviour.get()) &&
                        parent->kind == "vesk.layout" && parent->children.size() == 1 &&
                        !dynamic_cast<vesk_core::DefaultLayout*>(parent->behaviour.get()))
                        out.push_back("square");
                    for (NodeId child : children(n)) walk(child);
                };
                walk(node);
                return out;
            };
            const std::string what = std::string(in_tree ? "tree" : "list") + (with_icon ? " with icon" : " without");
            const std::vector<std::string> bare = with_icon ? std::vector<std::string>{"image"} : std::vector<std::string>{};
            // Without an icon the expected result is the bare row, whatever the progress says.
            auto plus = [&](const char* part) {
                std::vector<std::string> out = bare;
                if (with_icon) out.push_back(part);
                return out;
            };
            EXPECT_EQ(leading(), bare) << what;
            progress.set({{Route{"b"}, 0.5}});
            vesk_reactive::Runtime::run_turn();
            EXPECT_EQ(leading(), bare) << what;
            // The row is found by its route, not by its place in the list: a comes second here.
            progress.set({{Route{"b"}, 0.5}, {Route{"a"}, 0.25}});
            vesk_reactive::Runtime::run_turn();
            EXPECT_EQ(leading(), plus("ring")) << what;
            // Naming a without a number is a state of its own, different from leaving a out, which
            // is the next step.
            progress.set(Progress{{Route{"a"}, std::optional<double>()}});
            vesk_reactive::Runtime::run_turn();
            EXPECT_EQ(leading(), plus("square")) << what;
            progress.set({});
            vesk_reactive::Runtime::run_turn();
            EXPECT_EQ(leading(), bare) << what;
            vesk_core::tree_remove_node(node);
        }
    }
}

// A row's icon shows the tint the row has now: a list cell rebound to
// another row as the sidebar scrolls, or a row whose status colour comes
// and goes, must neither keep the colour of the row it showed before nor
// stay uncoloured when a tint arrives. Both icon forms, both pairs.
TEST_F(SidebarRowPieces, TheIconTakesAndDropsTheRowsTintAsTheRowChanges) {
    const vesk_core::ThemeColor red = vesk_core::ThemeColor::role(3);
    const vesk_core::ThemeColor blue = vesk_core::ThemeColor::role(5);
    for (const bool alternate : {false, true}) {
        for (const std::string name : {"/icons/a.svg", "star"}) {
            SidebarRow<Route> item;
            item.route = Route{"a"};
            item.key = "item:a";
            (alternate ? item.alternate_icon_name : item.icon_name) = name;
            vesk_reactive::Signal<SidebarRow<Route>> row(item);
            vesk_reactive::Signal<std::string> key(std::string("item:a"));
            const SidebarHandle<Route> handle(row, key);
            const NodeId region = build_boxed(box_piece(nav_dynamic_row<Route>(handle, alternate)), root());
            // The colour the row's icon shows: its props, then its updates.
            auto shown = [&]() -> std::optional<vesk_core::ThemeColor> {
                // The image is searched for on each call, because a change of the row may have
                // replaced its node.
                std::optional<NodeId> image;
                std::function<void(NodeId)> walk = [&](NodeId n) {
                    if (tree().node(n)->kind == "vesk.image") image = n;
                    for (NodeId child : children(n)) walk(child);
                };
                walk(region);
                // No image reads the same as no tint; the red and blue steps are the ones that
                // prove an image is there.
                if (!image) return std::nullopt;
                const vesk_core::ViewRef view = tree().node(*image)->native_view;
                // Starts from the tint the image was built with and lets later Tint updates
                // replace it, the last one winning. The check therefore holds whether the view
                // rebuilds the image or updates it.
                std::optional<vesk_core::ThemeColor> tint =
                    std::any_cast<vesk_core::ImageProps>(&mock().widget(view)->props)->tint;
                for (const std::any& update : mock().updates_of(view)) {
                    const auto* u = std::any_cast<vesk_core::ImageUpdate>(&update);
                    if (const auto* t = u ? std::get_if<vesk_core::ImageUpdate::Tint>(&u->value) : nullptr)
                        tint = t->tint;
                }
                return tint;
            };
            const std::string what = name + (alternate ? " alternate" : " primary");
            EXPECT_EQ(shown(), std::nullopt) << what;
            // From no tint the row goes to red, to blue, to none and to red again, which covers a
            // tint arriving, changing, leaving and arriving a second time.
            for (const std::optional<vesk_core::ThemeColor>& tint :
                 {std::optional(red), std::optional(blue), std::optional<vesk_core::ThemeColor>(), std::optional(red)}) {
                (alternate ? item.alternate_icon_tint : item.icon_tint) = tint;
                row.set(item);
                vesk_reactive::Runtime::run_turn();
                EXPECT_EQ(shown(), tint) << what;
            }
            vesk_core::tree_remove_node(region);
        }
    }
}

}  // namespace
}  // namespace vesk_pieces::testing

namespace vesk_pieces::testing {
namespace {

TEST_F(NavBuild, ThePresentationFollowsTheWindowOrTheBackend) {
    // Re-presentation native: the effect recomputes from the size class.
    answer(Cap::NavRepresent, CapSupport::Native);
    // The size class is in place before the build, so the view starts side by side; the change
    // below from 2 to 0 then folds it to stacked.
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 2});
    const NavBuilt<Route> view = build(nav({"a", "b"}));
    EXPECT_EQ(*view.controller->host->presentation, kSideBySide);
    vesk_core::set_size_class(root(), vesk_core::SizeClasses{1, 0});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(*view.controller->host->presentation, kStacked);
    EXPECT_EQ(nav_updates(view.nav_node).back(), "other 4");

    // Partial: the backend says where it switched to.
    answer(Cap::NavRepresent, CapSupport::Partial);
    const NavBuilt<Route> partial = build(nav({"a", "b"}));
    // With a partial answer the switch comes as an event from the backend, and the view takes over
    // the presentation named in it without a turn being run here.
    send(partial.nav_node, vesk_core::NodeEvent(vesk_core::event::Kind34{kTabbed}));
    EXPECT_EQ(*partial.controller->host->presentation, kTabbed);
    // The tabbed form needs a page for both rows, so the one not yet shown is built as well.
    EXPECT_EQ(partial.controller->host->pages->size(), 2u);
}

TEST_F(NavBuild, TheSidebarToggleIsRequestedWhileContentIsPresentedBesideIt) {
    vesk_reactive::Signal<bool> presented(false);
    Nav<Route> n = nav({"a", "b"});
    n.content_presented = vesk_reactive::Binding<bool>::from_signal(presented);
    n.content_list_builder = std::make_shared<const std::function<BoxedPiece()>>(
        [] { return box_piece(SizedPiece(1, 1)); });
    // Set before the build, which then makes no middle column although a content list builder is
    // given.
    answer(Cap::NavContentList, CapSupport::Unsupported);  // no middle column
    const NavBuilt<Route> view = build(std::move(n));
    EXPECT_FALSE(view.middle_column);
    EXPECT_EQ(vesk_core::tree_sidebar_toggle_requests(view.nav_node), 0);
    presented.set(true);
    vesk_reactive::Runtime::run_turn();
    // The presented content turns the toggle state on and adds one request to the node.
    EXPECT_TRUE(*view.sidebar_toggle_state);
    EXPECT_EQ(vesk_core::tree_sidebar_toggle_requests(view.nav_node), 1);
    // Back with the one page handler withdraws the presented content.
    send(view.nav_node, vesk_core::NodeEvent(vesk_core::event::BackRequested{false}));
    vesk_reactive::Runtime::run_turn();
    EXPECT_FALSE(presented.get_untracked());
    // The count falls back to 0, so a request is held while content is presented and released when
    // it is withdrawn.
    EXPECT_EQ(vesk_core::tree_sidebar_toggle_requests(view.nav_node), 0);
}

}  // namespace
}  // namespace vesk_pieces::testing


namespace vesk_pieces::testing {
namespace {

// Tests the sidebar's functions directly on signals, with no view built. rows_ holds the flattened
// rows, headers among the items, path_ the route stack, which starts at "b", and asked_ the keys
// the mobility rule was asked about.
class SidebarCallables : public PieceTest {
protected:
    // [header:s, a, fixed, header:t, b]; "" is the default route's row.
    void SetUp() override {
        PieceTest::SetUp();
        std::vector<SidebarRow<Route>> records;
        auto item = [](const std::string& key) {
            SidebarRow<Route> r;
            r.route = Route{key};
            r.key = "item:" + key;
            r.title = "T" + key;
            return r;
        };
        auto header = [](const std::string& id) {
            SidebarRow<Route> r;
            r.key = "header:" + id;
            r.title = "S" + id;
            return r;
        };
        // The tests count in these indices: 0 header s, 1 the default route's item, 2 a, 3 fixed,
        // 4 header t, 5 b.
        records = {header("s"), item(""), item("a"), item("fixed"), header("t"), item("b")};
        rows_.set(records);
        reorder_.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>([this](const Route& r) {
            asked_.push_back(r.key);
            // 0 pins a row; the other rows here answer 1 and may move.
            return static_cast<std::uint8_t>(r.key == "fixed" ? 0 : 1);
        });
    }
    SidebarRowsSignal<Route> rows_{std::vector<SidebarRow<Route>>{}};
    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{Route{"b"}}};
    vesk_reactive::Signal<std::uint64_t> revision_{std::uint64_t{0}};
    NavReorder<Route> reorder_;
    std::vector<std::string> asked_;
};

TEST_F(SidebarCallables, ActivationGrowsTheRevisionAndShowsOnlyItemRows) {
    struct Case {
        std::string key;
        std::vector<Route> stack;
    };
    // The cases share path_ and run in order. The header and the unknown key come first and must
    // leave "b" in place; "item:" comes last and yields an empty stack, not a stack holding the
    // default route.
    for (const Case& c : {Case{"header:s", {Route{"b"}}}, Case{"item:zzz", {Route{"b"}}},
                          Case{"item:a", {Route{"a"}}}, Case{"item:", {}}}) {
        const std::uint64_t before = revision_.get_untracked();
        sidebar_activate<Route>(revision_, rows_, path_, c.key);
        EXPECT_EQ(revision_.get_untracked(), before + 1) << c.key;
        EXPECT_EQ(path_.get_untracked(), c.stack) << c.key;
    }
}

TEST_F(SidebarCallables, SelectionIsTheTopRoutesRowCountingHeaders) {
    EXPECT_EQ(sidebar_selection<Route>(revision_, rows_, path_), std::vector<std::uint64_t>{5});
    path_.set({});  // the default route's row
    EXPECT_EQ(sidebar_selection<Route>(revision_, rows_, path_), std::vector<std::uint64_t>{1});
    // A route with no row gives an empty selection rather than an old or a first row.
    path_.set({Route{"x"}});
    EXPECT_TRUE(sidebar_selection<Route>(revision_, rows_, path_).empty());
}

TEST_F(SidebarCallables, MovesStopAtHeadersFixedRowsAndTheEnd) {
    struct Case {
        std::size_t from, to;
        bool allowed;
        std::vector<std::string> asked;
    };
    // The expected questions follow a walk from the lower index to the higher that ends at the
    // first refusal. From 2 to 5 that is a, then fixed, which ends it before the header at 4 is
    // reached. Target 6 equals the number of rows and is refused without asking; a move of a row
    // onto itself asks about that one row.
    const std::vector<Case> cases = {
        {2, 2, true, {"a"}},
        {2, 6, false, {}},
        {1, 2, true, {"", "a"}},
        {2, 5, false, {"a", "fixed"}},
        {5, 4, false, {}},  // the header at 4 blocks before b is asked
    };
    for (const Case& c : cases) {
        asked_.clear();
        EXPECT_EQ(sidebar_can_move<Route>(rows_, reorder_, c.from, c.to), c.allowed) << c.from << "->" << c.to;
        EXPECT_EQ(asked_, c.asked) << c.from << "->" << c.to;
    }
}

TEST_F(SidebarCallables, TreeSelectionTakesTheFirstItemKeyAndTitlesByKey) {
    int after = 0;
    auto after_select = std::make_shared<const std::function<void()>>([&] { ++after; });
    // The header is passed over and the first item key wins, so "item:b" has no effect.
    sidebar_select<Route>(rows_, path_, after_select, {"header:s", "item:a", "item:b"});
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    EXPECT_EQ(after, 1);
    // A selection of headers alone does not run after_select, so the count stays 1.
    sidebar_select<Route>(rows_, path_, after_select, {"header:t"});
    EXPECT_EQ(after, 1);
    EXPECT_EQ(sidebar_row_title<Route>(rows_, "header:t"), "St");
    EXPECT_EQ(sidebar_row_title<Route>(rows_, "item:zzz"), "");
}

}  // namespace
}  // namespace vesk_pieces::testing

