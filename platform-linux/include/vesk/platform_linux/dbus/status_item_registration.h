#pragma once
// Status item registration: exports an item's two objects, takes a bus name,
// registers with the StatusNotifierWatcher and registers again whenever a
// watcher starts. Dropping the registration tears all of it down.
//
// The paths are fixed, so one connection carries at most one item.
// export_status_item and the setters make blocking calls (2 s each); call
// them from any thread but the connection's reader thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/status_item_state.h"

namespace vesk_platform_linux {

class StatusItemRegistration {
public:
    StatusItemRegistration(DbusConnection connection, std::shared_ptr<StatusItemShared> state,
                           std::string service_name);
    StatusItemRegistration(StatusItemRegistration&& other) noexcept;
    StatusItemRegistration& operator=(StatusItemRegistration&&) = delete;
    StatusItemRegistration(const StatusItemRegistration&) = delete;
    StatusItemRegistration& operator=(const StatusItemRegistration&) = delete;
    ~StatusItemRegistration();

    const std::string& service_name() const { return service_name_; }
    const std::string& match_rule() const { return match_rule_; }
    std::optional<std::uint64_t> match_handler_id() const { return match_handler_id_; }
    bool owns_name() const { return owns_name_; }
    // Using a registration after moving it away is a fatal error.
    const DbusConnection& connection() const { return live_connection(); }
    const std::shared_ptr<StatusItemShared>& state() const { return state_; }

    // Each changes the state, then sends NewTitle, NewToolTip or NewIcon. A
    // failed send is returned; the change stays.
    vesk_process::Status<DbusError> set_title(std::string title);
    vesk_process::Status<DbusError> set_tooltip(std::string tooltip);
    vesk_process::Status<DbusError> set_icon(std::string icon_name, std::vector<IconPixmap> pixmaps);
    // Replaces the menu, raises the revision and sends LayoutUpdated.
    vesk_process::Status<DbusError> set_menu(std::vector<DbusMenuItem> items);

private:
    friend vesk_process::Result<StatusItemRegistration, DbusError> export_status_item(
        const DbusConnection&, StatusItemValues, std::vector<DbusMenuItem>, TrayEventCallback);

    const DbusConnection& live_connection() const;

    std::optional<std::uint64_t> match_handler_id_;
    std::string service_name_;
    std::string match_rule_;
    std::optional<DbusConnection> connection_;  // none once moved from
    std::shared_ptr<StatusItemShared> state_;
    bool owns_name_ = false;
};

// Fails, undoing everything, when a step fails or the watcher refuses the
// item; a watcher that goes away before it answers, or that another
// replaces meanwhile, counts as no watcher.
vesk_process::Result<StatusItemRegistration, DbusError> export_status_item(
    const DbusConnection& connection, StatusItemValues values, std::vector<DbusMenuItem> menu,
    TrayEventCallback on_event);

// True in a Flatpak ("/.flatpak-info" exists) or Snap (SNAP set, to any value)
// sandbox, where items keep the unique name instead of requesting one.
bool sandbox_kind();
bool status_notifier_watcher_present(const DbusConnection& connection);
// The NameOwnerChanged handler: registers the item again with a watcher that
// has just started.
void register_status_notifier_item(const DbusConnection& connection, const DbusMessage& signal,
                                   const std::string& service_name);

}  // namespace vesk_platform_linux
