#pragma once
// GTK key values as the framework's key records, and accessibility roles.

#include <cstdint>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "vesk/core/tree/key.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// Key input of a view that takes text; none for keys with Super or Meta,
// control characters and unnamed keys.
std::optional<vesk_core::KeyInput> translate_key(guint keyval, GdkModifierType state);
// The key name of a view that takes no text: the arrows whatever the
// modifiers, digits without Control, Alt, Super or Meta; none otherwise.
std::optional<std::string_view> navigation_key_name(guint keyval, GdkModifierType state);
// The key record built from navigation_key_name.
std::optional<vesk_core::KeyInput> navigation_key(guint keyval, GdkModifierType state);
// The modifier byte: shift 1, alt 4, control both primary and control.
std::uint8_t key_modifiers(GdkModifierType state);

// The accessible role of a role kind; none for 0 and for unknown kinds
// (the widget keeps its own role).
std::optional<GtkAccessibleRole> accessible_role_for(std::uint8_t role_kind);

}  // namespace vesk_toolkit_gtk
