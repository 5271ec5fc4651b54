/*
 * Maps three flags of a run to OpenType feature tags, in a fixed order; the returned views point
 * at string literals.
 */
#include "vesk/spec/styled_codec/font_feature_tags.h"

#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec {

std::vector<std::string_view> font_feature_tags(const vesk_core::TextStyle& run) {
    std::vector<std::string_view> tags;
    if (run.tabular_digits != 0) tags.push_back("tnum");
    if (run.small_caps != 0) tags.push_back("smcp");
    if (run.oldstyle_digits != 0) tags.push_back("onum");
    return tags;
}

}  // namespace vesk_spec
