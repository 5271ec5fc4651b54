#pragma once
// The OpenType features a styled run's flags stand for. The markup writers
// decide from them whether a run needs a span, and the Pango markup writer
// turns them into font feature settings.

#include <string_view>
#include <vector>

namespace vesk_core {
struct StyledRun;
}

namespace vesk_spec {

using vesk_core::StyledRun;

// "tnum" for tabular digits, "smcp" for small capitals, "onum" for old-style
// digits, in that order; empty when the run sets none of them.
std::vector<std::string_view> font_feature_tags(const StyledRun& run);

}  // namespace vesk_spec
