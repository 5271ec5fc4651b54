#pragma once

#include <string_view>

namespace vesk_core {

// Whether a locale tag's language is written right to left: its language
// subtag (before the first "_" or "-", ASCII case ignored) is one of the
// two-letter codes ar, he, iw, fa, ur, ps, sd, ug, yi, dv, ku.
bool is_rtl_language(std::string_view tag);

}  // namespace vesk_core
