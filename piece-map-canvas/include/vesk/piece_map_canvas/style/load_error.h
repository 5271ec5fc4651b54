#pragma once
// The error of every map load: sources, styles, sprites and tiles.
//
// The style reader builds only the Invalid and Unsupported cases; the map
// view's fetches add the other two. The display text is fixed per case and
// embeds the payload: an inner error wrapped in an outer message keeps its
// own prefix ("layer roads: line-width: invalid: ...").

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vesk_piece_map_canvas {

class LoadError {
public:
    // A malformed document, layer, property or tile: "invalid: {}".
    struct Invalid {
        std::string message;
        friend bool operator==(const Invalid&, const Invalid&) = default;
    };
    // The request itself failed (the HTTP error's text): "request failed: {}".
    struct Request {
        std::string message;
        friend bool operator==(const Request&, const Request&) = default;
    };
    // A refused answer: "{} answered {}". The display shows the URL
    // through redact_url; the payload keeps it whole.
    struct Status {
        std::string url;
        std::uint16_t status = 0;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // Input the system recognises and refuses: "unsupported: {}".
    struct Unsupported {
        std::string message;
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    // Alternative order is the case order.
    using Variant = std::variant<Invalid, Request, Status, Unsupported>;

    static LoadError invalid(std::string message) { return LoadError(Invalid{std::move(message)}); }
    static LoadError request(std::string message) { return LoadError(Request{std::move(message)}); }
    static LoadError status(std::string url, std::uint16_t code) {
        return LoadError(Status{std::move(url), code});
    }
    static LoadError unsupported(std::string message) {
        return LoadError(Unsupported{std::move(message)});
    }

    const Variant& kind() const { return kind_; }
    template <typename K>
    const K* as() const { return std::get_if<K>(&kind_); }
    template <typename K>
    bool is() const { return std::holds_alternative<K>(kind_); }

    // The display text of the case's template.
    std::string to_text() const;

    friend bool operator==(const LoadError&, const LoadError&) = default;

private:
    explicit LoadError(Variant kind) : kind_(std::move(kind)) {}

    Variant kind_;
};

// The URL as logs and status lines may show it: without user name,
// password and fragment, and with a query shown as "?…". Texts that are
// not URLs pass through with the same cuts.
std::string redact_url(std::string_view url);

}  // namespace vesk_piece_map_canvas
