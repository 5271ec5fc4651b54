#pragma once
// Drop shadows of drawing records: the record is recorded on an unbounded
// recording surface, its alpha rasterised into an 8-bit mask at `scale`
// device pixels per pixel, blurred in place and the shadow colour painted
// through it, displaced by the offset. Works on any target, PDF included.
// Every failure (surfaces, a mask above 2^26 pixels, an empty silhouette)
// drops the shadow for that record silently; the record is always drawn.
// A blur that is no finite number, one wider than the surface and a stream
// past its shadow budget are logged (once per stream each).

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

// What the shadows of one stream may cost. A shadow's cost is its mask,
// which the blur walks a few times over: the mask pixels of a stream's
// shadows together are bounded (2^24: a 2048 × 2048 window's surface at
// twice its resolution), so that a short stream of wide blurs cannot
// keep playback busy for seconds. A shadow whose mask no longer fits is
// dropped (its record is still drawn). Each cause is logged once per
// stream.
inline constexpr std::uint64_t kShadowMaskPixelsPerStream = std::uint64_t{1} << 24;
struct ShadowBudget {
    std::uint64_t mask_pixels_left = kShadowMaskPixelsPerStream;
    bool warned_not_finite = false;
    bool warned_narrowed = false;
    bool warned_spent = false;
};

// The shadow (when on) and then the record. `base` is the context's matrix
// when playback started: the offset follows it, not later transforms. The
// shadow's mask is charged to `budget`.
void draw_with_shadow(cairo_t* cr, const DrawRecord& record, const ShadowState& shadow,
                      const cairo_matrix_t& base, double scale, ShadowBudget& budget);

// Logs, once per stream, that a shadow's blur radius is no finite number;
// the player drops such a shadow.
void warn_blur_not_finite(ShadowBudget& budget, double blur);

// The mask pixels made for shadows on this thread so far: what the budget
// counts, for the tests.
std::uint64_t shadow_mask_pixels_made();

// The blur's standard deviation in mask pixels for a blur radius.
double shadow_sigma(double blur, const cairo_matrix_t& base, double scale);
// The pixels the blur reaches beyond the silhouette.
int shadow_margin(double sigma);
// `sigma`, or less so that the blur reaches about no further than `surface`
// pixels (the larger side of the clip box in mask pixels): a blur wider
// than what it is drawn on shows as little more than a faint wash there,
// and would cost a mask many times the surface. A surface that is no
// finite number leaves sigma as it is.
double shadow_sigma_within(double sigma, double surface);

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
// happens for an empty size, σ ≤ 0, a σ that is no finite number, one so
// small that its kernel has no weight but the centre's (its square
// underflows), or a buffer too short for the rows.
void box_blur_alpha(std::uint8_t* bytes, std::size_t length, std::size_t width, std::size_t height,
                    std::size_t stride, double sigma);

}  // namespace vesk_toolkit_gtk
