/*
 * Supplies the hashes of the tile tables, the starting signals of the options and the speed
 * measurement over recent pointer samples.
 */
#include "vesk/piece_map_canvas/view/map_view_state.h"

#include <functional>

#include "vesk/piece_map_canvas/view/map_view_options.h"
#include "vesk/piece_map_canvas/view/velocity_tracker.h"

namespace vesk_piece_map_canvas {

// Source name and tile both enter the hash, since one tile can be wanted from several sources.
std::size_t TileKeyHash::operator()(const TileKey& key) const noexcept {
    const std::size_t name = seeded(std::hash<std::string>{}(key.source));
    return seeded(name ^ (std::hash<TileId>{}(key.tile) * 0x9E3779B97F4A7C15ull));
}

std::size_t TileIdHash::operator()(const TileId& tile) const noexcept { return seeded(std::hash<TileId>{}(tile)); }

MapViewOptions MapViewOptions::create(vesk_piece_map::MapState map) {
    vesk_reactive::Signal<std::uint64_t> pending(std::uint64_t{0});
    vesk_reactive::Signal<Stats> stats(Stats{});
    vesk_reactive::Signal<std::optional<std::string>> language(std::optional<std::string>{});
    vesk_reactive::Signal<std::vector<FeatureHit>> tapped(std::vector<FeatureHit>{});
    vesk_reactive::Signal<std::uint64_t> failed(std::uint64_t{0});
    // Members are filled by position; pending and failed share a type, so swapping them would
    // still compile.
    return MapViewOptions{std::move(map), pending, stats, language, tapped, failed};
}

void MapViewOptions::set_language(std::optional<std::string_view> language) const {
    label_language.set(language ? std::optional<std::string>(std::string(*language)) : std::nullopt);
}

void VelocityTracker::push(double t, double x, double y) {
    samples_.push_back({t, x, y});
    while (!samples_.empty() && t - samples_.front().t > 0.2) samples_.pop_front();
}

// Only the last 0.1 s counts, so a pointer that rested gives zero. At now 0.12, with x 0, 10 and
// 30 at 0.00, 0.05 and 0.10, the first is skipped: 20 / 0.05 = 400 per second.
Velocity VelocityTracker::velocity(double now) const {
    const Sample* oldest = nullptr;
    const Sample* newest = nullptr;
    for (const Sample& s : samples_) {
        if (now - s.t > 0.1) continue;
        if (oldest == nullptr) oldest = &s;
        newest = &s;
    }
    if (oldest == nullptr) return {};
    const double dt = newest->t - oldest->t;
    // A single sample gives dt 0 and ends here, before the division.
    if (!(dt >= 0.001)) return {};
    return {(newest->x - oldest->x) / dt, (newest->y - oldest->y) / dt};
}

}  // namespace vesk_piece_map_canvas
