#pragma once
// max and min that ignore a NaN operand (the other one wins), as layout
// treats an unknown size as "no constraint".

#include <algorithm>
#include <cmath>

namespace vesk_core::detail {

inline double max_num(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

inline double min_num(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

}  // namespace vesk_core::detail
