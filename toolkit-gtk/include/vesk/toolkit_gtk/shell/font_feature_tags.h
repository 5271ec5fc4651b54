#pragma once
// The OpenType features the Pango markup writer turns a styled run's flags
// into. The table itself belongs to the styled-text codec in spec/, which
// needs it without depending on a backend; this is the backend's name for it.

#include <string_view>
#include <vector>

namespace vesk_core {
struct StyledRun;
}

namespace vesk_toolkit_gtk {

// vesk_spec::font_feature_tags: "tnum", "smcp", "onum" for the run's flags.
std::vector<std::string_view> font_feature_tags(const vesk_core::StyledRun& run);

}  // namespace vesk_toolkit_gtk
