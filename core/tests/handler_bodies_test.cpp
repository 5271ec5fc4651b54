/*
 * Checks how a byte range of a label's text becomes a selection, and who receives a clicked link:
 * the given callback, a route handler or the desktop.
 */
#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/tree/handler_bodies.h"

namespace vesk_core::testing {
namespace {

TEST(LabelSelection, ClampsAndRefusesSplitCharacters) {
    // Offsets count bytes and the end is exclusive, so 10 is cut back to the text's length, 3.
    EXPECT_EQ(label_selection("abc", 1, 10), (LabelSelection{"bc", 1, 3}));
    EXPECT_EQ(label_selection("abc", 2, 1), LabelSelection{});
    EXPECT_EQ(label_selection("abc", 2, 2), LabelSelection{});
    EXPECT_EQ(label_selection("a\xC3\xA9z", 2, 4), LabelSelection{});  // starts inside é
    EXPECT_EQ(label_selection("a\xC3\xA9z", 1, 3), (LabelSelection{"\xC3\xA9", 1, 3}));
}

class LabelLinks : public TreeTest {};

TEST_F(LabelLinks, RoutesGoToTheRouteHandlersAndTheRestToTheDesktop) {
    std::vector<std::string> routes, callbacks;
    auto route = [&](std::string_view r) { routes.emplace_back(r); return true; };
    deliver_label_link("#settings/about", {}, route);
    deliver_label_link("https://example.invalid", {}, route);
    deliver_label_link("", {}, route);
    EXPECT_EQ(routes, (std::vector<std::string>{"settings/about"}));
    // The empty link counts as one of the two; it is no route.
    EXPECT_EQ(mock().count("open_url"), 2u);
    // A callback takes even a route link, unstripped, and the route handler isn't asked.
    deliver_label_link("#x", [&](std::string_view u) { callbacks.emplace_back(u); }, route);
    EXPECT_EQ(callbacks, (std::vector<std::string>{"#x"}));
    EXPECT_EQ(routes.size(), 1u);
}

}  // namespace
}  // namespace vesk_core::testing
