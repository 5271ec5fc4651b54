/*
 * Chooses and remembers the map style, and serves the bundled map through simulated network
 * routes. The steps are separate: choose_map_style only computes a choice, and its caller must
 * store it with use_map_style and, for the bundled style, call install_bundled_map.
 */
#include "vesk/app/map_style.h"

#include <atomic>
#include <memory>
#include <vector>

#include "vesk/part_http/client/network_environment.h"
#include "vesk/process/log.h"
#include "vesk/process/program_resources.h"
#include "vesk/part_http/simulation/sim_clock.h"
#include "vesk/part_http/simulation/simulation.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"

namespace vesk_app {

namespace {
// Read and written on the user-interface thread only.
thread_local std::optional<std::string> t_map_style;
}  // namespace

// A missing and an empty value both give the default. The flag is true only for the exact word
// "bundled"; other text is taken as the style itself.
MapStyleChoice choose_map_style(std::optional<std::string_view> value) {
    if (!value || value->empty()) return {std::string(kDefaultMapStyle), false};
    if (*value == "bundled") return {std::string(vesk_piece_map_canvas::kBundledStyleUrl), true};
    return {std::string(*value), false};
}

std::string current_map_style() { return t_map_style ? *t_map_style : std::string(kDefaultMapStyle); }

void use_map_style(std::string style) { t_map_style = std::move(style); }

// The simulation is installed for the whole process, not just for one map.
void install_bundled_map(const std::filesystem::path& folder) {
    auto simulation = vesk_part_http::Simulation::create(std::make_shared<vesk_part_http::TimerSimClock>());
    simulation->add_route(vesk_piece_map_canvas::bundled_map_route(folder));
    vesk_part_http::NetworkEnvironment::process_wide()->install_simulation(std::move(simulation));
}

std::optional<std::filesystem::path> bundled_map_folder() {
    const std::vector<std::filesystem::path> bases = vesk_process::program_resource_bases();
    if (std::optional<std::filesystem::path> folder = vesk_process::find_resource_folder(bases, "offline-map"))
        return folder;
    // The exchange lets only the first failed search log, even with several threads.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        VESK_WARN("vesk_app", "no offline map folder; looked for {}",
                  vesk_process::looked_for_text(bases, "offline-map"));
    return std::nullopt;
}

}  // namespace vesk_app
