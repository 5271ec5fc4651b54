// Merging the sources' credits into the view: duplicates anywhere in the
// list are skipped, and the joined line separates parts with " · ".

#include <gtest/gtest.h>

#include "view_test_support.h"
#include "vesk/piece_map_canvas/attribution/attribution.h"

namespace map_view_testing {
namespace {

using AttributionMerge = MapViewTest;

TEST_F(AttributionMerge, SourcesAddOnlyNewPartsInTheOrderTheyAnswered) {
    MapView view = make_view();
    merge_attribution(*view, R"(<a href="https://a.example/">Alpha</a> | &copy; OpenStreetMap contributors)");
    const std::string first = map().attribution.get_untracked();
    EXPECT_EQ(first, std::string(kProviderCredit) + " \xC2\xB7 Alpha");
    merge_attribution(*view, R"(<a href="https://a.example/">Alpha</a> | &copy; OpenStreetMap contributors)");
    EXPECT_EQ(map().attribution.get_untracked(), first);
    EXPECT_EQ(view->attribution_entries.get_untracked().size(), 2u);

    merge_attribution(*view, " Beta ");
    EXPECT_EQ(map().attribution.get_untracked(), first + " \xC2\xB7 Beta");
    // The same text with another link is another part.
    merge_attribution(*view, R"(<a href="https://b.example/">Beta</a>)");
    EXPECT_EQ(view->attribution_entries.get_untracked().size(), 4u);

    reset_view(*view);
    EXPECT_EQ(map().attribution.get_untracked(), "");
    EXPECT_TRUE(view->attribution_entries.get_untracked().empty());
}

}  // namespace
}  // namespace map_view_testing
