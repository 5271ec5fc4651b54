#include "vesk/piece_map_canvas/source/bundled_map.h"

#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vesk/part_http/client/url.h"
#include "vesk/process/safe_replace.h"

namespace vesk_piece_map_canvas {
namespace {

constexpr std::size_t kFileLimit = std::size_t{64} << 20;

using Files = std::map<std::string, vesk_part_http::Bytes, std::less<>>;

struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "bytes=a-b" or "bytes=a-"; anything else is read as no range.
std::optional<ByteRange> parse_range(std::string_view value) {
    constexpr std::string_view kUnit = "bytes=";
    if (!value.starts_with(kUnit)) return std::nullopt;
    value.remove_prefix(kUnit.size());
    auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = parse_number(value.substr(0, dash));
    if (!first) return std::nullopt;
    ByteRange range{*first, std::nullopt};
    if (dash + 1 < value.size()) {
        range.last = parse_number(value.substr(dash + 1));
        if (!range.last || *range.last < *first) return std::nullopt;
    }
    return range;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

vesk_part_http::SimResponse answer(const Files& files, const vesk_part_http::PreparedRequest& request) {
    vesk_part_http::SimResponse response;
    response.status = 404;
    auto url = vesk_part_http::Url::parse(request.url);
    if (request.method != "GET" || !url || url->query() || url->fragment()) return response;
    std::string_view path = url->path();
    if (!path.starts_with('/')) return response;
    auto file = files.find(path.substr(1));
    if (file == files.end()) return response;
    const auto& bytes = file->second;
    std::optional<ByteRange> range;
    for (const auto& [name, value] : request.headers) {
        if (same_name(name, "Range")) range = parse_range(value);
    }
    if (!range) {
        response.status = 200;
        response.body.push_back(bytes);
        return response;
    }
    if (range->first >= bytes.size()) {
        response.status = 416;
        return response;
    }
    std::uint64_t end = std::min<std::uint64_t>(range->last ? *range->last + 1 : bytes.size(), bytes.size());
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(end - 1) + "/" + std::to_string(bytes.size()));
    response.body.push_back(vesk_part_http::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(range->first),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    return response;
}

}  // namespace

vesk_part_http::HttpRoute bundled_map_route(const std::filesystem::path& folder) {
    auto files = std::make_shared<Files>();
    for (const char* name : {"world.pmtiles", "style.json"}) {
        auto text = vesk_process::read_regular_file(folder / name, kFileLimit);
        if (text) (*files)[name] = vesk_part_http::Bytes(text->begin(), text->end());
    }
    return vesk_part_http::make_http_route(
        [](std::string_view, std::string_view url_text) {
            auto url = vesk_part_http::Url::parse(url_text);
            return url && url->host() == kBundledMapHost;
        },
        [files](const vesk_part_http::PreparedRequest& request) -> vesk_part_http::RouteResult {
            return answer(*files, request);
        });
}

std::filesystem::path bundled_map_folder(const std::filesystem::path& source_root) {
    return source_root / "piece-map-canvas" / "data" / "offline-map";
}

}  // namespace vesk_piece_map_canvas
