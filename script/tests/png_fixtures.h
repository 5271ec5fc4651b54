/*
 * Builds PNG files in memory by two routes and gives a reference decode to compare against.
 * write_png drives libpng from a Spec and packed rows, while make_png frames a given header and
 * zlib stream without checking either, so it can also carry malformed images. libpng_rgba turns a
 * file back into flat RGBA bytes. The libpng callbacks reach their buffer or cursor through the io
 * pointer, and errors leave libpng as C++ exceptions.
 */
#pragma once
// PNG fixtures for the reader's tests and the observation arms: images
// written by libpng in a chosen colour type, depth, filter and interlace,
// libpng's own read of a pixel, and hand-made files from raw rows.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_fixtures {

using Bytes = std::vector<std::uint8_t>;

struct Spec {
    std::uint32_t width = 7;
    std::uint32_t height = 5;
    int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
    int bit_depth = 8;
    int filters = PNG_ALL_FILTERS;  // PNG_FILTER_NONE ... PNG_FILTER_PAETH forces one
    int interlace = PNG_INTERLACE_NONE;
    int level = Z_DEFAULT_COMPRESSION;
    std::size_t idat_size = 8192;  // libpng's chunk buffer: small values split IDAT
};

inline int channels_of(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        // A palette pixel is a single index sample; its colours live in the PLTE chunk.
        case PNG_COLOR_TYPE_PALETTE: return 1;
        default: return 4;
    }
}

// Samples that vary in every channel and row, so each filter has work.
inline Bytes sample_rows(const Spec& spec) {
    // Rows are packed and rounded up to whole bytes: 7 RGBA pixels at 8 bits take 28 bytes, 7 grey
    // pixels at 1 bit take (7 + 7) / 8 = 1.
    const std::size_t per_row =
        (static_cast<std::size_t>(spec.width) * channels_of(spec.color_type) * spec.bit_depth + 7) / 8;
    Bytes rows(per_row * spec.height);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The seed is fixed and unsigned arithmetic wraps, so equal specs give identical rows on
        // every run. The state advances on ramp rows too.
        state = state * 1103515245u + 12345u;
        // Half smooth ramps, half noise.
        rows[i] = (i / per_row) % 2 == 0 ? static_cast<std::uint8_t>(i * 7) : static_cast<std::uint8_t>(state >> 16);
    }
    return rows;
}

// libpng calls this many times per file, so the bytes must be added at the end, in call order.
inline void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A null flush callback would make libpng fall back on its own, which treats the io pointer as a
// FILE.
inline void no_flush(png_structp) {}

// libpng requires that an error handler never returns. The throw unwinds to the catch blocks
// below, which free the libpng structs and rethrow.
[[noreturn]] inline void on_error(png_structp, png_const_charp message) { throw std::runtime_error(message); }
inline void on_warning(png_structp, png_const_charp) {}

inline Bytes write_png(const Spec& spec, const Bytes& rows) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, append, no_flush);
        png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type, spec.interlace,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
            png_color palette[256];
            // All 256 entries are filled so that any byte of 8-bit sample rows is a valid index.
            for (int i = 0; i < 256; ++i) palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7};
            png_set_PLTE(png, info, palette, 256);
        }
        png_set_filter(png, 0, spec.filters);
        png_set_compression_level(png, spec.level);
        png_set_compression_buffer_size(png, spec.idat_size);
        png_write_info(png, info);
        // The stride comes from the buffer, so rows must hold exactly height rows in the layout
        // the spec describes: 140 bytes over 5 rows gives 28. Zero height never gets here, as
        // png_set_IHDR raises an error on it.
        const std::size_t per_row = rows.size() / spec.height;
        std::vector<png_bytep> pointers(spec.height);
        for (std::uint32_t y = 0; y < spec.height; ++y)
            pointers[y] = const_cast<png_bytep>(rows.data() + y * per_row);
        // Takes full rows even for Adam7, since png_write_image runs the interlace passes itself.
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

inline Bytes write_png(const Spec& spec) { return write_png(spec, sample_rows(spec)); }

// Read cursor over a borrowed buffer, which must outlive the libpng calls that use it.
struct Reader {
    const Bytes* bytes;
    std::size_t offset = 0;
};

inline void read_from(png_structp png, png_bytep data, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // png_error ends in on_error and throws, so a short file never reaches the copy and the offset
    // stays put.
    if (reader->offset + length > reader->bytes->size()) png_error(png, "read past the end");
    std::memcpy(data, reader->bytes->data() + reader->offset, length);
    reader->offset += length;
}

// libpng's read as 8-bit RGBA: the high byte of 16-bit samples, grey
// copied into the three colours, alpha 255 where there is none.
inline Bytes libpng_rgba(const Bytes& file, std::uint32_t& width, std::uint32_t& height) {
    Reader reader{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    try {
        png_set_read_fn(png, &reader, read_from);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        // Transforms must be requested after png_read_info and before png_read_update_info, which
        // applies them to the row layout. Stripping turns a sample 0xab01 into 0xab.
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        // Grey and RGB inputs come out of the transforms at four bytes a pixel, so 7 x 5 needs 140
        // bytes. libpng writes straight into this buffer through the row pointers, so it must not
        // be resized afterwards.
        out.resize(static_cast<std::size_t>(width) * height * 4);
        std::vector<png_bytep> pointers(height);
        for (std::uint32_t y = 0; y < height; ++y) pointers[y] = out.data() + static_cast<std::size_t>(y) * width * 4;
        png_read_image(png, pointers.data());
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// --- Hand-made files -------------------------------------------------------------

inline void put32(Bytes& out, std::uint32_t v) {
    // Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk with a right check value, or zeros when `bad_crc`.
inline void chunk(Bytes& out, const char* type, const Bytes& data, bool bad_crc = false) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // Marked after the length field because the CRC covers only the type and the data.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)));
    put32(out, bad_crc ? 0 : crc);
}

inline Bytes signature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

inline Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t color,
                  std::uint8_t interlace = 0) {
    Bytes data;
    put32(data, width);
    put32(data, height);
    // Completes the 13 bytes of an IHDR; the two zeros are the compression and filter methods.
    data.insert(data.end(), {depth, color, 0, 0, interlace});
    return data;
}

inline Bytes zlib_compress(const Bytes& raw, int level = Z_DEFAULT_COMPRESSION) {
    // The worst-case size, so compress2 cannot run out of room. It then overwrites size with the
    // real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2");
    out.resize(size);
    return out;
}

// A file from its header and the zlib stream of its filtered rows.
inline Bytes make_png(const Bytes& header, const Bytes& zlib_stream) {
    Bytes out = signature();
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", zlib_stream);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace png_fixtures
