#pragma once
// Map credits: the sources' attribution snippets cleaned into parts (text
// and optional link), merged without duplicates into the view's list and
// its one-line text, and shown in a badge over the map.
//
// The provider of the base map data always gets one canonical part,
// "© OpenStreetMap contributors" linked to its copyright page, however a
// source spells the credit; within one source it comes first.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/signal.h"

namespace vesk_piece_map_canvas {

struct MapViewState;

struct AttributionPart {
    // Non-empty, single blanks between words, no blank, "|" or "·" at
    // either end.
    std::string text;
    // Only an absolute http:// or https:// address.
    std::optional<std::string> link;
    friend bool operator==(const AttributionPart&, const AttributionPart&) = default;
};

inline constexpr std::string_view kProviderCredit = "\xC2\xA9 OpenStreetMap contributors";
inline constexpr std::string_view kProviderCopyrightPage = "https://www.openstreetmap.org/copyright";

// The parts of one source's snippet.
std::vector<AttributionPart> parse_attribution(std::string_view html);

// Adds one cleaned part to `parts`, or nothing.
void push_attribution_part(std::vector<AttributionPart>& parts, std::string_view text,
                           std::optional<std::string_view> link);

// Adds a source's parts that are not listed yet, then writes the joined
// text (" · " between parts) and the list, in that order.
void merge_attribution(const MapViewState& view, std::string_view html);

// The badge over the map: nothing while `parts` is empty, else one label
// per part in a centred flow line on a translucent white ground.
vesk_pieces::BoxedPiece attribution_badge(vesk_reactive::Signal<std::vector<AttributionPart>> parts);

}  // namespace vesk_piece_map_canvas
