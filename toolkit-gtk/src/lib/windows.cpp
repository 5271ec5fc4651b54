/*
 * Builds the application's top-level and dialog-style windows, carries out the toolkit's requests
 * on them and turns GTK's signals into node events. Each ordinary window has a record, found
 * through a weak reference, that remembers the last state reported; each dialog has a shared
 * record in a list, looked up by its content widget, until it closes. A dialog is opened, built
 * and presented in separate steps, the last on an idle. Borrowed lists and flags are released
 * before events are emitted, as handlers may come back into this code. Activity, size and state
 * reports are filtered so that repeats of the same value are not sent on.
 */
#include "windows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "key_routing.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/capture_scale.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/fonts.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace detail {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk";
// Stands in for the header bar when it cannot yet be measured, and is what setup_main_window takes
// off the height it tells the mount callback.
constexpr int kFallbackHeaderHeight = 47;
constexpr double kMinimumDialogWidth = 640;

// --- Conversions ---------------------------------------------------------------

int truncated_side(double value) { return vesk_process::saturating_cast<int>(value); }

// Unlike truncated_side, rounds to the nearest whole pixel: 600.6 gives 601 here and 600 there.
// NaN becomes 0 before the cast.
int rounded_side(double value) {
    if (std::isnan(value)) return 0;
    return vesk_process::saturating_cast<int>(std::round(value));
}

// --- Window records ------------------------------------------------------------

struct WindowRecord {
    // The node that state events go to; the main window keeps the application node.
    std::uint64_t id = kApplicationNode;
    // The last state reported, in the numbering of state_name. A new record starts as normal, so a
    // window that opens normal sends no unforced report.
    std::uint8_t display_state = 0;
    // Remembers a minimize the window system will not confirm. Set by set_window_state and cleared
    // when the window becomes active.
    bool minimised_mark = false;
};

struct RecordEntry {
    // Kept on the heap because GLib remembers the address of a weak reference: the entry moves
    // when the vector grows or is compacted, the GWeakRef itself must not.
    std::unique_ptr<GWeakRef> window;
    std::shared_ptr<WindowRecord> record;
};

struct RecordList {
    std::vector<RecordEntry> entries;
    // Each weak reference is cleared before its memory goes, or GLib would later write to freed
    // memory when the window is finalized.
    ~RecordList() {
        for (RecordEntry& entry : entries) g_weak_ref_clear(entry.window.get());
    }
};

vesk_process::BorrowCell<RecordList>& window_records() {
    thread_local vesk_process::BorrowCell<RecordList> records;
    return records;
}

// g_weak_ref_get returns a strong reference, so it is given back after the comparison. A window
// already gone never matches, not even null.
bool weak_is(GWeakRef* ref, gpointer object) {
    GObject* live = G_OBJECT(g_weak_ref_get(ref));
    const bool same = live != nullptr && live == object;
    if (live) g_object_unref(live);
    return same;
}

bool weak_gone(GWeakRef* ref) {
    GObject* live = G_OBJECT(g_weak_ref_get(ref));
    if (live) g_object_unref(live);
    return live == nullptr;
}

void register_window_record(GtkWindow* window, std::shared_ptr<WindowRecord> record) {
    auto records = window_records().borrow_mut();
    // Entries of windows that are gone are swept out whenever a new window is registered, so the
    // list does not grow with every window ever opened. The weak reference is cleared before the
    // entry is erased.
    std::erase_if(records->entries, [](RecordEntry& entry) {
        if (!weak_gone(entry.window.get())) return false;
        g_weak_ref_clear(entry.window.get());
        return true;
    });
    RecordEntry entry{std::make_unique<GWeakRef>(), std::move(record)};
    g_weak_ref_init(entry.window.get(), window);
    records->entries.push_back(std::move(entry));
}

// Returns a shared copy, so the caller works on the record after the borrow has ended. Null for
// dialog-style windows, which are never registered here.
std::shared_ptr<WindowRecord> window_record_for(GtkWindow* window) {
    auto records = window_records().borrow();
    for (const RecordEntry& entry : records->entries)
        if (weak_is(entry.window.get(), window)) return entry.record;
    return nullptr;
}

const char* state_name(std::uint8_t state) {
    switch (state) {
        case 1: return "Minimized";
        case 2: return "Maximized";
        case 3: return "Fullscreen";
        default: return "Normal";
    }
}

// The surface exists only while the window is realized; before that the answer is no.
bool surface_minimized(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface != nullptr && GDK_IS_TOPLEVEL(surface) &&
           (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
}

// The order decides, since the states overlap: a maximized window that is minimized reports 1, and
// 2 again once it is back. Likewise fullscreen hides a maximized state beneath it.
std::uint8_t window_display_state(GtkWindow* window, const WindowRecord& record) {
    if (record.minimised_mark || surface_minimized(window)) return 1;
    if (gtk_window_is_fullscreen(window)) return 3;
    if (gtk_window_is_maximized(window)) return 2;
    return 0;
}

void report_window_state(GtkWindow* window, bool force) {
    std::shared_ptr<WindowRecord> record = window_record_for(window);
    if (!record) return;
    const std::uint8_t state = window_display_state(window, *record);
    const bool changed = state != record->display_state;
    // Stored before the event is emitted, so that a handler which causes another report finds the
    // state unchanged and does not get the event twice.
    record->display_state = state;
    // A forced report goes out even without a change, which lets whoever asked for a state learn
    // where the window ended up.
    if (!force && !changed) return;
    VESK_DEBUG(kTarget, "gtk: window state {} {}", changed ? "now" : "settled at", state_name(state));
    emit_node_event(record->id, event::WindowStateChanged{state});
}

// --- The application-active check ----------------------------------------------

// The application a window belongs to: its own, or that of the window it
// is a dialog over (a dialog-style window, an alert, a file chooser), which
// GTK does not count among the application's windows although the person
// in it is still in the application.
GtkApplication* application_of(GtkWindow* window) {
    // Bounded: nothing stops a chain of transient windows from closing on
    // itself.
    for (int depth = 0; window != nullptr && depth < 64; ++depth, window = gtk_window_get_transient_for(window))
        if (GtkApplication* application = gtk_window_get_application(window)) return application;
    return nullptr;
}

// Looks at all of GTK's top-level windows, not only the application's own, because dialogs are
// matched through application_of. One mapped, active window is enough.
void application_active_check(GtkApplication* application) {
    bool active = false;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n && !active; ++i) {
        auto* object = static_cast<GObject*>(g_list_model_get_item(toplevels, i));
        if (object == nullptr) continue;
        // A window off screen keeps the keyboard it had for GTK.
        active = GTK_IS_WINDOW(object) && gtk_widget_get_mapped(GTK_WIDGET(object)) &&
                 gtk_window_is_active(GTK_WINDOW(object)) && application_of(GTK_WINDOW(object)) == application;
        // The list model returns a reference of our own for each item; the loop condition stops
        // only after it has been given back.
        g_object_unref(object);
    }
    {
        // The flag changes in a block of its own, so the borrow is over when the lifecycle event
        // reaches its handlers.
        auto flag = toolkit_state().application_active.borrow_mut();
        if (*flag == active) return;
        *flag = active;
    }
    emit_node_event(kApplicationNode, event::LifecyclePhase{active ? LifecyclePhase::DidBecomeActive
                                                                   : LifecyclePhase::WillResignActive});
}

// Moving between two windows passes through a moment when neither is active. Checking on an idle
// sees where the keyboard ended up, so a switch from a window to its dialog does not look like
// leaving the application.
void post_application_active_check(GtkWindow* window) {
    GtkApplication* application = application_of(window);
    if (application == nullptr) {
        // A window already taken out of its application as it goes.
        GApplication* fallback = g_application_get_default();
        application = fallback != nullptr && GTK_IS_APPLICATION(fallback) ? GTK_APPLICATION(fallback) : nullptr;
    }
    if (application == nullptr) return;
    // Keeps the application alive until the idle has run; the callback gives the reference back.
    g_object_ref(application);
    post_idle(G_PRIORITY_DEFAULT_IDLE, [application] {
        application_active_check(application);
        g_object_unref(application);
    });
}

// --- Input device and Escape -----------------------------------------------------

thread_local std::optional<std::uint8_t> t_last_input_source;

// Runs for every event a window receives, so it sends something only when the kind of device
// differs from the last one seen: mouse, mouse, touchscreen gives two events, not three. Events
// without a device leave the memory as it is.
void report_input_device(GdkEvent* event) {
    GdkDevice* device = gdk_event_get_device(event);
    if (device == nullptr) return;
    const auto source = static_cast<std::uint8_t>(gdk_device_get_source(device));
    if (t_last_input_source == source) return;
    t_last_input_source = source;
    emit_node_event(kApplicationNode, event::PointerKindChanged{source});
}

// Each overlay over the main window follows its size: half-height overlays
// take the lower half (an odd extra row stays above them), others all of it.
void place_overlay_stack(int width, int height) {
    std::vector<std::pair<GtkWidget*, std::uint64_t>> overlays;
    {
        // The list is copied and the borrow ended before the loop, since each Resized handler
        // below may reach the stack again.
        auto stack = toolkit_state().overlay_stack.borrow();
        overlays = *stack;
    }
    for (auto [overlay, node] : overlays) {
        // At height 601 a half-height overlay is 300 tall and starts at y 301; any other is 601
        // tall and starts at 0.
        const bool half = toolkit_state().half_height_overlays.contains(overlay);
        const int overlay_height = half ? static_cast<int>(std::floor(height * 0.5)) : height;
        const int y = height - overlay_height;
        // Only a GtkFixed parent can be told a position; under another parent the overlay gets
        // just its size.
        if (GtkWidget* parent = gtk_widget_get_parent(overlay); parent && GTK_IS_FIXED(parent))
            gtk_fixed_move(GTK_FIXED(parent), overlay, 0, y);
        gtk_widget_set_size_request(overlay, width, overlay_height);
        emit_node_event(node, event::Resized{static_cast<double>(width), static_cast<double>(overlay_height)});
    }
}

// The size report of a content cell: a changed size, both sides above 0.
void install_size_report(GtkWidget* cell, bool has_id, std::uint64_t id) {
    // Shared rather than captured by value, because the hook is stored and called as a const
    // object and still has to remember the last size.
    auto last = std::make_shared<std::pair<int, int>>(0, 0);
    vesk_cell_set_size_hook(cell, [has_id, id, last](int width, int height) {
        if (width <= 0 || height <= 0 || *last == std::pair{width, height}) return;
        *last = {width, height};
        const event::WindowResized resized{static_cast<double>(width), static_cast<double>(height)};
        // A window with its own node reports to that node and stops here. Only the main window
        // goes on to place the overlays, which lie over it alone.
        if (has_id) {
            emit_node_event(id, resized);
            return;
        }
        emit_node_event(kApplicationNode, resized);
        place_overlay_stack(width, height);
    });
}

// [header bar, toast overlay [cell [content]]] inside `window`.
GtkWidget* assemble(GtkWindow* window, const AppConfig& description, bool has_id, std::uint64_t id,
                    GtkWidget** header_bar_out) {
    GtkWidget* content = gtk_fixed_new();
    GtkWidget* cell = vesk_cell_new();
    gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
    vesk_cell_set_pane_mode(cell, true);
    gtk_widget_set_parent(content, cell);
    GtkWidget* header_bar = adw_header_bar_new();
    GtkWidget* toast_overlay = adw_toast_overlay_new();
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), cell);
    build_window_frame(window, header_bar, toast_overlay, description);
    // Entered under the cell, so that the toast overlay can be found from it; the purge below is
    // tied to the cell's finalization.
    toolkit_state().toast_overlays.insert(cell, toast_overlay);
    purge_when_finalized(G_OBJECT(cell));
    install_size_report(cell, has_id, id);
    if (header_bar_out) *header_bar_out = header_bar;
    return content;
}

// No bar means no height at all, while a bar that measures as nothing yet counts with the
// fallback: null gives 0, a natural height of 0 gives 47.
int header_natural_height(GtkWidget* header_bar) {
    if (header_bar == nullptr) return 0;
    int natural = 0;
    gtk_widget_measure(header_bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    return natural > 0 ? natural : kFallbackHeaderHeight;
}

// --- Fonts and icons of the main window ---------------------------------------------

void check_app_fonts(GtkWidget* window) {
    std::vector<std::pair<std::string, std::string>> fonts;  // (family, path)
    for (const std::filesystem::path& file : application_fonts())
        if (auto names = font_file_names(file)) fonts.emplace_back(names->family, file.string());
    if (fonts.empty()) return;
    PangoContext* context = gtk_widget_get_pango_context(window);
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_context_list_families(context, &families, &count);
    for (const auto& [family, path] : fonts) {
        bool found = false;
        // The comparison ignores ASCII case, so a file that says "Example Sans" is matched by a
        // listed "example sans".
        for (int i = 0; i < count && !found; ++i)
            found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family.c_str()) == 0;
        if (!found)
            VESK_WARN(kTarget,
                      "bundled font family {} ({}) did not register with Pango — labels using it will "
                      "fall back to the default face",
                      family, path);
    }
    // Only the array is ours to free; the families in it belong to Pango.
    g_free(families);
}

// Both variables are needed, as a name without its search path would not be found. They are
// checked as UTF-8 first, because environment values can hold any bytes and GTK expects valid
// text.
void apply_icon_settings(GtkWindow* window) {
    const char* dir = std::getenv("VESK_ICON_THEME_DIR");
    const char* name = std::getenv("VESK_ICON_NAME");
    if (!dir || !name || !g_utf8_validate(dir, -1, nullptr) || !g_utf8_validate(name, -1, nullptr)) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    gtk_icon_theme_add_search_path(display_icon_theme(display), dir);
    gtk_window_set_icon_name(window, name);
}

}  // namespace

// Asks the topmost cover to go by sending its node an event; it removes nothing itself. Only the
// top one counts: if it is not among the escape overlays the key goes on, even when a cover below
// it is.
Propagation escape_handling(guint keyval) {
    if (keyval != GDK_KEY_Escape) return Propagation::Proceed;
    std::optional<std::pair<GtkWidget*, std::uint64_t>> top;
    {
        // The entry is copied out so that the stack is no longer borrowed when BackRequested is
        // handled, which may take the cover off it.
        auto stack = toolkit_state().overlay_stack.borrow();
        if (!stack->empty()) top = stack->back();
    }
    if (!top || !toolkit_state().escape_overlays.contains(top->first)) return Propagation::Proceed;
    // The window sees the key before the focused field's input method: while
    // that shows text not yet committed, Escape cancels the text and leaves
    // the cover, with what was typed into it, where it is.
    if (GtkRoot* root = gtk_widget_get_root(top->first); root != nullptr && preedit_open(gtk_root_get_focus(root)))
        return Propagation::Proceed;
    emit_node_event(top->second, event::BackRequested{false});
    return Propagation::Stop;
}

namespace {

constexpr const char* kHeldKeyKey = "vesk-held-key";

// The key presses a window hands out. The window system repeats the last
// key pressed until its release; the hardware code tells a repeat from a
// new press, and a repeat keeps the number of the press it repeats.
struct HeldKey {
    // Cleared on release and when the window loses the keyboard. As long as it matches, a key
    // press is a repeat.
    guint keycode = 0;               // the key held down and repeating; 0 for none
    std::uint64_t press = 0;         // the press being handed out
    // Starts at 0, which no real press has: the counter is raised before the first comparison.
    std::uint64_t closed_cover = 0;  // the Escape press that asked a cover to go
    bool asks_covers = false;        // Escape here asks the covers to go
};

// Every window numbers the presses it hands out, so that a handler in any
// of them (the split's F9) can let the repeats of a press it acted on go
// by. A key routed without an event (code 0) is always a press of its own.
// A release that went to another window is not seen: losing the keyboard
// forgets the held key, so its next press here counts again.
std::shared_ptr<HeldKey> number_key_presses(GtkWindow* window) {
    if (auto* numbered = static_cast<std::shared_ptr<HeldKey>*>(g_object_get_data(G_OBJECT(window), kHeldKeyKey)))
        return *numbered;
    auto held = std::make_shared<HeldKey>();
    // The window owns a heap copy of the shared pointer and deletes it with its data; the copies
    // in the handlers keep the record valid for them independently.
    g_object_set_data_full(G_OBJECT(window), kHeldKeyKey, new std::shared_ptr<HeldKey>(held),
                           +[](gpointer data) { delete static_cast<std::shared_ptr<HeldKey>*>(data); });
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the window sees the key before any widget inside it, so the press has
    // its number by the time a widget's handler asks key_press_of.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    // An Escape press asks one cover to go; its repeats would close every
    // cover under it and then leave the page beneath, so they stop here
    // until the key is let go. The covers lie in the main window alone:
    // Escape in another window leaves them be.
    connect_signal_result<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-pressed", [held](GtkEventControllerKey*, guint keyval, guint keycode, GdkModifierType) {
            // Repeats of the key that answered an alert are no press here.
            if (stops_carried_repeat(keycode)) return Propagation::Stop;
            // Escape with code 9 held down: the first event makes press 1 and stores 9, the
            // repeats find 9 again and stay press 1, and after the release the next one is press
            // 2.
            if (keycode == 0 || keycode != held->keycode) {
                ++held->press;
                held->keycode = keycode;
            }
            if (keyval != GDK_KEY_Escape || !held->asks_covers) return Propagation::Proceed;
            if (held->press == held->closed_cover) return Propagation::Stop;
            const Propagation taken = escape_handling(keyval);
            // Remembered only if a cover took the key. When Escape was let through, its repeats
            // are tried afresh and reach the focused widget as usual.
            if (taken == Propagation::Stop) held->closed_cover = held->press;
            return taken;
        });
    connect_signal<GtkEventControllerKey*, guint, guint, GdkModifierType>(
        keys, "key-released", [held](GtkEventControllerKey*, guint, guint keycode, GdkModifierType) {
            // Told of every release, whichever key it was, and before this window's own record is
            // touched.
            note_key_released(keycode);
            if (keycode == held->keycode) held->keycode = 0;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    connect_signal<GObject*, GParamSpec*>(window, "notify::is-active", [held](GObject* object, GParamSpec*) {
        if (!gtk_window_is_active(GTK_WINDOW(object))) held->keycode = 0;
    });
    return held;
}

}  // namespace

// Called for the main window, whose key numbering build_application_window has already installed;
// this only turns on the Escape part.
void add_escape_keys(GtkWindow* window) { number_key_presses(window)->asks_covers = true; }

// Gives the number of the press being handled in the widget's window, for a caller to compare with
// the one it last acted on. 0 means the widget is in no window, or in one that does not number
// presses or has had none.
std::uint64_t key_press_of(GtkWidget* widget) {
    GtkRoot* root = widget != nullptr ? gtk_widget_get_root(widget) : nullptr;
    const auto* held =
        root != nullptr ? static_cast<std::shared_ptr<HeldKey>*>(g_object_get_data(G_OBJECT(root), kHeldKeyKey))
                        : nullptr;
    return held != nullptr ? (*held)->press : 0;
}

// --- Top-level windows ------------------------------------------------------------

BuiltWindow build_application_window(AdwApplication* application, const AppConfig& description,
                                      bool has_id, std::uint64_t id) {
    GtkWindow* window = GTK_WINDOW(adw_application_window_new(GTK_APPLICATION(application)));
    follow_keys_held_in(window);
    keep_focus_ring(window);
    tab_afresh_without_focus(window);
    activate_where_pressed(window);
    keep_text_keys_from_shortcuts(window);
    number_key_presses(window);
    // An extra reference for the caller, who keeps the window through its setup and releases it at
    // the end.
    g_object_ref(window);
    gtk_window_set_title(window, detail::shown_text(description.name).c_str());

    GtkEventController* legacy = gtk_event_controller_legacy_new();
    // Sees events on their way down, before a widget can consume them, and always lets them
    // continue: it only watches which device they come from.
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        legacy, "event", [](GtkEventControllerLegacy*, GdkEvent* event) {
            report_input_device(event);
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), legacy);

    gtk_window_set_default_size(window, truncated_side(description.width), truncated_side(description.height));

    BuiltWindow built;
    built.window = window;
    built.content = assemble(window, description, has_id, id, &built.header_bar);

    auto record = std::make_shared<WindowRecord>();
    record->id = has_id ? id : kApplicationNode;
    // Registered before the state signals are connected, as report_window_state does nothing for a
    // window without a record.
    register_window_record(window, record);

    auto report = [](GObject* object, GParamSpec*) { report_window_state(GTK_WINDOW(object), false); };
    connect_signal<GObject*, GParamSpec*>(window, "notify::maximized", report);
    connect_signal<GObject*, GParamSpec*>(window, "notify::fullscreened", report);
    // Clears the minimized mark before reporting, in that order, since the mark outranks every
    // other state and a restored window would otherwise still be reported as minimized.
    connect_signal<GObject*, GParamSpec*>(window, "notify::is-active", [](GObject* object, GParamSpec*) {
        GtkWindow* w = GTK_WINDOW(object);
        if (gtk_window_is_active(w)) {
            {
                auto last = toolkit_state().last_active_window.borrow_mut();
                g_weak_ref_set(&*last, w);
            }
            if (auto r = window_record_for(w)) r->minimised_mark = false;
        }
        report_window_state(w, false);
    });
    // The surface does not exist until the window is realized, and minimizing shows up only in the
    // surface's state, so that signal can be connected no sooner.
    connect_signal<GtkWidget*>(window, "realize", [](GtkWidget* widget) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
        if (surface == nullptr || !GDK_IS_TOPLEVEL(surface)) return;
        auto weak = std::make_shared<GWeakRef>();
        g_weak_ref_init(weak.get(), widget);
        // Clears the weak reference when the last copy of the handler goes. The deleter holds
        // `weak`, so the memory is still there while it is cleared and is freed just after.
        std::shared_ptr<GWeakRef> holder(weak.get(), [weak](GWeakRef* ref) { g_weak_ref_clear(ref); });
        connect_signal<GObject*, GParamSpec*>(surface, "notify::state", [holder](GObject*, GParamSpec*) {
            // Turns the weak reference into a strong one for the length of the report; a surface
            // that outlives its window reports nothing.
            GObject* live = G_OBJECT(g_weak_ref_get(holder.get()));
            if (live == nullptr) return;
            report_window_state(GTK_WINDOW(live), false);
            g_object_unref(live);
        });
    });
    return built;
}

void follow_application_activity(GtkWindow* dialog) {
    connect_signal<GObject*, GParamSpec*>(dialog, "notify::is-active", [](GObject* object, GParamSpec*) {
        post_application_active_check(GTK_WINDOW(object));
    });
}

// Does for a given window what the is-active handlers do when a window gains the keyboard: it
// becomes the candidate parent for dialogs, and the application's activity is checked on an idle.
void note_window_active(GtkWindow* window) {
    {
        auto last = toolkit_state().last_active_window.borrow_mut();
        g_weak_ref_set(&*last, window);
    }
    post_application_active_check(window);
}

// Builds the main window, hands its content to the toolkit, mounts the application into it and
// only then presents it, so the first thing shown already has its content.
void setup_main_window(GtkToolkit& toolkit, const AppConfig& config, const MountCallback& mount,
                       AdwApplication* application) {
    BuiltWindow built = build_application_window(application, config, false, 0);
    GtkWindow* window = built.window;

    const double title_bar = title_bar_height(window).value_or(0.0);
    bool capture_sized = false;
    // With a capture scale set, the window is made taller by the header bar so that the content
    // gets the full configured height: 600 with a bar of 47 asks for 647.
    if (capture_scale() && title_bar > 0) {
        const int measured = header_natural_height(built.header_bar);
        gtk_window_set_default_size(window, truncated_side(config.width),
                                    truncated_side(config.height + measured));
        capture_sized = true;
        GWeakRef* weak = g_new0(GWeakRef, 1);
        g_weak_ref_init(weak, window);
        const double width = config.width;
        const double height = config.height;
        GtkWidget* header_bar = built.header_bar;
        // The bar can come out different once it is laid out. If it was really given 50 instead of
        // 47, the window is set to 650 on the idle; the weak reference covers a window closed
        // before then.
        post_idle(G_PRIORITY_DEFAULT_IDLE, [weak, width, height, measured, header_bar] {
            GObject* live = G_OBJECT(g_weak_ref_get(weak));
            g_weak_ref_clear(weak);
            g_free(weak);
            if (live == nullptr) return;
            const int allocated = gtk_widget_get_height(header_bar);
            if (allocated > 0 && allocated != measured)
                gtk_window_set_default_size(GTK_WINDOW(live), truncated_side(width),
                                            truncated_side(height + allocated));
            g_object_unref(live);
        });
    }

    // With the title bar lying over the content, the content has to keep clear of it, so its
    // height becomes the top inset. It is set before mount, which makes it available to the first
    // layout.
    if (const auto chrome = window_chrome(window); chrome && chrome->overlay_inset) {
        VESK_DEBUG("vesk_toolkit_gtk::shell", "gtk: overlay title bar inset {}", *chrome->overlay_inset);
        set_pending_safe_area(SafeArea{*chrome->overlay_inset, 0, 0, 0});
    }
    check_app_fonts(GTK_WIDGET(window));
    apply_icon_settings(window);

    add_escape_keys(window);

    // The toolkit has to know its content and application before mount, which may already ask it
    // for windows.
    toolkit.set_content(built.content);
    toolkit.set_application(application);

    // Held, the window stays: the application decides at its main root
    // what closing means and may show the window again, which a destroyed
    // window could not; once the core tears it down (removing its
    // content), the window goes. Unheld, closing the main window quits.
    connect_signal_result<GtkWindow*>(window, "close-request", [](GtkWindow* w) {
        if (application_held()) {
            emit_node_event(kApplicationNode, event::CloseRequested{});
            return Propagation::Stop;
        }
        if (GtkApplication* app = gtk_window_get_application(w)) g_application_quit(G_APPLICATION(app));
        return Propagation::Proceed;
    });

    // The height told to mount is an estimate of what the bar leaves: 600 configured gives 553, or
    // 600 if there is no separate bar or the window was already enlarged for it. The size hook
    // reports the real size after allocation.
    const double content_height =
        title_bar == 0 || capture_sized ? config.height : std::max(config.height - kFallbackHeaderHeight, 0.0);
    ViewRef content = GtkView::retain(built.content);
    mount(toolkit, content, config.width, content_height);

    // A second handler beside the one from build_application_window: that one keeps the window's
    // own record, this one the activity of the whole application.
    connect_signal<GObject*, GParamSpec*>(window, "notify::is-active", [](GObject* object, GParamSpec*) {
        post_application_active_check(GTK_WINDOW(object));
    });
    gtk_window_present(window);
    // Releases the reference build_application_window took; GTK itself keeps a top-level window
    // until it is destroyed.
    g_object_unref(window);
}

// --- Dialog-style windows -----------------------------------------------------------

struct DialogWindow {
    vesk_process::BorrowCell<std::string> title;
    // Null until build_dialog_window has run.
    vesk_process::BorrowCell<GtkWindow*> dialog{nullptr};
    // The size wanted for the content, header bar not included; it can change before the window is
    // shown and is applied when it is.
    double width = 0;
    double height = 0;
    // Monotonic time in microseconds, set when the dialog is shown; empty until then.
    std::optional<gint64> presented_at;
    std::uint64_t id = 0;
    GtkWidget* content = nullptr;
    GtkWindow* parent = nullptr;
    bool presented = false;
    bool closed = false;
    std::uint8_t style = 0;

    ~DialogWindow() {
        if (GtkWindow* d = *dialog.borrow()) g_object_unref(d);
        if (content) g_object_unref(content);
        if (parent) g_object_unref(parent);
    }
};

namespace {

vesk_process::BorrowCell<std::vector<std::shared_ptr<DialogWindow>>>& dialog_windows() {
    thread_local vesk_process::BorrowCell<std::vector<std::shared_ptr<DialogWindow>>> list;
    return list;
}

// The caller's own shared pointer keeps the record alive here, so its destructor, which lets go of
// widgets, does not run while the list is borrowed.
void forget_dialog(const std::shared_ptr<DialogWindow>& r) {
    auto list = dialog_windows().borrow_mut();
    std::erase(*list, r);
}

std::shared_ptr<DialogWindow> dialog_for_content(GtkWidget* content) {
    auto list = dialog_windows().borrow();
    for (const auto& r : *list)
        if (r->content == content) return r;
    return nullptr;
}

GtkWindow* dialog_of(const DialogWindow& r) { return *r.dialog.borrow(); }

// Does nothing before the dialog is presented, as present_dialog_window calls it again with the
// sizes stored by then.
void apply_dialog_size(DialogWindow& r) {
    if (!r.presented || r.closed) return;
    GtkWindow* dialog = dialog_of(r);
    if (dialog == nullptr) return;
    int header = 0;
    if (GtkWidget* bar = header_bar_of(dialog); bar && gtk_widget_get_visible(bar))
        header = header_natural_height(bar);
    // fmax: a NaN width still gives the narrowest dialog, never 0.
    gtk_window_set_default_size(dialog, rounded_side(std::fmax(r.width, kMinimumDialogWidth)),
                                rounded_side(r.height + header));
}

// Runs at most once per dialog. A dialog closed between being built and this idle is left alone,
// so it does not flash up after it was called off.
void present_dialog_window(const std::shared_ptr<DialogWindow>& r) {
    if (r->closed || r->presented) return;
    GtkWindow* dialog = dialog_of(*r);
    if (dialog == nullptr) return;
    // Set before the size is applied, because apply_dialog_size returns at once while it is false.
    r->presented = true;
    gtk_window_set_transient_for(dialog, r->parent);
    r->presented_at = g_get_monotonic_time();
    apply_dialog_size(*r);
    // Opened by Enter held on a button, the dialog takes that key's
    // repeats until it is let go: they would press its focused button.
    carry_held_key();
    gtk_window_present(dialog);
}

// Closed by the user, by close_window or with its parent: reported once.
void dialog_closed(const std::shared_ptr<DialogWindow>& r) {
    if (r->closed) return;
    // Set first: both close-request and destroy lead here, and an event handler may close the
    // dialog again. Whoever comes second returns at the check above.
    r->closed = true;
    // Closed by Enter held on its button, the dialog leaves that key's
    // repeats to the window beneath, whose focused button they pressed.
    carry_held_key();
    forget_dialog(r);
    emit_node_event(r->id, event::WindowActiveChanged{false});
    // The node events follow the order of what a person sees: the dialog loses activity, the
    // parent gains it, and then the dialog asks to be removed. A parent without a record gets no
    // event.
    if (auto parent = window_record_for(r->parent)) emit_node_event(parent->id, event::WindowActiveChanged{true});
    emit_node_event(r->id, event::CloseRequested{});
}

// Does its work once; later calls find the window and return. The window is filled and connected
// here but shown on an idle, which leaves the caller time to put something into the content first.
void build_dialog_window(const std::shared_ptr<DialogWindow>& r) {
    if (dialog_of(*r) != nullptr) return;
    GtkWindow* dialog = GTK_WINDOW(adw_window_new());
    follow_keys_held_in(dialog);
    keep_focus_ring(dialog);
    tab_afresh_without_focus(dialog);
    activate_where_pressed(dialog);
    number_key_presses(dialog);
    // Escape closes the dialog, as its close button does: a plain window
    // has no key for that, and a person whose dialog ignored Escape had
    // to find the button. Last of all, after the focused widget: a field
    // that cancels its input sequence, or a search field that clears
    // itself, keeps the key.
    add_key_handler(GTK_WIDGET(dialog), GTK_PHASE_BUBBLE, [dialog](guint keyval, GdkModifierType state) {
        constexpr auto kModifiers = GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
        if (keyval != GDK_KEY_Escape || (state & kModifiers) != 0) return false;
        gtk_window_close(dialog);
        return true;
    });
    g_object_ref(dialog);
    gtk_window_set_modal(dialog, true);
    // The dialog then goes when its parent is destroyed, which sends no close-request; the destroy
    // handler below is there for that.
    gtk_window_set_destroy_with_parent(dialog, true);
    follow_application_activity(dialog);
    gtk_window_set_title(dialog, detail::shown_text(*r->title.borrow()).c_str());
    AppConfig description;
    GtkWidget* cell = vesk_cell_new();
    gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
    vesk_cell_set_pane_mode(cell, true);
    gtk_widget_set_parent(r->content, cell);
    install_size_report(cell, true, r->id);
    GtkWidget* toast_overlay = adw_toast_overlay_new();
    adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), cell);
    build_window_frame(dialog, adw_header_bar_new(), toast_overlay, description);
    toolkit_state().toast_overlays.insert(cell, toast_overlay);
    purge_when_finalized(G_OBJECT(cell));
    *r->dialog.borrow_mut() = dialog;

    // The record owns a reference to the window, so handlers on the window must not own the
    // record: the two would keep each other alive for good.
    std::weak_ptr<DialogWindow> weak = r;
    connect_signal_result<GtkWindow*>(dialog, "close-request", [weak](GtkWindow*) {
        if (auto live = weak.lock()) dialog_closed(live);
        return Propagation::Proceed;
    });
    connect_signal<GtkWidget*>(dialog, "destroy", [weak](GtkWidget*) {
        if (auto live = weak.lock()) dialog_closed(live);
    });
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto live = weak.lock()) present_dialog_window(live);
    });
}

}  // namespace

// Records the dialog and returns its content at once, so the caller can fill it. For style 2 the
// window is built right away; for other styles it waits for build_dialog_window_for_content.
std::shared_ptr<DialogWindow> open_dialog_window(const AppConfig& description, std::uint64_t id,
                                                 GtkWindow* parent, std::uint8_t style, GtkWidget** content) {
    // Asked for by Enter held on a button, the dialog takes that key's
    // repeats from now on, not only once it shows: it shows on an idle, or
    // once its content comes, and each repeat meanwhile pressed the button
    // again, which asked for a second dialog.
    carry_held_key();
    auto r = std::make_shared<DialogWindow>();
    *r->title.borrow_mut() = description.name;
    r->width = description.width;
    r->height = description.height;
    r->id = id;
    // A new widget has a floating reference; sinking it makes the record a real owner, so the
    // content stays valid while no window holds it yet.
    r->content = GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()));
    r->parent = GTK_WINDOW(g_object_ref(parent));
    r->style = style;
    dialog_windows().borrow_mut()->push_back(r);
    if (style == 2) build_dialog_window(r);
    *content = r->content;
    return r;
}

std::optional<DialogWindowState> dialog_window_state(GtkWidget* content) {
    auto r = dialog_for_content(content);
    if (!r) return std::nullopt;
    return DialogWindowState{r->closed ? nullptr : dialog_of(*r), r->presented_at};
}

bool build_dialog_window_for_content(GtkWidget* content) {
    auto r = dialog_for_content(content);
    if (!r) return false;
    build_dialog_window(r);
    return true;
}

// A presented dialog is closed like a click on its close button, and dialog_closed does the
// reporting. One that was never shown skips that path and sends CloseRequested alone, since no
// window ever became active.
void close_dialog_window(const std::shared_ptr<DialogWindow>& r) {
    if (r->closed) return;
    GtkWindow* dialog = dialog_of(*r);
    if (dialog != nullptr && r->presented) {
        gtk_window_close(dialog);
        return;
    }
    // Set before the window is destroyed, so that the destroy handler finds the dialog closed and
    // does not report it as well.
    r->closed = true;
    forget_dialog(r);
    if (dialog != nullptr) gtk_window_destroy(dialog);
    const std::uint64_t id = r->id;
    // Sent on an idle, so the caller of close_window is finished before the request reaches the
    // node. The id is copied because the record may be gone by then.
    post_idle(G_PRIORITY_DEFAULT_IDLE, [id] { emit_node_event(id, event::CloseRequested{}); });
}

void close_dialogs_over(GtkWindow* parent) {
    std::vector<std::shared_ptr<DialogWindow>> over;
    {
        // Collected first and closed afterwards: closing takes records out of the very list being
        // walked.
        auto list = dialog_windows().borrow();
        for (const auto& r : *list)
            if (r->parent == parent) over.push_back(r);
    }
    for (const auto& r : over) close_dialog_window(r);
}

// Picks the window a dialog opens over: an active secondary window, then the active main window,
// then the one active last if still visible, then the latest added visible one, then the main
// window. Null only if there is no main window either, in which case open_window makes an ordinary
// window.
GtkWindow* dialog_parent(GtkToolkit& toolkit) {
    GtkWindow* main = nullptr;
    if (GtkWidget* content = toolkit.content())
        if (GtkRoot* root = gtk_widget_get_root(content); root && GTK_IS_WINDOW(root)) main = GTK_WINDOW(root);
    for (const auto& [window, content] : toolkit.windows())
        if (gtk_window_is_active(window)) return window;
    if (main != nullptr && gtk_window_is_active(main)) return main;
    GtkWindow* last = nullptr;
    {
        auto ref = toolkit_state().last_active_window.borrow_mut();
        last = GTK_WINDOW(g_weak_ref_get(&*ref));
    }
    if (last) {
        g_object_unref(last);
        if (gtk_widget_get_visible(GTK_WIDGET(last))) return last;
    }
    const auto& windows = toolkit.windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (gtk_widget_get_visible(GTK_WIDGET(it->first))) return it->first;
    return main;
}

}  // namespace detail

// --- Toolkit window operations --------------------------------------------------------

namespace {

struct Lookup {
    std::shared_ptr<detail::DialogWindow> dialog;
    GtkWindow* window = nullptr;
};

// Finds whose content a view is. At most one of the two results is set; dialogs are tried first,
// and a view that is the content of no window leaves both empty, which the operations below take
// as nothing to do.
Lookup find_window(GtkToolkit& toolkit, GtkWidget* view) {
    Lookup found;
    if (view == nullptr) return found;
    if ((found.dialog = detail::dialog_for_content(view))) return found;
    for (const auto& [window, content] : toolkit.windows())
        if (content == view) {
            found.window = window;
            return found;
        }
    if (view == toolkit.content())
        if (GtkRoot* root = gtk_widget_get_root(view); root && GTK_IS_WINDOW(root)) found.window = GTK_WINDOW(root);
    return found;
}

}  // namespace

void GtkToolkit::set_window_size(const ViewRef& view, double width, double height) {
    Lookup found = find_window(*this, widget_of(view));
    if (found.dialog) {
        // Stored even if the dialog is not shown yet, when apply_dialog_size does nothing:
        // presenting it picks the numbers up.
        found.dialog->width = width;
        found.dialog->height = height;
        detail::apply_dialog_size(*found.dialog);
        return;
    }
    if (found.window == nullptr) return;
    const double title_bar = title_bar_height(found.window).value_or(0.0);
    // The size asked for is the content's, while GTK's covers the title bar too: 600 with a bar of
    // 47 sets 647.
    gtk_window_set_default_size(found.window, detail::rounded_side(width), detail::rounded_side(height + title_bar));
}

void GtkToolkit::set_window_state(const ViewRef& view, WindowStateRequest request) {
    Lookup found = find_window(*this, widget_of(view));
    // Dialogs keep their state whatever is asked, and variant 1 does nothing for any window. Other
    // variants except 0 go to apply_window_change; variant 0 carries a state in the numbering of
    // state_name.
    if (found.dialog || found.window == nullptr || request.variant == 1) return;
    GtkWindow* window = found.window;
    if (request.variant != 0) {
        apply_window_change(window, request);
        return;
    }
    // A window with no size yet is not shown: GTK keeps a maximize or a
    // fullscreen for when it shows (a window whose remembered frame was
    // maximized opens maximized), and the window reports its state as it
    // maps. It has nothing to minimize yet.
    if (gtk_widget_get_width(GTK_WIDGET(window)) == 0 || gtk_widget_get_height(GTK_WIDGET(window)) == 0) {
        switch (request.value) {
            case 1: break;
            case 2:
                // Without this, a fullscreen asked for earlier would still win when the window
                // shows, since GTK remembers both wishes separately.
                gtk_window_unfullscreen(window);
                gtk_window_maximize(window);
                break;
            case 3: gtk_window_fullscreen(window); break;
            default:
                gtk_window_unfullscreen(window);
                gtk_window_unmaximize(window);
                break;
        }
        return;
    }
    std::shared_ptr<detail::WindowRecord> record = detail::window_record_for(window);
    if (!record) return;
    // Read before anything is changed, as the calls below can alter the state it depends on.
    const bool was_minimized = detail::window_display_state(window, *record) == 1;
    switch (request.value) {
        case 1:
            gtk_window_minimize(window);
            // Wayland does not tell a client that it has been minimized, so no state change would
            // ever arrive. The mark stands in for it and the report is made here; on other
            // displays the surface's own state signal brings it.
            if (std::strcmp(G_OBJECT_TYPE_NAME(gtk_widget_get_display(GTK_WIDGET(window))), "GdkWaylandDisplay") == 0) {
                record->minimised_mark = true;
                detail::report_window_state(window, false);
            }
            break;
        case 2:
            // Fullscreen outranks maximized in window_display_state, so it has to end for the new
            // state to show.
            if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
            if (was_minimized) gtk_window_present(window);
            gtk_window_maximize(window);
            break;
        case 3:
            if (was_minimized) gtk_window_present(window);
            gtk_window_fullscreen(window);
            break;
        default:
            // Each state is undone only if it is set, so a window that is merely minimized is just
            // brought back, and a normal one is left as it is.
            if (gtk_window_is_fullscreen(window)) gtk_window_unfullscreen(window);
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            if (was_minimized) gtk_window_present(window);
            break;
    }
    GWeakRef* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, window);
    // The window system applies or refuses the change in its own time. A second later the state is
    // reported even if unchanged, so a refused maximize is answered with the state that really
    // holds.
    post_timeout(1000, G_PRIORITY_DEFAULT, [weak] {
        GObject* live = G_OBJECT(g_weak_ref_get(weak));
        g_weak_ref_clear(weak);
        g_free(weak);
        if (live == nullptr) return;
        detail::report_window_state(GTK_WINDOW(live), true);
        g_object_unref(live);
    });
}

void GtkToolkit::set_window_title(const ViewRef& view, std::string_view title) {
    Lookup found = find_window(*this, widget_of(view));
    const std::string text = detail::shown_text(title);
    if (found.dialog) {
        *found.dialog->title.borrow_mut() = text;
        // A dialog not built yet has no window to rename; it takes the stored title in
        // build_dialog_window.
        if (GtkWindow* dialog = detail::dialog_of(*found.dialog)) gtk_window_set_title(dialog, text.c_str());
        return;
    }
    if (found.window) gtk_window_set_title(found.window, text.c_str());
}

void GtkToolkit::present_window(const ViewRef& view) {
    Lookup found = find_window(*this, widget_of(view));
    if (found.dialog) {
        // Presenting a dialog ahead of its own idle would skip its parent, size and held-key
        // steps, so a request before that is dropped.
        if (found.dialog->presented && !found.dialog->closed)
            if (GtkWindow* dialog = detail::dialog_of(*found.dialog)) gtk_window_present(dialog);
        return;
    }
    if (found.window) gtk_window_present(found.window);
}

void GtkToolkit::close_window(const ViewRef& view) {
    Lookup found = find_window(*this, widget_of(view));
    if (found.dialog) {
        detail::close_dialog_window(found.dialog);
        return;
    }
    // For windows made by open_window this only asks: their close-request handler sends
    // CloseRequested and stops GTK from destroying them. The main window does the same while the
    // application is held, and otherwise quits.
    if (found.window) gtk_window_close(found.window);
}

std::vector<MonitorRecord> GtkToolkit::monitors() { return list_monitors(); }

void GtkToolkit::set_window_drag_region(const ViewRef& view, bool is_region) {
    if (GtkWidget* widget = widget_of(view)) set_drag_region(widget, is_region);
}

// Opens an ordinary window for kind 0 and a dialog-style one for other kinds, with the kind passed
// on as the style. The answer is 2 with no content before setup_main_window has set the
// application, and 0 with the content otherwise.
OpenWindowAnswer GtkToolkit::open_window(std::uint64_t node, const AppConfig& config, std::uint8_t kind) {
    if (application_ == nullptr) return OpenWindowAnswer{2, nullptr};
    GtkWindow* parent = kind == 0 ? nullptr : detail::dialog_parent(*this);
    if (parent != nullptr) {
        GtkWidget* content = nullptr;
        detail::open_dialog_window(config, node, parent, kind, &content);
        return OpenWindowAnswer{0, GtkView::retain(content)};
    }
    detail::BuiltWindow built = detail::build_application_window(application_, config, true, node);
    if (const auto chrome = window_chrome(built.window); chrome && chrome->overlay_inset) {
        VESK_DEBUG("vesk_toolkit_gtk::shell", "gtk: overlay title bar inset {}", *chrome->overlay_inset);
        set_safe_area(NodeId::unpack(node), SafeArea{*chrome->overlay_inset, 0, 0, 0});
    }
    // Asked for over a parent that was not there: an ordinary window that
    // keeps its size.
    if (kind != 0) gtk_window_set_resizable(built.window, false);
    // Closing is left to the node: the window stays until whoever handles the event takes it down.
    connect_signal_result<GtkWindow*>(built.window, "close-request", [node](GtkWindow*) {
        emit_node_event(node, event::CloseRequested{});
        return Propagation::Stop;
    });
    connect_signal<GObject*, GParamSpec*>(built.window, "notify::is-active", [node](GObject* object, GParamSpec*) {
        GtkWindow* window = GTK_WINDOW(object);
        const bool active = gtk_window_is_active(window);
        if (active) {
            auto last = detail::toolkit_state().last_active_window.borrow_mut();
            g_weak_ref_set(&*last, window);
        }
        emit_node_event(node, event::WindowActiveChanged{active});
        detail::post_application_active_check(window);
    });
    // Lets menu items in this window find their actions under the same prefix; an action group
    // applies only below the widget it is inserted on.
    if (menu_actions_) gtk_widget_insert_action_group(GTK_WIDGET(built.window), "veskmenu", menu_actions_);
    if (!config.hidden) gtk_window_present(built.window);
    add_window(built.window, built.content);
    // The view takes its hold on the content before the building reference to the window is
    // released.
    ViewRef content = GtkView::retain(built.content);
    g_object_unref(built.window);
    return OpenWindowAnswer{0, content};
}

}  // namespace vesk_toolkit_gtk
