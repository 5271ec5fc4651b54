#pragma once
// The bundled offline world map on the simulated network.
//
//     simulation->add_route(bundled_map_route(folder));
//     // style "https://map.vesk.invalid/style.json", archive
//     // "https://map.vesk.invalid/world.pmtiles"
//
// The route claims every request to the reserved host map.vesk.invalid and
// answers GET of "world.pmtiles" and "style.json" from `folder` (opened
// once, when the route is made, and read per request, only the bytes asked
// for): 206 with the bytes of a "Range: bytes=a-b" (or "a-") request, 416
// for a range that starts past the end, 200 with the whole file without
// one. Anything else, or a file that could not be opened (not a regular
// file, or above 64 MiB), is 404, and such a file is warned about with why
// when the route is made; a file that can no longer be read as far as it
// reached when opened is 500.

#include <filesystem>
#include <string_view>

#include "vesk/part_http/simulation/simulation.h"

namespace vesk_piece_map_canvas {

inline constexpr std::string_view kBundledMapHost = "map.vesk.invalid";
inline constexpr std::string_view kBundledStyleUrl = "https://map.vesk.invalid/style.json";
inline constexpr std::string_view kBundledArchiveUrl = "https://map.vesk.invalid/world.pmtiles";

vesk_part_http::HttpRoute bundled_map_route(const std::filesystem::path& folder);

// The folder of the bundled map in this checkout.
std::filesystem::path bundled_map_folder(const std::filesystem::path& source_root);

}  // namespace vesk_piece_map_canvas
