#include "vesk/piece_map_canvas/source/fetch.h"

namespace vesk_piece_map_canvas {

vesk_part_http::HttpRequest map_request(std::string url) {
    vesk_part_http::HttpRequest request(std::move(url));
    request.method = vesk_part_http::HttpMethod::Get;
    request.allow_expensive = true;
    request.allow_constrained = true;
    return request;
}

vesk_async::Task<FetchResult> fetch(vesk_part_http::HttpClient client, vesk_part_http::HttpRequest request) {
    std::string url = request.url;
    auto response = co_await client.send(std::move(request));
    if (!response) {
        std::string text = response.error().display();
        if (!url.empty()) {
            std::string shown = redact_url(url);
            for (std::size_t at = text.find(url); at != std::string::npos; at = text.find(url, at + shown.size())) {
                text.replace(at, url.size(), shown);
            }
        }
        co_return vesk_process::Err(LoadError::request(std::move(text)));
    }
    co_return std::move(*response);
}

}  // namespace vesk_piece_map_canvas
