#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/keys.h"

namespace vesk_toolkit_gtk {
namespace {

using vesk_core::Key;
using vesk_core::KeyInput;

guint keyval(const char* name) {
    const guint value = gdk_keyval_from_name(name);
    EXPECT_NE(value, static_cast<guint>(GDK_KEY_VoidSymbol)) << name;
    return value;
}

TEST(KeyTranslation, TextInputViews) {
    struct Case {
        const char* keyval_name;
        GdkModifierType state;
        std::optional<KeyInput> expected;
    };
    const auto ctrl = GDK_CONTROL_MASK;
    const auto shift = GDK_SHIFT_MASK;
    const Case cases[] = {
        {"c", ctrl, KeyInput(std::nullopt, Key::character(U'c').code(), KeyInput::kPressed, 10)},
        {"A", shift, KeyInput("A", Key::character(U'A').code(), KeyInput::kPressed, 1)},
        {"a", GdkModifierType(0), KeyInput("a", Key::character(U'a').code(), KeyInput::kPressed, 0)},
        {"a", GDK_ALT_MASK, KeyInput(std::nullopt, Key::character(U'a').code(), KeyInput::kPressed, 4)},
        {"eacute", GdkModifierType(0),
         KeyInput("\xC3\xA9", Key::character(U'\u00E9').code(), KeyInput::kPressed, 0)},
        {"KP_Enter", GdkModifierType(0),
         KeyInput(std::nullopt, Key::named(Key::Kind::Enter).code(), KeyInput::kPressed, 0)},
        {"ISO_Left_Tab", shift, KeyInput(std::nullopt, Key::named(Key::Kind::Tab).code(), KeyInput::kPressed, 1)},
        {"KP_Page_Down", GdkModifierType(0),
         KeyInput(std::nullopt, Key::named(Key::Kind::PageDown).code(), KeyInput::kPressed, 0)},
        {"F11", GdkModifierType(0), KeyInput(std::nullopt, Key::function(11).code(), KeyInput::kPressed, 0)},
        {"KP_Delete", ctrl, KeyInput(std::nullopt, Key::named(Key::Kind::Delete).code(), KeyInput::kPressed, 10)},
        // Super or Meta: no key input; nor control characters or unnamed keys.
        {"l", GDK_SUPER_MASK, std::nullopt},
        {"Return", GDK_META_MASK, std::nullopt},
        {"Shift_L", GdkModifierType(0), std::nullopt},
        {"F13", GdkModifierType(0), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_key(keyval(c.keyval_name), c.state), c.expected) << c.keyval_name;
}

TEST(KeyTranslation, ReleasedKeyCarriesNoText) {
    auto input = translate_key(keyval("x"), GdkModifierType(0));
    ASSERT_TRUE(input && input->text());
    input->set_phase(KeyInput::kReleased);
    EXPECT_FALSE(input->text());
}

TEST(KeyTranslation, NavigationKeyNames) {
    struct Case {
        const char* keyval_name;
        GdkModifierType state;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {"Left", GDK_CONTROL_MASK, "ArrowLeft"},
        {"KP_Up", GdkModifierType(0), "ArrowUp"},
        {"Down", GDK_SUPER_MASK, "ArrowDown"},
        {"7", GdkModifierType(0), "7"},
        {"KP_3", GdkModifierType(0), "3"},
        {"7", GDK_CONTROL_MASK, std::nullopt},
        {"7", GDK_META_MASK, std::nullopt},
        {"a", GdkModifierType(0), std::nullopt},
        {"Return", GdkModifierType(0), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(navigation_key_name(keyval(c.keyval_name), c.state), c.expected) << c.keyval_name;
    EXPECT_EQ(navigation_key(keyval("Right"), GDK_SHIFT_MASK),
              KeyInput(std::nullopt, Key::named(Key::Kind::ArrowRight).code(), KeyInput::kPressed, 1));
}

TEST(AccessibleRoles, TableAndUnknownKinds) {
    struct Case {
        std::uint8_t kind;
        std::optional<GtkAccessibleRole> role;
    };
    const Case cases[] = {
        {0, std::nullopt},
        {1, GTK_ACCESSIBLE_ROLE_BUTTON},
        {2, GTK_ACCESSIBLE_ROLE_SWITCH},
        {5, GTK_ACCESSIBLE_ROLE_HEADING},
        {6, GTK_ACCESSIBLE_ROLE_IMG},
        {12, GTK_ACCESSIBLE_ROLE_TAB_LIST},
        {13, std::nullopt},
        {255, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(accessible_role_for(c.kind), c.role) << int(c.kind);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
