#include "vesk/pieces/leaves/symbols.h"

namespace vesk_pieces {

std::shared_ptr<const std::string> symbol_svg(std::uint8_t symbol) {
    if (symbol != kSymbolCheckmark) return nullptr;
    static const auto checkmark = std::make_shared<const std::string>(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
        "<path d=\"M9 16.2L4.8 12l-1.4 1.4L9 19 21 7l-1.4-1.4z\"/></svg>");
    return checkmark;
}

}  // namespace vesk_pieces
