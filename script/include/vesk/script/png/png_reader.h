#pragma once
// A small PNG reader for one pixel of a window capture: it walks the chunks,
// takes non-interlaced grey, grey-alpha, RGB and RGBA images of 8 or 16 bits
// per sample, inflates the image data with its own DEFLATE decoder only as
// far as the row that holds the pixel, and undoes the row filters of the
// rows up to it.
//
// Every problem comes back as a short error text; nothing here stops the
// program on bad input (running out of memory included), and what it
// allocates is bounded by the input and the rows actually decoded, never
// by what a header claims, and never beyond kMaxInflatedBytes of inflated
// data: a few megabytes of compressed zeros can claim gigabytes of rows.
// Pure functions, any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk/process/result.h"

namespace vesk_script {

// The most inflated image data one read makes: every row of a 4096 x 4096
// RGBA capture, filter bytes included (64 MiB of pixels and 4 KiB more), so
// that its last row can still be read.
inline constexpr std::uint64_t kMaxInflatedBytes = std::uint64_t{4096} * (1 + 4096 * 4);

struct PngImage {
    std::vector<std::uint8_t> data;  // every IDAT chunk's data, joined
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;          // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::uint8_t bytes_per_sample = 0;  // 1 or 2
};

struct PngPixel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;
    friend bool operator==(const PngPixel&, const PngPixel&) = default;
};

// The header and the compressed data, or "not a PNG", "no IHDR",
// "truncated PNG chunk", "short IHDR", "interlaced PNG", "PNG color type {}"
// or "PNG bit depth {}". Check values are not verified.
vesk_process::Result<PngImage, std::string> png_open(std::span<const std::uint8_t> bytes);

// The pixel at column x, row y; nothing when the point lies outside the
// image. Errors: "empty IDAT", "PNG too large" (the rows up to y would not
// fit in 64 bits), "short image data", "PNG filter {}", or inflate's (the
// rows up to y beyond kMaxInflatedBytes read "inflated data over 64 MiB"
// once the stream has given that much).
vesk_process::Result<std::optional<PngPixel>, std::string> png_read_pixel(const PngImage& image, std::uint64_t x,
                                                                          std::uint64_t y);

// Decodes raw DEFLATE data (no zlib header) until the output holds at least
// `wanted` bytes or the final block has ended; the output may run past
// `wanted` by the rest of one match. At most 64 MiB is reserved up front,
// the rest grows only as data is produced. Output beyond kMaxInflatedBytes
// is refused: "inflated data over 64 MiB" when `wanted` lies past it and the
// stream goes on; "out of memory inflating PNG data" when memory runs out
// first.
vesk_process::Result<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> data,
                                                                     std::uint64_t wanted);

}  // namespace vesk_script
