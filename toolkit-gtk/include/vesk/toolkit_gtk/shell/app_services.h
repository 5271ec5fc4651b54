#pragma once
// Application-wide services of the shell: the bundled fonts, the start-up
// handler, the application hold and the launcher entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <adwaita.h>

namespace vesk_toolkit_gtk {

// Adds every file of application_fonts() to the process's fontconfig configuration; a
// refused file is warned about.
void register_app_fonts();

// VESK_APP_ID when set, non-empty and a valid application id, else the
// built-in id.
std::string application_id();
inline constexpr const char* kBuiltInApplicationId = "dev.vesk.App";

// Takes one application hold (true) unless one is taken, or releases the
// remembered one (false).
void hold_application(bool hold, AdwApplication* application);
bool application_held();

struct LauncherState {
    bool count_visible = false;
    std::int64_t count = 0;
    bool progress_visible = false;
    double progress = 0;
    std::optional<bool> urgent;
    friend bool operator==(const LauncherState&, const LauncherState&) = default;
};
// The thread's launcher state as last sent (all hidden at first).
LauncherState launcher_state();
// Stores the state and sends it for the application's id over the session
// bus: progress clamped to 0..1, an unset urgent as false, hidden values as
// 0. An unreachable bus drops the update.
void update_launcher_entry(const LauncherState& state);

}  // namespace vesk_toolkit_gtk
