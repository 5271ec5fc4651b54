/*
 * Broadcasts an application's launcher badge, progress and urgency as a Unity LauncherEntry Update
 * signal. The application id yields both the URI that names the desktop file and the object path
 * the signal comes from.
 */
#include "vesk/platform_linux/dbus/launcher_entry.h"

#include <fmt/format.h>

#include "vesk/platform_linux/dbus/properties.h"

namespace vesk_platform_linux {

namespace {

// Drops one suffix, so foo and foo.desktop lead to the same URI and the same path.
std::string_view desktop_id(std::string_view app_id) {
    constexpr std::string_view kSuffix = ".desktop";
    if (app_id.ends_with(kSuffix)) app_id.remove_suffix(kSuffix.size());
    return app_id;
}

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        // The cast matters where char is signed: a byte above 127 would otherwise extend its sign
        // into the upper bits and change the hash. The multiplication wraps modulo 2^64 by design.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

std::string launcher_entry_uri(std::string_view app_id) {
    return fmt::format("application://{}.desktop", desktop_id(app_id));
}

std::string launcher_entry_path(std::string_view app_id) {
    // Object path elements allow just letters, digits and underscores, so an id with dots or
    // hyphens cannot stand here itself; its hash in decimal digits can.
    return fmt::format("/com/canonical/unity/launcherentry/{}", fnv1a_64(desktop_id(app_id)));
}

vesk_process::Status<DbusError> emit_launcher_entry_update(const DbusConnection& connection,
                                             std::string_view app_id, const LauncherProps& props) {
    // Raised to 0, then lowered to 1; NaN fails both comparisons and stays.
    double progress = props.progress.value_or(0.0);
    if (progress < 0.0) progress = 0.0;
    if (progress > 1.0) progress = 1.0;
    PropertyList properties;
    // An unset count is sent as 0 and hidden, while a count set to 0 is sent as visible. Progress
    // works the same way.
    properties.emplace_back("count", DbusValue::int64(props.count.value_or(0)));
    properties.emplace_back("count-visible", DbusValue::boolean(props.count.has_value()));
    properties.emplace_back("progress", DbusValue::double_value(progress));
    properties.emplace_back("progress-visible", DbusValue::boolean(props.progress.has_value()));
    properties.emplace_back("urgent", DbusValue::boolean(props.urgent.value_or(false)));
    return emit_signal(connection, launcher_entry_path(app_id), "com.canonical.Unity.LauncherEntry",
                       "Update",
                       {DbusValue::string(launcher_entry_uri(app_id)),
                        property_dict(std::move(properties))});
}

}  // namespace vesk_platform_linux
