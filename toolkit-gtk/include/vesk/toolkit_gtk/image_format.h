#pragma once
// File formats of image bytes, and the arithmetic of the encoder's options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vesk_toolkit_gtk {

// 0 PNG, 1 JPEG, 2 WebP, 3 GIF, 4 BMP, 5 TIFF, 6 HEIF, 255 not recognised.
std::uint8_t sniff_image_format(std::span<const std::uint8_t> bytes);

// Whether encoded image bytes declare more pixels than the largest raster
// the core renders itself (vesk_core::kMaxRasterPixels), as read from their
// header before any pixel is made; false when the header tells no size.
bool declares_too_many_pixels(std::span<const std::uint8_t> bytes);
// The width and height encoded image bytes declare, read the same way; none
// when their header tells no size.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(std::span<const std::uint8_t> bytes);

// The width and height an image file declares, read from its header alone
// (gdk-pixbuf stops there), when they are more pixels than the largest
// raster the core renders; none for a file of fewer, or one whose header
// tells no size. A file of a few hundred bytes may declare gigabytes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> oversized_image_file(const std::filesystem::path& file);
// "it declares 9000 × 9000 pixels, more than the 67108864 an image may have"
std::string oversized_image_text(std::pair<std::uint64_t, std::uint64_t> size);

// The JPEG saver's "quality" option: clamp(quality, 0, 1) × 100 rounded
// half away from zero; "0" for NaN.
std::string jpeg_quality_text(double quality);

// The size an image of width × height is encoded at under a maximum size:
// never enlarged; each side rounded, clamped to 32 bits and at least 1.
// Nothing when the image keeps its size.
std::optional<std::pair<int, int>> scaled_encode_size(double width, double height,
                                                      double max_width, double max_height);

}  // namespace vesk_toolkit_gtk
