#pragma once
// Angular (conic) gradients on cairo, which has linear, radial and mesh
// patterns but no angular one. The colour depends on the angle around a
// centre, measured from the positive x axis towards the positive y axis
// (clockwise on screen), in degrees.
//
// Two ways to paint it: a mesh pattern of pie-slice patches (exact and
// resolution-independent; always used for PDF, PostScript and SVG targets),
// and, on raster targets whose mesh rasterisation a one-time probe finds
// broken, a fan of thin wedges each filled with a two-colour linear
// gradient, rendered into a group.

#include <cstdint>
#include <span>
#include <vector>

#include <cairo.h>

#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {

// One stop: offset as a fraction of the full turn, colour 0xAARRGGBB.
using ConicStop = ParsedGradientStop;

// One part of the turn, in degrees (start angle already added), with the
// colours at its two ends.
struct ConicPart {
    double start_angle = 0;
    double end_angle = 0;
    std::uint32_t start_color = 0;
    std::uint32_t end_color = 0;
    friend bool operator==(const ConicPart&, const ConicPart&) = default;
};

// The stops cut into parts of at most 2 degrees where the colour changes
// and 30 degrees where it does not; the turn starts at `start_angle`.
// Stops below their predecessor make no part of their own but set the
// colour the next part starts from. No stops give no parts, nor does a
// start angle that is no finite number (the shape shows nothing then). A
// start angle of a turn or more counts by its remainder within the turn.
std::vector<ConicPart> conic_segments(std::span<const ConicStop> stops, double start_angle);

enum class ConicMethod : std::uint8_t { Mesh, Wedges };

// Whether cairo rasterises a mesh patch whole: computed once per process
// (thread-safe) on a 16 × 16 image surface.
bool mesh_gradient_probe();

// The method for a target surface type given the probe's answer: vector
// targets always get the mesh.
ConicMethod conic_method_for(cairo_surface_type_t target, bool probe_passed);

// Sets the gradient around (cx, cy), reaching `radius`, as the source of
// `cr`; the current path is kept, so the caller fills or strokes its own
// shape afterwards. A pattern cairo refuses is not set (the previous
// source stays). The first form picks the method for the target.
void paint_conic_gradient(cairo_t* cr, std::span<const ConicStop> stops, double cx, double cy,
                          double radius, double start_angle);
void paint_conic_gradient(cairo_t* cr, ConicMethod method, std::span<const ConicStop> stops,
                          double cx, double cy, double radius, double start_angle);

// cairo keeps coordinates as 24.8 fixed-point numbers, about 8.4 million
// device pixels either way. Far beyond that nothing can be placed, and some
// of cairo's work grows without bound there: the segments of an arc, the
// vertices of a round pen, the rasterising of a mesh patch.
inline constexpr double kLargestDeviceLength = 1e7;

// Whether `length` in user space, taken along both axes under the current
// matrix, reaches at most `largest` device pixels (false for NaN).
bool fits_device(cairo_t* cr, double length, double largest = kLargestDeviceLength);

// How far the farthest corner of the box (left, top)-(right, bottom) lies
// from (cx, cy): the radius a gradient around that centre needs to cover
// the box.
double farthest_corner(double cx, double cy, double left, double top, double right, double bottom);

// A conic background: centre as fractions of the box, start angle in
// degrees.
struct ConicFill {
    std::vector<ConicStop> stops;
    double centre_x = 0.5;
    double centre_y = 0.5;
    double start_angle = 0;
};

// Fills (0, 0, width, height) with the gradient, reaching 2 px beyond the
// farthest corner so antialiased edges stay covered. A centre so far off
// that this reach passes cairo's fixed-point range (1e7 device pixels)
// leaves the box unpainted.
void fill_rect_with_conic_gradient(cairo_t* cr, double width, double height, const ConicFill& gradient);

}  // namespace vesk_toolkit_gtk
