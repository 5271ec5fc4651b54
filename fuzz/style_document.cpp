// Whole style documents from outside: the bytes are read as JSON, the label
// fields rewritten for a language as the map view does, and the document
// parsed into sources and layers. Nothing may crash, hang or allocate out of
// proportion to the input.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/style/text_field_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) return 0;
    (void)vesk_piece_map_canvas::parse_style(document);
    vesk_piece_map_canvas::localize_text_fields(document, "de");
    (void)vesk_piece_map_canvas::parse_style(document);
    return 0;
}
