// The role colour sheet in the syntax of the libadwaita version at hand.
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/shell/role_classes.h"
#include "vesk/toolkit_gtk/theme_roles.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(RoleSheet, SyntaxFollowsTheLibadwaitaVersion) {
    struct Case {
        unsigned major, minor;
        RoleColorForm form;
    };
    // The major number decides before the minor: 2.0 gets variables although its minor is below 6,
    // and 0.9 stays named although its minor is above 6. Within major 1 the switch falls between
    // 1.5 and 1.6.
    const Case cases[] = {
        {1, 2, RoleColorForm::Named}, {1, 5, RoleColorForm::Named}, {1, 6, RoleColorForm::Variable},
        {1, 7, RoleColorForm::Variable}, {2, 0, RoleColorForm::Variable}, {0, 9, RoleColorForm::Named},
    };
    for (const Case& c : cases) EXPECT_EQ(role_color_form_for(c.major, c.minor), c.form) << c.major << "." << c.minor;

    const std::string named = role_style_sheet(role_color_form_for(1, 5));
    const std::string variable = role_style_sheet(role_color_form_for(1, 6));
    EXPECT_NE(named.find("label.vesk-role-4 { color: @view_bg_color; }\n"), std::string::npos);
    EXPECT_NE(variable.find("label.vesk-role-4 { color: var(--view-bg-color); }\n"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this pins role 0 as the first
    // rule.
    EXPECT_EQ(named.rfind("label.vesk-role-0 { color: @accent_bg_color; }\n", 0), 0u);
    const std::string last = "label.vesk-role-15 { color: var(--warning-color); }\n";
    // Stops the test here if the sheet is shorter than its last rule; otherwise the unsigned
    // subtraction below would wrap and substr would throw.
    ASSERT_GE(variable.size(), last.size());
    EXPECT_EQ(variable.substr(variable.size() - last.size()), last);
    // One newline per rule gives 16 for roles 0 to 15.
    EXPECT_EQ(std::count(named.begin(), named.end(), '\n'), 16);
    EXPECT_NE(named.find("label.vesk-role-2 { color: alpha(@window_fg_color, 0.55); }\n"), std::string::npos);
    EXPECT_NE(variable.find("label.vesk-role-12 { color: alpha(var(--accent-bg-color), 0.3); }\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
