#pragma once
// Drop shadows of drawing records: the record is recorded on an unbounded
// recording surface, its alpha rasterised into an 8-bit mask at `scale`
// device pixels per pixel, blurred in place and the shadow colour painted
// through it, displaced by the offset. Works on any target, PDF included.
// Every failure (surfaces, a mask above 2^26 pixels, an empty silhouette)
// drops the shadow for that record silently; the record is always drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <cairo.h>

#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_toolkit_gtk {

// Part of the playback state, saved and restored with Save and Restore.
struct ShadowState {
    bool on = false;
    double dx = 0, dy = 0;  // user units of the base matrix
    double blur = 0;        // at least 0
    std::uint32_t color = 0;
};

// The shadow (when on) and then the record. `base` is the context's matrix
// when playback started: the offset follows it, not later transforms.
void draw_with_shadow(cairo_t* cr, const DrawRecord& record, const ShadowState& shadow,
                      const cairo_matrix_t& base, double scale);

// The blur's standard deviation in mask pixels for a blur radius.
double shadow_sigma(double blur, const cairo_matrix_t& base, double scale);
// The pixels the blur reaches beyond the silhouette.
int shadow_margin(double sigma);

// The mask's place and size in shadow space (the context's matrix scaled
// by `scale`): the silhouette's ink box widened by margin + 1 on every
// side, cut to what can reach the clip box once moved by the offset (ox,
// oy). Nothing when it is empty or above 2^26 pixels.
struct MaskRect {
    double x0 = 0, y0 = 0;
    int width = 0, height = 0;
    friend bool operator==(const MaskRect&, const MaskRect&) = default;
};
std::optional<MaskRect> shadow_mask_rect(const PathBox& ink, const PathBox& clip, double ox, double oy, int margin);

// The lobes (left, right) of the three box passes for a sigma of 2 or
// more; d < 2 gives no passes.
struct BoxLobes {
    std::int64_t left = 0, right = 0;
    friend bool operator==(const BoxLobes&, const BoxLobes&) = default;
};
// d = ⌊σ·3·√(2π)/4 + 0.5⌋: odd d gives three passes of (d/2, d/2), even d
// (d/2, d/2 − 1), (d/2 − 1, d/2), (d/2, d/2).
std::int64_t box_blur_span(double sigma);
std::array<BoxLobes, 3> box_blur_lobes(std::int64_t span);

// Blurs an A8 buffer in place: below σ 2 an exact Gaussian (radius ⌈3σ⌉,
// edges count as 0), from σ 2 three box passes with running sums. Nothing
// happens for an empty size, σ ≤ 0 (or NaN) or a buffer too short for
// the rows.
void box_blur_alpha(std::uint8_t* bytes, std::size_t length, std::size_t width, std::size_t height,
                    std::size_t stride, double sigma);

}  // namespace vesk_toolkit_gtk
