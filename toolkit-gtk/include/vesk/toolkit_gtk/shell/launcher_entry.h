#pragma once
// The launcher badge, progress bar and urgency hint: the thread's current
// launcher values, sent as a LauncherEntry "Update" over a session-bus
// connection kept for the purpose on the user-interface thread.

#include <string>
#include <string_view>

#include "vesk/platform_linux/dbus/launcher_entry.h"
#include "vesk/toolkit_gtk/shell/app_services.h"

namespace vesk_toolkit_gtk {

// Stores the values as the thread's current ones, then sends them for the
// application id (VESK_APP_ID when it is valid text and not empty, else the
// built-in id, kBuiltInApplicationId). The connection is opened on first use and replaced once
// closed; without a bus nothing is sent or logged and the next update tries
// again. A failed send is logged at debug level.
void update_launcher_entry(const vesk_platform_linux::LauncherProps& props);

// The thread's current values (all absent at first).
vesk_platform_linux::LauncherProps current_launcher_props();

// The id launcher updates name.
std::string launcher_application_id();

// "LauncherProps { count: Some(3), progress: None, urgent: None }".
std::string launcher_props_text(const vesk_platform_linux::LauncherProps& props);

}  // namespace vesk_toolkit_gtk
