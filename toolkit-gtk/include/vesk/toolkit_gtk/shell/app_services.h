#pragma once
// Application-wide services of the shell: the bundled fonts, the start-up
// handler and the application hold (the launcher entry: launcher_entry.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <adwaita.h>

namespace vesk_toolkit_gtk {

// Adds every file of application_fonts() to the process's fontconfig configuration; a
// refused file is warned about.
void register_app_fonts();

// VESK_APP_ID when set, non-empty and a valid application id, else the id
// the application configured (vesk_core::configured_app_id) when valid,
// else the built-in id: the application's reverse-DNS id, the name of its desktop
// file without ".desktop".
std::string application_id();
inline constexpr const char* kBuiltInApplicationId = "dev.vesk.App";

// Makes the icon named `id` every window's icon, with the icons of the
// program's own prefix (share/icons beside its bin/, when there is one) on
// the icon theme's path, so that an install outside the system's data
// folders shows it too.
void use_application_icon(const char* id);

// Takes one application hold (true) unless one is taken, or releases the
// remembered one (false).
void hold_application(bool hold, AdwApplication* application);
bool application_held();

}  // namespace vesk_toolkit_gtk
