#pragma once
// One easy handle's state on the worker thread, and the callbacks libcurl
// calls with it as their user data.
//
// Everything here runs on the worker thread. Nothing may unwind into
// libcurl: each callback body is contained, and a failure inside one becomes
// the callback's abort return, so libcurl ends the transfer with an error.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "linux/curl_library.h"
#include "vesk/part_http/client/backend.h"

namespace vesk_part_http::detail {

// A head longer than this in total ends the transfer: libcurl of this age
// bounds each line (100 KiB) but not their sum.
inline constexpr std::size_t kMaxResponseHead = 300 * 1024;
inline constexpr std::string_view kHeadTooLarge = "the response head is too large";
inline constexpr std::string_view kBodyEndedShort = "the request body ended before its declared length";
inline constexpr std::string_view kStreamNotRewound = "the request body stream cannot be sent again";

struct BytesSource {
    SharedBytes bytes;
    std::size_t position = 0;
};
// A file or a reader is read no further than the length the request
// declared: libcurl sends whatever the read callback gives, and bytes past
// the Content-Length would reach the server as the start of the next
// request on the connection.
struct FileSource {
    int fd = -1;
    std::uint64_t left = 0;
    std::uint64_t size = 0;  // the declared length, from which `left` counts down
};
struct ReaderSource {
    std::unique_ptr<BodyReader> reader;
    std::optional<std::uint64_t> left;  // none: sent chunked, no length
    std::uint64_t given = 0;            // bytes handed to libcurl so far
};
// What the read callback serves.
using BodySource = std::variant<std::monostate, BytesSource, FileSource, ReaderSource>;

struct PendingSend {
    WsMessage message;
    WsCallback on_sent;
};

class Transfer {
public:
    Transfer(const CurlLibrary& lib, CURL* easy, std::string url) : lib(&lib), easy(easy), request_url(std::move(url)) {}
    // Frees the header list, then the easy handle, then closes the body
    // file; the sinks and the body go last.
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Hands `event` to the exchange sink (contained); after a final event
    // the sink is released, so nothing further reaches it.
    void deliver(ExchangeEvent event);
    // Hands `event` to the WebSocket sink (contained).
    void deliver_ws(WsEvent event);
    // Delivers the head held back (below), if any.
    void release_head();

    const CurlLibrary* lib;
    CURL* easy;
    std::uint64_t id = 0;
    curl_slist* header_list = nullptr;
    std::string request_url;
    Headers headers;
    // Header bytes seen before the head was delivered, interim heads included.
    std::size_t head_bytes = 0;
    Bytes message;
    int message_flags = 0;
    // A WebSocket message has begun and its last frame has not come yet.
    bool in_message = false;
    // A WebSocket control frame (ping, pong, close) split over receives.
    Bytes control;
    // A WebSocket's messages waiting to be sent. A list: every transfer has
    // one and only WebSockets fill it, and an empty list allocates nothing
    // (an empty deque does).
    std::list<PendingSend> send_queue;
    std::optional<std::string> subprotocol;
    // The subprotocols a WebSocket asked for; the server may choose only one of these.
    std::vector<std::string> subprotocols_asked;
    BodySource body;
    ExchangeSink sink;
    WebSocketSink ws_sink;
    std::uint64_t upload_reported = 0;
    std::uint32_t credits = 0;
    curl_socket_t socket = CURL_SOCKET_BAD;
    std::uint16_t status = 0;
    bool is_websocket = false;
    bool added = false;
    bool head_delivered = false;
    // A 417 head, held until it is plain that libcurl does not send the
    // request again in this transfer (it does so after a 417 to its own
    // "Expect: 100-continue"): a second status line replaces it, a body
    // byte or the transfer's end delivers it.
    std::optional<ResponseHead> held_head;
    bool paused = false;
    // The worker's count of paused transfers, which this one is in while
    // `paused` is set; null outside a worker.
    std::atomic<int>* paused_count = nullptr;
    bool ws_connected = false;
    // Its handle may serve a later transfer once this one has completed.
    bool reusable = false;
    // The error a callback ended the transfer with; it replaces the result
    // code libcurl then reports.
    std::optional<HttpError> failure;
    // A WebSocket waits this long for the server's answer to its close.
    std::chrono::nanoseconds connect_timeout{0};
    std::optional<std::chrono::steady_clock::time_point> close_deadline;
};

// The callbacks (user data: the Transfer).
std::size_t curl_header_callback(char* buffer, std::size_t size, std::size_t count, void* transfer);
std::size_t curl_write_callback(char* buffer, std::size_t size, std::size_t count, void* transfer);
std::size_t curl_read_callback(char* buffer, std::size_t size, std::size_t count, void* transfer);
// libcurl sends a body again from an earlier offset when it retries a
// request on a fresh connection (a reused one closed unanswered); bytes and
// files start over there, a reader cannot and fails the transfer.
int curl_seek_callback(void* transfer, curl_off_t offset, int origin);
int curl_xferinfo_callback(void* transfer, curl_off_t download_total, curl_off_t download_now,
                           curl_off_t upload_total, curl_off_t upload_now);

HttpError http_error_from_curl(const CurlLibrary& lib, CURLcode code);

// The error a transfer that libcurl ended with `code` reports. libcurl
// refuses a single header line over its own bound (100 KiB) as out of
// memory (older versions) or as too large (newer ones); before the head has
// arrived either means the head was too large, as the total bound says.
HttpError transfer_error(const CurlLibrary& lib, const Transfer& transfer, CURLcode code);

// The metrics of a finished transfer, from libcurl's information queries.
TransferMetrics transfer_metrics(const CurlLibrary& lib, CURL* easy);

// The length a head announces: none under a transfer coding, under a
// content encoding other than "identity", without a Content-Length, or when
// it is not a plain number.
std::optional<std::uint64_t> announced_content_length(const Headers& headers);

// Unicode White_Space around `text` removed.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace vesk_part_http::detail
