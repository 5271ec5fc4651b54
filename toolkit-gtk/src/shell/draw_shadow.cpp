/*
 * Draws a record with an optional blurred shadow beneath it. The record is replayed into an
 * alpha-only recording, its ink and the current clip fix the size of an 8-bit mask, and the mask
 * is filled from the recording, blurred in place and painted in the shadow's colour before the
 * record itself goes on top. Geometry between the recording and the final paint is in mask pixels,
 * which are the context's coordinates times the scale. The budget passed in carries the pixels
 * left and the warn-once flags from one call to the next, and an early exit costs the shadow but
 * not the record.
 */
#include "vesk/toolkit_gtk/shell/draw_shadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vesk/process/log.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::shell";

// Running total for the calling thread. It grows when the budget admits a mask, before the surface
// is created, so a mask that then fails to be created is counted too.
thread_local std::uint64_t t_mask_pixels_made = 0;

constexpr double kLargestMask = 67'108'864.0;  // 2^26 pixels
// Lobes beyond this reach past any line a mask can have.
constexpr double kLargestSpan = 1099511627776.0;  // 2^40

// A line of the buffer: `n` samples `step` bytes apart.
struct Line {
    std::uint8_t* first;
    std::size_t n;
    std::size_t step;
};

void load(const Line& line, std::uint8_t* scratch) {
    if (line.step == 1) {
        std::copy(line.first, line.first + line.n, scratch);
        return;
    }
    for (std::size_t i = 0; i < line.n; ++i) scratch[i] = line.first[i * line.step];
}

// Writes the weighted sum of 2r + 1 neighbours back over the line. `src` must be a copy of the
// line, since later outputs still need the samples that earlier outputs have overwritten. Samples
// past the ends count as 0 and the weights are not rescaled there, so coverage fades at the edges.
void gaussian_line(const Line& line, const std::uint8_t* src, const std::vector<float>& weights, std::int64_t r) {
    const auto n = static_cast<std::int64_t>(line.n);
    const float* w = weights.data() + r;  // w[-r .. r]
    const auto store = [&](std::int64_t j, float acc) {
        line.first[static_cast<std::size_t>(j) * line.step] =
            static_cast<std::uint8_t>(std::clamp(std::round(acc), 0.0f, 255.0f));
    };
    for (std::int64_t j = 0; j < n; ++j) {
        float acc = 0.0f;
        if (j >= r && j + r < n) {
            // Inside the line: no sample falls outside it.
            const std::uint8_t* at = src + j;
            for (std::int64_t i = -r; i <= r; ++i) acc += static_cast<float>(at[i]) * w[i];
        } else {
            for (std::int64_t i = -r; i <= r; ++i) {
                const std::int64_t k = j + i;
                if (k >= 0 && k < n) acc += static_cast<float>(src[k]) * w[i];
            }
        }
        store(j, acc);
    }
}

// out[j] = (Σ src[j − left .. j + right] + v/2) / v, v = left + right + 1,
// samples outside the line 0, with one running sum.
void box_line(const Line& line, const std::uint8_t* src, BoxLobes lobes) {
    const auto n = static_cast<std::int64_t>(line.n);
    const std::int64_t v = lobes.left + lobes.right + 1;
    std::int64_t sum = 0;
    // Start with the window of sample 0, whose left lobe lies outside the line. With lobes {1, 1}
    // and samples 0, 90, 0 the sum stays 90 throughout and each output is (90 + 1) / 3 = 30.
    for (std::int64_t k = 0; k <= std::min(lobes.right, n - 1); ++k) sum += src[k];
    for (std::int64_t j = 0; j < n; ++j) {
        line.first[static_cast<std::size_t>(j) * line.step] =
            static_cast<std::uint8_t>(std::min<std::int64_t>((sum + v / 2) / v, 255));
        // Slide the window to j + 1: one sample enters on the right and one leaves on the left.
        // The leaving one must come from `src`, because the line already holds blurred values
        // there.
        if (j + lobes.right + 1 < n) sum += src[j + lobes.right + 1];
        if (j - lobes.left >= 0) sum -= src[j - lobes.left];
    }
}

// Runs `f(line, scratch)` over every row, then every column.
template <typename F>
void rows_then_columns(std::uint8_t* bytes, std::size_t width, std::size_t height, std::size_t stride,
                       std::uint8_t* scratch, F&& f) {
    // The scratch must hold the longer of width and height. Columns read what the row pass wrote,
    // which is what turns two one-dimensional blurs into a two-dimensional one. Padding bytes
    // between width and stride are not touched.
    for (std::size_t y = 0; y < height; ++y) {
        const Line row{bytes + y * stride, width, 1};
        load(row, scratch);
        f(row, scratch);
    }
    for (std::size_t x = 0; x < width; ++x) {
        const Line column{bytes + x, height, stride};
        load(column, scratch);
        f(column, scratch);
    }
}

// Splits 0xAARRGGBB into cairo's unpremultiplied components: 0x80FF0000 gives red 1 and alpha 128
// / 255, about 0.5.
void set_source_argb(cairo_t* cr, std::uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          ((argb >> 24) & 0xFF) / 255.0);
}

// The shadow of one record on `cr`, when there is one to draw.
void cast_shadow(cairo_t* cr, const DrawRecord& record, const ShadowState& shadow, const cairo_matrix_t& base,
                 double scale, ShadowBudget& budget) {
    // The negated comparison also turns away NaN. The paint step divides by the scale, so zero
    // must not get through.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    if (!std::isfinite(shadow.blur)) {
        warn_blur_not_finite(budget, shadow.blur);
        return;
    }
    cairo_matrix_t current;
    cairo_get_matrix(cr, &current);
    cairo_matrix_t scaling;
    cairo_matrix_init_scale(&scaling, scale, scale);
    cairo_matrix_t r;
    // cairo applies the first matrix first: the record's own transform, then the scale up to mask
    // pixels.
    cairo_matrix_multiply(&r, &current, &scaling);

    // With null extents the recording is unbounded, so the ink measured later is not cut off.
    // Alpha-only content keeps the coverage and drops the record's colours.
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* rc = cairo_create(recording);
    // cairo reports failure through error objects rather than null pointers, so both statuses are
    // checked and both objects are still released.
    if (cairo_surface_status(recording) != CAIRO_STATUS_SUCCESS || cairo_status(rc) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(rc);
        cairo_surface_destroy(recording);
        return;
    }
    cairo_set_matrix(rc, &r);
    draw_one_command(rc, record);
    cairo_destroy(rc);

    double x, y, w, h;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    double sigma = shadow_sigma(shadow.blur, base, scale);
    // A finite blur under a matrix of huge scale.
    if (!std::isfinite(sigma)) {
        warn_blur_not_finite(budget, sigma);
        cairo_surface_destroy(recording);
        return;
    }
    double ox = shadow.dx, oy = shadow.dy;
    // A distance transform ignores translation. The offset follows `base`, as the blur does, and
    // not the matrix current on `cr`, so a record's own transform leaves both unchanged.
    cairo_matrix_transform_distance(&base, &ox, &oy);
    ox *= scale;
    oy *= scale;
    // An offset cairo cannot place the mask at would put the context into
    // an error state.
    if (!std::isfinite(ox) || !std::isfinite(oy)) {
        cairo_surface_destroy(recording);
        return;
    }

    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
    double bx1 = INFINITY, by1 = INFINITY, bx2 = -INFINITY, by2 = -INFINITY;
    // The clip extents are in the context's user space. All four corners are mapped because under
    // a rotation two opposite ones do not bound the result.
    for (auto [px, py] : {std::pair{cx1, cy1}, {cx2, cy1}, {cx2, cy2}, {cx1, cy2}}) {
        cairo_matrix_transform_point(&r, &px, &py);
        bx1 = std::fmin(bx1, px);
        by1 = std::fmin(by1, py);
        bx2 = std::fmax(bx2, px);
        by2 = std::fmax(by2, py);
    }
    const double surface = std::fmax(bx2 - bx1, by2 - by1);
    const double narrowed = shadow_sigma_within(sigma, surface);
    if (narrowed < sigma) {
        if (!budget.warned_narrowed) {
            budget.warned_narrowed = true;
            VESK_WARN(kTarget,
                      "gtk: a drawing's shadow blur (sigma {:.6g} mask pixels) reaches beyond its {:.6g}-pixel "
                      "surface; it is narrowed to sigma {:.6g}",
                      sigma, surface, narrowed);
        }
        sigma = narrowed;
    }
    const std::optional<MaskRect> rect =
        shadow_mask_rect({x, y, w, h}, {bx1, by1, bx2 - bx1, by2 - by1}, ox, oy, shadow_margin(sigma));
    if (!rect) {
        cairo_surface_destroy(recording);
        return;
    }
    // The size check in shadow_mask_rect keeps this product at or below 2^26.
    const std::uint64_t pixels = static_cast<std::uint64_t>(rect->width) * static_cast<std::uint64_t>(rect->height);
    // A refused mask takes nothing from the budget, so a smaller shadow later in the stream can
    // still be drawn.
    if (pixels > budget.mask_pixels_left) {
        if (!budget.warned_spent) {
            budget.warned_spent = true;
            VESK_WARN(kTarget,
                      "gtk: a drawing's shadows need more than {} mask pixels; the shadows past that are dropped "
                      "(their records are drawn)",
                      kShadowMaskPixelsPerStream);
        }
        cairo_surface_destroy(recording);
        return;
    }
    budget.mask_pixels_left -= pixels;
    t_mask_pixels_made += pixels;
    const double x0 = rect->x0, y0 = rect->y0;
    const int width = rect->width;
    const int height = rect->height;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* mc = cairo_create(mask);
    // Shifts the recording so that its point (x0, y0) lands on the mask's pixel (0, 0).
    cairo_set_source_surface(mc, recording, -x0, -y0);
    cairo_paint(mc);
    const bool painted = cairo_status(mc) == CAIRO_STATUS_SUCCESS && cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(mc);
    cairo_surface_destroy(recording);
    if (painted) {
        // cairo needs a flush before its pixels are touched directly and a mark-dirty afterwards;
        // without them it may work from stale contents.
        cairo_surface_flush(mask);
        unsigned char* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        if (data != nullptr && stride > 0) {
            const auto rows = static_cast<std::size_t>(height);
            box_blur_alpha(data, static_cast<std::size_t>(stride) * rows, static_cast<std::size_t>(width), rows,
                           static_cast<std::size_t>(stride), sigma);
            cairo_surface_mark_dirty(mask);
            cairo_save(cr);
            if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                cairo_matrix_t back;
                cairo_matrix_init_scale(&back, 1 / scale, 1 / scale);
                // Replaces the record's matrix, since the mask already includes it. At scale 2 a
                // mask placed at 10 + 6 mask pixels lands at 8. The restore brings back the matrix
                // and source that the record needs.
                cairo_set_matrix(cr, &back);
                set_source_argb(cr, shadow.color);
                cairo_mask_surface(cr, mask, x0 + ox, y0 + oy);
                cairo_restore(cr);
            }
        }
    }
    cairo_surface_destroy(mask);
}

}  // namespace

// Works out which mask pixels to make. The padding `p` serves twice: it widens the clip to keep
// ink whose blur reaches in, then widens the kept ink to hold its blur. Ink 0 to 10 with margin 3,
// no offset and a distant clip gives x0 = -4 and width 18.
std::optional<MaskRect> shadow_mask_rect(const PathBox& ink, const PathBox& clip, double ox, double oy, int margin) {
    if (!(ink.width > 0) || !(ink.height > 0)) return std::nullopt;
    const double p = margin + 1.0;
    // Only the part of the silhouette whose shadow can reach the clip;
    // fmax/fmin leave a bound as it is when the clip's is NaN.
    const double left = std::fmax(ink.x, clip.x - ox - p);
    const double top = std::fmax(ink.y, clip.y - oy - p);
    const double right = std::fmin(ink.x + ink.width, clip.x + clip.width - ox + p);
    const double bottom = std::fmin(ink.y + ink.height, clip.y + clip.height - oy + p);
    const double x0 = std::floor(left - p);
    const double y0 = std::floor(top - p);
    const double width = std::ceil(right + p) - x0;
    const double height = std::ceil(bottom + p) - y0;
    // Tested as doubles, before the casts: NaN fails the negated comparisons, and with both sides
    // at least 1 an area within the limit means each side fits an int.
    if (!(width >= 1) || !(height >= 1) || !(width * height <= kLargestMask)) return std::nullopt;
    return MaskRect{x0, y0, static_cast<int>(width), static_cast<int>(height)};
}

// Sigma is half the blur times the root of the matrix's absolute determinant, an average of its
// stretch. Stretches of 4 and 1 count as 2, so blur 8 at scale 1 gives sigma 8. A singular matrix
// gives 0, which means no blur.
double shadow_sigma(double blur, const cairo_matrix_t& base, double scale) {
    return blur * 0.5 * std::sqrt(std::fabs(base.xx * base.yy - base.yx * base.xy)) * scale;
}

// Caps a blur whose margin exceeds the surface, which bounds the mask's padding. Sigma 100 has
// margin 282; on a 90-pixel surface it becomes 30, with margin 84.
double shadow_sigma_within(double sigma, double surface) {
    if (!std::isfinite(surface) || !(surface >= 0) || !(shadow_margin(sigma) > surface)) return sigma;
    // A margin is about 2.8 σ from σ 2 (3 × ⌊d / 2⌋, d ≈ 1.88 σ) and ⌈3 σ⌉
    // below it, so σ = surface / 3 reaches about as far as the surface.
    return std::fmin(sigma, surface / 3);
}

std::int64_t box_blur_span(double sigma) {
    const double d = std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5);
    if (!(d > 0)) return 0;
    // Limit first, then convert: a double beyond the integer's range has no defined conversion.
    return static_cast<std::int64_t>(std::fmin(d, kLargestSpan));
}

// Three boxes in a row approximate a Gaussian. An even span has no centre sample, so the first two
// boxes lean opposite ways and the last is one wider: span 4 gives widths 4, 4 and 5, reaching 5
// samples to each side.
std::array<BoxLobes, 3> box_blur_lobes(std::int64_t span) {
    const std::int64_t h = span / 2;
    if (span % 2 == 1) return {BoxLobes{h, h}, BoxLobes{h, h}, BoxLobes{h, h}};
    return {BoxLobes{h, h - 1}, BoxLobes{h - 1, h}, BoxLobes{h, h}};
}

// Must cover the reach of box_blur_alpha for the same sigma, or the blur would be cut off at the
// mask's edge. Both switch method at sigma 2. Sigma 0.5 gives 2; sigma 10 has span 19 and gives 3
// × 9 = 27.
int shadow_margin(double sigma) {
    if (!(sigma > 0)) return 0;
    if (sigma < 2) return std::max(static_cast<int>(std::ceil(3 * sigma)), 1);
    const std::int64_t d = box_blur_span(sigma);
    if (d < 2) return 0;
    // A margin wider than any mask only makes the mask too large; it is
    // refused by the size check then.
    return static_cast<int>(std::min<std::int64_t>(3 * (d / 2), 1 << 30));
}

void box_blur_alpha(std::uint8_t* bytes, std::size_t length, std::size_t width, std::size_t height,
                    std::size_t stride, double sigma) {
    if (bytes == nullptr || width == 0 || height == 0 || !(sigma > 0) || !std::isfinite(sigma) || stride < width)
        return;
    // length ≥ width + stride × (height − 1), without overflowing.
    if (length < width || (height > 1 && (length - width) / stride < height - 1)) return;
    std::vector<std::uint8_t> scratch(std::max(width, height));
    if (sigma < 2) {
        const auto r = static_cast<std::int32_t>(std::max(std::ceil(3 * sigma), 1.0));
        const std::vector<double> kernel = gaussian_kernel(-r, r, sigma);
        double sum = 0;
        for (double k : kernel) sum += k;
        // A σ whose square underflows makes the centre's weight 0 / 0: such
        // a blur leaves every sample as it is, and NaN weights would reach
        // the conversion to 8 bits.
        if (!std::isfinite(sum) || !(sum > 0)) return;
        std::vector<float> weights;
        weights.reserve(kernel.size());
        // Dividing by the sum makes the weights add up to about 1, so a solid area keeps its level
        // away from the edges.
        for (double k : kernel) weights.push_back(static_cast<float>(k / sum));
        rows_then_columns(bytes, width, height, stride, scratch.data(),
                          [&](const Line& line, const std::uint8_t* src) { gaussian_line(line, src, weights, r); });
        return;
    }
    const std::int64_t d = box_blur_span(sigma);
    if (d < 2) return;
    // Each box finishes both its row and column passes before the next starts, all sharing one
    // scratch line.
    for (const BoxLobes& lobes : box_blur_lobes(d))
        rows_then_columns(bytes, width, height, stride, scratch.data(),
                          [&](const Line& line, const std::uint8_t* src) { box_line(line, src, lobes); });
}

void draw_with_shadow(cairo_t* cr, const DrawRecord& record, const ShadowState& shadow, const cairo_matrix_t& base,
                      double scale, ShadowBudget& budget) {
    // The shadow goes first so that the record covers it.
    if (shadow.on) cast_shadow(cr, record, shadow, base, scale, budget);
    draw_one_command(cr, record);
}

// Warns once per budget, whether the blur itself or the sigma derived from it is not finite.
void warn_blur_not_finite(ShadowBudget& budget, double blur) {
    if (budget.warned_not_finite) return;
    budget.warned_not_finite = true;
    VESK_WARN(kTarget, "gtk: a drawing's shadow blur {} is no finite number; the shadow is dropped", blur);
}

std::uint64_t shadow_mask_pixels_made() { return t_mask_pixels_made; }

}  // namespace vesk_toolkit_gtk
