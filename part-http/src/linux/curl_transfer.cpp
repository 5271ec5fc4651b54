#include "linux/curl_transfer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vesk/process/ffi_guard.h"
#include "vesk/process/utf8.h"

namespace vesk_part_http::detail {

namespace {

// The code point starting at text[i] and its length; `text` is well formed.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    unsigned char first = byte(0);
    if (first < 0x80) return {first, 1};
    if (first < 0xE0 && i + 1 < text.size()) return {char32_t((first & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
    if (first < 0xF0 && i + 2 < text.size())
        return {char32_t((first & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
    if (i + 3 < text.size())
        return {char32_t((first & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
                4};
    return {0xFFFD, 1};
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

// The second piece of `text` between runs of Unicode white space (a status
// line's code), or nothing.
std::optional<std::string_view> second_unicode_word(std::string_view text) {
    int piece = 0;
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = code_point_at(text, i);
        if (is_unicode_space(c)) {
            if (start != std::string_view::npos && ++piece == 2) return text.substr(start, i - start);
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += length;
    }
    if (start != std::string_view::npos && ++piece == 2) return text.substr(start);
    return std::nullopt;
}

// Digits with an optional leading "+", nothing else, within T's range.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Transfer& transfer_of(void* data) { return *static_cast<Transfer*>(data); }

std::size_t on_header_line(Transfer& t, std::string_view raw) {
    std::size_t given = raw.size();
    if (!t.head_delivered) {
        t.head_bytes += given;
        if (t.head_bytes > kMaxResponseHead) {
            t.failure = HttpError::other(std::string(kHeadTooLarge));
            return 0;
        }
    }
    // A well-formed line (nearly every one is ASCII) is read where libcurl
    // holds it, since decoding would copy it unchanged; only a line with
    // ill-formed bytes is decoded, with those replaced, into a copy.
    std::string decoded;
    std::string_view line = raw;
    if (!vesk_process::is_valid_utf8(raw)) line = decoded = vesk_process::decode_utf8_lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

    if (line.empty()) {
        if (t.head_delivered || t.held_head || !(t.status >= 200 || t.status == 101)) return given;
        t.head_delivered = true;
        if (t.is_websocket) {
            const std::string* protocol = find_header(t.headers, "sec-websocket-protocol");
            t.subprotocol = protocol ? std::optional<std::string>(*protocol) : std::nullopt;
            return given;
        }
        Headers headers = std::move(t.headers);
        t.headers.clear();
        std::string url = get_text(*t.lib, t.easy, CURLINFO_EFFECTIVE_URL).value_or(t.request_url);
        auto length = announced_content_length(headers);
        ResponseHead head{length, std::move(headers), std::move(url), t.status};
        // After a 417 to its own "Expect: 100-continue" libcurl reads no
        // body and sends the request again, and the answer to that is the
        // response; a 417 that stands goes out with its first body byte or
        // at the transfer's end.
        if (t.status == 417) {
            t.head_delivered = false;  // until it is released
            t.held_head = std::move(head);
            return given;
        }
        t.deliver(std::move(head));
        return given;
    }
    if (line.size() >= 5 && line.starts_with("HTTP/")) {
        auto code = second_unicode_word(line);
        t.status = code ? parse_decimal<std::uint16_t>(*code).value_or(0) : 0;
        t.headers.clear();
        t.held_head.reset();
        return given;
    }
    if (t.head_delivered || t.held_head) return given;
    // A line that starts with a blank continues the header before it (the
    // obsolete folding, which libcurl of this age hands on as a line of its
    // own): its text joins that value after a space, as the sender meant,
    // instead of being dropped or read as a header of its own.
    if ((line.front() == ' ' || line.front() == '\t') && !t.headers.empty()) {
        std::string_view more = trim_unicode_space(line);
        std::string& value = t.headers.back().second;
        if (!more.empty() && !value.empty()) value.push_back(' ');
        value.append(more);
        return given;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos) return given;
    t.headers.emplace_back(std::string(trim_unicode_space(line.substr(0, colon))),
                           std::string(trim_unicode_space(line.substr(colon + 1))));
    return given;
}

}  // namespace

Transfer::~Transfer() {
    if (paused && paused_count) paused_count->fetch_sub(1, std::memory_order_seq_cst);
    if (header_list) lib->fn.slist_free_all(header_list);
    if (easy) lib->fn.easy_cleanup(easy);
    if (auto* file = std::get_if<FileSource>(&body); file && file->fd >= 0) ::close(file->fd);
}

void Transfer::deliver(ExchangeEvent event) {
    if (!sink) return;
    ExchangeSink target = sink;
    if (is_final(event)) sink = nullptr;
    vesk_process::ffi_guard([&] { (*target)(std::move(event)); });
}

void Transfer::release_head() {
    if (!held_head) return;
    ResponseHead head = std::move(*held_head);
    held_head.reset();
    head_delivered = true;
    deliver(std::move(head));
}

void Transfer::deliver_ws(WsEvent event) {
    if (!ws_sink) return;
    WebSocketSink target = ws_sink;
    vesk_process::ffi_guard([&] { (*target)(std::move(event)); });
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        auto [c, length] = code_point_at(text, start);
        if (!is_unicode_space(c)) break;
        start += length;
    }
    // The end is found from the back, so a long value costs no more than
    // its trailing blanks: a code point ends where the next lead byte (any
    // byte but a continuation byte) starts.
    std::size_t end = text.size();
    while (end > start) {
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        auto [c, length] = code_point_at(text, lead);
        if (lead + length != end || !is_unicode_space(c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::optional<std::uint64_t> announced_content_length(const Headers& headers) {
    // A transfer coding frames the body itself and overrides any length
    // beside it: that length says nothing of the bytes that come.
    if (find_header(headers, "transfer-encoding")) return std::nullopt;
    if (const std::string* encoding = find_header(headers, "content-encoding"))
        if (!header_name_equals(*encoding, "identity")) return std::nullopt;
    const std::string* length = find_header(headers, "content-length");
    if (!length) return std::nullopt;
    return parse_decimal<std::uint64_t>(trim_unicode_space(*length));
}

std::size_t curl_header_callback(char* buffer, std::size_t size, std::size_t count, void* data) {
    return vesk_process::ffi_guard(std::size_t{0}, [&] {
        return on_header_line(transfer_of(data), std::string_view(buffer, size * count));
    });
}

std::size_t curl_write_callback(char* buffer, std::size_t size, std::size_t count, void* data) {
    return vesk_process::ffi_guard(std::size_t{0}, [&]() -> std::size_t {
        Transfer& t = transfer_of(data);
        std::size_t length = size * count;
        // Before the credit check: the client grants credits once it has
        // the head.
        t.release_head();
        if (t.credits == 0) {
            t.paused = true;
            if (t.paused_count) t.paused_count->fetch_add(1, std::memory_order_seq_cst);
            return CURL_WRITEFUNC_PAUSE;
        }
        --t.credits;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
        t.deliver(BodyChunk{Bytes(bytes, bytes + length)});
        return length;
    });
}

std::size_t curl_read_callback(char* buffer, std::size_t size, std::size_t count, void* data) {
    return vesk_process::ffi_guard(std::size_t{CURL_READFUNC_ABORT}, [&]() -> std::size_t {
        Transfer& t = transfer_of(data);
        std::size_t wanted = size * count;
        struct Read {
            char* buffer;
            std::size_t wanted;
            Transfer& t;
            // The source ran out before the length the request declared:
            // ending the body there would leave the server waiting for the
            // rest, which it would take from the next request on the
            // connection.
            std::size_t ended_short() const { return failed(std::string(kBodyEndedShort)); }
            // libcurl reports an aborted read only as a callback having
            // aborted the transfer; the exchange fails with the reason the
            // body source gave instead.
            std::size_t failed(std::string why) const {
                if (why.empty()) why = "the request body could not be read";
                t.failure = HttpError::other(std::move(why));
                return CURL_READFUNC_ABORT;
            }
            std::size_t operator()(std::monostate&) const { return 0; }
            std::size_t operator()(BytesSource& source) const {
                std::size_t total = source.bytes ? source.bytes->size() : 0;
                std::size_t n = std::min(wanted, total - std::min(total, source.position));
                if (n > 0) std::memcpy(buffer, source.bytes->data() + source.position, n);
                source.position += n;
                return n;
            }
            std::size_t operator()(FileSource& source) const {
                const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, source.left));
                if (most == 0) return 0;
                for (;;) {
                    ssize_t n = ::read(source.fd, buffer, most);
                    if (n == 0) return ended_short();
                    if (n > 0) {
                        source.left -= static_cast<std::uint64_t>(n);
                        return static_cast<std::size_t>(n);
                    }
                    if (errno != EINTR) return failed(std::system_category().message(errno));
                }
            }
            std::size_t operator()(ReaderSource& source) const {
                if (!source.reader) return 0;
                const std::size_t most =
                    source.left ? static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *source.left)) : wanted;
                if (most == 0) return 0;
                auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
                for (;;) {
                    StreamRead read = source.reader->read(std::span<std::uint8_t>(bytes, most));
                    switch (read.kind) {
                    case StreamRead::Kind::Data: {
                        const std::size_t count = std::min(read.count, most);
                        if (source.left) *source.left -= count;
                        source.given += count;
                        return count;
                    }
                    case StreamRead::Kind::End: return source.left ? ended_short() : 0;
                    case StreamRead::Kind::Interrupted: continue;
                    case StreamRead::Kind::Failed: return failed(std::move(read.error));
                    }
                }
            }
        };
        return std::visit(Read{buffer, wanted, t}, t.body);
    });
}

int curl_seek_callback(void* data, curl_off_t offset, int origin) {
    return vesk_process::ffi_guard(int{CURL_SEEKFUNC_FAIL}, [&]() -> int {
        Transfer& t = transfer_of(data);
        if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_FAIL;
        const auto to = static_cast<std::uint64_t>(offset);
        struct Seek {
            std::uint64_t to;
            Transfer& t;
            int operator()(std::monostate&) const { return to == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL; }
            int operator()(BytesSource& source) const {
                const std::size_t total = source.bytes ? source.bytes->size() : 0;
                if (to > total) return CURL_SEEKFUNC_FAIL;
                source.position = static_cast<std::size_t>(to);
                return CURL_SEEKFUNC_OK;
            }
            int operator()(FileSource& source) const {
                if (to > source.size) return CURL_SEEKFUNC_FAIL;
                if (::lseek(source.fd, static_cast<off_t>(to), SEEK_SET) < 0) {
                    t.failure = HttpError::other(std::system_category().message(errno));
                    return CURL_SEEKFUNC_FAIL;
                }
                source.left = source.size - to;
                return CURL_SEEKFUNC_OK;
            }
            int operator()(ReaderSource& source) const {
                // Where the reader already is costs nothing; anything it gave
                // is gone.
                if (to == source.given) return CURL_SEEKFUNC_OK;
                t.failure = HttpError::other(std::string(kStreamNotRewound));
                return CURL_SEEKFUNC_FAIL;
            }
        };
        return std::visit(Seek{to, t}, t.body);
    });
}

int curl_xferinfo_callback(void* data, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
    return vesk_process::ffi_guard(1, [&] {
        Transfer& t = transfer_of(data);
        if (upload_now >= 0 && static_cast<std::uint64_t>(upload_now) > t.upload_reported) {
            t.upload_reported = static_cast<std::uint64_t>(upload_now);
            bool known = upload_total > 0;
            t.deliver(UploadProgress{known, known ? static_cast<std::uint64_t>(upload_total) : 0,
                                     t.upload_reported});
        }
        return 0;
    });
}

HttpError http_error_from_curl(const CurlLibrary& lib, CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT: return HttpError::bad_url(curl_error_text(lib, code));
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return HttpError::dns_failed();
    case CURLE_COULDNT_CONNECT: return HttpError::connect_failed();
    case CURLE_OPERATION_TIMEDOUT: return HttpError::timed_out();
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return HttpError::tls(curl_error_text(lib, code));
    default: return HttpError::other(curl_error_text(lib, code));
    }
}

HttpError transfer_error(const CurlLibrary& lib, const Transfer& transfer, CURLcode code) {
    // CURLE_TOO_LARGE of libcurl 8.6 and later, which these headers predate.
    constexpr int kCurlTooLarge = 100;
    if (!transfer.head_delivered && (code == CURLE_OUT_OF_MEMORY || static_cast<int>(code) == kCurlTooLarge))
        return HttpError::other(std::string(kHeadTooLarge));
    // A proxy (from the environment) that refuses the tunnel to an https
    // server ends the transfer with a plain receive error, which would
    // blame the server; its answer says who refused and why.
    if (!transfer.head_delivered && transfer.easy) {
        const long proxy = get_long(lib, transfer.easy, CURLINFO_HTTP_CONNECTCODE).value_or(0);
        if (proxy >= 300 && proxy <= 999) {
            return HttpError::other(fmt::format("the proxy answered {} when asked for a tunnel to the server{}", proxy,
                                                proxy == 407 ? ": it wants credentials" : ""));
        }
    }
    return http_error_from_curl(lib, code);
}

TransferMetrics transfer_metrics(const CurlLibrary& lib, CURL* easy) {
    using std::chrono::microseconds;
    using std::chrono::nanoseconds;
    auto non_negative = [&](CURLINFO info) -> std::optional<curl_off_t> {
        auto value = get_offset(lib, easy, info);
        if (value && *value >= 0) return value;
        return std::nullopt;
    };
    auto duration = [](curl_off_t us) { return std::chrono::duration_cast<nanoseconds>(microseconds(us)); };

    TransferMetrics m;
    if (auto v = non_negative(CURLINFO_SIZE_UPLOAD_T)) m.upload_bytes = static_cast<std::uint64_t>(*v);
    if (auto v = non_negative(CURLINFO_SIZE_DOWNLOAD_T)) m.download_bytes = static_cast<std::uint64_t>(*v);
    if (auto version = get_long(lib, easy, CURLINFO_HTTP_VERSION)) {
        switch (*version) {
        case CURL_HTTP_VERSION_1_0: m.http_version = "http/1.0"; break;
        case CURL_HTTP_VERSION_1_1: m.http_version = "http/1.1"; break;
        case CURL_HTTP_VERSION_2_0: m.http_version = "h2"; break;
        case CURL_HTTP_VERSION_3: m.http_version = "h3"; break;
        default: break;
        }
    }
    m.primary_address = get_text(lib, easy, CURLINFO_PRIMARY_IP);
    auto lookup = non_negative(CURLINFO_NAMELOOKUP_TIME_T);
    auto connect = get_offset(lib, easy, CURLINFO_CONNECT_TIME_T);
    if (lookup) m.name_lookup = duration(*lookup);
    if (lookup && connect) m.connect = duration(std::max<curl_off_t>(0, *connect - *lookup));
    if (m.connect && connect) {
        auto app = get_offset(lib, easy, CURLINFO_APPCONNECT_TIME_T);
        if (app && *app > 0) m.tls_handshake = duration(std::max<curl_off_t>(0, *app - *connect));
    }
    if (auto v = non_negative(CURLINFO_STARTTRANSFER_TIME_T)) m.first_byte = duration(*v);
    if (auto v = non_negative(CURLINFO_TOTAL_TIME_T)) m.total = duration(*v);
    auto connects = get_long(lib, easy, CURLINFO_NUM_CONNECTS);
    m.connection_reused = !connects ? kTriUnknown : (*connects == 0 ? kTriYes : kTriNo);
    return m;
}

}  // namespace vesk_part_http::detail
