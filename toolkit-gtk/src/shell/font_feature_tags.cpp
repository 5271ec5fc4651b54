/*
 * Forwards to the spec library's function of the same name, so both give the same tags.
 */
#include "vesk/toolkit_gtk/shell/font_feature_tags.h"

#include "vesk/spec/styled_codec/font_feature_tags.h"

namespace vesk_toolkit_gtk {

std::vector<std::string_view> font_feature_tags(const vesk_core::StyledRun& run) {
    return vesk_spec::font_feature_tags(run);
}

}  // namespace vesk_toolkit_gtk
