#pragma once
// Hand-made tiles, styles and groups for the drawing tests: one decoded tile
// of extent 512 placed at the origin at 512 px, so tile units are pixels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/render/render_context.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/style/style.h"

namespace render_testing {

using namespace vesk_piece_map_canvas;

inline TileFeature feature(GeomType type, std::vector<std::vector<TilePoint>> parts, ExprValue::Object properties = {}) {
    TileFeature f;
    for (const auto& part : parts) {
        f.part_starts.push_back(static_cast<std::uint32_t>(f.points.size()));
        f.points.insert(f.points.end(), part.begin(), part.end());
    }
    f.geometry_type = static_cast<std::uint8_t>(type);
    f.properties = std::move(properties);
    return f;
}

inline TileFeature point(double x, double y, ExprValue::Object properties = {}) {
    return feature(GeomType::Point, {{{x, y}}}, std::move(properties));
}

inline TileFeature square(double x, double y, double size, ExprValue::Object properties = {}) {
    return feature(GeomType::Polygon, {{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}}},
                   std::move(properties));
}

inline std::shared_ptr<const DecodedTile> tile(std::vector<TileLayer> layers, TileId id = {0, 0, 0}) {
    return std::make_shared<const DecodedTile>(std::move(layers), id);
}

inline TileLayer layer(std::string name, std::vector<TileFeature> features) {
    return TileLayer{std::move(name), std::move(features), 2, 512};
}

// A style of `layers` (JSON text of the array) over the source "s".
inline std::shared_ptr<const Style> style(const std::string& layers) {
    auto document = nlohmann::json::parse(R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": []}}, "layers": )" +
                                          layers + "}");
    auto parsed = parse_style(document);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().to_text());
    return std::make_shared<const Style>(std::move(parsed).value());
}

inline TileGroup group_at(std::shared_ptr<const DecodedTile> decoded, double x = 0, double y = 0, double size = 512) {
    return TileGroup{"s", {{x, y, size, size}}, std::move(decoded), x, y, size, size};
}

inline RenderContext context_of(std::shared_ptr<const Style> s, std::vector<TileGroup> groups,
                                RenderPass pass = RenderPass::All, double zoom = 1, double width = 512,
                                double height = 512) {
    RenderContext context;
    context.style = std::move(s);
    context.camera = Camera{0, 0, width, height, zoom, 0};
    context.groups = std::move(groups);
    context.measurer = estimating_measurer();
    context.pass = pass;
    return context;
}

// A sprite of the given icons, loaded as image 99.
inline RenderSprite sprite(std::vector<std::pair<std::string, SpriteEntry>> icons) {
    RenderSprite s;
    auto index = std::make_shared<std::vector<std::pair<std::string, SpriteEntry>>>(icons);
    std::vector<std::string> names;
    for (const auto& [name, entry] : icons) names.push_back(name);
    s.names = std::make_shared<const ImageNames>(std::move(names));
    s.find = [index](std::string_view name) -> std::optional<SpriteEntry> {
        for (const auto& [n, entry] : *index) {
            if (n == name) return entry;
        }
        return std::nullopt;
    };
    s.image = 99;
    return s;
}

// The command kinds as letters: F fill, S stroke, T text, I instanced, G
// image, C clip, ( save, ) restore, X transform.
inline std::string kinds(const std::vector<DrawCommand>& list) {
    static const char kLetters[] = "FSTIGCdb()X";  // d, b: kinds the map never builds
    std::string out;
    for (const auto& command : list) out += kLetters[command.index()];
    return out;
}

// Whether every Save has its Restore and no Restore comes first.
inline bool balanced(const std::vector<DrawCommand>& list) {
    long depth = 0;
    for (const auto& command : list) {
        if (std::holds_alternative<vesk_spec::Save>(command)) ++depth;
        if (std::holds_alternative<vesk_spec::Restore>(command) && --depth < 0) return false;
    }
    return depth == 0;
}

template <typename T>
std::vector<const T*> commands_of(const std::vector<DrawCommand>& list) {
    std::vector<const T*> out;
    for (const auto& command : list) {
        if (const T* item = std::get_if<T>(&command)) out.push_back(item);
    }
    return out;
}

}  // namespace render_testing
