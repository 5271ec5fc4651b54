// Key and input-method input of views without a GTK text widget.
#include "display_support.h"
#include "vesk/core/tree/key.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::KeyInput;

class TextInput : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        install_event_sink(log.sink());
    }
    void TearDown() override { install_event_sink([](std::uint64_t, vesk_core::NodeEvent) {}); }

    std::vector<KeyInput> keys() const {
        std::vector<KeyInput> out;
        for (const Recorded& r : log.of_kind<vesk_core::event::Key>())
            out.push_back(r.event.get_if<vesk_core::event::Key>()->input);
        return out;
    }

    EventLog log;
};

KeyInput input_of(vesk_core::Key key) { return KeyInput(std::nullopt, key.code(), KeyInput::kPressed, 0); }

TEST_F(TextInput, KeyboardPathPressesRepeatsAndReleases) {
    const auto down = vesk_core::Key::named(vesk_core::Key::Kind::ArrowDown);
    const auto up = vesk_core::Key::named(vesk_core::Key::Kind::ArrowUp);
    PressedKeys pressed;
    keyboard_press(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));
    keyboard_press(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));
    keyboard_press(pressed, 7, 111, input_of(up), key_is_held(pressed, 111));
    keyboard_release(pressed, 7, 116, KeyInput::kShift);
    keyboard_release(pressed, 7, 116, 0);  // no longer held: nothing
    keyboard_release(pressed, 7, 9, 0);    // never pressed: nothing
    keyboard_press(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));

    const std::vector<KeyInput> expected = {
        KeyInput(std::nullopt, down.code(), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, down.code(), KeyInput::kRepeated, 0),
        KeyInput(std::nullopt, up.code(), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, down.code(), KeyInput::kReleased, KeyInput::kShift),
        KeyInput(std::nullopt, down.code(), KeyInput::kPressed, 0),
    };
    EXPECT_EQ(keys(), expected);
    for (const Recorded& r : log.events) EXPECT_EQ(r.node, 7u);
    EXPECT_EQ(pressed, (PressedKeys{{111, up.code()}, {116, down.code()}}));
}

GtkEventController* key_controller_of(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(c)) found = c;
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

bool press(GtkEventController* keys, guint keyval, guint code, GdkModifierType state) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", keyval, code, state, &handled);
    return handled;
}

void release(GtkEventController* keys, guint keyval, guint code, GdkModifierType state) {
    g_signal_emit_by_name(keys, "key-released", keyval, code, state);
}

TEST_F(TextInput, ViewWithoutTextReportsOnlyNavigationKeys) {
    GtkWidget* canvas = g_object_ref_sink(vesk_canvas_new());
    attach_text_input(canvas, 21);
    attach_text_input(canvas, 21);  // a second attach adds nothing
    GtkEventController* ctl = key_controller_of(canvas);
    ASSERT_NE(ctl, nullptr);

    EXPECT_TRUE(press(ctl, GDK_KEY_Left, 113, GdkModifierType(0)));
    EXPECT_TRUE(press(ctl, GDK_KEY_Left, 113, GdkModifierType(0)));
    EXPECT_FALSE(press(ctl, GDK_KEY_a, 38, GdkModifierType(0)));    // types text: not this view's
    EXPECT_FALSE(press(ctl, GDK_KEY_5, 14, GDK_CONTROL_MASK));     // a digit with Control
    release(ctl, GDK_KEY_a, 38, GdkModifierType(0));
    release(ctl, GDK_KEY_Left, 113, GDK_SHIFT_MASK);

    const auto left = vesk_core::Key::named(vesk_core::Key::Kind::ArrowLeft).code();
    const std::vector<KeyInput> expected = {
        KeyInput(std::nullopt, left, KeyInput::kPressed, 0),
        KeyInput(std::nullopt, left, KeyInput::kRepeated, 0),
        KeyInput(std::nullopt, left, KeyInput::kReleased, KeyInput::kShift),
    };
    EXPECT_EQ(keys(), expected);
    g_object_unref(canvas);
}

TEST_F(TextInput, ViewThatTakesTextTranslatesKeysAndCommits) {
    constexpr std::uint64_t kNode = 22;
    vesk_spec::node_sets_add_input(kNode);
    vesk_spec::node_sets_add_text_input(kNode);
    GtkWidget* canvas = g_object_ref_sink(vesk_canvas_new());
    attach_text_input(canvas, kNode);
    GtkEventController* ctl = key_controller_of(canvas);
    ASSERT_NE(ctl, nullptr);

    EXPECT_TRUE(press(ctl, GDK_KEY_A, 38, GDK_SHIFT_MASK));
    EXPECT_TRUE(press(ctl, GDK_KEY_c, 54, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(ctl, GDK_KEY_c, 54, GDK_SUPER_MASK));

    // Text the input method commits outside a key press (a finished
    // compose sequence): one character is that character's key, more carry
    // none; empty text reports nothing.
    GtkIMContext* im = input_method_of(canvas);
    ASSERT_NE(im, nullptr);
    g_signal_emit_by_name(im, "commit", "\xC3\xA9");
    g_signal_emit_by_name(im, "commit", "ab");
    g_signal_emit_by_name(im, "commit", "");

    const std::vector<KeyInput> expected = {
        KeyInput("A", vesk_core::Key::character(U'A').code(), KeyInput::kPressed, KeyInput::kShift),
        KeyInput(std::nullopt, vesk_core::Key::character(U'c').code(), KeyInput::kPressed,
                 KeyInput::kControl | KeyInput::kPrimary),
        KeyInput("\xC3\xA9", vesk_core::Key::character(U'\u00E9').code(), KeyInput::kPressed, 0),
        KeyInput("ab", vesk_core::Key::named(vesk_core::Key::Kind::None).code(), KeyInput::kPressed, 0),
    };
    EXPECT_EQ(keys(), expected);
    vesk_spec::spec_node_sets_forget(kNode);
    g_object_unref(canvas);
}

TEST_F(TextInput, FocusLossForgetsHeldKeys) {
    GtkWidget* canvas = g_object_ref_sink(vesk_canvas_new());
    attach_text_input(canvas, 23);
    GtkEventController* ctl = key_controller_of(canvas);
    ASSERT_NE(ctl, nullptr);
    press(ctl, GDK_KEY_Up, 111, GdkModifierType(0));
    ASSERT_NE(pressed_keys_of(canvas), nullptr);
    EXPECT_EQ(pressed_keys_of(canvas)->size(), 1u);
    g_object_notify(G_OBJECT(canvas), "has-focus");  // not focused: a focus-out
    EXPECT_TRUE(pressed_keys_of(canvas)->empty());
    EXPECT_EQ(pressed_keys_of(gtk_label_new("x")), nullptr);
    g_object_unref(canvas);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
