#pragma once
// A FontSpec from a style's font name ("Open Sans Semibold Italic"): only its
// weight and slant words count, the family is left to the backend.

#include <optional>
#include <string_view>

#include "vesk/piece_map_canvas/render/canvas_commands.h"

namespace vesk_piece_map_canvas {

// Lower-cases ASCII letters and takes the first matching weight word of
// black/heavy, extrabold, semibold, bold, medium, light, thin; "italic" or
// "oblique" anywhere sets the slant.
FontSpec font_spec_from_name(std::optional<std::string_view> name);

}  // namespace vesk_piece_map_canvas
