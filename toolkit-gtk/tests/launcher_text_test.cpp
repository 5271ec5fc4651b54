// The text form of launcher values in the launcher's log lines.

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/shell/launcher_entry.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(LauncherText, OptionalValuesAsSomeOrNone) {
    using vesk_platform_linux::LauncherProps;
    struct Case {
        LauncherProps props;
        const char* text;
    };
    const Case cases[] = {
        {{3, std::nullopt, std::nullopt}, "LauncherProps { count: Some(3), progress: None, urgent: None }"},
        {{}, "LauncherProps { count: None, progress: None, urgent: None }"},
        {{std::nullopt, 0.25, true}, "LauncherProps { count: None, progress: Some(0.25), urgent: Some(true) }"},
        {{-2, 1.0, false}, "LauncherProps { count: Some(-2), progress: Some(1.0), urgent: Some(false) }"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_props_text(c.props), c.text);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
