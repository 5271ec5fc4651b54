/*
 * Turns request and response values into text and looks up headers by name. Header lookup rests on
 * one case-insensitive comparison, and method names come from two parallel tables indexed by the
 * enum's numeric value. Error text is built from a kind plus, for some kinds, a stored detail. The
 * functions share no mutable state.
 */
#include <array>
#include <string_view>

#include "vesk/part_http/client/http_error.h"
#include "vesk/part_http/client/http_request.h"
#include "vesk/part_http/client/http_response.h"
#include "vesk/process/utf8.h"

namespace vesk_part_http {

namespace {

// The order must match HttpMethod's numeric values, and kMethodLengths must change along with it,
// as wire_name indexes both without a range check.
constexpr std::array<const char*, 15> kMethodNames{
    "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS", "PROPFIND", "PROPPATCH",
    "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK", "REPORT"};
constexpr std::array<std::uint8_t, 15> kMethodLengths{3, 4, 3, 6, 5, 4, 7, 8, 9, 5, 4, 4, 4, 6, 6};

}  // namespace

bool header_name_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Folds ASCII letters only, whatever the locale; other bytes must be identical.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

const std::string* find_header(const Headers& headers, std::string_view name) {
    // The first entry wins when a name repeats. The pointer refers into `headers` and lasts only
    // as long as that entry.
    for (const auto& [key, value] : headers)
        if (header_name_equals(key, name)) return &value;
    return nullptr;
}

std::string_view wire_name(HttpMethod method) {
    const auto index = static_cast<std::size_t>(method);
    return {kMethodNames[index], kMethodLengths[index]};
}

std::string_view debug_text(NetworkRestriction restriction) {
    return restriction == NetworkRestriction::Expensive ? "Expensive" : "Constrained";
}

std::string HttpError::display() const {
    switch (kind_) {
        case Kind::BadUrl: return "bad url: " + text_;
        case Kind::TimedOut: return "request timed out";
        case Kind::DnsFailed: return "host name resolution failed";
        case Kind::ConnectFailed: return "connection failed";
        case Kind::NetworkRestricted:
            return fmt::format("network restricted ({})", debug_text(restriction_));
        case Kind::Tls: return "TLS failure: " + text_;
        case Kind::Other: return text_;
        case Kind::Cancelled: return "request cancelled";
        case Kind::Unsupported: return "not supported on this platform";
        case Kind::TooManyRedirects: return "too many redirects";
    }
    // Reached only if kind_ holds a value outside the cases above.
    return text_;
}

std::string HttpResponse::text() const {
    return vesk_process::decode_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

}  // namespace vesk_part_http
