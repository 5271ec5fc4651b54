/*
 * Turns the HTML credit snippets of map sources into short text parts with optional links, merges
 * them into the view's signals, and builds the badge that shows them. A snippet goes through
 * spell_named_entities and the rich-text reader in parse_attribution, which cuts the decoded text
 * at its links and hands each piece to push_attribution_part for cleaning. merge_attribution
 * appends the result to the view's attribution_entries without repeats and writes the same parts
 * as one line to the map's attribution signal. attribution_badge reads a signal of such parts and
 * has badge_body lay them out.
 */
#include "vesk/piece_map_canvas/attribution/attribution.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <tuple>
#include <utility>

#include "expression/detail/unicode.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"
#include "vesk/spec/styled_codec/styled_html.h"

namespace vesk_piece_map_canvas {

namespace {

// Both signs are two bytes in UTF-8, so they are matched and removed as whole strings; removing
// one byte would leave a broken character.
constexpr std::string_view kCopyright = "\xC2\xA9";
constexpr std::string_view kMiddleDot = "\xC2\xB7";
// The reader wants a base font for the text it parses. Just the decoded text and the link ranges
// are used here, so the size does not reach the badge.
constexpr double kReaderFontSize = 16;

// The name is stored without its "&" and ";". Case counts: "dagger" and "Dagger" are different
// characters.
struct NamedEntity {
    std::string_view name;
    char32_t code_point;
};

// The named character references of HTML 4 but those the rich-text reader
// decodes itself (lt, gt, amp, quot, apos, nbsp), sorted by name.
constexpr NamedEntity kNamedEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7}, {"Chi", 0x3A7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xCB}, {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iota", 0x399}, {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Omega", 0x3A9},
    {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Phi", 0x3A6}, {"Pi", 0x3A0},
    {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1}, {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE},
    {"Tau", 0x3A4}, {"Theta", 0x398}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5},
    {"Uuml", 0xDC}, {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135}, {"alpha", 0x3B1},
    {"and", 0x2227}, {"ang", 0x2220}, {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4},
    {"bdquo", 0x201E}, {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663}, {"cong", 0x2245},
    {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4}, {"dArr", 0x21D3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4}, {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9},
    {"ecirc", 0xEA}, {"egrave", 0xE8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5},
    {"equiv", 0x2261}, {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE}, {"frasl", 0x2044},
    {"gamma", 0x3B3}, {"ge", 0x2265}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026},
    {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1}, {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E},
    {"int", 0x222B}, {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA},
    {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329}, {"laquo", 0xAB}, {"larr", 0x2190}, {"lceil", 0x2308},
    {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E},
    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7},
    {"minus", 0x2212}, {"mu", 0x3BC}, {"nabla", 0x2207}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B},
    {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD}, {"oacute", 0xF3},
    {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2}, {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF},
    {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5},
    {"otimes", 0x2297}, {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032},
    {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A},
    {"raquo", 0xBB}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE},
    {"rfloor", 0x230B}, {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2},
    {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283},
    {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4},
    {"there4", 0x2234}, {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC},
    {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC}, {"weierp", 0x2118},
    {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6}, {"zwj", 0x200D},
    {"zwnj", 0x200C},
};
// The lookup below is a binary search, so a name added out of place has to stop the build. The
// order is by byte value, which puts the upper-case names first: "Zeta" comes before "aacute".
static_assert(std::is_sorted(std::begin(kNamedEntities), std::end(kNamedEntities),
                             [](const NamedEntity& a, const NamedEntity& b) { return a.name < b.name; }));

// Writes each named character reference of kNamedEntities ("&mdash;",
// "&eacute;", "&reg;", ...) as the numeric reference of its character, which
// the reader decodes like any other character. Credits are written for web
// pages, where these names are read; left as they are, they would show in
// the badge as written. Like the reader, a name is at most 10 bytes before
// its ";", and an "&" that starts none is text.
std::string spell_named_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', at)) {
        out.append(text.substr(at, amp - at));
        // Step past the "&" before looking at what follows, so that whichever way the lookup ends
        // the search resumes behind it and the loop moves on.
        at = amp + 1;
        // Eleven bytes are the longest name of 10 and its ";". Near the end of the text substr
        // gives what is left, possibly nothing.
        const std::string_view window = text.substr(amp + 1, 11);
        const std::size_t semicolon = window.find(';');
        // No reference starts here: the "&" is written as it is, and the bytes after it are copied
        // by the next append, or by the one after the loop.
        if (semicolon == std::string_view::npos) {
            out.push_back('&');
            continue;
        }
        const std::string_view name = window.substr(0, semicolon);
        const auto* found = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                                             [](const NamedEntity& e, std::string_view n) { return e.name < n; });
        // Also the way out for names the reader decodes itself and for numeric references.
        // "&amp;copy;" stays as it is, because "amp" is not in the table and "copy;" has no "&" of
        // its own, so the reader shows it as the text "&copy;". In "R&D &reg;" the first window
        // yields the unknown name "D &reg"; the search then goes on right behind the first "&" and
        // still finds "reg".
        if (found == std::end(kNamedEntities) || found->name != name) {
            out.push_back('&');
            continue;
        }
        out.append("&#");
        out.append(std::to_string(static_cast<std::uint32_t>(found->code_point)));
        out.push_back(';');
        // Past the "&", the name and the ";". For "&mdash;" at offset 0 the semicolon is at 5 in
        // the window, so copying resumes at 7, with "&#8212;" written in its place.
        at = amp + 1 + semicolon + 1;
    }
    out.append(text.substr(at));
    return out;
}

// Strips blanks, "|" and "·" from both ends.
std::string_view trim_separators(std::string_view text) {
    // One separator goes per turn, so mixed runs such as "| · " are used up in any order. Empty
    // text matches none of the tests and ends the loop. The result is a view into the argument,
    // which must outlive it.
    for (;;) {
        if (text.starts_with(' ') || text.starts_with('|')) {
            text.remove_prefix(1);
        } else if (text.starts_with(kMiddleDot)) {
            text.remove_prefix(kMiddleDot.size());
        } else {
            break;
        }
    }
    for (;;) {
        if (text.ends_with(' ') || text.ends_with('|')) {
            text.remove_suffix(1);
        } else if (text.ends_with(kMiddleDot)) {
            text.remove_suffix(kMiddleDot.size());
        } else {
            break;
        }
    }
    return text;
}

// Spellings of the one provider credit that push_attribution_part replaces by kProviderCredit. The
// comparison is exact, so the text must already be trimmed and have its white space collapsed.
bool is_provider_credit(std::string_view text) {
    return text == "OpenStreetMap" || text == "\xC2\xA9 OpenStreetMap" || text == "OpenStreetMap contributors" ||
           text == kProviderCredit;
}

// Words that stood before a linked provider name and mean nothing once the full credit replaces
// that name. A part with a link of its own is left alone.
bool is_dangling_lead(const AttributionPart& part) {
    return !part.link && (part.text == kCopyright || part.text == "Data from" || part.text == "\xC2\xA9 Data from");
}

// The bytes from begin to end as a view into `text`. Both offsets are clamped to the text and an
// end before begin gives an empty view, so overlapping runs need no test at the call.
std::string_view slice(const std::string& text, std::size_t begin, std::size_t end) {
    begin = std::min(begin, text.size());
    end = std::min(std::max(end, begin), text.size());
    return std::string_view(text).substr(begin, end - begin);
}

constexpr double kBadgeTextSize = 10;
constexpr double kBadgeSpacing = 6;
constexpr std::uint8_t kCentredInLine = 1;

// One label per part in a flow container, on its padded translucent ground.
// Where the backend shows links in text, a part with a link is a link a
// click opens (through the label's link handling and the backend's URL
// opener); elsewhere every part is plain text, since a whole-label tap
// target would be too small to hit on a badge this size. A part wider than
// the badge wraps onto further lines: cut short with an ellipsis, the end of
// a credit would not be shown at all.
vesk_pieces::BoxedPiece badge_body(const std::vector<AttributionPart>& parts) {
    // The builder holds its own copy of the parts, so it does not depend on the caller's list
    // still being there when it runs.
    auto body = vesk_pieces::FnPiece([parts](vesk_pieces::NodeId into) {
        const vesk_pieces::NodeId flow = vesk_core::add_node(
            into, "vesk.container", std::any(vesk_core::ContainerProps{}),
            std::make_shared<vesk_core::FlowLayout>(kBadgeSpacing, 0.0, kCentredInLine, vesk_core::FlowMode::Wrap),
            {}, false);
        const bool links_in_text = vesk_core::cap_support(vesk_core::Cap::TextLinks) == vesk_core::CapSupport::Native;
        for (const AttributionPart& part : parts) {
            if (part.link && links_in_text) {
                // The link keeps the backend's link colour.
                (void)vesk_pieces::Label(part.text)
                    .font(vesk_core::Font::sized(kBadgeTextSize))
                    .link(*part.link)
                    .wrap()
                    .build(flow);
                continue;
            }
            // Parts without a link come here too where links are supported, so they get the fixed
            // dark grey that suits the fixed light ground, whatever the theme.
            vesk_core::LabelProps props(vesk_core::TextStyle{.font = vesk_core::Font::sized(kBadgeTextSize)}, part.text);
            props.color = vesk_core::ThemeColor::fixed(vesk_geometry::Color{0.2, 0.2, 0.2, 1});
            props.wrap = 1;
            vesk_core::add_native_node(flow, "vesk.label", std::any(std::move(props)), {});
        }
        return flow;
    });
    return vesk_pieces::box_piece(std::move(body)
                                      .padding(vesk_pieces::EdgeInsets{3, 6, 3, 6})
                                      .background(vesk_core::ThemeColor::fixed(vesk_geometry::Color{1, 1, 1, 0.75})));
}

}  // namespace

// Cleans one piece of text and appends it to `parts`, looking at the last part to join up a credit
// that a link cut in pieces. For "© <a>OpenStreetMap</a> contributors" the calls bring "©", then
// the linked name, then "contributors": the first is pushed, the second removes it and pushes
// kProviderCredit, and the third is dropped, leaving one part. The calls must therefore come in
// text order.
void push_attribution_part(std::vector<AttributionPart>& parts, std::string_view text,
                           std::optional<std::string_view> link) {
    std::string joined;
    // Collapsing comes before trimming: line breaks and tabs between words become single spaces,
    // the one blank trim_separators knows. "|\n Map  data ·" becomes "| Map data ·" and then "Map
    // data".
    for (std::string_view word : detail::split_white_space(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    const std::string cleaned(trim_separators(joined));
    // Text between two links is often just a separator; it leaves no part.
    if (cleaned.empty()) return;
    if (cleaned == "contributors" && !parts.empty() && parts.back().text == kProviderCredit) return;
    if (is_provider_credit(cleaned)) {
        if (!parts.empty() && is_dangling_lead(parts.back())) parts.pop_back();
        // The provider's credit gets the fixed wording and page whatever link came with it, even
        // none. That makes its different spellings equal, so that repeats can be found later.
        parts.push_back(AttributionPart{std::string(kProviderCredit), std::string(kProviderCopyrightPage)});
        return;
    }
    std::optional<std::string> kept;
    // Any other scheme, or a relative address, loses its link, while the text stays as a plain
    // part.
    if (link && (link->starts_with("https://") || link->starts_with("http://"))) {
        // Entities in the address ("&amp;") are decoded as the reader decodes text.
        kept = vesk_spec::parse_styled_html(*link, vesk_spec::Font::sized(kReaderFontSize)).text;
    }
    parts.push_back(AttributionPart{cleaned, std::move(kept)});
}

// Walks the linked runs in order and takes the text between them as plain parts. `position` is the
// end of the text already handed on.
std::vector<AttributionPart> parse_attribution(std::string_view html) {
    const std::string source = spell_named_entities(html);
    const vesk_spec::StyledDocument document =
        vesk_spec::parse_styled_html(source, vesk_spec::Font::sized(kReaderFontSize));
    std::vector<AttributionPart> parts;
    std::size_t position = 0;
    for (const vesk_spec::StyledRun& run : document.runs) {
        // Runs that differ just in style are skipped without moving `position`, so their text
        // joins the plain text around them as one part.
        if (!run.link) continue;
        // A run that overlaps an earlier one gives just its part not yet handed on; one that lies
        // wholly before `position` gives an empty slice and so no part.
        const std::size_t start = std::max(run.start, position);
        push_attribution_part(parts, slice(document.text, position, start), std::nullopt);
        push_attribution_part(parts, slice(document.text, start, run.end), *run.link);
        position = std::max(position, run.end);
    }
    push_attribution_part(parts, slice(document.text, position, document.text.size()), std::nullopt);
    // The provider's credit goes first and the others keep their order. This has to come before
    // the unique below, which removes neighbours only: credits from two places in the snippet are
    // now side by side.
    std::stable_partition(parts.begin(), parts.end(),
                          [](const AttributionPart& p) { return p.link == kProviderCopyrightPage; });
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts;
}

// Writes two signals, so the caller must not hold a borrow of the view's `inner`. The list is read
// untracked, so an effect that calls this does not come to depend on the list it writes.
void merge_attribution(const MapViewState& view, std::string_view html) {
    std::vector<AttributionPart> merged = view.attribution_entries.get_untracked();
    const std::size_t listed = merged.size();
    for (AttributionPart& part : parse_attribution(html)) merged.push_back(std::move(part));
    // A new part equal to one before it, listed or new, goes. Found by
    // sorting, not by searching the list for each part: a source's snippet
    // may hold any number of links.
    std::vector<std::size_t> order(merged.size());
    // Sorts indices, not parts, so the list order survives. With A listed and B, A, B new, the
    // order is 0, 2, 1, 3; entries 2 and 3 equal their predecessors and are marked, which leaves
    // A, B.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&merged](std::size_t a, std::size_t b) {
        return std::tie(merged[a].text, merged[a].link) < std::tie(merged[b].text, merged[b].link);
    });
    std::vector<bool> repeated(merged.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Equal parts sort in list order, so the later one is the repeat.
        if (order[i] >= listed && merged[order[i]] == merged[order[i - 1]]) repeated[order[i]] = true;
    }
    std::size_t kept = listed;
    for (std::size_t i = listed; i < merged.size(); ++i) {
        if (repeated[i]) continue;
        // Closes the gaps in place. The test avoids moving a part onto itself as long as nothing
        // has been dropped.
        if (kept != i) merged[kept] = std::move(merged[i]);
        ++kept;
    }
    merged.resize(kept);
    std::string text;
    for (const AttributionPart& part : merged) {
        if (!text.empty()) text.append(" \xC2\xB7 ");
        text.append(part.text);
    }
    // The text is built and set first, since the next line moves the parts away.
    view.options.map.attribution.set(std::move(text));
    view.attribution_entries.set(std::move(merged));
}

vesk_pieces::BoxedPiece attribution_badge(vesk_reactive::Signal<std::vector<AttributionPart>> parts) {
    using Parts = std::vector<AttributionPart>;
    return vesk_pieces::box_piece(vesk_pieces::DynamicValue<Parts>::of(
        [parts]() -> std::optional<Parts> {
            // An empty list gives no value, because badge_body would still make a padded ground
            // with nothing on it.
            return parts.with([](const Parts& list) { return list.empty() ? std::nullopt : std::optional<Parts>(list); });
        },
        [](const Parts& list) { return badge_body(list); }));
}

}  // namespace vesk_piece_map_canvas
