#pragma once
// The application's own fonts: the folder they ship in, the font files in
// it, and the family and PostScript names read straight from a font file's
// name table (TrueType, OpenType and collections, whose first font counts).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk_toolkit_gtk {

// VESK_FONT_ROOT when it names a directory, else the first directory of
// "../Resources/fonts", "Resources/fonts" and "fonts" beside the executable.
std::optional<std::filesystem::path> font_directory();

// The regular files of the font directory (not its subfolders) ending in
// ttf, otf or ttc in any case, sorted by path bytes; empty without one.
std::vector<std::filesystem::path> application_fonts();

struct FontNames {
    std::string family;                   // typographic family, else family
    std::optional<std::string> postscript;
    friend bool operator==(const FontNames&, const FontNames&) = default;
};
// The names of a font file's contents; none when the data is no font, has
// no name table or names no family. Never reads outside `data`.
std::optional<FontNames> font_names(std::span<const std::uint8_t> data);

// The names of a font file, read whole (fonts above 64 MiB are refused).
std::optional<FontNames> font_file_names(const std::filesystem::path& path);

}  // namespace vesk_toolkit_gtk
