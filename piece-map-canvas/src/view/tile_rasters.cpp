// The frame's side of the tile rasters: the current raster of each frame
// tile or, while it is missing or out of date, part of an ancestor's raster
// or the children's; the queue of raster jobs, the bound on the raster
// cache, and the start of raster work.

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"

namespace vesk_piece_map_canvas {

namespace {

// The list works as the identity of a raster: draw_tile_rasters and raster_job_pump compare it,
// order included, with the one stored in the entry. It names the tile that serves each source, so
// when an ancestor's data gives way to the tile's own, the lists differ and the raster counts as
// out of date.
std::vector<RasterInput> inputs_of(const std::vector<ServingTile>& sources) {
    std::vector<RasterInput> inputs;
    inputs.reserve(sources.size());
    for (const auto& [name, decoded] : sources) inputs.push_back(RasterInput{name, decoded->tile()});
    return inputs;
}

// Rasters being rendered or visible in this frame are never dropped, so the cache can stay above
// its bound when too few others remain.
void prune_rasters(MapViewInner& inner, const std::unordered_set<TileId, TileIdHash>& visible) {
    if (inner.rasters.size() <= kMaxCachedRasters) return;
    std::vector<std::pair<std::uint64_t, TileId>> candidates;
    for (const auto& [tile, entry] : inner.rasters) {
        if (entry.rendering || visible.contains(tile)) continue;
        candidates.emplace_back(entry.last_used, tile);
    }
    // Least recently used first. Fallback rasters drawn in this frame carry its number, so they go
    // after the staler ones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // With 5 rasters over the bound but 3 candidates, 3 are erased.
    const std::size_t count = std::min(inner.rasters.size() - kMaxCachedRasters, candidates.size());
    for (std::size_t i = 0; i < count; ++i) inner.rasters.erase(candidates[i].second);
}

// The distance is the squared one in pixels from the viewport centre, which is enough for
// ordering.
struct JobCandidate {
    double distance = 0;
    RasterJob job;
};

}  // namespace

// Gives the tile's square in screen pixels before any rotation. The world is 512 units wide at
// zoom 0: at camera zoom 3 a tile of z 2 spans 128 units, times scale 8 is 1024 pixels. A wrap of
// 1 shifts it by 4 columns there, one whole world.
vesk_spec::ImageRect frame_tile_rect(const Camera& camera, TileId tile, std::int32_t wrap) {
    const WorldPoint centre = vesk_piece_map::lon_lat_to_world(camera.lon, camera.lat);
    const double scale = std::exp2(camera.zoom);
    const double span = 512.0 / std::exp2(tile.z);
    const double size = span * scale;
    const double left = ((tile.x + wrap * std::exp2(tile.z)) * span - centre.x) * scale + camera.width / 2;
    const double top = (tile.y * span - centre.y) * scale + camera.height / 2;
    return vesk_spec::ImageRect{left, top, size, size};
}

// Works in two passes: the first gathers the area shown of each tile, the second appends draw
// commands and collects jobs. Returns the number of images drawn. Commands are appended back to
// front, so whatever is pushed later lies on top.
std::uint64_t draw_tile_rasters(const MapView& view, const std::vector<FrameTile>& tiles, const Camera& camera,
                                double bearing_value, std::vector<DrawCommand>& commands) {
    std::uint64_t blits = 0;
    auto inner = view->inner.borrow_mut();
    const std::uint64_t frame = inner->frame_number;
    std::unordered_set<TileId, TileIdHash> visible;
    std::vector<JobCandidate> candidates;
    // What the frame shows of each tile, over all its copies round the
    // world, so one raster serves them all and one job is queued for it.
    std::unordered_map<TileId, ScreenRect, TileIdHash> shown_of;
    // This pass has to finish before the drawing loop, since a job queued at a tile's first copy
    // must already cover what the other copies show.
    for (const FrameTile& tile : tiles) {
        const ScreenRect shown = shown_tile_area(frame_tile_rect(camera, tile.tile, tile.wrap), camera.width,
                                                 camera.height, bearing_value);
        auto [it, fresh] = shown_of.emplace(tile.tile, shown);
        if (!fresh) it->second = area_union(it->second, shown);
    }
    std::unordered_set<TileId, TileIdHash> queued;
    const bool sprite_image = inner->sprite && inner->sprite->image;
    for (const FrameTile& tile : tiles) {
        visible.insert(tile.tile);
        const vesk_spec::ImageRect rect = frame_tile_rect(camera, tile.tile, tile.wrap);
        const std::vector<RasterInput> inputs = inputs_of(tile.sources);
        const ScreenRect& shown = shown_of.at(tile.tile);
        const double dx = rect.x + rect.width / 2 - camera.width / 2;
        const double dy = rect.y + rect.height / 2 - camera.height / 2;
        // Rotated neighbours would show hairline seams between them.
        const auto grown = [&](vesk_spec::ImageRect dest) {
            // Half a pixel on each side: a destination at 100 with width 512 becomes 99.5 with
            // width 513.
            if (bearing_value != 0) dest = {dest.x - 0.5, dest.y - 0.5, dest.width + 1, dest.height + 1};
            return dest;
        };

        // The tile's own current raster when it holds only part of what the
        // frame shows: drawn over the fallbacks, and extended by a job. One
        // recorded before the sprite image came is drawn as it is and
        // recorded again whole, patterns and all.
        const RasterEntry* partial = nullptr;
        auto own = inner->rasters.find(tile.tile);
        if (own != inner->rasters.end() && own->second.inputs == inputs) {
            RasterEntry& entry = own->second;
            entry.last_used = frame;
            if (entry.raster) {
                const bool holds_shown = area_contains(entry.covered, shown);
                const bool lacks_patterns = entry.without_sprite_image && sprite_image;
                // The insert comes last because it has a side effect: a tile is marked as queued
                // only once all other conditions hold, and a further copy of it round the world
                // then fails here.
                if ((lacks_patterns || !holds_shown) && !entry.rendering && !tile.sources.empty() &&
                    queued.insert(tile.tile).second) {
                    // The union keeps what the raster already covers, so an extension never
                    // shrinks it.
                    const ScreenRect area = area_union(entry.covered, shown);
                    candidates.push_back(JobCandidate{
                        dx * dx + dy * dy,
                        lacks_patterns ? RasterJob{tile.tile, tile.sources, area}
                                       : RasterJob{tile.tile, tile.sources, area, entry.raster, entry.covered}});
                }
                // The raster fills all that is shown, so the fallbacks below are skipped, even
                // when a job was just queued to replace it.
                if (holds_shown) {
                    push_image_whole(commands, entry.raster->id(), grown(area_rect(rect, entry.covered)));
                    blits += 1;
                    continue;
                }
                partial = &entry;
            }
        }
        const bool has_entry = own != inner->rasters.end();
        // A first raster, or one for changed inputs. An entry with the same inputs and no raster
        // yet queues nothing, nor does one still rendering for older inputs.
        if (partial == nullptr && !tile.sources.empty() &&
            (!has_entry || (own->second.inputs != inputs && !own->second.rendering)) &&
            queued.insert(tile.tile).second) {
            candidates.push_back(JobCandidate{dx * dx + dy * dy, RasterJob{tile.tile, tile.sources, shown}});
        }

        bool drawn = false;
        // Nearest ancestor first, as it is the sharpest, and no more than four levels up or past
        // zoom 0.
        for (std::uint8_t k = 1; k <= 4 && k <= tile.tile.z; ++k) {
            const TileId up{static_cast<std::uint8_t>(tile.tile.z - k), tile.tile.x >> k, tile.tile.y >> k};
            auto it = inner->rasters.find(up);
            if (it == inner->rasters.end() || !it->second.raster) continue;
            // The tile's square within the ancestor's, and the part of it the
            // ancestor's raster holds.
            const double n = std::exp2(k);
            // The low k bits give the place within the ancestor. For k = 2 and x = 13 the
            // ancestor's x is 3 and 13 & 3 is 1, so the square starts one quarter of the way
            // across.
            const std::uint32_t mask = (1u << k) - 1;
            const double side = kTileUnits / n;
            const ScreenRect square{(tile.tile.x & mask) * side, (tile.tile.y & mask) * side, side, side};
            const ScreenRect& covered = it->second.covered;
            const double x0 = std::max(square.x, covered.x);
            const double y0 = std::max(square.y, covered.y);
            const double x1 = std::min(square.x + square.width, covered.x + covered.width);
            const double y1 = std::min(square.y + square.height, covered.y + covered.height);
            // No overlap between the square and what this raster holds, so a higher ancestor is
            // tried.
            if (!(x1 > x0) || !(y1 > y0)) continue;
            it->second.last_used = frame;
            const vesk_core::ImageInfo& info = it->second.raster->info();
            // The image spans only the covered area, not the whole tile, so pixels per tile unit
            // come from that area: 512 pixels over 4096 units give 0.125.
            const double px = info.width / covered.width;
            const double py = info.height / covered.height;
            const vesk_spec::ImageRect source{(x0 - covered.x) * px, (y0 - covered.y) * py, (x1 - x0) * px,
                                              (y1 - y0) * py};
            // The same part in the units of the tile being drawn: one level up, 1000 ancestor
            // units become 2000 here.
            const ScreenRect part{(x0 - square.x) * n, (y0 - square.y) * n, (x1 - x0) * n, (y1 - y0) * n};
            push_image(commands, it->second.raster->id(), source, area_rect(rect, part));
            blits += 1;
            drawn = true;
            break;
        }
        // Children serve only when no ancestor did, and each one found is drawn, so some quarters
        // may stay empty. The limit keeps child tiles at z 22 or below, the highest level
        // frame_zoom gives.
        if (!drawn && tile.tile.z <= 21) {
            for (std::uint32_t j = 0; j < 2; ++j) {
                for (std::uint32_t i = 0; i < 2; ++i) {
                    const TileId child{static_cast<std::uint8_t>(tile.tile.z + 1), 2 * tile.tile.x + i,
                                       2 * tile.tile.y + j};
                    auto it = inner->rasters.find(child);
                    if (it == inner->rasters.end() || !it->second.raster) continue;
                    it->second.last_used = frame;
                    const double half = rect.width / 2;
                    const vesk_spec::ImageRect quarter{rect.x + i * half, rect.y + j * half, half, half};
                    push_image_whole(commands, it->second.raster->id(), area_rect(quarter, it->second.covered));
                    blits += 1;
                }
            }
        }
        // Pushed after the fallbacks, so the tile's own pixels cover them where it has any.
        if (partial != nullptr) {
            push_image_whole(commands, partial->raster->id(), grown(area_rect(rect, partial->covered)));
            blits += 1;
        }
    }

    // Jobs nearest the centre run first; equal distances keep the order of the frame's tiles.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const JobCandidate& a, const JobCandidate& b) { return a.distance < b.distance; });
    std::vector<RasterJob> jobs;
    jobs.reserve(candidates.size());
    for (JobCandidate& candidate : candidates) jobs.push_back(std::move(candidate.job));
    // The queue is replaced, not added to: jobs for tiles that left the frame vanish, and those
    // still needed were found again above.
    inner->raster_jobs = std::move(jobs);
    // Pruning waits until the loop is over, because the loop holds iterators and pointers into the
    // map and stamps last_used on the way.
    prune_rasters(*inner, visible);
    return blits;
}

// Called to get queued jobs going without doing so at once: the pump normally runs from a frame
// callback, and nothing is registered while a raster task is under way.
void raster_kick(const MapView& view) {
    {
        // The borrow ends with this block, since raster_job_pump takes its own mutable borrow.
        auto inner = view->inner.borrow_mut();
        if (inner->raster_jobs.empty() || inner->raster_tasks != 0) return;
        const std::optional<std::uint64_t> slot = inner->slot(FrameSlot::RasterKick);
        if (slot) {
            const std::uint64_t registered = inner->raster_kick_frame;
            // Both numbers are unsigned, so a frame number below the registered one counts as no
            // wait instead of wrapping to a huge value.
            const std::uint64_t waited = inner->frame_number >= registered ? inner->frame_number - registered : 0;
            if (waited < kRasterKickFrames) return;
        }
    }
    if (has_frame_callback(*view, FrameSlot::RasterKick)) {
        // The callback did not run for three frames (the clock stalled):
        // start the work from the frame itself.
        cancel_frame_callback(*view, FrameSlot::RasterKick);
        raster_job_pump(view);
        return;
    }
    register_frame_callback(view, FrameSlot::RasterKick, [view](const vesk_core::FrameInfo&) {
        // The slot is emptied before the pump runs, so a later kick finds it free and can register
        // again.
        clear_frame_slot(*view, FrameSlot::RasterKick);
        raster_job_pump(view);
        return true;
    });
    auto inner = view->inner.borrow_mut();
    inner->raster_kick_frame = inner->frame_number;
}

// Starts at most one task per call, taking the job at the front of the queue, the one nearest the
// centre.
void raster_job_pump(const MapView& view) {
    for (;;) {
        RasterJob job;
        std::shared_ptr<const Style> style;
        std::shared_ptr<const SpriteSheet> sprite;
        double scale = 1;
        {
            auto inner = view->inner.borrow_mut();
            if (inner->raster_tasks != 0 || inner->raster_jobs.empty()) return;
            job = std::move(inner->raster_jobs.front());
            inner->raster_jobs.erase(inner->raster_jobs.begin());
            // While this count is not zero, both this function and raster_kick return without
            // starting anything.
            inner->raster_tasks += 1;
            std::vector<RasterInput> inputs = inputs_of(job.sources);
            auto held = inner->rasters.find(job.tile);
            const bool holds_same =
                held != inner->rasters.end() && held->second.inputs == inputs && held->second.raster;
            // A base is usable only if it is still the raster held: the queue may predate a
            // replacement, and the base's area would then describe other pixels.
            if (holds_same && (!job.base || held->second.raster->id() == job.base->id())) {
                // Extending, or recording again for the sprite image: the
                // raster held so far stays drawn until the new one replaces
                // it. Pixels copied from a raster that lacks the image's
                // patterns would keep lacking them: that one is drawn anew.
                if (held->second.without_sprite_image && inner->sprite && inner->sprite->image) job.base.reset();
                held->second.last_used = inner->frame_number;
                // The flag keeps prune_rasters from erasing the entry and draw_tile_rasters from
                // queuing the tile again.
                held->second.rendering = true;
            } else {
                // The inputs changed or the held raster is another one, so no old pixels are
                // reused. The new entry has no raster, and frames draw fallbacks for the tile
                // until one arrives.
                job.base.reset();
                inner->rasters[job.tile] = RasterEntry{std::move(inputs), std::nullopt, inner->frame_number, true};
            }
            style = inner->style;
            sprite = inner->sprite;
            scale = inner->raster_scale;
            if (!style) {
                inner->raster_tasks -= 1;
                continue;
            }
        }
        spawn_map_task(render_rasters_task(std::move(job), std::move(style), std::move(sprite), view, scale,
                                           view->generation));
        return;
    }
}

}  // namespace vesk_piece_map_canvas
