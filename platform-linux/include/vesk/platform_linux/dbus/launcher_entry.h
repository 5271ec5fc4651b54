#pragma once
// The launcher-entry "Update" signal: badge count, progress and urgency of
// the application's launcher icon.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/platform_linux/dbus/connection.h"

namespace vesk_platform_linux {

struct LauncherProps {
    std::optional<std::int64_t> count;  // absent hides the badge
    std::optional<double> progress;     // expected within 0..1; absent hides the bar
    std::optional<bool> urgent;         // absent counts as false
};

// "application://{desktop id}.desktop"; the id loses one ".desktop" ending.
std::string launcher_entry_uri(std::string_view app_id);
// "/com/canonical/unity/launcherentry/" and the FNV-1a hash of the desktop id.
std::string launcher_entry_path(std::string_view app_id);

// Broadcasts all five launcher values; the only failure is the send's.
vesk_process::Status<DbusError> emit_launcher_entry_update(const DbusConnection& connection,
                                                           std::string_view app_id,
                                                           const LauncherProps& props);

}  // namespace vesk_platform_linux
