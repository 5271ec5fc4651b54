/*
 * Builds the map's HTTP requests, sends them, and explains answers that cannot be JSON. `fetch`
 * returns the response or a load error in which the request's URL has been redacted. why_not_json
 * looks at the first bytes of the body and at two headers to word a reason fit for a message.
 */
#include "vesk/piece_map_canvas/source/fetch.h"

#include <fmt/format.h>

#include "vesk/part_http/client/url.h"
#include "vesk/piece_map_canvas/source/gzip.h"

namespace vesk_piece_map_canvas {
namespace {

// A header's value as a message shows it: its first token (the media type
// without parameters, the first coding), printable ASCII, at most 64 bytes.
std::string shown_token(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c == ';' || c == ',') break;
        if (c == ' ' || c == '\t') {
            // Blanks before the token are skipped and the first one after it ends it: " text/html;
            // charset=utf-8" gives "text/html".
            if (out.empty()) continue;
            break;
        }
        // A byte outside ASCII stops the token whether char is signed or not: it is either below
        // 0x21 or above 0x7e.
        if (c < 0x21 || c > 0x7e || out.size() == 64) break;
        out.push_back(c);
    }
    return out;
}

}  // namespace

vesk_part_http::HttpRequest map_request(std::string url) {
    vesk_part_http::HttpRequest request(std::move(url));
    request.method = vesk_part_http::HttpMethod::Get;
    // Both flags let the request run on expensive and constrained networks as well.
    request.allow_expensive = true;
    request.allow_constrained = true;
    return request;
}

vesk_async::Task<FetchResult> fetch(vesk_part_http::HttpClient client, vesk_part_http::HttpRequest request) {
    // Copied first, because the request is moved into `send` and the error text below still needs
    // the URL.
    std::string url = request.url;
    auto response = co_await client.send(std::move(request));
    if (!response) {
        std::string text = response.error().display();
        // An empty URL would be found at each position of the text, so it is skipped.
        if (!url.empty()) {
            std::string shown = redact_url(url);
            // The search goes on after the inserted text; starting over would never end if the
            // redacted form still contained the URL.
            for (std::size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
                text.replace(at, url.size(), shown);
            }
        }
        co_return vesk_process::Err(LoadError::request(std::move(text)));
    }
    co_return std::move(*response);
}

// Returns a reason or nothing, and nothing does not prove the body is valid JSON, since it is not
// parsed here. `asked` is the URL first requested, `response.url` the one that answered.
std::optional<std::string> why_not_json(const vesk_part_http::HttpResponse& response, std::string_view asked) {
    const vesk_part_http::Bytes& body = response.body;
    const std::string* type = vesk_part_http::find_header(response.headers, "content-type");
    const std::string* coding = vesk_part_http::find_header(response.headers, "content-encoding");
    const std::string media = type ? shown_token(*type) : std::string();
    const std::string coded = coding ? shown_token(*coding) : std::string();

    // Markup starts with "<" after a byte-order mark and blanks, which no
    // JSON document does.
    std::size_t at = body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF ? 3 : 0;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\r' || body[at] == '\n')) ++at;
    if (at == body.size()) return std::string(body.empty() ? "the answer is empty" : "the answer holds only blanks");
    if (body[at] == '<') {
        const std::string_view rest(reinterpret_cast<const char*>(body.data() + at), body.size() - at);
        // A media type naming html wins over an XML declaration, so "application/xhtml+xml" is
        // called an HTML page.
        const bool xml = (rest.starts_with("<?xml") || media.find("xml") != std::string::npos) &&
                         media.find("html") == std::string::npos;
        // A sign-in page is most often reached by a redirect to the
        // network's own host: its address shows whose page it is.
        std::string from;
        auto asked_url = vesk_part_http::Url::parse(asked);
        auto final_url = vesk_part_http::Url::parse(response.url);
        if (asked_url && final_url && !asked_url->origin().same_origin(final_url->origin())) {
            from = fmt::format(" from {}", redact_url(response.url));
        }
        return fmt::format("the answer is {}{}{}, not JSON", xml ? "an XML document" : "an HTML page",
                           media.empty() ? std::string() : fmt::format(" ({})", media), from);
    }
    // The body's own signature is checked before the header, so gzip is recognised even when no
    // Content-Encoding was sent.
    if (has_gzip_signature(body)) {
        return fmt::format("the answer is gzip-compressed{}, which the map did not ask for",
                           coded.empty() ? std::string() : fmt::format(" (Content-Encoding {})", coded));
    }
    // "identity" means no compression, so it is no reason to refuse.
    if (!coded.empty() && !vesk_part_http::header_name_equals(coded, "identity")) {
        return fmt::format("the answer is compressed (Content-Encoding {}), which the map did not ask for", coded);
    }
    return std::nullopt;
}

}  // namespace vesk_piece_map_canvas
