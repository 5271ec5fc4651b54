/*
 * Paints a sweep of colours around a point, which cairo has no pattern for. The colour stops are
 * cut into narrow angular parts covering one full turn, and the parts become either a mesh pattern
 * or a group of filled wedges. Both ways end by making the result the context's current source, so
 * the shape is still to be filled by the caller. Vector targets take the mesh directly; for others
 * a small test drawing, made once per process, decides. The rectangle fill at the end runs the
 * whole path itself: radius, range check, source, then fill.
 */
#include "vesk/toolkit_gtk/shell/draw_conic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vesk_toolkit_gtk {

namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

// Colours are packed with alpha at shift 24, red at 16, green at 8 and blue at 0.
std::uint32_t channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFFu; }

// Each channel apart, not premultiplied, rounded half away from zero.
std::uint32_t mix(std::uint32_t from, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    for (int shift : {24, 16, 8, 0}) {
        const double a = channel(from, shift);
        const double b = channel(to, shift);
        // Halfway from 0 to 255 gives 127.5, which rounds to 128. The clamp keeps the value within
        // 8 bits, so it cannot spill into the neighbouring channel when shifted.
        const double v = std::clamp(std::round(a + (b - a) * t), 0.0, 255.0);
        out |= static_cast<std::uint32_t>(v) << shift;
    }
    return out;
}

void set_source_argb(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, channel(argb, 16) / 255.0, channel(argb, 8) / 255.0, channel(argb, 0) / 255.0,
                          channel(argb, 24) / 255.0);
}

void add_stop(cairo_pattern_t* pattern, double offset, std::uint32_t argb) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, channel(argb, 16) / 255.0, channel(argb, 8) / 255.0,
                                      channel(argb, 0) / 255.0, channel(argb, 24) / 255.0);
}

void set_corner(cairo_pattern_t* mesh, unsigned corner, std::uint32_t argb) {
    cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, channel(argb, 16) / 255.0, channel(argb, 8) / 255.0,
                                             channel(argb, 0) / 255.0, channel(argb, 24) / 255.0);
}

// Appends the parts between s and e, which are fractions of a turn with s < e; start_angle is in
// degrees. Parts must be appended in rising order, as both painters rely on an end angle not below
// its start.
void append_piece(std::vector<ConicPart>& parts, double s, double e, std::uint32_t c1, std::uint32_t c2,
                  double start_angle) {
    // A solid piece needs cuts only to keep its arcs short, a blend also to keep its colour steps
    // fine. A quarter turn gives 90 / 30 = 3 parts when solid and 90 / 2 = 45 when blended.
    const double step = c1 == c2 ? 30.0 : 2.0;
    const int n = std::max(static_cast<int>(std::ceil((e - s) * 360.0 / step)), 1);
    for (int k = 1; k <= n; ++k) {
        const double t0 = static_cast<double>(k - 1) / n;
        const double t1 = static_cast<double>(k) / n;
        ConicPart part;
        part.start_angle = (s + (e - s) * t0) * 360.0 + start_angle;
        // The last end is computed from e itself, since s + (e - s) may round differently. The
        // next piece starts from that same e, so the two edges are equal to the bit and leave no
        // gap.
        part.end_angle = k == n ? e * 360.0 + start_angle : (s + (e - s) * t1) * 360.0 + start_angle;
        part.start_color = mix(c1, c2, t0);
        part.end_color = mix(c1, c2, t1);
        parts.push_back(part);
    }
}

// Makes a mesh with one patch per part the source of cr. The path of cr is not touched, because
// the patches are built on the pattern alone.
void paint_mesh(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy, double r) {
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    for (const ConicPart& part : parts) {
        const double a0 = radians(part.start_angle);
        const double a1 = radians(part.end_angle);
        const double x1 = cx + r * std::cos(a0);
        const double y1 = cy + r * std::sin(a0);
        const double x2 = cx + r * std::cos(a1);
        const double y2 = cy + r * std::sin(a1);
        // The arc from p1 to p2 as one cubic: control points along the
        // tangents at k·R, k = 4/3·tan(θ/4).
        const double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, cx, cy);
        cairo_mesh_pattern_line_to(mesh, x1, y1);
        cairo_mesh_pattern_curve_to(mesh, x1 - k * r * std::sin(a0), y1 + k * r * std::cos(a0),
                                    x2 + k * r * std::sin(a1), y2 - k * r * std::cos(a1), x2, y2);
        // A patch has four sides but a wedge has three, so the last side is a line of no length at
        // the centre. Corners 0 and 3 therefore both lie on the centre, while 1 and 2 are the ends
        // of the arc.
        cairo_mesh_pattern_line_to(mesh, cx, cy);
        cairo_mesh_pattern_line_to(mesh, cx, cy);
        // Corners 0 and 1 share the start colour and 2 and 3 the end colour, so the colour stays
        // constant along a radius and changes only with the angle.
        set_corner(mesh, 0, part.start_color);
        set_corner(mesh, 1, part.start_color);
        set_corner(mesh, 2, part.end_color);
        set_corner(mesh, 3, part.end_color);
        cairo_mesh_pattern_end_patch(mesh);
    }
    // The context takes its own reference, so the pattern can be released below. If the mesh
    // failed, the previous source stays in place.
    if (cairo_pattern_status(mesh) == CAIRO_STATUS_SUCCESS) cairo_set_source(cr, mesh);
    cairo_pattern_destroy(mesh);
}

// Draws the parts as filled wedges into a group and makes that group the source. It needs no mesh
// support from the target.
void paint_wedges(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy, double r) {
    // The group replaces the path; the caller's shape comes back at the end.
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    // The clip bounds the group to the square around the circle, so the intermediate surface need
    // not be as large as the target.
    cairo_rectangle(cr, cx - r, cy - r, 2 * r, 2 * r);
    cairo_clip(cr);
    cairo_push_group(cr);
    // With SOURCE a wedge replaces what lies under it, so translucent colours do not add up where
    // neighbours touch the same pixel.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Without antialiasing neighbouring wedges meet without seams.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (const ConicPart& part : parts) {
        const double a0 = radians(part.start_angle);
        const double a1 = radians(part.end_angle);
        const double x1 = cx + r * std::cos(a0);
        const double y1 = cy + r * std::sin(a0);
        const double x2 = cx + r * std::cos(a1);
        const double y2 = cy + r * std::sin(a1);
        cairo_pattern_t* linear = nullptr;
        if (part.start_color == part.end_color) {
            set_source_argb(cr, part.start_color);
        } else {
            // The blend runs along the chord from one end of the arc to the other, which only
            // approximates a sweep: near the centre it shows the middle colour. Narrow parts keep
            // that difference small.
            linear = cairo_pattern_create_linear(x1, y1, x2, y2);
            add_stop(linear, 0, part.start_color);
            add_stop(linear, 1, part.end_color);
            cairo_set_source(cr, linear);
        }
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, x1, y1);
        // cairo_arc adds full turns to an end angle below its start, so a reversed part would
        // sweep almost the whole circle.
        cairo_arc(cr, cx, cy, r, a0, a1);
        cairo_line_to(cr, x2, y2);
        cairo_close_path(cr);
        cairo_fill(cr);
        if (linear != nullptr) cairo_pattern_destroy(linear);
    }
    cairo_pattern_t* group = cairo_pop_group(cr);
    // The restore must come before the source is set, as it would otherwise bring back the old
    // source along with the old clip.
    cairo_restore(cr);
    if (cairo_pattern_status(group) == CAIRO_STATUS_SUCCESS) cairo_set_source(cr, group);
    cairo_pattern_destroy(group);
    if (kept != nullptr) {
        if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, kept);
        cairo_path_destroy(kept);
    }
}

// Paints an opaque red patch over a 16 by 16 image and checks that it arrived. Failed cairo
// objects are still valid to query and destroy, so one cleanup at the end serves both outcomes.
bool run_mesh_probe() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* mesh = cairo_pattern_create_mesh();
    bool passed = false;
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_pattern_status(mesh) == CAIRO_STATUS_SUCCESS) {
        cairo_mesh_pattern_begin_patch(mesh);
        cairo_mesh_pattern_move_to(mesh, 0, 0);
        cairo_mesh_pattern_line_to(mesh, 16, 0);
        cairo_mesh_pattern_line_to(mesh, 16, 16);
        cairo_mesh_pattern_line_to(mesh, 0, 16);
        for (unsigned corner = 0; corner < 4; ++corner) cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, 1, 0, 0, 1);
        cairo_mesh_pattern_end_patch(mesh);
        cairo_set_source(cr, mesh);
        cairo_paint(cr);
        // Pending drawing must reach the memory before the pixels are read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        if (cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_pattern_status(mesh) == CAIRO_STATUS_SUCCESS &&
            data != nullptr) {
            const int stride = cairo_image_surface_get_stride(surface);
            const auto alpha = [&](int x, int y) {
                std::uint32_t px;
                std::memcpy(&px, data + y * stride + x * 4, sizeof px);
                return px >> 24;
            };
            // The two pixels lie on opposite sides of the patch's diagonal, so a patch painted
            // only in one half fails.
            passed = alpha(12, 3) == 255 && alpha(3, 12) == 255;
        }
    }
    cairo_pattern_destroy(mesh);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return passed;
}

}  // namespace

// Returns parts that cover the turn without gaps, the end colours filling what lies outside the
// stops. With stops at 0.25 and 0.75 of different colours this gives 3 solid parts, 90 blended
// ones and 3 solid ones.
std::vector<ConicPart> conic_segments(std::span<const ConicStop> stops, double start_angle) {
    std::vector<ConicPart> parts;
    // A turn that starts nowhere has no angle to paint: its parts would
    // carry NaN angles, which cairo's arc asserts against (the wedges would
    // end the process) and a mesh patch places nowhere.
    if (stops.empty() || !std::isfinite(start_angle)) return parts;
    // The turn repeats every 360 degrees. Far from 0 a double has no
    // room for the part of the angle that matters: from about 1e16 up the
    // fractions of the turn added to it round away and the parts shrink to
    // nothing, leaving the shape unpainted. The remainder is exact.
    start_angle = std::fmod(start_angle, 360.0);
    // NaN offsets fall to 0 so every piece stays inside the turn.
    const auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    double f = clamp01(stops.front().offset);
    std::uint32_t c = stops.front().color;
    if (f > 0) append_piece(parts, 0, f, c, c, start_angle);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const double g = std::isnan(stops[i].offset) ? f : stops[i].offset;
        // Offsets never run backwards: 0.5 followed by 0.2 stays at 0.5. A NaN offset likewise
        // takes the position of the stop before it.
        const double d = std::min(std::max(f, g), 1.0);
        if (f < d) append_piece(parts, f, d, c, stops[i].color, start_angle);
        f = d;
        // The colour moves on even when no piece was added, so two stops at one offset make a hard
        // edge and the last of them colours what follows.
        c = stops[i].color;
    }
    if (f < 1) append_piece(parts, f, 1, c, c, start_angle);
    return parts;
}

// Concurrent first callers wait for the one running the test, and later calls return the stored
// answer.
bool mesh_gradient_probe() {
    static std::once_flag once;
    static bool passed = false;
    std::call_once(once, [] { passed = run_mesh_probe(); });
    return passed;
}

ConicMethod conic_method_for(cairo_surface_type_t target, bool probe_passed) {
    switch (target) {
        case CAIRO_SURFACE_TYPE_PDF:
        case CAIRO_SURFACE_TYPE_PS:
        case CAIRO_SURFACE_TYPE_SVG: return ConicMethod::Mesh;
        default: return probe_passed ? ConicMethod::Mesh : ConicMethod::Wedges;
    }
}

void paint_conic_gradient(cairo_t* cr, std::span<const ConicStop> stops, double cx, double cy, double radius,
                          double start_angle) {
    // This is the surface the context was created for, even while a group is being drawn, so the
    // choice follows the final target.
    const cairo_surface_type_t type = cairo_surface_get_type(cairo_get_target(cr));
    const bool vector = type == CAIRO_SURFACE_TYPE_PDF || type == CAIRO_SURFACE_TYPE_PS || type == CAIRO_SURFACE_TYPE_SVG;
    // The probe runs only when a raster target first needs it.
    const ConicMethod method = vector ? ConicMethod::Mesh : conic_method_for(type, mesh_gradient_probe());
    paint_conic_gradient(cr, method, stops, cx, cy, radius, start_angle);
}

// Only sets the source. Beyond the radius it is transparent, so the radius must reach past the
// shape to be filled.
void paint_conic_gradient(cairo_t* cr, ConicMethod method, std::span<const ConicStop> stops, double cx, double cy,
                          double radius, double start_angle) {
    const std::vector<ConicPart> parts = conic_segments(stops, start_angle);
    if (method == ConicMethod::Mesh)
        paint_mesh(cr, parts, cx, cy, radius);
    else
        paint_wedges(cr, parts, cx, cy, radius);
}

// Tells whether a vector of this length, in whatever direction, stays within `largest` device
// units. The sum of both transformed axes is an upper bound: at a scale of 2, a length of 100
// counts as 400. Translation is not included.
bool fits_device(cairo_t* cr, double length, double largest) {
    double ax = length, ay = 0, bx = 0, by = length;
    cairo_user_to_device_distance(cr, &ax, &ay);
    cairo_user_to_device_distance(cr, &bx, &by);
    const double reach = std::hypot(ax, ay) + std::hypot(bx, by);
    return reach <= largest;  // false for NaN
}

// The point of a box farthest from a given point is one of its corners, so four distances suffice.
// From (50, 20) in a 100 by 40 box it is about 53.9.
double farthest_corner(double cx, double cy, double left, double top, double right, double bottom) {
    double reach = 0;
    for (auto [x, y] : {std::pair{left, top}, {right, top}, {right, bottom}, {left, bottom}})
        reach = std::fmax(reach, std::hypot(x - cx, y - cy));
    return reach;
}

void fill_rect_with_conic_gradient(cairo_t* cr, double width, double height, const ConicFill& gradient) {
    const double cx = gradient.centre_x * width;
    const double cy = gradient.centre_y * height;
    // The centre is given as fractions of the box and may lie outside it. The extra 2 units keep
    // the rim of the fan clear of the corners.
    const double radius = farthest_corner(cx, cy, 0, 0, width, height) + 2;
    // The fan reaches from the centre to the box. Beyond cairo's fixed-point
    // range no point of it can be placed, and there cairo's mesh rasteriser
    // crashes or never finishes and a wedge's arc is cut into segments
    // without end: a centre that far off leaves the box unpainted.
    if (!fits_device(cr, radius)) return;
    // Drops whatever path the caller left, which would otherwise be filled together with the box.
    cairo_new_path(cr);
    paint_conic_gradient(cr, gradient.stops, cx, cy, radius, gradient.start_angle);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
}

}  // namespace vesk_toolkit_gtk
