/*
 * Keeps the launcher entry's count, progress and urgent state per thread and sends it over the
 * session bus. update_launcher_entry stores the new props, reuses an open connection or makes one,
 * then emits the update under the id from launcher_application_id. The props are stored before
 * anything is sent, so current_launcher_props returns them even when the bus cannot be reached.
 */
#include "vesk/toolkit_gtk/shell/launcher_entry.h"

#include <glib.h>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "vesk/core/app_dirs.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"

namespace vesk_toolkit_gtk {

using vesk_platform_linux::DbusConnection;
using vesk_platform_linux::LauncherProps;

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::shell::unity";

struct LauncherCell {
    LauncherProps props;
    std::optional<DbusConnection> connection;
};

vesk_process::BorrowCell<LauncherCell>& launcher_cell() {
    thread_local vesk_process::BorrowCell<LauncherCell> cell;
    return cell;
}

// A float in the text form: shortest round-trip digits, with ".0" on a
// whole number.
std::string float_text(double value) {
    std::string text = vesk_process::format_shortest(value);
    // "3" becomes "3.0"; text with a point or an exponent, or with an n as in "inf" and "nan", is
    // left as it is.
    if (text.find_first_of(".eEnN") == std::string::npos) text += ".0";
    return text;
}

template <typename T, typename F>
std::string optional_text(const std::optional<T>& value, F format) {
    return value ? "Some(" + format(*value) + ")" : std::string("None");
}

}  // namespace

std::string launcher_application_id() {
    // The id the application runs as, chosen as application_id chooses it
    // (which warns of a refused one): the dock matches the entry to the
    // running application by that id, and shows no badge for any other.
    const char* value = std::getenv("VESK_APP_ID");
    // An unset, empty or invalid value falls through to the configured id, and after that to the
    // built-in one.
    if (value != nullptr && value[0] != '\0' && g_application_id_is_valid(value)) return value;
    if (std::optional<std::string> id = vesk_core::configured_app_id(); id && g_application_id_is_valid(id->c_str()))
        return *id;
    return kBuiltInApplicationId;
}

std::string launcher_props_text(const LauncherProps& props) {
    return fmt::format("LauncherProps {{ count: {}, progress: {}, urgent: {} }}",
                       optional_text(props.count, [](std::int64_t v) { return std::to_string(v); }),
                       optional_text(props.progress, float_text),
                       optional_text(props.urgent, [](bool v) { return std::string(v ? "true" : "false"); }));
}

LauncherProps current_launcher_props() { return launcher_cell().borrow()->props; }

void update_launcher_entry(const LauncherProps& props) {
    // A copy taken out of the cell, so that no borrow is held during the bus calls below.
    std::optional<DbusConnection> connection;
    {
        auto cell = launcher_cell().borrow_mut();
        cell->props = props;
        // A closed connection is not taken, which leads to a new one being made below.
        if (cell->connection && !cell->connection->is_closed()) connection = cell->connection;
    }
    const std::string id = launcher_application_id();
    if (!connection) {
        auto connected = vesk_platform_linux::connect_session_bus();
        if (!connected) {
            // Forgets a closed connection; the props stay, and the next update tries to connect
            // again.
            launcher_cell().borrow_mut()->connection.reset();
            return;
        }
        connection = connected.value();
        launcher_cell().borrow_mut()->connection = connection;
    }
    auto sent = vesk_platform_linux::emit_launcher_entry_update(*connection, id, props);
    if (sent) {
        VESK_DEBUG(kTarget, "gtk: launcher entry {} {}", id, launcher_props_text(props));
    } else {
        VESK_DEBUG(kTarget, "gtk: launcher entry {} not sent: {}", id, sent.error());
    }
}

}  // namespace vesk_toolkit_gtk
