// Menus: the one converter from menu entries to a GIO model with its own
// action group, the accelerator text, and the operations that show menus
// (the application menu bar, fixed and built-on-demand context menus, the
// rows of a navigation menu).
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/input/gestures.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "navigation_ops.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/log.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/shell/symbols.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::MenuBuilder;
using vesk_core::ViewRef;
using vesk_core::MenuItem;
using vesk_core::MenuRole;

namespace {

struct StandardItem {
    const char* label;
    const char* action;
};

constexpr StandardItem kStandardItems[vesk_core::kMenuRoleCount] = {
    {"Cut", "clipboard.cut"},
    {"Copy", "clipboard.copy"},
    {"Paste", "clipboard.paste"},
    {"Select All", "selection.select-all"},
    {"Undo", "text.undo"},
    {"Redo", "text.redo"},
    {"Delete", ""},
    {"About", ""},
    {"Quit", "app.quit"},
    {"Preferences", ""},
    {"Minimize", "window.minimize"},
    {"Close", "window.close"},
    {"Full Screen", ""},
    {"New Window", ""},
    {"Check for Updates\u2026", ""},
};

std::string action_name(std::uint64_t id) { return "a" + std::to_string(id); }

// The serialized icon of an entry: a theme icon for a built-in symbol, a
// file icon for a named image found among the assets; none otherwise.
GIcon* entry_icon(const vesk_core::Icon& icon) {
    if (const auto* symbol = std::get_if<vesk_core::Icon::Symbol>(&icon.value)) {
        const std::optional<Symbol> known = symbol_from_index(symbol->code);
        std::optional<std::string> name = known ? themed_symbol_icon_name(*known) : std::nullopt;
        return name ? g_themed_icon_new(name->c_str()) : nullptr;
    }
    const auto& named = std::get<vesk_core::Icon::Named>(icon.value);
    std::optional<std::filesystem::path> path = resolve_vector_asset(named.name);
    if (!path) path = resolve_image_asset(named.name);
    if (!path) return nullptr;
    GFile* file = g_file_new_for_path(path->c_str());
    GIcon* result = g_file_icon_new(file);
    g_object_unref(file);
    return result;
}

void add_action(const MenuItem::Item& item, GSimpleActionGroup* group) {
    const std::string name = action_name(item.action);
    GSimpleAction* action = nullptr;
    if (item.checked == 2) {
        action = g_simple_action_new(name.c_str(), nullptr);
    } else {
        action = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item.checked == 1));
        // Activating keeps the state as built: a check entry changes only
        // when the menu is rebuilt from new entries.
        connect_signal<GSimpleAction*, GVariant*>(action, "change-state", [](GSimpleAction*, GVariant*) {});
    }
    g_simple_action_set_enabled(action, item.enabled);
    const std::uint64_t id = item.action;
    connect_signal<GSimpleAction*, GVariant*>(action, "activate", [id](GSimpleAction*, GVariant*) {
        emit_node_event(kApplicationNode, vesk_core::NodeEvent(vesk_core::event::MenuAction{id}));
    });
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    g_object_unref(action);
}

std::string item_label(const MenuItem::Item& item) {
    if (!item.label.empty() || !item.role) return item.label;
    return standard_item_label(*item.role);
}

// The GTK text of an entry's shortcut when GTK can read it. A key GTK has
// no name for ("Esc", "PgUp", an empty key) gives the entry no shortcut and
// a warning that names the entry and the key: handed on, GTK drops it with
// a critical that names neither.
std::optional<std::string> readable_accelerator(const MenuItem::Item& item) {
    if (!item.accelerator) return std::nullopt;
    std::string text = menu_accelerator(*item.accelerator);
    guint key = 0;
    GdkModifierType modifiers{};
    if (gtk_accelerator_parse(text.c_str(), &key, &modifiers) && key != 0) return text;
    VESK_WARN("vesk_toolkit_gtk", "the menu entry {} has the shortcut key {}, which names no key: it has no shortcut",
              vesk_spec::quote_for_log(item_label(item)), vesk_spec::quote_for_log(item.accelerator->key));
    return std::nullopt;
}

void append_item(GMenu* section, const MenuItem::Item& item, GSimpleActionGroup* group) {
    if (item.action != 0) {
        add_action(item, group);
        const std::string detailed = "veskmenu." + action_name(item.action);
        GMenuItem* entry = g_menu_item_new(escape_mnemonics(item_label(item)).c_str(), detailed.c_str());
        if (const std::optional<std::string> accel = readable_accelerator(item)) {
            g_menu_item_set_attribute(entry, "accel", "s", accel->c_str());
        }
        if (item.icon) {
            if (GIcon* icon = entry_icon(*item.icon)) {
                g_menu_item_set_icon(entry, icon);
                g_object_unref(icon);
            }
        }
        g_menu_append_item(section, entry);
        g_object_unref(entry);
        return;
    }
    if (!item.role) return;
    const char* builtin = standard_item_action(*item.role);
    if (*builtin == '\0') return;
    g_menu_append(section, escape_mnemonics(item_label(item)).c_str(), builtin);
}

// The keypad's key that is the same key to the framework (its key input
// names both alike: keypad Enter is Enter, keypad + is "+"); 0 for none.
guint keypad_twin(guint keyval) {
    static constexpr std::pair<guint, guint> kTwins[] = {
        {GDK_KEY_Return, GDK_KEY_KP_Enter},        {GDK_KEY_Tab, GDK_KEY_KP_Tab},
        {GDK_KEY_Home, GDK_KEY_KP_Home},           {GDK_KEY_End, GDK_KEY_KP_End},
        {GDK_KEY_Left, GDK_KEY_KP_Left},           {GDK_KEY_Right, GDK_KEY_KP_Right},
        {GDK_KEY_Up, GDK_KEY_KP_Up},               {GDK_KEY_Down, GDK_KEY_KP_Down},
        {GDK_KEY_Page_Up, GDK_KEY_KP_Page_Up},     {GDK_KEY_Page_Down, GDK_KEY_KP_Page_Down},
        {GDK_KEY_Insert, GDK_KEY_KP_Insert},       {GDK_KEY_Delete, GDK_KEY_KP_Delete},
        {GDK_KEY_space, GDK_KEY_KP_Space},         {GDK_KEY_plus, GDK_KEY_KP_Add},
        {GDK_KEY_minus, GDK_KEY_KP_Subtract},      {GDK_KEY_asterisk, GDK_KEY_KP_Multiply},
        {GDK_KEY_slash, GDK_KEY_KP_Divide},        {GDK_KEY_period, GDK_KEY_KP_Decimal},
        {GDK_KEY_equal, GDK_KEY_KP_Equal},
    };
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return GDK_KEY_KP_0 + (keyval - GDK_KEY_0);
    for (const auto& [key, twin] : kTwins)
        if (key == keyval) return twin;
    return 0;
}

// Depth first, every entry that has both a shortcut and an action id. GTK
// binds a key alone, so the keypad's twin of the key is bound beside it:
// a shortcut shown as Ctrl+Enter or Ctrl++ ran nothing from the keypad.
void register_accelerators(GtkApplication* application, const std::vector<MenuItem>& entries) {
    for (const MenuItem& entry : entries) {
        if (const MenuItem::Submenu* submenu = entry.submenu()) {
            register_accelerators(application, submenu->entries);
        } else if (const MenuItem::Item* item = entry.item(); item && item->accelerator && item->action != 0) {
            const std::optional<std::string> accel = readable_accelerator(*item);
            if (!accel) continue;
            const std::string detailed = "veskmenu." + action_name(item->action);
            guint key = 0;
            GdkModifierType modifiers{};
            gchar* twin = nullptr;
            if (gtk_accelerator_parse(accel->c_str(), &key, &modifiers) && keypad_twin(key) != 0)
                twin = gtk_accelerator_name(keypad_twin(key), modifiers);
            const char* accels[] = {accel->c_str(), twin, nullptr};
            gtk_application_set_accels_for_action(application, detailed.c_str(), accels);
            g_free(twin);
        }
    }
}

// Clears every shortcut registered for an action of the menu group.
void forget_menu_accelerators(GtkApplication* application) {
    char** described = gtk_application_list_action_descriptions(application);
    if (described == nullptr) return;
    const char* none[] = {nullptr};
    for (char** at = described; *at != nullptr; ++at)
        if (std::string_view(*at).starts_with("veskmenu.")) gtk_application_set_accels_for_action(application, *at, none);
    g_strfreev(described);
}

std::optional<std::uint64_t> preferences_action(const std::vector<MenuItem>& entries) {
    for (const MenuItem& entry : entries) {
        if (const MenuItem::Submenu* submenu = entry.submenu()) {
            if (auto found = preferences_action(submenu->entries)) return found;
        } else if (const MenuItem::Item* item = entry.item();
                   item && item->role == MenuRole::Preferences && item->action != 0) {
            return item->action;
        }
    }
    return std::nullopt;
}

int press_coordinate(double value) {
    if (std::isnan(value)) return 0;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(truncated);
}

// A secondary-button click and a long press on `widget`; both report the
// press position to `pressed`.
void add_menu_gestures(GtkWidget* widget, std::function<void(double, double)> pressed) {
    auto shared = std::make_shared<std::function<void(double, double)>>(std::move(pressed));
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_SECONDARY);
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "pressed", [shared](GtkGestureClick*, int, double x, double y) { (*shared)(x, y); });
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    GtkGesture* long_press = gtk_gesture_long_press_new();
    connect_signal<GtkGestureLongPress*, double, double>(
        long_press, "pressed", [shared](GtkGestureLongPress*, double x, double y) { (*shared)(x, y); });
    // GTK's timer of a held press runs on while the widget is off screen
    // (its page switched, its row hidden): the menu then opened on a view
    // no longer shown and came up unasked when the view was shown again.
    std::shared_ptr<GWeakRef> press_ref = share_weak_ref(long_press);
    connect_signal<GtkWidget*>(widget, "unmap", [press_ref](GtkWidget*) {
        if (auto* g = static_cast<GtkEventController*>(g_weak_ref_get(press_ref.get()))) {
            gtk_event_controller_reset(g);
            g_object_unref(g);
        }
    });
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(long_press));
}

// A menu popover leaves its anchor closed: one unparented while open keeps
// the window's pointer grab it took, and the window then takes no click at
// all (nor shows another menu) until it is closed.
//
// A focus still inside it (closing gave it back to no widget) goes to the
// first of its ancestors that takes it, as GTK would move it on the
// window's next frame: GTK holds the popover until that frame, takes it
// once more when it is unparented before then and gives back only one
// hold, so the popover with its whole menu would never be freed.
void unparent_menu_popover(GtkWidget* popover) {
    if (gtk_widget_get_visible(popover)) gtk_popover_popdown(GTK_POPOVER(popover));
    GtkRoot* root = gtk_widget_get_root(popover);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    if (focus != nullptr && (focus == popover || gtk_widget_is_ancestor(focus, popover))) {
        GtkWidget* at = gtk_widget_get_parent(popover);
        while (at != nullptr && !(gtk_widget_get_visible(at) && gtk_widget_grab_focus(at))) at = gtk_widget_get_parent(at);
        if (at == nullptr) gtk_root_set_focus(root, nullptr);
    }
    gtk_widget_unparent(popover);
}

// The mark of the popovers made here, and of the anchors that unparent them.
const GQuark kMenuPopover = g_quark_from_static_string("vesk-menu-popover");
const GQuark kMenuAnchor = g_quark_from_static_string("vesk-menu-anchor");

void unparent_menu_popovers_on_destroy(GtkWidget* anchor) {
    close_marked_popovers_with(anchor, kMenuPopover, kMenuAnchor);
}

GtkWidget* popover_from(GtkWidget* anchor, const std::vector<MenuItem>& entries) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* model = build_menu_model(entries, group);
    release_sections_with(model);
    gtk_widget_insert_action_group(anchor, "veskmenu", G_ACTION_GROUP(group));
    g_object_unref(group);
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model));
    g_object_unref(model);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), false);
    gtk_widget_set_parent(popover, anchor);
    g_object_set_qdata(G_OBJECT(popover), kMenuPopover, GINT_TO_POINTER(1));
    unparent_menu_popovers_on_destroy(anchor);
    return popover;
}

void release_popover(GtkWidget* popover) {
    if (popover == nullptr) return;
    if (gtk_widget_get_parent(popover) != nullptr) unparent_menu_popover(popover);
    g_object_unref(popover);
}

// The standard Edit entries without an action of the application's name
// the text widgets' own actions ("clipboard.copy", "text.undo", ...). GTK
// looks a menu's actions up from the menu towards its window, never at the
// widget that has the keyboard focus, so from the menu bar they reached no
// field at all and stayed disabled whatever had the focus. The window
// answers them instead, for the widget that last held its focus outside a
// menu: the menu takes the focus while it is open.
struct ForwardedAction {
    const char* group;
    const char* name;
    bool edits;  // changes the text: only where the text can be changed
};

constexpr ForwardedAction kForwardedActions[] = {
    {"clipboard", "cut", true},          {"clipboard", "copy", false}, {"clipboard", "paste", true},
    {"selection", "select-all", false},  {"text", "undo", true},       {"text", "redo", true},
};

struct EditForwarding {
    EditForwarding() { g_weak_ref_init(&target, nullptr); }
    ~EditForwarding() {
        g_weak_ref_clear(&target);
        for (GSimpleAction* action : actions)
            if (action != nullptr) g_object_unref(action);
    }
    EditForwarding(const EditForwarding&) = delete;
    EditForwarding& operator=(const EditForwarding&) = delete;

    GWeakRef target;
    GSimpleAction* actions[std::size(kForwardedActions)]{};
    // A menu of the bar closed and the person has pressed no key nor button
    // since: the focus GTK leaves on the bar goes back to `target`.
    bool returning = false;
};

const GQuark kEditForwarding = g_quark_from_static_string("vesk-edit-forwarding");

std::string full_action_name(const ForwardedAction& command) {
    return std::string(command.group) + "." + command.name;
}

// Whether the widget's own class has the action: activating it there then
// never comes back up to the window's group.
bool offers_action(GtkWidget* widget, const std::string& action) {
    GtkWidgetClass* widget_class = GTK_WIDGET_GET_CLASS(widget);
    // GTK writes every answer: none of the places may be left out.
    GType owner = 0;
    const char* name = nullptr;
    const GVariantType* parameter = nullptr;
    const char* property = nullptr;
    for (guint i = 0; gtk_widget_class_query_action(widget_class, i, &owner, &name, &parameter, &property); ++i)
        if (name != nullptr && action == name) return true;
    return false;
}

// A selectable label is only read; a field or text view is written only
// while it is editable.
bool takes_command(GtkWidget* widget, const ForwardedAction& command) {
    if (widget == nullptr || !gtk_widget_is_sensitive(widget)) return false;
    if (!offers_action(widget, full_action_name(command))) return false;
    if (GTK_IS_LABEL(widget)) return !command.edits && gtk_label_get_selectable(GTK_LABEL(widget));
    if (!command.edits) return true;
    if (GTK_IS_EDITABLE(widget)) return gtk_editable_get_editable(GTK_EDITABLE(widget));
    if (GTK_IS_TEXT_VIEW(widget)) {
        if (!gtk_text_view_get_editable(GTK_TEXT_VIEW(widget))) return false;
        // The view's own undo and redo are enabled only while its buffer
        // has an edit to take back or bring again (a field keeps no such
        // state: GTK leaves its actions enabled).
        if (std::strcmp(command.group, "text") != 0) return true;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
        return std::strcmp(command.name, "undo") == 0 ? gtk_text_buffer_get_can_undo(buffer)
                                                      : gtk_text_buffer_get_can_redo(buffer);
    }
    return false;
}

void refresh_edit_forwarding(EditForwarding& forwarding) {
    auto* target = static_cast<GtkWidget*>(g_weak_ref_get(&forwarding.target));
    for (std::size_t i = 0; i < std::size(kForwardedActions); ++i)
        g_simple_action_set_enabled(forwarding.actions[i], takes_command(target, kForwardedActions[i]));
    if (target != nullptr) g_object_unref(target);
}

bool shows_a_menu(GtkWidget* widget) {
    if (GTK_IS_POPOVER(widget) && gtk_widget_get_visible(widget)) return true;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (shows_a_menu(child)) return true;
    return false;
}

// The menu bar that holds `focus` while none of its menus is open.
GtkWidget* closed_menu_bar_of(GtkWidget* focus) {
    if (focus == nullptr || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) return nullptr;
    GtkWidget* bar = gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR);
    return bar != nullptr && !shows_a_menu(bar) ? bar : nullptr;
}

void give_focus_back_later(GtkWindow* window);

void follow_focus(GtkWindow* window, EditForwarding& forwarding) {
    GtkWidget* focus = gtk_window_get_focus(window);
    // The menu bar and its menus take the focus while they are used; the
    // commands keep acting on the widget that had it before.
    const bool in_menu = focus != nullptr && (gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU) != nullptr ||
                                              gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER_MENU_BAR) != nullptr);
    if (!in_menu) g_weak_ref_set(&forwarding.target, focus);
    // GTK may move the focus onto the bar again a frame after a menu closed
    // (as the pointer leaves where the menu was).
    if (forwarding.returning && closed_menu_bar_of(focus) != nullptr) give_focus_back_later(window);
    // Opening a menu moves the focus too: what it shows enabled is read
    // from the widget as the menu opens.
    refresh_edit_forwarding(forwarding);
}

void run_forwarded(EditForwarding& forwarding, const ForwardedAction& command) {
    auto* target = static_cast<GtkWidget*>(g_weak_ref_get(&forwarding.target));
    if (target == nullptr) return;
    // The widget's own action decides the rest (a copy with nothing
    // selected copies nothing).
    if (takes_command(target, command)) gtk_widget_activate_action(target, full_action_name(command).c_str(), nullptr);
    g_object_unref(target);
    refresh_edit_forwarding(forwarding);
}

// Once per window; the window owns the record, and the actions reach it
// only while it lives.
void forward_edit_actions(GtkWindow* window) {
    if (g_object_get_qdata(G_OBJECT(window), kEditForwarding) != nullptr) return;
    auto* owned = new std::shared_ptr<EditForwarding>(std::make_shared<EditForwarding>());
    g_object_set_qdata_full(G_OBJECT(window), kEditForwarding, owned,
                            +[](gpointer data) { delete static_cast<std::shared_ptr<EditForwarding>*>(data); });
    const std::weak_ptr<EditForwarding> weak = *owned;
    EditForwarding& forwarding = **owned;
    std::vector<std::pair<const char*, GSimpleActionGroup*>> groups;
    for (std::size_t i = 0; i < std::size(kForwardedActions); ++i) {
        const ForwardedAction& command = kForwardedActions[i];
        GSimpleActionGroup* group = nullptr;
        for (auto& [prefix, made] : groups)
            if (std::strcmp(prefix, command.group) == 0) group = made;
        if (group == nullptr) {
            group = g_simple_action_group_new();
            groups.emplace_back(command.group, group);
        }
        GSimpleAction* action = g_simple_action_new(command.name, nullptr);
        forwarding.actions[i] = action;
        connect_signal<GSimpleAction*, GVariant*>(action, "activate", [weak, i](GSimpleAction*, GVariant*) {
            if (const std::shared_ptr<EditForwarding> alive = weak.lock()) run_forwarded(*alive, kForwardedActions[i]);
        });
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
    }
    for (auto& [prefix, group] : groups) {
        gtk_widget_insert_action_group(GTK_WIDGET(window), prefix, G_ACTION_GROUP(group));
        g_object_unref(group);
    }
    // The person's next key or button press ends the return of the focus: a
    // Tab or a click that then puts it on the bar keeps it there.
    GtkEventController* input = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        input, "event", [weak](GtkEventControllerLegacy*, GdkEvent* event) {
            const GdkEventType type = gdk_event_get_event_type(event);
            if (type == GDK_KEY_PRESS || type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN)
                if (const std::shared_ptr<EditForwarding> alive = weak.lock()) alive->returning = false;
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(GTK_WIDGET(window), input);
    connect_signal<GObject*, GParamSpec*>(window, "notify::focus-widget", [weak](GObject* object, GParamSpec*) {
        if (const std::shared_ptr<EditForwarding> alive = weak.lock()) follow_focus(GTK_WINDOW(object), *alive);
    });
    follow_focus(window, forwarding);
}

// A field or selectable label given its focus back keeps its cursor and
// selection: the plain grab selects all its text, which the next key typed
// replaces (and a command may be about to copy).
void grab_focus_keeping_selection(GtkWidget* target) {
    if (GTK_IS_TEXT(target)) {
        gtk_text_grab_focus_without_selecting(GTK_TEXT(target));
    } else if (GTK_IS_ENTRY(target)) {
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(target));
    } else if (GTK_IS_LABEL(target) && gtk_label_get_selectable(GTK_LABEL(target))) {
        int start = 0;
        int end = 0;
        gtk_label_get_selection_bounds(GTK_LABEL(target), &start, &end);
        if (gtk_widget_grab_focus(target)) gtk_label_select_region(GTK_LABEL(target), start, end);
    } else {
        gtk_widget_grab_focus(target);
    }
}

// Gives the focus back to the widget `held` names, unless it went, left
// `window` or is off screen.
void focus_again(GtkWindow* window, GWeakRef* held) {
    auto* target = static_cast<GtkWidget*>(g_weak_ref_get(held));
    if (target == nullptr) return;
    if (gtk_widget_get_root(target) == GTK_ROOT(window) && gtk_widget_get_mapped(target))
        grab_focus_keeping_selection(target);
    g_object_unref(target);
}

EditForwarding* forwarding_of(GtkWindow* window) {
    auto* owned = static_cast<std::shared_ptr<EditForwarding>*>(g_object_get_qdata(G_OBJECT(window), kEditForwarding));
    return owned != nullptr ? owned->get() : nullptr;
}

// The focus goes back to the widget that held it before the menu took it,
// when GTK left it on the bar: a command that put it elsewhere, or a menu
// opened next (Left, Right), keeps it; a widget that went, left the window
// or can take no focus is not given it.
void give_focus_back(GtkWindow* window) {
    EditForwarding* forwarding = forwarding_of(window);
    if (forwarding == nullptr || !forwarding->returning) return;
    if (closed_menu_bar_of(gtk_window_get_focus(window)) == nullptr) return;
    focus_again(window, &forwarding->target);
}

// Once GTK is done closing the menu and the chosen command has run.
void give_focus_back_later(GtkWindow* window) {
    post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, window,
                          [](gpointer object) { give_focus_back(GTK_WINDOW(object)); });
}

// GTK leaves the keyboard focus on the bar's title when one of its menus
// closes, whether an entry was chosen or Escape pressed, and typing then
// went nowhere until the person clicked back into the field.
void return_focus_after_menus(GtkWidget* bar) {
    std::vector<GtkWidget*> pending{bar};
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (GTK_IS_POPOVER(at)) {
            connect_signal<GtkPopover*>(at, "closed", [](GtkPopover* closed) {
                GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(closed));
                if (root == nullptr || !GTK_IS_WINDOW(root)) return;
                EditForwarding* forwarding = forwarding_of(GTK_WINDOW(root));
                if (forwarding == nullptr) return;
                forwarding->returning = true;
                give_focus_back_later(GTK_WINDOW(root));
            });
        }
        for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
}

}  // namespace

const char* standard_item_label(MenuRole role) {
    const auto index = static_cast<std::size_t>(role);
    return index < vesk_core::kMenuRoleCount ? kStandardItems[index].label : "";
}

const char* standard_item_action(MenuRole role) {
    const auto index = static_cast<std::size_t>(role);
    return index < vesk_core::kMenuRoleCount ? kStandardItems[index].action : "";
}

GMenu* build_menu_model(const std::vector<MenuItem>& entries, GSimpleActionGroup* group) {
    GMenu* result = g_menu_new();
    GMenu* section = g_menu_new();
    for (const MenuItem& entry : entries) {
        if (const MenuItem::Submenu* submenu = entry.submenu()) {
            // A submenu whose entries the model all leaves out (a standard
            // View menu whose Full Screen has no action here, a Help menu
            // without About) would open onto an empty popover: it is left
            // out, as an empty section is.
            GMenu* child = build_menu_model(submenu->entries, group);
            if (g_menu_model_get_n_items(G_MENU_MODEL(child)) > 0)
                g_menu_append_submenu(section, escape_mnemonics(submenu->title).c_str(), G_MENU_MODEL(child));
            g_object_unref(child);
        } else if (entry.is_separator()) {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
                g_menu_append_section(result, nullptr, G_MENU_MODEL(section));
                g_object_unref(section);
                section = g_menu_new();
            }
        } else if (const MenuItem::Item* item = entry.item()) {
            append_item(section, *item, group);
        }
    }
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(result, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    return result;
}

namespace {

// A section of a model handed to popover menus, with the menu linking it.
struct HeldSection {
    HeldSection(GMenuModel* held, GMenuModel* menu) : section(held) { g_weak_ref_init(&container, menu); }
    ~HeldSection() {
        g_weak_ref_clear(&container);
        g_object_unref(section);
    }
    HeldSection(const HeldSection&) = delete;
    HeldSection& operator=(const HeldSection&) = delete;

    GMenuModel* section;
    GWeakRef container;
};

using HeldSections = std::vector<std::unique_ptr<HeldSection>>;

const GQuark kHeldSections = g_quark_from_static_string("vesk-held-sections");

// Each section before those inside it: a submenu's sections are looked at
// once the section holding the submenu has gone.
void collect_sections(GMenuModel* menu, HeldSections& out) {
    const int n = g_menu_model_get_n_items(menu);
    for (int i = 0; i < n; ++i) {
        GMenuLinkIter* links = g_menu_model_iterate_item_links(menu, i);
        const char* name = nullptr;
        GMenuModel* linked = nullptr;
        while (g_menu_link_iter_get_next(links, &name, &linked)) {
            if (std::strcmp(name, G_MENU_LINK_SECTION) == 0) {
                out.push_back(std::make_unique<HeldSection>(linked, menu));
                collect_sections(linked, out);
            } else {
                collect_sections(linked, out);
                g_object_unref(linked);
            }
        }
        g_object_unref(links);
    }
}

// Each section in turn, once its menu is gone: held still, by no one this
// model reaches, it is what GTK kept.
void release_sections(HeldSections& sections) {
    for (std::unique_ptr<HeldSection>& held : sections) {
        GObject* section = G_OBJECT(held->section);
        if (GObject* container = static_cast<GObject*>(g_weak_ref_get(&held->container))) {
            // Its submenu lives on: whoever holds that keeps the section
            // too, but none of the entries need stay.
            if (G_IS_MENU(section)) g_menu_remove_all(G_MENU(section));
            g_object_unref(container);
        } else {
            while (g_atomic_int_get(&section->ref_count) > 1) g_object_unref(section);
        }
        // Its submenus go with it, before their own sections are looked at.
        held.reset();
    }
}

// Runs as the model is finalized. The popover that showed it may still be
// taking down its other pages, each with its own hold on a submenu and its
// sections: the sections are looked at once that is over.
void release_held_sections(gpointer data) {
    std::shared_ptr<HeldSections> sections(static_cast<HeldSections*>(data));
    post_idle(G_PRIORITY_DEFAULT_IDLE, [sections] { release_sections(*sections); });
}

}  // namespace

void release_sections_with(GMenu* model) {
    auto sections = std::make_unique<HeldSections>();
    collect_sections(G_MENU_MODEL(model), *sections);
    if (sections->empty()) return;
    g_object_set_qdata_full(G_OBJECT(model), kHeldSections, sections.release(), release_held_sections);
}

bool menu_has_entries(const std::vector<MenuItem>& entries) {
    for (const MenuItem& entry : entries) {
        if (const MenuItem::Submenu* submenu = entry.submenu()) {
            if (menu_has_entries(submenu->entries)) return true;
            continue;
        }
        const MenuItem::Item* item = entry.item();
        if (item == nullptr) continue;
        if (item->action != 0 || (item->role && *standard_item_action(*item->role) != '\0')) return true;
    }
    return false;
}

std::string menu_accelerator(const vesk_core::Accelerator& shortcut) {
    std::string out;
    if (shortcut.primary) out += "<Primary>";
    if (shortcut.shift) out += "<Shift>";
    if (shortcut.alt) out += "<Alt>";
    if (shortcut.control) out += "<Control>";
    const std::string& key = shortcut.key;
    if (key == "Enter" || key == "Return") return out + "Return";
    if (key == "Space") return out + "space";
    if (key == "Delete" || key == "Backspace") return out + "Delete";
    // The framework's own names of the arrows and page keys, which GTK
    // spells otherwise: passed on, they named no key, and the entry lost
    // its shortcut.
    static constexpr std::pair<std::string_view, const char*> kGtkNames[] = {
        {"ArrowLeft", "Left"}, {"ArrowRight", "Right"}, {"ArrowUp", "Up"},
        {"ArrowDown", "Down"}, {"PageUp", "Page_Up"},   {"PageDown", "Page_Down"},
    };
    for (const auto& [name, gtk_name] : kGtkNames)
        if (key == name) return out + gtk_name;
    const glong characters = g_utf8_validate(key.data(), static_cast<gssize>(key.size()), nullptr)
                                 ? g_utf8_strlen(key.data(), static_cast<gssize>(key.size()))
                                 : 0;
    if (characters != 1) return out + key;
    // ASCII rules, not the session's locale: under Turkish casing "I" has no
    // lower case GTK would read as the key "i".
    if (key.size() == 1 && g_ascii_isalnum(key[0])) return out + g_ascii_tolower(key[0]);
    const gunichar c = g_utf8_get_char(key.c_str());
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(c));
    if (name != nullptr) return out + name;
    gchar* lower = g_utf8_strdown(key.c_str(), -1);
    out += lower;
    g_free(lower);
    return out;
}

namespace {

const GQuark kFocusBeforeMenu = g_quark_from_static_string("vesk-focus-before-menu");

// GTK leaves the keyboard focus on no widget (or on one it picks, the
// window's first button) when a context menu closes, chosen from or closed
// with Escape: what the person typed next went nowhere. It goes back to the
// widget that held it as the menu opened, unless something already put it
// elsewhere or the widget went, left the window or can take no focus.
//
// It goes back as the menu closes, not later: GTK moves a focus left inside
// a hidden popover on the window's next frame, and once it has, a focus on
// the first button cannot be told from one a command put there. Given back
// at once, it cancels that move; a chosen command runs after the menu
// closes, so a command that focuses another widget still has the last word.
void return_focus_on_close(GtkWidget* popover) {
    GtkRoot* root = gtk_widget_get_root(popover);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    if (focus != nullptr && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) focus = nullptr;
    auto* held = static_cast<std::shared_ptr<GWeakRef>*>(g_object_get_qdata(G_OBJECT(popover), kFocusBeforeMenu));
    if (held == nullptr) {
        held = new std::shared_ptr<GWeakRef>(share_weak_ref(focus));
        g_object_set_qdata_full(G_OBJECT(popover), kFocusBeforeMenu, held,
                                +[](gpointer data) { delete static_cast<std::shared_ptr<GWeakRef>*>(data); });
        const std::shared_ptr<GWeakRef> before = *held;
        connect_signal<GtkPopover*>(popover, "closed", [before](GtkPopover* closed) {
            GtkRoot* window = gtk_widget_get_root(GTK_WIDGET(closed));
            if (window == nullptr || !GTK_IS_WINDOW(window)) return;
            GtkWidget* now = gtk_window_get_focus(GTK_WINDOW(window));
            if (now != nullptr && gtk_widget_get_ancestor(now, GTK_TYPE_POPOVER) == nullptr) return;
            focus_again(GTK_WINDOW(window), before.get());
        });
    } else {
        g_weak_ref_set(held->get(), focus);
    }
}

}  // namespace

void popup_at(GtkWidget* popover, double x, double y) {
    const GdkRectangle rect{press_coordinate(x), press_coordinate(y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &rect);
    return_focus_on_close(popover);
    gtk_popover_popup(GTK_POPOVER(popover));
}

GtkWidget* popover_menu_for(GtkWidget* anchor, const std::vector<MenuItem>& entries) {
    GtkWidget* popover = popover_from(anchor, entries);
    g_object_ref_sink(popover);
    // The popover lives until it closes; it goes on an idle so that GTK
    // finishes the close (and the chosen action) first.
    connect_signal<GtkPopover*>(popover, "closed", [popover](GtkPopover*) {
        post_idle(G_PRIORITY_DEFAULT_IDLE, [popover] { release_popover(popover); });
    });
    return popover;
}

namespace {

// A popover follows its anchor as a scroll view moves it, out of the view
// too: it then points at nothing, over the header or outside the window,
// and where the anchor is off every monitor GDK finds no monitor to place
// it on (criticals, the popover off screen with the pointer grab). An
// anchor scrolled out of sight closes its open popovers, as a hidden one
// does. The watch lives while the anchor is on screen.
const GQuark kScrollWatched = g_quark_from_static_string("vesk-popover-scroll-watched");
const GQuark kScrollLinks = g_quark_from_static_string("vesk-popover-scroll-links");

struct ScrollLinks {
    struct Link {
        GObject* adjustment;  // referenced while linked
        gulong handler;
    };
    std::vector<Link> links;
    ScrollLinks() = default;
    ScrollLinks(const ScrollLinks&) = delete;
    ScrollLinks& operator=(const ScrollLinks&) = delete;
    ~ScrollLinks() {
        for (const Link& link : links) {
            g_signal_handler_disconnect(link.adjustment, link.handler);
            g_object_unref(link.adjustment);
        }
    }
};

// The scrolled windows around `widget` inside its own window or popover.
std::vector<GtkScrolledWindow*> scrolled_windows_around(GtkWidget* widget) {
    std::vector<GtkScrolledWindow*> out;
    for (GtkWidget* at = gtk_widget_get_parent(widget); at != nullptr && !GTK_IS_NATIVE(at); at = gtk_widget_get_parent(at))
        if (GTK_IS_SCROLLED_WINDOW(at)) out.push_back(GTK_SCROLLED_WINDOW(at));
    return out;
}

// Whether nothing of `anchor` lies in the part of the scroll view's content
// that is shown. Measured in the content's own coordinates, which the
// scroll offset does not move, so it holds before the view is placed again.
bool scrolled_out_of(GtkWidget* anchor, GtkScrolledWindow* scroller) {
    GtkWidget* viewport = gtk_scrolled_window_get_child(scroller);
    if (!GTK_IS_VIEWPORT(viewport)) return false;
    GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(viewport));
    if (content == nullptr) return false;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(anchor, content, &bounds)) return false;
    const auto outside = [](GtkAdjustment* shown, double start, double length) {
        const double from = gtk_adjustment_get_value(shown);
        return start + length <= from || start >= from + gtk_adjustment_get_page_size(shown);
    };
    return outside(gtk_scrolled_window_get_vadjustment(scroller), bounds.origin.y, bounds.size.height) ||
           outside(gtk_scrolled_window_get_hadjustment(scroller), bounds.origin.x, bounds.size.width);
}

// The popovers shown from `anchor` (parented to it).
std::vector<GtkWidget*> open_popovers_of(GtkWidget* anchor) {
    std::vector<GtkWidget*> open;
    for (GtkWidget* child = gtk_widget_get_first_child(anchor); child != nullptr; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER(child) && gtk_widget_get_visible(child)) open.push_back(child);
    return open;
}

void pop_down_if_scrolled_out(GtkWidget* anchor) {
    const std::vector<GtkWidget*> open = open_popovers_of(anchor);
    if (open.empty()) return;
    for (GtkScrolledWindow* scroller : scrolled_windows_around(anchor)) {
        if (!scrolled_out_of(anchor, scroller)) continue;
        for (GtkWidget* popover : open) gtk_popover_popdown(GTK_POPOVER(popover));
        return;
    }
}

void link_scrolled_windows(GtkWidget* anchor) {
    auto* links = new ScrollLinks;
    for (GtkScrolledWindow* scroller : scrolled_windows_around(anchor)) {
        for (GtkAdjustment* adjustment :
             {gtk_scrolled_window_get_vadjustment(scroller), gtk_scrolled_window_get_hadjustment(scroller)}) {
            if (adjustment == nullptr) continue;
            // The links go with the anchor's unmapping or its end, so the
            // handler never outlives it.
            const gulong handler = connect_signal<GtkAdjustment*>(
                adjustment, "value-changed", [anchor](GtkAdjustment*) { pop_down_if_scrolled_out(anchor); });
            links->links.push_back({G_OBJECT(g_object_ref(adjustment)), handler});
        }
    }
    g_object_set_qdata_full(G_OBJECT(anchor), kScrollLinks, links,
                            +[](gpointer data) { delete static_cast<ScrollLinks*>(data); });
}

void pop_down_when_scrolled_out(GtkWidget* anchor) {
    if (g_object_get_qdata(G_OBJECT(anchor), kScrollWatched) != nullptr) return;
    g_object_set_qdata(G_OBJECT(anchor), kScrollWatched, GINT_TO_POINTER(1));
    connect_signal<GtkWidget*>(anchor, "map", [](GtkWidget* shown) { link_scrolled_windows(shown); });
    connect_signal<GtkWidget*>(anchor, "unmap",
                               [](GtkWidget* leaving) { g_object_set_qdata(G_OBJECT(leaving), kScrollLinks, nullptr); });
    if (gtk_widget_get_mapped(anchor)) link_scrolled_windows(anchor);
}

}  // namespace

// Widgets do not unparent children they do not know: the marked popovers
// still parented to the anchor leave it when it goes, whoever still holds
// them. One handler per anchor, since a menu built on demand is a new
// popover on every press and a long-lived anchor would gain one each time.
void close_marked_popovers_with(GtkWidget* anchor, GQuark popover_mark, GQuark anchor_mark) {
    if (g_object_get_qdata(G_OBJECT(anchor), anchor_mark) != nullptr) return;
    g_object_set_qdata(G_OBJECT(anchor), anchor_mark, GINT_TO_POINTER(1));
    pop_down_when_scrolled_out(anchor);
    // An anchor leaving the window (its row or page removed) closes its open
    // popover first, for the same reason.
    connect_signal<GtkWidget*>(anchor, "unmap", [popover_mark](GtkWidget* leaving) {
        for (GtkWidget* child = gtk_widget_get_first_child(leaving); child != nullptr;
             child = gtk_widget_get_next_sibling(child))
            if (g_object_get_qdata(G_OBJECT(child), popover_mark) != nullptr && gtk_widget_get_visible(child))
                gtk_popover_popdown(GTK_POPOVER(child));
    });
    connect_signal<GtkWidget*>(anchor, "destroy", [popover_mark](GtkWidget* gone) {
        GtkWidget* child = gtk_widget_get_first_child(gone);
        while (child != nullptr) {
            GtkWidget* next = gtk_widget_get_next_sibling(child);
            if (g_object_get_qdata(G_OBJECT(child), popover_mark) != nullptr) unparent_menu_popover(child);
            child = next;
        }
    });
}

void pop_down_menus_in(GtkWidget* widget) {
    std::vector<GtkWidget*> pending{widget};
    std::vector<GtkWidget*> shown;
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (GTK_IS_POPOVER(at) && gtk_widget_get_visible(at)) shown.push_back(at);
        for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) gtk_popover_popdown(GTK_POPOVER(*it));
}

void pop_down_when_unmapped(GtkWidget* widget) {
    pop_down_when_scrolled_out(widget);
    connect_signal<GtkWidget*>(widget, "unmap", [](GtkWidget* leaving) {
        for (GtkWidget* popover : open_popovers_of(leaving)) gtk_popover_popdown(GTK_POPOVER(popover));
    });
    // Turned off while its popover is open (by its own enabled flag or with
    // a region around it), the widget closes the popover: left open, the
    // list or calendar stayed on screen greyed out, took no choice and no
    // Escape, and went only with a click somewhere else.
    detail::when_turned_off(widget, [](GtkWidget* off) {
        for (GtkWidget* popover : open_popovers_of(off)) gtk_popover_popdown(GTK_POPOVER(popover));
    });
}

bool has_context_menu(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    return state && state->containers.context_popovers.contains(widget);
}

bool has_context_menu_builder(GtkWidget* widget) {
    detail::ToolkitState* state = detail::toolkit_state_if_alive();
    return state && state->context_menu_builders.contains(widget);
}

// --- The toolkit's menu operations ------------------------------------------------

void GtkToolkit::set_app_menu(const std::vector<MenuItem>& entries) {
    const std::vector<MenuItem> shown = vesk_core::compose_menu_bar(vesk_core::MenuLayout::Layout1, entries);
    if (content_ == nullptr) return;
    GtkRoot* root = gtk_widget_get_root(content_);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(root));
    if (application == nullptr) return;

    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* model = build_menu_model(shown, group);
    gtk_widget_insert_action_group(GTK_WIDGET(root), "veskmenu", G_ACTION_GROUP(group));
    for (auto& [window, content] : windows_)
        gtk_widget_insert_action_group(GTK_WIDGET(window), "veskmenu", G_ACTION_GROUP(group));
    if (menu_actions_) g_object_unref(menu_actions_);
    menu_actions_ = G_ACTION_GROUP(group);
    forward_edit_actions(GTK_WINDOW(root));

    // The shortcuts of the bar before go with it: an entry that lost its
    // shortcut, or left the bar, keeps no key that still runs its action.
    forget_menu_accelerators(application);
    register_accelerators(application, shown);
    // The application's preferences action follows the bar too: left
    // behind, the desktop (or `gapplication action`) would still run an
    // entry the bar no longer has.
    if (g_action_map_lookup_action(G_ACTION_MAP(application), "preferences") != nullptr)
        g_action_map_remove_action(G_ACTION_MAP(application), "preferences");
    if (std::optional<std::uint64_t> id = preferences_action(shown)) {
        GSimpleAction* action = g_simple_action_new("preferences", nullptr);
        const std::uint64_t chosen = *id;
        connect_signal<GSimpleAction*, GVariant*>(action, "activate", [chosen](GSimpleAction*, GVariant*) {
            emit_node_event(kApplicationNode, vesk_core::NodeEvent(vesk_core::event::MenuAction{chosen}));
        });
        g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
        g_object_unref(action);
    }

    // Without a toolbar view the bar goes into the window's content box,
    // between the header bar and the content.
    GtkWidget* area = content_area_of(GTK_WINDOW(root));
    GtkWidget* header = header_bar_of(GTK_WINDOW(root));
    if (area == nullptr || !GTK_IS_BOX(area)) {
        g_object_unref(model);
        return;
    }
    if (menu_bar_) {
        // A menu of the bar left open as the bar goes keeps the window's
        // pointer grab: the window would take no click, nor open a menu of
        // the new bar, until that menu closed, which nothing could do.
        pop_down_menus_in(menu_bar_);
        if (gtk_widget_get_parent(menu_bar_) == area) gtk_box_remove(GTK_BOX(area), menu_bar_);
        g_object_unref(menu_bar_);
        menu_bar_ = nullptr;
    }
    GtkWidget* bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model));
    g_object_unref(model);
    menu_bar_ = GTK_WIDGET(g_object_ref_sink(bar));
    return_focus_after_menus(bar);
    if (header != nullptr && gtk_widget_get_parent(header) == area)
        gtk_box_insert_child_after(GTK_BOX(area), bar, header);
    else
        gtk_box_prepend(GTK_BOX(area), bar);
}

void GtkToolkit::set_context_menu(const ViewRef& view, std::uint64_t, const std::vector<MenuItem>& entries) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    auto& state = detail::toolkit_state();
    release_popover(state.containers.context_popovers.take(widget).value_or(nullptr));
    if (!menu_has_entries(entries)) return;

    make_input_target(widget);
    GtkWidget* popover = popover_from(widget, entries);
    state.containers.context_popovers.insert(widget, GTK_WIDGET(g_object_ref(popover)));
    detail::purge_when_finalized(G_OBJECT(widget));
    // One pair of gestures per widget; a press shows whichever popover is
    // current, so a replaced popover is never reached again.
    if (state.context_menu_gestures.contains(widget)) return;
    state.context_menu_gestures.insert(widget, true);
    add_menu_gestures(widget, [widget](double x, double y) {
        detail::ToolkitState* s = detail::toolkit_state_if_alive();
        if (s == nullptr) return;
        std::optional<GtkWidget*> current = s->containers.context_popovers.get(widget);
        if (current && *current != nullptr) popup_at(*current, x, y);
    });
}

void GtkToolkit::set_context_menu_builder(const ViewRef& view, std::uint64_t, MenuBuilder builder) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    auto& state = detail::toolkit_state();
    state.context_menu_builders.insert(widget, std::make_shared<const MenuBuilder>(std::move(builder)));
    detail::purge_when_finalized(G_OBJECT(widget));
    if (state.builder_gestures.contains(widget)) return;
    state.builder_gestures.insert(widget, true);
    make_input_target(widget);
    add_menu_gestures(widget, [widget](double x, double y) {
        detail::ToolkitState* s = detail::toolkit_state_if_alive();
        if (s == nullptr) return;
        std::optional<std::shared_ptr<const MenuBuilder>> current = s->context_menu_builders.get(widget);
        if (!current || !*current || !**current) return;
        const std::vector<MenuItem> entries = (**current)(vesk_core::Point{x, y});
        if (!menu_has_entries(entries)) return;
        popup_at(popover_menu_for(widget, entries), x, y);
    });
}

// --- Navigation-menu rows -----------------------------------------------------------

namespace {

template <typename T>
const T* element_at(const std::vector<T>& list, std::size_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

template <typename T>
std::optional<T> optional_at(const std::vector<std::optional<T>>& list, std::size_t index) {
    const std::optional<T>* element = element_at(list, index);
    return element ? *element : std::nullopt;
}

std::optional<vesk_core::Color> resolved(const std::optional<vesk_core::ThemeColor>& color) {
    if (!color) return std::nullopt;
    return resolve_color(*color);
}

GtkWidget* title_label(const std::string& title) {
    GtkWidget* label = gtk_label_new(detail::shown_text(title).c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_FILL);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(label, true);
    return label;
}

}  // namespace

void nav_menu_row_content(GtkWidget* box, const std::string& title, const std::optional<std::string>& leading_image,
                          const std::optional<vesk_core::ThemeColor>& leading_color,
                          const std::optional<std::string>& trailing_text,
                          const std::optional<std::string>& trailing_image,
                          const std::optional<vesk_core::ThemeColor>& trailing_color) {
    if (leading_image) {
        if (GtkWidget* image = asset_image(*leading_image, resolved(leading_color))) {
            gtk_widget_set_margin_start(image, 2);
            gtk_box_append(GTK_BOX(box), image);
        }
    }
    gtk_box_append(GTK_BOX(box), title_label(title));
    if (trailing_text) {
        GtkWidget* label = gtk_label_new(detail::shown_text(*trailing_text).c_str());
        gtk_widget_add_css_class(label, "dim-label");
        gtk_widget_add_css_class(label, "numeric");
        gtk_widget_set_halign(label, GTK_ALIGN_END);
        gtk_box_append(GTK_BOX(box), label);
    }
    if (trailing_image) {
        if (GtkWidget* image = asset_image(*trailing_image, resolved(trailing_color))) {
            gtk_widget_set_halign(image, GTK_ALIGN_END);
            gtk_box_append(GTK_BOX(box), image);
        }
    }
}

std::string escape_mnemonics(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : detail::shown_text(text)) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

namespace detail {

void nav_menu_fill_rows(GtkListBox* list_box, const vesk_core::NavMenuRows& rows) {
    auto& state = toolkit_state();
    purge_when_finalized(G_OBJECT(list_box));
    // The popovers of an earlier filling go (the table releases them).
    state.nav_menu_row_popovers.remove(GTK_WIDGET(list_box));
    std::vector<GtkWidget*> popovers;
    for (std::size_t j = 0; j < rows.titles.size(); ++j) {
        const std::string& title = rows.titles[j];
        const std::optional<std::string> leading = optional_at(rows.leading_images, j);
        const std::optional<std::string> trailing_text = optional_at(rows.trailing_texts, j);
        const std::optional<std::string> trailing_image = optional_at(rows.trailing_images, j);
        GtkWidget* widget = nullptr;
        if (leading || trailing_text || trailing_image) {
            widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            nav_menu_row_content(widget, title, leading, optional_at(rows.leading_colors, j), trailing_text,
                                 trailing_image, optional_at(rows.trailing_colors, j));
        } else {
            widget = title_label(title);
        }
        gtk_list_box_append(list_box, widget);
        const std::vector<MenuItem>* menu = element_at(rows.row_menus, j);
        if (menu == nullptr || !menu_has_entries(*menu)) continue;
        gtk_widget_set_can_target(widget, true);
        GtkWidget* popover = GTK_WIDGET(g_object_ref(popover_from(widget, *menu)));
        std::shared_ptr<GWeakRef> weak = share_weak_ref(popover);
        add_menu_gestures(widget, [weak](double x, double y) {
            if (auto* p = static_cast<GtkWidget*>(g_weak_ref_get(weak.get()))) {
                popup_at(p, x, y);
                g_object_unref(p);
            }
        });
        popovers.push_back(popover);
    }
    if (!popovers.empty()) state.nav_menu_row_popovers.insert(GTK_WIDGET(list_box), std::move(popovers));
    state.nav_menu_sections.insert(list_box, rows.section_titles);
    state.nav_menu_filled_rows.insert(GTK_WIDGET(list_box), rows);
    gtk_list_box_invalidate_headers(list_box);
}

void nav_menu_refresh_colours(GtkListBox* list_box, const vesk_core::NavMenuRows& rows) {
    for (std::size_t j = 0; j < rows.titles.size(); ++j) {
        const std::optional<vesk_core::ThemeColor> leading = optional_at(rows.leading_colors, j);
        const std::optional<vesk_core::ThemeColor> trailing = optional_at(rows.trailing_colors, j);
        // An image without a colour is drawn in the appearance's own
        // content colour, so it follows a switch too.
        const auto follows = [](const std::optional<std::string>& image, const std::optional<vesk_core::ThemeColor>& colour) {
            return image && (!colour || is_theme_dependent(colour));
        };
        if (!follows(optional_at(rows.leading_images, j), leading) &&
            !follows(optional_at(rows.trailing_images, j), trailing))
            continue;
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, static_cast<int>(std::min<std::size_t>(j, G_MAXINT)));
        GtkWidget* box = row ? gtk_list_box_row_get_child(row) : nullptr;
        if (box == nullptr || !GTK_IS_BOX(box)) continue;
        // The row's menu is a popover parented to the same box: it stays,
        // or the row's menu would be gone after the switch.
        for (GtkWidget* child = gtk_widget_get_first_child(box); child != nullptr;) {
            GtkWidget* next = gtk_widget_get_next_sibling(child);
            if (!GTK_IS_POPOVER(child)) gtk_box_remove(GTK_BOX(box), child);
            child = next;
        }
        nav_menu_row_content(box, rows.titles[j], optional_at(rows.leading_images, j), leading,
                             optional_at(rows.trailing_texts, j), optional_at(rows.trailing_images, j), trailing);
    }
}

void release_row_popovers(std::vector<GtkWidget*> popovers) {
    for (GtkWidget* popover : popovers) release_popover(popover);
}

}  // namespace detail

}  // namespace vesk_toolkit_gtk
