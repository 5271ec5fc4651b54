// Response heads as a server sends them, line by line, through the header
// callback the libcurl backend gives libcurl, then the rest as body data:
// status lines, interim heads, header lines and lengths of any shape must
// end in a head, no head or the size refusal, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "linux/curl_transfer.h"

namespace {

using vesk_part_http::detail::CurlLibrary;
using vesk_part_http::detail::Transfer;

CURLcode no_info(CURL*, CURLINFO, ...) { return CURLE_UNKNOWN_OPTION; }

const CurlLibrary& library() {
    static const CurlLibrary lib = [] {
        CurlLibrary l;
        l.loaded = true;
        l.fn.easy_getinfo = no_info;
        return l;
    }();
    return lib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Transfer transfer(library(), nullptr, "http://127.0.0.1/fuzz");
    // A leading "W" makes it a WebSocket upgrade's head.
    transfer.is_websocket = !input.empty() && input[0] == 'W';
    if (transfer.is_websocket) input.erase(0, 1);
    std::size_t delivered = 0;
    transfer.sink = vesk_part_http::make_exchange_sink([&delivered](vesk_part_http::ExchangeEvent) { ++delivered; });
    std::size_t at = 0;
    while (at < input.size() && !transfer.head_delivered) {
        std::size_t end = input.find('\n', at);
        end = end == std::string::npos ? input.size() : end + 1;
        std::string line = input.substr(at, end - at);
        if (vesk_part_http::detail::curl_header_callback(line.data(), 1, line.size(), &transfer) != line.size()) break;
        at = end;
    }
    transfer.credits = 2;
    std::string rest = input.substr(at);
    vesk_part_http::detail::curl_write_callback(rest.data(), 1, rest.size(), &transfer);
    return 0;
}
