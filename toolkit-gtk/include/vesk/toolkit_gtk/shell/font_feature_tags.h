#pragma once
// The OpenType features the Pango markup writer turns a styled run's flags
// into.

#include <string_view>
#include <vector>

namespace vesk_spec {
struct StyledRun;
}

namespace vesk_toolkit_gtk {

// "tnum" for tabular digits, "smcp" for small capitals, "onum" for old-style
// digits, in that order; empty when the run sets none of them.
std::vector<std::string_view> font_feature_tags(const vesk_spec::StyledRun& run);

}  // namespace vesk_toolkit_gtk
