#pragma once
// SVG images in pictures: VeskSvgPaintable (GType "VeskSvgPaintable", a
// GdkPaintable) renders its document with librsvg at whatever size GTK asks
// for, optionally recoloured to one colour that keeps each pixel's coverage;
// load_image_content picks a picture's content from an image source and a
// tint; rasterize_svg makes pixels where a pixbuf is needed.
//
// Re-tinting a picture that already shows the same SVG file only stores the
// colour and invalidates the paintable: the document is never parsed again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <gtk/gtk.h>

#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk {

struct VeskSvgPaintable {
    // The document at `path` (valid UTF-8 without NUL) as a new paintable,
    // or null. Its intrinsic size is the document's pixel size, else its
    // view box; with `fit` scaled so that the longer side is `size` (a size
    // that is not a positive finite number gives null then). Why librsvg
    // refused the document, or that it has no size, goes into `refusal`
    // when one is given; without one a refusal of librsvg's is a warning.
    static GdkPaintable* load(const std::filesystem::path& path, std::optional<vesk_core::Color> recolour, bool fit,
                              double size, std::string* refusal = nullptr);
    // Whether the paintable is one of these.
    static bool is(GdkPaintable* paintable);
    // Stores the recolour (none: the document's own colours) and invalidates
    // the contents.
    static void set_recolour(GdkPaintable* paintable, std::optional<vesk_core::Color> recolour);
    static std::optional<vesk_core::Color> recolour(GdkPaintable* paintable);
    // The unrounded intrinsic size.
    static std::pair<double, double> intrinsic_size(GdkPaintable* paintable);
};

// True when `paintable` is an SVG paintable loaded from exactly `path`.
bool paintable_has_path(GdkPaintable* paintable, const std::filesystem::path& path);

// Sets the picture's paintable for `source`. The effective tint is `tint`
// resolved in the palette; without one, a symbolic image is white on a dark
// appearance and #1a1a1a on a light one. SVG assets become (or re-tint) an
// SVG paintable; tinted raster content becomes a recoloured texture; the
// rest is shown as it is. Content that cannot be loaded leaves the picture
// as it was and is told as a warning: a name whose file was found with the
// file and the loader's reason (once per file), a name with no file as
// missing (note_missing_image), data and ids with what they were.
void load_image_content(GtkPicture* picture, const vesk_core::ImageContent& source,
                        const std::optional<vesk_core::ThemeColor>& tint, bool symbolic);

// Premultiplied B, G, R, A pixels recoloured in place: each pixel keeps its
// alpha A and takes the colour's channels c (clamped to 0..1, × 255, rounded)
// as (c·A + 127) ÷ 255.
void recolour_premultiplied(std::span<std::uint8_t> bgra, const vesk_core::Color& color);

// The SVG drawn so that its longer side is `size` pixels (each side at least
// 1), as straight RGBA; null for bytes librsvg refuses, a document without a
// size, or a size that is not positive (or beyond 8192 pixels a side).
GdkPixbuf* rasterize_svg(std::span<const std::uint8_t> svg, double size);

}  // namespace vesk_toolkit_gtk
