// The navigation view's model: flattening, sidebar rows and their keys, the
// reorder rule, scopes and the presentation decision.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_presentation.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::CapSupport;

// The smallest type that meets NavRoute. Its path is the key itself, so the row keys expected
// below can be read straight from the item names. path() returns a view into key, so the view must
// not outlive the route.
struct TestRoute {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<TestRoute> parse(std::string_view text) {
        // Gives parse one input it refuses; any other text, the empty string included, becomes a
        // route.
        if (text == "bad") return std::nullopt;
        return TestRoute{std::string(text)};
    }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const TestRoute&, const TestRoute&) = default;
};
// Stops the build here, with one plain message, if the concept and this test type drift apart,
// rather than deep inside the Nav templates.
static_assert(NavRoute<TestRoute>);

// The title is derived from the key, so a test can tell a row's title from its key: "a" gets "a
// title".
NavItem<TestRoute> item(std::string key, std::optional<NavSection> section = std::nullopt) {
    NavItem<TestRoute> i(TestRoute{key}, vesk_core::Text(key + " title"));
    i.section = std::move(section);
    return i;
}

// Folds a row's key and the key of the section it sits in into one string, so one comparison
// checks both: "item:b in header:b" is item b below that header. Rows without a section_key,
// headers among them, show their key alone.
std::vector<std::string> keys(const std::vector<SidebarRow<TestRoute>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.key + (row.section_key ? " in " + *row.section_key : ""));
    return out;
}

// The path signal is empty because flattening is checked here without any page pushed. The model
// is a temporary, so the rows are returned by value.
NavRows<TestRoute> flatten(std::vector<NavItem<TestRoute>> items) {
    Nav<TestRoute> nav(vesk_reactive::Signal<std::vector<TestRoute>>(std::vector<TestRoute>{}));
    return std::move(nav).items(std::move(items)).make_model()->flatten();
}

class NavModelTest : public PieceTest {};

TEST_F(NavModelTest, RowsWithoutSectionsAreItemRowsKeyedByRoute) {
    std::vector<NavItem<TestRoute>> items{item("discover"), item("city-0"), item("city-27"), item("trip"),
                                          item("settings")};
    const auto rows = sidebar_row_keys(flatten(std::move(items)));
    EXPECT_EQ(keys(rows), (std::vector<std::string>{"item:discover", "item:city-0", "item:city-27", "item:trip",
                                                    "item:settings"}));
    EXPECT_EQ(rows[1].title, "city-0 title");
    EXPECT_EQ(rows[1].route, TestRoute{"city-0"});
}

// A section runs on until another item opens one: c and e declare none, yet land under the headers
// opened by b and d. The header's key uses the section id when there is one ("header:mine") and
// otherwise the key of the item that opened it ("header:b"). Item a comes before any section and
// belongs to none.
TEST_F(NavModelTest, SectionsOpenWithAHeaderKeyedByIdOrByTheOpeningRoute) {
    std::vector<NavItem<TestRoute>> items{item("a"), item("b", NavSection{std::nullopt, "Places"}), item("c"),
                                          item("d", NavSection{"mine", "Mine"}), item("e")};
    const auto rows = sidebar_row_keys(flatten(std::move(items)));
    EXPECT_EQ(keys(rows), (std::vector<std::string>{"item:a", "header:b", "item:b in header:b", "item:c in header:b",
                                                    "header:mine", "item:d in header:mine",
                                                    "item:e in header:mine"}));
    EXPECT_TRUE(rows[1].is_header());
    EXPECT_EQ(rows[1].title, "Places");
    EXPECT_EQ(rows[4].section_id, std::optional<std::string>("mine"));
    EXPECT_TRUE(rows[4].actions.empty());
}

TEST_F(NavModelTest, ColumnsOfDifferentLengthsAreFatal) {
    NavRows<TestRoute> rows = flatten({item("a"), item("b")});
    // Leaves one badge for two routes. The columns are parallel, index by index, so a short one
    // has to be refused rather than read past its end.
    rows.badges.pop_back();
    EXPECT_THROW((void)sidebar_row_keys(std::move(rows)), vesk_process::FatalError);
}

TEST_F(NavModelTest, GroupsFlattenInPlaceAndRegisterTheirPageBuilders) {
    // These builders are told apart by the address of the shared function, since comparing shared
    // pointers compares what they point to and not what the function does. Returning null is
    // enough because the test does not build a page.
    auto builder = [](std::string name) {
        return std::make_shared<const std::function<BoxedPiece(const TestRoute&)>>(
            [name](const TestRoute&) -> BoxedPiece { return nullptr; });
    };
    const auto first = builder("first");
    const auto second = builder("second");
    const auto grouped = builder("grouped");
    auto with_builder = [](NavItem<TestRoute> i, PageBuilder<TestRoute> b) {
        i.page_builder = std::move(b);
        return i;
    };
    Nav<TestRoute> nav(vesk_reactive::Signal<std::vector<TestRoute>>(std::vector<TestRoute>{}));
    // The first group yields nothing and must leave no gap; the second yields two items, which
    // must land between a and the second a. Its lambda captures with_builder and grouped by
    // reference, so both have to live until the model has been flattened.
    auto model = std::move(nav)
                     .items({with_builder(item("a"), first)})
                     .group(std::make_shared<const std::function<std::vector<NavItem<TestRoute>>()>>(
                         [] { return std::vector<NavItem<TestRoute>>{}; }))
                     .group(std::make_shared<const std::function<std::vector<NavItem<TestRoute>>()>>(
                         [&] { return std::vector<NavItem<TestRoute>>{with_builder(item("g"), grouped), item("h")}; }))
                     .items({with_builder(item("a"), second), item("z")})
                     .page_builder([](const TestRoute&) -> BoxedPiece { return nullptr; })
                     .make_model();
    const NavRows<TestRoute> rows = model->flatten();
    std::vector<std::string> order;
    for (const auto& r : rows.routes) order.push_back(r.key);
    // The repeated key "a" keeps both of its rows. Only the lookup of a builder by key has to
    // choose between them.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "g", "h", "a", "z"}));
    EXPECT_EQ(model->page_builder_for("a"), second);  // the later item replaces the earlier
    EXPECT_EQ(model->page_builder_for("g"), grouped);
    EXPECT_NE(model->page_builder_for("z"), nullptr);  // the view's default
    // Guards against the lookup falling back to some item's builder when z has none of its own.
    EXPECT_NE(model->page_builder_for("z"), first);
}

TEST_F(NavModelTest, AViewWithoutEntriesHasNoRows) {
    Nav<TestRoute> nav(vesk_reactive::Signal<std::vector<TestRoute>>(std::vector<TestRoute>{}));
    // make_model is called on the named nav here and again on the next line, so making a model
    // must leave the nav usable.
    EXPECT_EQ(nav.make_model()->flatten().size(), 0u);
    EXPECT_TRUE(sidebar_row_keys(nav.make_model()->flatten()).empty());
}

TEST_F(NavModelTest, PageTitlesAndFlagsByKey) {
    // Two items share the key "a" and both have a page title, but only the second has the flag.
    // The title comes from the first one, unlike page builders, where the later item wins, while
    // the flag is found although the first item does not set it.
    auto titled = item("a");
    titled.page_title = vesk_core::Text("First A");
    auto later = item("a");
    later.page_title = vesk_core::Text("Second A");
    later.page_flag = 1;
    Nav<TestRoute> nav(vesk_reactive::Signal<std::vector<TestRoute>>(std::vector<TestRoute>{}));
    auto model = std::move(nav).items({item("b"), titled, later}).make_model();
    ASSERT_TRUE(model->page_title_for("a").has_value());
    EXPECT_EQ(model->page_title_for("a")->resolve(), "First A");
    EXPECT_FALSE(model->page_title_for("b").has_value());
    EXPECT_TRUE(model->page_flag_for("a"));
    EXPECT_FALSE(model->page_flag_for("b"));
}

// --- The reorder rule -------------------------------------------------------------

TEST(ReorderRule, AcceptsMovesOverMovableItemsOnly) {
    // Displayed: 0 a, 1 header, 2 b, 3 fixed, 4 c, 5 d.
    const std::vector<TestRoute> routes{{"a"}, {"b"}, {"fixed"}, {"c"}, {"d"}};
    // Shorter than routes: a route past the end has no section. The entry at index 1 puts a header
    // before b, which shifts each later row by one, so c, at index 3 in routes, is displayed at 4.
    const std::vector<std::optional<std::string>> sections{std::nullopt, std::string("S")};
    // from and to count displayed rows, headers included. result holds the new index when the move
    // is accepted and the refusal text otherwise. asked lists the mobility calls in order, which
    // pins down how far the rule got before it decided.
    struct Case {
        std::size_t from, to;
        std::variant<std::size_t, std::string> result;
        std::vector<std::string> moves;
        std::vector<std::string> asked;
    };
    const std::string out_of_range(kReorderOutOfRange);
    const std::string in_the_way(kReorderInTheWay);
    // The moved row is asked first, then the whole span from the lower to the higher index,
    // whichever way the move goes: 5 to 4 asks d, then c and d. The span check stops at the first
    // obstacle, so 2 to 5 asks b, b and fixed but not c or d. A header or a missing row as the
    // source is refused before anything is asked, while a target past the end is noticed only
    // after the source was asked.
    const std::vector<Case> cases = {
        {4, 5, std::size_t{5}, {"c>d"}, {"c", "c", "d"}},
        {5, 4, std::size_t{4}, {"d>c"}, {"d", "c", "d"}},
        {4, 4, std::size_t{4}, {}, {"c", "c"}},                     // onto itself: no move reported
        {0, 2, in_the_way, {}, {"a", "a"}},                         // across the header
        {1, 2, out_of_range, {}, {}},                               // a header is moved
        {3, 4, out_of_range, {}, {"fixed"}},                        // a fixed row is moved
        {4, 6, out_of_range, {}, {"c"}},                            // past the end
        {7, 4, out_of_range, {}, {}},
        {4, 3, in_the_way, {}, {"c", "fixed"}},                     // the target is fixed
        {2, 5, in_the_way, {}, {"b", "b", "fixed"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        std::vector<std::string> moves;
        NavReorder<TestRoute> reorder;
        reorder.mobility = std::make_shared<const std::function<std::uint8_t(const TestRoute&)>>(
            [&](const TestRoute& r) -> std::uint8_t {
                asked.push_back(r.key);
                // Zero means the row may not move, nor be moved across.
                return r.key == "fixed" ? 0 : 1;
            });
        reorder.on_move = std::make_shared<const std::function<void(TestRoute, TestRoute)>>(
            [&](TestRoute a, TestRoute b) { moves.push_back(a.key + ">" + b.key); });
        EXPECT_EQ(reorder_rule(routes, sections, reorder, c.from, c.to), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(moves, c.moves) << c.from << "->" << c.to;
        EXPECT_EQ(asked, c.asked) << c.from << "->" << c.to;
    }
    // With no rows even index 0 is out of range, and this must be found without the callbacks,
    // which are not set here.
    NavReorder<TestRoute> any;
    EXPECT_EQ(reorder_rule<TestRoute>({}, {}, any, 0, 0), (std::variant<std::size_t, std::string>(out_of_range)));
}

// --- Scopes ---------------------------------------------------------------------------

class NavScopes : public PieceTest {};

TEST_F(NavScopes, FramesNestAndTheEmptyFrameHidesTheOuterOnes) {
    EXPECT_FALSE(current_nav_scope().has_value());
    const NodeId view = root();
    with_nav_scope(NavScope::for_view(view, nullptr, std::make_shared<bool>(true)), [&] {
        ASSERT_TRUE(current_nav_scope().has_value());
        EXPECT_EQ(*current_nav_scope()->nav_node, view);
        EXPECT_EQ(*current_nav_scope()->setting, 2);
        // The empty frame counts towards the depth, which becomes 2, but answers as if there were
        // no scope. It shadows the view's frame only while the inner call runs.
        with_nav_scope(NavScope::empty(), [&] {
            EXPECT_FALSE(current_nav_scope().has_value());
            EXPECT_EQ(nav_scope_depth(), 2u);
        });
        EXPECT_TRUE(current_nav_scope().has_value());
    });
    EXPECT_EQ(nav_scope_depth(), 0u);
}

TEST_F(NavScopes, AFailingBuildPopsWhatItPushed) {
    auto entry = std::make_shared<const std::function<bool()>>([] { return true; });
    // The body throws after the entry was pushed, so the pop has to happen during unwinding. A
    // leftover entry or frame would be seen by whatever is built next on this thread.
    EXPECT_THROW(with_scope_entry(entry, NavScope::empty(),
                                  [&] {
                                      EXPECT_EQ(scope_entries_snapshot().size(), 1u);
                                      vesk_process::fatal("build failed");
                                  }),
                 vesk_process::FatalError);
    EXPECT_EQ(nav_scope_depth(), 0u);
    EXPECT_TRUE(scope_entries_snapshot().empty());
}

TEST_F(NavScopes, TheMarkerStopsNavigationBelowIt) {
    std::vector<std::string> reported;
    // The observer holds a reference to the local vector, so it has to be taken out again before
    // the test returns.
    vesk_core::set_route_observer([&](std::string_view path, std::optional<std::string_view> detail) {
        reported.push_back(std::string(path) + "|" + std::string(detail.value_or("")));
    });
    EXPECT_TRUE(outside_nav_scope());
    navigate("trip", std::string_view("Trip"));
    const vesk_reactive::OwnerKey marked = vesk_reactive::Owner::create();
    vesk_reactive::provide_context(marked, NavContextMarker{});
    vesk_reactive::with_owner(marked, [&] {
        // The marker is provided on the outer owner and looked up from a child, which shows that
        // it is found through the owner's ancestors.
        const vesk_reactive::OwnerKey inner = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(inner, [&] {
            EXPECT_FALSE(outside_nav_scope());
            navigate("settings", std::nullopt);
        });
    });
    // The call to settings under the marker must leave no report at all, not even one without a
    // detail.
    EXPECT_EQ(reported, std::vector<std::string>{"trip|Trip"});
    vesk_core::set_route_observer(std::nullopt);
}

TEST(NavScopeState, IsMadeOnFirstUseAndFatalAfterItsThreadsDestruction) {
    std::atomic<int> late_use{0};
    std::atomic<int> phases{0};
    // Its destructor is the probe, run while the thread's locals are torn down. It records 1 if
    // the late call succeeded, 2 if it failed with the expected message and 3 for another message.
    // The fatal error must be caught inside, since an exception leaving a destructor ends the
    // process.
    struct LateUser {
        std::atomic<int>* result;
        ~LateUser() {
            try {
                (void)nav_scope_depth();
                *result = 1;
            } catch (const vesk_process::FatalError& error) {
                *result = std::string(error.what()) ==
                                  "vesk: navigation scope state used after its thread's destruction"
                              ? 2
                              : 3;
            }
        }
    };
    // A new thread starts with state that was not yet made, whatever earlier tests did on theirs.
    // join returns after the thread's locals are destroyed, so late_use is settled when it is
    // read.
    std::thread([&] {
        // Made before the state, so destroyed after it.
        thread_local LateUser late{&late_use};
        const int before = detail::nav_scope_state_phase();
        (void)nav_scope_depth();
        // Packs both phases into one number: 0 before and 1 after gives 1, while state that
        // already existed would give 11.
        phases = before * 10 + detail::nav_scope_state_phase();
    }).join();
    EXPECT_EQ(phases, 1);  // 0, then 1
    EXPECT_EQ(late_use, 2);
}

// --- Presentation ---------------------------------------------------------------------

NavCapabilities gtk_answers() {
    // The baseline for the table; each variant below copies it and changes only the answers its
    // cases are about.
    NavCapabilities caps;
    caps.split = CapSupport::Native;
    caps.tabs = CapSupport::Native;
    caps.tabs_adaptive = CapSupport::Unsupported;
    caps.represent = CapSupport::Unsupported;
    caps.content_list = CapSupport::Native;
    caps.drawer = CapSupport::Unsupported;
    return caps;
}

TEST(NavPresentation, TheDecisionTable) {
    NavCapabilities drawer = gtk_answers();
    drawer.drawer = CapSupport::Native;
    NavCapabilities no_tabs = gtk_answers();
    no_tabs.tabs = CapSupport::Unsupported;
    NavCapabilities adaptive = gtk_answers();
    adaptive.represent = CapSupport::Native;
    NavCapabilities partial = gtk_answers();
    partial.represent = CapSupport::Partial;
    partial.tabs_adaptive = CapSupport::Native;
    NavCapabilities no_split = gtk_answers();
    no_split.split = CapSupport::Unsupported;
    const vesk_core::SizeClasses unset{255, 0};
    const vesk_core::SizeClasses compact{1, 0};
    const vesk_core::SizeClasses medium{1, 1};
    // The inputs are, in order, the style, the override (255 where none is meant), the number of
    // rows, whether it is a document view, the backend's answers and the window's size classes.
    struct Case {
        const char* what;
        NavPresentationInputs in;
        NavPresentationDecision out;
    };
    // With a drawer, tabs give way to the sidebar kind at 6 rows but not at 5, and documents keep
    // tabs even at 9. An override of 0 to 3 turns automatic off, also when the backend can't show
    // it and another presentation is used; 7 is ignored, so automatic stays on. The last case is
    // the only one where presentation and props_presentation differ.
    const std::vector<Case> cases = {
        {"gtk, default style", {NavStyle::Sidebar, 255, 31, false, gtk_answers(), unset}, {2, 0, 0, true}},
        {"gtk, adaptive tabs", {NavStyle::AdaptiveTabs, 255, 31, false, gtk_answers(), unset}, {0, 0, 0, true}},
        {"gtk, tabs", {NavStyle::Tabs, 255, 31, false, gtk_answers(), unset}, {1, 2, 2, false}},
        {"drawer, many rows, tabs", {NavStyle::Tabs, 255, 6, false, drawer, unset}, {2, 0, 0, true}},
        {"drawer, few rows, tabs", {NavStyle::Tabs, 255, 5, false, drawer, unset}, {1, 2, 2, false}},
        {"drawer, documents, tabs", {NavStyle::Tabs, 255, 9, true, drawer, unset}, {1, 2, 2, false}},
        {"no tabs, adaptive", {NavStyle::AdaptiveTabs, 255, 3, false, no_tabs, unset}, {2, 0, 0, true}},
        {"override 3 without tabs", {NavStyle::Sidebar, 3, 3, false, no_tabs, unset}, {2, 0, 0, false}},
        {"override 3", {NavStyle::Sidebar, 3, 3, false, gtk_answers(), unset}, {2, 3, 3, false}},
        {"override 0 without split", {NavStyle::Sidebar, 0, 3, false, no_split, unset}, {2, 1, 1, false}},
        {"override above 3", {NavStyle::Sidebar, 7, 3, false, gtk_answers(), unset}, {2, 0, 0, true}},
        {"compact window", {NavStyle::Sidebar, 255, 3, false, adaptive, compact}, {2, 1, 1, true}},
        {"compact width, no height class", {NavStyle::Sidebar, 255, 3, false, adaptive, unset}, {2, 0, 0, true}},
        {"adaptive tabs at medium width", {NavStyle::AdaptiveTabs, 255, 3, false, adaptive, medium}, {0, 3, 3, true}},
        {"adaptive tabs, compact", {NavStyle::AdaptiveTabs, 255, 3, false, adaptive, compact}, {0, 1, 1, true}},
        {"partial represent, adaptive", {NavStyle::AdaptiveTabs, 255, 3, false, partial, compact}, {0, 2, 2, true}},
        {"partial represent, sidebar", {NavStyle::Sidebar, 255, 3, false, partial, compact}, {2, 1, 0, true}},
    };
    for (const Case& c : cases) {
        const NavPresentationDecision d = decide_nav_presentation(c.in);
        // Each field is checked by itself with the case's name, so a failure tells which part of
        // which decision is off.
        EXPECT_EQ(d.kind, c.out.kind) << c.what;
        EXPECT_EQ(d.presentation, c.out.presentation) << c.what;
        EXPECT_EQ(d.props_presentation, c.out.props_presentation) << c.what;
        EXPECT_EQ(d.automatic, c.out.automatic) << c.what;
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
