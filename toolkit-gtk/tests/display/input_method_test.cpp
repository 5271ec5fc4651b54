// Typing through the input method into GTK's text controls: the text shown
// underlined while a sequence is open (Control+Shift+U and hex digits, a
// compose or dead-key sequence) is not yet the field's, and the keys that
// end or cancel the sequence are the input method's.
#include <X11/keysym.h>

#include <string>
#include <utility>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "../../src/lib/control_records.h"
#include "../../src/textarea/text_area.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/props.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/shell/text_input.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

constexpr std::uint64_t kNode = 71;

class InputMethod : public BackendTest {
protected:
    void TearDown() override { close_window(window_); }

    GtkWidget* focused(GtkWidget* widget, GtkWidget* focus) {
        window_ = show_in_window(widget);
        if (window_ == nullptr) return nullptr;
        gtk_widget_grab_focus(focus);
        settle();
        return widget;
    }
    std::vector<std::string> changes() const {
        std::vector<std::string> out;
        for (const Recorded& r : log_.of_kind<event::TextChanged>()) out.push_back(r.event.get_if<event::TextChanged>()->text);
        return out;
    }
    std::vector<std::uint64_t> keys() const {
        std::vector<std::uint64_t> out;
        for (const Recorded& r : log_.of_kind<event::Key>()) out.push_back(r.event.get_if<event::Key>()->input.key());
        return out;
    }
    // Opens a Unicode sequence and types its hex digits.
    static void start_unicode(const char* hex) {
        press_key(XK_u, kControl | kShift);
        type_text(hex);
        settle();
    }

    GtkWindow* window_ = nullptr;
};

// Escape cancels the sequence and the arrows are the input method's to
// choose with while it is open; taken by the field's own key handling, they
// reached the application instead and the sequence stayed open, so that
// the next space committed what the user had cancelled.
TEST_F(InputMethod, AFieldLeavesTheKeysOfAnOpenSequenceToTheInputMethod) {
    struct Case {
        const char* name;
        unsigned long key;
        const char* after_space;  // the field's text once space follows the key
    };
    const std::vector<Case> cases{
        {"Escape", XK_Escape, " "},
        {"Up", XK_Up, "\u00e9"},
        {"Down", XK_Down, "\u00e9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef view = toolkit_->create_view("vesk.text_field", TextFieldProps(""), kNode);
        vesk_spec::node_sets_add_input(kNode);
        GtkWidget* entry = widget_of(view);
        ASSERT_NE(focused(entry, entry), nullptr);
        log_.events.clear();
        start_unicode("e9");
        ASSERT_TRUE(preedit_open(entry)) << "the sequence shows as preedit";
        EXPECT_TRUE(changes().empty()) << "preedit is not the field's text";
        press_key(c.key);
        settle();
        EXPECT_TRUE(keys().empty()) << "the application heard a key of the sequence";
        press_key(XK_space);
        settle();
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.after_space);
        EXPECT_EQ(changes(), (std::vector<std::string>{c.after_space}));
        EXPECT_FALSE(preedit_open(entry));
        close_window(std::exchange(window_, nullptr));
    }
}

// With no sequence open the field's keys are the application's as before.
TEST_F(InputMethod, AFieldStillReportsEscapeWithNoSequenceOpen) {
    ViewRef view = toolkit_->create_view("vesk.text_field", TextFieldProps("Oslo"), kNode);
    vesk_spec::node_sets_add_input(kNode);
    GtkWidget* entry = widget_of(view);
    ASSERT_NE(focused(entry, entry), nullptr);
    EXPECT_FALSE(preedit_open(entry));
    log_.events.clear();
    press_key(XK_Escape);
    press_key(XK_Down);
    settle();
    const std::vector<std::uint64_t> expected{Key::named(Key::Kind::Escape).code(), Key::named(Key::Kind::Escape).code(),
                                              Key::named(Key::Kind::ArrowDown).code(),
                                              Key::named(Key::Kind::ArrowDown).code()};
    EXPECT_EQ(keys(), expected) << "a press and a release of each";
}

// Enter in a text area that submits on Enter: while a sequence is open it
// commits the sequence, and only the next Enter submits. Taken first, it
// submitted the text without the character being typed and left the
// sequence open.
TEST_F(InputMethod, EnterCommitsAnOpenSequenceBeforeATextAreaSubmits) {
    TextAreaProps props;
    props.submit_on_enter = true;
    ViewRef view = toolkit_->create_view("vesk.text_area", props, kNode);
    const auto record = detail::control_state().text_areas.get(widget_of(view)).value_or(nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(focused(widget_of(view), GTK_WIDGET(record->view)), nullptr);
    type_text("caf");
    start_unicode("e9");
    ASSERT_TRUE(preedit_open(GTK_WIDGET(record->view)));
    log_.events.clear();
    press_key(XK_Return);
    settle();
    EXPECT_EQ(detail::text_area_text(widget_of(view)).value_or("?"), "caf\u00e9");
    EXPECT_TRUE(log_.of_kind<event::Submitted>().empty()) << "submitted before the text was committed";
    EXPECT_FALSE(preedit_open(GTK_WIDGET(record->view)));
    press_key(XK_Return);
    settle();
    EXPECT_EQ(log_.of_kind<event::Submitted>().size(), 1u);
    EXPECT_EQ(detail::text_area_text(widget_of(view)).value_or("?"), "caf\u00e9") << "Enter submits, adds no line";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
