#pragma once
// Where the application's images live: the image roots (VESK_IMAGE_ROOT, VESK_VECTOR_RASTER_ROOT, VESK_ASSET_ROOT,
// then images/, vectors/raster/ and assets/ in the program's resource
// bases), the vector roots (VESK_VECTOR_SVG_ROOT, then vectors/svg/ in the
// bases; vesk/process/program_resources.h), the directory of generated
// symbolic icons.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk {

// A raster, PDF or SVG file under the image roots: the name itself, then
// (without an extension) the name with png, jpg, jpeg, gif, bmp, webp, pdf
// or svg; a name ending in "__light" or "__bold" also without that suffix.
std::optional<std::filesystem::path> resolve_image_asset(std::string_view name);

// The name's "{}.svg" under the vector roots; else, for a built-in
// symbol's icon name ("vesk_symbol_zoom_in"), that symbol's file; else the
// name without a "__light" or "__bold" suffix under the roots again.
std::optional<std::filesystem::path> resolve_vector_asset(std::string_view name);

// Logs that an image asked for by name was found nowhere, once per name
// (for the first 1024 names of a thread), with the folders looked in; and, once, each kind of image folder of which
// none exists, with the paths looked for. A picture that stays blank for
// want of its file says why.
void note_missing_image(std::string_view name);

// Logs that the file found for an image could not be shown, with the
// reason, once per file (for the first 1024 files of a thread): a picture
// left blank by a broken file says which file and why, not that none was
// found.
void note_unreadable_image(std::string_view name, const std::filesystem::path& file, std::string_view reason);

// The directory generated symbolic icons are written to, prepared once per
// thread and added to the icon theme's search path: XDG_CACHE_HOME when
// absolute, else HOME/.cache when HOME is absolute, then
// vesk/symbolic/<hash of the executable>. None without a display or when it
// cannot be made.
std::optional<std::filesystem::path> symbolic_icon_cache();

}  // namespace vesk_toolkit_gtk
