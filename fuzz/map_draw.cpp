// Vector tiles from outside, drawn and queried as a frame does: every layer
// kind of a style whose properties read the features' own values, labels
// placed with a sprite, the map turned, and taps at a few points. Every run
// must end, with balanced Save and Restore.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/mvt/vector_tile.h"
#include "vesk/piece_map_canvas/render/draw_list.h"
#include "vesk/piece_map_canvas/render/feature_query.h"

namespace {

using namespace vesk_piece_map_canvas;

// The style is fixed, but many of its properties read feature values such as "color", "w", "r" and
// "size", so the tile bytes steer them. Conversions carry a fallback: a "w" that is no number
// gives line width 1.
std::shared_ptr<const Style> fuzz_style() {
    auto parsed = parse_style(nlohmann::json::parse(R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": []}},
      "layers": [
        {"id": "bg", "type": "background", "paint": {"background-color": ["to-color", ["global-state", "c"], "#fff"]}},
        {"id": "f", "type": "fill", "source": "s", "source-layer": "a",
         "paint": {"fill-color": ["to-color", ["get", "color"], "#000"], "fill-pattern": ["get", "pattern"],
                   "fill-outline-color": "#123"}},
        {"id": "l", "type": "line", "source": "s", "source-layer": "a",
         "paint": {"line-width": ["to-number", ["get", "w"], 1], "line-dasharray": [1, 2]},
         "layout": {"line-join": "round", "line-cap": "round"}},
        {"id": "c", "type": "circle", "source": "s", "source-layer": "a",
         "paint": {"circle-radius": ["to-number", ["get", "r"], 3], "circle-stroke-width": 1}},
        {"id": "p", "type": "symbol", "source": "s", "source-layer": "a",
         "layout": {"text-field": ["to-string", ["get", "name"]], "text-size": ["to-number", ["get", "size"], 12],
                    "icon-image": ["get", "pattern"], "icon-size": ["to-number", ["get", "r"], 1],
                    "symbol-sort-key": ["get", "r"], "text-transform": "uppercase", "text-max-width": 5}},
        {"id": "q", "type": "symbol", "source": "s", "source-layer": "a",
         "layout": {"text-field": ["to-string", ["get", "name"]], "symbol-placement": "line", "symbol-spacing": 1,
                    "text-padding": 1e12}}
      ]})"));
    // The text is constant, so a failed parse means this target's own style is broken; stopping
    // here keeps every later run from testing nothing.
    if (!parsed) std::abort();
    return std::make_shared<const Style>(std::move(parsed).value());
}

// Knows a single image, "dot". A feature whose "pattern" is any other text gets no entry, so both
// the found and the missing image are reachable from the input.
RenderSprite fuzz_sprite() {
    RenderSprite sprite;
    sprite.names = std::make_shared<const ImageNames>(std::vector<std::string>{"dot"});
    sprite.find = [](std::string_view name) -> std::optional<SpriteEntry> {
        if (name != "dot") return std::nullopt;
        return SpriteEntry{0, 0, 16, 16, 2};
    };
    sprite.image = 1;
    return sprite;
}

}  // namespace

// Decodes the input as a tile, draws it into a command list, checks that list's nesting, then
// queries the same style, camera and groups at three points. Bytes that don't decode end the run
// early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first run and shared by the later ones; it is const, so no run can change what
    // the next one sees.
    static const std::shared_ptr<const Style> style = fuzz_style();
    auto decoded = decode_vector_tile(std::span<const std::uint8_t>(data, size));
    if (!decoded) return 0;
    std::vector<TileLayer> layers = std::move(decoded).value();
    // Every layer answers the style's one source layer.
    // (Moved in whole: g++ 12 takes the assignment of a literal for an
    // overlapping copy under -Wrestrict.)
    for (TileLayer& layer : layers) layer.name = std::string(1, 'a');
    // The tile is const from here on, so the layers must be renamed before they are moved in.
    auto tile = std::make_shared<const DecodedTile>(std::move(layers), TileId{4, 3, 5});

    RenderContext context;
    context.style = style;
    // The last input byte also sets the turn, in steps of 1.5: byte 0 gives -180, 120 gives 0 and
    // 255 gives 202.5.
    context.camera = Camera{0, 0, 512, 384, 4.3, size > 0 ? static_cast<double>(data[size - 1]) * 1.5 - 180 : 0};
    context.groups = {TileGroup{"s", {{0, 0, 256, 256}, {256, 0, 256, 256}}, tile, -20, -30, 600, 600}};
    context.measurer = estimating_measurer();
    context.sprite = fuzz_sprite();
    std::vector<DrawCommand> list;
    (void)draw_layers(context, list);
    // Signed, so that a Restore with no open Save shows as -1 instead of wrapping round.
    long depth = 0;
    for (const DrawCommand& command : list) {
        if (std::holds_alternative<vesk_spec::Save>(command)) ++depth;
        // Checked at each Restore, not just at the end: a Restore followed by a Save also sums to
        // zero, yet is out of order.
        if (std::holds_alternative<vesk_spec::Restore>(command) && --depth < 0) std::abort();
    }
    // A Save still open after the last command leaves the depth above zero.
    if (depth != 0) std::abort();
    // The points are (0, 0), (128, 64) and (300, 150); the answers are dropped, as only finishing
    // matters here.
    for (double x : {0.0, 128.0, 300.0}) (void)query_features(*style, context.camera, context.groups, x, x / 2);
    return 0;
}
