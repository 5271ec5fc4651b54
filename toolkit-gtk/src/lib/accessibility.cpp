// A node's accessibility identity on its widget, announcements, and GTK key
// values in the framework's key vocabulary.
#include <dlfcn.h>

#include <cstring>

#include "toolkit_state.h"
#include "vesk/process/utf8.h"
#include "vesk/toolkit_gtk/capabilities.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/keys.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

constexpr GdkModifierType kSuperOrMeta = GdkModifierType(GDK_SUPER_MASK | GDK_META_MASK);

struct NamedKeyval {
    guint keyval;
    std::string_view name;
};

constexpr NamedKeyval kNamedKeys[] = {
    {GDK_KEY_Tab, "Tab"},           {GDK_KEY_ISO_Left_Tab, "Tab"},   {GDK_KEY_KP_Tab, "Tab"},
    {GDK_KEY_Return, "Enter"},      {GDK_KEY_ISO_Enter, "Enter"},    {GDK_KEY_KP_Enter, "Enter"},
    {GDK_KEY_BackSpace, "Backspace"}, {GDK_KEY_Escape, "Escape"},
    {GDK_KEY_Home, "Home"},         {GDK_KEY_KP_Home, "Home"},
    {GDK_KEY_Left, "ArrowLeft"},    {GDK_KEY_KP_Left, "ArrowLeft"},
    {GDK_KEY_Up, "ArrowUp"},        {GDK_KEY_KP_Up, "ArrowUp"},
    {GDK_KEY_Right, "ArrowRight"},  {GDK_KEY_KP_Right, "ArrowRight"},
    {GDK_KEY_Down, "ArrowDown"},    {GDK_KEY_KP_Down, "ArrowDown"},
    {GDK_KEY_Page_Up, "PageUp"},    {GDK_KEY_KP_Page_Up, "PageUp"},
    {GDK_KEY_Page_Down, "PageDown"}, {GDK_KEY_KP_Page_Down, "PageDown"},
    {GDK_KEY_End, "End"},           {GDK_KEY_KP_End, "End"},
    {GDK_KEY_Insert, "Insert"},     {GDK_KEY_KP_Insert, "Insert"},
    {GDK_KEY_Delete, "Delete"},     {GDK_KEY_KP_Delete, "Delete"},
    {GDK_KEY_F1, "F1"},   {GDK_KEY_F2, "F2"},   {GDK_KEY_F3, "F3"},   {GDK_KEY_F4, "F4"},
    {GDK_KEY_F5, "F5"},   {GDK_KEY_F6, "F6"},   {GDK_KEY_F7, "F7"},   {GDK_KEY_F8, "F8"},
    {GDK_KEY_F9, "F9"},   {GDK_KEY_F10, "F10"}, {GDK_KEY_F11, "F11"}, {GDK_KEY_F12, "F12"},
};

std::optional<std::string_view> named_key(guint keyval) {
    for (const NamedKeyval& entry : kNamedKeys)
        if (entry.keyval == keyval) return entry.name;
    return std::nullopt;
}

std::optional<std::string_view> arrow_name(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Left: case GDK_KEY_KP_Left: return "ArrowLeft";
        case GDK_KEY_Up: case GDK_KEY_KP_Up: return "ArrowUp";
        case GDK_KEY_Right: case GDK_KEY_KP_Right: return "ArrowRight";
        case GDK_KEY_Down: case GDK_KEY_KP_Down: return "ArrowDown";
        default: return std::nullopt;
    }
}

constexpr std::string_view kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// gtk_accessible_announce arrived after GTK 4.8: it is looked up by name at
// each call, and this is its shape.
using AnnounceFn = void (*)(GtkAccessible*, const char*, int);
// Newer than 4.8 as well; answers a new reference.
using ContextFn = GtkATContext* (*)(GtkAccessible*);
constexpr int kAnnouncementPriorityMedium = 1;
constexpr int kAnnouncementPriorityHigh = 2;

// The description a node gives its widget. GTK makes every tooltip set on a
// widget its accessible description, and drops the description with a
// tooltip cleared, so that a node with both read out its tooltip, and none
// once the tooltip went; the node's own description is given again after
// each tooltip change. Without one the tooltip describes the widget.
constexpr const char* kOwnDescription = "vesk-own-description";

void keep_own_description(GtkWidget* widget, const std::string& description) {
    const bool watched = g_object_get_data(G_OBJECT(widget), kOwnDescription) != nullptr;
    g_object_set_data_full(G_OBJECT(widget), kOwnDescription, g_strdup(description.c_str()), g_free);
    if (watched) return;
    connect_signal<GObject*, GParamSpec*>(widget, "notify::tooltip-markup", [](GObject* object, GParamSpec*) {
        const auto* own = static_cast<const char*>(g_object_get_data(object, kOwnDescription));
        if (own != nullptr)
            gtk_accessible_update_property(GTK_ACCESSIBLE(object), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, own, -1);
    });
}

}  // namespace

std::uint8_t key_modifiers(GdkModifierType state) {
    std::uint8_t modifiers = 0;
    if (state & GDK_SHIFT_MASK) modifiers |= KeyInput::kShift;
    if (state & GDK_ALT_MASK) modifiers |= KeyInput::kAlt;
    if (state & GDK_CONTROL_MASK) modifiers |= KeyInput::kPrimary | KeyInput::kControl;
    return modifiers;
}

std::optional<KeyInput> translate_key(guint keyval, GdkModifierType state) {
    if (state & kSuperOrMeta) return std::nullopt;
    const std::uint8_t modifiers = key_modifiers(state);
    if (auto name = named_key(keyval))
        return KeyInput(std::nullopt, Key::from_name(*name).code(), KeyInput::kPressed, modifiers);
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0 || c < 32 || (c >= 127 && c <= 159)) return std::nullopt;
    const Key key = Key::character(c);
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK))
        return KeyInput(std::nullopt, key.code(), KeyInput::kPressed, modifiers);
    std::string text;
    vesk_process::append_utf8(text, c);
    return KeyInput(std::move(text), key.code(), KeyInput::kPressed, modifiers);
}

std::optional<std::string_view> navigation_key_name(guint keyval, GdkModifierType state) {
    if (auto arrow = arrow_name(keyval)) return arrow;
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | kSuperOrMeta)) return std::nullopt;
    const gunichar c = gdk_keyval_to_unicode(keyval);
    if (c >= '0' && c <= '9') return kDigitNames[c - '0'];
    return std::nullopt;
}

std::optional<KeyInput> navigation_key(guint keyval, GdkModifierType state) {
    auto name = navigation_key_name(keyval, state);
    if (!name) return std::nullopt;
    return KeyInput(std::nullopt, Key::from_name(*name).code(), KeyInput::kPressed, key_modifiers(state));
}

std::optional<GtkAccessibleRole> accessible_role_for(std::uint8_t role_kind) {
    switch (role_kind) {
        case 1: return GTK_ACCESSIBLE_ROLE_BUTTON;
        case 2: return GTK_ACCESSIBLE_ROLE_SWITCH;
        case 3: return GTK_ACCESSIBLE_ROLE_SLIDER;
        case 4: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
        case 5: return GTK_ACCESSIBLE_ROLE_HEADING;
        case 6: return GTK_ACCESSIBLE_ROLE_IMG;
        case 7: return GTK_ACCESSIBLE_ROLE_METER;
        case 8: return GTK_ACCESSIBLE_ROLE_GROUP;
        case 9: return GTK_ACCESSIBLE_ROLE_TREE;
        case 10: return GTK_ACCESSIBLE_ROLE_TREE_ITEM;
        case 11: return GTK_ACCESSIBLE_ROLE_TAB;
        case 12: return GTK_ACCESSIBLE_ROLE_TAB_LIST;
        // 0 and kinds this backend does not know: the widget keeps its role.
        default: return std::nullopt;
    }
}

void GtkToolkit::set_accessible_identity(const ViewRef& view, const AccessibilityRecord& record) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    if (record.identifier) gtk_widget_set_name(widget, record.identifier->c_str());

    std::vector<GtkAccessibleProperty> properties;
    std::vector<GValue> values;
    auto add_text = [&](GtkAccessibleProperty property, const std::optional<std::string>& text) {
        if (!text) return;
        properties.push_back(property);
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_STRING);
        g_value_set_string(&value, text->c_str());
        values.push_back(value);
    };
    add_text(GTK_ACCESSIBLE_PROPERTY_LABEL, record.label);
    add_text(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, record.description);
    if (record.description) keep_own_description(widget, *record.description);
    add_text(GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, record.value_text);

    if (auto role = accessible_role_for(record.role)) {
        if (*role == GTK_ACCESSIBLE_ROLE_HEADING) {
            properties.push_back(GTK_ACCESSIBLE_PROPERTY_LEVEL);
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_INT);
            g_value_set_int(&value, record.role_qualifier == 0 ? 1 : record.role_qualifier);
            values.push_back(value);
        }
        // GTK fixes a widget's role once it is in a window.
        if (gtk_widget_get_root(widget) == nullptr &&
            gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)) != *role)
            g_object_set(widget, "accessible-role", *role, nullptr);
    }
    if (!properties.empty())
        gtk_accessible_update_property_value(GTK_ACCESSIBLE(widget), static_cast<int>(properties.size()),
                                             properties.data(), values.data());
    for (GValue& value : values) g_value_unset(&value);

    if (record.tristate_b != 2)
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_EXPANDED,
                                    record.tristate_b != 0, -1);
    if (record.tristate_a != 2)
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_SELECTED,
                                    record.tristate_a != 0, -1);
    if (record.flag_a != 0) {
        gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
        g_object_set_data(G_OBJECT(widget), detail::kHiddenByItsNode, GINT_TO_POINTER(1));
    }
}

void GtkToolkit::announce(std::string_view message, bool urgent) {
    if (content_ == nullptr) return;
    auto announce_fn = reinterpret_cast<AnnounceFn>(dlsym(RTLD_DEFAULT, "gtk_accessible_announce"));
    if (announce_fn == nullptr) return;
    auto context_fn = reinterpret_cast<ContextFn>(dlsym(RTLD_DEFAULT, "gtk_accessible_get_at_context"));
    if (context_fn == nullptr) return;
    GtkATContext* context = context_fn(GTK_ACCESSIBLE(content_));
    if (context == nullptr) return;
    const bool live = std::strcmp(G_OBJECT_TYPE_NAME(context), "GtkAtSpiContext") == 0;
    if (live)
        announce_fn(GTK_ACCESSIBLE(content_), std::string(message).c_str(),
                    urgent ? kAnnouncementPriorityHigh : kAnnouncementPriorityMedium);
    g_object_unref(context);
}

}  // namespace vesk_toolkit_gtk
