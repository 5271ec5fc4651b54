#include "vesk/spec/controls/stepper/stepper_value_text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vesk/process/fatal.h"
#include "vesk/process/numeric.h"

namespace vesk_spec {

namespace {
constexpr std::size_t kMaxDecimals = 65535;
// A double's exact decimal expansion never has more fractional digits than
// this, so every digit past it is a zero we can append ourselves.
constexpr std::size_t kExactDigits = 1100;
}  // namespace

std::string stepper_value_text(std::size_t decimals, double value) {
    if (decimals > kMaxDecimals) vesk_process::fatal("Formatting argument out of range");
    if (!std::isfinite(value)) return vesk_process::format_shortest(value);
    const auto precision = static_cast<int>(std::min(decimals, kExactDigits));
    std::string text = fmt::format("{:.{}f}", value, precision);
    if (decimals == 0) return text;
    // The formatter may stop short of a large precision once only zeros
    // remain; pad to the exact count.
    const std::size_t point = text.find('.');
    const std::size_t have = point == std::string::npos ? 0 : text.size() - point - 1;
    if (point == std::string::npos) text.push_back('.');
    text.append(decimals - have, '0');
    return text;
}

}  // namespace vesk_spec
