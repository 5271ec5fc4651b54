#pragma once
// A map style document (style specification version 8) read into its name,
// sprite, sources and compiled layers.
//
// The reading is strict about a fixed set of keys: the document must be an
// object carrying version 8; every other root key is optional and a value of
// the wrong JSON kind counts as absent, except a source that is not an object
// and any failing layer, which fail the whole document. No other root key is
// read. Pure: no network, no state between calls.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/style_layer.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

struct StyleSource {
    // A source whose "type" is exactly "vector".
    struct Vector {
        // Only when "bounds" holds exactly four numbers (other elements skipped).
        std::optional<std::array<double, 4>> bounds;
        // The string elements of "tiles".
        std::vector<std::string> tiles;
        std::optional<std::string> url;
        std::optional<std::string> scheme;
        std::optional<std::string> attribution;
        // Clamped to 0..30, fraction dropped.
        std::optional<std::uint8_t> minzoom;
        std::optional<std::uint8_t> maxzoom;
    };
    // Any other source: its "type" text (empty when missing or not a string).
    struct Other {
        std::string type;
    };
    using Variant = std::variant<Vector, Other>;

    Variant kind;

    template <typename K>
    const K* as() const { return std::get_if<K>(&kind); }
};

struct Style {
    // One per element of "layers", in order.
    std::vector<StyleLayer> layers;
    std::optional<std::string> name;
    std::optional<std::string> sprite;
    // In byte-wise order of the names.
    std::map<std::string, StyleSource> sources;
};

// What the expressions of all layers of a document may build together, in
// proportion to the size of its "layers" member: kStyleNodesPerValue nodes
// per JSON value in it plus kStyleNodeFloor, and kStyleBytesPerSize bytes of
// keys and values per unit of its size (a unit per JSON value and per byte of
// its texts and member names) plus kStyleByteFloor. A real style builds about
// one node per value; only "let" and "var" forms multiply that.
inline constexpr std::size_t kStyleNodesPerValue = 4;
inline constexpr std::size_t kStyleNodeFloor = 1024;
inline constexpr std::size_t kStyleBytesPerSize = 8;
inline constexpr std::size_t kStyleByteFloor = std::size_t{64} << 10;

// The budget of kStyleNodesPerValue... for a document's "layers" member.
BuildBudget style_build_budget(const nlohmann::json& layers);

// The style, or the first failure as LoadError::Invalid. Its layers' expressions
// draw on one style_build_budget; past it the failure names the layer and key
// whose expression passed it.
vesk_process::Result<Style, LoadError> parse_style(const nlohmann::json& document);

// One line per layer that can never draw, naming the layer and why: a type
// that is not drawn, no source or source-layer, a source the style does not
// define or of a type that is not drawn, or a zoom range that holds no zoom.
// The style still loads; the view logs these so that a layer missing from the
// map is explained.
std::vector<std::string> undrawable_layers(const Style& style);

// The string elements of a JSON array, in order; others skipped.
std::vector<std::string> json_string_list(const nlohmann::json& elements);
// The numbers of a JSON array as doubles, whatever their JSON form; others skipped.
std::vector<double> json_number_list(const nlohmann::json& elements);
// The first element whose "id" is the string "default", or null.
const nlohmann::json* find_default_sprite(const nlohmann::json& elements);

}  // namespace vesk_piece_map_canvas
