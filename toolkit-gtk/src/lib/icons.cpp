/*
 * Turns symbols, identified by a small index, and named image files into single-colour GTK icons.
 * One path writes black PNGs into the symbolic icon cache, makes the icon theme scan again and
 * returns an icon name once the theme can find it. The other builds image widgets directly, from a
 * tinted texture or an SVG paintable, in a colour that suits the light or dark appearance. Images
 * recorded with follow_appearance can later be recoloured by redraw_for_appearance. Failures along
 * the way come back as null, nullopt or false instead of being reported as errors.
 */
#include "vesk/toolkit_gtk/icons.h"

#include <adwaita.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "control_builders.h"
#include "control_records.h"
#include "shell/whole_file.h"
#include "toolkit_state.h"
#include "vector/svg_references.h"
#include "vesk/process/sha256.h"
#include "vesk/toolkit_gtk/image_format.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"
#include "vesk/toolkit_gtk/shell/symbols.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

// Pixel size of the drawings written to the icon cache. Images shown directly use kImagePixelSize
// instead.
constexpr int kGeneratedIconSize = 80;
constexpr int kImagePixelSize = 20;

GtkIconTheme* default_icon_theme() {
    return display_icon_theme(gdk_display_get_default());
}

// GTK 4.8's gtk_icon_theme_has_icon only asks the themes, not the icons
// lying directly in a search-path directory (which is where the generated
// ones are); a lookup that finds the file under the icon's name does.
bool theme_has(const std::string& icon) {
    GtkIconTheme* theme = default_icon_theme();
    if (theme == nullptr) return false;
    if (gtk_icon_theme_has_icon(theme, icon.c_str())) return true;
    // The lookup hands back a substitute image when nothing matches, so a non-null result proves
    // nothing. Only the file's base name tells: for "vesk-blank-symbolic" it must begin with
    // "vesk-blank-symbolic.", as "vesk-blank-symbolic.symbolic.png" does. Including the dot keeps
    // a longer name with the same beginning from matching.
    GtkIconPaintable* found = gtk_icon_theme_lookup_icon(theme, icon.c_str(), nullptr, 16, 1, GTK_TEXT_DIR_NONE,
                                                         GtkIconLookupFlags(0));
    if (found == nullptr) return false;
    bool named = false;
    if (GFile* file = gtk_icon_paintable_get_file(found)) {
        char* base = g_file_get_basename(file);
        named = base != nullptr && std::string_view(base).substr(0, icon.size() + 1) == icon + ".";
        g_free(base);
        g_object_unref(file);
    }
    g_object_unref(found);
    return named;
}

bool is_dark() { return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE; }

// The light grey level is 26 of 255, the same value symbol_texture uses as a byte, so symbols and
// assets match. Keep the two in step.
vesk_core::Color tint_for(bool dark) {
    if (dark) return {1, 1, 1, 1};
    constexpr double kGrey = 26.0 / 255.0;
    return {kGrey, kGrey, kGrey, 1};
}

// Saves as PNG and rescans the theme; false on any failure.
bool save_icon(GdkPixbuf* pixbuf, const fs::path& file) {
    GError* error = nullptr;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr) == FALSE) {
        g_clear_error(&error);
        return false;
    }
    const bool saved = detail::write_whole_file(file, std::string_view(buffer, size));
    g_free(buffer);
    if (!saved) return false;
    // The callers ask theme_has straight after saving, so the theme has to look at its directories
    // again before this returns.
    rescan_icon_theme();
    return true;
}

// A rendered drawing with alpha, tinted black, written as the icon file.
bool write_black_icon(GdkPixbuf* drawn, const fs::path& file) {
    if (drawn == nullptr) return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(drawn, FALSE, 0, 0, 0);
    g_object_unref(drawn);
    if (pixbuf == nullptr) return false;
    // GTK recolours symbolic PNGs as it draws them: black pixels take the foreground colour, while
    // red, green and blue amounts would mix in the success, warning and error colours. The shape
    // is carried by alpha alone.
    tint_pixbuf(pixbuf, 0, 0, 0);
    const bool saved = save_icon(pixbuf, file);
    g_object_unref(pixbuf);
    return saved;
}

std::optional<std::vector<std::uint8_t>> read_small_file(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    // A file of exactly 16 MiB still passes; one byte more is refused before anything is read.
    if (error || size > (16u << 20)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether `png` must be made (again): missing, unreadable times, or older
// than `svg` (seconds, then nanoseconds).
bool needs_rendering(const fs::path& svg, const fs::path& png) {
    struct stat svg_stat {};
    struct stat png_stat {};
    if (stat(svg.c_str(), &svg_stat) != 0 || stat(png.c_str(), &png_stat) != 0) return true;
    // Nanoseconds count only when the seconds are equal. With an SVG at 100 s and a PNG at 101 s
    // the PNG is kept, whatever the nanoseconds. Two identical times also count as up to date.
    if (png_stat.st_mtim.tv_sec != svg_stat.st_mtim.tv_sec) return png_stat.st_mtim.tv_sec < svg_stat.st_mtim.tv_sec;
    return png_stat.st_mtim.tv_nsec < svg_stat.st_mtim.tv_nsec;
}

// Accepts ASCII letters, digits, dot, underscore and hyphen, so an accepted name holds no path
// separator and can be used as a file name. "logo.v2" passes; "img/logo", "a..b" and the empty
// name do not.
bool plain_icon_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

std::uint8_t channel_byte(double value) {
    // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it is caught
    // first. Other values are cut to 0..1 and truncated, not rounded: 0.5 gives 127.
    if (std::isnan(value)) return 0;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0);
}

// A texture of the pixbuf, whose reference it takes.
GdkTexture* texture_of(GdkPixbuf* pixbuf) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
    return texture;
}

// Takes over the caller's texture reference; the image keeps its own, so the texture lives as long
// as the image shows it.
GtkWidget* image_of_texture(GdkTexture* texture) {
    GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
    g_object_unref(texture);
    gtk_image_set_pixel_size(GTK_IMAGE(image), kImagePixelSize);
    return image;
}

// The symbol drawn at 40 pixels, white for the dark appearance and dark
// grey for the light one.
GdkTexture* symbol_texture(std::uint8_t index, bool dark) {
    const std::optional<Symbol> symbol = symbol_from_index(index);
    if (!symbol) return nullptr;
    std::optional<std::string> svg = symbol_svg(*symbol);
    if (!svg) return nullptr;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(svg->data()), svg->size());
    // Twice kImagePixelSize, which leaves enough pixels for a display scale of 2.
    GdkPixbuf* drawn = rasterize_svg(bytes, 40);
    if (drawn == nullptr) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(drawn, FALSE, 0, 0, 0);
    g_object_unref(drawn);
    if (pixbuf == nullptr) return nullptr;
    const std::uint8_t grey = dark ? 255 : 26;
    tint_pixbuf(pixbuf, grey, grey, grey);
    return texture_of(pixbuf);
}

// A named image's raster file in one colour; none when there is no file or
// it makes no pixels.
GdkTexture* tinted_raster(std::string_view name, const vesk_core::Color& tint) {
    std::optional<fs::path> file = resolve_image_asset(name);
    if (!file) return nullptr;
    // A few hundred bytes may declare gigabytes of pixels, all made before
    // the icon is scaled down to its size.
    if (const auto why = detail::image_file_refusal(*file)) {
        note_unreadable_image(name, *file, *why);
        return nullptr;
    }
    GError* error = nullptr;
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file->c_str(), &error);
    if (loaded == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // A file without an alpha channel gets a fully opaque one, so it ends up as a solid rectangle
    // of the tint. The tint's own alpha is not applied here.
    GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    if (pixbuf == nullptr) return nullptr;
    tint_pixbuf(pixbuf, channel_byte(tint.r), channel_byte(tint.g), channel_byte(tint.b));
    return texture_of(pixbuf);
}

}  // namespace

vesk_core::Color resolve_color(const vesk_core::ThemeColor& color) {
    return vesk_core::resolve_theme_color(color, vesk_core::theme_palette());
}

vesk_core::Color default_tint() { return tint_for(is_dark()); }

// Replaces the colour of each pixel and leaves its alpha alone, which turns a drawing into a
// one-colour silhouette. Pixbufs with fewer than four channels are left unchanged, so callers add
// alpha first.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) < 4) return;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const gsize length = gdk_pixbuf_get_byte_length(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so the offset uses the row stride and not width times channels.
            // With a stride of 80 and 4 channels, the pixel at x 3, y 2 starts at 2 * 80 + 3 * 4 =
            // 172.
            const gsize at = static_cast<gsize>(y) * static_cast<gsize>(stride) + static_cast<gsize>(x) * channels;
            if (at + 4 > length) continue;
            pixels[at] = red;
            pixels[at + 1] = green;
            pixels[at + 2] = blue;
        }
    }
}

void rescan_icon_theme() {
    GtkIconTheme* theme = default_icon_theme();
    if (theme == nullptr) return;
    char** path = gtk_icon_theme_get_search_path(theme);
    // Setting the search path makes GTK drop what it knows about the theme and scan again, even
    // when the path is the same one.
    gtk_icon_theme_set_search_path(theme, path);
    g_strfreev(path);
}

std::optional<std::string> blank_icon_name() {
    std::optional<fs::path> cache = symbolic_icon_cache();
    if (!cache) return std::nullopt;
    static constexpr const char* kBlank = "vesk-blank-symbolic";
    const fs::path file = *cache / (std::string(kBlank) + ".symbolic.png");
    std::error_code error;
    if (!fs::exists(file, error)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 20, 20);
        if (pixbuf == nullptr) return std::nullopt;
        // Zero is transparent black in RGBA, so the icon takes up space but shows nothing.
        gdk_pixbuf_fill(pixbuf, 0);
        const bool saved = save_icon(pixbuf, file);
        g_object_unref(pixbuf);
        if (!saved) return std::nullopt;
    }
    if (!theme_has(kBlank)) return std::nullopt;
    return std::string(kBlank);
}

std::optional<std::string> symbol_icon_name(std::uint8_t index) {
    const std::optional<Symbol> symbol = symbol_from_index(index);
    if (!symbol) return std::nullopt;
    // An icon from the theme wins, and then nothing is drawn or cached.
    if (auto theme_icon = themed_symbol_icon_name(*symbol)) return theme_icon;
    std::optional<std::string> svg = symbol_svg(*symbol);
    if (!svg) return std::nullopt;
    std::optional<fs::path> cache = symbolic_icon_cache();
    if (!cache) return std::nullopt;
    // ASCII rules, not the session's locale: under Turkish casing in Latin-5
    // "I" becomes a byte that is no UTF-8, and the name would change with it.
    std::string lower(symbol_name(*symbol));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
    const std::string icon = "vesk-" + lower + "-symbolic";
    const fs::path file = *cache / (icon + ".symbolic.png");
    std::error_code error;
    // Existence alone decides here, as the drawing is a string with no file time to compare. A
    // cached file is therefore reused whatever symbol_svg returns now, unlike in asset_icon_name.
    if (!fs::exists(file, error)) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(svg->data()), svg->size());
        if (!write_black_icon(rasterize_svg(bytes, kGeneratedIconSize), file)) return std::nullopt;
    }
    if (!theme_has(icon)) return std::nullopt;
    return icon;
}

// A plain name stays readable: "logo" gives "logo-symbolic". Other names, such as "img/logo", are
// replaced by the first 16 hex digits of their SHA-256, which makes a valid file name that is the
// same on each run. asset_icon_name uses the stem both as file name and as icon name.
std::string asset_icon_file_stem(std::string_view name) {
    if (plain_icon_name(name)) return std::string(name) + "-symbolic";
    return "vesk-asset-" + vesk_process::to_hex(vesk_process::sha256(name)).substr(0, 16) + "-symbolic";
}

std::optional<std::string> asset_icon_name(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::optional<fs::path> svg = resolve_vector_asset(name);
    if (!svg) return std::nullopt;
    std::optional<fs::path> cache = symbolic_icon_cache();
    if (!cache) return std::nullopt;
    const std::string icon = asset_icon_file_stem(name);
    const fs::path png = *cache / (icon + ".symbolic.png");
    // A newer SVG makes the PNG be drawn again under the same name. If the SVG cannot be read at
    // that point, no name is returned, even when an older PNG exists.
    if (needs_rendering(*svg, png)) {
        std::optional<std::vector<std::uint8_t>> bytes = read_small_file(*svg);
        if (!bytes) return std::nullopt;
        if (!write_black_icon(rasterize_svg(*bytes, kGeneratedIconSize), png)) return std::nullopt;
    }
    if (!theme_has(icon)) return std::nullopt;
    return icon;
}

// The colour is chosen once, from the appearance at the time of the call.
GtkWidget* symbol_image(std::uint8_t index) {
    GdkTexture* texture = symbol_texture(index, is_dark());
    return texture ? image_of_texture(texture) : nullptr;
}

GtkWidget* asset_image(std::string_view name, const std::optional<vesk_core::Color>& color) {
    std::optional<fs::path> svg = resolve_vector_asset(name);
    // A name that resolves to no vector asset may itself be a path to an SVG file, with the
    // extension in either case. Otherwise it goes on to the raster lookup.
    if (!svg) {
        const fs::path as_path{std::string(name)};
        std::string extension = as_path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        std::error_code error;
        if (extension == ".svg" && fs::is_regular_file(as_path, error)) svg = as_path;
    }
    if (svg) {
        GdkPaintable* paintable = VeskSvgPaintable::load(*svg, color.value_or(default_tint()), true, kImagePixelSize);
        // Once an SVG has been found, a failure to load it ends here; the raster file is not
        // tried.
        if (paintable == nullptr) return nullptr;
        GtkWidget* image = gtk_image_new_from_paintable(paintable);
        g_object_unref(paintable);
        gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
        return image;
    }
    GdkTexture* texture = tinted_raster(name, color.value_or(default_tint()));
    return texture ? image_of_texture(texture) : nullptr;
}

namespace detail {

// Records what the image was drawn from, a symbol index or an asset name, and the present
// appearance. It draws nothing itself. The purge is tied to the widget's finalization because the
// table is keyed by the bare widget pointer.
void follow_appearance(GtkWidget* image, std::variant<std::uint8_t, std::string> source) {
    if (image == nullptr || !GTK_IS_IMAGE(image)) return;
    purge_when_finalized(G_OBJECT(image));
    control_state().appearance_images.insert(image, AppearanceImage{std::move(source), is_dark()});
}

// Returns false with the image unchanged when nothing could be drawn. The colour comes from `dark`
// alone, so an explicit colour once given to asset_image would be replaced. The record is const
// here; updating it is up to the caller.
bool redraw_for_appearance(GtkWidget* image, const AppearanceImage& kept, bool dark) {
    if (!GTK_IS_IMAGE(image)) return false;
    GdkTexture* texture = nullptr;
    if (const auto* symbol = std::get_if<std::uint8_t>(&kept.source)) {
        texture = symbol_texture(*symbol, dark);
    } else {
        // The document is kept: only its colour changes.
        GdkPaintable* shown = gtk_image_get_paintable(GTK_IMAGE(image));
        if (shown != nullptr && VeskSvgPaintable::is(shown)) {
            VeskSvgPaintable::set_recolour(shown, tint_for(dark));
            return true;
        }
        texture = tinted_raster(std::get<std::string>(kept.source), tint_for(dark));
    }
    if (texture == nullptr) return false;
    // Only the paintable is swapped, so the pixel size set by image_of_texture stays in force.
    gtk_image_set_from_paintable(GTK_IMAGE(image), GDK_PAINTABLE(texture));
    g_object_unref(texture);
    return true;
}

}  // namespace detail

// Carries over only the family of the GTK font setting: "Cantarell Bold 11" yields "Cantarell",
// with weight and size left unset. Without settings or a font name the description is empty, but
// never null. The caller frees it.
PangoFontDescription* font_description_for() {
    PangoFontDescription* description = pango_font_description_new();
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return description;
    char* font_name = nullptr;
    g_object_get(settings, "gtk-font-name", &font_name, nullptr);
    if (font_name != nullptr) {
        PangoFontDescription* parsed = pango_font_description_from_string(font_name);
        // Setting the family copies the string, so `parsed`, which owns it, can be freed right
        // after.
        if (const char* family = pango_font_description_get_family(parsed)) pango_font_description_set_family(description, family);
        pango_font_description_free(parsed);
        g_free(font_name);
    }
    return description;
}

}  // namespace vesk_toolkit_gtk
