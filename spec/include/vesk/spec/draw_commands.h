#pragma once
// The drawing-command stream: drawing items flattened into fixed records of
// nine numbers, the exchange format between `encode_draw_commands` and every
// player (the canvas widget, PDF and raster export).
//
// Record k is commands[9k .. 9k+8]: slot 0 the opcode, slots 1..8 its
// operands, unused slots 0. Records that carry text (text runs, families,
// dash lists, gradient stops, point lists, path data) take the next entry of
// `texts`, in record order. Colours are packed 32-bit ARGB integers.
//
// Binary geometry: a stream written with `GeometryForm::Binary` keeps the
// coordinates of its path and polygon records (FillPath, StrokePath,
// FillPolygon, StrokePolygon and path or polygon clips) as numbers in
// `geometry` instead of as text, for a writer and player in one process
// where formatting and parsing decimals would be most of the work. Such a
// record has slot 2 = 1, slot 3 = how many numbers of `geometry` it takes
// (in record order), takes no text, and carries no fingerprint (slot 1 is
// 0). A path is a run of elements, each a tag and its coordinates: 0 x y
// (move), 1 x y (line), 2 x1 y1 x y (quadratic), 3 x1 y1 x2 y2 x y (cubic),
// 4 (close); a polygon is its points' x y pairs. Each coordinate is the
// number the text form reads back (rounded to six decimals the same way),
// so both forms draw the same pixels. Every other record, and a stream
// written in the default text form, is the same in both.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/spec/draw_item.h"

namespace vesk_spec {

inline constexpr std::size_t kRecordSlots = 9;

// Opcodes of the records.
enum class DrawOp : std::uint8_t {
    FillRect = 0,
    StrokeRect = 1,
    FillRoundedRect = 2,
    FillEllipse = 3,
    StrokeEllipse = 4,
    StrokeArc = 5,
    StrokeLine = 6,
    Text = 7,
    Save = 8,
    Restore = 9,
    Transform = 10,
    FillPolygon = 11,
    StrokePolygon = 12,
    StrokeRoundedRect = 13,
    Gradient = 14,
    FillPath = 15,
    StrokePath = 16,
    Clip = 17,
    StrokeStyle = 18,
    TextStyle = 19,
    InstanceCount = 20,
    InstanceOffsets = 21,
    Image = 22,
    ImageSource = 23,
    Shadow = 24,
    BlendMode = 25,
};

// The clip kinds of record 17 (slot 6).
enum class ClipKind : std::uint8_t { Rect = 0, RoundedRect = 1, Ellipse = 2, Path = 3, Polygon = 4 };

// The tags of binary path elements.
enum class GeometryTag : std::uint8_t { Move = 0, Line = 1, Quad = 2, Cubic = 3, Close = 4 };

// How path and polygon coordinates travel: as text (the exchange format
// every reader knows) or as numbers in the stream's `geometry`.
enum class GeometryForm : std::uint8_t { Text, Binary };

// One stream type from the writer to the backend's player.
using DrawCommandStream = vesk_core::DrawCommandStream;

// Flattens `items`, resolving theme colours against `theme_palette()`.
DrawCommandStream encode_draw_commands(std::span<const DrawItem> items);

// The same against an explicit palette.
DrawCommandStream encode_draw_commands(std::span<const DrawItem> items,
                                       const vesk_core::Palette& palette);

// The same with the chosen geometry form, against `palette`.
DrawCommandStream encode_draw_commands(std::span<const DrawItem> items, const vesk_core::Palette& palette,
                                       GeometryForm form);

// `value` as the text form writes and reads it back: rounded to six
// decimals (a negative zero made positive), or unchanged where the text
// form writes every digit (NaN, infinities, magnitudes of 9e9 and more).
double decimal_trimmed_value(double value);

// A colour as a packed ARGB number: each channel above 1 gives 255, else the
// truncation of max(c, 0) × 255; NaN gives 0.
std::uint32_t pack_argb(const Color& color);

// "M 0 0 L 10 0 Q 15 5 10 10 Z": absolute M, L, Q, C and Z only.
std::string svg_path_data(std::span<const PathElement> elements);

// "0,0 10,0.5": x and y of each point, points separated by single spaces.
std::string svg_points_text(std::span<const Point> points);

// Appends `value` rounded to six decimals with trailing zeros dropped
// ("1.5", "0.05", "2", "-1.25"); values too large for that are written in
// shortest round-trip form without exponent ("NaN", "inf", "-inf").
void format_decimal_trimmed(std::string& out, double value);

// A 53-bit FNV-1a number identifying a `Points` or `Path` shape's geometry
// (never 0); 0 for other shapes.
double geometry_fingerprint(const Shape& shape);

// `stops` with every colour resolved to a fixed one against `palette`.
std::vector<GradientStop> resolve_gradient_stops(std::span<const GradientStop> stops,
                                                 const vesk_core::Palette& palette);

}  // namespace vesk_spec
