#pragma once
// The request a caller builds and moves into the client.
//
//     HttpRequest request = HttpRequest(url).header("Range", "bytes=0-1023");
//
// A request is copied for each attempt of its exchange: texts, lists and
// multipart parts are copied, while a Bytes or Stream body and the progress
// callable are shared between the copies.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_part_http {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

// Header names are compared without regard to ASCII case.
bool header_name_equals(std::string_view a, std::string_view b);
// The value of the first header of that name, or null.
const std::string* find_header(const Headers& headers, std::string_view name);

enum class HttpMethod : std::uint8_t {
    Get, Post, Put, Delete, Patch, Head, Options, Propfind, Proppatch, Mkcol, Copy, Move, Lock,
    Unlock, Report,
};

// What goes on the wire and what simulated routes match: "GET", "PROPFIND", ...
std::string_view wire_name(HttpMethod method);

// One read of a streamed body into the caller's buffer.
struct StreamRead {
    enum class Kind : std::uint8_t {
        Data,         // `count` bytes were written to the buffer (at least 1)
        End,          // the body is complete
        Interrupted,  // nothing now; read again
        Failed,       // the body cannot be produced: `error` says why
    };
    Kind kind = Kind::End;
    std::size_t count = 0;
    std::string error;
};

// The source of a streamed body. Called from the backend's thread.
class BodyReader {
public:
    virtual ~BodyReader() = default;
    virtual StreamRead read(std::span<std::uint8_t> buffer) = 0;
};

// A stream body's reader, shared by every copy of the request and taken by
// the first attempt that reads it; later attempts find nothing to take.
class SharedBodyReader {
public:
    explicit SharedBodyReader(std::unique_ptr<BodyReader> reader) : reader_(std::move(reader)) {}

    std::unique_ptr<BodyReader> take() {
        std::lock_guard lock(mutex_);
        return std::move(reader_);
    }

private:
    std::mutex mutex_;
    std::unique_ptr<BodyReader> reader_;
};

struct MultipartPart {
    struct File {
        std::string path;
    };
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::variant<Bytes, File> content;
};

struct RequestBody {
    struct Empty {};
    struct InMemory {
        SharedBytes bytes;
    };
    struct File {
        std::string path;
    };
    struct Stream {
        std::optional<std::uint64_t> length;
        std::shared_ptr<SharedBodyReader> reader;
    };
    struct Multipart {
        std::string boundary;
        std::vector<MultipartPart> parts;
    };
    std::variant<Empty, InMemory, File, Stream, Multipart> content;

    static RequestBody empty() { return {}; }
    static RequestBody bytes(Bytes data) {
        return {InMemory{std::make_shared<const Bytes>(std::move(data))}};
    }
    static RequestBody bytes(std::string_view data) {
        return bytes(Bytes(data.begin(), data.end()));
    }
    static RequestBody file(std::string path) { return {File{std::move(path)}}; }
    static RequestBody stream(std::optional<std::uint64_t> length, std::unique_ptr<BodyReader> reader) {
        return {Stream{length, std::make_shared<SharedBodyReader>(std::move(reader))}};
    }
    static RequestBody multipart(std::string boundary, std::vector<MultipartPart> parts) {
        return {Multipart{std::move(boundary), std::move(parts)}};
    }
};

// Upload progress: bytes sent so far and the total when known.
using ProgressCallback =
    std::shared_ptr<const std::function<void(std::uint64_t sent, std::optional<std::uint64_t> total)>>;

struct HttpRequest {
    HttpRequest() = default;
    explicit HttpRequest(std::string url_text) : url(std::move(url_text)) {}

    // Appends (name, value) after the headers already there; nothing is
    // validated and a header of the same name is not replaced.
    HttpRequest header(std::string name, std::string value) && {
        headers.emplace_back(std::move(name), std::move(value));
        return std::move(*this);
    }
    HttpRequest header(std::string name, std::string value) const& {
        HttpRequest copy = *this;
        return std::move(copy).header(std::move(name), std::move(value));
    }

    // As the caller wrote it; parsed when the exchange is prepared.
    std::string url;
    HttpMethod method = HttpMethod::Get;
    Headers headers;
    std::vector<std::string> subprotocols;
    RequestBody body;
    // None: the client's own time-outs apply.
    std::optional<std::chrono::nanoseconds> connect_timeout;
    std::optional<std::chrono::nanoseconds> timeout;
    ProgressCallback progress;
    bool allow_expensive = true;
    bool allow_constrained = true;
};

}  // namespace vesk_part_http
