#include "vesk/toolkit_gtk/shell/font_feature_tags.h"

#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_toolkit_gtk {

std::vector<std::string_view> font_feature_tags(const vesk_spec::StyledRun& run) {
    std::vector<std::string_view> tags;
    if (run.tabular_digits != 0) tags.push_back("tnum");
    if (run.small_caps != 0) tags.push_back("smcp");
    if (run.oldstyle_digits != 0) tags.push_back("onum");
    return tags;
}

}  // namespace vesk_toolkit_gtk
