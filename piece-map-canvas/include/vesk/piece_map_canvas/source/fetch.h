#pragma once
// The one way the map fetches: GET through the view's client, every failure
// a LoadError.
//
//     auto response = co_await fetch(client, map_request(url));
//
// `fetch` does not look at the status; callers do. The text of a request
// failure shows the URL through redact_url, so logs and status lines carry
// no credentials or query.

#include <optional>
#include <string>
#include <string_view>

#include "vesk/async/task.h"
#include "vesk/part_http/client/http_client.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/http_response.h"
#include "vesk/piece_map_canvas/style/load_error.h"
#include "vesk/process/result.h"

namespace vesk_piece_map_canvas {

using FetchResult = vesk_process::Result<vesk_part_http::HttpResponse, LoadError>;

// GET of `url` with no headers, no body, no time-out of its own, allowed on
// expensive and on constrained networks.
vesk_part_http::HttpRequest map_request(std::string url);

vesk_async::Task<FetchResult> fetch(vesk_part_http::HttpClient client, vesk_part_http::HttpRequest request);

// What the answer to `asked` that should have been a JSON document is
// instead, when its first bytes or its headers say so: nothing at all, an
// HTML or XML page (a network's sign-in page, a proxy's or server's error
// page, all answered with 200), named with its address when redirects led
// to another origin, or a compressed body the map never asked for. Nothing
// when they do not.
// It is added to the JSON reader's text, which for such an answer only says
// where reading stopped.
std::optional<std::string> why_not_json(const vesk_part_http::HttpResponse& response, std::string_view asked);

}  // namespace vesk_piece_map_canvas
