#pragma once
// The error an exchange ends with, and its display text.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vesk_part_http {

// Why an exchange was refused because of the network it would run on.
enum class NetworkRestriction : std::uint8_t { Expensive, Constrained };

// "Expensive" or "Constrained".
std::string_view debug_text(NetworkRestriction restriction);

class HttpError {
public:
    enum class Kind : std::uint8_t {
        BadUrl,             // text: the URL as written
        TimedOut,
        DnsFailed,
        ConnectFailed,
        NetworkRestricted,  // restriction()
        Tls,                // text
        Other,              // text, displayed alone
        Cancelled,
        Unsupported,
        TooManyRedirects,
    };

    static HttpError bad_url(std::string url) { return {Kind::BadUrl, std::move(url)}; }
    static HttpError timed_out() { return {Kind::TimedOut, {}}; }
    static HttpError dns_failed() { return {Kind::DnsFailed, {}}; }
    static HttpError connect_failed() { return {Kind::ConnectFailed, {}}; }
    static HttpError network_restricted(NetworkRestriction restriction) {
        HttpError error{Kind::NetworkRestricted, {}};
        error.restriction_ = restriction;
        return error;
    }
    static HttpError tls(std::string text) { return {Kind::Tls, std::move(text)}; }
    static HttpError other(std::string text) { return {Kind::Other, std::move(text)}; }
    static HttpError cancelled() { return {Kind::Cancelled, {}}; }
    static HttpError unsupported() { return {Kind::Unsupported, {}}; }
    static HttpError too_many_redirects() { return {Kind::TooManyRedirects, {}}; }

    Kind kind() const { return kind_; }
    // The payload of BadUrl, Tls and Other; empty for the others.
    const std::string& text() const { return text_; }
    // Meaningful for NetworkRestricted only.
    NetworkRestriction restriction() const { return restriction_; }

    // The display text users see ("request timed out", "bad url: ...").
    std::string display() const;

    bool operator==(const HttpError&) const = default;

private:
    HttpError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
    NetworkRestriction restriction_ = NetworkRestriction::Expensive;
};

}  // namespace vesk_part_http

template <>
struct fmt::formatter<vesk_part_http::HttpError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const vesk_part_http::HttpError& error, Context& context) const {
        return fmt::formatter<std::string_view>::format(error.display(), context);
    }
};
