#pragma once
// The counters of one draw-list run and of a frame, kept in the view's
// `stats` signal.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace vesk_piece_map_canvas {

struct Stats {
    std::uint64_t layers = 0;    // style layers that drew something
    std::uint64_t features = 0;  // features drawn by fill, line and circle layers
    std::uint64_t labels = 0;    // placed labels
    std::uint64_t icons = 0;     // placed icons
    std::uint64_t collided = 0;  // candidates rejected by collision
    std::uint64_t bitmaps = 0;   // raster bitmaps the paint routine drew
    friend bool operator==(const Stats&, const Stats&) = default;
};

inline std::string debug_text(const Stats& s) {
    return fmt::format("Stats {{ layers: {}, features: {}, labels: {}, icons: {}, collided: {}, bitmaps: {} }}",
                       s.layers, s.features, s.labels, s.icons, s.collided, s.bitmaps);
}

}  // namespace vesk_piece_map_canvas
