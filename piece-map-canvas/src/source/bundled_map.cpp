/*
 * Serves the bundled map's archive and style from local files through an HTTP route, so they can
 * be requested like remote ones. bundled_map_route opens the files once and shares them with the
 * route's handler; the route takes the URLs of one host, and `answer` turns each request into a
 * response. Range requests are read straight from the open file, so only the bytes asked for enter
 * memory.
 */
#include "vesk/piece_map_canvas/source/bundled_map.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "vesk/part_http/client/url.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/process/log.h"
#include "vesk/process/safe_replace.h"

namespace vesk_piece_map_canvas {
namespace {

// 64 * 1,048,576 = 67,108,864 bytes, the limit handed over when each file is opened.
constexpr std::size_t kFileLimit = std::size_t{64} << 20;

// One of the map's files, opened when the route is made and read range by
// range as requests come: the archive is far larger than what a view asks
// of it, so none of it is held in memory.
class OpenFile {
public:
    explicit OpenFile(vesk_process::RegularFile file) : file_(std::move(file)) {}

    std::uint64_t size() const { return file_.size(); }

    // The bytes [first, end), or nothing when they cannot all be read.
    std::optional<vesk_part_http::Bytes> read(std::uint64_t first, std::uint64_t end) const {
        vesk_part_http::Bytes bytes(static_cast<std::size_t>(end - first));
        std::size_t done = 0;
        while (done < bytes.size()) {
            // pread takes its own offset and leaves the descriptor's position alone, so reads do
            // not disturb each other. It may return less than asked, hence the loop; zero means
            // the file ended early and counts as a failure.
            const ssize_t got = ::pread(file_.descriptor(), bytes.data() + done, bytes.size() - done,
                                        static_cast<off_t>(first + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }

private:
    vesk_process::RegularFile file_;
};

using Files = std::map<std::string, OpenFile, std::less<>>;

// `last` is inclusive, as in the header; when absent, the range runs to the end of the file.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: an empty text, "12x" or a number too large for 64 bits gives
    // nothing.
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
    // "bytes=100-" leaves `last` unset and "bytes=100-199" sets it to 199. The suffix form
    // "bytes=-5" has no first number and a list such as "bytes=0-1,5-6" leaves text after the
    // second, so both are read as no range.
    ByteRange range{*first, std::nullopt};
    if (dash + 1 < value.size()) {
        range.last = parse_number(value.substr(dash + 1));
        if (!range.last || *range.last < *first) return std::nullopt;
    }
    return range;
}

// Header names match whatever their case; only ASCII letters are folded, so the locale plays no
// part.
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
    // 404 is the starting answer, so each early return below that sets no other status means not
    // found: another method, a query or fragment, or an unknown name.
    response.status = 404;
    auto url = vesk_part_http::Url::parse(request.url);
    if (request.method != "GET" || !url || url->query() || url->fragment()) return response;
    std::string_view path = url->path();
    if (!path.starts_with('/')) return response;
    // The path without its slash is looked up among the opened names and never becomes a file
    // system path, so "/style.json" is found and "/a/style.json" is not.
    auto file = files.find(path.substr(1));
    if (file == files.end()) return response;
    const OpenFile& bytes = file->second;
    std::optional<ByteRange> range;
    for (const auto& [name, value] : request.headers) {
        // With several Range headers the last one counts, and one that cannot be read clears the
        // range, which sends the whole file with 200.
        if (same_name(name, "Range")) range = parse_range(value);
    }
    const std::uint64_t size = bytes.size();
    // For a file of 100 bytes, a range starting at 100 is already past the end. An empty file
    // refuses every range but answers a plain request with 200 and no bytes.
    if (range && range->first >= size) {
        response.status = 416;
        return response;
    }
    const std::uint64_t first = range ? range->first : 0;
    // `end` is exclusive: on a file of 100 bytes, "bytes=10-19" reads [10, 20) and "bytes=10-999"
    // is cut to [10, 100), reported as 10-99/100.
    const std::uint64_t end = range ? std::min<std::uint64_t>(range->last ? *range->last + 1 : size, size) : size;
    std::optional<vesk_part_http::Bytes> body = bytes.read(first, end);
    if (!body) {
        // The file shrank or failed under us since the route was made.
        response.status = 500;
        return response;
    }
    response.status = range ? 206 : 200;
    if (range)
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                           std::to_string(end - 1) + "/" + std::to_string(size));
    response.body.push_back(std::move(*body));
    return response;
}

}  // namespace

vesk_part_http::HttpRoute bundled_map_route(const std::filesystem::path& folder) {
    // Shared with the handler below, so the files stay open for as long as the route keeps that
    // handler.
    auto files = std::make_shared<Files>();
    for (const char* name : {"world.pmtiles", "style.json"}) {
        auto file = vesk_process::open_regular_file(folder / name, kFileLimit);
        // One file failing to open does not stop the route: the other is still served.
        if (file) {
            files->emplace(name, OpenFile(std::move(*file)));
        } else {
            // Its requests only see 404: the reason is said here, once.
            VESK_WARN(kViewLogTarget, "vesk-piece-map: bundled map: {}; its requests answer 404",
                      file.error().message);
        }
    }
    return vesk_part_http::make_http_route(
        [](std::string_view, std::string_view url_text) {
            auto url = vesk_part_http::Url::parse(url_text);
            // Only the host decides; a URL that cannot be parsed is not taken.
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
