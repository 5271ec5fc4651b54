// The chunk walk and the row filters of the PNG reader.

#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "vesk/script/png/png_reader.h"

namespace vesk_script {

namespace {

using vesk_process::Err;

// Walks the chunks of a PNG held in memory and reads single pixels out of it. Opening copies out
// the size, the sample layout and the joined, still compressed IDAT bytes, and refuses interlaced
// images, palettes and depths other than 8 or 16. Decompression waits until a pixel is asked for:
// each such read inflates the data again and restores the rows from the top down to the wanted
// one, because a row's filter may refer to the row above. Nothing is cached between reads, so a
// pixel low in the image costs more than one near the top.
constexpr std::uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Big-endian. Each high byte is widened before its shift, since a plain int would overflow for a
// first byte of 128 or more.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Picks the neighbour nearest to a + b - c, with a to the left, b above and c above left. For
// a=10, b=20, c=12 the distances are 8, 2 and 6, so b is returned. Ties go to a, then b; another
// order would restore different bytes.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int pa = std::abs(int{b} - int{c});
    const int pb = std::abs(int{a} - int{c});
    const int pc = std::abs(int{a} + int{b} - 2 * int{c});
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Restores `row` (filter byte first) into `out`, with `above` the restored
// row before it (all zeros before the first row).
vesk_process::Status<std::string> unfilter(const std::uint8_t* row, std::size_t length, std::size_t pixel,
                                           const std::uint8_t* above, std::uint8_t* out) {
    const std::uint8_t filter = row[0];
    const std::uint8_t* raw = row + 1;
    switch (filter) {
        case 0: std::memcpy(out, raw, length); break;
        case 1:
            // Must run forwards: out[i - pixel] has to be restored already. The first pixel has no
            // left neighbour and takes 0.
            for (std::size_t i = 0; i < length; ++i)
                out[i] = static_cast<std::uint8_t>(raw[i] + (i >= pixel ? out[i - pixel] : 0));
            break;
        case 2:
            for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(raw[i] + above[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < length; ++i) {
                // Unsigned, so the sum keeps its ninth bit: 255 and 255 average to 255.
                const unsigned a = i >= pixel ? out[i - pixel] : 0;
                out[i] = static_cast<std::uint8_t>(raw[i] + ((a + above[i]) >> 1));
            }
            break;
        case 4:
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint8_t a = i >= pixel ? out[i - pixel] : 0;
                const std::uint8_t c = i >= pixel ? above[i - pixel] : 0;
                out[i] = static_cast<std::uint8_t>(raw[i] + paeth(a, above[i], c));
            }
            break;
        default: return Err(fmt::format("PNG filter {}", filter));
    }
    return vesk_process::Unit{};
}

vesk_process::Result<PngImage, std::string> open_image(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return Err(std::string("not a PNG"));
    if (bytes.size() < 16) return Err(std::string("no IHDR"));
    PngImage image;
    bool have_header = false;
    std::uint8_t depth = 0;
    std::uint8_t color = 0;
    std::uint8_t interlace = 0;
    const std::uint64_t size = bytes.size();
    std::uint64_t offset = 8;
    while (true) {
        const std::uint8_t* chunk = bytes.data() + offset;
        const std::uint64_t length = be32(chunk);
        // The CRC is not counted here, so a file that ends right after a chunk's data still
        // passes.
        if (offset + 8 + length > size) return Err(std::string("truncated PNG chunk"));
        const std::uint8_t* data = chunk + 8;
        if (std::memcmp(chunk + 4, "IHDR", 4) == 0) {
            if (length < 13) return Err(std::string("short IHDR"));
            image.width = be32(data);
            image.height = be32(data + 4);
            depth = data[8];
            color = data[9];
            interlace = data[12];
            have_header = true;
        } else if (std::memcmp(chunk + 4, "IDAT", 4) == 0) {
            // The compressed stream may be split over several IDAT chunks; they are joined in file
            // order.
            image.data.insert(image.data.end(), data, data + length);
        } else if (std::memcmp(chunk + 4, "IEND", 4) == 0) {
            break;
        }
        // Length and type, data, then the CRC: a 13-byte IHDR at 8 puts the next chunk at 33.
        offset += 8 + length + 4;
        // The offset may have passed the end by up to 4 bytes, so that is tested first; the
        // unsigned subtraction would wrap otherwise.
        if (offset > size || size - offset < 8) break;
    }
    if (!have_header) return Err(std::string("no IHDR"));
    if (interlace != 0) return Err(std::string("interlaced PNG"));
    switch (color) {
        case 0: image.channels = 1; break;
        case 2: image.channels = 3; break;
        case 4: image.channels = 2; break;
        case 6: image.channels = 4; break;
        default: return Err(fmt::format("PNG color type {}", color));
    }
    if (depth != 8 && depth != 16) return Err(fmt::format("PNG bit depth {}", depth));
    image.bytes_per_sample = static_cast<std::uint8_t>(depth / 8);
    return image;
}

vesk_process::Result<std::optional<PngPixel>, std::string> read_pixel(const PngImage& image, std::uint64_t x,
                                                                      std::uint64_t y) {
    // A point outside the image is an empty success, not an error. Past this line y + 1 cannot
    // wrap and x lies within the row.
    if (x >= image.width || y >= image.height) return std::optional<PngPixel>{};
    // The two-byte zlib header is skipped below, which needs at least two bytes.
    if (image.data.size() <= 1) return Err(std::string("empty IDAT"));
    // width < 2^32 and a pixel is at most 8 bytes: the stride fits; the
    // rows up to y may not.
    const std::uint64_t pixel = std::uint64_t{image.channels} * image.bytes_per_sample;
    const std::uint64_t row_bytes = std::uint64_t{image.width} * pixel;
    // One filter byte precedes each row: 100 pixels of 16-bit RGBA give 801 bytes, and reading y =
    // 2 wants 2403.
    const std::uint64_t stride = 1 + row_bytes;
    std::uint64_t wanted = 0;
    if (__builtin_mul_overflow(y + 1, stride, &wanted)) return Err(std::string("PNG too large"));
    auto inflated = inflate(std::span<const std::uint8_t>(image.data).subspan(2), wanted);
    if (!inflated) return Err(std::move(inflated).error());
    const std::vector<std::uint8_t>& rows = *inflated;
    if (rows.size() < wanted) return Err(std::string("short image data"));

    // The rows are really there now, so their size is what the input gave.
    const auto length = static_cast<std::size_t>(row_bytes);
    std::vector<std::uint8_t> above(length, 0);
    std::vector<std::uint8_t> current(length, 0);
    for (std::uint64_t r = 0; r <= y; ++r) {
        auto done = unfilter(rows.data() + r * stride, length, static_cast<std::size_t>(pixel), above.data(),
                             current.data());
        if (!done) return Err(std::move(done).error());
        // The restored row becomes the one above for the next pass, and after the loop `above`
        // holds row y. The old buffer needs no clearing, as unfilter overwrites its whole length.
        above.swap(current);
    }
    const std::uint8_t* p = above.data() + x * pixel;
    const std::size_t step = image.bytes_per_sample;  // the high byte of a 16-bit sample comes first
    PngPixel out;
    switch (image.channels) {
        case 1: out = {p[0], p[0], p[0], 255}; break;
        case 2: out = {p[0], p[0], p[0], p[step]}; break;
        case 3: out = {p[0], p[step], p[2 * step], 255}; break;
        default: out = {p[0], p[step], p[2 * step], p[3 * step]}; break;
    }
    return std::optional<PngPixel>(out);
}

}  // namespace

// What is allocated here is bounded by the input and the inflate cap; a
// machine short of memory below that refuses the image instead of ending
// the program.
vesk_process::Result<PngImage, std::string> png_open(std::span<const std::uint8_t> bytes) {
    try {
        return open_image(bytes);
    } catch (const std::bad_alloc&) {
        return Err(std::string("out of memory reading PNG"));
    }
}

vesk_process::Result<std::optional<PngPixel>, std::string> png_read_pixel(const PngImage& image, std::uint64_t x,
                                                                          std::uint64_t y) {
    try {
        return read_pixel(image, x, y);
    } catch (const std::bad_alloc&) {
        return Err(std::string("out of memory reading PNG"));
    }
}

}  // namespace vesk_script
