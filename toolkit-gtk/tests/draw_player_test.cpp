// Drawing-command playback: each opcode against the same drawing made with
// direct cairo calls, the lifetimes of the pending states, the side-text
// readers, binary geometry against the text form, the font rules, images,
// and random streams.
#include <cairo.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cairo_pixels.h"
#include "draw_stream_support.h"
#include "log_capture.h"
#include "vesk/spec/draw_commands.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {
namespace {

using testing::context_on;
using testing::first_difference;
using testing::image_surface;
using testing::pixel;
using testing::StreamBuilder;
using testing::Surface;

constexpr double kPi = 3.14159265358979323846;
// The side of the test surface in pixels. Several cases depend on it being 64 without naming it:
// they write boxes 64 wide, or use coordinates such as 100 and 200 because those lie out of view.
// Changing the size means going through those numbers too.
constexpr int kSize = 64;
// Colours are 0xAARRGGBB, the form a record carries in its last slot and rgba() takes apart.
// gdk_pixbuf_fill reads 0xRRGGBBAA instead, so these constants can't be passed to it: kBlue,
// 0xFF0000FF, would come out there as opaque red.
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kHalfGreen = 0x8000FF00;

// The status check belongs to every comparison made through this helper. An error sticks to a
// cairo context and turns the calls after it into no-ops, so a record that upset the context would
// otherwise pass unnoticed wherever little or nothing is expected to be drawn.
Surface played(const vesk_core::DrawCommandStream& stream, double scale = 1) {
    Surface surface = image_surface(kSize, kSize);
    auto cr = context_on(surface);
    play_draw_commands(cr.get(), stream, scale);
    EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
    return surface;
}

// The reference side of a comparison. The surface has the same size as the one in played(), and
// the callback starts from a new context, so it can count on cairo's defaults: identity matrix,
// OVER operator, winding fill rule, no clip and no dashes.
Surface drawn(const std::function<void(cairo_t*)>& draw) {
    Surface surface = image_surface(kSize, kSize);
    auto cr = context_on(surface);
    draw(cr.get());
    return surface;
}

// cairo wants the channels unmultiplied, each from 0 to 1, with the alpha last although it is the
// top byte here. kHalfGreen becomes (0, 1, 0, 128/255), so an alpha of about 0.502 and not exactly
// one half.
void rgba(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

// The pen a stroke record is expected to use when no stroke style is pending. It puts cap, join,
// miter limit and width back after a styled stroke, but leaves the dash pattern alone: a caller
// that has set one must clear it itself.
void default_stroke(cairo_t* cr, double width) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 10);
    cairo_set_line_width(cr, width);
}

// The four corner arcs run clockwise from the top right, and cairo_arc adds the straight edges
// between them. The new sub-path keeps the first arc from being joined to an earlier current
// point. r must already fit the box, at most half the shorter side, since nothing is capped here.
void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Draws a unit circle under a scaled matrix. Neither side may be 0, as a scale of 0 is an invalid
// matrix and puts the context in error. The path should have no current point, or cairo_arc adds a
// line from it to the ellipse's rightmost point.
void ellipse(cairo_t* cr, double x, double y, double w, double h) {
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    // The matrix goes back before the caller fills or strokes. The path already holds transformed
    // points and keeps its shape, while a pen used under the scaled matrix would be stretched
    // along with the ellipse.
    cairo_restore(cr);
}

// The same red to blue ramp that the gradient cases write as the side text "0,ffff0000
// 1,ff0000ff". The two have to stay in step.
void stops(cairo_pattern_t* p) {
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
}

// A 4 × 4 image registered under `id`: orange with a blue 2 × 2 square at
// (2, 2).
GdkPixbuf* register_image(std::uint64_t id) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0xFF8000FF);
    // A sub-pixbuf shares its parent's pixels, so filling it paints the lower right quarter of the
    // parent. Dropping the reference afterwards doesn't undo that.
    GdkPixbuf* corner = gdk_pixbuf_new_subpixbuf(pixbuf, 2, 2, 2, 2);
    gdk_pixbuf_fill(corner, 0x0000FFFF);
    g_object_unref(corner);
    // Made after both fills, so that the texture is created from the finished pixels and agrees
    // with the pixbuf that the reference drawings use.
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    vesk_core::ImageInfo info;
    info.width = 4;
    info.height = 4;
    info.has_alpha = true;
    // The entry gets an extra reference to the pixbuf and the texture's only one. The reference
    // from gdk_pixbuf_new goes to the caller, who must drop it once the reference drawings are
    // done.
    insert_image_entry(id, texture, GDK_PIXBUF(g_object_ref(pixbuf)), info);
    return pixbuf;  // the test's own reference
}

// Lays out one line of text and places it by an anchor code. The code is four times the horizontal
// part plus the vertical part: 0, 1, 2 for start, centre, end and 0, 1, 2, 3 for top, middle,
// baseline, bottom. So 5 is centred both ways and 10 is the end of the baseline.
void text_at(cairo_t* cr, const char* family, int weight, double size, const char* text, double x, double y,
             int code) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_new();
    if (family) pango_font_description_set_family(d, family);
    // The weight is passed to Pango unchanged, while the player goes through a table first. 400
    // and 700 are the same on both sides of that table, so they can be used here; 800 would have
    // to be given as 900.
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    // An absolute size is in the context's units and not in points, so the screen resolution
    // doesn't enter into it.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango measures in 1024ths of a unit, so the extents and the baseline are divided before they
    // are mixed with cairo coordinates.
    const double w = logical.width / 1024.0, h = logical.height / 1024.0;
    const double baseline = pango_layout_get_baseline(layout) / 1024.0;
    const int ha = code / 4, va = code % 4;
    const double dx = ha == 1 ? -w / 2 : ha == 2 ? -w : 0;
    const double dy = va == 1 ? -h / 2 : va == 2 ? -baseline : va == 3 ? -h : 0;
    // pango_cairo_show_layout puts the layout's top left corner at the current point, so the
    // anchor has been turned into an offset of that corner. For a centred text 20 wide and 16 high
    // at (32, 32) the corner goes to (22, 24).
    cairo_move_to(cr, x + dx, y + dy);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// A stream and the cairo calls that must give the same picture. The name is used for the failure
// trace, and EveryOpcodeMatchesDirectCairo also searches it for a phrase to tell which case is
// meant to stay blank.
struct OracleCase {
    const char* name;
    StreamBuilder stream;
    std::function<void(cairo_t*)> direct;
};

// In the streams below, shape() takes the opcode, the slots, a colour and an optional side text,
// and add() the same without the colour. A played record is nine numbers long, the opcode and
// eight slots. The side texts lie in a list of their own and are taken in order by the records
// that need one.
std::vector<OracleCase> oracle_cases() {
    std::vector<OracleCase> cases;
    const auto add = [&](const char* name, StreamBuilder stream, std::function<void(cairo_t*)> direct) {
        cases.push_back({name, std::move(stream), std::move(direct)});
    };
    add("fill rect", StreamBuilder().shape(0, {5, 6, 30, 20}, kRed), [](cairo_t* cr) {
        rgba(cr, kRed);
        cairo_rectangle(cr, 5, 6, 30, 20);
        cairo_fill(cr);
    });
    add("stroke rect", StreamBuilder().shape(1, {5, 6, 30, 20, 0, 0, 3}, kHalfGreen), [](cairo_t* cr) {
        rgba(cr, kHalfGreen);
        default_stroke(cr, 3);
        cairo_rectangle(cr, 5, 6, 30, 20);
        cairo_stroke(cr);
    });
    // The requested radius of 30 doesn't fit a box 20 high, so the reference uses 20 / 2 = 10 and
    // the short sides become half circles.
    add("fill rounded rect, radius capped at half the height", StreamBuilder().shape(2, {4, 4, 50, 20, 30}, kBlue),
        [](cairo_t* cr) {
            rgba(cr, kBlue);
            rounded(cr, 4, 4, 50, 20, 10);
            cairo_fill(cr);
        });
    add("stroke rounded rect", StreamBuilder().shape(13, {4, 4, 50, 40, 8, 0, 2}, kRed), [](cairo_t* cr) {
        rgba(cr, kRed);
        default_stroke(cr, 2);
        rounded(cr, 4, 4, 50, 40, 8);
        cairo_stroke(cr);
    });
    add("fill ellipse", StreamBuilder().shape(3, {4, 10, 50, 30}, kBlue), [](cairo_t* cr) {
        rgba(cr, kBlue);
        ellipse(cr, 4, 10, 50, 30);
        cairo_fill(cr);
    });
    add("stroke ellipse", StreamBuilder().shape(4, {4, 10, 50, 30, 0, 0, 2.5}, kRed), [](cairo_t* cr) {
        rgba(cr, kRed);
        default_stroke(cr, 2.5);
        ellipse(cr, 4, 10, 50, 30);
        cairo_stroke(cr);
    });
    // The arc lies on a circle, not on an ellipse filling the box: the radius is half the shorter
    // side, 40 / 2 = 20, around the box's centre (4 + 28, 4 + 20) = (32, 24). The slots give a
    // start of 30 and a sweep of 200 degrees, hence an end at 230.
    add("stroke arc with round caps", StreamBuilder().shape(5, {4, 4, 56, 40, 30, 200, 4}, kBlue), [](cairo_t* cr) {
        rgba(cr, kBlue);
        default_stroke(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_arc(cr, 32, 24, 20, 30 * kPi / 180, 230 * kPi / 180);
        cairo_stroke(cr);
    });
    add("stroke arc with a negative sweep runs backwards", StreamBuilder().shape(5, {4, 4, 56, 56, 0, -90, 4}, kBlue),
        [](cairo_t* cr) {
            rgba(cr, kBlue);
            default_stroke(cr, 4);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            // The direction has to be chosen by the sweep's sign. cairo_arc with an end below its
            // start adds full turns to the end until it is past the start, which would draw the
            // other 270 degrees of this circle.
            cairo_arc_negative(cr, 32, 32, 28, 0, -kPi / 2);
            cairo_stroke(cr);
        });
    add("stroke line", StreamBuilder().shape(6, {60, 5, 3, 50, 0, 0, 2.5}, kRed), [](cairo_t* cr) {
        rgba(cr, kRed);
        default_stroke(cr, 2.5);
        cairo_move_to(cr, 60, 5);
        cairo_line_to(cr, 3, 50);
        cairo_stroke(cr);
    });
    add("text centred on its point by a bold family",
        StreamBuilder().add(19, {700}, "DejaVu Sans").shape(7, {32, 32, 0, 0, 14, 5}, kBlue, "Hxg"),
        [](cairo_t* cr) {
            rgba(cr, kBlue);
            text_at(cr, "DejaVu Sans", 700, 14, "Hxg", 32, 32, 5);
        });
    // Family and weight come from the font record before the text, and the anchor is the sixth
    // slot of the text record itself.
    add("text on its baseline at the end", StreamBuilder().add(19, {400}, "DejaVu Sans").shape(7, {60, 40, 0, 0, 12, 9.5}, kRed, "ab"),
        [](cairo_t* cr) {
            rgba(cr, kRed);
            // 9.5 rounds away from zero to 10: end, baseline.
            text_at(cr, "DejaVu Sans", 400, 12, "ab", 60, 40, 10);
        });
    // The slots are in the order cairo_matrix_init takes them: xx, yx, xy, yy, x0, y0. Four
    // different linear entries would expose any two of them swapped, apart from a mix-up that
    // happens to give the same numbers.
    add("transform", StreamBuilder().add(10, {0.5, 0.25, -0.25, 1, 20, 5}).shape(0, {0, 0, 30, 30}, kRed),
        [](cairo_t* cr) {
            cairo_matrix_t m;
            cairo_matrix_init(&m, 0.5, 0.25, -0.25, 1, 20, 5);
            cairo_transform(cr, &m);
            rgba(cr, kRed);
            cairo_rectangle(cr, 0, 0, 30, 30);
            cairo_fill(cr);
        });
    // The side text splits at spaces. The token "x" has no readable pair and the double space
    // leaves an empty token; both are passed over and the three good points still form one
    // triangle.
    add("fill polygon skips unreadable and empty tokens", StreamBuilder().shape(11, {}, kBlue, "10,20 x 30,40  50,6"),
        [](cairo_t* cr) {
            rgba(cr, kBlue);
            cairo_move_to(cr, 10, 20);
            cairo_line_to(cr, 30, 40);
            cairo_line_to(cr, 50, 6);
            cairo_close_path(cr);
            cairo_fill(cr);
        });
    add("stroke polygon is closed", StreamBuilder().shape(12, {0, 0, 0, 0, 0, 0, 3}, kRed, "10,10 50,10 30,50"),
        [](cairo_t* cr) {
            rgba(cr, kRed);
            default_stroke(cr, 3);
            cairo_move_to(cr, 10, 10);
            cairo_line_to(cr, 50, 10);
            cairo_line_to(cr, 30, 50);
            cairo_close_path(cr);
            cairo_stroke(cr);
        });
    add("linear gradient over the box",
        StreamBuilder().add(14, {0, 0, 1, 0, 2, 0}, "0,ffff0000 1,ff0000ff").shape(0, {4, 4, 56, 20}, kRed),
        [](cairo_t* cr) {
            // Gradient coordinates are fractions of the box of the shape being drawn. From (0, 0)
            // to (1, 0) over the box at 4, 4 that is 56 wide means from x = 4 to x = 60, along its
            // top edge.
            cairo_pattern_t* p = cairo_pattern_create_linear(4, 4, 60, 4);
            stops(p);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
            cairo_rectangle(cr, 4, 4, 56, 20);
            cairo_fill(cr);
        });
    add("radial gradient in a wide box",
        StreamBuilder().add(14, {0.5, 0.5, 0.5, 0, 2, 1}, "0,ffff0000 1,ff0000ff").shape(3, {4, 14, 56, 36}, kRed),
        [](cairo_t* cr) {
            cairo_pattern_t* p = cairo_pattern_create_radial(0.5, 0.5, 0, 0.5, 0.5, 0.5);
            stops(p);
            cairo_matrix_t m;
            // A pattern's matrix leads from user space to pattern space, so it is the inverse of
            // placing a unit square on the box. The user point (32, 32) goes to ((32 - 4) / 56,
            // (32 - 14) / 36) = (0.5, 0.5), the centre. Circles in the unit square thereby show as
            // ellipses of the box's proportions.
            cairo_matrix_init(&m, 1.0 / 56, 0, 0, 1.0 / 36, -4.0 / 56, -14.0 / 36);
            cairo_pattern_set_matrix(p, &m);
            cairo_set_source(cr, p);
            cairo_pattern_destroy(p);
            ellipse(cr, 4, 14, 56, 36);
            cairo_fill(cr);
        });
    add("angular gradient reaches the box's corners",
        StreamBuilder().add(14, {0.25, 0.5, 45, 0, 2, 2}, "0,ffff0000 1,ff0000ff").shape(0, {4, 4, 56, 40}, kRed),
        [](cairo_t* cr) {
            const std::vector<ConicStop> s{{0, kRed}, {1, kBlue}};
            // The centre is 0.25 of 56 and 0.5 of 40 into the box, so (18, 24).
            const double cx = 4 + 14, cy = 4 + 20;
            // The radius has to reach the corner farthest from the centre. That is (60, 44), about
            // 46.5 away, and 2 are added as a margin. No other source is set before the fill, so
            // the fill draws with what this call leaves on the context.
            paint_conic_gradient(cr, s, cx, cy, std::hypot(60 - cx, 44 - cy) + 2, 45);
            cairo_rectangle(cr, 4, 4, 56, 40);
            cairo_fill(cr);
        });
    add("even-odd path with a quadratic",
        StreamBuilder().shape(15, {0, 0, 0, 0, 0, 1}, kBlue, "M 4 4 L 60 4 Q 60 60 4 60 Z M 20 20 L 40 20 L 40 40 L 20 40 Z"),
        [](cairo_t* cr) {
            rgba(cr, kBlue);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_move_to(cr, 4, 4);
            cairo_line_to(cr, 60, 4);
            // A quadratic with control point Q between P0 and P2 equals the cubic with control
            // points P0 + 2/3 (Q - P0) and P2 + 2/3 (Q - P2). From (60, 4) through (60, 60) to (4,
            // 60) these are (60, 41.33) and (41.33, 60).
            cairo_curve_to(cr, 60, 4 + 2.0 / 3 * 56, 4 + 2.0 / 3 * 56, 60, 4, 60);
            cairo_close_path(cr);
            // The inner square runs in the same direction as the outer outline. The winding rule
            // would therefore fill it, and it is a hole only when the record's even-odd flag is
            // obeyed.
            cairo_rectangle(cr, 20, 20, 20, 20);
            cairo_fill(cr);
        });
    // The style record gives cap 1 for round, join 2 for bevel, a miter limit of 4 and a dash
    // offset of 1, with the dash lengths in the side text. The width is not part of it and comes
    // from the stroke record.
    add("dashed path with round caps and bevel joins",
        StreamBuilder().add(18, {1, 2, 4, 1, 2}, "6 3").shape(16, {0, 0, 0, 0, 0, 0, 3}, kRed, "M 5 5 C 60 5 5 60 60 60"),
        [](cairo_t* cr) {
            rgba(cr, kRed);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
            cairo_set_miter_limit(cr, 4);
            const double dashes[] = {6, 3};
            cairo_set_dash(cr, dashes, 2, 1);
            cairo_set_line_width(cr, 3);
            cairo_move_to(cr, 5, 5);
            cairo_curve_to(cr, 60, 5, 5, 60, 60, 60);
            cairo_stroke(cr);
        });
    // Builds a case from a clip record alone: the stream gets a red square over the whole surface,
    // and the reference clips to the given path before drawing the same square. What shows is thus
    // exactly the clip's shape.
    const auto clipped = [&](const char* name, StreamBuilder stream, std::function<void(cairo_t*)> path) {
        stream.shape(0, {0, 0, 64, 64}, kRed);
        add(name, std::move(stream), [path](cairo_t* cr) {
            path(cr);
            cairo_clip(cr);
            rgba(cr, kRed);
            cairo_rectangle(cr, 0, 0, 64, 64);
            cairo_fill(cr);
        });
    };
    // The clip record's sixth slot picks the shape, from 0 to 4 in the order of these cases. Its
    // fifth is the corner radius for a rounded rectangle and the even-odd flag for a path.
    clipped("clip to a rectangle", StreamBuilder().add(17, {5, 6, 30, 20, 0, 0}),
            [](cairo_t* cr) { cairo_rectangle(cr, 5, 6, 30, 20); });
    clipped("clip to a rounded rectangle", StreamBuilder().add(17, {5, 6, 50, 40, 12, 1}),
            [](cairo_t* cr) { rounded(cr, 5, 6, 50, 40, 12); });
    clipped("clip to an ellipse", StreamBuilder().add(17, {5, 6, 50, 40, 0, 2}),
            [](cairo_t* cr) { ellipse(cr, 5, 6, 50, 40); });
    // The small triangle lies inside the large one and runs the same way round, so it is cut out
    // under the even-odd rule and would not be under the winding rule.
    clipped("clip to an even-odd path", StreamBuilder().add(17, {0, 0, 0, 0, 1, 3}, "M 0 0 L 60 0 L 60 60 Z M 40 10 L 50 10 L 50 20 Z"),
            [](cairo_t* cr) {
                cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_move_to(cr, 0, 0);
                cairo_line_to(cr, 60, 0);
                cairo_line_to(cr, 60, 60);
                cairo_close_path(cr);
                cairo_move_to(cr, 40, 10);
                cairo_line_to(cr, 50, 10);
                cairo_line_to(cr, 50, 20);
                cairo_close_path(cr);
            });
    clipped("clip to a polygon", StreamBuilder().add(17, {0, 0, 0, 0, 0, 4}, "2,2 60,30 2,60"), [](cairo_t* cr) {
        cairo_move_to(cr, 2, 2);
        cairo_line_to(cr, 60, 30);
        cairo_line_to(cr, 2, 60);
        cairo_close_path(cr);
    });
    clipped("a clip without a valid point clips everything away", StreamBuilder().add(17, {0, 0, 0, 0, 0, 4}, "x y"),
            [](cairo_t* cr) { cairo_new_path(cr); });
    // The count of 3 is smaller than the number of pairs in the next record, so (50, 50) must not
    // be drawn. The squares don't overlap and the colour is opaque, so filling them in one go
    // gives the same pixels as filling them one by one.
    add("instances repeat the next record at their offsets",
        StreamBuilder().add(20, {3}).add(21, {10, 0, 0, 20, 30, 30, 50, 50}).shape(0, {0, 0, 10, 10}, kRed),
        [](cairo_t* cr) {
            rgba(cr, kRed);
            for (auto [x, y] : {std::pair{10, 0}, {0, 20}, {30, 30}}) cairo_rectangle(cr, x, y, 10, 10);
            cairo_fill(cr);
        });
    // The blend operator applies to what follows its record: the green square is drawn plainly and
    // the orange one is multiplied where they overlap, from (20, 20) to (40, 40). The reference
    // draws into a group and paints that once, which on an empty surface changes nothing in the
    // result.
    add("blend mode multiplies inside a group",
        StreamBuilder().shape(0, {0, 0, 40, 40}, 0xFF80FF80).add(25, {1}).shape(0, {20, 20, 40, 40}, 0xFFFF8000),
        [](cairo_t* cr) {
            cairo_push_group(cr);
            rgba(cr, 0xFF80FF80);
            cairo_rectangle(cr, 0, 0, 40, 40);
            cairo_fill(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
            rgba(cr, 0xFFFF8000);
            cairo_rectangle(cr, 20, 20, 40, 40);
            cairo_fill(cr);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        });
    // Destination-out erases by the source's alpha. The ellipse's red never appears, it merely has
    // to be opaque to cut the hole cleanly out of the blue.
    add("destination-out blend", StreamBuilder().shape(0, {0, 0, 64, 64}, kBlue).add(25, {7}).shape(3, {10, 10, 40, 40}, kRed),
        [](cairo_t* cr) {
            cairo_push_group(cr);
            rgba(cr, kBlue);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
            rgba(cr, kRed);
            ellipse(cr, 10, 10, 40, 40);
            cairo_fill(cr);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        });
    return cases;
}

// Two blank surfaces would agree with each other, so each pair is also compared with an untouched
// surface.
TEST(DrawPlayback, EveryOpcodeMatchesDirectCairo) {
    for (OracleCase& c : oracle_cases()) {
        SCOPED_TRACE(c.name);
        const Surface a = played(c.stream.stream());
        const Surface b = drawn(c.direct);
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
        // Something was drawn at all, where something should be.
        if (std::string_view(c.name).find("clips everything") == std::string_view::npos) {
            EXPECT_NE(first_difference(a.get(), image_surface(kSize, kSize).get(), 0), "");
        }
    }
}

// The image record holds the box, the image's id and the opacity. The reference drawings use the
// pixbuf from register_image() directly, so the test keeps its reference until the last case has
// been compared.
TEST(DrawPlayback, ImagesThroughTheImageTable) {
    GdkPixbuf* pixbuf = register_image(7001);
    struct Case {
        const char* name;
        StreamBuilder stream;
        std::function<void(cairo_t*)> direct;
    };
    const std::vector<Case> cases = {
        {"whole image scaled to the box at half opacity", StreamBuilder().add(22, {8, 8, 32, 32, 7001, 0.5}),
         [&](cairo_t* cr) {
             cairo_rectangle(cr, 8, 8, 32, 32);
             cairo_clip(cr);
             cairo_translate(cr, 8, 8);
             cairo_scale(cr, 8, 8);
             gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
             cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
             // Padding repeats the edge pixels outwards. Without it the enlarged image would be
             // interpolated against transparency at its border and fade out inside the box.
             cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
             cairo_paint_with_alpha(cr, 0.5);
         }},
        {"a source rectangle picks the blue corner",
         StreamBuilder().add(23, {2, 2, 2, 2}).add(22, {10, 10, 20, 20, 7001, 2}),
         [&](cairo_t* cr) {
             cairo_rectangle(cr, 10, 10, 20, 20);
             cairo_clip(cr);
             cairo_translate(cr, 10, 10);
             cairo_scale(cr, 10, 10);
             gdk_cairo_set_source_pixbuf(cr, pixbuf, -2, -2);
             cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
             cairo_paint(cr);
         }},
        {"a source rectangle outside the image draws nothing",
         StreamBuilder().add(23, {4, 0, 2, 2}).add(22, {10, 10, 20, 20, 7001, 1}), [](cairo_t*) {}},
        {"a source rectangle lasts only through images",
         StreamBuilder().add(23, {4, 0, 2, 2}).add(8).add(22, {0, 0, 4, 4, 7001, 1}),
         [&](cairo_t* cr) {
             gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
             cairo_paint(cr);
         }},
        {"an empty box draws nothing", StreamBuilder().add(22, {10, 10, 0, 20, 7001, 1}), [](cairo_t*) {}},
        // The polygon takes the first side text: the image took none.
        {"an unregistered image draws nothing and takes no side text",
         StreamBuilder().add(22, {0, 0, 64, 64, 999, 1}).shape(11, {}, kRed, "0,0 20,0 0,20"),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_move_to(cr, 0, 0);
             cairo_line_to(cr, 20, 0);
             cairo_line_to(cr, 0, 20);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface a = played(c.stream.stream());
        const Surface b = drawn(c.direct);
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
    g_object_unref(pixbuf);
}

// Images that meet at a fractional position (map tiles) share the edge
// pixel fully: no ground shows through between them.
TEST(DrawPlayback, ImagesMeetingOffThePixelGridLeaveNoSeam) {
    // A plain blue image, so that any white from the ground shows as a wrong pixel. At 20.4 an
    // edge drawn with plain antialiasing covers 0.4 of pixel 20 from the left and 0.6 from the
    // right, and 0.6 × 0.4 = 0.24 of the white would remain.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
    gdk_pixbuf_fill(pixbuf, 0x0000FFFF);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    vesk_core::ImageInfo info;
    info.width = 4;
    info.height = 4;
    info.has_alpha = true;
    insert_image_entry(7002, texture, GDK_PIXBUF(g_object_ref(pixbuf)), info);
    struct Case {
        const char* name;
        double x;  // where the two images meet
        int edge;  // the column of the shared edge pixel
    };
    // The edges are on both sides of a half and exactly on it, where rounding to a whole pixel
    // changes direction.
    for (const Case& c : std::vector<Case>{{"at x 20.4", 20.4, 20}, {"at x 20.6", 20.6, 21}, {"at x 20.5", 20.5, 21}}) {
        SCOPED_TRACE(c.name);
        const Surface a = played(StreamBuilder()
                                     .shape(0, {0, 0, 64, 64}, 0xFFFFFFFF)
                                     .add(22, {c.x - 10.2, 4.3, 10.2, 12, 7002, 1})
                                     .add(22, {c.x, 4.3, 9.8, 12, 7002, 1})
                                     .stream());
        // Five columns around the expected edge are read, so column 20, which the fractional edge
        // really crosses, is covered in each case. Row 12 lies well inside the images, which reach
        // from 4.3 to 16.3. The image is blue and matches with 255 in the first channel: a Pixel
        // lists blue first and alpha last.
        for (int x = c.edge - 2; x <= c.edge + 2; ++x)
            EXPECT_EQ(pixel(a.get(), x, 12), (testing::Pixel{255, 0, 0, 255})) << "column " << x;
    }
    g_object_unref(pixbuf);
}

// How long each pending state lasts, shown by pixels: the first shape
// gets the pending state, the second must not.
TEST(DrawPlayback, PendingStatesLastAsLongAsTheirRecords) {
    const std::string red_to_blue = "0,ffff0000 1,ff0000ff";
    struct Case {
        const char* name;
        StreamBuilder stream;
        std::function<void(cairo_t*)> direct;
    };
    const std::vector<Case> cases = {
        {"a gradient survives a Save and serves only the next drawing",
         StreamBuilder()
             .add(14, {0, 0, 1, 0, 0, 0}, red_to_blue)
             .add(8)
             .shape(0, {0, 0, 64, 20}, kHalfGreen)
             .shape(0, {0, 30, 64, 20}, kHalfGreen),
         [](cairo_t* cr) {
             cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 64, 0);
             stops(p);
             cairo_set_source(cr, p);
             cairo_pattern_destroy(p);
             cairo_rectangle(cr, 0, 0, 64, 20);
             cairo_fill(cr);
             rgba(cr, kHalfGreen);
             cairo_rectangle(cr, 0, 30, 64, 20);
             cairo_fill(cr);
         }},
        {"a gradient is used up by a text record",
         StreamBuilder().add(14, {0, 0, 1, 0, 0, 0}, red_to_blue).shape(7, {0, 0, 0, 0, 10}, 0, "").shape(0, {0, 0, 64, 20}, kHalfGreen),
         [](cairo_t* cr) {
             rgba(cr, kHalfGreen);
             cairo_rectangle(cr, 0, 0, 64, 20);
             cairo_fill(cr);
         }},
        {"a stroke style skips the fill and reaches the stroke",
         StreamBuilder()
             .add(18, {2, 0, 10, 0, 2}, "4 4")
             .shape(0, {2, 2, 20, 20}, kRed)
             .shape(1, {30, 30, 20, 20, 0, 0, 4}, kBlue)
             .shape(1, {8, 40, 10, 10, 0, 0, 4}, kBlue),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 2, 2, 20, 20);
             cairo_fill(cr);
             rgba(cr, kBlue);
             cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
             const double dashes[] = {4, 4};
             cairo_set_dash(cr, dashes, 2, 0);
             cairo_set_line_width(cr, 4);
             cairo_rectangle(cr, 30, 30, 20, 20);
             cairo_stroke(cr);
             default_stroke(cr, 4);
             // default_stroke() doesn't touch dashes, so the pattern of the stroke before has to
             // be cleared by hand.
             cairo_set_dash(cr, nullptr, 0, 0);
             cairo_rectangle(cr, 8, 40, 10, 10);
             cairo_stroke(cr);
         }},
        {"instances must come right before their record",
         StreamBuilder().add(20, {2}).add(21, {30, 0, 0, 30}).add(8).shape(0, {0, 0, 10, 10}, kRed),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 0, 0, 10, 10);
             cairo_fill(cr);
         }},
        {"instances take no more offsets than their count",
         StreamBuilder().add(20, {1}).add(21, {30, 0, 0, 30}).shape(0, {0, 0, 10, 10}, kRed),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 30, 0, 10, 10);
             cairo_fill(cr);
         }},
        {"a restore without save changes nothing",
         StreamBuilder().add(10, {1, 0, 0, 1, 20, 0}).add(9).shape(0, {0, 0, 10, 10}, kRed),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 20, 0, 10, 10);
             cairo_fill(cr);
         }},
        {"17 numbers play one record",
         [] {
             StreamBuilder b;
             b.shape(0, {0, 0, 10, 10}, kRed);
             for (double v : {0.0, 20.0, 20.0, 10.0, 10.0, 0.0, 0.0, 0.0}) b.stream().commands.push_back(v);
             b.stream().commands.back() = kBlue;
             return b;
         }(),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 0, 0, 10, 10);
             cairo_fill(cr);
         }},
        {"unknown opcodes are skipped but end an instance run",
         StreamBuilder().add(20, {2}).add(21, {30, 0, 0, 30}).add(26).add(-3).shape(0, {0, 0, 10, 10}, kRed),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 0, 0, 10, 10);
             cairo_fill(cr);
         }},
        {"a colour without alpha turns the shadow off",
         StreamBuilder().add(24, {10, 10, 0, 0, 0, 0, 0, 0xFF000000}).add(24, {10, 10, 0, 0, 0, 0, 0, 0x00FFFFFF}).shape(0, {0, 0, 20, 20}, kRed),
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_rectangle(cr, 0, 0, 20, 20);
             cairo_fill(cr);
         }},
        {"an ellipse without height is skipped and the context stays usable",
         StreamBuilder().shape(3, {10, 10, 30, 0}, kRed).add(17, {0, 0, 20, 0, 0, 2}).shape(0, {0, 0, 20, 20}, kRed),
         [](cairo_t*) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface a = played(c.stream.stream());
        const Surface b = drawn(c.direct);
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
}

// cairo works out how finely to cut an arc from the matrix's squared
// entries and the arc's size on the device, and cuts an angular gradient's
// patches by their size on the device; where the squares overflow or the
// size is far beyond any surface, it never finishes. Those drawings are left
// out and the records after them are drawn.
TEST(DrawPlayback, DrawingsCairoCouldNeverFinishAreLeftOut) {
    const std::string red_to_blue = "0,ffff0000 1,ff0000ff";
    // Invertible and finite, but 1e200 squares to infinity.
    const auto overflowing = [] { return StreamBuilder().add(8).add(10, {1, 0, 0, 1e200, 0, 0}); };
    struct Case {
        const char* name;
        StreamBuilder stream;
    };
    const std::vector<Case> cases = {
        {"a stroked arc under an overflowing matrix",
         overflowing().shape(5, {0, 0, 1e-199, 1e-199, 0, 90, 1e-201}, kBlue).add(9)},
        {"a rounded rectangle under an overflowing matrix",
         overflowing().shape(2, {0, 0, 1e-199, 1e-199, 1e-200}, kBlue).add(9)},
        {"an angular gradient under an overflowing matrix",
         overflowing().add(14, {0.5, 0.5, 0, 0, 0, 2}, red_to_blue).shape(0, {0, 0, 1e-199, 1e-199}, kBlue).add(9)},
        {"an angular gradient whose centre lies 1e299 away",
         StreamBuilder().add(14, {0.5, 0.5, 0, 0, 0, 2}, red_to_blue).shape(0, {0, 0, 1e300, 1e300}, kBlue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the red square is added to a copy.
        StreamBuilder stream = c.stream;
        stream.shape(0, {0, 0, 20, 20}, kRed);
        const Surface a = played(stream.stream());
        const Surface b = drawn([](cairo_t* cr) {
            rgba(cr, kRed);
            cairo_rectangle(cr, 0, 0, 20, 20);
            cairo_fill(cr);
        });
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
}

// cairo keeps device coordinates as 24.8 fixed-point numbers, and one past
// about 8.4 million pixels wrapped round: a background 1e7 wide filled
// nothing, a line to 1e8 ended behind its start, a clip 1e30 wide clipped
// away what followed, and a shape 2^24 pixels off landed in view. Each
// draws what the same shape cut to the surface draws.
TEST(DrawPlayback, ShapesReachingBeyondCairosRangeDrawWhatShows) {
    namespace spec = vesk_spec;
    const spec::ThemeColor red = spec::ThemeColor::fixed({1, 0, 0, 1});
    const auto fill_rect = [](double x, double y, double w, double h) {
        return [=](cairo_t* cr) {
            rgba(cr, kRed);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
    };
    const auto stroke = [](std::vector<std::pair<double, double>> points, bool closed, double width) {
        return [=](cairo_t* cr) {
            rgba(cr, kRed);
            default_stroke(cr, width);
            // Without a current point cairo_line_to acts as cairo_move_to, so the first point
            // needs no case of its own.
            for (const auto& [x, y] : points) cairo_line_to(cr, x, y);
            if (closed) cairo_close_path(cr);
            cairo_stroke(cr);
        };
    };
    const auto path = [](std::vector<spec::PathElement> elements) { return spec::Path{std::move(elements), 0}; };
    struct Case {
        const char* name;
        std::vector<spec::DrawItem> items;
        std::function<void(cairo_t*)> direct;
    };
    const std::vector<Case> cases = {
        {"a background 1e7 wide from the origin", {spec::Fill{spec::Rect{0, 0, 1e7, 1e7}, red}},
         fill_rect(0, 0, kSize, kSize)},
        {"a background 2e30 across", {spec::Fill{spec::Rect{-1e30, -1e30, 2e30, 2e30}, red}},
         fill_rect(0, 0, kSize, kSize)},
        {"a unit square under a scale of 1e30",
         {spec::Transform{1e30, 0, 0, 1e30, 0, 0}, spec::Fill{spec::Rect{0, 0, 1, 1}, red}},
         fill_rect(0, 0, kSize, kSize)},
        {"a rectangle 2^24 pixels off", {spec::Fill{spec::Rect{16777226, 10, 20, 20}, red}}, fill_rect(0, 0, 0, 0)},
        {"a rounded rectangle 1e9 wide", {spec::Fill{spec::RoundedRect{4, 10, 10, 1e9, 20}, red}},
         [](cairo_t* cr) {
             rgba(cr, kRed);
             rounded(cr, 10, 10, 100, 20, 4);
             cairo_fill(cr);
         }},
        {"a line to 1e8", {spec::Stroke{spec::Line{4, 20, 1e8, 20}, {{}, 4}, red}},
         stroke({{4, 20}, {100, 20}}, false, 4)},
        {"a stroked triangle with a corner 1e9 away",
         {spec::Stroke{spec::Points{{{10, 10}, {1e9, 10}, {10, 50}}}, {{}, 2}, red}},
         stroke({{10, 10}, {200, 10}, {200, 50 - 40 * (190 / (1e9 - 10))}, {10, 50}}, true, 2)},
        {"a curve from -1e9 to 1e9 through the middle",
         {spec::Stroke{path({spec::MoveTo{-1e9, 32}, spec::CubicTo{-1e8, 32, 1e8, 32, 1e9, 32}}), {{}, 4}, red}},
         stroke({{-10, 32}, {100, 32}}, false, 4)},
        {"a clip 2e30 across",
         {spec::Clip{spec::Rect{-1e30, -1e30, 2e30, 2e30}}, spec::Fill{spec::Rect{10, 10, 20, 20}, red}},
         fill_rect(10, 10, 20, 20)},
        {"a clip to a path reaching 1e20",
         {spec::Clip{path({spec::MoveTo{10, 10}, spec::LineTo{1e20, 10}, spec::LineTo{1e20, 30}, spec::LineTo{10, 30},
                           spec::Close{}})},
          spec::Fill{spec::Rect{0, 0, kSize, kSize}, red}},
         fill_rect(10, 10, 54, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and binary geometry are read in different ways, and both readers have to cope with
        // the far coordinates.
        for (const spec::GeometryForm form : {spec::GeometryForm::Text, spec::GeometryForm::Binary}) {
            SCOPED_TRACE(form == spec::GeometryForm::Text ? "as text" : "as numbers");
            const Surface a = played(spec::encode_draw_commands(c.items, vesk_core::theme_palette(), form));
            const Surface b = drawn(c.direct);
            EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
        }
    }
    // A shadow's shape is drawn into a recording without bounds, where
    // what shows lies near the origin: the same holds there.
    const spec::Shadow shadow{spec::ThemeColor::fixed({0, 0, 0, 1}), 4, 2, 2};
    struct Shadowed {
        const char* name;
        spec::Shape shape;
        spec::Shape within_reach;  // what shows of it, drawn as it is
    };
    const std::vector<Shadowed> shadowed = {
        {"a shadowed rectangle 1e7 wide", spec::Rect{10, 10, 1e7, 1e7}, spec::Rect{10, 10, 200, 200}},
        {"a shadowed rectangle 2^24 pixels off", spec::Rect{16777226, 16777226, 20, 20}, spec::Rect{-200, -200, 20, 20}},
    };
    for (const Shadowed& c : shadowed) {
        SCOPED_TRACE(c.name);
        // There is no direct cairo version of a shadow here, so the player is compared with itself
        // on a shape within reach. For the rectangle 2^24 off, that is one above and to the left
        // of the surface: if its position wrapped, it would land at (10, 10) with its shadow.
        const Surface a = played(spec::encode_draw_commands(std::vector<spec::DrawItem>{shadow, spec::Fill{c.shape, red}}));
        const Surface b =
            played(spec::encode_draw_commands(std::vector<spec::DrawItem>{shadow, spec::Fill{c.within_reach, red}}));
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
}

// cairo bounds a stroke by its width times its miter limit before drawing
// it, in the same fixed-point numbers: a stroke whose width and miter limit
// multiply past their range (a miter limit of 1e7, a width of 2e6 at the
// usual limit) was left out altogether. Each draws what a miter limit within
// reach draws.
TEST(DrawPlayback, StrokesWhoseMitersReachBeyondCairosRangeStillDraw) {
    namespace spec = vesk_spec;
    const spec::ThemeColor red = spec::ThemeColor::fixed({1, 0, 0, 1});
    // A right-angled triangle once closed. A miter's length over the stroke's width is 1 /
    // sin(half the angle): 1.41 at 90 degrees and about 2.61 at 45. A limit of 10 therefore cuts
    // none of its corners, and any higher limit must give the same picture.
    const spec::Points corner{{{10, 10}, {50, 10}, {50, 50}}};
    const auto stroke = [](double width, double miter_limit, bool closed) {
        return [=](cairo_t* cr) {
            rgba(cr, kRed);
            default_stroke(cr, width);
            cairo_set_miter_limit(cr, miter_limit);
            for (const auto& [x, y] : {std::pair{10.0, 10.0}, {50.0, 10.0}, {50.0, 50.0}}) cairo_line_to(cr, x, y);
            if (closed) cairo_close_path(cr);
            cairo_stroke(cr);
        };
    };
    struct Case {
        const char* name;
        std::vector<spec::DrawItem> items;
        std::function<void(cairo_t*)> direct;
    };
    const std::vector<Case> cases = {
        {"a corner with a miter limit of 1e7", {spec::Stroke{corner, {{}, 6, 1e7}, red}}, stroke(6, 10, true)},
        {"a corner with a miter limit of 1e300", {spec::Stroke{corner, {{}, 6, 1e300}, red}}, stroke(6, 10, true)},
        {"a corner with an infinite miter limit",
         {spec::Stroke{corner, {{}, 6, std::numeric_limits<double>::infinity()}, red}}, stroke(6, 10, true)},
        {"a corner doubled in scale, with a miter limit of 5e5",
         {spec::Transform{2, 0, 0, 2, 0, 0}, spec::Stroke{spec::Points{{{5, 5}, {25, 5}, {25, 25}}}, {{}, 3, 5e5}, red}},
         stroke(6, 10, true)},
        {"a corner 2e6 wide at the usual miter limit", {spec::Stroke{corner, {{}, 2e6, 10}, red}},
         [](cairo_t* cr) {
             rgba(cr, kRed);
             cairo_paint(cr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface a = played(spec::encode_draw_commands(c.items));
        const Surface b = drawn(c.direct);
        EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
    }
}

// A transform that flattens the plane (a scale of 0 while a shape grows in,
// a matrix of NaNs from 0 / 0, two scales whose product underflows) shows
// nothing of what is drawn under it; cairo itself would refuse the matrix
// and draw nothing more at all. What the drawing draws after restoring the
// state must still show, and the context stays usable.
TEST(DrawPlayback, AFlatTransformHidesOnlyWhatItsSaveHolds) {
    namespace spec = vesk_spec;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<spec::Transform> transforms;
    };
    // Apart from the entries that are no finite numbers, a matrix flattens the plane when its
    // determinant xx × yy - xy × yx is 0. For the equal axes that is 1 × 1 - 1 × 1. In the last
    // case each scale alone is invertible, but their product 1e-400 is below the smallest double
    // and becomes 0, so the test has to be made on the combined matrix.
    const std::vector<Case> cases = {
        {"a scale of 0 across", {{0, 0, 0, 1, 0, 0}}},
        {"a scale of 0 both ways", {{0, 0, 0, 0, 32, 32}}},
        {"a rotation with its axes made equal", {{1, 1, 1, 1, 0, 0}}},
        {"a NaN entry", {{1, 0, 0, nan, 0, 0}}},
        {"an infinite entry", {{inf, 0, 0, 1, 0, 0}}},
        {"two scales whose product underflows", {{1e-200, 0, 0, 1, 0, 0}, {1e-200, 0, 0, 1, 0, 0}}},
    };
    const spec::ThemeColor red = spec::ThemeColor::fixed({1, 0, 0, 1});
    const spec::ThemeColor blue = spec::ThemeColor::fixed({0, 0, 1, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<spec::DrawItem> items{spec::Save{}};
        for (const spec::Transform& t : c.transforms) items.push_back(t);
        // Nested states under the flat one, and shapes of every kind.
        items.push_back(spec::Save{});
        items.push_back(spec::Transform{1, 0, 0, 1, 4, 4});
        items.push_back(spec::Fill{spec::Rect{0, 0, 64, 64}, red});
        // This Restore ends the inner state only. The flat transform of the outer one is back in
        // force, and the red shapes that follow must stay hidden.
        items.push_back(spec::Restore{});
        items.push_back(spec::Clip{spec::Ellipse{0, 0, 64, 64}});
        items.push_back(spec::Stroke{spec::Arc{0, 0, 64, 64, 0, 270}, {{}, 8}, red});
        items.push_back(spec::Fill{spec::Ellipse{0, 0, 64, 64}, red});
        items.push_back(spec::Text{"Tag", std::nullopt, 0, 255, 0, 0, 30, {1, 0, 0, 1}});
        items.push_back(spec::Restore{});
        // After the outer Restore, this blue square is the one thing that may show. It also proves
        // that Saves and Restores under the flat transform were counted correctly: one too few or
        // too many would leave it hidden or under the wrong matrix.
        items.push_back(spec::Fill{spec::Rect{10, 10, 20, 20}, blue});
        const Surface a = played(spec::encode_draw_commands(items));
        const Surface b = drawn([](cairo_t* cr) {
            rgba(cr, kBlue);
            cairo_rectangle(cr, 10, 10, 20, 20);
            cairo_fill(cr);
        });
        EXPECT_EQ(first_difference(a.get(), b.get(), 0), "");
    }
    // Without a Save around it, the rest of the drawing is under it.
    const Surface a = played(spec::encode_draw_commands(std::vector<spec::DrawItem>{
        spec::Transform{0, 0, 0, 1, 0, 0}, spec::Fill{spec::Rect{0, 0, 64, 64}, red}, spec::Restore{},
        spec::Fill{spec::Rect{0, 0, 64, 64}, red}}));
    EXPECT_EQ(pixel(a.get(), 32, 32), (testing::Pixel{0, 0, 0, 0}));
}

// A marker repeated at an offset of -inf (a chart's log of 0) or an image
// placed at a NaN position or scaled beyond any double would move cairo's
// matrix off to where cairo refuses it, and then nothing more of the drawing
// would show. That one marker or image is left out; the rest is drawn.
TEST(DrawPlayback, AnInstanceOrImagePlacedBeyondNumbersIsLeftOutAlone) {
    namespace spec = vesk_spec;
    GdkPixbuf* pixbuf = register_image(7002);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const spec::ThemeColor red = spec::ThemeColor::fixed({1, 0, 0, 1});
    const spec::Image image{0, {}, 7002, {0, 0, 10, 10}, 1};
    // Copies the template and changes its box. A source rectangle is also switched on with
    // has_source, since the source field on its own says nothing about whether it is meant to be
    // used.
    const auto image_at = [&](spec::ImageRect dest, std::optional<spec::ImageRect> source = std::nullopt) {
        spec::Image placed = image;
        placed.dest = dest;
        if (source) {
            placed.has_source = 1;
            placed.source = *source;
        }
        return placed;
    };
    struct Case {
        const char* name;
        spec::DrawItem item;
        // What of it shows: the red square at 40, 40, or nothing.
        bool square_shows;
    };
    const std::vector<Case> cases = {
        {"an instance at -inf beside one that shows",
         spec::Instanced{spec::Rect{0, 0, 8, 8}, {{0, -inf}, {40, 40}, {nan, 0}}, std::nullopt, red}, true},
        {"a stroked instance at +inf",
         spec::Instanced{spec::Rect{0, 0, 8, 8}, {{inf, inf}}, spec::StrokeStyle{}, red}, false},
        {"an image at a NaN position", image_at({nan, 0, 10, 10}), false},
        {"an image of infinite width", image_at({0, 0, inf, 10}), false},
        {"an image scaled past the largest double", image_at({0, 0, 1e300, 1e300}, spec::ImageRect{0, 0, 1e-300, 1e-300}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<spec::DrawItem> items{c.item, spec::Fill{spec::Rect{10, 10, 20, 20}, spec::ThemeColor::fixed({0, 0, 1, 1})}};
        const Surface a = played(spec::encode_draw_commands(items));
        const bool square = c.square_shows;
        const Surface b = drawn([square](cairo_t* cr) {
            rgba(cr, kRed);
            // With no rectangle added the fill has an empty path and draws nothing, so one
            // callback serves both kinds of case. The blue square after it shows that the rest of
            // the drawing goes on.
            if (square) cairo_rectangle(cr, 40, 40, 8, 8);
            cairo_fill(cr);
            rgba(cr, kBlue);
            cairo_rectangle(cr, 10, 10, 20, 20);
            cairo_fill(cr);
        });
        EXPECT_EQ(first_difference(a.get(), b.get(), 0), "");
    }
    g_object_unref(pixbuf);
}

// The fan of an angular gradient reaches as far as the surface can show,
// not to the corners of a shape 1e300 wide around it.
TEST(DrawPlayback, AnAngularGradientOnAHugeShapeFillsWhatShows) {
    const Surface a = played(
        StreamBuilder().add(14, {0.5, 0.5, 30, 0, 0, 2}, "0,ffff0000 1,ff0000ff").shape(0, {-1e300, -1e300, 2e300, 2e300}, kRed).stream());
    const Surface b = drawn([](cairo_t* cr) {
        double left, top, right, bottom;
        cairo_clip_extents(cr, &left, &top, &right, &bottom);
        const std::vector<ConicStop> s{{0, kRed}, {1, kBlue}};
        // The box's centre is -1e300 + 0.5 × 2e300 = 0, so the fan starts at the origin. The
        // clip's far corner is (64, 64), about 90.5 away, and a fan of that radius plus the margin
        // of 2 covers the surface.
        paint_conic_gradient(cr, s, 0, 0, std::hypot(right, bottom) + 2, 30);
        cairo_paint(cr);
    });
    EXPECT_EQ(first_difference(a.get(), b.get(), 1), "");
}

// A gradient's stops as the stream writes them.
std::string stops_text(const std::vector<ParsedGradientStop>& stops) {
    std::string text;
    for (const ParsedGradientStop& stop : stops) {
        if (!text.empty()) text += ' ';
        // Eight hexadecimal digits and the terminating zero.
        char colour[9];
        std::snprintf(colour, sizeof colour, "%08x", stop.color);
        text += std::to_string(stop.offset) + "," + colour;
    }
    return text;
}

// `n` stops from red at offset `from` to blue at `to`, the colour following
// the offset, in that order.
std::vector<ParsedGradientStop> ramp(int n, double from, double to) {
    std::vector<ParsedGradientStop> stops;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / (n - 1);
        const auto blue = static_cast<std::uint32_t>(std::lround(255 * t));
        stops.push_back({from + (to - from) * t, 0xFF000000u | (255 - blue) << 16 | blue});
    }
    return stops;
}

// cairo sorts stops by walking them all for each one added: tens of
// thousands of stops (a strip coloured sample by sample) cost seconds. The
// player hands it a few thousand at most, and the gradient looks as the
// full one does.
TEST(DrawPlayback, AGradientOfManyStopsDrawsThroughAFewThousand) {
    std::vector<ParsedGradientStop> edge = ramp(10000, 0, 0.5);
    for (ParsedGradientStop& stop : edge) stop.color = kRed;
    std::vector<ParsedGradientStop> blue = ramp(10000, 0.5, 1);
    for (ParsedGradientStop& stop : blue) stop.color = kBlue;
    // Given from the end backwards, but the two stops at 0.5 red first.
    std::vector<ParsedGradientStop> backwards(blue.rbegin(), blue.rend() - 1);
    backwards.insert(backwards.end(), edge.rbegin(), edge.rend());
    backwards.push_back(blue.front());
    std::vector<ParsedGradientStop> outside;
    // Reds from -1 down to -5000 and blues from 2 up to 5001, with none inside 0..1. Brought to
    // the ends they leave the simple ramp from red at 0 to blue at 1.
    for (int i = 0; i < 5000; ++i) outside.push_back({-1.0 - i, kRed});
    for (int i = 0; i < 5000; ++i) outside.push_back({2.0 + i, kBlue});
    struct Case {
        const char* name;
        double kind;
        std::vector<ParsedGradientStop> stops;
        std::vector<ParsedGradientStop> same;  // a short list drawing alike
    };
    const std::vector<Case> cases = {
        {"a smooth ramp", 0, ramp(20000, 0, 1), {{0, kRed}, {1, kBlue}}},
        {"a radial ramp", 1, ramp(20000, 0, 1), {{0, kRed}, {1, kBlue}}},
        {"a hard edge, given backwards", 0, backwards, {{0, kRed}, {0.5, kRed}, {0.5, kBlue}, {1, kBlue}}},
        {"offsets beyond both ends", 0, outside, {{0, kRed}, {1, kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = [&](const std::vector<ParsedGradientStop>& stops) {
            return StreamBuilder()
                .add(14, {0.5, 0.5, 0.5, 0, 0, c.kind}, stops_text(stops))
                .shape(0, {0, 0, kSize, kSize}, kRed)
                .stream();
        };
        // A running count that earlier playbacks have raised too, so the difference is taken, and
        // taken before the short list is played.
        const std::uint64_t before = gradient_stops_added();
        const Surface many = played(stream(c.stops));
        EXPECT_LE(gradient_stops_added() - before, kMostGradientStops);
        EXPECT_EQ(first_difference(many.get(), played(stream(c.same)).get(), 2), "");
    }
    // A list within the limit reaches cairo as it is, unsorted and beyond
    // 0..1.
    const std::vector<ParsedGradientStop> few = {{0.7, kRed}, {-3, kHalfGreen}, {0.7, kBlue}};
    EXPECT_EQ(gradient_stops_within(few), few);
    // One warning for a stream of two such gradients.
    LogCapture& warnings = LogCapture::fresh();
    const std::string text = stops_text(ramp(5000, 0, 1));
    played(StreamBuilder()
               .add(14, {0, 0, 1, 0, 0, 0}, text)
               .shape(0, {0, 0, kSize, kSize / 2}, kRed)
               .add(14, {0, 0, 1, 0, 0, 0}, text)
               .shape(0, {0, kSize / 2, kSize, kSize / 2}, kRed)
               .stream());
    const std::vector<std::string> lines = warnings.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("has 5000 stops; it is drawn through at most 4096"), std::string::npos) << lines[0];
}

// The fill in the third stream has colour 0, fully transparent, so it can affect the picture
// through the font alone. That is why the result must equal the text without a font record
// exactly.
TEST(DrawPlayback, FontLastsOnlyThroughTextRecords) {
    const auto text = [](StreamBuilder b) {
        b.shape(7, {4, 20, 0, 0, 16}, kBlue, "Wide");
        return played(b.stream());
    };
    const Surface plain = text(StreamBuilder());
    const Surface bold = text(StreamBuilder().add(19, {900}, "DejaVu Serif"));
    // A fill between the font and the text drops the font.
    const Surface dropped = text(StreamBuilder().add(19, {900}, "DejaVu Serif").shape(0, {0, 0, 1, 1}, 0));
    EXPECT_NE(first_difference(plain.get(), bold.get(), 0), "");
    EXPECT_EQ(first_difference(plain.get(), dropped.get(), 0), "");
}

TEST(DrawPlayback, TextRecordsInARowEachShowTheirOwnText) {
    // Two parts played as one stream must draw what they draw played one
    // after the other, each by a player of its own, whatever the second
    // shares with the first.
    const auto text = [](StreamBuilder b, double x, double size, double anchor, std::uint32_t argb, std::string t) {
        b.shape(7, {x, 30, 0, 0, size, anchor}, argb, std::move(t));
        return b;
    };
    struct Case {
        const char* name;
        StreamBuilder first, second;
    };
    const std::vector<Case> cases = {
        {"the same line again, as a halo is drawn", text({}, 20, 14, 5, kBlue, "Halo"),
         text({}, 22, 14, 5, kRed, "Halo")},
        {"another text", text({}, 20, 14, 5, kBlue, "Halo"), text({}, 20, 14, 5, kRed, "Hall")},
        {"another size", text({}, 20, 14, 5, kBlue, "Halo"), text({}, 20, 15, 5, kRed, "Halo")},
        {"another anchor", text({}, 20, 14, 5, kBlue, "Halo"), text({}, 20, 14, 6, kRed, "Halo")},
        {"another weight", text(StreamBuilder().add(19, {400}, "DejaVu Sans"), 20, 14, 5, kBlue, "Halo"),
         text(StreamBuilder().add(19, {800}, "DejaVu Sans"), 20, 14, 5, kRed, "Halo")},
        {"italic", text(StreamBuilder().add(19, {400}, "DejaVu Sans"), 20, 14, 5, kBlue, "Halo"),
         text(StreamBuilder().add(19, {400, 1}, "DejaVu Sans"), 20, 14, 5, kRed, "Halo")},
        {"a transform between", text({}, 20, 14, 5, kBlue, "Halo"),
         text(StreamBuilder().add(10, {1.5, 0, 0, 1.5, -8, -10}), 20, 14, 5, kRed, "Halo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_core::DrawCommandStream both = c.first.stream();
        const vesk_core::DrawCommandStream& second = c.second.stream();
        // Commands and side texts are joined in the same order, as the records take their texts
        // from the list one after the other.
        both.commands.insert(both.commands.end(), second.commands.begin(), second.commands.end());
        both.texts.insert(both.texts.end(), second.texts.begin(), second.texts.end());
        const Surface together = played(both);
        const Surface apart = drawn([&](cairo_t* cr) {
            // Both calls draw on one context, so what differs from the joined stream is just that
            // nothing the player remembers passes from the first part to the second.
            play_draw_commands(cr, c.first.stream(), 1);
            play_draw_commands(cr, second, 1);
        });
        EXPECT_EQ(first_difference(together.get(), apart.get(), 0), "");
    }
}

TEST(DrawPlayback, BlendGroupClosesOpenSavesButAPlainStreamLeavesThem) {
    struct Case {
        const char* name;
        StreamBuilder stream;
        double tx;  // the caller's x translation after playback
    };
    const std::vector<Case> cases = {
        {"blend mode 1 with two unmatched saves",
         StreamBuilder().add(25, {1}).add(8).add(10, {1, 0, 0, 1, 5, 0}).add(8).add(10, {1, 0, 0, 1, 5, 0}), 0},
        {"blend mode 0 opens no group", StreamBuilder().add(25, {0}).add(8).add(10, {1, 0, 0, 1, 5, 0}), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface = image_surface(8, 8);
        auto cr = context_on(surface);
        play_draw_commands(cr.get(), c.stream.stream(), 1);
        cairo_matrix_t m;
        cairo_get_matrix(cr.get(), &m);
        EXPECT_EQ(m.x0, c.tx);
        EXPECT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS);
    }
}

// append_path_data() is called directly here and judged by the points it adds to the cairo path
// and by the box it returns, which is given as x, y, width and height.
TEST(DrawPaths, QuadraticsBecomeCubicsFromTheLastPoint) {
    struct Case {
        const char* name;
        const char* data;
        std::vector<double> expected;  // the path's points in order: per element its points
        PathBox box;
    };
    const std::vector<Case> cases = {
        {"Q after M", "M 0 0 Q 10 0 10 10", {0, 0, 20.0 / 3, 0, 10, 10.0 / 3, 10, 10}, {0, 0, 10, 10}},
        // After Z cairo stands at the sub-path's start, (2, 2): the curve's
        // control points start there too.
        {"Q after Z starts at the sub-path's start", "M 2 2 L 8 2 Z Q 2 8 8 8",
         {2, 2, 8, 2, 2, 2, 2, 2 + 2.0 / 3 * 6, 8 - 2.0 / 3 * 6, 8, 8, 8}, {2, 2, 6, 6}},
        // A bad number drops its whole command; the tokens it read go
        // with it. Tabs, no-break and ideographic spaces separate tokens.
        {"a bad number skips the command", "M 1 1\tL x 5\u00a0L 4\u30004 q 9 9 C 1 2 3 4 5", {1, 1, 4, 4}, {1, 1, 3, 3}},
        {"no end points give an empty box", "Z nonsense", {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface surface = image_surface(1, 1);
        auto cr = context_on(surface);
        EXPECT_EQ(append_path_data(cr.get(), c.data), c.box);
        cairo_path_t* path = cairo_copy_path(cr.get());
        std::vector<double> points;
        // A path is an array of elements with a header each, and the header's length counts itself
        // as well as the points behind it. A close element has length 1 and adds no points.
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            for (int k = 1; k < path->data[i].header.length; ++k) {
                points.push_back(path->data[i + k].point.x);
                points.push_back(path->data[i + k].point.y);
            }
        }
        cairo_path_destroy(path);
        ASSERT_EQ(points.size(), c.expected.size());
        // cairo keeps points in 24.8 fixed point.
        for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i], c.expected[i], 1.0 / 256) << i;
    }
}

// Both forms go through the player at a scale of 2, and no difference at all is allowed: the
// binary numbers have to be the very ones that reading the text would give.
TEST(DrawPlayback, BinaryGeometryDrawsTheTextFormsPixels) {
    using namespace vesk_spec;
    const Paint red = ThemeColor::fixed({1, 0, 0, 1});
    const Paint blue = ThemeColor::fixed({0, 0, 1, 0.5});
    // Coordinates with more than six decimals, halves of the sixth and
    // tiny negatives, where a reader of other numbers than the text's
    // would move edges by a sample.
    const Path star{{MoveTo{3.1234565, 4.0000004}, LineTo{60.9999995, 8.25}, QuadTo{40, 62.123456789, 20.5, 50},
                     CubicTo{10, 40, -0.0000004, 30, 8.3333333, 12}, Close{}, MoveTo{20, 20}, LineTo{40, 22.7777777},
                     LineTo{30, 40}, Close{}},
                    1};
    const Points points{{{5.5555555, 50.1}, {30.0000005, 60}, {58.3, 41.9999996}}};
    StrokeStyle dashes;
    dashes.width = 2.3;
    dashes.dashes = {3.3, 1.7};
    dashes.cap = LineCap::Round;
    dashes.join = LineJoin::Round;
    Text label;
    label.text = "Ag";
    label.x = 30;
    label.y = 30;
    label.size = 14;
    label.color = {0, 0.5, 0, 1};
    const std::vector<std::vector<DrawItem>> drawings = {
        {Fill{star, red}, Stroke{star, dashes, blue}},
        {Fill{points, red}, Stroke{points, StrokeStyle{{}, 1.5, 10, 0, LineCap::Butt, LineJoin::Miter}, blue}},
        {Save{}, Clip{star}, Fill{Rect{0, 0, 64, 64}, red}, Restore{}, Save{}, Clip{points},
         Fill{Rect{0, 0, 64, 64}, blue}, Restore{}},
        {Shadow{ThemeColor::fixed({0, 0, 0, 0.5}), 2, 3, 4}, Fill{star, red}, Shadow{}, label, Fill{points, blue},
         label},
        {Transform{0.9, 0.2, -0.2, 0.9, 4.5, -2.25}, Instanced{star, {{0, 0}, {10.5, 3.25}}, std::nullopt, blue}},
    };
    const vesk_core::Palette palette = vesk_core::builtin_light_palette();
    for (std::size_t i = 0; i < drawings.size(); ++i) {
        SCOPED_TRACE(i);
        const auto text = encode_draw_commands(drawings[i], palette, GeometryForm::Text);
        const auto binary = encode_draw_commands(drawings[i], palette, GeometryForm::Binary);
        // Without this check an encoder that ignored the requested form would pass, since the text
        // would be compared with itself.
        ASSERT_FALSE(binary.geometry.empty());
        const Surface a = played(text, 2);
        const Surface b = played(binary, 2);
        EXPECT_EQ(first_difference(a.get(), b.get(), 0), "");
    }
}

TEST(DrawPlayback, BrokenBinaryGeometryDrawsWhatItCanAndLeavesTheRestAlone) {
    struct Case {
        const char* name;
        vesk_core::DrawCommandStream stream;
    };
    // Each stream draws the triangle (0,0) (40,0) (40,40) in red, or nothing
    // more than it.
    const auto binary = [](double op, double count, std::vector<double> geometry,
                           std::vector<std::string> texts = {}) {
        vesk_core::DrawCommandStream stream;
        stream.commands = {op, 0, 1, count, 0, 0, 0, 0, static_cast<double>(kRed)};
        stream.geometry = std::move(geometry);
        stream.texts = std::move(texts);
        return stream;
    };
    // The first record's NaN count must not move the position in the shared list, so the second
    // record still finds its six numbers.
    auto second = binary(11, std::nan(""), {0, 0, 40, 0, 40, 40});
    second.commands.insert(second.commands.end(), {11, 0, 1, 6, 0, 0, 0, 0, static_cast<double>(kRed)});
    // The same with a count of -4, followed by one far beyond the list's length, which takes the
    // six numbers there are.
    auto negative = binary(11, -4, {0, 0, 40, 0, 40, 40});
    negative.commands.insert(negative.commands.end(), {11, 0, 1, 1e300, 0, 0, 0, 0, static_cast<double>(kRed)});
    // A binary record takes no text: the text-form record after it keeps its own.
    auto mixed = binary(15, 0, {}, {"0,0 40,0 40,40"});
    mixed.commands.insert(mixed.commands.end(), {11, 0, 0, 0, 0, 0, 0, 0, static_cast<double>(kRed)});
    const std::vector<Case> cases = {
        {"a count past the end takes what is left", binary(11, 100, {0, 0, 40, 0, 40, 40})},
        {"a lone last number is left out", binary(11, 7, {0, 0, 40, 0, 40, 40, 9})},
        {"an unknown tag ends the path", binary(15, 15, {0, 0, 0, 1, 40, 0, 1, 40, 40, 4, 9, 1, 0, 40, 4})},
        {"an element cut short ends the path", binary(15, 11, {0, 0, 0, 1, 40, 0, 1, 40, 40, 1, 5})},
        {"a count that is no number takes nothing", second},
        {"negative and huge counts take nothing and the rest", negative},
        {"binary and text records side by side", mixed},
    };
    const Surface expected = drawn([](cairo_t* cr) {
        rgba(cr, kRed);
        cairo_move_to(cr, 0, 0);
        cairo_line_to(cr, 40, 0);
        cairo_line_to(cr, 40, 40);
        cairo_close_path(cr);
        cairo_fill(cr);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface actual = played(c.stream);
        EXPECT_EQ(first_difference(actual.get(), expected.get(), 0), "");
    }
}

TEST(DrawFonts, WeightsMapByTheFrameworksTable) {
    // Weights go to the nearest hundred, halves upwards, within 100 to 900, and then through the
    // table: 449 counts as 400 and 450 as 500, 50 rises to 100 and gives 200, and 1e9 is held at
    // 900 and gives 1000. Zero, negative numbers and NaN count as the normal 400.
    const std::vector<std::pair<double, int>> cases = {
        {100, 200}, {200, 100}, {300, 300}, {400, 400}, {449, 400}, {450, 500}, {600, 600},
        {700, 700}, {800, 900}, {900, 1000}, {50, 200}, {1e9, 1000}, {0, 400}, {-5, 400},
        {std::nan(""), 400}, {std::numeric_limits<double>::infinity(), 1000},
    };
    for (auto [weight, expected] : cases) EXPECT_EQ(pango_weight_of(weight), expected) << weight;
    PangoFontDescription* d = font_description_from("DejaVu Sans", 800, true, 12.5);
    EXPECT_STREQ(pango_font_description_get_family(d), "DejaVu Sans");
    EXPECT_EQ(pango_font_description_get_weight(d), 900);
    EXPECT_EQ(pango_font_description_get_style(d), PANGO_STYLE_ITALIC);
    // 12.5 × 1024, in Pango's units and marked as absolute. The description belongs to the caller,
    // hence the free below.
    EXPECT_EQ(pango_font_description_get_size(d), 12800);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
    pango_font_description_free(d);
}

// Random records of every opcode with NaN, infinities, huge numbers and
// missing or random side texts: no crash, no sanitizer finding, and the
// caller's saved state comes back whole. Transforms stay near the identity
// mostly, so that most streams keep the context usable to the end.
TEST(DrawPlayback, RandomStreamsLeaveTheCallersStateAlone) {
    const std::vector<double> specials = {std::nan(""), std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(), 1e308, -1e308, 0, 0.5};
    const std::vector<std::string> texts = {"", "1,2 3,4 5,6", "M 0 0 L 10 10 Q 5 5 1 1 Z C 1 2 3 4 5 6",
                                            "0,ff00ff00 1,80ff0000", "4 2", "DejaVu Sans", "abc", "\xff\xfe",
                                            "M nan inf L 1e308 -1e308 Q", "0.5,zz 2,ffffffffff", "x,y"};
    constexpr int kStreams = 100;
    constexpr int kRecords = 1000;
    int usable = 0;
    for (int seed = 1; seed <= kStreams; ++seed) {
        // The seed is the stream's number and is printed when a check fails, so a failing stream
        // can be made again.
        std::mt19937_64 random(static_cast<std::uint64_t>(seed));
        std::uniform_real_distribution<double> coordinate(-80, 80);
        std::uniform_real_distribution<double> unit(0, 1);
        // One step past the known opcodes on both sides, so unknown records are mixed in.
        std::uniform_int_distribution<int> opcode(-1, 27);
        const auto one_in = [&](int n) { return random() % static_cast<unsigned>(n) == 0; };
        vesk_core::DrawCommandStream stream;
        for (int r = 0; r < kRecords; ++r) {
            const int op = opcode(random);
            stream.commands.push_back(op);
            for (int s = 1; s <= 8; ++s) {
                double v = coordinate(random);
                if (op == 7 && s == 5) {
                    // A few sizes: every new size loads fonts anew.
                    v = std::array{0.0, 9.0, 13.0, -4.0, 40.0, 1e308}[random() % 6];
                } else if (op == 21 || op == 17) {
                    // cairo itself refuses non-finite offsets and clips.
                } else if (op == 10) {
                    const bool diagonal = s == 1 || s == 4;
                    // With diagonal entries of at least 0.8 in size and the others at most 0.2,
                    // the determinant is at least 0.64 - 0.04 = 0.6 in size. Each such matrix can
                    // be inverted, and products of many stay usable for longer. The shift is at
                    // most 20.
                    v = s >= 5 ? v / 4 : diagonal ? (one_in(2) ? 1 : -1) * (0.8 + 0.45 * unit(random))
                                                  : 0.4 * unit(random) - 0.2;
                } else if (one_in(40)) {
                    v = specials[random() % specials.size()];
                } else if (s == 8 && one_in(2)) {
                    // Any 32-bit colour, in half of the cases that get this far. The others keep a
                    // coordinate, which is no sensible colour.
                    v = static_cast<double>(random() % 0x100000000ull);
                }
                stream.commands.push_back(v);
            }
            // A third of the records bring no text and the rest a random one, whether or not their
            // opcode reads any, so records run into missing texts and texts of the wrong kind.
            if (!one_in(3)) stream.texts.push_back(texts[random() % texts.size()]);
        }
        // Adds up to eight zeros, fewer than the nine of a whole record, so that many streams end
        // in a broken one.
        stream.commands.resize(stream.commands.size() + random() % 9);
        Surface surface = image_surface(48, 48);
        auto cr = context_on(surface);
        // The caller's state differs from cairo's defaults in matrix, clip and operator, so a
        // player that reset the context instead of restoring it would be noticed.
        cairo_translate(cr.get(), 3, 4);
        cairo_rectangle(cr.get(), 1, 1, 40, 40);
        cairo_clip(cr.get());
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_ADD);
        cairo_save(cr.get());
        play_draw_commands(cr.get(), stream, 1 + seed % 3);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) continue;  // cairo refused some record
        ++usable;
        // Goes back to the Save made just before playback. If the stream had left a Save of its
        // own open, this would return to that one, and the checks below would see its matrix, clip
        // or operator.
        cairo_restore(cr.get());
        ASSERT_EQ(cairo_status(cr.get()), CAIRO_STATUS_SUCCESS) << seed;
        cairo_matrix_t m;
        cairo_get_matrix(cr.get(), &m);
        EXPECT_EQ((std::array{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}), (std::array{1.0, 0.0, 0.0, 1.0, 3.0, 4.0})) << seed;
        EXPECT_EQ(cairo_get_operator(cr.get()), CAIRO_OPERATOR_ADD) << seed;
        EXPECT_EQ(cairo_get_fill_rule(cr.get()), CAIRO_FILL_RULE_WINDING) << seed;
        double x1, y1, x2, y2;
        cairo_clip_extents(cr.get(), &x1, &y1, &x2, &y2);
        // In device pixels the clip runs from (4, 5) to (44, 45), inside the surface of 48, so the
        // extents are the clip's own and not cut by the border.
        EXPECT_EQ((std::array{x1, y1, x2, y2}), (std::array{1.0, 1.0, 41.0, 41.0})) << seed;
    }
    // The state checks above ran for most streams, not just a few.
    EXPECT_GT(usable, kStreams / 2);
}

// The count is far more than could be stored, so a player that set memory aside for it would fail
// here. The two offsets that are given still have to be drawn.
TEST(DrawPlayback, InstanceCountsAreTargetsNotReservations) {
    // A count of 1e18 must not reserve anything: only given offsets count.
    const Surface a = played(StreamBuilder().add(20, {1e18}).add(21, {0, 0, 30, 30}).shape(0, {0, 0, 10, 10}, kRed).stream());
    const Surface b = drawn([](cairo_t* cr) {
        rgba(cr, kRed);
        cairo_rectangle(cr, 0, 0, 10, 10);
        cairo_rectangle(cr, 30, 30, 10, 10);
        cairo_fill(cr);
    });
    EXPECT_EQ(first_difference(a.get(), b.get(), 0), "");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
