#pragma once
// The rasters an SVG document makes librsvg decode: images in files beside
// it and in data: URLs, found before the document is drawn.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vesk_toolkit_gtk::detail {

// Why the document may not be drawn, or none when it may. librsvg decodes
// every raster the document refers to at the size its header declares
// (<image> and <feImage> in the document itself, in documents it refers to
// through <use>, url() references and XInclude, and in style sheets), so a
// few hundred bytes of PNG in a data: URL or in a file beside it may make it
// take gigabytes. A document whose rasters declare more pixels in all than
// the largest raster the core renders is refused, and so is one whose
// references cannot be followed: XML that does not parse, a referenced image
// whose size cannot be read. Relative references are followed only from a
// document read from `file` (librsvg resolves them against its folder);
// references librsvg cannot load (other schemes, missing files) are skipped.
std::optional<std::string> svg_reference_refusal(const std::filesystem::path& file);
std::optional<std::string> svg_reference_refusal(std::span<const std::uint8_t> document);

// For an image file gdk-pixbuf reads as a scalable document (an SVG among
// the raster assets, or a vector file it draws at an icon's size): why it
// may not be drawn, as above; none for any other file. gdk-pixbuf's SVG
// loader decodes the document's data: URLs just as librsvg does.
std::optional<std::string> scalable_file_refusal(const std::filesystem::path& file);

// Why gdk-pixbuf may not read an image file: its header declares more
// pixels than the largest raster the core renders, or it is a scalable
// document refused as above; none when it may.
std::optional<std::string> image_file_refusal(const std::filesystem::path& file);

}  // namespace vesk_toolkit_gtk::detail
