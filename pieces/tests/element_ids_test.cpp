// The pieces library's declared element ids, as the link-time list and the
// declarations table see them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "vesk/pieces/element_ids.h"

namespace vesk_pieces {
namespace {

// Several records may name the same id: 8 keyed and 18 plain entries make 26, so four of the 30
// records merge into others.
TEST(PiecesElementIds, ThirtyRecordsMergeIntoTwentySixEntries) {
    std::size_t ours = 0;
    for (const auto* d : vesk_core::DECLARATIONS()) {
        if (std::string(d->package) == "vesk-pieces") ++ours;
    }
    EXPECT_EQ(ours, 30u);

    const auto& table = vesk_core::declarations();
    // The assertion has to stop the test here, because the loop dereferences the table.
    ASSERT_TRUE(table) << table.error();
    // Sets make the comparison below independent of the table's order.
    std::set<std::string> keyed, plain;
    for (const auto& e : *table) {
        if (e.package != "vesk-pieces") continue;
        EXPECT_EQ(e.version, "0.8.4");
        EXPECT_TRUE(e.sites.empty());
        (e.keyed ? keyed : plain).insert(e.name);
    }
    EXPECT_EQ(keyed, (std::set<std::string>{"document_close", "document_new", "document_strip", "document_tab",
                                            "sidebar", "stepper_decrement", "stepper_increment",
                                            "vesk_menu_item"}));
    EXPECT_EQ(plain.size(), 18u);
    for (const char* name : {"nav_menu", "nav_reorder_list", "vesk::search", "vesk::sidebar_toggle", "stepper",
                             "number_field", "color_picker_hue"}) {
        EXPECT_TRUE(plain.contains(name)) << name;
    }
    // The order covers the whole table, including other packages' entries, and not just the names
    // collected above.
    EXPECT_TRUE(std::is_sorted(table->begin(), table->end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
}

TEST(PiecesElementIds, KeyedIdsOfTheLibrarysFamilies) {
    // The colon separates the family from the key, so a colon within the key is written as %3A;
    // the plain id below keeps its colons as they are.
    EXPECT_EQ(vesk_core::ElementId::keyed(ids::kSidebar, "header:Saved").text(), "sidebar:header%3ASaved");
    EXPECT_EQ(vesk_core::ElementId::keyed(ids::kStepperIncrement, "travelers").text(),
              "stepper_increment:travelers");
    EXPECT_EQ(vesk_core::ElementId(ids::kVeskSearch).text(), "vesk::search");
}

}  // namespace
}  // namespace vesk_pieces
