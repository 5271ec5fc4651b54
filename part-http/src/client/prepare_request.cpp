#include "vesk/part_http/client/prepare_request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include <fmt/format.h>

#include "vesk/part_http/client/url.h"

namespace vesk_part_http {
namespace {

using vesk_process::Err;
using vesk_process::Result;

bool has_header(const Headers& headers, std::string_view name) { return find_header(headers, name) != nullptr; }

// RFC 9110 tchar.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool has_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The name as a message can show it: control bytes and bytes above ASCII as
// \xNN, so the error text itself carries no line breaks.
std::string escape_for_message(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f || c == '\\') out += fmt::format("\\x{:02x}", b);
        else out.push_back(c);
    }
    return out;
}

// RFC 2046 bchars, the last of which is not a space.
bool is_valid_boundary(std::string_view boundary) {
    if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
    for (char c : boundary) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

std::string_view trim_unicode_space(std::string_view text) {
    // The URL parser trims C0 controls and spaces itself; what is left are
    // the other Unicode spaces callers paste around a URL.
    auto is_space_at_front = [](std::string_view s) -> std::size_t {
        const auto b0 = static_cast<unsigned char>(s[0]);
        if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
        if (s.size() >= 2 && b0 == 0xc2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xa0)) return 2;
        if (s.size() >= 3 && b0 == 0xe3 && static_cast<unsigned char>(s[1]) == 0x80 && static_cast<unsigned char>(s[2]) == 0x80) return 3;
        if (s.size() >= 3 && b0 == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80) {
            const auto b2 = static_cast<unsigned char>(s[2]);
            if (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) return 3;
        }
        if (s.size() >= 3 && b0 == 0xe2 && static_cast<unsigned char>(s[1]) == 0x81 && static_cast<unsigned char>(s[2]) == 0x9f) return 3;
        if (s.size() >= 3 && b0 == 0xe1 && static_cast<unsigned char>(s[1]) == 0x9a && static_cast<unsigned char>(s[2]) == 0x80) return 3;
        return 0;
    };
    while (!text.empty()) {
        const std::size_t n = is_space_at_front(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        std::size_t n = 0;
        for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
            const std::string_view tail = text.substr(text.size() - len);
            if (is_space_at_front(tail) == len) {
                n = len;
                break;
            }
        }
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

std::string os_error_text(int error) { return std::strerror(error); }

// A FIFO has no size to declare, and opening one waits until a writer comes,
// which may be never: a body from one is refused before anything opens it.
std::optional<HttpError> unusable_body_file(const std::string& path, const struct stat& info) {
    if (!S_ISFIFO(info.st_mode)) return std::nullopt;
    return HttpError::other(fmt::format("{} is not a regular file", path));
}

// Bytes held in memory.
class BytesReader final : public BodyReader {
public:
    explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
    StreamRead read(std::span<std::uint8_t> buffer) override {
        const std::size_t count = std::min(buffer.size(), bytes_.size() - offset_);
        if (count == 0) return {StreamRead::Kind::End, 0, {}};
        std::memcpy(buffer.data(), bytes_.data() + offset_, count);
        offset_ += count;
        return {StreamRead::Kind::Data, count, {}};
    }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

// A file's bytes up to the size it had when the body was measured: a file
// that grew meanwhile would push the parts after it, and the closing
// delimiter, past the length the request declares.
class FileReader final : public BodyReader {
public:
    FileReader(std::FILE* file, std::uint64_t size) : file_(file), left_(size) {}
    ~FileReader() override { std::fclose(file_); }
    StreamRead read(std::span<std::uint8_t> buffer) override {
        const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left_));
        if (most == 0) return {StreamRead::Kind::End, 0, {}};
        const std::size_t count = std::fread(buffer.data(), 1, most, file_);
        left_ -= count;
        if (count > 0) return {StreamRead::Kind::Data, count, {}};
        if (std::ferror(file_)) return {StreamRead::Kind::Failed, 0, os_error_text(errno)};
        return {StreamRead::Kind::End, 0, {}};
    }

private:
    std::FILE* file_;
    std::uint64_t left_;
};

// Readers one after another.
class ChainReader final : public BodyReader {
public:
    explicit ChainReader(std::deque<std::unique_ptr<BodyReader>> readers) : readers_(std::move(readers)) {}
    StreamRead read(std::span<std::uint8_t> buffer) override {
        while (!readers_.empty()) {
            StreamRead result = readers_.front()->read(buffer);
            if (result.kind != StreamRead::Kind::End) return result;
            readers_.pop_front();
        }
        return {StreamRead::Kind::End, 0, {}};
    }

private:
    std::deque<std::unique_ptr<BodyReader>> readers_;
};

constexpr std::string_view kBoundaryInContent = "the multipart boundary occurs in a part's content";

// Looks for the delimiter that ends a part ("\r\n--" and the boundary) in
// the content of a part, fed in pieces. Content that holds it would end its
// part there for the server, and what follows would be read as parts the
// caller never wrote. The part's head ends with "\r\n", so the content is
// searched as if it began with those two bytes.
class DelimiterScan {
public:
    explicit DelimiterScan(std::string_view boundary)
        : delimiter_(fmt::format("\r\n--{}", boundary)), tail_("\r\n") {}

    // Whether the content so far holds the delimiter.
    bool feed(std::string_view data) {
        if (found_ || data.empty()) return found_;
        // A delimiter that starts in the bytes kept from before ends within
        // the first delimiter-length - 1 bytes of `data`.
        const std::size_t keep = delimiter_.size() - 1;
        std::string joint = tail_;
        joint.append(data.substr(0, std::min(data.size(), keep)));
        found_ = joint.find(delimiter_) != std::string::npos || data.find(delimiter_) != std::string_view::npos;
        if (data.size() >= keep) {
            tail_.assign(data.substr(data.size() - keep));
        } else {
            tail_ = joint.substr(joint.size() - std::min(joint.size(), keep));
        }
        return found_;
    }

private:
    std::string delimiter_;
    std::string tail_;
    bool found_ = false;
};

// A file part's content, refused as it is read once it turns out to hold
// the delimiter; the upload then fails instead of sending a body the server
// would split in the wrong places.
class DelimiterCheckedReader final : public BodyReader {
public:
    DelimiterCheckedReader(std::unique_ptr<BodyReader> inner, std::string_view boundary)
        : inner_(std::move(inner)), scan_(boundary) {}
    StreamRead read(std::span<std::uint8_t> buffer) override {
        StreamRead result = inner_->read(buffer);
        if (result.kind == StreamRead::Kind::Data &&
            scan_.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), result.count))) {
            return {StreamRead::Kind::Failed, 0, std::string(kBoundaryInContent)};
        }
        return result;
    }

private:
    std::unique_ptr<BodyReader> inner_;
    DelimiterScan scan_;
};

std::string escape_disposition(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out.push_back(c);
    }
    return out;
}

Result<PreparedBody, HttpError> multipart_body(const RequestBody::Multipart& multipart) {
    if (!is_valid_boundary(multipart.boundary)) return Err(HttpError::other("invalid multipart boundary"));
    for (const auto& part : multipart.parts) {
        if (has_line_break_or_nul(part.name)) return Err(HttpError::other("invalid multipart part name"));
        if (part.filename && has_line_break_or_nul(*part.filename)) {
            return Err(HttpError::other("invalid multipart part filename"));
        }
        if (part.content_type && has_line_break_or_nul(*part.content_type)) {
            return Err(HttpError::other("invalid multipart part content type"));
        }
    }
    std::deque<std::unique_ptr<BodyReader>> readers;
    std::uint64_t length = 0;
    for (const auto& part : multipart.parts) {
        std::string head = fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"", multipart.boundary,
                                       escape_disposition(part.name));
        if (part.filename) head += fmt::format("; filename=\"{}\"", escape_disposition(*part.filename));
        head += "\r\n";
        if (part.content_type) head += fmt::format("Content-Type: {}\r\n", *part.content_type);
        head += "\r\n";
        length += head.size() + 2;
        readers.push_back(std::make_unique<BytesReader>(std::move(head)));
        if (const auto* bytes = std::get_if<Bytes>(&part.content)) {
            if (DelimiterScan(multipart.boundary)
                    .feed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
                return Err(HttpError::other(std::string(kBoundaryInContent)));
            }
            length += bytes->size();
            readers.push_back(std::make_unique<BytesReader>(std::string(bytes->begin(), bytes->end())));
        } else {
            const auto& path = std::get<MultipartPart::File>(part.content).path;
            // The open must not wait: a named pipe without a writer would hold
            // the caller until one came. The reads wait as they did.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return Err(HttpError::other(os_error_text(errno)));
            if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            std::FILE* file = ::fdopen(fd, "rb");
            if (!file) {
                const int error = errno;
                ::close(fd);
                return Err(HttpError::other(os_error_text(error)));
            }
            struct stat info {};
            if (::fstat(fileno(file), &info) != 0) {
                const int error = errno;
                std::fclose(file);
                return Err(HttpError::other(os_error_text(error)));
            }
            if (auto refused = unusable_body_file(path, info)) {
                std::fclose(file);
                return Err(std::move(*refused));
            }
            auto reader = std::make_unique<FileReader>(file, std::uint64_t(info.st_size));
            length += std::uint64_t(info.st_size);
            readers.push_back(std::make_unique<DelimiterCheckedReader>(std::move(reader), multipart.boundary));
        }
        readers.push_back(std::make_unique<BytesReader>("\r\n"));
    }
    std::string closing = fmt::format("--{}--\r\n", multipart.boundary);
    length += closing.size();
    readers.push_back(std::make_unique<BytesReader>(std::move(closing)));
    auto reader = std::make_shared<SharedBodyReader>(std::make_unique<ChainReader>(std::move(readers)));
    return PreparedBody{PreparedBody::Stream{length, std::move(reader)}};
}

// The length the body will have on the wire, when it is known before it is
// sent.
std::optional<std::uint64_t> known_length(const PreparedBody& body) {
    if (std::holds_alternative<PreparedBody::Empty>(body.content)) return 0;
    if (const auto* bytes = std::get_if<PreparedBody::InMemory>(&body.content))
        return bytes->bytes ? bytes->bytes->size() : 0;
    if (const auto* file = std::get_if<PreparedBody::File>(&body.content)) return file->size;
    return std::get<PreparedBody::Stream>(body.content).length;
}

// A Content-Length of the caller's replaces the one the backend would write
// from the body. One that differs from the body would frame it wrongly for
// the server: the bytes past it would be read as the next request on the
// connection, and a body shorter than it would leave the server waiting.
// A stream of unknown length takes the caller's length as its own: sent
// without one it would go chunked, and a Content-Length beside chunked
// framing lets a server that goes by the length read the chunk sizes as the
// body and the rest as another request.
vesk_process::Status<HttpError> apply_declared_length(const Headers& headers, PreparedBody& body) {
    std::optional<std::uint64_t> length = known_length(body);
    for (const auto& [name, value] : headers) {
        if (!header_name_equals(name, "content-length")) continue;
        std::string_view digits = value;
        while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
        std::uint64_t declared = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), declared);
        const bool parsed =
            !digits.empty() && digits.front() != '-' && error == std::errc() && end == digits.data() + digits.size();
        if (!length) {
            if (!parsed) {
                return Err(HttpError::other(
                    fmt::format("the Content-Length header \"{}\" is not a length", escape_for_message(value))));
            }
            std::get<PreparedBody::Stream>(body.content).length = declared;
            length = declared;
            continue;
        }
        if (!parsed || declared != *length) {
            return Err(HttpError::other(
                fmt::format("the Content-Length header \"{}\" does not match the body's {} bytes",
                            escape_for_message(value), *length)));
        }
    }
    return vesk_process::Unit{};
}

vesk_process::Status<HttpError> check_header(const Header& header) {
    if (!is_token(header.first) || has_line_break_or_nul(header.second)) {
        return Err(HttpError::other("invalid request header: " + escape_for_message(header.first)));
    }
    return vesk_process::Unit{};
}

}  // namespace

Result<PreparedRequest, HttpError> prepare_request(const ExchangeContext& context, HttpRequest request,
                                                   DefaultCredentials defaults) {
    const ClientState& client = *context.client;
    auto url = Url::parse(trim_unicode_space(request.url));
    if (!url || (url->scheme() != "http" && url->scheme() != "https") || !url->has_host() || url->host().empty()) {
        return Err(HttpError::bad_url(request.url));
    }

    if ((!request.allow_expensive || !request.allow_constrained) && !is_loopback_host(url->host())) {
        const NetworkStatus status = context.backend->network_status();
        if (!request.allow_expensive && status.expensive == kTriYes) {
            return Err(HttpError::network_restricted(NetworkRestriction::Expensive));
        }
        if (!request.allow_constrained && status.constrained == kTriYes) {
            return Err(HttpError::network_restricted(NetworkRestriction::Constrained));
        }
    }

    Headers headers;
    headers.reserve(client.default_headers.size() + request.headers.size() + 2);
    for (const auto& header : client.default_headers) {
        if (defaults == DefaultCredentials::Withhold &&
            (header_name_equals(header.first, "authorization") || header_name_equals(header.first, "proxy-authorization") ||
             header_name_equals(header.first, "cookie")))
            continue;
        if (!has_header(request.headers, header.first)) headers.push_back(header);
    }
    for (auto& header : request.headers) headers.push_back(std::move(header));
    for (const auto& header : headers) {
        if (auto checked = check_header(header); !checked) return Err(checked.error());
    }
    if (context.cookie_jar && !has_header(headers, "cookie")) {
        if (auto cookie = context.cookie_jar->cookie_header_for(*url)) {
            // The jar refuses cookies with control bytes; the composed header
            // still passes the check every other header passed.
            Header composed{"Cookie", std::move(*cookie)};
            if (auto checked = check_header(composed); !checked) return Err(checked.error());
            headers.push_back(std::move(composed));
        }
    }

    PreparedBody body;
    if (auto* bytes = std::get_if<RequestBody::InMemory>(&request.body.content)) {
        body.content = PreparedBody::InMemory{bytes->bytes};
    } else if (auto* file = std::get_if<RequestBody::File>(&request.body.content)) {
        struct stat info {};
        if (::stat(file->path.c_str(), &info) != 0) return Err(HttpError::other(os_error_text(errno)));
        if (auto refused = unusable_body_file(file->path, info)) return Err(std::move(*refused));
        body.content = PreparedBody::File{file->path, std::uint64_t(info.st_size)};
    } else if (auto* stream = std::get_if<RequestBody::Stream>(&request.body.content)) {
        body.content = PreparedBody::Stream{stream->length, stream->reader};
    } else if (auto* multipart = std::get_if<RequestBody::Multipart>(&request.body.content)) {
        auto prepared = multipart_body(*multipart);
        if (!prepared) return Err(std::move(prepared).error());
        body = std::move(*prepared);
        if (!has_header(headers, "content-type")) {
            headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + multipart->boundary);
        }
    }

    if (auto checked = apply_declared_length(headers, body); !checked) return Err(checked.error());

    return PreparedRequest{
        .method = std::string(wire_name(request.method)),
        .url = url->href(),
        .headers = std::move(headers),
        .subprotocols = std::move(request.subprotocols),
        .body = std::move(body),
        .connect_timeout = request.connect_timeout.value_or(client.connect_timeout),
        .timeout = request.timeout,
    };
}

}  // namespace vesk_part_http
