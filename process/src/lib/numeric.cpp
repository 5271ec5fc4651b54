#include "vesk/process/numeric.h"

#include <array>

namespace vesk_process {

std::string format_shortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 32> buffer{};
    auto [ptr, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc{}) return "NaN";  // cannot happen: 32 bytes hold any double
    return std::string(buffer.data(), ptr);
}

std::optional<double> parse_double(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double out = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out, std::chars_format::general);
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return out;
}

}  // namespace vesk_process
