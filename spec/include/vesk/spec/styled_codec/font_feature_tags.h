#pragma once
// The OpenType features a styled run's flags stand for. The markup writers
// decide from them whether a run needs a span, and the Pango markup writer
// turns them into font feature settings.

#include <string_view>
#include <vector>

#include "vesk/core/tree/text_style.h"

namespace vesk_spec {

// "tnum" for tabular digits, "smcp" for small capitals, "onum" for old-style
// digits, in that order; empty when the style (a run's or a label's) sets
// none of them.
std::vector<std::string_view> font_feature_tags(const vesk_core::TextStyle& style);

}  // namespace vesk_spec
