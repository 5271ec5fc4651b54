#pragma once
// Numbers people set in short decimals (a step of 0.1, a minimum of 0.25)
// add and multiply in binary beside the decimal they name: 0.1 + 0.2 is
// 0.30000000000000004, which an application stores and shows as it is.
// A result of such numbers is written back as the decimal they make.

#include <optional>

namespace vesk_pieces::detail {

// The fewest decimals that write `value` so that it reads back unchanged
// (0.1 takes one, 2.25 two, 3 none); none when even 17 do not.
std::optional<int> decimal_places(double value);

// `result` at the most decimals `a` and `b` take, when both take some;
// unchanged otherwise, and when it is no finite number.
double at_decimals_of(double result, double a, double b);

}  // namespace vesk_pieces::detail
