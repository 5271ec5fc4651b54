#pragma once
// A style's vector source opened as a TileSource: URL templates given in the
// style or found in a TileJSON document, or a PMTiles archive.
//
//     auto source = co_await open_source(client, style_source);
//
// Remote URLs go through the view's client, which accepts only http and
// https addresses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/async/task.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/piece_map_canvas/source/tile_source.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

struct TileJson {
    std::optional<TileBounds> bounds;
    // Never empty.
    std::vector<std::string> tiles;
    std::optional<std::string> scheme;
    std::optional<std::string> attribution;
    std::optional<std::uint8_t> minzoom;
    std::optional<std::uint8_t> maxzoom;
};

// The style's values merged over the TileJSON's, or the style's alone.
struct SourceValues {
    std::vector<std::string> tiles;
    std::optional<TileBounds> bounds;
    std::optional<std::string> scheme;
    std::optional<std::string> attribution;
    std::optional<std::uint8_t> minzoom;
    std::optional<std::uint8_t> maxzoom;
};

class TemplateSource final : public TileSource {
public:
    TemplateSource(vesk_part_http::HttpClient client, std::vector<std::string> templates,
                   std::optional<TileBounds> bounds, std::optional<std::string> attribution, bool tms,
                   std::uint8_t min_zoom, std::uint8_t max_zoom);

    const std::vector<std::string>& templates() const { return templates_; }
    bool tms() const { return tms_; }
    const vesk_part_http::HttpClient& client() const { return client_; }

    std::uint8_t min_zoom() const override { return min_zoom_; }
    std::uint8_t max_zoom() const override { return max_zoom_; }
    std::optional<TileBounds> bounds() const override { return bounds_; }
    std::optional<std::string> attribution() const override { return attribution_; }
    vesk_async::Task<TileFetchResult> fetch_tile(TileId tile) const override;

private:
    vesk_part_http::HttpClient client_;
    std::vector<std::string> templates_;
    std::optional<TileBounds> bounds_;
    std::optional<std::string> attribution_;
    bool tms_ = false;
    std::uint8_t min_zoom_ = 0;
    std::uint8_t max_zoom_ = 14;
};

vesk_process::Result<TileJson, LoadError> parse_tilejson(std::string_view text);
vesk_process::Result<std::shared_ptr<TemplateSource>, LoadError> build_template_source(
    vesk_part_http::HttpClient client, SourceValues values);
std::string expand_tile_url(const TemplateSource& source, TileId tile);
// The placeholders of a template that expand_tile_url leaves as they are
// ("{quadkey}", "{s}"), each once, in order; at most
// kMostUnfilledPlaceholders of them, since each is a warning of its own.
inline constexpr std::size_t kMostUnfilledPlaceholders = 8;
std::vector<std::string> unfilled_placeholders(std::string_view tile_template);

// The archive URL of a "url" that names a PMTiles archive, else none.
std::optional<std::string> pmtiles_archive_url(std::string_view url);

vesk_async::Task<TileFetchResult> read_template_tile(std::shared_ptr<const TemplateSource> source, TileId tile);
vesk_async::Task<vesk_process::Result<std::shared_ptr<TemplateSource>, LoadError>> resolve_vector_source(
    vesk_part_http::HttpClient client, StyleSource spec);
vesk_async::Task<vesk_process::Result<std::shared_ptr<const TileSource>, LoadError>> open_source(
    vesk_part_http::HttpClient client, StyleSource spec);

}  // namespace vesk_piece_map_canvas
