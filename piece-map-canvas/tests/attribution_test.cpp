// Attribution snippets cleaned into parts: the provider's canonical credit,
// dangling words around it, links kept only when absolute http(s), and the
// separators trimmed from both ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vesk/piece_map_canvas/attribution/attribution.h"

using namespace vesk_piece_map_canvas;

namespace {

const AttributionPart kCanonical{std::string(kProviderCredit), std::string(kProviderCopyrightPage)};

// Leaving out the link means a part without one, which is also what a part with a rejected link
// has to equal.
AttributionPart part(std::string text, std::optional<std::string> link = std::nullopt) {
    return AttributionPart{std::move(text), std::move(link)};
}

TEST(Attribution, SnippetsParseIntoCleanParts) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<AttributionPart> expected;
    };
    // The canonical credit moves to the front even when its link comes second in the snippet. A
    // mail or relative address costs a part its link but not its text. References are decoded once
    // only, so "&amp;mdash;" ends as the text "&mdash;", and "&thetasymbol;" stays whole instead
    // of being read as a shorter name with letters after it.
    const Case cases[] = {
        {"entity credit", "&copy; OpenStreetMap contributors", {kCanonical}},
        {"two links, provider first",
         R"(<a href="https://tiles.example/about">Example Maps</a> <a href="https://elsewhere.example/">© OpenStreetMap contributors</a>)",
         {kCanonical, part("Example Maps", "https://tiles.example/about")}},
        {"dangling lead", R"(Data from <a href="https://osm.example/">OpenStreetMap</a>)", {kCanonical}},
        {"trailing word", R"(<a href="https://osm.example/">© OpenStreetMap</a> contributors)", {kCanonical}},
        {"mail and relative links", R"(<a href="mailto:x@example.org">Mail us</a> <a href="/about">About</a>)",
         {part("Mail us"), part("About")}},
        {"separators at the ends", "  | · Alpha  |   Beta ·  |", {part("Alpha | Beta")}},
        {"entities in the address", R"(<a href="https://e.example/?a=1&amp;b=2">E</a>)",
         {part("E", "https://e.example/?a=1&b=2")}},
        {"nothing left", " | · ", {}},
        // Character references as web pages read them; "&amp;" keeps a
        // written-out name as text, and unknown or upper-case names stay.
        {"named entities", "Tiles &copy; Esri &mdash; Source: &Eacute;cole &amp; partners&trade; &middot; &reg;",
         {part("Tiles \xC2\xA9 Esri \xE2\x80\x94 Source: \xC3\x89" "cole & partners\xE2\x84\xA2 \xC2\xB7 \xC2\xAE")}},
        {"names kept as text", "&amp;mdash; &bogus; &MDASH; &mdash &&hellip; &thetasymbol;",
         {part("&mdash; &bogus; &MDASH; &mdash &\xE2\x80\xA6 &thetasymbol;")}},
        {"a named entity in the address", R"(<a href="https://e.example/caf&eacute;">Caf&eacute;</a>)",
         {part("Caf\xC3\xA9", "https://e.example/caf\xC3\xA9")}},
        {"a repeated part once", R"(<a href="https://x.example/">X</a> | <a href="https://x.example/">X</a>)",
         {part("X", "https://x.example/")}},
    };
    // The vectors are compared whole, so the order of parts counts as well as their texts and
    // links.
    for (const Case& c : cases) EXPECT_EQ(parse_attribution(c.html), c.expected) << c.name;
}

// One list is carried through all the pushes, and each expectation depends on what the earlier
// ones left at its end, so the calls cannot be reordered.
TEST(Attribution, PushCleansAndReplacesTheProviderCredit) {
    std::vector<AttributionPart> parts;
    push_attribution_part(parts, "\xC2\xA9", std::nullopt);
    push_attribution_part(parts, "OpenStreetMap contributors", "https://not-the-provider.example/");
    EXPECT_EQ(parts, (std::vector<AttributionPart>{kCanonical})) << "the lone sign goes, the link is replaced";
    // Directly after the credit this word is its dangling tail and is dropped, with or without
    // spaces around it.
    push_attribution_part(parts, "contributors", std::nullopt);
    EXPECT_EQ(parts.size(), 1u);
    push_attribution_part(parts, " contributors ", std::nullopt);
    EXPECT_EQ(parts.size(), 1u);
    // Runs of spaces, tabs and line breaks become one space, and an ftp address is no web link, so
    // the part is kept without it.
    push_attribution_part(parts, "Tiles\n\tby  Someone", "ftp://files.example/");
    EXPECT_EQ(parts.back(), part("Tiles by Someone"));
    // The last part is now "Tiles by Someone", so the same word that was dropped above is kept as
    // a credit of its own.
    push_attribution_part(parts, "contributors", std::nullopt);
    EXPECT_EQ(parts.back(), part("contributors")) << "only right after the provider's credit";
}

}  // namespace
