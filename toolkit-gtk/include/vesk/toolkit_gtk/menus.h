#pragma once
// Menus: every menu the backend shows is a GIO menu model built from the
// core's menu entries, with its actions in a group of its own that is
// inserted into the widget under the prefix "veskmenu". Choosing an entry
// with action id n runs the action "a<n>", which reports the id as an
// application-level menu-action event.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/theme.h"

namespace vesk_toolkit_gtk {

// The model of `entries`; their actions go into `group`. Separators split
// sections and never leave an empty one; a submenu left with nothing in it
// is left out.
GMenu* build_menu_model(const std::vector<vesk_core::MenuItem>& entries, GSimpleActionGroup* group);

// Frees the sections of a model that only GTK popover menus show once the
// model itself is finalized. GTK's menu tracker keeps one reference to every
// section it shows and never drops it, so each section, with every entry in
// it, outlived its menu: every context menu and header menu built grew the
// heap by about a kilobyte an entry. A section whose menu is gone then has
// no holder left but those references, and is freed; one in a submenu still
// held somewhere is emptied. Only for models that reach no one else (no
// export over D-Bus, no application menu bar).
void release_sections_with(GMenu* model);

// Whether the model of `entries` has anything in it: an entry with an
// action id, one whose role has a built-in action, or a submenu holding
// one. Separators and entries that do nothing are left out of the model, so
// a menu of only those would open as an empty popover; the context menus
// show none instead.
bool menu_has_entries(const std::vector<vesk_core::MenuItem>& entries);

// A plain text as GTK and libadwaita show it where they read "_" as the
// mark of the next letter's mnemonic (menu titles, dialog responses): each
// underscore doubled, so that it shows as itself, and each byte that is no
// UTF-8 as U+FFFD (a menu entry with one was dropped with a critical).
std::string escape_mnemonics(std::string_view text);

// The GTK accelerator text of a shortcut: <Primary><Shift>e, <Primary>comma.
std::string menu_accelerator(const vesk_core::Accelerator& shortcut);

// The label a role shows when its entry has no title, and the built-in
// action it triggers without an action id (empty for none).
const char* standard_item_label(vesk_core::MenuRole role);
const char* standard_item_action(vesk_core::MenuRole role);

// A popover menu of `entries` parented to `anchor` (a fresh "veskmenu" group
// goes into the anchor). It lives until it closes, then goes on an idle.
GtkWidget* popover_menu_for(GtkWidget* anchor, const std::vector<vesk_core::MenuItem>& entries);

// Closes the popovers of a widget that shows its own (a menu button's menu
// or popover, a drop-down's list) when the widget leaves its window (its
// page popped, its toolbar item removed): left open, the popover kept the
// window's pointer grab, and the window took no click at all. They close as
// well when the widget is turned off, itself or with what holds it.
void pop_down_when_unmapped(GtkWidget* widget);

// The popovers marked with `popover_mark` that are parented to `anchor`
// close when it leaves its window, and leave it when it is destroyed (a
// popover kept open held the window's pointer grab). `anchor_mark` marks an
// anchor already watched, so that it is watched once.
void close_marked_popovers_with(GtkWidget* anchor, GQuark popover_mark, GQuark anchor_mark);

// Pops down every popover shown inside `widget` (a menu bar's open menu
// and the submenus open beside it, the menus open on a list row), deepest
// first.
void pop_down_menus_in(GtkWidget* widget);

// Points a popover at the 1 × 1 rectangle at (x, y) (truncated toward zero,
// clamped to 32 bits, NaN as 0) and pops it up.
void popup_at(GtkWidget* popover, double x, double y);

// Whether the widget has a fixed context menu or a context-menu builder;
// such widgets leave long presses to the menu.
bool has_context_menu(GtkWidget* widget);
bool has_context_menu_builder(GtkWidget* widget);

// Appends a navigation-menu row's images, title and trailing text to a
// horizontal box (rows with more than a title).
void nav_menu_row_content(GtkWidget* box, const std::string& title,
                          const std::optional<std::string>& leading_image,
                          const std::optional<vesk_core::ThemeColor>& leading_color,
                          const std::optional<std::string>& trailing_text,
                          const std::optional<std::string>& trailing_image,
                          const std::optional<vesk_core::ThemeColor>& trailing_color);

}  // namespace vesk_toolkit_gtk
