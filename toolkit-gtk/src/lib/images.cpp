// Image handles: decoded images in the thread's image table, keyed by the
// core's image id; decoding and encoding answer with application-level
// events before they return.
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "toolkit_state.h"
#include "vesk/core/image/images.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/image_format.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// Compares without reading past the end: bytes too short to hold `text` at offset `at` give false,
// so callers need no length check of their own for it.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    if (bytes.size() < at + n) return false;
    return std::memcmp(bytes.data() + at, text, n) == 0;
}

// A side never falls below one pixel: 0.05 rounds to 0 and comes back as 1, while 1.5 rounds to 2
// and stays 2.
int rounded_side(double value) {
    const int side = vesk_process::saturating_cast<int>(std::round(value));
    return side < 2 ? 1 : side;
}

using EncodeResult = std::optional<std::vector<std::uint8_t>>;

// Consumes the caller's reference to `bytes`, so the result of a GDK save call can be passed
// straight in. The contents are copied out before the reference goes.
std::vector<std::uint8_t> take_bytes(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    std::vector<std::uint8_t> out(data, data + size);
    g_bytes_unref(bytes);
    return out;
}

// Returns nothing when there is no pixbuf, when scaling fails or when the saver fails;
// encode_image turns each of these into the same error.
EncodeResult save_pixbuf(GdkPixbuf* source, const ImageInfo& info, const EncodeOptions& options,
                         const char* saver) {
    if (source == nullptr) return std::nullopt;
    // An own reference lets the original and a scaled copy be released the same way below; the
    // caller's reference stays untouched.
    GdkPixbuf* pixbuf = GDK_PIXBUF(g_object_ref(source));
    if (options.max_size && info.width > 0 && info.height > 0) {
        const double max_side = static_cast<double>(*options.max_size);
        // One limit bounds both sides and the proportions stay: 4000 × 3000 with a limit of 1000
        // becomes 1000 × 750. No value means the image already fits and is saved at its own size.
        if (auto size = scaled_encode_size(info.width, info.height, max_side, max_side)) {
            GdkPixbuf* scaled =
                gdk_pixbuf_scale_simple(pixbuf, size->first, size->second, GDK_INTERP_BILINEAR);
            g_object_unref(pixbuf);
            if (scaled == nullptr) return std::nullopt;
            pixbuf = scaled;
        }
    }
    std::string quality;
    // gdk-pixbuf reads both arrays up to a null entry. The second slot is that end; with no
    // quality to pass the first one is, and the saver uses its defaults.
    char* keys[2] = {nullptr, nullptr};
    char* values[2] = {nullptr, nullptr};
    // The key and value arrays take mutable pointers, so both strings are locals that must outlive
    // the save call.
    std::string quality_key = "quality";
    if (std::strcmp(saver, "jpeg") == 0 && options.quality) {
        quality = jpeg_quality_text(*options.quality);
        keys[0] = quality_key.data();
        values[0] = quality.data();
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save_to_bufferv(pixbuf, &buffer, &size, saver, keys, values, &error);
    g_object_unref(pixbuf);
    // Callers learn only that the save failed, so the message is dropped; clearing does nothing
    // when no error was set.
    g_clear_error(&error);
    if (!saved) return std::nullopt;
    // GLib allocated the buffer, so its contents are copied into the vector and the original goes
    // back through g_free.
    std::vector<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(buffer),
                                  reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

}  // namespace

// The pixel size the bytes declare, as gdk-pixbuf reads it from their
// header: asked there for a size of 0 × 0, its loaders stop before they
// make room for any pixel. None when gdk-pixbuf cannot tell.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_image_size(std::span<const std::uint8_t> bytes) {
    using Size = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
    Size size;
    if (bytes.empty()) return size;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    connect_signal<GdkPixbufLoader*, int, int>(
        loader, "size-prepared", [&size](GdkPixbufLoader* l, int width, int height) {
            // The handler runs inside the write or close call below, while `size` is still in
            // scope, which is why capturing it by reference works.
            if (width > 0 && height > 0) size = std::pair<std::uint64_t, std::uint64_t>(width, height);
            gdk_pixbuf_loader_set_size(l, 0, 0);
        });
    // A loader whose write fails has closed itself.
    if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr))
        gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return size;
}

// An unknown size counts as not too many: such bytes go on to the real decoder, which decides
// whether they are an image.
bool declares_too_many_pixels(std::span<const std::uint8_t> bytes) {
    const auto size = declared_image_size(bytes);
    // Both sides come from positive ints, so their product stays below 2^62 and cannot wrap. An
    // image exactly at the limit is allowed.
    return size && size->first * size->second > kMaxRasterPixels;
}

// Gives a size only for a file over the limit. No value covers both a file within it and one whose
// size gdk-pixbuf cannot read; the caller cannot tell the two apart.
std::optional<std::pair<std::uint64_t, std::uint64_t>> oversized_image_file(const std::filesystem::path& file) {
    int width = 0, height = 0;
    if (gdk_pixbuf_get_file_info(file.c_str(), &width, &height) == nullptr || width <= 0 || height <= 0)
        return std::nullopt;
    const std::pair<std::uint64_t, std::uint64_t> size(width, height);
    if (size.first * size.second <= kMaxRasterPixels) return std::nullopt;
    return size;
}

std::string oversized_image_text(std::pair<std::uint64_t, std::uint64_t> size) {
    return fmt::format("it declares {} × {} pixels, more than the {} an image may have", size.first, size.second,
                       kMaxRasterPixels);
}

// Returns 0 for PNG, 1 JPEG, 2 WebP, 3 GIF, 4 BMP, 5 TIFF, 6 HEIF and 255 for anything else.
// encode_image uses the same numbers for its formats, so the two must change together.
std::uint8_t sniff_image_format(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return 0;
    // The length checks grow step by step, 3, 4, then 12 bytes, each covering the direct reads
    // that follow it. Two bytes can still be a BMP mark.
    if (bytes.size() < 3) return bytes.size() == 2 && starts_with(bytes, 0, "BM") ? 4 : 255;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return 1;
    if (starts_with(bytes, 0, "GIF87a") || starts_with(bytes, 0, "GIF89a")) return 3;
    if (starts_with(bytes, 0, "BM")) return 4;
    if (bytes.size() < 4) return 255;
    static constexpr std::uint8_t kTiffLittle[] = {0x49, 0x49, 0x2A, 0x00};
    static constexpr std::uint8_t kTiffBig[] = {0x4D, 0x4D, 0x00, 0x2A};
    if (std::memcmp(bytes.data(), kTiffLittle, 4) == 0 || std::memcmp(bytes.data(), kTiffBig, 4) == 0)
        return 5;
    // Bytes 4 to 7 of a RIFF file hold its length, so they are skipped between the two marks.
    if (bytes.size() >= 12 && starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return 2;
    if (bytes.size() < 12) return 255;
    if (starts_with(bytes, 4, "ftyp") &&
        (starts_with(bytes, 8, "mif1") || starts_with(bytes, 8, "msf1") || starts_with(bytes, 8, "heic") ||
         starts_with(bytes, 8, "heix")))
        return 6;
    return 255;
}

std::string jpeg_quality_text(double quality) {
    // std::clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(quality)) return "0";
    // Quality runs from 0 to 1 and the saver wants a whole percentage: 0.85 gives "85", 1.7 gives
    // "100".
    const double clamped = std::clamp(quality, 0.0, 1.0) * 100.0;
    return std::to_string(static_cast<int>(std::round(clamped)));
}

std::optional<std::pair<int, int>> scaled_encode_size(double width, double height, double max_width,
                                                      double max_height) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sides.
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double by_width = max_width / width;
    const double by_height = max_height / height;
    double factor;
    if (std::isnan(by_width))
        factor = by_height;
    else if (std::isnan(by_height))
        factor = by_width;
    else
        factor = std::min(by_width, by_height);
    // Images are only ever shrunk. A limit that is NaN leaves the other one to decide; with both
    // NaN there is nothing to scale to.
    if (std::isnan(factor) || factor >= 1.0) return std::nullopt;
    // Each side is rounded by itself: 4000 × 2 within 100 × 100 has the factor 0.025 and becomes
    // 100 × 1.
    return std::pair{rounded_side(width * factor), rounded_side(height * factor)};
}

void GtkToolkit::decode_image(std::uint64_t request_id, std::uint64_t image_key,
                              std::span<const std::uint8_t> bytes) {
    // A few bytes may declare gigabytes of pixels; beyond the largest raster
    // the core renders itself, none are made.
    if (declares_too_many_pixels(bytes)) {
        event::ImageDecoded refused;
        refused.request = request_id;
        refused.outcome = ImageError::NotDecodable;
        emit_node_event(kApplicationNode, std::move(refused));
        return;
    }
    GBytes* buffer = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(buffer, &error);
    g_bytes_unref(buffer);
    g_clear_error(&error);
    event::ImageDecoded decoded;
    decoded.request = request_id;
    if (texture == nullptr) {
        decoded.outcome = ImageError::NotDecodable;
    } else {
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_texture(texture);
        ImageInfo info;
        info.width = static_cast<std::uint32_t>(gdk_texture_get_width(texture));
        info.height = static_cast<std::uint32_t>(gdk_texture_get_height(texture));
        info.scale = 1.0;
        info.format = sniff_image_format(bytes);
        // Without a pixbuf to ask, the image is reported as having alpha.
        info.has_alpha = pixbuf ? gdk_pixbuf_get_has_alpha(pixbuf) != FALSE : true;
        // Receives the entry that an earlier decode left under this key, so that it is destroyed
        // after the table's borrow has ended and not during it.
        detail::ImageEntry replaced;
        {
            auto images = detail::toolkit_state().images.borrow_mut();
            auto [it, inserted] = images->try_emplace(image_key);
            replaced = std::move(it->second);
            it->second = detail::ImageEntry(texture, pixbuf, info);
        }
        decoded.outcome = info;
    }
    // Sent with the table no longer borrowed, so a handler may come back to it, for instance to
    // release the image.
    emit_node_event(kApplicationNode, std::move(decoded));
}

void GtkToolkit::encode_image(std::uint64_t request_id, std::uint64_t image_key,
                              EncodeOptions options) {
    GdkTexture* texture = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    ImageInfo info;
    bool found = false;
    {
        auto images = detail::toolkit_state().images.borrow();
        if (auto it = images->find(image_key); it != images->end()) {
            found = true;
            // The references taken here keep the image alive through the encoding, whatever
            // happens to its table entry once the borrow ends.
            texture = GDK_TEXTURE(g_object_ref(it->second.texture));
            pixbuf = it->second.pixbuf ? GDK_PIXBUF(g_object_ref(it->second.pixbuf)) : nullptr;
            info = it->second.info;
        }
    }
    // A rendered raster keeps no pixbuf of its own.
    if (found && pixbuf == nullptr && texture != nullptr) pixbuf = gdk_pixbuf_get_from_texture(texture);
    event::ImageEncoded encoded;
    encoded.request = request_id;
    if (!found) {
        encoded.outcome = std::nullopt;
        encoded.error = ImageError::Released;
    } else {
        EncodeResult result;
        ImageError failure = ImageError::CannotEncode;
        // PNG and TIFF at full size are written from the texture itself. Everything else goes
        // through the pixbuf, including these two once a size limit is given.
        if (!options.max_size && options.format == 0) {
            result = take_bytes(gdk_texture_save_to_png_bytes(texture));
        } else if (!options.max_size && options.format == 5) {
            result = take_bytes(gdk_texture_save_to_tiff_bytes(texture));
        } else {
            // Formats without a saver, such as 2 and 3, leave the result empty and are answered
            // with CannotEncode.
            const char* saver = nullptr;
            switch (options.format) {
                case 0: saver = "png"; break;
                case 1: saver = "jpeg"; break;
                case 4: saver = "bmp"; break;
                case 5: saver = "tiff"; break;
                default: break;
            }
            if (saver) result = save_pixbuf(pixbuf, info, options, saver);
        }
        encoded.outcome = std::move(result);
        if (!encoded.outcome) encoded.error = failure;
    }
    if (texture) g_object_unref(texture);
    if (pixbuf) g_object_unref(pixbuf);
    emit_node_event(kApplicationNode, std::move(encoded));
}

std::optional<ImageInfo> GtkToolkit::image_info(std::uint64_t image_key) {
    auto images = detail::toolkit_state().images.borrow();
    auto it = images->find(image_key);
    if (it == images->end()) return std::nullopt;
    return it->second.info;
}

// These are the formats encode_image has a saver for; a code added there belongs here too.
std::vector<std::uint8_t> GtkToolkit::image_format_codes() { return {0, 1, 5, 4}; }

void GtkToolkit::release_image(std::uint64_t image_key) {
    // Declared outside the block so that the entry is destroyed after the borrow ends. An unknown
    // key, or a second release of the same one, does nothing.
    detail::ImageEntry released;
    {
        auto images = detail::toolkit_state().images.borrow_mut();
        auto it = images->find(image_key);
        if (it == images->end()) return;
        released = std::move(it->second);
        images->erase(it);
    }
}

}  // namespace vesk_toolkit_gtk
