#pragma once
// Where the map's style comes from. By default a public vector-tile style;
// VESK_MAP_STYLE, when set and not empty, replaces it with a URL or an
// inline style document beginning with "{". "bundled" serves the offline
// world map shipped beside the program on the simulated network, so the
// application works without internet.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_app {

// The public default: its path ends in "/styles/liberty".
inline constexpr std::string_view kDefaultMapStyle = "https://tiles.openfreemap.org/styles/liberty";

struct MapStyleChoice {
    std::string style;     // a URL or an inline document
    bool bundled = false;  // the offline map's route must be installed
};

// What VESK_MAP_STYLE's value (none when unset) asks for.
MapStyleChoice choose_map_style(std::optional<std::string_view> value);

// The style the user-interface thread's maps load; the default until
// use_map_style changes it.
std::string current_map_style();
void use_map_style(std::string style);

// Installs the offline map's route (the files in `folder`) on the
// process-wide network environment.
void install_bundled_map(const std::filesystem::path& folder);

// The offline map's folder, offline-map/ in the running program's resource
// bases (vesk/process/program_resources.h); none, logged once with the
// paths looked for, when no base has it.
std::optional<std::filesystem::path> bundled_map_folder();

}  // namespace vesk_app
