#pragma once
// Tray icons (status items): the core's descriptions shown as
// StatusNotifierItems with a dbusmenu, one session-bus connection each;
// clicks come back from the connections' reader threads through the main
// loop as the application's menu actions. Log target
// "vesk_toolkit_gtk::shell::tray".

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/toolkit/status_item.h"
#include "vesk/platform_linux/dbus/dbus_menu_item.h"
#include "vesk/platform_linux/dbus/status_item_state.h"
#include "vesk/platform_linux/dbus/tray_event.h"

namespace vesk_toolkit_gtk {

// --- Pixmaps ---

inline constexpr int kTrayPixmapSizes[] = {16, 22, 32, 48};

struct TrayIcon {
    std::string name;
    std::vector<vesk_platform_linux::IconPixmap> pixmaps;
};

// The icon name and the pixmaps at 16, 22, 32 and 48 pixels for a
// description's icon; a built-in symbol is always tinted, other icons when
// the description is monochrome. Without a name or a pixmap the name is
// VESK_ICON_NAME (when set and valid text).
TrayIcon resolve_tray_icon(const vesk_core::StatusItemDescription& description);

// One pixmap of a pixbuf: alpha added when missing, tinted when asked
// (white under a dark style, (26, 26, 26) under a light one), packed as
// alpha << 24 | red << 16 | green << 8 | blue. Nothing for a pixbuf whose
// pixel bytes do not cover its rows.
std::optional<vesk_platform_linux::IconPixmap> pixmap_of(GdkPixbuf* pixbuf, bool tint);

// --- Menus ---

// What a dbusmenu id does.
struct TrayMenuAction {
    enum class Kind : std::uint8_t { Action, Quit };
    std::int32_t id = 0;
    Kind kind = Kind::Action;
    std::uint64_t action = 0;  // 0 for quit
    friend bool operator==(const TrayMenuAction&, const TrayMenuAction&) = default;
};

// The dbusmenu items of a menu, ids in pre-order from `next_id`: an entry
// takes the counter's value before its children are numbered. An item
// without an action or role is left out but uses its id all the same; a
// Quit item without a title is labelled "Quit".
std::vector<vesk_platform_linux::DbusMenuItem> build_tray_menu(const std::vector<vesk_core::MenuItem>& entries,
                                                               std::int32_t& next_id,
                                                               std::vector<TrayMenuAction>& actions);

// --- Items ---

// Brings the shown items in line with the complete list: removals first,
// then per description in order: unchanged, updated in place, or new.
void set_status_items(const std::vector<vesk_core::StatusItemDescription>& descriptions);

// Runs on the main loop for one event of one item.
void handle_tray_event(const std::string& id, const vesk_platform_linux::TrayEvent& event);

// Native when a new connection finds a StatusNotifierWatcher; asked anew on
// every query.
vesk_core::CapSupport status_item_supported();

// The ids of the shown items, in the order they were first shown.
std::vector<std::string> shown_status_items();

}  // namespace vesk_toolkit_gtk
