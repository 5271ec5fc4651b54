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

// Checks how key presses, releases and input-method commits turn into the KeyInput records a
// node's handler receives. The fixture installs a logging event sink, and the tests compare the
// whole list of records in order, so an extra record fails as surely as a missing one. Some tests
// call the key functions directly with their own PressedKeys; others emit GTK signals on a canvas
// that FocusedCanvas has put in a window and focused. The node sets outlive a single test, so each
// test that adds a node to them also has it forgotten.
class TextInput : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        install_event_sink(log.sink());
    }
    // The log ends with the fixture, so an empty sink takes its place before any later event can
    // be sent.
    void TearDown() override { install_event_sink([](std::uint64_t, vesk_core::NodeEvent) {}); }

    // Takes just the Key events from the log, in order, and drops the node each was sent to. A
    // test that cares about the node has to look at log.events itself.
    std::vector<KeyInput> keys() const {
        std::vector<KeyInput> out;
        for (const Recorded& r : log.of_kind<vesk_core::event::Key>())
            out.push_back(r.event.get_if<vesk_core::event::Key>()->input);
        return out;
    }

    EventLog log;
};

// A first press with no text and no modifiers. press_key is given the held flag separately, and
// that flag makes the record a repeat.
KeyInput input_of(vesk_core::Key key) { return KeyInput(std::nullopt, key.code(), KeyInput::kPressed, 0); }

TEST_F(TextInput, KeyboardPathPressesRepeatsAndReleases) {
    const auto down = vesk_core::Key::named(vesk_core::Key::Kind::ArrowDown);
    const auto up = vesk_core::Key::named(vesk_core::Key::Kind::ArrowUp);
    PressedKeys pressed;
    // The held flag is worked out before the call adds the code, so the first press of 116 is
    // kPressed and the second, with 116 now held, is kRepeated.
    press_key(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));
    press_key(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));
    press_key(pressed, 7, 111, input_of(up), key_is_held(pressed, 111));
    // The release names no key: the record's ArrowDown comes from what was stored for 116 at the
    // press, while its modifiers are those of the release, here Shift.
    release_key(pressed, 7, 116, GDK_SHIFT_MASK);
    release_key(pressed, 7, 116, GdkModifierType(0));  // no longer held: nothing
    release_key(pressed, 7, 9, GdkModifierType(0));    // never pressed: nothing
    press_key(pressed, 7, 116, input_of(down), key_is_held(pressed, 116));
    press_key(pressed, 7, 116, input_of(down), false);  // a second press of a held code joins once

    const std::vector<KeyInput> expected = {
        KeyInput(std::nullopt, down.code(), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, down.code(), KeyInput::kRepeated, 0),
        KeyInput(std::nullopt, up.code(), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, down.code(), KeyInput::kReleased, KeyInput::kShift),
        KeyInput(std::nullopt, down.code(), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, down.code(), KeyInput::kPressed, 0),
    };
    EXPECT_EQ(keys(), expected);
    for (const Recorded& r : log.events) EXPECT_EQ(r.node, 7u);
    // The last two calls both pressed 116, yet it is listed once. 111 was never released and stays
    // held.
    EXPECT_EQ(pressed, (PressedKeys{{111, up.code()}, {116, down.code()}}));
}

TEST_F(TextInput, CommittedTextBecomesOneKeyRecord) {
    struct Case {
        const char* text;
        vesk_core::Key key;
    };
    // Characters are counted, not bytes: the two bytes C3 A9 are one character and give its key,
    // while "ab" is two and gives Kind::None, as the empty text does.
    const Case cases[] = {
        {"a", vesk_core::Key::character(U'a')},
        {"\xC3\xA9", vesk_core::Key::character(U'\u00E9')},
        {"ab", vesk_core::Key::named(vesk_core::Key::Kind::None)},
        {"", vesk_core::Key::named(vesk_core::Key::Kind::None)},
    };
    for (const Case& c : cases) {
        // Of the modifier bits handed in, just the low four reach the record: 0xFF becomes 0x0F.
        const KeyInput input = key_input_from_text(c.text, 0xFF);
        EXPECT_EQ(input, KeyInput(std::string(c.text), c.key.code(), KeyInput::kPressed, 0x0F)) << c.text;
    }
}

// Returns the first key controller on the widget, or null if it has none. The pointer is borrowed:
// the reference from the list is dropped at once and the widget keeps the controller alive, so it
// must not be used after the widget is gone.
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

// Emits the controller's signal directly, so no real keyboard event is needed. The result is the
// handler's answer: true means the key was taken, false lets GTK pass it on. Held keys are tracked
// by `code`, so a press and its release must use the same one.
bool press(GtkEventController* keys, guint keyval, guint code, GdkModifierType state) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", keyval, code, state, &handled);
    return handled;
}

void release(GtkEventController* keys, guint keyval, guint code, GdkModifierType state) {
    g_signal_emit_by_name(keys, "key-released", keyval, code, state);
}

// A canvas with text input, focused in a shown window; its node is in the
// input set, and in the text set when `takes_text`.
struct FocusedCanvas {
    GtkWidget* window = nullptr;
    GtkWidget* canvas = nullptr;
    GtkWidget* other = nullptr;
    GtkEventController* keys = nullptr;
    std::uint64_t node = 0;

    FocusedCanvas(std::uint64_t n, bool takes_text) : node(n) {
        vesk_spec::node_sets_add_input(node);
        if (takes_text) vesk_spec::node_sets_add_text_input(node);
        window = gtk_window_new();
        canvas = vesk_canvas_new();
        other = gtk_button_new_with_label("other");
        gtk_widget_set_focusable(canvas, true);
        gtk_widget_set_size_request(canvas, 50, 50);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), canvas);
        gtk_box_append(GTK_BOX(box), other);
        gtk_window_set_child(GTK_WINDOW(window), box);
        attach_text_input(canvas, node);
        attach_text_input(canvas, node);  // a second attach adds nothing
        // Looked up after attach_text_input, since that call is what gives the canvas its key
        // controller.
        keys = key_controller_of(canvas);
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(canvas);
        // Focus counts once the window is active, which needs the main loop to run. This is an
        // EXPECT because a constructor cannot use the ASSERT macros, which return from the
        // function.
        EXPECT_TRUE(iterate_until([&] { return gtk_widget_has_focus(canvas); }));
    }
    // Forgetting the node keeps its number from still counting as an input node in a later test.
    ~FocusedCanvas() {
        gtk_window_destroy(GTK_WINDOW(window));
        vesk_spec::spec_node_sets_forget(node);
    }
};

// A key that is not taken is not held either: the release of `a` leaves no record, while the
// second press of Left is a repeat and its release is reported with the Shift held at that moment.
TEST_F(TextInput, ViewWithoutTextReportsOnlyNavigationKeys) {
    FocusedCanvas view(21, false);
    ASSERT_NE(view.keys, nullptr);
    EXPECT_TRUE(press(view.keys, GDK_KEY_Left, 113, GdkModifierType(0)));
    EXPECT_TRUE(press(view.keys, GDK_KEY_Left, 113, GdkModifierType(0)));
    EXPECT_FALSE(press(view.keys, GDK_KEY_a, 38, GDK_CONTROL_MASK));  // Control+A: named nothing, propagates
    EXPECT_FALSE(press(view.keys, GDK_KEY_5, 14, GDK_CONTROL_MASK));  // a digit with Control
    release(view.keys, GDK_KEY_a, 38, GdkModifierType(0));
    release(view.keys, GDK_KEY_Left, 113, GDK_SHIFT_MASK);

    const auto left = vesk_core::Key::named(vesk_core::Key::Kind::ArrowLeft).code();
    const std::vector<KeyInput> expected = {
        KeyInput(std::nullopt, left, KeyInput::kPressed, 0),
        KeyInput(std::nullopt, left, KeyInput::kRepeated, 0),
        KeyInput(std::nullopt, left, KeyInput::kReleased, KeyInput::kShift),
    };
    EXPECT_EQ(keys(), expected);
}

TEST_F(TextInput, GatesKeepKeysOfUnfocusedViewsAndNodesOutsideTheSet) {
    // Focused, but the node is outside the input set.
    FocusedCanvas view(24, false);
    // Forgotten after the canvas has been built and focused, so membership in the input set is the
    // one condition that is missing. The destructor forgets the node a second time, which does no
    // harm.
    vesk_spec::spec_node_sets_forget(24);
    EXPECT_FALSE(press(view.keys, GDK_KEY_Left, 113, GdkModifierType(0)));
    // In the set, but the view has no focus.
    GtkWidget* loose = g_object_ref_sink(vesk_canvas_new());
    vesk_spec::node_sets_add_input(25);
    attach_text_input(loose, 25);
    EXPECT_FALSE(press(key_controller_of(loose), GDK_KEY_Left, 113, GdkModifierType(0)));
    EXPECT_TRUE(keys().empty());
    vesk_spec::spec_node_sets_forget(25);
    g_object_unref(loose);
}

// Shift+A carries the text "A" and the key of the capital letter. Control+C carries the key of `c`
// without text, and Control sets both kControl and kPrimary. With Super the key is left to GTK and
// nothing is recorded.
TEST_F(TextInput, ViewThatTakesTextTranslatesKeysAndCommits) {
    FocusedCanvas view(22, true);
    ASSERT_NE(view.keys, nullptr);
    EXPECT_TRUE(press(view.keys, GDK_KEY_A, 38, GDK_SHIFT_MASK));
    EXPECT_TRUE(press(view.keys, GDK_KEY_c, 54, GDK_CONTROL_MASK));
    EXPECT_FALSE(press(view.keys, GDK_KEY_c, 54, GDK_SUPER_MASK));

    // Text the input method commits outside a key press (a finished
    // compose sequence): one character is that character's key, more carry
    // none; empty text reports nothing. None of it is held.
    GtkIMContext* im = input_method_of(view.canvas);
    ASSERT_NE(im, nullptr);
    // Emitted on the input method itself, so no key press surrounds the commit and the records
    // carry no modifiers. The empty commit is dropped before a record is made, although
    // key_input_from_text would build one for it.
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
    EXPECT_EQ(pressed_keys_of(view.canvas)->size(), 2u);  // A and c, not the commits
}

// If a held key outlived the focus, the next press of Up would arrive as kRepeated. Two kPressed
// records with no release between them show that the loss of focus emptied the held keys without
// reporting anything.
TEST_F(TextInput, FocusLossForgetsHeldKeys) {
    FocusedCanvas view(23, false);
    press(view.keys, GDK_KEY_Up, 111, GdkModifierType(0));
    ASSERT_NE(pressed_keys_of(view.canvas), nullptr);
    EXPECT_EQ(pressed_keys_of(view.canvas)->size(), 1u);
    gtk_widget_grab_focus(view.other);
    ASSERT_TRUE(iterate_until([&] { return !gtk_widget_has_focus(view.canvas); }));
    EXPECT_TRUE(pressed_keys_of(view.canvas)->empty());
    // No release follows, and the key presses anew afterwards.
    release(view.keys, GDK_KEY_Up, 111, GdkModifierType(0));
    gtk_widget_grab_focus(view.canvas);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(view.canvas); }));
    press(view.keys, GDK_KEY_Up, 111, GdkModifierType(0));
    const auto up = vesk_core::Key::named(vesk_core::Key::Kind::ArrowUp).code();
    EXPECT_EQ(keys(), (std::vector<KeyInput>{KeyInput(std::nullopt, up, KeyInput::kPressed, 0),
                                            KeyInput(std::nullopt, up, KeyInput::kPressed, 0)}));
    // A widget that never had text input attached has no held-key list, so the answer is null and
    // not an empty list.
    GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
    EXPECT_EQ(pressed_keys_of(label), nullptr);
    g_object_unref(label);
}

// Calls the text field's key handler without a widget. Escape and the arrows are taken when
// pressed without modifiers; letters and Shift+Escape stay with the field. The refused
// Shift+Escape does not mark code 9 as held, so the plain Escape after it is kPressed and not
// kRepeated.
TEST_F(TextInput, TextFieldKeys) {
    constexpr std::uint64_t kNode = 26;
    vesk_spec::node_sets_add_input(kNode);
    PressedKeys pressed;
    EXPECT_FALSE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_Escape, 9, GDK_SHIFT_MASK));
    EXPECT_FALSE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_a, 38, GdkModifierType(0)));
    EXPECT_TRUE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_Escape, 9, GdkModifierType(0)));
    EXPECT_TRUE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_KP_Down, 88, GdkModifierType(0)));
    // Held: repeats without asking the modifiers again.
    EXPECT_TRUE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_KP_Down, 88, GDK_CONTROL_MASK));
    vesk_spec::spec_node_sets_forget(kNode);
    // Up would be taken like the other arrows, but the node has left the input set, so it is
    // refused and adds no fourth record.
    EXPECT_FALSE(on_text_field_key_pressed(pressed, kNode, GDK_KEY_Up, 111, GdkModifierType(0)));

    const auto named = [](vesk_core::Key::Kind k) { return vesk_core::Key::named(k).code(); };
    const std::vector<KeyInput> expected = {
        KeyInput(std::nullopt, named(vesk_core::Key::Kind::Escape), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, named(vesk_core::Key::Kind::ArrowDown), KeyInput::kPressed, 0),
        KeyInput(std::nullopt, named(vesk_core::Key::Kind::ArrowDown), KeyInput::kRepeated, 0),
    };
    EXPECT_EQ(keys(), expected);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
