/*
 * Turns a style's vector source into a TileSource and fetches tiles through URL templates.
 * open_source sends PMTiles addresses to open_pmtiles; the rest goes to resolve_vector_source,
 * which takes templates from the style or downloads a TileJSON document and lays the style's own
 * values over it. Both ways end in build_template_source, whose result fills in a template for
 * each tile and requests it. Tile bytes travel still packed in a PackedTile, and unpack_tile opens
 * them according to its packing mark.
 */
#include "vesk/piece_map_canvas/source/vector_source.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/source/fetch.h"
#include "vesk/piece_map_canvas/source/pmtiles.h"

namespace vesk_piece_map_canvas {

using vesk_process::Err;
using vesk_process::Result;

namespace {

LoadError tilejson_error(std::string_view what) { return LoadError::invalid(fmt::format("TileJSON: {}", what)); }

std::optional<std::uint8_t> zoom_member(const nlohmann::json& root, const char* name) {
    auto found = root.find(name);
    if (found == root.end() || !found->is_number()) return std::nullopt;
    double zoom = std::clamp(found->get<double>(), 0.0, 30.0);
    if (std::isnan(zoom)) return std::nullopt;
    return static_cast<std::uint8_t>(zoom);
}

std::optional<std::string> string_member(const nlohmann::json& root, const char* name) {
    auto found = root.find(name);
    if (found == root.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Builds the result in one pass and never searches the inserted text again. The pattern must not
// be empty, because the scan moves on by its length.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace

// A tile marked Gzip must be a valid gzip member or the call fails. GzipWhenSigned serves answers
// whose packing is not known beforehand: without the signature the bytes pass through unchanged.
Result<ByteBuffer, LoadError> unpack_tile(PackedTile tile) {
    switch (tile.packing) {
        case TilePacking::Plain: return std::move(tile.bytes);
        case TilePacking::Gzip: return gunzip(tile.bytes);
        case TilePacking::GzipWhenSigned:
            if (has_gzip_signature(tile.bytes)) return gunzip(tile.bytes);
            return std::move(tile.bytes);
    }
    return std::move(tile.bytes);
}

TemplateSource::TemplateSource(vesk_part_http::HttpClient client, std::vector<std::string> templates,
                               std::optional<TileBounds> bounds, std::optional<std::string> attribution, bool tms,
                               std::uint8_t min_zoom, std::uint8_t max_zoom)
    : client_(std::move(client)), templates_(std::move(templates)), bounds_(bounds),
      attribution_(std::move(attribution)), tms_(tms), min_zoom_(min_zoom), max_zoom_(max_zoom) {}

vesk_async::Task<TileFetchResult> TemplateSource::fetch_tile(TileId tile) const {
    // The task gets shared ownership, so the source lives until the fetch ends. This needs the
    // source to be held by a shared_ptr already, as build_template_source makes it.
    return read_template_tile(std::static_pointer_cast<const TemplateSource>(shared_from_this()), tile);
}

// Only the tiles array is required, and a single template that is no string rejects the document.
// Optional members of the wrong type are left unset, so a sloppy document still gives a usable
// source.
Result<TileJson, LoadError> parse_tilejson(std::string_view text) {
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return Err(tilejson_error(fmt::format("not JSON: {}", error.what())));
    }
    if (!root.is_object()) return Err(tilejson_error("not an object"));
    auto tiles = root.find("tiles");
    if (tiles == root.end() || !tiles->is_array()) return Err(tilejson_error("no tiles array"));
    TileJson result;
    for (const auto& element : *tiles) {
        if (!element.is_string()) return Err(tilejson_error("tile template not a string"));
        result.tiles.push_back(element.get<std::string>());
    }
    if (result.tiles.empty()) return Err(tilejson_error("tiles array is empty"));
    if (auto bounds = root.find("bounds"); bounds != root.end() && bounds->is_array()) {
        std::vector<double> numbers = json_number_list(*bounds);
        // Bounds are taken whole or not at all; a list that does not yield four numbers leaves
        // them unset.
        if (numbers.size() == 4) result.bounds = TileBounds{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    result.minzoom = zoom_member(root, "minzoom");
    result.maxzoom = zoom_member(root, "maxzoom");
    result.scheme = string_member(root, "scheme");
    result.attribution = string_member(root, "attribution");
    return result;
}

Result<std::shared_ptr<TemplateSource>, LoadError> build_template_source(vesk_part_http::HttpClient client,
                                                                         SourceValues values) {
    // Keeps the template list from ever being empty, which expand_tile_url needs: it divides by
    // the number of templates.
    if (values.tiles.empty()) return Err(LoadError::invalid("vector source: no tile templates"));
    // Only the exact text "tms" turns the row flip on; a missing or different scheme leaves rows
    // as they are.
    bool tms = values.scheme && *values.scheme == "tms";
    return std::make_shared<TemplateSource>(std::move(client), std::move(values.tiles), values.bounds,
                                            std::move(values.attribution), tms, values.minzoom.value_or(0),
                                            values.maxzoom.value_or(14));
}

std::string expand_tile_url(const TemplateSource& source, TileId tile) {
    const auto& templates = source.templates();
    // Spreads neighbouring tiles over the templates while one tile keeps the same URL, so HTTP
    // caches still work. With three templates, x 5 and y 2 pick 7 % 3 = 1. The sum is taken in 64
    // bits so that it cannot wrap.
    std::uint64_t pick = (std::uint64_t{tile.x} + tile.y) % templates.size();
    std::string url = templates[static_cast<std::size_t>(pick)];
    // The mask is the highest row of the zoom, and flipping counts rows from the other edge: at
    // zoom 2 the mask is 3, so row 1 becomes 2. Shifting a 32-bit value by 32 or more is
    // undefined, hence the separate case.
    std::uint32_t mask = tile.z >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << tile.z) - 1;
    std::uint32_t flipped = mask - tile.y;
    replace_all(url, "{z}", fmt::format("{}", tile.z));
    replace_all(url, "{x}", fmt::format("{}", tile.x));
    replace_all(url, "{-y}", fmt::format("{}", flipped));
    // {-y} is flipped whatever the scheme says, while {y} is flipped only for a TMS source.
    replace_all(url, "{y}", fmt::format("{}", source.tms() ? flipped : tile.y));
    return url;
}

// Lists the placeholders that expand_tile_url would leave standing in the URL, each once and in
// order of appearance. In "{a{x}{s}" the first brace is dropped at the second, {x} is known, and
// only "{s}" is returned.
std::vector<std::string> unfilled_placeholders(std::string_view tile_template) {
    constexpr std::string_view kFilled[] = {"{z}", "{x}", "{y}", "{-y}"};
    std::vector<std::string> found;
    // A placeholder is a "{" and the next "}" with no "{" between them. The
    // scan moves on from the nearer of the two each time: searching for the
    // "}" from every "{" went over the rest of the template once per brace,
    // so a template of a few megabytes of "{" held the thread for minutes.
    std::size_t open = tile_template.find('{');
    while (open != std::string_view::npos) {
        const std::size_t next = tile_template.find_first_of("{}", open + 1);
        if (next == std::string_view::npos) break;
        if (tile_template[next] == '{') {
            open = next;
            continue;
        }
        const std::string_view token = tile_template.substr(open, next - open + 1);
        // Moved on before the tests below, because the continue would otherwise look at the same
        // placeholder again.
        open = tile_template.find('{', next + 1);
        if (std::ranges::find(kFilled, token) != std::end(kFilled)) continue;
        if (std::ranges::find(found, token) == found.end()) found.emplace_back(token);
        // A template of a million different placeholders would otherwise
        // be searched a million times over and warned a million times.
        if (found.size() == kMostUnfilledPlaceholders) break;
    }
    return found;
}

std::optional<std::string> pmtiles_archive_url(std::string_view url) {
    constexpr std::string_view kScheme = "pmtiles://";
    if (url.substr(0, kScheme.size()) == kScheme) return std::string(url.substr(kScheme.size()));
    // Query and fragment are left out of the suffix test only: "a.pmtiles?v=1" matches and is
    // returned with its query. The comparison is case-sensitive.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (path.ends_with(".pmtiles")) return std::string(url);
    return std::nullopt;
}

// Zooms outside the source's range give an empty optional without a request.
vesk_async::Task<TileFetchResult> read_template_tile(std::shared_ptr<const TemplateSource> source, TileId tile) {
    if (tile.z < source->min_zoom() || tile.z > source->max_zoom()) co_return std::optional<PackedTile>();
    std::string url = expand_tile_url(*source, tile);
    auto response = co_await fetch(source->client(), map_request(url));
    if (!response) co_return Err(response.error());
    if (response->status == 200) {
        // The body may or may not still be gzip-packed, so the decision is left to the signature
        // test in unpack_tile.
        co_return std::optional(PackedTile{std::move(response->body), TilePacking::GzipWhenSigned});
    }
    // Servers answer this way for tiles they do not have, so these count as an empty tile; other
    // statuses are errors.
    if (response->status == 204 || response->status == 404) co_return std::optional<PackedTile>();
    co_return Err(LoadError::status(std::move(url), response->status));
}

vesk_async::Task<Result<std::shared_ptr<TemplateSource>, LoadError>> resolve_vector_source(
    vesk_part_http::HttpClient client, StyleSource spec) {
    // The pointer leads into spec, which is a by-value parameter and so stays alive in the
    // coroutine across the await below.
    const auto* vector = spec.as<StyleSource::Vector>();
    if (vector == nullptr) co_return Err(LoadError::invalid("vector source: neither tiles nor url"));
    // Templates in the style win over a url, and no TileJSON is requested then.
    if (!vector->tiles.empty()) {
        co_return build_template_source(std::move(client),
                                        SourceValues{vector->tiles, vector->bounds, vector->scheme,
                                                     vector->attribution, vector->minzoom, vector->maxzoom});
    }
    if (!vector->url) co_return Err(LoadError::invalid("vector source: neither tiles nor url"));
    std::string url = *vector->url;
    auto response = co_await fetch(client, map_request(url));
    if (!response) co_return Err(response.error());
    if (response->status != 200) co_return Err(LoadError::status(url, response->status));
    auto document = parse_tilejson(response->text());
    if (!document) {
        // Only a body that is no JSON at all can be an HTML page or a
        // compressed answer.
        const auto* invalid = document.error().as<LoadError::Invalid>();
        std::optional<std::string> not_json = why_not_json(*response, url);
        // The prefix is the one parse_tilejson writes when the parser itself fails. Valid JSON
        // with the wrong shape keeps its own message without the hint.
        if (invalid != nullptr && not_json && invalid->message.starts_with("TileJSON: not JSON: ")) {
            co_return Err(LoadError::invalid(fmt::format("{}; {}", invalid->message, *not_json)));
        }
        co_return Err(document.error());
    }
    SourceValues merged{std::move(document->tiles), document->bounds, document->scheme, document->attribution,
                        document->minzoom, document->maxzoom};
    // Values set in the style override those of the TileJSON document, one by one; members the
    // style leaves out keep the document's value.
    if (vector->minzoom) merged.minzoom = vector->minzoom;
    if (vector->maxzoom) merged.maxzoom = vector->maxzoom;
    if (vector->bounds) merged.bounds = vector->bounds;
    if (vector->scheme) merged.scheme = vector->scheme;
    if (vector->attribution) merged.attribution = vector->attribution;
    co_return build_template_source(std::move(client), std::move(merged));
}

vesk_async::Task<Result<std::shared_ptr<const TileSource>, LoadError>> open_source(vesk_part_http::HttpClient client,
                                                                                 StyleSource spec) {
    if (const auto* other = spec.as<StyleSource::Other>()) {
        co_return Err(LoadError::unsupported(fmt::format("{} sources", other->type)));
    }
    // This reference leads into spec, so it must not be used once spec is moved into
    // resolve_vector_source below.
    const auto& vector = *spec.as<StyleSource::Vector>();
    if (vector.url && vector.tiles.empty()) {
        if (auto archive_url = pmtiles_archive_url(*vector.url)) {
            // Moving the client here is fine because each path in this block returns; the call
            // further down sees it only when this block was not entered.
            auto archive = co_await open_pmtiles(std::move(*archive_url), std::move(client));
            if (!archive) co_return Err(archive.error());
            co_return std::shared_ptr<const TileSource>(std::move(*archive));
        }
    }
    auto resolved = co_await resolve_vector_source(std::move(client), std::move(spec));
    if (!resolved) co_return Err(resolved.error());
    co_return std::shared_ptr<const TileSource>(std::move(*resolved));
}

}  // namespace vesk_piece_map_canvas
