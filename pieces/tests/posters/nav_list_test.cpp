// The navigation view's own reorderable sidebar list, where the backend
// reorders only partly: its rows, its element id and the guard of a drag.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poster_support.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/nav/nav.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;

struct Route {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<Route> parse(std::string_view text) { return Route{std::string(text)}; }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const Route&, const Route&) = default;
};

class NavReorderList : public PosterTest {
protected:
    void TearDown() override {
        vesk_reactive::Owner::dispose(scope_);
        PosterTest::TearDown();
    }
    vesk_reactive::OwnerKey scope_ = vesk_reactive::Owner::create();
    vesk_reactive::Signal<std::vector<Route>> path_{std::vector<Route>{}};
};

TEST_F(NavReorderList, DragsAreGuardedRowByRowAndTellTheRoutes) {
    mock().set_support_answer(Cap::NavReorder, CapSupport::Partial);
    mock().set_support_answer(Cap::NavRepresent, CapSupport::Unsupported);
    mock().set_support_answer(Cap::NavDrawer, CapSupport::Unsupported);
    std::vector<std::string> moves;
    NavReorder<Route> reorder;
    reorder.mobility = std::make_shared<const std::function<std::uint8_t(const Route&)>>(
        [](const Route& r) { return static_cast<std::uint8_t>(r.key == "fixed" ? 0 : 1); });
    reorder.on_move = std::make_shared<const std::function<void(Route, Route)>>(
        [&](Route from, Route to) { moves.push_back(from.key + ">" + to.key); });
    Nav<Route> nav = Nav<Route>(path_).items({NavItem<Route>(Route{"a"}, "A"), NavItem<Route>(Route{"b"}, "B"),
                                              NavItem<Route>(Route{"fixed"}, "F")});
    nav.reorder = reorder;
    const NodeId view = vesk_reactive::with_owner(scope_, [&] { return std::move(nav).build(root()); });
    loop().drain();
    const std::optional<NodeId> list = vesk_core::tree_find_by_element_id("nav_reorder_list");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(vesk_core::tree_kind(*list), std::optional<std::string>("vesk.list"));
    EXPECT_EQ(path_.get_untracked(), std::vector<Route>{Route{"a"}});
    EXPECT_TRUE(vesk_core::list_move_row(*list, 0, 1).ok());
    EXPECT_FALSE(vesk_core::list_move_row(*list, 0, 2).ok());  // the fixed row is in the way
    EXPECT_FALSE(vesk_core::list_move_row(*list, 1, 3).ok());  // past the end
    EXPECT_EQ(moves, std::vector<std::string>{"a>b"});
    (void)view;
}

}  // namespace
}  // namespace vesk_pieces::testing
