#pragma once
// Icons and image widgets: theme colours resolved in the current palette,
// tinted pixbufs, symbolic icons generated into the shell's icon cache
// (the blank placeholder, built-in symbols, the application's vector
// images) and GtkImages of symbols and named images.
//
// Generated icons are PNG files named "<icon name>.symbolic.png" in the
// cache; the icon theme is rescanned only after a file was written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "vesk/core/theme.h"

namespace vesk_toolkit_gtk {

// A theme colour in the thread's current palette.
vesk_core::Color resolve_color(const vesk_core::ThemeColor& color);
// Images without a colour of their own: white on a dark appearance, grey
// 26/255 on a light one.
vesk_core::Color default_tint();

// Sets every pixel's red, green and blue, keeping its alpha; pixbufs without
// an alpha channel are left alone.
void tint_pixbuf(GdkPixbuf* pixbuf, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Makes the default display's icon theme look at its directories anew.
void rescan_icon_theme();

// "vesk-blank-symbolic", a transparent 20 × 20 icon, when it can be shown.
std::optional<std::string> blank_icon_name();
// A built-in symbol's theme icon, else its generated icon.
std::optional<std::string> symbol_icon_name(std::uint8_t symbol);

// The icon name of a named image: "{}-symbolic" for names made only of
// A-Z, a-z, 0-9, ".", "_" and "-" without "..", else "vesk-asset-" and the
// first 16 hexadecimal digits of the name's SHA-256, then "-symbolic", so
// that no name writes outside the cache.
std::string asset_icon_file_stem(std::string_view name);
// The image's SVG rendered black into the cache (again when the SVG is
// newer than the PNG) and answered by icon name when the theme has it.
std::optional<std::string> asset_icon_name(std::string_view name);

// A 20-pixel image of a built-in symbol, tinted for the appearance.
GtkWidget* symbol_image(std::uint8_t symbol);
// A 20-pixel image of a named image: its SVG recoloured with `color` (or
// the default tint), else its raster file tinted the same way.
GtkWidget* asset_image(std::string_view name, const std::optional<vesk_core::Color>& color);

// A font description holding only the family of the desktop's font.
PangoFontDescription* font_description_for();

}  // namespace vesk_toolkit_gtk
