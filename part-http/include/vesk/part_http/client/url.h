#pragma once
// URLs as browsers read them, for the schemes the client speaks.
//
//     Result<Url, UrlError> url = Url::parse(" HTTP://Example.COM:80/a/./b/../c ");
//     url->href();  // "http://example.com/a/c"
//
// For "http", "https", "ws" and "wss" the text is read by the WHATWG URL
// rules: surrounding spaces and control characters are trimmed and tabs and
// newlines removed anywhere, "\" counts as "/" before the query, the scheme
// and host are lower-cased, an internationalized host becomes its ASCII
// ("xn--") form, IPv4 hosts in any of the legacy forms ("0x7f.1", "127.1")
// become a dotted quad, IPv6 hosts are written compressed, a default port is
// dropped, an empty path becomes "/" and dot segments are resolved. Other
// schemes are read as RFC 3986 URIs (their origin is opaque).
//
// A refused text gives a `UrlError` that says why.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/process/result.h"

namespace vesk_part_http {

struct UrlError {
    std::string reason;  // "empty host", "invalid port", ...
    bool operator==(const UrlError&) const = default;
};

// The security origin of a URL: scheme, host and port for the special
// schemes, opaque (serialized "null") for every other.
struct Origin {
    bool opaque = true;
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;  // none for the scheme's default port

    // "https://example.com:8443", or "null" when opaque.
    std::string serialize() const;
    // Opaque origins are equal to nothing, themselves included.
    bool same_origin(const Origin& other) const;
};

class Url {
public:
    static vesk_process::Result<Url, UrlError> parse(std::string_view text);
    // Resolves `text` as a reference against `base`.
    static vesk_process::Result<Url, UrlError> parse(std::string_view text, const Url& base);

    // The serialization.
    const std::string& href() const { return href_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // Lower-case, ASCII; an IPv6 host is in brackets. Empty when there is none.
    const std::string& host() const { return host_; }
    bool has_host() const { return has_host_; }
    // None when absent or the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // The port, else the scheme's default (80, 443), else none.
    std::optional<std::uint16_t> port_or_default() const;
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // http, https, ws or wss.
    bool is_special() const { return special_; }
    Origin origin() const;

    bool operator==(const Url& other) const { return href_ == other.href_; }

private:
    friend struct UrlBuilder;

    void serialize();

    std::string href_;
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::string host_;
    bool has_host_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    bool special_ = false;
};

// The default port of http, https, ws and wss; none for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Whether `host` is an IPv4 address in dotted-quad form or an IPv6 address,
// with or without brackets.
bool is_ip_address(std::string_view host);

}  // namespace vesk_part_http
