// Tray icons as a themed icon name and rendered pixmaps.
#include <adwaita.h>

#include <cstdlib>

#include "../vector/svg_references.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/image_format.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/toolkit_gtk/shell/tray.h"

namespace vesk_toolkit_gtk {

using vesk_platform_linux::IconPixmap;

namespace {

// Where a tray icon's pixels come from: a file (from the vector folder or
// the image folder), or an SVG document.
struct IconSource {
    std::optional<std::filesystem::path> file;
    // True when the file was found in the vector folder. On its own it does not prove the file is
    // scalable, so load_at also asks drawn_at_size_asked.
    bool vector_file = false;
    std::optional<std::string> svg;
    bool present() const { return file || svg; }
};

// A scalable document is drawn at the size asked, whatever canvas it
// declares; a raster is not, whatever its file is called.
bool drawn_at_size_asked(const std::filesystem::path& file) {
    // Looks at the file's content, not its extension. An unreadable or unknown file gives null and
    // so counts as not scalable. The format belongs to GdkPixbuf and is not freed here.
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), nullptr, nullptr);
    return format != nullptr && gdk_pixbuf_format_is_scalable(format);
}

// Returns a new reference the caller must drop, or null when the source is refused or cannot be
// decoded. The aspect ratio is kept, so a 2:1 drawing asked at 24 comes out 24 by 12.
GdkPixbuf* load_at(const IconSource& source, int size) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (source.file) {
        // A raster's loader makes every pixel the file declares before it is
        // scaled to the icon's size.
        if (!(source.vector_file && drawn_at_size_asked(*source.file)) && oversized_image_file(*source.file))
            return nullptr;
        // A document drawn at that size still decodes its data: URLs.
        if (detail::scalable_file_refusal(*source.file)) return nullptr;
        pixbuf = gdk_pixbuf_new_from_file_at_scale(source.file->c_str(), size, size, TRUE, &error);
    } else if (source.svg) {
        // g_bytes_new copies the text, and the stream takes its own reference to the bytes; both
        // local references are released once the pixbuf is made.
        GBytes* bytes = g_bytes_new(source.svg->data(), source.svg->size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        pixbuf = gdk_pixbuf_new_from_stream_at_scale(stream, size, size, TRUE, nullptr, &error);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }
    // The reason for a failed load is dropped: a null pixbuf is all the caller needs to skip this
    // size.
    g_clear_error(&error);
    return pixbuf;
}

bool style_is_dark() {
    AdwStyleManager* manager = adw_style_manager_get_default();
    return manager != nullptr && adw_style_manager_get_dark(manager);
}

}  // namespace

// Converts a pixbuf to packed 32-bit ARGB, tinted first if asked. The caller keeps its reference.
// The result is empty for a null pixbuf, a failed alpha conversion, or pixel data shorter than the
// size implies.
std::optional<IconPixmap> pixmap_of(GdkPixbuf* pixbuf, bool tint) {
    if (pixbuf == nullptr) return std::nullopt;
    GdkPixbuf* with_alpha = nullptr;
    if (!gdk_pixbuf_get_has_alpha(pixbuf)) {
        with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
        if (with_alpha == nullptr) return std::nullopt;
    } else {
        // The extra reference makes both branches own one, so the single unref at the end fits
        // either. Here the tint below works on the caller's own pixbuf, not on a copy.
        with_alpha = GDK_PIXBUF(g_object_ref(pixbuf));
    }
    if (tint) {
        // A near-white or near-black grey that contrasts with the style: 255 in dark mode, 26 in
        // light mode. It is chosen at render time, so a pixmap already made keeps its shade.
        const std::uint8_t v = style_is_dark() ? 255 : 26;
        tint_pixbuf(with_alpha, v, v, v);
    }
    const int width = gdk_pixbuf_get_width(with_alpha);
    const int height = gdk_pixbuf_get_height(with_alpha);
    const int rowstride = gdk_pixbuf_get_rowstride(with_alpha);
    std::optional<IconPixmap> result;
    if (width >= 0 && height >= 0 && rowstride >= 0 && gdk_pixbuf_get_n_channels(with_alpha) == 4) {
        GBytes* bytes = gdk_pixbuf_read_pixel_bytes(with_alpha);
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
        const std::uint64_t row_bytes = std::uint64_t(width) * 4;
        std::vector<std::uint8_t> packed;
        packed.reserve(static_cast<std::size_t>(row_bytes * std::uint64_t(height)));
        bool complete = true;
        for (int row = 0; row < height; ++row) {
            const std::uint64_t start = std::uint64_t(row) * std::uint64_t(rowstride);
            // Rows can be padded, and the last one may lack its padding, so the check is on the
            // row's pixels and not on the full stride. With width 22 and stride 96, row 2 starts
            // at 192 and needs 280 bytes, not 288.
            if (start + row_bytes > size) {
                complete = false;
                break;
            }
            packed.insert(packed.end(), data + start, data + start + row_bytes);
        }
        g_bytes_unref(bytes);
        if (complete && packed.size() == row_bytes * std::uint64_t(height)) {
            IconPixmap pixmap;
            pixmap.width = width;
            pixmap.height = height;
            pixmap.pixels.reserve(packed.size() / 4);
            for (std::size_t i = 0; i + 3 < packed.size(); i += 4) {
                // Reorders R, G, B, A bytes into one number with alpha on top: 11 22 33 FF in hex
                // becomes 0xFF112233.
                pixmap.pixels.push_back(std::uint32_t(packed[i + 3]) << 24 | std::uint32_t(packed[i]) << 16 |
                                        std::uint32_t(packed[i + 1]) << 8 | std::uint32_t(packed[i + 2]));
            }
            result = std::move(pixmap);
        }
    }
    g_object_unref(with_alpha);
    return result;
}

// Builds the icon in order of preference: a themed name and drawn pixmaps for a symbol, pixmaps
// alone for an asset, and the environment's icon name when both came out empty. A size that fails
// to load is skipped without losing the others.
TrayIcon resolve_tray_icon(const vesk_core::StatusItemDescription& description) {
    TrayIcon icon;
    IconSource source;
    bool tint = description.monochrome;
    if (const auto* symbol = std::get_if<vesk_core::StatusItemIcon::Symbol>(&description.icon.value)) {
        // Symbols are tinted whatever the description says; an asset is tinted if it is marked
        // monochrome.
        tint = true;
        if (const std::optional<Symbol> which = symbol_from_index(symbol->code)) {
            icon.name = themed_symbol_icon_name(*which).value_or("");
            source.svg = symbol_svg(*which);
        }
    } else if (const auto* asset = std::get_if<vesk_core::StatusItemIcon::Asset>(&description.icon.value)) {
        source.file = resolve_vector_asset(asset->name);
        source.vector_file = source.file.has_value();
        // The vector folder is tried first, and the image folder when the name is not found there.
        if (!source.file) source.file = resolve_image_asset(asset->name);
    }
    if (source.present()) {
        for (int size : kTrayPixmapSizes) {
            GdkPixbuf* pixbuf = load_at(source, size);
            if (pixbuf == nullptr) continue;
            if (std::optional<IconPixmap> pixmap = pixmap_of(pixbuf, tint)) icon.pixmaps.push_back(std::move(*pixmap));
            g_object_unref(pixbuf);
        }
    }
    if (icon.name.empty() && icon.pixmaps.empty()) {
        const char* fallback = std::getenv("VESK_ICON_NAME");
        // The name ends up in a D-Bus string, which must be valid UTF-8, so other bytes are
        // ignored and the name stays empty.
        if (fallback != nullptr && g_utf8_validate(fallback, -1, nullptr)) icon.name = fallback;
    }
    return icon;
}

}  // namespace vesk_toolkit_gtk
