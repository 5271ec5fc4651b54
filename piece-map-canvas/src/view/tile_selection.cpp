// Which decoded tiles a frame needs: requests for the missing ones, the
// groups drawn by the label pass and the feature query, the frame grid of
// rasters and the bound on the decoded-tile cache.

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/piece_map_canvas/view/shared_tiles.h"

namespace vesk_piece_map_canvas {

namespace {

using SourceList = std::vector<std::pair<std::string, std::shared_ptr<const TileSource>>>;

// A source with no usable zoom range is left out of the frame: its
// minimum may be any byte, unchecked against its maximum.
bool source_is_usable(const TileSource& source) {
    return source.min_zoom() <= source.max_zoom() && source.min_zoom() <= kMaxSourceMinZoom;
}

std::shared_ptr<const DecodedTile> ready_in(const MapViewInner& inner, const std::string& source, TileId tile) {
    auto it = inner.tiles.find(TileKey{source, tile});
    if (it == inner.tiles.end()) return nullptr;
    const TileSlot::Ready* ready = it->second.ready_state();
    return ready != nullptr ? ready->tile : nullptr;
}

void prune_tiles(MapViewInner& inner, const std::unordered_set<TileKey, TileKeyHash>& wanted, double zoom) {
    if (inner.tiles.size() <= kMaxCachedTiles) return;
    const double zi = std::trunc(zoom);
    std::vector<std::pair<double, const TileKey*>> candidates;
    for (const auto& [key, slot] : inner.tiles) {
        if (slot.is_pending() || wanted.contains(key)) continue;
        candidates.emplace_back(std::fabs(static_cast<double>(key.tile.z) - zi), &key);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const std::size_t count = std::min(inner.tiles.size() - kMaxCachedTiles, candidates.size());
    std::vector<TileKey> doomed;
    doomed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) doomed.push_back(*candidates[i].second);
    for (const TileKey& key : doomed) inner.tiles.erase(key);
}

}  // namespace

std::uint8_t frame_zoom(double zoom) {
    const double level = std::floor(zoom + 0.001);
    if (!(level > 0)) return 0;
    return static_cast<std::uint8_t>(std::min(22.0, level));
}

FrameSelection select_frame_tiles(const MapView& view, const Camera& camera) {
    FrameSelection frame;
    std::vector<TileKey> requests;
    SharedTileCache& shared_tiles = shared_tile_cache();
    {
        auto inner = view->inner.borrow_mut();
        SourceList sources;
        for (const auto& [name, source] : inner->sources) {
            if (source_is_usable(*source)) sources.emplace_back(name, source);
        }
        const std::uint8_t zf = frame_zoom(camera.zoom);
        std::unordered_set<TileKey, TileKeyHash> wanted;
        for (const auto& [name, source] : sources) {
            const std::uint8_t zs = std::clamp(zf, source->min_zoom(), source->max_zoom());
            if (static_cast<int>(zs) > static_cast<int>(zf) + kMaxRequestLevelsAboveFrame) continue;
            const std::vector<CoveringTile> covering = covering_tiles(camera, zs);
            for (const CoveringTile& c : covering) {
                TileKey key{name, TileId{c.z, c.x, c.y}};
                if (!inner->tiles.contains(key)) {
                    // Another view of the same style may have decoded it.
                    if (auto shared = inner->style_key != 0 ? shared_tiles.find(inner->style_key, name, key.tile)
                                                            : nullptr) {
                        inner->tiles.emplace(key, TileSlot::ready(std::move(shared)));
                        // A tile that arrives this way is as new to the
                        // labels as a loaded one: a pass made before it
                        // (the empty one of a map shown again, still
                        // running as the cache answers) is stale.
                        inner->label_generation += 1;
                    } else {
                        inner->tiles.emplace(key, TileSlot::pending());
                        requests.push_back(key);
                    }
                }
                wanted.insert(std::move(key));
            }
            const MapViewInner& cache = *inner;
            std::vector<TileGroup> groups = select_tile_groups(
                camera, name, covering, [&cache, &name](TileId tile) { return ready_in(cache, name, tile); });
            for (TileGroup& group : groups) frame.groups.push_back(std::move(group));
        }

        for (const CoveringTile& c : covering_tiles(camera, zf)) {
            FrameTile tile{TileId{c.z, c.x, c.y}, c.wrap, {}};
            for (const auto& [name, source] : sources) {
                std::uint8_t z = std::min(zf, source->max_zoom());
                std::uint32_t x = c.x >> (zf - z);
                std::uint32_t y = c.y >> (zf - z);
                for (;;) {
                    if (auto decoded = ready_in(*inner, name, TileId{z, x, y})) {
                        tile.sources.emplace_back(name, std::move(decoded));
                        break;
                    }
                    if (z == 0) break;
                    x >>= 1;
                    y >>= 1;
                    z -= 1;
                }
            }
            frame.tiles.push_back(std::move(tile));
        }

        prune_tiles(*inner, wanted, camera.zoom);
        replace_tile_groups(frame.groups, inner->tile_groups);
    }

    if (!requests.empty()) {
        const vesk_reactive::Signal<std::uint64_t>& pending = view->options.pending_tiles;
        pending.set(pending.get_untracked() + requests.size());
        for (TileKey& key : requests) {
            spawn_map_task(load_tiles_task(view, view->generation, std::move(key.source), key.tile));
        }
    }
    return frame;
}

}  // namespace vesk_piece_map_canvas
