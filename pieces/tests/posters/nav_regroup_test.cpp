// Regroup mode of the navigation view's sidebar: one table of drops judged
// the same way by the view's own reorderable list (its guard and its move
// callable) and by the sidebar menu's validator when the configuration is
// handed to the backend; the menu's regroup event; and the two forms of the
// menu checks.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "poster_support.h"
#include "nav_test_route.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/nav_reorder_checks.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/pieces/nav/nav_menu.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;
namespace denied = regroup_denied;

using Route = KeyRoute;

// Displayed:  0 [Zero]  1 a  2 b (fixed)  3 [One]  4 c  5 d (sorted)
//             6 [Two, no id]  7 e  8 f
std::vector<NavItem<Route>> items() {
    NavItem<Route> a(Route{"a"}, "A");
    a.section = NavSection{std::string("s0"), vesk_core::Text("Zero")};
    NavItem<Route> c(Route{"c"}, "C");
    c.section = NavSection{std::string("s1"), vesk_core::Text("One")};
    NavItem<Route> e(Route{"e"}, "E");
    e.section = NavSection{std::nullopt, vesk_core::Text("Two")};
    return {a, NavItem<Route>(Route{"b"}, "B"), c, NavItem<Route>(Route{"d"}, "D"), e, NavItem<Route>(Route{"f"}, "F")};
}

// A drop at display positions and what the rules make of it: a refusal
// text, "unchanged", or the move the application hears.
struct Drop {
    std::uint64_t from, to;
    std::string expected;
};

const std::vector<Drop>& drops() {
    static const std::vector<Drop> table = {
        {4, 5, "c before - into s1"},   // inside its section, to the end
        {8, 7, "f before e into -"},    // inside a section without id
        {7, 5, "e before d into s1"},   // into another section
        {5, 8, "d before - into -"},    // a sorted row may leave its section
        {4, 4, "unchanged"},
        {5, 4, denied::kSortedOrder},
        {3, 1, denied::kHeaderOrOutOfRange},
        {9, 1, denied::kHeaderOrOutOfRange},
        {4, 9, denied::kTargetOutOfRange},
        {4, 0, denied::kNoSectionAbove},
        {2, 1, denied::kFixedOrOutOfRange},
        {4, 2, denied::kFixedRowHolds},
    };
    return table;
}

bool is_refusal(const std::string& expected) { return expected.starts_with("regroup denied: "); }

class NavRegroup : public PosterTest {
protected:
    void TearDown() override {
        vesk_reactive::Owner::dispose(scope_);
        PosterTest::TearDown();
    }
    NavReorder<Route> regroup() {
        NavReorder<Route> reorder;
        reorder.mode = NavReorderMode::Regroup;
        reorder.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>([](const Route& r) {
            return static_cast<std::uint8_t>(r.key == "b" ? 0 : r.key == "d" ? 2 : 1);
        });
        reorder.on_move = std::make_shared<const std::function<void(Route, Route)>>(
            [this](Route a, Route b) { heard_.push_back("reorder " + a.key + " " + b.key); });
        reorder.on_regroup = std::make_shared<const std::function<void(const RegroupMove<Route>&)>>(
            [this](const RegroupMove<Route>& m) {
                heard_.push_back(m.route.key + " before " + (m.before ? m.before->key : "-") + " into " +
                                 m.section_key.value_or("-"));
            });
        return reorder;
    }
    // The sidebar of a regroup view built with the backend's reorder answer.
    NodeId build_sidebar(CapSupport reorder_support) {
        // The GTK answers but for reordering.
        for (const Cap cap : {Cap::NavTabsAdaptive, Cap::NavRepresent, Cap::NavDrawer})
            mock().set_support_answer(cap, CapSupport::Unsupported);
        mock().set_support_answer(Cap::NavReorder, reorder_support);
        Nav<Route> nav = Nav<Route>(path_).items(items());
        nav.reorder = regroup();
        vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
        loop().drain();
        const std::optional<NodeId> sidebar = vesk_core::tree_find_by_element_id("nav_reorder_list");
        EXPECT_TRUE(sidebar.has_value());
        return sidebar.value_or(root());
    }
    std::vector<std::string> expected_calls(const Drop& d) {
        if (is_refusal(d.expected) || d.expected == "unchanged") return {};
        return {d.expected};
    }

    vesk_reactive::OwnerKey scope_ = vesk_reactive::Owner::create();
    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
    std::vector<std::string> heard_;
};

TEST_F(NavRegroup, TheViewsListLetsOnlyDropsTheRulesAcceptAndTellsOnlyMoves) {
    const NodeId list = build_sidebar(CapSupport::Partial);
    ASSERT_EQ(vesk_core::tree_kind(list), std::optional<std::string>("vesk.list"));
    for (const Drop& d : drops()) {
        heard_.clear();
        const bool accepted = vesk_core::list_move_row(list, d.from, d.to).ok();
        loop().drain();
        EXPECT_EQ(accepted, !is_refusal(d.expected)) << d.from << "->" << d.to << ": " << d.expected;
        EXPECT_EQ(heard_, expected_calls(d)) << d.from << "->" << d.to;
    }
}

TEST_F(NavRegroup, AHandedMenuValidatorAnswersTheRulesAndTellsOnlyMoves) {
    const NodeId menu = build_sidebar(CapSupport::Native);
    ASSERT_EQ(vesk_core::tree_kind(menu), std::optional<std::string>("vesk.nav_menu"));
    for (const Drop& d : drops()) {
        heard_.clear();
        const std::optional<vesk_core::NavReorderVerdict> verdict = vesk_core::tree_nav_reorder_check(menu, d.from, d.to);
        ASSERT_TRUE(verdict.has_value());
        const vesk_core::NavReorderVerdict expected =
            is_refusal(d.expected) ? vesk_core::NavReorderVerdict(d.expected) : vesk_core::NavReorderVerdict(d.to);
        EXPECT_EQ(*verdict, expected) << d.from << "->" << d.to;
        EXPECT_EQ(heard_, expected_calls(d)) << d.from << "->" << d.to;
    }
}

TEST_F(NavRegroup, BothFormsOfTheMenuChecksAnswerAlike) {
    const auto model = std::make_shared<const NavModel<Route>>(Nav<Route>(path_).items(items()).entries, nullptr);
    for (const Drop& d : drops()) {
        const MenuRegroupCheck<Route> reusable(model, regroup());
        heard_.clear();
        const auto first = reusable(d.from, d.to);
        const auto again = reusable(d.from, d.to);
        const std::vector<std::string> heard_reusable = heard_;
        heard_.clear();
        const auto once = MenuRegroupCheck<Route>(model, regroup())(d.from, d.to);
        EXPECT_EQ(first, again) << d.from << "->" << d.to;
        EXPECT_EQ(once, first) << d.from << "->" << d.to;
        EXPECT_EQ(heard_, expected_calls(d)) << d.from << "->" << d.to;
        std::vector<std::string> twice = expected_calls(d);
        twice.insert(twice.end(), heard_.begin(), heard_.end());
        EXPECT_EQ(heard_reusable, twice) << d.from << "->" << d.to;
    }
    // The reorder rule's check: an accepted move between two rows, a
    // header in the way.
    NavReorder<Route> reorder = regroup();
    reorder.mode = NavReorderMode::Reorder;
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{4, 5}, {1, 4}}) {
        heard_.clear();
        const auto first = MenuReorderCheck<Route>(model, reorder)(from, to);
        const std::vector<std::string> heard_once = heard_;
        heard_.clear();
        const MenuReorderCheck<Route> reusable(model, reorder);
        EXPECT_EQ(reusable(from, to), first) << from << "->" << to;
        EXPECT_EQ(heard_, heard_once) << from << "->" << to;
    }
}

TEST_F(NavRegroup, TheMenusRegroupEventTellsOnlyMoves) {
    const NodeId menu = build_sidebar(CapSupport::Native);
    // Rows a b c d e f; sections start at a (s0), c (s1) and e (no id).
    struct Case {
        std::optional<std::uint64_t> before;
        std::uint64_t row, target;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 0, 2, {"a before - into s1"}},
        {3, 4, 2, {"e before d into s1"}},
        {std::nullopt, 4, 1, {}},  // no section starts at b
        {0, 4, 2, {}},             // a is not in that section
        {std::nullopt, 1, 2, {}},  // b is fixed
        {std::nullopt, 2, 0, {}},  // b holds its section
        {3, 2, 2, {}},             // c stays where it is
        {std::nullopt, 3, 2, {}},  // d keeps its section's order
    };
    for (const Case& c : cases) {
        heard_.clear();
        vesk_core::event::Kind55 drag;
        drag.values = {c.before.value_or(kNoBeforeRow), c.row, c.target, 0};
        vesk_core::post_event(menu, vesk_core::NodeEvent(drag));
        vesk_core::pump_events();
        loop().drain();
        EXPECT_EQ(heard_, c.heard) << c.row << " into " << c.target;
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
