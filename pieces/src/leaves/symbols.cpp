/*
 * Hands out SVG documents by symbol number from a table filled on the first call.
 */
#include "vesk/pieces/leaves/symbols.h"

#include <array>

#include "vesk/spec/symbols.h"

namespace vesk_pieces {

std::shared_ptr<const std::string> symbol_svg(std::uint8_t symbol) {
    // Made once: images of a symbol share one document.
    static const auto documents = [] {
        std::array<std::shared_ptr<const std::string>, vesk_spec::kSymbolCount> out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // A symbol without a document keeps a null entry.
            if (auto document = vesk_spec::symbol_svg_document(static_cast<std::uint8_t>(i)))
                out[i] = std::make_shared<const std::string>(std::move(*document));
        }
        return out;
    }();
    // Null also answers a number past the table's end.
    return symbol < documents.size() ? documents[symbol] : nullptr;
}

}  // namespace vesk_pieces
