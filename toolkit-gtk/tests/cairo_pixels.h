#pragma once
// Image surfaces and pixel reads for the drawing tests: what a drawing left
// on an ARGB32 surface, read back as premultiplied (a, r, g, b) bytes.

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace vesk_toolkit_gtk::testing {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

inline Surface image_surface(int width, int height, cairo_format_t format = CAIRO_FORMAT_ARGB32) {
    return Surface(cairo_image_surface_create(format, width, height));
}
inline Context context_on(const Surface& surface) { return Context(cairo_create(surface.get())); }

using Pixel = std::array<int, 4>;  // a, r, g, b

inline Pixel pixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::uint32_t px;
    std::memcpy(&px, data + y * cairo_image_surface_get_stride(surface) + x * 4, sizeof px);
    return {int(px >> 24), int((px >> 16) & 0xFF), int((px >> 8) & 0xFF), int(px & 0xFF)};
}

// The first pixel (in row order) where two ARGB32 surfaces of one size
// differ by more than `tolerance` in a channel, as "x,y: a r g b vs a r g b";
// empty when they agree everywhere.
inline std::string first_difference(cairo_surface_t* a, cairo_surface_t* b, int tolerance) {
    const int w = cairo_image_surface_get_width(a);
    const int h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) return "sizes differ";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel p = pixel(a, x, y);
            const Pixel q = pixel(b, x, y);
            for (int c = 0; c < 4; ++c)
                if (std::abs(p[c] - q[c]) > tolerance)
                    return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
                           std::to_string(p[1]) + " " + std::to_string(p[2]) + " " + std::to_string(p[3]) +
                           " vs " + std::to_string(q[0]) + " " + std::to_string(q[1]) + " " +
                           std::to_string(q[2]) + " " + std::to_string(q[3]);
        }
    return {};
}

}  // namespace vesk_toolkit_gtk::testing
