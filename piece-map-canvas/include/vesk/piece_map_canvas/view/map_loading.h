#pragma once
// The map's loading tasks, run on the user-interface thread through the
// core's task executor: the style, one task per style source, the sprite
// sheet and one task per tile.
//
// Every task holds the view and the load generation it started with. After
// each wait, and before it stores or reports anything, it checks that the
// view is alive and the generation unchanged; a superseded task drops what
// it has and ends quietly. No task retries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vesk/async/task.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/view/map_view_state.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

using SpriteIcons = std::map<std::string, SpriteIcon>;

vesk_async::Task<void> load_style_task(MapView view, std::uint64_t generation, std::string url,
                                       std::optional<std::string> language);
vesk_async::Task<void> attribution_task(MapView view, vesk_part_http::HttpClient client,
                                        std::shared_ptr<std::uint64_t> remaining, std::string name,
                                        StyleSource spec, std::uint64_t generation);
vesk_async::Task<void> load_sprite_task(MapView view, vesk_part_http::HttpClient client, std::string base,
                                        std::uint64_t generation);
vesk_async::Task<void> load_tiles_task(MapView view, std::uint64_t generation, std::string source, TileId tile);

// Starts a task on the user-interface executor; 0 when it was refused.
std::uint64_t spawn_map_task(vesk_async::Task<void> task);

// Icons whose "x", "y", "width" and "height" are numbers; others are
// skipped. "pixelRatio" defaults to 1.
vesk_process::Result<SpriteIcons, LoadError> parse_sprite_index(const nlohmann::json& document);

// The decoded tile of a Ready slot, none otherwise.
std::shared_ptr<const DecodedTile> ready_tile(const MapViewState& view, const std::string& source, TileId tile);

}  // namespace vesk_piece_map_canvas
