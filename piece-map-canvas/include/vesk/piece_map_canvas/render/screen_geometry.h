#pragma once
// Points, lines and rectangles in screen pixels (y down), as drawing, label
// placement and the feature query share them.

#include <vector>

#include "vesk/spec/draw_item.h"

namespace vesk_piece_map_canvas {

using PixelPoint = vesk_spec::Point;
using PixelLine = std::vector<PixelPoint>;

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace vesk_piece_map_canvas
