#include "vesk/piece_map_canvas/style/load_error.h"

#include <fmt/format.h>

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
    if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        out.append(rest.substr(0, scheme_end + 3));
        rest.remove_prefix(scheme_end + 3);
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (auto at = authority.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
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
