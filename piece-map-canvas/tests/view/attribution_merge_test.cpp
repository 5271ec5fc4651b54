// Merging the sources' credits into the view: duplicates anywhere in the
// list are skipped, and the joined line separates parts with " · ".

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "view_test_support.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/piece_map_canvas/attribution/attribution.h"
#include "vesk/pieces/decorators/basic_pieces.h"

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

// A source's snippet may credit any number of links: each new part is told
// from those before it without searching the list once per part (100,000
// links took 24 seconds that way), and the order and the skipped repeats stay.
TEST_F(AttributionMerge, ASnippetOfManyLinksMergesInOrderWithoutRepeats) {
    constexpr std::size_t kLinks = 100000;
    MapView view = make_view();
    merge_attribution(*view, R"(<a href="https://a.example/">Alpha</a>)");
    std::string html;
    for (std::size_t i = 0; i < kLinks; ++i) html += fmt::format(R"(<a href="https://p{0}.example/">P{0}</a> )", i);
    // Repeats of a part listed before and of one new in this snippet.
    html += R"(<a href="https://a.example/">Alpha</a> <a href="https://p7.example/">P7</a> Alpha)";
    merge_attribution(*view, html);
    const std::vector<AttributionPart> parts = view->attribution_entries.get_untracked();
    ASSERT_EQ(parts.size(), kLinks + 2);
    EXPECT_EQ(parts[0], (AttributionPart{"Alpha", "https://a.example/"}));
    for (std::size_t i = 0; i < kLinks; ++i) {
        const AttributionPart expected{fmt::format("P{}", i), fmt::format("https://p{}.example/", i)};
        if (parts[i + 1] != expected) {
            ADD_FAILURE() << "part " << i + 1 << " is " << parts[i + 1].text;
            break;
        }
    }
    EXPECT_EQ(parts.back(), (AttributionPart{"Alpha", std::nullopt})) << "the same text without a link is new";
}

// The badge's labels: a part with a link carries it over its whole text
// where the backend shows links in text, and is plain text where it does
// not; parts without a link are plain either way.
TEST_F(AttributionMerge, TheBadgeShowsLinksWhereTheBackendShowsThem) {
    // What each label shows: its text and the link over it.
    using Shown = AttributionPart;
    const std::vector<AttributionPart> parts = {AttributionPart{"Alpha", "https://a.example/"},
                                                AttributionPart{"Beta", std::nullopt}};
    for (const vesk_core::CapSupport support : {vesk_core::CapSupport::Native, vesk_core::CapSupport::Unsupported}) {
        SCOPED_TRACE(std::string(vesk_core::cap_support_name(support)));
        mock().set_support_answer(vesk_core::Cap::TextLinks, support);
        mock().clear_calls();
        vesk_reactive::Signal<std::vector<AttributionPart>> entries(parts);
        (void)vesk_pieces::build_boxed(attribution_badge(entries), root());
        vesk_reactive::Runtime::run_turn();
        std::vector<Shown> shown;
        for (const vesk_core::MockCall& call : mock().calls_named("create_view")) {
            const vesk_core::MockWidget* widget = mock().widget(call.widget);
            const auto* label = widget ? std::any_cast<vesk_core::LabelProps>(&widget->props) : nullptr;
            if (label == nullptr) continue;
            std::optional<std::string> link;
            for (const vesk_core::StyledRun& run : label->runs) {
                if (!run.link) continue;
                EXPECT_EQ(run.start, 0u);
                EXPECT_EQ(run.end, label->text.size());
                link = run.link;
            }
            shown.push_back(Shown{label->text, link});
        }
        const bool links = support == vesk_core::CapSupport::Native;
        EXPECT_EQ(shown, (std::vector<Shown>{{"Alpha", links ? std::optional<std::string>("https://a.example/")
                                                             : std::nullopt},
                                             {"Beta", std::nullopt}}));
    }
}

}  // namespace
}  // namespace map_view_testing
