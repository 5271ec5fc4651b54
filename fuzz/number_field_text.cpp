// What a user types into a numeric text field is outside input. The decimal
// grammar never fails on it: an accepted text is made only of blanks, signs,
// digits, one point and an exponent mark, its number is finite, and the
// number's shortest text reads back as the same number. The field's length
// limit cuts at code points: the cut is a prefix of the text holding at most
// the limit's code points.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk/pieces/leaves/text_field.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const std::optional<double> number = vesk_pieces::parse_decimal(text)) {
        if (!std::isfinite(*number)) __builtin_trap();
        for (char c : text) {
            const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' ||
                                 c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
                                 c == '\v';
            if (!allowed) __builtin_trap();
        }
        char shortest[64];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest, *number);
        if (written.ec != std::errc()) __builtin_trap();
        const std::optional<double> again =
            vesk_pieces::parse_decimal(std::string_view(shortest, static_cast<std::size_t>(written.ptr - shortest)));
        if (!again || *again != *number) __builtin_trap();
    }
    const std::uint32_t limit = size == 0 ? 0 : data[0] % 16;
    const std::string_view cut = vesk_pieces::first_code_points(text, limit);
    if (text.substr(0, cut.size()) != cut || cut.data() != text.data()) __builtin_trap();
    if (vesk_pieces::code_point_count(cut) > limit) __builtin_trap();
    return 0;
}
