/*
 * Reads a weight index and an italic flag out of a font name by searching it for known words.
 */
#include "vesk/piece_map_canvas/render/font_spec.h"

#include <string>


namespace vesk_piece_map_canvas {

FontSpec font_spec_from_name(std::optional<std::string_view> name) {
    // A missing name becomes an empty text, which matches no word and leaves the weight at
    // FontSpec's default.
    std::string lower(name.value_or(std::string_view()));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
    struct Weight {
        std::string_view first;
        std::string_view second;
        std::uint8_t index;
    };
    // In this order: "semibold" and "extrabold" hold "bold", so they go first.
    constexpr Weight kWeights[] = {
        {"black", "heavy", 8}, {"extrabold", "extra bold", 7}, {"semibold", "semi bold", 5}, {"bold", "bold", 6},
        {"medium", "medium", 4}, {"light", "light", 2},         {"thin", "thin", 1},
    };
    FontSpec font;
    // The first match wins: "Sans SemiBold Italic" stops at "semibold" with weight 5 and never
    // reaches "bold", which would give 6.
    for (const Weight& weight : kWeights) {
        if (has(weight.first) || has(weight.second)) {
            font.weight = weight.index;
            break;
        }
    }
    font.italic = has("italic") || has("oblique");
    return font;
}

}  // namespace vesk_piece_map_canvas
