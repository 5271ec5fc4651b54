/*
 * Turns a load error into one line of text by dispatching on the kind its variant holds. For a
 * status answer the address goes through redact_url first, so that user, password, query text and
 * fragment stay out of the message; the other kinds print their message as it came.
 */
#include "vesk/piece_map_canvas/style/load_error.h"

#include <fmt/format.h>

#include "vesk/part_http/client/url.h"

namespace vesk_piece_map_canvas {

std::string LoadError::to_text() const {
    struct Display {
        std::string operator()(const Invalid& e) const { return fmt::format("invalid: {}", e.message); }
        std::string operator()(const Request& e) const { return fmt::format("request failed: {}", e.message); }
        std::string operator()(const Status& e) const { return fmt::format("{} answered {}", redact_url(e.url), e.status); }
        std::string operator()(const Unsupported& e) const {
            return fmt::format("unsupported: {}", e.message);
        }
    };
    return std::visit(Display{}, kind_);
}

std::string redact_url(std::string_view url) {
    std::string_view rest = url;
    std::string out;
    std::size_t authority_start = 0;
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        authority_start = scheme_end + 3;
    } else if (auto read = vesk_part_http::Url::parse(rest); read && read->is_special()) {
        // The URL reader takes "https:user:pass@host", and slashes or
        // backslashes in any number after the colon, as "https://...": the
        // user and password there are sent all the same.
        authority_start = rest.find(':') + 1;
        while (authority_start < rest.size() && (rest[authority_start] == '/' || rest[authority_start] == '\\'))
            ++authority_start;
    }
    if (authority_start != 0) {
        out.append(rest.substr(0, authority_start));
        rest.remove_prefix(authority_start);
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    // The fragment goes first, so a '?' inside it is not taken for a query.
    rest = rest.substr(0, rest.find('#'));
    if (auto query = rest.find('?'); query != std::string_view::npos) {
        out.append(rest.substr(0, query));
        out.append("?\u2026");
    } else {
        out.append(rest);
    }
    return out;
}

}  // namespace vesk_piece_map_canvas
