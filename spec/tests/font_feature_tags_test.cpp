/*
 * Checks that font_feature_tags turns the tabular, small-caps and old-style flags of a StyledRun
 * into the tags tnum, smcp and onum, in that order whatever the combination, and that a run with
 * only monospace set gives an empty list.
 */
#include <gtest/gtest.h>

#include "vesk/spec/styled_codec/font_feature_tags.h"
#include "vesk/spec/styled_codec/styled_text.h"

namespace vesk_spec {
namespace {

TEST(FontFeatureTags, OneTagPerFlagInFixedOrder) {
    struct Case {
        std::uint8_t tabular, small_caps, oldstyle;
        std::vector<std::string_view> tags;
    };
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, 0, 0, {"tnum"}},
        {0, 1, 0, {"smcp"}},
        {0, 0, 1, {"onum"}},
        {1, 1, 1, {"tnum", "smcp", "onum"}},
    };
    for (const Case& c : cases) {
        StyledRun run;
        run.tabular_digits = c.tabular;
        run.small_caps = c.small_caps;
        run.oldstyle_digits = c.oldstyle;
        run.monospace = 1;  // not a feature
        EXPECT_EQ(font_feature_tags(run), c.tags);
    }
}

}  // namespace
}  // namespace vesk_spec
