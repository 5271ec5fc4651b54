/*
 * Loads what a map shows as a chain of coroutine tasks: the style is fetched or read inline,
 * parsed and stored in the view's inner state, then a task per source and one for the sprite are
 * spawned. Tiles come through a further task, which looks its source up in the table the source
 * tasks fill. The tasks carry the generation they were started for and check it again after
 * waiting, before they write to the view, so results of a replaced load are dropped. Inner state
 * is borrowed briefly and never across a wait, and a repaint is asked for once something new is
 * stored.
 */
#include "vesk/piece_map_canvas/view/map_loading.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "expression/detail/unicode.h"
#include "vesk/async/blocking.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/piece_map_canvas/attribution/attribution.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/vector_source.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/piece_map_canvas/view/shared_tiles.h"
#include "vesk/process/log.h"

namespace vesk_piece_map_canvas {

using vesk_piece_map::MapStatus;
using vesk_process::Err;
using vesk_process::log_excerpt;
using vesk_process::Result;

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The fetched body of a 2xx answer, or the fetch's or the status's error.
Result<vesk_part_http::HttpResponse, LoadError> success_or_error(FetchResult response, const std::string& url) {
    // The fetch's own error has to be ruled out first, as there is no status to read without a
    // response.
    if (!response) return Err(response.error());
    if (!is_success(response->status)) return Err(LoadError::status(url, response->status));
    return std::move(*response);
}

// Text that is not JSON comes back as the parser's message instead of an exception, so the calling
// coroutines can branch on it like on any other error.
Result<nlohmann::json, std::string> parse_json_text(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return Err(std::string(error.what()));
    }
}

// The JSON reader's text, and after it what the answer was instead of JSON
// when that is known.
std::string with_reason(const std::string& reader_text, const std::optional<std::string>& not_json) {
    return not_json ? fmt::format("{}; {}", reader_text, *not_json) : reader_text;
}

// Seconds in, milliseconds out: 1.25 to 1.5 gives 250. A clock that reads earlier than the start
// gives 0, not a negative time.
double elapsed_ms(double since, double now) { return std::max(0.0, now - since) * 1000.0; }

// The kinds of source a style may carry beside its vector data that the map
// does not draw: imagery, relief, GeoJSON, images and videos placed on it.
bool is_undrawn_source_kind(const StyleSource& spec) {
    const auto* other = spec.as<StyleSource::Other>();
    if (other == nullptr) return false;
    // The match is exact. A type outside this list is not excused, so a source of that type that
    // cannot be opened fails the map.
    constexpr std::string_view kKinds[] = {"raster", "raster-dem", "geojson", "image", "video"};
    return std::ranges::find(kKinds, other->type) != std::end(kKinds);
}

bool has_vector_source(const Style& style) {
    return std::ranges::any_of(style.sources, [](const std::pair<const std::string, StyleSource>& entry) {
        return entry.second.as<StyleSource::Vector>() != nullptr;
    });
}

// One source of the style has been dealt with: the last makes a loading map
// Ready (a Failed one stays so).
void count_source_done(const MapViewState& view, std::uint64_t& remaining) {
    // The counter is unsigned: a decrement at 0 would wrap to a huge number and the map would not
    // reach Ready.
    if (remaining > 0) remaining -= 1;
    const vesk_piece_map::MapState& map = view.options.map;
    if (remaining == 0 && map.status.get_untracked().is_loading()) map.status.set(MapStatus::ready());
    // Asked for on every call, not just the last, so a source that is done can be drawn while
    // others are still loading.
    view.repaint.notify();
}

}  // namespace

std::uint64_t spawn_map_task(vesk_async::Task<void> task) { return vesk_core::spawn_ui_task(std::move(task)); }

// The parameters are taken by value because the task outlives the call that made it: a reference
// could dangle after the first wait. The url is either an address or the style document itself.
vesk_async::Task<void> load_style_task(MapView view, std::uint64_t generation, std::string url,
                                       std::optional<std::string> language) {
    vesk_part_http::HttpClient client = view->inner.borrow()->client;
    std::string text;
    std::optional<std::string> not_json;
    const std::string_view trimmed = detail::trim_white_space(url);
    // The first character past white space decides: text such as {"version": 8} is parsed as it
    // stands, anything else is fetched.
    if (!trimmed.empty() && trimmed.front() == '{') {
        text = url;
    } else {
        auto answer = success_or_error(co_await fetch(client, map_request(url)), url);
        // Checked before the error is looked at, so that a late failure of an old load is not
        // reported against the newer one.
        if (!view_is_current(*view, generation)) co_return;
        if (!answer) {
            report_load_failure(*view, "style", answer.error());
            co_return;
        }
        text = answer->text();
        // Worked out here because the answer goes out of scope with this branch, while the parse
        // error it explains is found further down.
        not_json = why_not_json(*answer, url);
    }
    if (!view_is_current(*view, generation)) co_return;
    auto document = parse_json_text(text);
    if (!document) {
        report_load_failure(*view, "style",
                            LoadError::invalid(fmt::format("style JSON: {}", with_reason(document.error(), not_json))));
        co_return;
    }
    // The key takes in the language as well as the text, because the next step rewrites the
    // document for that language: one style in two languages must not share decoded tiles.
    const std::uint64_t style_key = style_identity(text, language.value_or(std::string()));
    // Has to come before the parse, which reads the label fields from the rewritten document.
    if (language) localize_text_fields(*document, *language);
    auto parsed = parse_style(*document);
    if (!parsed) {
        report_load_failure(*view, "style", parsed.error());
        co_return;
    }
    // A layer that can never draw leaves no trace on the map: say which and why.
    for (const std::string& line : undrawable_layers(*parsed)) VESK_WARN(kViewLogTarget, "vesk-piece-map: style: {}", line);
    // Shared and const: source tasks and decode jobs on other threads can hold this style while a
    // newer load puts another in its place.
    auto style = std::make_shared<const Style>(std::move(*parsed));
    {
        // Style and key change under one borrow, so no reader sees the new style with the old key.
        // The block ends the borrow before the repaint and the tasks below, which borrow the same
        // state.
        auto inner = view->inner.borrow_mut();
        inner->style = style;
        inner->style_key = style_key;
    }
    view->repaint.notify();

    // With no sources there is no task to count down, so the map has to be made Ready here or it
    // would stay loading.
    if (style->sources.empty()) {
        view->options.map.status.set(MapStatus::ready());
    } else {
        // The full count is set before the first task is spawned, so an early finisher cannot
        // bring it to 0 while others are still to start. Each load has its own counter, which its
        // source tasks keep alive.
        auto remaining = std::make_shared<std::uint64_t>(style->sources.size());
        for (const auto& [name, spec] : style->sources) {
            spawn_map_task(attribution_task(view, client, remaining, name, spec, generation));
        }
    }
    // The sprite is not part of the count: the map can turn Ready before its icons arrive, and a
    // sprite that fails is logged without failing the map.
    if (style->sprite) spawn_map_task(load_sprite_task(view, client, *style->sprite, generation));
}

// Opens one source, merges its credit and stores it under its name for the tile tasks to find. A
// source that opens, or that may be left out, lowers the shared counter; any other failure is
// reported and leaves it up.
vesk_async::Task<void> attribution_task(MapView view, vesk_part_http::HttpClient client,
                                        std::shared_ptr<std::uint64_t> remaining, std::string name,
                                        StyleSource spec, std::uint64_t generation) {
    // Styles commonly add a relief or imagery source to their vector data.
    // Its layers are left out and the rest of the style draws, so the map is
    // not failed for it; a style with no vector data would show nothing, and
    // its map fails.
    bool left_out = false;
    // Settled before the wait: the spec is moved away by the open below, and by the time that
    // returns the view may hold another load's style.
    if (is_undrawn_source_kind(spec)) {
        const std::shared_ptr<const Style> style = view->inner.borrow()->style;
        left_out = style != nullptr && has_vector_source(*style);
    }
    auto opened = co_await open_source(client, std::move(spec));
    if (!view_is_current(*view, generation)) co_return;
    if (!opened && left_out) {
        VESK_WARN(kViewLogTarget, "vesk-piece-map: source {}: {}, so its layers are not drawn", log_excerpt(name),
                  log_excerpt(opened.error().to_text()));
        // Counted as done although nothing was stored. With one vector and one relief source the
        // counter still goes 2, 1, 0 and the map becomes Ready.
        count_source_done(*view, *remaining);
        co_return;
    }
    if (!opened) {
        // The counter stays up: a failed source keeps the map from Ready.
        report_load_failure(*view, fmt::format("source {}", name), opened.error());
        co_return;
    }
    std::shared_ptr<const TileSource> source = std::move(*opened);
    // The frame leaves out a source with no usable zoom range (see
    // kMaxSourceMinZoom), and with it every layer drawn from it.
    if (source->min_zoom() > source->max_zoom()) {
        // A warning and no more: the source is still stored and counted below, so it does not hold
        // the map back from Ready.
        VESK_WARN(kViewLogTarget, "vesk-piece-map: source {}: minzoom {} is above its maxzoom {}, so its layers are not drawn",
                  log_excerpt(name), source->min_zoom(), source->max_zoom());
    } else if (source->min_zoom() > kMaxSourceMinZoom) {
        VESK_WARN(kViewLogTarget,
                  "vesk-piece-map: source {}: minzoom {} is above {}, the highest the map takes, so its layers are not drawn",
                  log_excerpt(name), source->min_zoom(), kMaxSourceMinZoom);
    }
    if (const auto* templated = dynamic_cast<const TemplateSource*>(source.get())) {
        // Its tiles are asked for with the placeholder as it is, and every
        // answer is a miss: the map would stay empty without a word.
        for (const std::string& tile_template : templated->templates()) {
            for (const std::string& token : unfilled_placeholders(tile_template)) {
                VESK_WARN(kViewLogTarget,
                          "vesk-piece-map: source {}: tile template {} has {}, which the map does not fill, so its "
                          "tiles are not found",
                          log_excerpt(name), log_excerpt(redact_url(tile_template)), log_excerpt(token));
            }
        }
    }
    // The credit is read before the source is moved into the table on the next line.
    if (std::optional<std::string> credit = source->attribution()) merge_attribution(*view, *credit);
    // Stored before it is counted, so that the repaint the count asks for, and a map that turns
    // Ready with it, find the source in place.
    view->inner.borrow_mut()->sources[name] = std::move(source);
    count_source_done(*view, *remaining);
}

// Keeps the entries that have all four numbers and skips the others, so one bad icon does not cost
// the whole sheet. An empty object gives an empty set of icons, not an error.
vesk_process::Result<SpriteIcons, LoadError> parse_sprite_index(const nlohmann::json& document) {
    if (!document.is_object()) return Err(LoadError::invalid("sprite index is not an object"));
    SpriteIcons icons;
    for (const auto& [name, value] : document.items()) {
        if (!value.is_object()) continue;
        // A missing key and a value that is not a number look the same to the caller: "32" in
        // quotes counts as absent.
        auto number = [&value](const char* key) -> std::optional<double> {
            auto it = value.find(key);
            if (it == value.end() || !it->is_number()) return std::nullopt;
            return it->get<double>();
        };
        const auto x = number("x");
        const auto y = number("y");
        const auto width = number("width");
        const auto height = number("height");
        // Tests for presence, not for the number itself, so an icon at x 0, y 0 is kept. The pixel
        // ratio alone may be missing, and is then 1.
        if (!x || !y || !width || !height) continue;
        icons[name] = SpriteIcon{*x, *y, *width, *height, number("pixelRatio").value_or(1.0)};
    }
    return icons;
}

vesk_async::Task<void> load_sprite_task(MapView view, vesk_part_http::HttpClient client, std::string base,
                                        std::uint64_t generation) {
    const std::string index_url = fmt::format("{}@2x.json", base);
    auto answer = success_or_error(co_await fetch(client, map_request(index_url)), index_url);
    // A placeholder, since the result must hold something: each of the three branches below
    // overwrites it.
    Result<SpriteIcons, LoadError> icons = Err(LoadError::invalid(""));
    if (!answer) {
        icons = Err(answer.error());
    } else if (auto document = parse_json_text(answer->text()); !document) {
        icons = Err(LoadError::invalid(
            fmt::format("sprite index: {}", with_reason(document.error(), why_not_json(*answer, index_url)))));
    } else {
        icons = parse_sprite_index(*document);
    }
    if (!icons) {
        VESK_WARN(kViewLogTarget, "vesk-piece-map: sprite: {}", log_excerpt(icons.error().to_text()));
        co_return;
    }
    if (!view_is_current(*view, generation)) co_return;
    auto sheet = std::make_shared<SpriteSheet>();
    sheet->icons = std::move(*icons);
    sheet->names = sprite_image_names(sheet->icons);
    // A second pointer to the sheet, because the first is moved into the view on the next line and
    // the icons and names are needed again once the image is decoded.
    std::shared_ptr<const SpriteSheet> index = sheet;
    view->inner.borrow_mut()->sprite = std::move(sheet);
    view->repaint.notify();

    // The image address may carry an access key: logs show it redacted.
    // A failed fetch's text has the address redacted already (`fetch`), and
    // redacting that text as a whole would cut what follows a "?" in it.
    const std::string image_url = fmt::format("{}@2x.png", base);
    auto image = co_await fetch(client, map_request(image_url));
    if (!image) {
        const LoadError& error = image.error();
        const auto* request = error.as<LoadError::Request>();
        VESK_WARN(kViewLogTarget, "vesk-piece-map: sprite sheet: {}",
                  log_excerpt(request != nullptr ? request->message : error.to_text()));
        co_return;
    }
    if (!is_success(image->status)) {
        VESK_WARN(kViewLogTarget, "vesk-piece-map: sprite sheet: {} answered {}", log_excerpt(redact_url(image_url)),
                  image->status);
        co_return;
    }
    auto decoded = co_await vesk_core::decode_image(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(image->body)));
    if (!decoded) {
        VESK_WARN(kViewLogTarget, "vesk-piece-map: sprite sheet: {}", vesk_core::image_error_text(decoded.error()));
        co_return;
    }
    if (!view_is_current(*view, generation)) co_return;
    // A new sheet is built instead of adding the image to the stored one, so whoever still holds
    // the earlier pointer sees it unchanged.
    auto complete = std::make_shared<SpriteSheet>();
    {
        auto inner = view->inner.borrow_mut();
        complete->icons = index->icons;
        complete->names = index->names;
        complete->image = std::move(*decoded);
        inner->sprite = std::move(complete);
        // A label bitmap made under the old number no longer counts as fresh, which gets the
        // labels placed again, now with the icon image.
        inner->label_generation += 1;
    }
    view->repaint.notify();
}

// Fetches and decodes one tile, then settles its slot and the two tile counters. It fills a slot
// that is already in the table and lowers a pending count raised elsewhere; it adds neither.
vesk_async::Task<void> load_tiles_task(MapView view, std::uint64_t generation, std::string source_name, TileId tile) {
    std::shared_ptr<const TileSource> source;
    {
        auto inner = view->inner.borrow();
        auto it = inner->sources.find(source_name);
        if (it == inner->sources.end()) co_return;
        // The copied pointer keeps the source alive through the fetch, after the borrow has ended.
        source = it->second;
    }
    const double started = vesk_core::clock_seconds();
    TileFetchResult fetched = co_await source->fetch_tile(tile);
    if (!view_is_current(*view, generation)) co_return;
    const double fetch_ms = elapsed_ms(started, vesk_core::clock_seconds());

    // Failure is the starting assumption, so the failing branches below need only log. A decoded
    // tile changes both values; a tile without data clears the error alone, so its slot is marked
    // failed but the failed count does not rise.
    TileSlot outcome = TileSlot::failed();
    bool errored = true;
    if (!fetched) {
        VESK_WARN(kViewLogTarget, "vesk-piece-map: tile {} {}: {}", log_excerpt(source_name), debug_text(tile),
                  log_excerpt(fetched.error().to_text()));
    } else if (fetched->has_value()) {
        PackedTile bytes = std::move(**fetched);
        // Read now for the log line, as the bytes are moved into the job below.
        const std::size_t count = bytes.bytes.size();
        std::shared_ptr<const Style> style = view->inner.borrow()->style;
        const double fetched_at = vesk_core::clock_seconds();
        // Decoding runs on a blocking thread to keep the UI thread free. The job owns its input,
        // including its own hold on the style, and the lambda is mutable so that it can move that
        // input out instead of copying it.
        auto job = vesk_async::spawn_blocking(
            [input = TileDecodeInput{std::move(bytes), source_name, std::move(style), tile}]() mutable {
                return tile_decode_job(std::move(input));
            });
        auto decoded = co_await std::move(job);
        if (!view_is_current(*view, generation)) co_return;
        // Two results are nested here: the outer one tells whether the job delivered at all, the
        // inner one whether the bytes could be decoded.
        if (!decoded) {
            VESK_WARN(kViewLogTarget, "vesk-piece-map: tile {} {}: {}", log_excerpt(source_name), debug_text(tile),
                      log_excerpt(vesk_async::to_string(decoded.error())));
        } else if (!*decoded) {
            VESK_WARN(kViewLogTarget, "vesk-piece-map: tile {} {}: {}", log_excerpt(source_name), debug_text(tile),
                      log_excerpt(decoded->error().to_text()));
        } else {
            VESK_DEBUG(kViewLogTarget,
                       "vesk-piece-map: tile {} {}: {} bytes, fetched in {:.0f} ms, decoded and bucketed in {:.1f} ms {}",
                       log_excerpt(source_name), debug_text(tile), count, fetch_ms,
                       elapsed_ms(fetched_at, vesk_core::clock_seconds()), "off the UI thread");
            std::shared_ptr<const DecodedTile> ready = std::move(**decoded);
            // A style key of 0 keeps the tile out of the shared cache. The put comes before the
            // move below, which leaves this pointer null.
            if (const std::uint64_t key = view->inner.borrow()->style_key; key != 0)
                shared_tile_cache().put(key, source_name, tile, ready);
            outcome = TileSlot::ready(std::move(ready));
            errored = false;
        }
    } else {
        errored = false;  // no data for this tile is no fault
    }
    {
        auto inner = view->inner.borrow_mut();
        // The slot may have been dropped while the tile was loading; it is then not put back.
        if (auto it = inner->tiles.find(TileKey{source_name, tile}); it != inner->tiles.end()) {
            it->second = std::move(outcome);
        }
        // Raised for a failed or empty tile too, so the labels are placed again whatever the
        // outcome.
        inner->label_generation += 1;
    }
    // The signals are set after the mutable borrow has ended, so code that reacts to them can
    // borrow the inner state.
    if (errored) view->options.failed_tiles.set(view->options.failed_tiles.get_untracked() + 1);
    const vesk_reactive::Signal<std::uint64_t>& pending = view->options.pending_tiles;
    const std::uint64_t count = pending.get_untracked();
    pending.set(count > 0 ? count - 1 : 0);
    view->repaint.notify();
}

// Gives null both for a tile with no slot and for one whose slot is not ready. The returned
// pointer shares ownership, so the tile outlasts a later change of its slot.
std::shared_ptr<const DecodedTile> ready_tile(const MapViewState& view, const std::string& source, TileId tile) {
    auto inner = view.inner.borrow();
    auto it = inner->tiles.find(TileKey{source, tile});
    if (it == inner->tiles.end()) return nullptr;
    const TileSlot::Ready* ready = it->second.ready_state();
    return ready != nullptr ? ready->tile : nullptr;
}

}  // namespace vesk_piece_map_canvas
