#pragma once
// The input of one run of the draw list: style, camera, tile groups, the text
// measurer, the sprite sheet and which layers the run draws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/piece_map_canvas/camera/camera.h"
#include "vesk/piece_map_canvas/expression/image_names.h"
#include "vesk/piece_map_canvas/render/canvas_commands.h"
#include "vesk/piece_map_canvas/render/tile_groups.h"
#include "vesk/piece_map_canvas/style/style.h"

namespace vesk_piece_map_canvas {

enum class RenderPass : std::uint8_t {
    // Every visible layer, symbol layers included.
    All = 0,
    NoSymbols = 1,
    BackgroundOnly = 2,
    SymbolsOnly = 3,
};

// The width and line height of a text at a size (px) in a font.
using TextMeasurer = std::function<vesk_core::TextMetrics(std::string_view text, double size, const FontSpec& font)>;
// Metrics from the character count, without asking any backend.
TextMeasurer estimating_measurer();
// Metrics from the backend through the core's cache.
TextMeasurer backend_measurer();

// Where one icon lies in the sprite sheet, in sheet pixels.
struct SpriteEntry {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double pixel_ratio = 1;
    friend bool operator==(const SpriteEntry&, const SpriteEntry&) = default;
};

// What drawing reads of the view's sprite sheet. The view's sheet keeps its
// own index; the paint routine hands it over through `find`.
struct RenderSprite {
    // Every icon name, for expressions that ask which images exist; made
    // once per sprite load and shared by every run, never copied per run.
    std::shared_ptr<const ImageNames> names;
    std::function<std::optional<SpriteEntry>(std::string_view name)> find;
    // The decoded sheet; none while the image is still missing.
    std::optional<std::uint64_t> image;

    bool is_loaded() const { return image.has_value(); }
};

struct RenderContext {
    std::shared_ptr<const Style> style;
    Camera camera;
    std::vector<TileGroup> groups;
    TextMeasurer measurer;
    std::optional<RenderSprite> sprite;
    RenderPass pass = RenderPass::All;
};

}  // namespace vesk_piece_map_canvas
