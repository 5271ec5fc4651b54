/*
 * Checks three lookups on kind strings: native_kind_of, which maps a kind to its enum value,
 * measured_natively, which tells whether a kind is measured natively, and placeholder_text, which
 * wraps a kind in brackets. Each runs on literal inputs with no shared state, so the tests can run
 * in any order.
 */
#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/native_kind.h"

namespace vesk_toolkit_gtk {
namespace {

TEST(NativeKind, ExactKindsOnly) {
    struct Case {
        const char* kind;
        NativeKind expected;
    };
    const Case cases[] = {
        {"vesk.container", NativeKind::Container}, {"vesk.label", NativeKind::Label},
        {"vesk.list_cell", NativeKind::ListCell},  {"vesk.list_item", NativeKind::ListItem},
        {"vesk.inspector_pane", NativeKind::InspectorPane}, {"vesk.nav", NativeKind::Nav},
        {"vesk.nav_page", NativeKind::NavPage},    {"vesk.split_pane", NativeKind::SplitPane},
        // Case, blanks, a missing tail and a longer name are other kinds.
        {"vesk.Label", NativeKind::Other},         {"vesk.label ", NativeKind::Other},
        {" vesk.label", NativeKind::Other},        {"vesk.labe", NativeKind::Other},
        {"vesk.labels", NativeKind::Other},        {"vesk.", NativeKind::Other},
        {"", NativeKind::Other},                   {"vesk.piece.stepper", NativeKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(native_kind_of(c.kind), c.expected) << '"' << c.kind << '"';
}

TEST(NativeKind, MeasuredNatively) {
    struct Case {
        const char* kind;
        bool measured;
    };
    // "vesk.piece.stepper" counts as measured although native_kind_of gives Other for it. The
    // answer therefore depends on the string and cannot be derived from the enum value alone.
    const Case cases[] = {
        {"vesk.label", true},      {"vesk.button", true},   {"vesk.text_field", true},
        {"vesk.text_area", true},  {"vesk.picker", true},   {"vesk.tree", true},
        {"vesk.list_item", true},  {"vesk.piece.stepper", true},
        {"vesk.container", false}, {"vesk.toggle", false},  {"vesk.list", false},
        {"vesk.canvas", false},    {"vesk.split_pane", false},
    };
    for (const Case& c : cases) EXPECT_EQ(measured_natively(c.kind), c.measured) << c.kind;
}

TEST(NativeKind, PlaceholderText) {
    EXPECT_EQ(placeholder_text("vesk.label"), "\u27E8vesk.label\u27E9");
    // An empty kind still gives the pair of brackets, so the placeholder text is not empty.
    EXPECT_EQ(placeholder_text(""), "\u27E8\u27E9");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
