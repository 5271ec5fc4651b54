/*
 * Turns GTK key presses, releases and input method commits into Key node events, both for widgets
 * given an input method here and for entries that bring their own. Each attached widget has a list
 * of held keys: press_key adds to it, release_key takes from it, and it tells a first press from a
 * repeat. For a widget with its own context a press goes to the input method first, and text it
 * commits comes back through on_commit while the filter call is still running. Losing focus
 * empties the list. The last functions put the program's text into an entry and compare it with
 * what is there.
 */
#include "vesk/toolkit_gtk/shell/text_input.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "lib/shown_text.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/keys.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

using vesk_core::Key;
using vesk_core::KeyInput;

namespace {

// Kept on the widget: the input method, the keys held and the key the input
// method is filtering (its commit belongs to that key).
struct TextInputState {
    // The state owns one reference, dropped in the destructor.
    GtkIMContext* im = nullptr;
    std::uint64_t node = 0;
    PressedKeys pressed;
    // Set only around the filter call in on_text_key_pressed, so that on_commit can tell which key
    // a commit belongs to.
    ImFilterState filter;

    ~TextInputState() {
        if (im) {
            // The unref need not be the last one, so the context is made to forget the widget
            // first.
            gtk_im_context_set_client_widget(im, nullptr);
            g_object_unref(im);
        }
    }
};

constexpr const char* kStateKey = "vesk-text-input";

TextInputState* state_of(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    return static_cast<TextInputState*>(g_object_get_data(G_OBJECT(widget), kStateKey));
}

// Held keys are matched by hardware keycode, not by keyval: if Shift goes up before the letter,
// the release carries another keyval than the press did, but the same keycode.
std::int32_t code_of(guint keycode) { return static_cast<std::int32_t>(keycode); }

void on_commit(GtkWidget* widget, const char* text) {
    TextInputState* state = state_of(widget);
    if (state == nullptr || text == nullptr || *text == '\0') return;
    // key_input_from_text steps through the text with GLib functions that require valid UTF-8.
    if (!g_utf8_validate(text, -1, nullptr)) return;
    if (!vesk_spec::node_accepts_input(state->node)) return;
    KeyInput input = key_input_from_text(text, 0);
    const bool keyless = Key::from_code(input.key()).kind == Key::Kind::None;
    if (keyless || state->filter.repeat == ImFilterState::kNotFiltering) {
        // Text without a key of its own (a composed or chosen candidate, or
        // several characters) has no release to pair with: reported as is.
        emit_node_event(state->node, vesk_core::NodeEvent(vesk_core::event::Key{std::move(input)}));
        return;
    }
    const ImFilterState filter = state->filter;
    // A filter repeat of 1 means the key was already held when the filter call began, so the
    // commit is reported as a repeat.
    press_key(state->pressed, state->node, filter.code, std::move(input), filter.repeat != 0);
}

// The text field's own keys and the names they report.
const char* text_field_key_name(guint keyval) {
    // The keypad arrows report the same names as the main ones. Null means the key is left to the
    // entry.
    switch (keyval) {
        case GDK_KEY_Escape: return "Escape";
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: return "ArrowUp";
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down: return "ArrowDown";
        default: return nullptr;
    }
}

}  // namespace

bool key_is_held(const PressedKeys& pressed, std::int32_t code) {
    return std::any_of(pressed.begin(), pressed.end(), [&](const PressedKey& k) { return k.code == code; });
}

void press_key(PressedKeys& pressed, std::uint64_t node, std::int32_t code, KeyInput input, bool repeat) {
    if (repeat) {
        input.set_phase(KeyInput::kRepeated);
    } else {
        input.set_phase(KeyInput::kPressed);
        // One filtered press may commit more than once, each time with repeat false. A second
        // record for the code would outlive the release, which erases one, and make the next press
        // look like a repeat.
        if (!key_is_held(pressed, code)) pressed.push_back({code, input.key()});
    }
    // Sent last, when the list already holds the key and is not used again here.
    emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::Key{std::move(input)}));
}

void release_key(PressedKeys& pressed, std::uint64_t node, std::int32_t code, GdkModifierType state) {
    auto it = std::find_if(pressed.begin(), pressed.end(), [&](const PressedKey& k) { return k.code == code; });
    // A release without a recorded press is dropped: the key went down elsewhere, gave no event,
    // or was forgotten when focus left.
    if (it == pressed.end()) return;
    // Copied before the erase invalidates the iterator. The release reports the key its press
    // recorded, so an A typed with Shift is released as A even when Shift went up first.
    const std::uint64_t key = it->key;
    pressed.erase(it);
    emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::Key{
                              KeyInput(std::nullopt, key, KeyInput::kReleased, key_modifiers(state))}));
}

KeyInput key_input_from_text(std::string_view text, std::uint8_t modifiers) {
    Key key = Key::named(Key::Kind::None);
    if (!text.empty()) {
        const char* end = text.data() + text.size();
        const char* next = g_utf8_find_next_char(text.data(), end);
        // Null or the end both mean the text is a single code point. "é" is two bytes but one code
        // point and becomes a character key; "ab" has its next character at byte 1, short of the
        // end, and keeps the None key.
        if (next == nullptr || next == end) key = Key::character(g_utf8_get_char(text.data()));
    }
    return KeyInput(std::string(text), key.code(), KeyInput::kPressed, static_cast<std::uint8_t>(modifiers & 0x0F));
}

GtkIMContext* input_method_of(GtkWidget* widget) {
    TextInputState* state = state_of(widget);
    return state ? state->im : nullptr;
}

namespace {

// GTK's text widgets keep their input method private; their key controller
// filters through it and hands it out.
GtkIMContext* native_input_method(GtkWidget* widget) {
    // The list and each item taken from it arrive with a reference that must be dropped here. The
    // returned context is borrowed: the controller on the widget keeps it alive.
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkIMContext* im = nullptr;
    // A key controller without a context, such as those attached here, gives null and the search
    // goes on to the next.
    for (guint i = 0, n = g_list_model_get_n_items(controllers); im == nullptr && i < n; ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller))
            im = gtk_event_controller_key_get_im_context(GTK_EVENT_CONTROLLER_KEY(controller));
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return im;
}

}  // namespace

bool preedit_open(GtkWidget* widget) {
    if (widget == nullptr) return false;
    GtkIMContext* im = input_method_of(widget);
    if (im == nullptr) {
        // An entry edits through the text widget inside it.
        while (GTK_IS_EDITABLE(widget)) {
            // Delegates can nest, so the loop follows them down to the widget that has none, which
            // is the one doing the editing.
            GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(widget));
            if (delegate == nullptr) break;
            widget = GTK_WIDGET(delegate);
        }
        im = native_input_method(widget);
    }
    if (im == nullptr) return false;
    char* preedit = nullptr;
    // The string is allocated for the caller, and is empty while nothing is being composed.
    gtk_im_context_get_preedit_string(im, &preedit, nullptr, nullptr);
    const bool open = preedit != nullptr && *preedit != '\0';
    g_free(preedit);
    return open;
}

// Points into the state held on the widget, so it must not be kept beyond the widget's life.
PressedKeys* pressed_keys_of(GtkWidget* widget) {
    TextInputState* state = state_of(widget);
    return state ? &state->pressed : nullptr;
}

// Returns true when the key is used up, and the controller then stops the event; false lets it
// travel on to other widgets.
bool on_text_key_pressed(GtkWidget* widget, std::uint64_t node, guint keyval, guint keycode, GdkModifierType state,
                         GdkEvent* event) {
    // Keys of a focused child bubble through this widget's controller as well, and are not its
    // own.
    if (widget == nullptr || !gtk_widget_has_focus(widget)) return false;
    if (!vesk_spec::node_in_input_set(node)) return false;
    TextInputState* input_state = state_of(widget);
    if (input_state == nullptr) return false;
    const std::int32_t code = code_of(keycode);
    // Read before the filter call, because a commit inside that call adds the code to the list and
    // a first press would then look like a repeat.
    const bool repeat = key_is_held(input_state->pressed, code);
    std::optional<KeyInput> input;
    // A node that accepts text gets its keys through the input method and then translate_key;
    // another node of the input set gets just the navigation keys.
    if (vesk_spec::node_accepts_input(node)) {
        if (event != nullptr && input_state->im != nullptr) {
            // For keycode 38 the first press stores {38, 0} and an automatic repeat {38, 1};
            // on_commit passes both values on to press_key.
            input_state->filter = ImFilterState{code, static_cast<std::uint8_t>(repeat ? 1 : 0)};
            const bool consumed = gtk_im_context_filter_keypress(input_state->im, event);
            // The commit handler may have run meanwhile; the state is the widget's still.
            if ((input_state = state_of(widget)) != nullptr) input_state->filter = ImFilterState{};
            // Text from a consumed key has already been reported by on_commit, so going on would
            // report the key twice. This is tested before the state, since the key stays consumed
            // even if the state has gone.
            if (consumed) return true;
            if (input_state == nullptr) return false;
        }
        input = translate_key(keyval, state);
    } else if (auto name = navigation_key_name(keyval, state)) {
        input = KeyInput(std::nullopt, Key::from_name(*name).code(), KeyInput::kPressed, key_modifiers(state));
    }
    if (!input) return false;
    press_key(input_state->pressed, node, code, std::move(*input), repeat);
    return true;
}

void on_focus_changed(GtkWidget* widget) {
    TextInputState* s = state_of(widget);
    if (s == nullptr || s->im == nullptr) return;
    if (gtk_widget_has_focus(widget)) {
        if (vesk_spec::node_accepts_input(s->node)) gtk_im_context_focus_in(s->im);
        return;
    }
    // The reset gives up an unfinished composition, so that it does not carry over to the next
    // time the widget has focus.
    gtk_im_context_reset(s->im);
    gtk_im_context_focus_out(s->im);
    // Releases that arrive elsewhere never reach this view.
    s->pressed.clear();
}

bool on_text_field_key_pressed(PressedKeys& pressed, std::uint64_t node, guint keyval, guint keycode,
                               GdkModifierType state) {
    const char* name = text_field_key_name(keyval);
    if (name == nullptr) return false;
    const std::int32_t code = code_of(keycode);
    // The phase given here is a placeholder: press_key sets it from its repeat argument.
    KeyInput input(std::nullopt, Key::from_name(name).code(), KeyInput::kPressed, 0);
    // Comes before the modifier test, so a key whose press was reported goes on repeating to the
    // node even if Shift goes down meanwhile, and the entry does not get half of the sequence.
    if (key_is_held(pressed, code)) {
        press_key(pressed, node, code, std::move(input), /*repeat=*/true);
        return true;
    }
    constexpr auto kHeld = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK;
    // A first press with Shift, Control or Alt stays with the entry, for example Shift and an
    // arrow. Caps Lock and Num Lock are not in the mask and change nothing.
    if ((state & kHeld) != 0 || !vesk_spec::node_in_input_set(node)) return false;
    press_key(pressed, node, code, std::move(input), /*repeat=*/false);
    return true;
}

void attach_text_field_keys(GtkWidget* entry, std::uint64_t node) {
    // Shared by the key controller and the focus controller below.
    auto keys = std::make_shared<PressedKeys>();
    GtkEventController* controller = gtk_event_controller_key_new();
    // In the capture phase the entry has not seen the key yet, so Stop keeps it from acting on it.
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        controller, "key-pressed",
        [keys, node](GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType state) {
            // Capturing runs before the entry's input method: while it shows
            // text not yet committed, Escape and the arrows are its keys.
            if (preedit_open(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller))))
                return Propagation::Proceed;
            return on_text_field_key_pressed(*keys, node, keyval, keycode, state) ? Propagation::Stop
                                                                                 : Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        controller, "key-released", [keys, node](GtkEventControllerKey*, guint, guint keycode, GdkModifierType state) {
            // Needs no test for a composition: a key left to the input method was never recorded,
            // and release_key ignores it.
            release_key(*keys, node, code_of(keycode), state);
        });
    // The widget takes over the controller's reference, so no unref follows.
    gtk_widget_add_controller(entry, controller);

    // Focus moving away loses the releases, so the held keys are forgotten.
    GtkEventController* focus = gtk_event_controller_focus_new();
    connect_signal<GtkEventControllerFocus*>(focus, "leave", [keys](GtkEventControllerFocus*) { keys->clear(); });
    gtk_widget_add_controller(entry, focus);
}

void attach_text_input(GtkWidget* widget, std::uint64_t node) {
    // A second attach does nothing and the first node stays. Otherwise the handlers would be
    // connected twice and each key reported twice.
    if (widget == nullptr || state_of(widget) != nullptr) return;
    auto* state = new TextInputState();
    state->node = node;
    state->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(state->im, widget);
    // The widget owns the state from here on: the destroy callback deletes it, and with it goes
    // the reference on the context.
    g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                           +[](gpointer data) { delete static_cast<TextInputState*>(data); });

    // The context outlives no widget: its handlers reach the widget weakly.
    auto shared_weak = share_weak_ref(widget);
    connect_signal<GtkIMContext*, const char*>(state->im, "commit", [shared_weak](GtkIMContext*, const char* text) {
        // This gives a strong reference, held until on_commit returns, so the widget survives an
        // event handler that removes it.
        auto* target = static_cast<GtkWidget*>(g_weak_ref_get(shared_weak.get()));
        if (target == nullptr) return;
        on_commit(target, text);
        g_object_unref(target);
    });

    GtkEventController* keys = gtk_event_controller_key_new();
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed",
        [node](GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType mods) {
            GtkWidget* target = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
            return on_text_key_pressed(target, node, keyval, keycode, mods, event) ? Propagation::Stop
                                                                                   : Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released", [](GtkEventControllerKey* controller, guint, guint keycode, GdkModifierType mods) {
            TextInputState* s = state_of(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)));
            if (s != nullptr) release_key(s->pressed, s->node, code_of(keycode), mods);
        });
    gtk_widget_add_controller(widget, keys);

    // One signal covers both gaining and losing focus; on_focus_changed reads the current value to
    // tell which.
    connect_signal<GObject*, GParamSpec*>(widget, "notify::has-focus",
                                          [](GObject* object, GParamSpec*) { on_focus_changed(GTK_WIDGET(object)); });
}

void set_program_text(GtkEditable* entry, const char* text) {
    // GTK puts the caret at the start of a new text. Where the user is
    // typing (the program rewriting each change, upper-casing or trimming
    // it, say), the caret keeps its place, or the next keys would land
    // before the text: after the same characters when the text before it is
    // unchanged, else as far from the end as it was, since what follows the
    // caret is what the user has not touched.
    int start = 0;
    int end = 0;
    gtk_editable_get_selection_bounds(entry, &start, &end);
    // The focus is on the text widget inside the entry, hence the "within" flag. With a selection
    // the bounds differ, and the caret is left where GTK puts it.
    const bool typing = (gtk_widget_get_state_flags(GTK_WIDGET(entry)) & GTK_STATE_FLAG_FOCUS_WITHIN) != 0 &&
                        start == end;
    // A copy, because the entry's own string does not outlive the new text.
    const std::string before = gtk_editable_get_text(entry);
    const std::string shown = detail::shown_text(text);
    // Turning the history off empties it.
    const bool undo = gtk_editable_get_enable_undo(entry);
    gtk_editable_set_enable_undo(entry, FALSE);
    gtk_editable_set_text(entry, shown.c_str());
    gtk_editable_set_enable_undo(entry, undo);
    if (!typing) return;
    const glong old_length = g_utf8_strlen(before.c_str(), -1);
    const glong caret = std::clamp<glong>(end, 0, old_length);
    // The caret counts characters while the comparison below counts bytes: a caret of 2 in "né"
    // gives a head of 3.
    const auto head = static_cast<std::size_t>(g_utf8_offset_to_pointer(before.c_str(), caret) - before.c_str());
    const glong new_length = g_utf8_strlen(shown.c_str(), -1);
    const bool same_head = shown.compare(0, head, before, 0, head) == 0;
    // With "  ab" and the caret at 4, trimming to "ab" changes the head, and 2 - (4 - 4) puts the
    // caret at 2, still at the end. When fewer characters remain than followed the caret, the
    // result would be negative and becomes 0.
    const glong kept = same_head ? caret : std::max<glong>(new_length - (old_length - caret), 0);
    gtk_editable_set_position(entry, static_cast<int>(std::min(kept, new_length)));
}

// The entry holds the output of shown_text, not the program's raw text, so the same conversion is
// applied before comparing.
bool shows_program_text(GtkEditable* entry, std::string_view text) {
    return detail::shown_text(text) == gtk_editable_get_text(entry);
}

}  // namespace vesk_toolkit_gtk
