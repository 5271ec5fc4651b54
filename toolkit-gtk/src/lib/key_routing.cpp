#include "key_routing.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/tree/key.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "windows.h"

namespace vesk_toolkit_gtk::detail {

namespace {

constexpr const char* kHandlerKey = "vesk-key-handler";
constexpr const char* kRingKey = "vesk-focus-ring";

constexpr auto kModifierMask =
    GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);

// Key values as shortcuts compare them: a letter in either case, and Tab
// whether or not Shift turned it into ISO_Left_Tab.
guint comparable(guint keyval) {
    keyval = gdk_keyval_to_lower(keyval);
    return keyval == GDK_KEY_ISO_Left_Tab ? GDK_KEY_Tab : keyval;
}

bool trigger_matches(GtkShortcutTrigger* trigger, const GtkKey& key) {
    if (GTK_IS_ALTERNATIVE_TRIGGER(trigger)) {
        auto* alternative = GTK_ALTERNATIVE_TRIGGER(trigger);
        return trigger_matches(gtk_alternative_trigger_get_first(alternative), key) ||
               trigger_matches(gtk_alternative_trigger_get_second(alternative), key);
    }
    if (!GTK_IS_KEYVAL_TRIGGER(trigger)) return false;
    auto* keyval = GTK_KEYVAL_TRIGGER(trigger);
    return comparable(gtk_keyval_trigger_get_keyval(keyval)) == comparable(key.keyval) &&
           (gtk_keyval_trigger_get_modifiers(keyval) & kModifierMask) == (key.state & kModifierMask);
}

// The first shortcut of the controller whose trigger matches and whose
// action runs takes the key, as GTK's controller does.
bool run_shortcuts(GtkShortcutController* controller, GtkWidget* widget, const GtkKey& key) {
    GListModel* model = G_LIST_MODEL(controller);
    std::vector<GtkShortcut*> matching;
    for (guint i = 0, n = g_list_model_get_n_items(model); i < n; ++i) {
        GObject* item = G_OBJECT(g_list_model_get_item(model, i));
        if (item == nullptr) continue;
        GtkShortcutTrigger* trigger = GTK_IS_SHORTCUT(item) ? gtk_shortcut_get_trigger(GTK_SHORTCUT(item)) : nullptr;
        if (trigger != nullptr && trigger_matches(trigger, key))
            matching.push_back(GTK_SHORTCUT(item));
        else
            g_object_unref(item);
    }
    bool taken = false;
    for (GtkShortcut* shortcut : matching) {
        GtkShortcutAction* action = gtk_shortcut_get_action(shortcut);
        if (!taken && action != nullptr)
            taken = gtk_shortcut_action_activate(action, GTK_SHORTCUT_ACTION_EXCLUSIVE, widget,
                                                 gtk_shortcut_get_arguments(shortcut));
        g_object_unref(shortcut);
    }
    return taken;
}

bool is_manager_controller(GtkEventController* controller) {
    // The window's own controllers that gather the global and managed
    // shortcuts of its widgets: those run with their widgets instead.
    const char* name = gtk_event_controller_get_name(controller);
    return name != nullptr && std::string_view(name).starts_with("gtk-shortcut-manager-");
}

// GTK's own widgets also take keys in plain key controllers (the
// calendar moves its day and picks it so), which a real press reaches
// through the controller's "key-pressed". Without an event there is no
// hardware code to give.
bool emit_key_pressed(GtkEventController* controller, const GtkKey& key) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(controller, "key-pressed", key.keyval, 0u, key.state, &handled);
    return handled != FALSE;
}

enum class Scope { Local, Global };

// The controllers of one widget in one phase. Target-phase controllers
// run on the widget the key is for alone.
bool run_widget(GtkWidget* widget, GtkPropagationPhase phase, bool at_target, Scope scope, const GtkKey& key) {
    if (!gtk_widget_is_sensitive(widget)) return false;
    std::vector<GtkEventController*> controllers;
    {
        GListModel* list = gtk_widget_observe_controllers(widget);
        for (guint i = 0, n = g_list_model_get_n_items(list); i < n; ++i)
            if (auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(list, i)))
                controllers.push_back(controller);
        g_object_unref(list);
    }
    bool taken = false;
    for (GtkEventController* controller : controllers) {
        if (taken) break;
        const GtkPropagationPhase own = gtk_event_controller_get_propagation_phase(controller);
        const bool in_phase = own == phase || (own == GTK_PHASE_TARGET && at_target && phase == GTK_PHASE_BUBBLE);
        if (!in_phase) continue;
        if (GTK_IS_SHORTCUT_CONTROLLER(controller)) {
            auto* shortcuts = GTK_SHORTCUT_CONTROLLER(controller);
            const bool local = gtk_shortcut_controller_get_scope(shortcuts) == GTK_SHORTCUT_SCOPE_LOCAL;
            if (local != (scope == Scope::Local) || is_manager_controller(controller)) continue;
            taken = run_shortcuts(shortcuts, widget, key);
        } else if (scope == Scope::Local && GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
            if (auto* handler = static_cast<KeyHandler*>(g_object_get_data(G_OBJECT(controller), kHandlerKey)))
                taken = (*handler)(key.keyval, key.state);
            else
                taken = emit_key_pressed(controller, key);
        }
    }
    for (GtkEventController* controller : controllers) g_object_unref(controller);
    return taken;
}

// Global and managed shortcuts of every widget on screen in the window.
bool run_global(GtkWidget* window, GtkPropagationPhase phase, const GtkKey& key) {
    std::vector<GtkWidget*> pending{window};
    std::vector<GtkWidget*> order;
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (!gtk_widget_get_mapped(at)) continue;
        order.push_back(GTK_WIDGET(g_object_ref(at)));
        for (GtkWidget* child = gtk_widget_get_last_child(at); child; child = gtk_widget_get_prev_sibling(child))
            pending.push_back(child);
    }
    bool taken = false;
    for (GtkWidget* widget : order) {
        if (!taken) taken = run_widget(widget, phase, false, Scope::Global, key);
        g_object_unref(widget);
    }
    return taken;
}

bool is_focus_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Tab: case GDK_KEY_KP_Tab: case GDK_KEY_ISO_Left_Tab:
        case GDK_KEY_Up: case GDK_KEY_KP_Up: case GDK_KEY_Down: case GDK_KEY_KP_Down:
        case GDK_KEY_Left: case GDK_KEY_KP_Left: case GDK_KEY_Right: case GDK_KEY_KP_Right:
            return true;
        default:
            return false;
    }
}

bool is_spin_key(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Up: case GDK_KEY_KP_Up: case GDK_KEY_Down: case GDK_KEY_KP_Down:
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down:
            return true;
        default:
            return false;
    }
}

struct RingState {
    bool keyboard = false;  // the keyboard moved the focus since the last pointer press
    bool restoring = false;
};

RingState* ring_of(GtkWindow* window) {
    return static_cast<RingState*>(g_object_get_data(G_OBJECT(window), kRingKey));
}

}  // namespace

void add_key_handler(GtkWidget* widget, GtkPropagationPhase phase, KeyHandler handler) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, phase);
    auto* shared = new KeyHandler(std::move(handler));
    g_object_set_data_full(G_OBJECT(keys), kHandlerKey, shared, +[](gpointer data) { delete static_cast<KeyHandler*>(data); });
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [shared](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state) {
            return (*shared)(keyval, state) ? Propagation::Stop : Propagation::Proceed;
        });
    gtk_widget_add_controller(widget, keys);
}

std::optional<GtkKey> gtk_key_of(const vesk_core::KeyInput& input) {
    using Kind = vesk_core::Key::Kind;
    const vesk_core::Key key = vesk_core::Key::from_code(input.key());
    GtkKey out;
    switch (key.kind) {
        case Kind::Character: out.keyval = gdk_unicode_to_keyval(key.value); break;
        case Kind::ArrowLeft: out.keyval = GDK_KEY_Left; break;
        case Kind::ArrowRight: out.keyval = GDK_KEY_Right; break;
        case Kind::ArrowUp: out.keyval = GDK_KEY_Up; break;
        case Kind::ArrowDown: out.keyval = GDK_KEY_Down; break;
        case Kind::Enter: out.keyval = GDK_KEY_Return; break;
        case Kind::Tab: out.keyval = GDK_KEY_Tab; break;
        case Kind::Escape: out.keyval = GDK_KEY_Escape; break;
        case Kind::Backspace: out.keyval = GDK_KEY_BackSpace; break;
        case Kind::Delete: out.keyval = GDK_KEY_Delete; break;
        case Kind::Home: out.keyval = GDK_KEY_Home; break;
        case Kind::End: out.keyval = GDK_KEY_End; break;
        case Kind::PageUp: out.keyval = GDK_KEY_Page_Up; break;
        case Kind::PageDown: out.keyval = GDK_KEY_Page_Down; break;
        case Kind::Insert: out.keyval = GDK_KEY_Insert; break;
        case Kind::Function:
            if (key.value < 1 || key.value > 12) return std::nullopt;
            out.keyval = GDK_KEY_F1 + (key.value - 1);
            break;
        case Kind::None: return std::nullopt;
    }
    const std::uint8_t bits = input.modifiers();
    unsigned state = 0;
    if (bits & vesk_core::KeyInput::kShift) state |= GDK_SHIFT_MASK;
    if (bits & (vesk_core::KeyInput::kControl | vesk_core::KeyInput::kPrimary)) state |= GDK_CONTROL_MASK;
    if (bits & vesk_core::KeyInput::kAlt) state |= GDK_ALT_MASK;
    out.state = GdkModifierType(state);
    if (out.keyval == GDK_KEY_Tab && (state & GDK_SHIFT_MASK)) out.keyval = GDK_KEY_ISO_Left_Tab;
    return out;
}

bool key_is_typing(GtkWidget* focus, const GtkKey& key) {
    if (focus == nullptr) return false;
    const bool types = GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus) || input_method_of(focus) != nullptr;
    if (!types) return false;
    if (key.keyval == GDK_KEY_Tab || key.keyval == GDK_KEY_ISO_Left_Tab || key.keyval == GDK_KEY_KP_Tab) return false;
    if (key.keyval >= GDK_KEY_F1 && key.keyval <= GDK_KEY_F35) return false;
    // A spin button's text has the focus, but the keys that step its value
    // pass the text by to the spin button's own bindings.
    if (is_spin_key(key.keyval) && gtk_widget_get_ancestor(focus, GTK_TYPE_SPIN_BUTTON) != nullptr) return false;
    return (key.state & GDK_ALT_MASK) == 0;
}

bool route_key(GtkWindow* window, GtkWidget* start, const GtkKey& key) {
    if (window == nullptr) return false;
    GtkWidget* root = GTK_WIDGET(window);
    if (start == nullptr) start = gtk_root_get_focus(GTK_ROOT(window));
    if (start == nullptr || (start != root && !gtk_widget_is_ancestor(start, root))) start = root;
    // The widgets from the key's widget up to the window, each held while
    // handlers run (one may destroy another).
    std::vector<GtkWidget*> chain;
    for (GtkWidget* at = start; at != nullptr; at = gtk_widget_get_parent(at)) chain.push_back(GTK_WIDGET(g_object_ref(at)));
    GtkWidget* focus_before = gtk_root_get_focus(GTK_ROOT(window));
    if (focus_before != nullptr) g_object_ref(focus_before);

    bool taken = run_global(root, GTK_PHASE_CAPTURE, key);
    for (auto it = chain.rbegin(); !taken && it != chain.rend(); ++it)
        taken = run_widget(*it, GTK_PHASE_CAPTURE, false, Scope::Local, key);
    for (std::size_t i = 0; !taken && i < chain.size(); ++i)
        taken = run_widget(chain[i], GTK_PHASE_BUBBLE, i == 0, Scope::Local, key);
    if (!taken) taken = run_global(root, GTK_PHASE_BUBBLE, key);

    if (taken && (is_focus_key(key.keyval) || gtk_root_get_focus(GTK_ROOT(window)) != focus_before))
        show_focus_ring(window);
    if (focus_before != nullptr) g_object_unref(focus_before);
    for (GtkWidget* widget : chain) g_object_unref(widget);
    return taken;
}

void keep_focus_ring(GtkWindow* window) {
    if (window == nullptr || ring_of(window) != nullptr) return;
    g_object_set_data_full(G_OBJECT(window), kRingKey, new RingState(),
                           +[](gpointer data) { delete static_cast<RingState*>(data); });
    connect_signal<GObject*, GParamSpec*>(window, "notify::focus-visible", [](GObject* object, GParamSpec*) {
        auto* w = GTK_WINDOW(object);
        RingState* ring = ring_of(w);
        if (ring == nullptr || ring->restoring) return;
        if (gtk_window_get_focus_visible(w)) {
            ring->keyboard = true;
        } else if (ring->keyboard) {
            // GTK's own timer hides the ring: keyboard users keep it.
            ring->restoring = true;
            gtk_window_set_focus_visible(w, true);
            ring->restoring = false;
        }
    });
    // A watcher, not a gesture: it claims nothing and lets every press on.
    GtkEventController* pointer = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(pointer, GTK_PHASE_CAPTURE);
    g_signal_connect(pointer, "event", G_CALLBACK(+[](GtkEventControllerLegacy* controller, GdkEvent* event, gpointer) -> gboolean {
        const GdkEventType type = gdk_event_get_event_type(event);
        if (type != GDK_BUTTON_PRESS && type != GDK_TOUCH_BEGIN) return GDK_EVENT_PROPAGATE;
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        if (RingState* ring = widget ? ring_of(GTK_WINDOW(widget)) : nullptr) ring->keyboard = false;
        return GDK_EVENT_PROPAGATE;
    }), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), pointer);
}

void show_focus_ring(GtkWindow* window) {
    if (window == nullptr) return;
    if (RingState* ring = ring_of(window)) ring->keyboard = true;
    gtk_window_set_focus_visible(window, true);
}

void tab_afresh_without_focus(GtkWindow* window) {
    add_key_handler(GTK_WIDGET(window), GTK_PHASE_CAPTURE, [window](guint keyval, GdkModifierType) {
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab) return false;
        if (gtk_root_get_focus(GTK_ROOT(window)) != nullptr) return false;
        std::vector<GtkWidget*> path;
        for (GtkWidget* at = GTK_WIDGET(window); at != nullptr; at = gtk_widget_get_focus_child(at)) path.push_back(at);
        // Deepest first, so no widget is left pointing into a cleared part.
        for (auto at = path.rbegin(); at != path.rend(); ++at) gtk_widget_set_focus_child(*at, nullptr);
        return false;
    });
}

namespace {

// The keys of the thread's windows as the window system hands them out.
struct KeysDown {
    guint down = 0;                     // the key last pressed and not let go; 0 for none
    const GtkWindow* taken_by = nullptr;  // the window its press went to, only compared
    guint carried = 0;                  // the key held as an alert opened or answered
};

KeysDown& keys_down() {
    thread_local KeysDown keys;
    return keys;
}

}  // namespace

void follow_keys_held_in(GtkWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [window](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) {
            if (stops_carried_repeat(keycode)) return Propagation::Stop;
            if (keycode != 0) keys_down() = {keycode, window, keys_down().carried};
            return Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released",
        [](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) { note_key_released(keycode); });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    // The keyboard went elsewhere: the release may not come here. Going
    // to an alert, the key held is carried first, as the alert opens.
    connect_signal<GObject*, GParamSpec*>(window, "notify::is-active", [](GObject* object, GParamSpec*) {
        KeysDown& held = keys_down();
        if (!gtk_window_is_active(GTK_WINDOW(object)) && held.taken_by == static_cast<void*>(object)) held.down = 0;
    });
}

void note_key_released(guint keycode) {
    KeysDown& held = keys_down();
    if (keycode == held.down) held.down = 0;
    if (keycode == held.carried) held.carried = 0;
}

void carry_held_key() {
    KeysDown& held = keys_down();
    if (held.down != 0) held.carried = held.down;
}

bool stops_carried_repeat(guint keycode) {
    KeysDown& held = keys_down();
    if (held.carried == 0 || keycode == 0) return false;
    if (keycode == held.carried) return true;
    held.carried = 0;  // another key pressed: the held one repeats no more
    return false;
}

namespace {

// Whether the event is the key of one of the application's shortcuts, as
// GTK's own shortcut controller matches it (Caps Lock, Num Lock and the
// Shift a symbol needs included).
bool is_application_shortcut(GtkApplication* application, GdkEvent* event) {
    char** actions = gtk_application_list_action_descriptions(application);
    if (actions == nullptr) return false;
    bool found = false;
    for (char** action = actions; *action != nullptr && !found; ++action) {
        char** accels = gtk_application_get_accels_for_action(application, *action);
        for (char** accel = accels; accel != nullptr && *accel != nullptr && !found; ++accel) {
            GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(*accel);
            if (trigger == nullptr) continue;
            found = gtk_shortcut_trigger_trigger(trigger, event, false) != GDK_KEY_MATCH_NONE;
            g_object_unref(trigger);
        }
        g_strfreev(accels);
    }
    g_strfreev(actions);
    return found;
}

}  // namespace

void keep_text_keys_from_shortcuts(GtkWindow* window) {
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [window](GtkEventControllerKey* controller, guint, guint, GdkModifierType) {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            const bool text = focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus) ||
                                                   (GTK_IS_LABEL(focus) && gtk_label_get_selectable(GTK_LABEL(focus))));
            if (!text) return Propagation::Proceed;
            GtkApplication* application = gtk_window_get_application(window);
            GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
            if (application == nullptr || event == nullptr || !is_application_shortcut(application, event))
                return Propagation::Proceed;
            return gtk_event_controller_key_forward(controller, focus) ? Propagation::Stop : Propagation::Proceed;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void activate_where_pressed(GtkWindow* window) {
    // The window system repeats a held key's press until its release, and
    // each repeat of an activation key activates whatever has the focus.
    // When the press itself moved the focus (a button that opens a page
    // whose first button takes it, a field whose Enter moves on), the
    // repeats reached a control that never saw the key pressed: holding
    // Return on such a button pressed the page's button too, and so back
    // and forth. The hardware code tells a repeat from a new press; a key
    // routed without an event (code 0) is a press of its own. Losing the
    // keyboard forgets the key, whose release may go to another window.
    struct Held {
        guint keycode = 0;  // the activation key held down; 0 for none
        GWeakRef focus;     // where its press went
    };
    std::shared_ptr<Held> held(new Held, [](Held* h) {
        g_weak_ref_clear(&h->focus);
        delete h;
    });
    g_weak_ref_init(&held->focus, nullptr);
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [held, window](GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType) {
            if (stops_carried_repeat(keycode)) return Propagation::Stop;
            switch (keyval) {
                case GDK_KEY_Return:
                case GDK_KEY_KP_Enter:
                case GDK_KEY_ISO_Enter:
                case GDK_KEY_space:
                case GDK_KEY_KP_Space: break;
                default: return Propagation::Proceed;
            }
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            if (keycode == 0 || keycode != held->keycode) {
                held->keycode = keycode;
                g_weak_ref_set(&held->focus, focus);
                return Propagation::Proceed;
            }
            GObject* pressed_on = static_cast<GObject*>(g_weak_ref_get(&held->focus));
            const bool moved = pressed_on != G_OBJECT(focus);
            if (pressed_on != nullptr) g_object_unref(pressed_on);
            return moved ? Propagation::Stop : Propagation::Proceed;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released", [held](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) {
            note_key_released(keycode);
            if (keycode != held->keycode) return;
            held->keycode = 0;
            g_weak_ref_set(&held->focus, nullptr);
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    connect_signal<GObject*, GParamSpec*>(window, "notify::is-active", [held](GObject* object, GParamSpec*) {
        if (gtk_window_is_active(GTK_WINDOW(object))) return;
        held->keycode = 0;
        g_weak_ref_set(&held->focus, nullptr);
    });
}

}  // namespace vesk_toolkit_gtk::detail

namespace vesk_toolkit_gtk {

namespace {

// The window a person's key press would go to: the active one, else the
// newest modal window on screen, else the one dialogs open over.
GtkWindow* key_window(GtkToolkit& toolkit) {
    GListModel* toplevels = gtk_window_get_toplevels();
    GtkWindow* modal = nullptr;
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
        auto* object = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
        if (object == nullptr) continue;
        GtkWindow* window = GTK_IS_WINDOW(object) ? GTK_WINDOW(object) : nullptr;
        g_object_unref(object);
        if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        if (gtk_window_is_active(window)) return window;
        if (gtk_window_get_modal(window)) modal = window;
    }
    return modal != nullptr ? modal : detail::dialog_parent(toolkit);
}

// The key values whose press a routed key took: their releases are the
// backend's too.
std::vector<guint>& routed_presses() {
    thread_local std::vector<guint> presses;
    return presses;
}

}  // namespace

bool GtkToolkit::deliver_key(const vesk_core::ViewRef& view, const vesk_core::KeyInput& key) {
    return vesk_process::ffi_guard(false, [&] {
        const std::optional<detail::GtkKey> gtk_key = detail::gtk_key_of(key);
        if (!gtk_key) return false;
        std::vector<guint>& presses = routed_presses();
        if (key.phase() == vesk_core::KeyInput::kReleased) {
            auto it = std::find(presses.begin(), presses.end(), gtk_key->keyval);
            if (it == presses.end()) return false;
            presses.erase(it);
            return true;
        }
        GtkWindow* window = nullptr;
        GtkWidget* start = nullptr;
        if (view) {
            start = widget_of(view);
            GtkRoot* root = start ? gtk_widget_get_root(start) : nullptr;
            if (root == nullptr || !GTK_IS_WINDOW(root)) return false;
            window = GTK_WINDOW(root);
            // Within the element, the key goes where its focus is.
            GtkWidget* focus = gtk_root_get_focus(root);
            if (focus != nullptr && gtk_widget_is_ancestor(focus, start)) start = focus;
        } else {
            window = key_window(*this);
            if (window == nullptr) return false;
            start = gtk_root_get_focus(GTK_ROOT(window));
        }
        if (detail::key_is_typing(start, *gtk_key)) return false;
        // A person's key goes to the window that has the keyboard: a
        // script's makes its window that one (GTK marks the focus of an
        // inactive window as unfocused, without its ring).
        if (!gtk_window_is_active(window)) gtk_window_present(window);
        if (!detail::route_key(window, start, *gtk_key)) return false;
        if (std::find(presses.begin(), presses.end(), gtk_key->keyval) == presses.end() && presses.size() < 64)
            presses.push_back(gtk_key->keyval);
        return true;
    });
}

}  // namespace vesk_toolkit_gtk
