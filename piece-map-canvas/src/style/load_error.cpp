#include "vesk/piece_map_canvas/style/load_error.h"

#include <fmt/format.h>

namespace vesk_piece_map_canvas {

std::string LoadError::to_text() const {
    struct Display {
        std::string operator()(const Invalid& e) const { return fmt::format("invalid: {}", e.message); }
        std::string operator()(const Request& e) const { return fmt::format("request failed: {}", e.message); }
        std::string operator()(const Status& e) const { return fmt::format("{} answered {}", e.url, e.status); }
        std::string operator()(const Unsupported& e) const {
            return fmt::format("unsupported: {}", e.message);
        }
    };
    return std::visit(Display{}, kind_);
}

}  // namespace vesk_piece_map_canvas
