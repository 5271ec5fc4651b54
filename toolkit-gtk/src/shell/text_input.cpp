#include "vesk/toolkit_gtk/shell/text_input.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "vesk/process/ffi_guard.h"
#include "vesk/spec/node_sets.h"
#include "vesk/toolkit_gtk/keys.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

using vesk_core::Key;
using vesk_core::KeyInput;

namespace {

// Kept on the widget: the input method, the keys held and the hardware
// code of the key the input method is filtering (its commit belongs to
// that key).
struct TextInputState {
    GtkIMContext* im = nullptr;
    std::uint64_t node = 0;
    PressedKeys pressed;
    guint filtering_code = 0;
    bool filtering = false;

    ~TextInputState() {
        if (im) {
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

// A committed text as one key record: a single character is that
// character's key; longer text carries no key (kind None).
KeyInput committed_key(const std::string& text) {
    const char* end = text.data() + text.size();
    const char* next = g_utf8_find_next_char(text.data(), end);
    const bool single = next == nullptr || next == end;
    const Key key = single ? Key::character(g_utf8_get_char(text.data())) : Key::named(Key::Kind::None);
    return KeyInput(text, key.code(), KeyInput::kPressed, 0);
}

void on_commit(GtkWidget* widget, const char* text) {
    TextInputState* state = state_of(widget);
    if (state == nullptr || text == nullptr || *text == '\0') return;
    if (!g_utf8_validate(text, -1, nullptr)) return;
    if (!vesk_spec::node_accepts_input(state->node)) return;
    KeyInput input = committed_key(text);
    const bool keyless = Key::from_code(input.key()).kind == Key::Kind::None;
    if (keyless || !state->filtering) {
        // Nothing to pair a release with: reported as it is.
        emit_node_event(state->node, vesk_core::NodeEvent(vesk_core::event::Key{std::move(input)}));
        return;
    }
    const guint code = state->filtering_code;
    keyboard_press(state->pressed, state->node, code, std::move(input), key_is_held(state->pressed, code));
}

}  // namespace

bool key_is_held(const PressedKeys& pressed, guint code) {
    return std::any_of(pressed.begin(), pressed.end(), [&](const PressedKey& k) { return k.code == code; });
}

void keyboard_press(PressedKeys& pressed, std::uint64_t node, guint code, KeyInput input, bool repeat) {
    if (repeat) {
        input.set_phase(KeyInput::kRepeated);
    } else {
        input.set_phase(KeyInput::kPressed);
        pressed.push_back({code, input.key()});
    }
    emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::Key{std::move(input)}));
}

void keyboard_release(PressedKeys& pressed, std::uint64_t node, guint code, std::uint8_t modifiers) {
    auto it = std::find_if(pressed.begin(), pressed.end(), [&](const PressedKey& k) { return k.code == code; });
    if (it == pressed.end()) return;
    const std::uint64_t key = it->key;
    pressed.erase(it);
    emit_node_event(node, vesk_core::NodeEvent(vesk_core::event::Key{
                              KeyInput(std::nullopt, key, KeyInput::kReleased, modifiers)}));
}

GtkIMContext* input_method_of(GtkWidget* widget) {
    TextInputState* state = state_of(widget);
    return state ? state->im : nullptr;
}

PressedKeys* pressed_keys_of(GtkWidget* widget) {
    TextInputState* state = state_of(widget);
    return state ? &state->pressed : nullptr;
}

bool key_pressed_handler(GtkWidget* widget, std::uint64_t node, guint keyval, guint keycode,
                         GdkModifierType state, GdkEvent* event) {
    TextInputState* input_state = state_of(widget);
    if (input_state == nullptr) return false;
    const bool takes_text = vesk_spec::node_accepts_input(node);
    if (takes_text && event != nullptr && input_state->im != nullptr) {
        input_state->filtering = true;
        input_state->filtering_code = keycode;
        const bool consumed = gtk_im_context_filter_keypress(input_state->im, event);
        input_state->filtering = false;
        // The input method may have replaced the widget's state meanwhile.
        if (consumed) return true;
        input_state = state_of(widget);
        if (input_state == nullptr) return true;
    }
    std::optional<KeyInput> input = takes_text ? translate_key(keyval, state) : navigation_key(keyval, state);
    if (!input) return false;
    keyboard_press(input_state->pressed, node, keycode, std::move(*input),
                   key_is_held(input_state->pressed, keycode));
    return true;
}

void attach_text_input(GtkWidget* widget, std::uint64_t node) {
    if (widget == nullptr || state_of(widget) != nullptr) return;
    auto* state = new TextInputState();
    state->node = node;
    state->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(state->im, widget);
    g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                           +[](gpointer data) { delete static_cast<TextInputState*>(data); });

    // The context outlives no widget: its handlers reach the widget weakly.
    auto shared_weak = share_weak_ref(widget);
    connect_signal<GtkIMContext*, const char*>(state->im, "commit", [shared_weak](GtkIMContext*, const char* text) {
        auto* target = static_cast<GtkWidget*>(g_weak_ref_get(shared_weak.get()));
        if (target == nullptr) return;
        on_commit(target, text);
        g_object_unref(target);
    });

    GtkEventController* keys = gtk_event_controller_key_new();
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed",
        [widget, node](GtkEventControllerKey* controller, guint keyval, guint keycode, GdkModifierType mods) {
            GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
            return key_pressed_handler(widget, node, keyval, keycode, mods, event) ? Propagation::Stop
                                                                                    : Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released",
        [widget, node](GtkEventControllerKey* controller, guint, guint keycode, GdkModifierType mods) {
            TextInputState* s = state_of(widget);
            if (s == nullptr) return;
            if (GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
                event != nullptr && s->im != nullptr && vesk_spec::node_accepts_input(node))
                gtk_im_context_filter_keypress(s->im, event);
            if ((s = state_of(widget)) == nullptr) return;
            keyboard_release(s->pressed, node, keycode, key_modifiers(mods));
        });
    gtk_widget_add_controller(widget, keys);

    connect_signal<GObject*, GParamSpec*>(widget, "notify::has-focus", [](GObject* object, GParamSpec*) {
        GtkWidget* w = GTK_WIDGET(object);
        TextInputState* s = state_of(w);
        if (s == nullptr || s->im == nullptr) return;
        if (gtk_widget_has_focus(w)) {
            gtk_im_context_focus_in(s->im);
        } else {
            gtk_im_context_focus_out(s->im);
            // Releases that arrive elsewhere never reach this view.
            s->pressed.clear();
        }
    });
}

}  // namespace vesk_toolkit_gtk
