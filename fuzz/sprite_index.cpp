// Sprite index documents from a style's sprite server.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/view/map_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The final `false` turns parse exceptions off, so malformed bytes give a discarded value
    // instead of a throw that would end the run.
    const nlohmann::json document =
        nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    // Any well-formed JSON reaches the parser, even a bare `3` or `[]`.
    if (!document.is_discarded()) (void)vesk_piece_map_canvas::parse_sprite_index(document);
    return 0;
}
