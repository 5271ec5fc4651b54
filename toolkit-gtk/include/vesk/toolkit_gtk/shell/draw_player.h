#pragma once
// Playback of drawing-command streams onto cairo: the one reader of the
// stream the canvas, the map's frames and PDF and raster export hand it.
//
// Records are read in place, nine numbers at a time; a trailing part of a
// record is ignored. Opcodes outside 0..25 are skipped, a missing side text
// reads as empty, an unreadable token is skipped and an image that is not
// registered draws nothing. Nothing is reported: cairo errors stay in the
// context's status for the caller to check. Every Save of the stream is
// matched within the call only when the stream opens a blend group;
// a surplus Restore never pops the caller's state.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pango.h>

#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {

// Plays `commands` (records of nine numbers) with the side texts `strings`
// onto `cr`. `scale` is the resolution of shadow masks in device pixels per
// pixel of the context. Records that say their geometry is binary take
// their numbers from `geometry` in record order; one asking for more than
// is left gets what is left.
void play_draw_commands(cairo_t* cr, std::span<const double> commands, std::span<const std::string> strings,
                        double scale);
void play_draw_commands(cairo_t* cr, std::span<const double> commands, std::span<const std::string> strings,
                        std::span<const double> geometry, double scale);
void play_draw_commands(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double scale);

// A box of whole pixels of a surface, [x0, x1) x [y0, y1).
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Where a stream played onto a width x height surface drew, in cells of
// kCell pixels: every pixel it may have touched is in a marked cell (or
// all is marked, when a record's reach was not worked out).
class DrawnArea {
public:
    static constexpr int kCell = 16;
    // More boxes than this, and the area is answered as the whole.
    static constexpr std::size_t kMostBoxes = 256;

    DrawnArea(int width, int height);
    // Marks the cells under the device box [x0, x1) x [y0, y1); one with a
    // number that is not finite marks all.
    void mark(double x0, double y0, double x1, double y1);
    void mark_all() { all_ = true; }
    // The marked cells as boxes within the surface (each row's runs of
    // cells, joined with the same run of the rows below), or nothing when
    // all is marked or they make more than kMostBoxes boxes.
    std::optional<std::vector<PixelBox>> boxes() const;

private:
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::uint8_t> cells_;
    bool all_ = false;
};

// Plays the stream as the other overloads do and marks in `drawn` (when
// not null) where each drawing record may have painted.
void play_draw_commands(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double scale, DrawnArea* drawn);

// What a rendered raster knows of its pixels, kept with its surface:
// every pixel opaque, or nothing drawn (every pixel fully transparent)
// outside `boxes` when `bounded`. The player reads it to pass over what an
// opaque raster paints over and to compose a sparse raster over its boxes
// alone; either way the pixels come out as they would without it.
struct RasterCoverage {
    bool opaque = false;
    bool bounded = false;
    std::vector<PixelBox> boxes;
};
void set_raster_coverage(cairo_surface_t* surface, RasterCoverage coverage);
// What was set on `surface`, or null.
const RasterCoverage* raster_coverage(cairo_surface_t* surface);

// The drawing records (a flag per record; empty when none) that playing
// `commands` on `cr` passes over because an opaque raster drawn after them
// paints every pixel they could reach: rectangle, rounded rectangle and
// ellipse fills and images, under opaque rasters drawn at full opacity on
// whole device pixels under transforms that only scale and move, within
// clips of rectangles. None in a stream with blend modes, shadows or
// instances.
std::vector<char> records_painted_over(cairo_t* cr, std::span<const double> commands);

// cairo keeps a gradient's stops in order by walking the ones it holds for
// every stop added, so n stops cost n²/2 steps: 100,000 stops held playback
// for seconds, a million for minutes. A linear or radial gradient of more
// than kMostGradientStops stops is drawn through the first and the last
// stop of each of kMostGradientStops / 2 equal stretches of its offsets,
// taken in the order cairo sorts them (offsets held to 0..1, stops of one
// offset in the order given, NaN offsets left out): the colours on either
// side of each stretch, so a hard edge stays where it is, and a stretch
// within a device pixel showed no more than that. The player logs it once
// per stream. Fewer stops come back as they are.
inline constexpr std::size_t kMostGradientStops = 4096;
std::vector<ParsedGradientStop> gradient_stops_within(std::vector<ParsedGradientStop> stops);
// The stops handed to cairo for linear and radial gradients on this thread
// so far, for the tests.
std::uint64_t gradient_stops_added();

// The canvas widget's player: plays at max(capture scale or 1, widget scale
// factor, 1).
void play_canvas_frame(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double widget_scale);

// FreeType sizes glyphs up to 65535 pixels per em; past it Pango warns and
// its size arithmetic overflows (a layout measures a negative height).
inline constexpr double kLargestTextSize = 65535;
// Widgets draw their text at the display's scale: text sized within this
// many pixels stays within kLargestTextSize on displays of scale up to 4.
inline constexpr double kLargestWidgetTextSize = kLargestTextSize / 4;

// The font of Text records and of measure_text: the family (empty: the
// desktop's family), a CSS weight number (0 or NaN: regular), the slant and
// an absolute size in device units. The family is read up to a NUL byte.
// The caller frees the result.
PangoFontDescription* font_description_from(const std::string& family, double weight, bool italic, double size);
// Sets the text of Text records and of measure_text on `layout`: text that
// is no valid UTF-8 is repaired first (each broken sequence one U+FFFD),
// where Pango would warn about it.
void set_layout_text(PangoLayout* layout, std::string_view text);
// The Pango weight of a CSS weight number, by the framework's own table
// (100 is ultralight, 200 thin; 800 heavy, 900 ultraheavy).
int pango_weight_of(double weight);

// A new reference to the pixbuf registered under `id`, or null; made from
// the texture on first use when the image has none (a rendered raster).
GdkPixbuf* image_pixbuf_by_id(std::uint64_t id);
// A new reference to the image under `id` as a premultiplied ARGB32
// surface, or null; made once per image and kept with it, so drawing an
// image again converts nothing.
cairo_surface_t* image_surface_by_id(std::uint64_t id);

// What the pending records left for the next drawing record.
struct PendingGradient {
    std::uint8_t kind = 0;  // 1 radial, 2 angular, else linear
    double a = 0, b = 0, c = 0, d = 0;
    std::vector<ParsedGradientStop> stops;
};
struct PendingStrokeStyle {
    double cap = 0, join = 0, miter_limit = 10, dash_offset = 0;
    std::vector<double> dashes;
};
struct PendingFont {
    std::string family;
    double weight = 0;
    bool italic = false;
};
struct SourceRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The layout of the last text record drawn on a player's own context, kept
// so that the next text record there with the same text, font, size and
// anchor under the same transform (a label's halo copies and its fill) is
// shown from it instead of being laid out again. Text drawn on any other
// context (a shadow's mask) neither uses nor changes it.
struct TextLayoutMemo {
    const cairo_t* context = nullptr;  // the player's own
    PangoLayout* layout = nullptr;
    cairo_matrix_t matrix{};
    std::string text;
    PendingFont font;
    double size = 0;
    int anchor = 0;
    double dx = 0, dy = 0;  // the anchor's offset from the point
    // The layout's ink extents, once asked for (where a raster drew).
    bool has_ink = false;
    PangoRectangle ink{};

    // Whether `layout` is the one a text record of `size`, `anchor`, `text`
    // and `font` under `matrix` is shown from.
    bool holds(const cairo_matrix_t& matrix, double size, int anchor, std::string_view text,
               const PendingFont& font) const;

    TextLayoutMemo() = default;
    TextLayoutMemo(const TextLayoutMemo&) = delete;
    TextLayoutMemo& operator=(const TextLayoutMemo&) = delete;
    ~TextLayoutMemo();
};

// One drawing record with what it draws from: its opcode and eight
// operands, its side text and the pending states it may use.
struct DrawRecord {
    int op = 0;
    const double* s = nullptr;  // s[1] .. s[8] are the operands
    std::string_view side;
    // A path or polygon record with binary geometry reads its numbers here
    // instead of `side`.
    bool binary_geometry = false;
    std::span<const double> geometry;
    const PendingGradient* gradient = nullptr;
    const PendingStrokeStyle* stroke_style = nullptr;
    const PendingFont* font = nullptr;
    const SourceRect* source_rect = nullptr;
    // Where a text record may find and leave its layout; none lays it out
    // afresh.
    TextLayoutMemo* text_layout = nullptr;
};

// Draws one drawing record (opcodes 0..7, 11, 12, 13, 15, 16, 22) on `cr`,
// without its shadow.
void draw_one_command(cairo_t* cr, const DrawRecord& record);

// An axis-aligned box (x, y, width, height) over the points a path visits.
struct PathBox {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PathBox&, const PathBox&) = default;
};

// What a path is appended for. cairo holds device coordinates as 24.8
// fixed-point numbers, and a point beyond their range (about 8.4 million
// pixels) wraps round to somewhere else; a path reaching that far is cut to
// a window around the context's clip first, which keeps what a fill (or a
// clip) covers there, and for a stroke a window wider by the stroke's reach
// at the line width, miter limit and caps set on `cr`.
enum class PathUse { Fill, Stroke };

// Path data: tokens separated by any Unicode white space; M x y, L x y,
// C x1 y1 x2 y2 x y, Q x1 y1 x y (drawn as a cubic) and Z, absolute. A
// command with an unreadable number is skipped whole. Appends the path to
// `cr` and answers the box over the end points of M, L, C and Q.
PathBox append_path_data(cairo_t* cr, std::string_view data, PathUse use = PathUse::Fill);
// Points "x,y" separated by single spaces, as a closed polygon; answers the
// box over the points, nothing when no point is readable (no path then).
std::optional<PathBox> append_polygon_points(cairo_t* cr, std::string_view points, PathUse use = PathUse::Fill);

// The same from binary geometry (vesk/spec/draw_commands.h): path elements
// as tags and numbers, drawn and boxed as append_path_data does; an unknown
// tag or an element cut short ends the path there.
PathBox append_path_numbers(cairo_t* cr, std::span<const double> numbers, PathUse use = PathUse::Fill);
// Points as x y pairs, as append_polygon_points does; a lone last number is
// ignored.
std::optional<PathBox> append_polygon_numbers(cairo_t* cr, std::span<const double> numbers,
                                              PathUse use = PathUse::Fill);
// A rectangle as cairo_rectangle draws it, cut as the paths above are when
// a corner lies beyond cairo's reach.
void append_rectangle(cairo_t* cr, double x, double y, double width, double height, PathUse use = PathUse::Fill);

}  // namespace vesk_toolkit_gtk
