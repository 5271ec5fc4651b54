#pragma once
// What a completed exchange yields.

#include <cstdint>
#include <optional>
#include <string>

#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/transfer_metrics.h"

namespace vesk_part_http {

struct HttpResponse {
    std::uint16_t status = 0;
    // The effective URL of the final attempt.
    std::string url;
    Headers headers;
    Bytes body;
    // Of the final attempt; none when the exchange was gone when the body ended.
    std::optional<TransferMetrics> metrics;

    // The body as UTF-8, each ill-formed sequence replaced by U+FFFD.
    std::string text() const;
};

}  // namespace vesk_part_http
