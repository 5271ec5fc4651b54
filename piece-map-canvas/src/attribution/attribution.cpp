#include "vesk/piece_map_canvas/attribution/attribution.h"

#include <algorithm>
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

constexpr std::string_view kCopyright = "\xC2\xA9";
constexpr std::string_view kMiddleDot = "\xC2\xB7";
constexpr double kReaderFontSize = 16;

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// Strips blanks, "|" and "·" from both ends.
std::string_view trim_separators(std::string_view text) {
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

bool is_provider_credit(std::string_view text) {
    return text == "OpenStreetMap" || text == "\xC2\xA9 OpenStreetMap" || text == "OpenStreetMap contributors" ||
           text == kProviderCredit;
}

bool is_dangling_lead(const AttributionPart& part) {
    return !part.link && (part.text == kCopyright || part.text == "Data from" || part.text == "\xC2\xA9 Data from");
}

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

void push_attribution_part(std::vector<AttributionPart>& parts, std::string_view text,
                           std::optional<std::string_view> link) {
    std::string joined;
    for (std::string_view word : detail::split_white_space(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(word);
    }
    const std::string cleaned(trim_separators(joined));
    if (cleaned.empty()) return;
    if (cleaned == "contributors" && !parts.empty() && parts.back().text == kProviderCredit) return;
    if (is_provider_credit(cleaned)) {
        if (!parts.empty() && is_dangling_lead(parts.back())) parts.pop_back();
        parts.push_back(AttributionPart{std::string(kProviderCredit), std::string(kProviderCopyrightPage)});
        return;
    }
    std::optional<std::string> kept;
    if (link && (link->starts_with("https://") || link->starts_with("http://"))) {
        // Entities in the address ("&amp;") are decoded as the reader decodes text.
        kept = vesk_spec::parse_styled_html(*link, vesk_spec::Font::sized(kReaderFontSize)).text;
    }
    parts.push_back(AttributionPart{cleaned, std::move(kept)});
}

std::vector<AttributionPart> parse_attribution(std::string_view html) {
    const std::string source = replace_all(html, "&copy;", kCopyright);
    const vesk_spec::StyledDocument document =
        vesk_spec::parse_styled_html(source, vesk_spec::Font::sized(kReaderFontSize));
    std::vector<AttributionPart> parts;
    std::size_t position = 0;
    for (const vesk_spec::StyledRun& run : document.runs) {
        if (!run.link) continue;
        const std::size_t start = std::max(run.start, position);
        push_attribution_part(parts, slice(document.text, position, start), std::nullopt);
        push_attribution_part(parts, slice(document.text, start, run.end), *run.link);
        position = std::max(position, run.end);
    }
    push_attribution_part(parts, slice(document.text, position, document.text.size()), std::nullopt);
    std::stable_partition(parts.begin(), parts.end(),
                          [](const AttributionPart& p) { return p.link == kProviderCopyrightPage; });
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    return parts;
}

void merge_attribution(const MapViewState& view, std::string_view html) {
    std::vector<AttributionPart> merged = view.attribution_entries.get_untracked();
    const std::size_t listed = merged.size();
    for (AttributionPart& part : parse_attribution(html)) merged.push_back(std::move(part));
    // A new part equal to one before it, listed or new, goes. Found by
    // sorting, not by searching the list for each part: a source's snippet
    // may hold any number of links.
    std::vector<std::size_t> order(merged.size());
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
        if (kept != i) merged[kept] = std::move(merged[i]);
        ++kept;
    }
    merged.resize(kept);
    std::string text;
    for (const AttributionPart& part : merged) {
        if (!text.empty()) text.append(" \xC2\xB7 ");
        text.append(part.text);
    }
    view.options.map.attribution.set(std::move(text));
    view.attribution_entries.set(std::move(merged));
}

vesk_pieces::BoxedPiece attribution_badge(vesk_reactive::Signal<std::vector<AttributionPart>> parts) {
    using Parts = std::vector<AttributionPart>;
    return vesk_pieces::box_piece(vesk_pieces::DynamicValue<Parts>::of(
        [parts]() -> std::optional<Parts> {
            return parts.with([](const Parts& list) { return list.empty() ? std::nullopt : std::optional<Parts>(list); });
        },
        [](const Parts& list) { return badge_body(list); }));
}

}  // namespace vesk_piece_map_canvas
