// What the automation recorder needs of the core: its event tap and route
// observer installed before any tree exists and kept when one is
// installed, and the secure flag of text entries.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

class AutomationHooks : public TreeTest {};

TEST_F(AutomationHooks, HooksInstalledBeforeTheTreeOutliveItsInstallation) {
    reset_core_state();
    std::vector<std::uint8_t> kinds;
    std::vector<std::pair<std::string, std::optional<std::string>>> routes;
    // Start-up: no toolkit and no tree yet.
    set_event_tap([&](std::uint64_t, const NodeEvent& event) { kinds.push_back(event.kind()); });
    set_route_observer([&](std::string_view path, std::optional<std::string_view> title) {
        routes.emplace_back(path, title ? std::optional<std::string>(*title) : std::nullopt);
    });
    ASSERT_FALSE(has_tree());

    auto mock = std::make_unique<MockToolkit>();
    const ViewRef root_view = mock->create_window_root();
    install_tree(std::make_unique<Tree>(std::move(mock), root_view, 400, 300));
    const NodeId node = add_native_node(tree_main_root(), "vesk.box", {}, {});
    post_event(node, NodeEvent(event::Activated{}));
    report_navigation("trips", "Trips");
    EXPECT_EQ(kinds, std::vector<std::uint8_t>{0});
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].first, "trips");
    EXPECT_EQ(routes[0].second, "Trips");
    set_event_tap(std::nullopt);
    set_route_observer(std::nullopt);
}

TEST_F(AutomationHooks, TheTreeRemembersSecureEntries) {
    const NodeId field = add_native_node(root(), "vesk.text_field", {}, {});
    const NodeId plain = add_native_node(root(), "vesk.text_field", {}, {});
    EXPECT_EQ(tree_is_secure(field), false);
    tree_secure(field, TextInputOptions{true, {}});
    EXPECT_EQ(tree_is_secure(field), true);
    EXPECT_EQ(tree_is_secure(plain), false);
    tree_secure(field, TextInputOptions{false, {}});
    EXPECT_EQ(tree_is_secure(field), false);
    tree_secure(field, TextInputOptions{true, {}});
    tree().remove_node(field);
    EXPECT_EQ(tree_is_secure(field), std::nullopt);
    // Inside a tree access the answer is none, never a wrong false.
    with_tree([&](ElementTree&) { EXPECT_EQ(tree_is_secure(plain), std::nullopt); });
}

}  // namespace
}  // namespace vesk_core::testing
