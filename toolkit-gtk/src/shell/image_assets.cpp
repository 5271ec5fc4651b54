#include "vesk/toolkit_gtk/shell/image_assets.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "../lib/toolkit_state.h"
#include "vesk/process/log.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/symbols.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::images";

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> executable_dir() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return exe.parent_path();
}

bool is_regular(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A root given as an empty text is the current directory.
fs::path root_of(const std::string& text) { return text.empty() ? fs::path(".") : fs::path(text); }

std::vector<fs::path> image_roots() {
    std::vector<fs::path> roots;
    for (const char* name : {"VESK_IMAGE_ROOT", "VESK_VECTOR_RASTER_ROOT", "VESK_ASSET_ROOT"})
        if (auto value = env_text(name)) roots.push_back(root_of(*value));
    if (auto beside = executable_dir()) {
        for (const char* sub : {"../Resources/images", "../Resources/vectors/raster", "../Resources/assets", "images",
                                "vectors/raster", "assets"})
            roots.push_back(*beside / sub);
    }
    return roots;
}

std::vector<fs::path> vector_roots() {
    std::vector<fs::path> roots;
    if (auto value = env_text("VESK_VECTOR_SVG_ROOT")) roots.push_back(root_of(*value));
    if (auto beside = executable_dir()) {
        roots.push_back(*beside / "../Resources/vectors/svg");
        roots.push_back(*beside / "vectors/svg");
    }
    return roots;
}

// The name without a weight suffix, when it has one and more than it.
std::optional<std::string> without_weight_suffix(std::string_view name) {
    for (std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return std::string(name.substr(0, name.size() - suffix.size()));
    }
    return std::nullopt;
}

// A name that is no usable relative path element (empty, or with a NUL)
// finds nothing.
bool usable_name(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

// A 64-bit FNV-1a hash: stable for one executable path, which is all the
// cache directory's name needs.
std::uint64_t path_hash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

struct IconCache {
    bool prepared = false;
    std::optional<fs::path> directory;
};

thread_local IconCache t_icon_cache;

RsvgHandle* svg_handle(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
    if (handle == nullptr) g_clear_error(&error);
    return handle;
}

// The drawing's size in pixels; 0 × 0 when it has none.
std::pair<double, double> svg_size(RsvgHandle* handle) {
    double width = 0;
    double height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
        RsvgLength w{}, h{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
        if (has_viewbox) {
            width = viewbox.width;
            height = viewbox.height;
        }
    }
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return {0, 0};
    return {width, height};
}

// Draws the SVG fitted into `width` × `height`; null on failure.
cairo_surface_t* render_svg(RsvgHandle* handle, int width, int height) {
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    cairo_destroy(cr);
    if (!drawn) {
        g_clear_error(&error);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    return surface;
}

// The pixel size that fits the drawing into a square of `size`.
std::pair<int, int> fitted(std::pair<double, double> natural, int size) {
    auto [w, h] = natural;
    if (w <= 0 || h <= 0) return {size, size};
    const double scale = size / std::max(w, h);
    return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // Images beyond 64 MiB are not icons or pictures anyone ships.
    if (error || size > (64u << 20)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

GdkTexture* texture_from_pixbuf(GdkPixbuf* pixbuf) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return texture;
}

GdkPixbuf* pixbuf_from_bytes(std::span<const std::uint8_t> bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        g_clear_error(&error);
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// A pixbuf with an alpha channel, tinted when a colour is given.
GdkPixbuf* tinted(GdkPixbuf* source, const std::optional<vesk_core::Color>& color) {
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
    if (pixbuf != nullptr && color) {
        const auto byte = [](double v) {
            return static_cast<std::uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0) * 255.0);
        };
        tint_pixbuf(pixbuf, byte(color->r), byte(color->g), byte(color->b));
    }
    return pixbuf;
}

std::optional<vesk_core::Color> content_color(const std::optional<vesk_core::ThemeColor>& color, bool tint) {
    if (color) return resolve_color(*color);
    if (tint) return default_tint();
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_image_asset(std::string_view name) {
    if (!usable_name(name)) return std::nullopt;
    std::vector<std::string> candidates{std::string(name)};
    if (auto stripped = without_weight_suffix(name)) candidates.push_back(*stripped);
    const bool has_extension = fs::path(std::string(name)).has_extension();
    static constexpr std::array<const char*, 8> kExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp", "pdf", "svg"};
    const std::vector<fs::path> roots = image_roots();
    for (const std::string& candidate : candidates) {
        for (const fs::path& root : roots) {
            const fs::path path = root / candidate;
            if (is_regular(path)) return path;
            if (has_extension) continue;
            for (const char* extension : kExtensions) {
                fs::path with = root / (candidate + "." + extension);
                if (is_regular(with)) return with;
            }
        }
    }
    return std::nullopt;
}

std::optional<fs::path> resolve_vector_asset(std::string_view name) {
    if (!usable_name(name)) return std::nullopt;
    const std::vector<fs::path> roots = vector_roots();
    for (const fs::path& root : roots)
        if (fs::path path = root / (std::string(name) + ".svg"); is_regular(path)) return path;
    if (name.starts_with("vesk_symbol_")) {
        for (std::size_t i = 0; i < kSymbolCount; ++i) {
            const auto symbol = static_cast<Symbol>(i);
            if (symbol_icon_name_of(symbol) == name) return symbol_file(symbol);
        }
    }
    if (auto stripped = without_weight_suffix(name)) {
        for (const fs::path& root : roots)
            if (fs::path path = root / (*stripped + ".svg"); is_regular(path)) return path;
    }
    return std::nullopt;
}

std::optional<fs::path> symbolic_icon_cache() {
    IconCache& cache = t_icon_cache;
    if (cache.prepared) return cache.directory;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;  // asked again once there is one
    cache.prepared = true;
    fs::path base;
    if (auto xdg = env_text("XDG_CACHE_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') {
        base = *xdg;
    } else if (auto home = env_text("HOME"); home && !home->empty()) {
        base = fs::path(*home) / ".cache";
    } else {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    const fs::path directory = base / "vesk" / "symbolic" / fmt::format("{:016x}", path_hash(error ? "" : exe.native()));
    if (g_mkdir_with_parents(directory.c_str(), 0777) != 0) return std::nullopt;
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(display), directory.c_str());
    cache.directory = directory;
    return cache.directory;
}

GdkPixbuf* rasterize_svg(std::span<const std::uint8_t> svg, int size) {
    if (size <= 0) return nullptr;
    RsvgHandle* handle = svg_handle(svg);
    if (handle == nullptr) return nullptr;
    auto [width, height] = fitted(svg_size(handle), size);
    cairo_surface_t* surface = render_svg(handle, width, height);
    g_object_unref(handle);
    if (surface == nullptr) return nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, width, height);
    G_GNUC_END_IGNORE_DEPRECATIONS
    cairo_surface_destroy(surface);
    return pixbuf;
}

GdkPaintable* VeskSvgPaintable::load(const fs::path& path, const vesk_core::Color& color, bool recolour, int size) {
    std::optional<std::vector<std::uint8_t>> bytes = read_file(path);
    if (!bytes) {
        VESK_WARN(kTarget, "cannot read the SVG image {}", path.string());
        return nullptr;
    }
    GdkPixbuf* drawn = rasterize_svg(*bytes, size);
    if (drawn == nullptr) {
        VESK_WARN(kTarget, "cannot draw the SVG image {}", path.string());
        return nullptr;
    }
    GdkPixbuf* pixbuf = tinted(drawn, recolour ? std::optional<vesk_core::Color>(color) : std::nullopt);
    g_object_unref(drawn);
    if (pixbuf == nullptr) return nullptr;
    if (recolour && color.a < 1) {
        // The colour's own alpha scales every pixel's coverage.
        const double alpha = std::isnan(color.a) ? 0 : std::clamp(color.a, 0.0, 1.0);
        const int rows = gdk_pixbuf_get_height(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const int width = gdk_pixbuf_get_width(pixbuf);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x) {
                guchar& a = pixels[y * stride + x * 4 + 3];
                a = static_cast<guchar>(a * alpha);
            }
    }
    GdkTexture* texture = texture_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return GDK_PAINTABLE(texture);
}

void load_image_content(GtkPicture* picture, const vesk_core::ImageContent& content,
                        const std::optional<vesk_core::ThemeColor>& color, bool tint) {
    if (picture == nullptr) return;
    const std::optional<vesk_core::Color> colour = content_color(color, tint);
    GdkPaintable* paintable = nullptr;
    if (const auto* name = std::get_if<std::string>(&content.value)) {
        if (name->empty()) return;
        if (auto svg = resolve_vector_asset(*name)) {
            paintable = VeskSvgPaintable::load(*svg, colour.value_or(vesk_core::Color{0, 0, 0, 1}), colour.has_value(), 128);
        } else if (auto file = resolve_image_asset(*name)) {
            if (auto bytes = read_file(*file)) {
                if (GdkPixbuf* pixbuf = pixbuf_from_bytes(*bytes)) {
                    GdkPixbuf* shown = tinted(pixbuf, colour);
                    g_object_unref(pixbuf);
                    if (shown) {
                        paintable = GDK_PAINTABLE(texture_from_pixbuf(shown));
                        g_object_unref(shown);
                    }
                }
            }
        }
    } else if (const auto* data = std::get_if<std::shared_ptr<const std::string>>(&content.value)) {
        if (!*data || (*data)->empty()) return;
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>((*data)->data()), (*data)->size());
        if (GdkPixbuf* pixbuf = pixbuf_from_bytes(bytes)) {
            GdkPixbuf* shown = tinted(pixbuf, colour);
            g_object_unref(pixbuf);
            if (shown) {
                paintable = GDK_PAINTABLE(texture_from_pixbuf(shown));
                g_object_unref(shown);
            }
        }
    } else if (const auto* id = std::get_if<std::uint64_t>(&content.value)) {
        auto images = detail::toolkit_state().images.borrow();
        auto entry = images->find(*id);
        if (entry != images->end()) {
            if (colour && entry->second.pixbuf != nullptr) {
                if (GdkPixbuf* shown = tinted(entry->second.pixbuf, colour)) {
                    paintable = GDK_PAINTABLE(texture_from_pixbuf(shown));
                    g_object_unref(shown);
                }
            } else if (entry->second.texture != nullptr) {
                paintable = GDK_PAINTABLE(g_object_ref(entry->second.texture));
            }
        }
    }
    if (paintable == nullptr) return;
    gtk_picture_set_paintable(picture, paintable);
    g_object_unref(paintable);
}

}  // namespace vesk_toolkit_gtk
