/*
 * Finds how many decimals a number needs by formatting and parsing back, and rewrites results at
 * that precision.
 */
#include "inputs/detail/short_decimals.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vesk/process/numeric.h"

namespace vesk_pieces::detail {

std::optional<int> decimal_places(double value) {
    // A NaN never equals what is parsed back, so it ends with none.
    for (int places = 0; places <= 17; ++places) {
        if (vesk_process::parse_double(fmt::format("{:.{}f}", value, places)) == value) return places;
    }
    return std::nullopt;
}

double at_decimals_of(double result, double a, double b) {
    if (!std::isfinite(result)) return result;
    const std::optional<int> a_places = decimal_places(a);
    const std::optional<int> b_places = decimal_places(b);
    if (!a_places || !b_places) return result;
    // 0.1 and 0.25 take one and two places, so two are kept.
    return vesk_process::parse_double(fmt::format("{:.{}f}", result, std::max(*a_places, *b_places))).value_or(result);
}

}  // namespace vesk_pieces::detail
