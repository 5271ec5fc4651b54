#include "vesk/platform_linux/dbus/status_item_registration.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "vesk/platform_linux/dbus/dbus_menu.h"
#include "vesk/platform_linux/dbus/status_notifier_item.h"

namespace vesk_platform_linux {

using vesk_process::Err;
using vesk_process::Result;
using vesk_process::Status;
using vesk_process::Unit;

namespace {

constexpr std::string_view kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr std::string_view kWatcherPath = "/StatusNotifierWatcher";
constexpr std::string_view kBusName = "org.freedesktop.DBus";
constexpr std::uint32_t kDoNotQueue = 4;
constexpr std::uint32_t kPrimaryOwner = 1;
constexpr std::uint32_t kAlreadyOwner = 4;

// Numbers the items' bus names across the whole process.
std::atomic<std::uint32_t> g_service_name_counter{1};

// Who owns the watcher's name, as the bus answers it: a unique name, none
// (the name has no owner), or not known when asking failed, which is not
// taken for an answer.
struct WatcherOwner {
    bool known = false;
    std::string unique_name;  // empty when the name has no owner

    bool present() const { return known && !unique_name.empty(); }
};

WatcherOwner watcher_owner(const DbusConnection& connection) {
    auto reply = connection.call(kBusName, "/org/freedesktop/DBus", kBusName, "GetNameOwner",
                                 {DbusValue::string(std::string(kWatcherName))});
    if (!reply) {
        const DbusError& error = reply.error();
        const bool no_owner = error.kind() == DbusError::Kind::Remote &&
                              error.name() == "org.freedesktop.DBus.Error.NameHasNoOwner";
        return WatcherOwner{no_owner, {}};
    }
    if (reply->size() != 1) return {};
    const auto* name = reply->front().get_if<DbusValue::String>();
    if (!name || name->text.empty()) return {};
    return WatcherOwner{true, name->text};
}

}  // namespace

StatusItemRegistration::StatusItemRegistration(DbusConnection connection,
                                               std::shared_ptr<StatusItemShared> state,
                                               std::string service_name)
    : service_name_(std::move(service_name)),
      connection_(std::move(connection)),
      state_(std::move(state)) {}

StatusItemRegistration::StatusItemRegistration(StatusItemRegistration&& other) noexcept
    : match_handler_id_(std::exchange(other.match_handler_id_, std::nullopt)),
      service_name_(std::move(other.service_name_)),
      match_rule_(std::move(other.match_rule_)),
      connection_(std::exchange(other.connection_, std::nullopt)),
      state_(std::move(other.state_)),
      owns_name_(std::exchange(other.owns_name_, false)) {}

StatusItemRegistration::~StatusItemRegistration() {
    if (!connection_) return;
    const DbusConnection& connection = *connection_;
    connection.unexport(kStatusNotifierItemPath);
    connection.unexport(kDbusMenuPath);
    if (match_handler_id_) connection.remove_match_handler(*match_handler_id_);
    // Nothing waits for these answers, and nothing is told to the watcher:
    // it sees the name released or the connection gone.
    if (!match_rule_.empty()) (void)remove_match(connection, match_rule_);
    if (owns_name_) (void)release_name(connection, service_name_);
}

namespace {

Status<DbusError> send_item_signal(const DbusConnection& connection, std::string_view member) {
    auto sent = connection.send(DbusMessage::signal(std::string(kStatusNotifierItemPath),
                                                    std::string(kStatusNotifierItemInterface),
                                                    std::string(member), {}));
    if (!sent) return Err(std::move(sent).error());
    return Unit{};
}

}  // namespace

const DbusConnection& StatusItemRegistration::live_connection() const {
    if (!connection_) vesk_process::fatal("vesk: status item registration used after it was moved");
    return *connection_;
}

Status<DbusError> StatusItemRegistration::set_title(std::string title) {
    const DbusConnection& connection = live_connection();
    state_->update_state([&](StatusItemState& s) { s.title = std::move(title); });
    return send_item_signal(connection, "NewTitle");
}

Status<DbusError> StatusItemRegistration::set_tooltip(std::string tooltip) {
    const DbusConnection& connection = live_connection();
    state_->update_state([&](StatusItemState& s) { s.tooltip = std::move(tooltip); });
    return send_item_signal(connection, "NewToolTip");
}

Status<DbusError> StatusItemRegistration::set_icon(std::string icon_name,
                                                   std::vector<IconPixmap> pixmaps) {
    const DbusConnection& connection = live_connection();
    state_->update_state([&](StatusItemState& s) {
        s.icon_name = std::move(icon_name);
        s.icon_pixmaps = std::move(pixmaps);
    });
    return send_item_signal(connection, "NewIcon");
}

Status<DbusError> StatusItemRegistration::set_menu(std::vector<DbusMenuItem> items) {
    const DbusConnection& connection = live_connection();
    const std::uint32_t revision = state_->update_state([&](StatusItemState& s) {
        s.menu_items = std::move(items);
        return ++s.menu_revision;
    });
    return emit_signal(connection, kDbusMenuPath, kDbusMenuInterface, "LayoutUpdated",
                       {DbusValue::uint32(revision), DbusValue::int32(0)});
}

bool sandbox_kind() {
    return ::access("/.flatpak-info", F_OK) == 0 || std::getenv("SNAP") != nullptr;
}

bool status_notifier_watcher_present(const DbusConnection& connection) {
    return name_has_owner(connection, kWatcherName);
}

void register_status_notifier_item(const DbusConnection& connection, const DbusMessage& signal,
                                   const std::string& service_name) {
    if (signal.body.size() != 3) return;
    const auto* name = signal.body[0].get_if<DbusValue::String>();
    const auto* new_owner = signal.body[2].get_if<DbusValue::String>();
    if (!name || name->text != kWatcherName || !new_owner || new_owner->text.empty()) return;
    // On the reader thread: only the non-blocking send is allowed here.
    (void)connection.call_no_reply(kWatcherName, kWatcherPath, kWatcherName,
                                   "RegisterStatusNotifierItem",
                                   {DbusValue::string(service_name)});
}

Result<StatusItemRegistration, DbusError> export_status_item(const DbusConnection& connection,
                                                             StatusItemValues values,
                                                             std::vector<DbusMenuItem> menu,
                                                             TrayEventCallback on_event) {
    StatusItemState initial;
    static_cast<StatusItemValues&>(initial) = std::move(values);
    initial.menu_items = std::move(menu);
    initial.menu_revision = 1;
    auto state = std::make_shared<StatusItemShared>(std::move(initial), std::move(on_event));

    // The handlers hold the state, not the registration: a call in flight
    // keeps the state alive after the registration is gone.
    auto exported = connection.export_object(
        kStatusNotifierItemPath, make_object_handler([state](const IncomingCall& call) {
            return StatusNotifierItem::handle_call(*state, call);
        }));
    if (!exported) return Err(std::move(exported).error());
    exported = connection.export_object(
        kDbusMenuPath, make_object_handler([state](const IncomingCall& call) {
            return DbusMenu::handle_call(*state, call);
        }));
    if (!exported) {
        connection.unexport(kStatusNotifierItemPath);
        return Err(std::move(exported).error());
    }

    // From here on, dropping `registration` undoes whatever was done.
    StatusItemRegistration registration(connection, state, connection.unique_name());
    if (!sandbox_kind()) {
        const std::uint32_t n = g_service_name_counter.fetch_add(1);
        std::string name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), n);
        auto code = request_name(connection, name, kDoNotQueue);
        if (!code) return Err(std::move(code).error());
        if (*code != kPrimaryOwner && *code != kAlreadyOwner) {
            return Err(DbusError::protocol(
                fmt::format("could not own {} (RequestName answered {})", name, *code)));
        }
        registration.service_name_ = std::move(name);
        registration.owns_name_ = true;
    }

    std::string rule = fmt::format(
        "type='signal',sender='{}',interface='{}',member='NameOwnerChanged',arg0='{}'", kBusName,
        kBusName, kWatcherName);
    auto matched = add_match(connection, rule);
    if (!matched) return Err(std::move(matched).error());
    registration.match_rule_ = std::move(rule);

    registration.match_handler_id_ = connection.add_match_handler(
        MatchRule{}.sender(std::string(kBusName)).interface(std::string(kBusName)).member("NameOwnerChanged"),
        make_match_callback([service_name = registration.service_name_](
                                const DbusConnection& conn, const DbusMessage& signal) {
            register_status_notifier_item(conn, signal, service_name);
        }));

    // Present exactly when the name has an owner; the owner is kept to tell,
    // should the registration fail, whether the watcher it went to is still
    // the one there.
    const WatcherOwner called = watcher_owner(connection);
    if (called.present()) {
        auto registered = connection.call(kWatcherName, kWatcherPath, kWatcherName,
                                          "RegisterStatusNotifierItem",
                                          {DbusValue::string(registration.service_name_)});
        // A watcher that went away before it answered, or was replaced by
        // another, leaves the item as if there had been none: exported, for
        // the NameOwnerChanged handler, in place before the watcher was
        // asked, to register with the next (or current) watcher. A watcher
        // that is still there and refused, or a connection that failed,
        // fails the export.
        bool watcher_left = false;
        if (!registered && (registered.error().kind() == DbusError::Kind::Remote ||
                            registered.error().kind() == DbusError::Kind::TimedOut)) {
            const WatcherOwner now = watcher_owner(connection);
            watcher_left = now.known && now.unique_name != called.unique_name;
        }
        if (!registered && !watcher_left) return Err(std::move(registered).error());
    }
    return registration;
}

}  // namespace vesk_platform_linux
