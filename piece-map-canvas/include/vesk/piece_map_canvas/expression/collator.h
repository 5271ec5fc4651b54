#pragma once
// Text comparison with or without regard to case and accents. The same for
// every locale: a fixed table folds accented Latin letters, so results never
// depend on the collation data installed on the machine.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk_piece_map_canvas {

struct CollationKey {
    // The character after lower-casing and accent folding.
    char32_t base = 0;
    std::uint8_t accented = 0;
    std::uint8_t uppercase = 0;
};

CollationKey collation_key(char32_t character);
std::vector<CollationKey> collation_keys(std::string_view text);
// -1 when a sorts before b, 0 when equal, 1 when after.
int collator_compare(std::string_view a, std::string_view b, bool case_sensitive, bool diacritic_sensitive);

}  // namespace vesk_piece_map_canvas
