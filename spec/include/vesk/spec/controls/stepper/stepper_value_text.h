#pragma once

#include <cstddef>
#include <string>

namespace vesk_spec {

// `value` as decimal text with exactly `decimals` digits after the point (no
// point for 0), correctly rounded with exact ties to the even digit:
// (2, 1.0) gives "1.00", (0, 2.5) gives "2", (1, 0.25) gives "0.2".
// More than 65,535 decimals is a fatal error: "Formatting argument out of
// range".
std::string stepper_value_text(std::size_t decimals, double value);

}  // namespace vesk_spec
