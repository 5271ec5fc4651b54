#pragma once
// The seam between the client and its transports.
//
// A backend receives a `PreparedRequest` and reports everything that happens
// to it as `ExchangeEvent`s through the `ExchangeSink` it was given, on its
// own thread; it never fails synchronously. Body chunks are paced by credits:
// a transfer starts with none and delivers one chunk per credit granted
// through its `ExchangeHandle`, holding the transfer while it has none.
//
// Ownership: the client's sink holds the exchange and the exchange holds the
// handle, so a backend drops its sink after delivering the final event
// (`Complete` or `Failed`; `Closed` or `Error` for a WebSocket). Dropping a
// handle never cancels its transfer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/async/once_function.h"
#include "vesk/part_http/client/http_error.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/transfer_metrics.h"
#include "vesk/process/result.h"

namespace vesk_part_http {

// Only 1 counts as set.
struct NetworkStatus {
    TriState expensive = kTriUnknown;
    TriState constrained = kTriUnknown;
    bool operator==(const NetworkStatus&) const = default;
};

// Fifteen flags by position; the unnamed ones mean nothing to the client.
struct BackendCapabilities {
    bool flag_0 = false;
    bool flag_1 = false;
    // Reports UploadProgress events (else the recorder counts the body as
    // sent when the head arrives).
    bool upload_progress = false;
    // Hands 3xx responses to the client instead of following them.
    bool client_redirects = false;
    // Receives authentication challenges itself and reports them.
    bool backend_challenges = false;
    bool flag_5 = false;
    // Reports the server's certificate chain, which pins need.
    bool server_trust = false;
    bool client_certificates = false;
    // Keeps its own cookies, so the client needs no jar.
    bool native_cookies = false;
    bool flag_9 = false;
    bool flag_10 = false;
    bool websockets = false;
    bool flag_12 = false;
    bool flag_13 = false;
    bool flag_14 = false;

    bool operator==(const BackendCapabilities&) const = default;
};

struct PreparedBody {
    struct Empty {};
    struct InMemory {
        SharedBytes bytes;
    };
    struct File {
        std::string path;
        std::uint64_t size = 0;  // as the file system reported it when prepared
    };
    struct Stream {
        std::optional<std::uint64_t> length;
        std::shared_ptr<SharedBodyReader> reader;
    };
    std::variant<Empty, InMemory, File, Stream> content;

    // 0 for Empty, the byte count, the recorded file size, or the stated
    // stream length (0 when unknown).
    std::uint64_t size() const;
};

struct PreparedRequest {
    std::string method;   // the wire name
    std::string url;      // the serialization of the parsed URL
    Headers headers;      // in sending order
    std::vector<std::string> subprotocols;
    PreparedBody body;
    std::chrono::nanoseconds connect_timeout{std::chrono::seconds(30)};
    // The request's own whole-exchange limit, which replaces the backend's
    // whole-transfer limit for it; none: the backend's applies.
    std::optional<std::chrono::nanoseconds> timeout;
};

struct ResponseHead {
    std::optional<std::uint64_t> content_length;
    Headers headers;
    std::string effective_url;
    std::uint16_t status = 0;
};

struct BodyChunk {
    Bytes bytes;
};

struct UploadProgress {
    bool total_known = false;
    std::uint64_t total = 0;
    std::uint64_t sent = 0;
};

// The server's certificates as the backend received them.
struct ServerCertificates {
    std::string host;
    std::vector<Bytes> chain;  // DER, in the backend's order
    std::optional<std::string> description;
    bool default_trusted = false;
};

// An authentication challenge the backend received itself.
struct BackendChallenge {
    std::string host;
    std::optional<std::string> realm;
    std::string scheme;           // as the server named it: "Basic", "Digest", ...
    std::uint32_t failures = 0;   // how often the backend's own answers failed
    std::uint16_t port = 0;
    bool is_proxy = false;
};

struct Verification {
    std::uint64_t token = 0;  // identifies the event to the backend's answer
    std::variant<ServerCertificates, BackendChallenge> subject;
};

struct Complete {};

struct Failed {
    HttpError error;
};

using ExchangeEvent =
    std::variant<ResponseHead, BodyChunk, UploadProgress, Verification, TransferMetrics, Complete, Failed>;

// True for the events after which a backend delivers nothing more.
bool is_final(const ExchangeEvent& event);

using ExchangeSink = std::shared_ptr<const std::function<void(ExchangeEvent)>>;

template <typename F>
ExchangeSink make_exchange_sink(F f) {
    return std::make_shared<const std::function<void(ExchangeEvent)>>(std::move(f));
}

struct ChallengeResponse {
    enum class Kind : std::uint8_t {
        Default,      // apply your default handling
        Cancel,       // cancel the challenged transfer
        Accept,       // trust the server's certificate chain
        Reject,       // do not trust it
        Credentials,  // answer your challenge with `user` and `password`
    };
    Kind kind = Kind::Default;
    std::string user;
    std::string password;

    bool operator==(const ChallengeResponse&) const = default;
};

class ExchangeHandle {
public:
    virtual ~ExchangeHandle() = default;
    virtual void grant_credits(std::uint32_t count) = 0;
    virtual void answer_challenge(std::uint64_t token, ChallengeResponse answer) = 0;
    // Ends the transfer; unknown or finished transfers are left alone.
    virtual void cancel() = 0;
};

struct WsMessage {
    struct Text {
        std::string text;
    };
    struct Binary {
        Bytes bytes;
    };
    struct Close {
        std::uint16_t code = 1000;
        std::string reason;
    };
    std::variant<Text, Binary, Close> content;

    static WsMessage text(std::string text) { return {Text{std::move(text)}}; }
    static WsMessage binary(Bytes bytes) { return {Binary{std::move(bytes)}}; }
    static WsMessage close(std::uint16_t code, std::string reason) {
        return {Close{code, std::move(reason)}};
    }

    // The byte length of a Text or Binary message's data; 0 for Close.
    std::size_t data_size() const;
};

struct WsOpen {
    std::optional<std::string> protocol;  // the subprotocol the server chose
};
struct WsReceived {
    WsMessage message;  // Text or Binary
};
struct WsClosed {
    std::uint16_t code = 1000;
    std::string reason;
};
struct WsFailed {
    HttpError error;
};

using WsEvent = std::variant<WsOpen, WsReceived, WsClosed, WsFailed>;

using WebSocketSink = std::shared_ptr<const std::function<void(WsEvent)>>;

template <typename F>
WebSocketSink make_websocket_sink(F f) {
    return std::make_shared<const std::function<void(WsEvent)>>(std::move(f));
}

// Answers a send or a ping: success or the error.
using WsCallback = vesk_async::OnceFunction<void(vesk_process::Status<HttpError>)>;

class WebSocketHandle {
public:
    virtual ~WebSocketHandle() = default;
    virtual void send(WsMessage message, WsCallback on_sent) = 0;
    virtual void ping(WsCallback on_done) = 0;
    virtual void close(std::uint16_t code, std::string reason) = 0;
    // One credit per delivered Text or Binary message.
    virtual void grant_credits(std::uint32_t count) = 0;
};

class HttpBackend {
public:
    virtual ~HttpBackend() = default;
    virtual NetworkStatus network_status() = 0;
    virtual BackendCapabilities capabilities() = 0;
    virtual std::shared_ptr<ExchangeHandle> start_exchange(PreparedRequest request, ExchangeSink sink) = 0;
    virtual std::shared_ptr<WebSocketHandle> open_websocket(PreparedRequest request, WebSocketSink sink) = 0;
};

}  // namespace vesk_part_http
