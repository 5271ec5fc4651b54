#pragma once
// Where the labels of one feature may stand, and how a label text breaks into
// lines. Pure functions over projected geometry in px, relative to the
// tile's origin (y down); angles are atan2(dy, dx) of the segment an anchor
// lies on, 0 for anchors off a line.
//
// Distances along a line are summed over its segments; zero-length segments
// give neither a direction nor a place to stand.
//
// Tiles and styles come from outside, so the work is bounded: a line yields at
// most kMaxLinePositions candidate positions however long it is or however
// small the spacing, and wrap_text looks at no more than kMaxLabelBytes of
// its text.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/piece_map_canvas/render/screen_geometry.h"

namespace vesk_piece_map_canvas {

struct Anchor {
    double x = 0;
    double y = 0;
    double angle = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
};

// Positions one line may try, past which line_anchors stops.
inline constexpr std::size_t kMaxLinePositions = 65536;
// The part of a label text that is measured and wrapped; the rest is dropped.
inline constexpr std::size_t kMaxLabelBytes = 1024;

// Work counted on this thread, so that tests can see that hostile input stays
// within the bounds. Only ever added to.
struct LabelWork {
    std::uint64_t line_positions = 0;
    std::uint64_t grid_cells = 0;
};
LabelWork& label_work();

// The first point of every non-empty part, angle 0.
std::vector<Anchor> point_anchors(const std::vector<PixelLine>& parts);

// The centre of the bounding box of the ring with the largest box area (the
// first ring on ties), angle 0; none without rings.
std::optional<Anchor> polygon_anchor(const std::vector<PixelLine>& rings);

// "line-center": one anchor per line at its middle; any other placement:
// anchors repeated every `spacing` px. Angles folded into [-pi/2, pi/2].
std::vector<Anchor> line_label_anchors(const std::vector<PixelLine>& lines, std::string_view placement,
                                       double label_length, double max_angle, double spacing);

// The middle of the line when a label of `label_length` fits there without
// bending more than `max_angle` radians in total.
std::optional<Anchor> line_center_anchor(const PixelLine& line, double label_length, double max_angle);

// Anchors every `spacing` px (at least 1), starting half a spacing in, or one
// at the middle of a line shorter than two spacings.
std::vector<Anchor> line_anchors(const PixelLine& line, double spacing, double label_length, double max_angle);

// The middle of every line by length, angle 0.
std::vector<Anchor> line_midpoints(const std::vector<PixelLine>& lines);

// At most kMaxLabelBytes of `text`, cut at a character boundary.
std::string_view clip_label_text(std::string_view text);

using MeasureWidth = std::function<double(std::string_view)>;

// The lines a text breaks itself into: split at line feeds and U+2028 LINE
// SEPARATOR, each trimmed of white space (so a carriage return before a line
// feed goes), empty ones dropped.
std::vector<std::string_view> label_paragraphs(std::string_view text);

// Each of the text's own lines (label_paragraphs) wrapped greedily at spaces
// (U+0020 only): a word joins the current line while the joined text
// measures no more than `max_width`. A word wider than that stands alone.
// Non-empty for a text that is non-empty after trimming.
std::vector<std::string> wrap_text(std::string_view text, double max_width, const MeasureWidth& measure);

}  // namespace vesk_piece_map_canvas
