// Tray status items: the shown items kept in line with the core's list,
// their menus, and the clicks that come back from the bus.
#include "vesk/toolkit_gtk/shell/tray.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/windows/windows.h"
#include "vesk/platform_linux/dbus/connection.h"
#include "vesk/platform_linux/dbus/status_item_registration.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

using vesk_core::MenuItem;
using vesk_core::StatusItemDescription;
using vesk_platform_linux::DbusConnection;
using vesk_platform_linux::DbusMenuItem;
using vesk_platform_linux::StatusItemRegistration;
using vesk_platform_linux::TrayEvent;

namespace {

// Log target shared by the warnings and debug lines of this file.
constexpr const char* kTarget = "vesk_toolkit_gtk::shell::tray";

// One shown item: its registration on the bus, the description last
// applied, what its menu ids do, and its own connection (an item's object
// paths are fixed, so each item needs one).
struct StatusItemEntry {
    StatusItemRegistration registration;
    StatusItemDescription description;
    // Rows written by build_tray_menu, looked up by the id a menu click carries. They are replaced
    // along with the menu, because ids are handed out afresh on each build.
    std::vector<TrayMenuAction> actions;
    DbusConnection connection;
};

// The thread's shown items, in the order they were first shown. Borrowed
// exclusively by set_status_items and shared by the event job only while it
// looks an entry up.
using Entries = std::vector<std::unique_ptr<StatusItemEntry>>;

// The list is thread-local, so code on another thread would get an empty list of its own. That is
// why bus events are moved to the main loop before an entry is looked up.
vesk_process::BorrowCell<Entries>& status_item_entries() {
    thread_local vesk_process::BorrowCell<Entries> entries;
    return entries;
}

// Title given to the bus: the item's own title, or the tooltip when the title is empty, so an icon
// with just a tooltip still has a name.
std::string served_title(const StatusItemDescription& description) {
    return description.title.empty() ? description.tooltip : description.title;
}

// Maps the core's check state: 0 is an unchecked box, 1 a checked one, and any other number means
// the entry has no check mark.
vesk_platform_linux::MenuToggle toggle_of(std::uint8_t checked) {
    switch (checked) {
        case 0: return vesk_platform_linux::MenuToggle::Unchecked;
        case 1: return vesk_platform_linux::MenuToggle::Checked;
        default: return vesk_platform_linux::MenuToggle::None;
    }
}

// The event callback, on the connection's reader thread: the event goes to
// the main loop as a one-shot job, nothing else happens here.
vesk_platform_linux::TrayEventCallback event_poster(std::string id) {
    // The id is captured by value because the callback outlives this call. It carries the id and
    // not an entry pointer, since the item may be gone by the time the job runs; handle_tray_event
    // then finds nothing and returns.
    return [id = std::move(id)](const TrayEvent& event) {
        struct Job {
            std::string id;
            TrayEvent event;
        };
        // g_idle_add_full may be called from any thread and queues on the default main context.
        // The job owns copies of id and event, and the destroy notify frees it whether or not the
        // source got to run.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                // GLib's C code calls this lambda, so the work runs inside ffi_guard.
                vesk_process::ffi_guard([&] {
                    const Job& job = *static_cast<Job*>(data);
                    handle_tray_event(job.id, job.event);
                });
                return G_SOURCE_REMOVE;
            },
            new Job{id, event}, +[](gpointer data) { delete static_cast<Job*>(data); });
    };
}

// Puts one item on the bus and records it. Both failures, no session bus and a refused export, log
// a warning and leave the list untouched, so the next set_status_items call with this id comes
// here again instead of to update_item.
void show_new_item(Entries& entries, const StatusItemDescription& description,
                   std::vector<DbusMenuItem> menu, std::vector<TrayMenuAction> actions) {
    auto connected = vesk_platform_linux::connect_session_bus();
    if (!connected) {
        VESK_WARN(kTarget, "gtk: no session bus for status item {}: {}", description.id, connected.error());
        return;
    }
    DbusConnection connection = connected.value();
    TrayIcon icon = resolve_tray_icon(description);
    vesk_platform_linux::StatusItemValues values;
    values.id = description.id;
    values.title = served_title(description);
    values.tooltip = description.tooltip;
    values.icon_name = std::move(icon.name);
    values.icon_pixmaps = std::move(icon.pixmaps);
    // Without an activate action a primary click has nothing to run, so the tray host is told that
    // the item is just its menu.
    values.item_is_menu = description.activate_action == 0;
    values.status = vesk_platform_linux::ItemStatus::Active;
    values.category = vesk_platform_linux::ItemCategory::ApplicationStatus;
    auto exported =
        vesk_platform_linux::export_status_item(connection, std::move(values), std::move(menu), event_poster(description.id));
    if (!exported) {
        VESK_WARN(kTarget, "gtk: status item {} not shown: {}", description.id, exported.error());
        return;
    }
    StatusItemRegistration registration = std::move(exported).value();
    VESK_DEBUG(kTarget, "gtk: status item {} on {}", description.id, registration.service_name());
    // Recorded last, once the export has succeeded, so every entry in the list has a registration
    // behind it. New entries go to the end, which keeps the order of first showing.
    entries.push_back(std::make_unique<StatusItemEntry>(
        StatusItemEntry{std::move(registration), description, std::move(actions), std::move(connection)}));
}

// Sends the bus just the parts that differ from the description applied before, so a changed
// tooltip does not render the icon again or rebuild the host's menu.
void update_item(StatusItemEntry& entry, const StatusItemDescription& description, std::vector<DbusMenuItem> menu,
                 std::vector<TrayMenuAction> actions) {
    // A reference into the entry, not a copy: it reads the old values until entry.description is
    // assigned. That assignment must stay last, or the comparisons would find no change.
    const StatusItemDescription& old = entry.description;
    // Failed calls are dropped: the description is updated all the same.
    if (old.menu != description.menu) {
        (void)entry.registration.set_menu(std::move(menu));
        entry.actions = std::move(actions);
    }
    // The monochrome flag counts as an icon change, because it decides whether resolve_tray_icon
    // tints the pixels.
    if (old.icon != description.icon || old.monochrome != description.monochrome) {
        TrayIcon icon = resolve_tray_icon(description);
        (void)entry.registration.set_icon(std::move(icon.name), std::move(icon.pixmaps));
    }
    if (old.title != description.title) (void)entry.registration.set_title(served_title(description));
    if (old.tooltip != description.tooltip) (void)entry.registration.set_tooltip(description.tooltip);
    entry.description = description;
}

}  // namespace

// Turns core menu entries into bus entries, depth first, and appends a row to actions for each
// leaf that can run something. With next_id 1, the menu [A with action 5, submenu [B with nothing
// to run, C with action 7], separator] gets A=1, submenu=2, B=3 (left out), C=4, separator=5, and
// actions holds 1 to 5 and 4 to 7.
std::vector<DbusMenuItem> build_tray_menu(const std::vector<MenuItem>& entries, std::int32_t& next_id,
                                          std::vector<TrayMenuAction>& actions) {
    std::vector<DbusMenuItem> out;
    for (const MenuItem& entry : entries) {
        // The id is taken before the entry's kind is known. Since next_id is a reference shared
        // with the recursion, ids stay unique across all levels of the menu.
        const std::int32_t id = next_id++;
        DbusMenuItem item;
        item.id = id;
        if (const MenuItem::Submenu* submenu = entry.submenu()) {
            item.label = submenu->title;
            item.children = build_tray_menu(submenu->entries, next_id, actions);
            out.push_back(std::move(item));
        } else if (entry.is_separator()) {
            item.separator = true;
            out.push_back(std::move(item));
        } else if (const MenuItem::Item* leaf = entry.item()) {
            item.label = leaf->label;
            item.enabled = leaf->enabled;
            item.toggle = toggle_of(leaf->checked);
            // An explicit action number wins over the role; the role counts when the action is 0.
            if (leaf->action != 0) {
                actions.push_back({id, TrayMenuAction::Kind::Action, leaf->action});
            } else if (leaf->role == vesk_core::MenuRole::Quit) {
                if (item.label.empty()) item.label = "Quit";
                actions.push_back({id, TrayMenuAction::Kind::Quit, 0});
            } else {
                continue;  // nothing to run: left out, its id used up
            }
            out.push_back(std::move(item));
        }
    }
    return out;
}

void set_status_items(const std::vector<StatusItemDescription>& descriptions) {
    auto entries = status_item_entries().borrow_mut();
    // Removals first, keeping the order of the others; dropping an entry
    // tears its item down and lets its connection go.
    std::unordered_set<std::string_view> wanted;
    // The views point into descriptions, which outlives the set.
    for (const StatusItemDescription& d : descriptions) wanted.insert(d.id);
    std::erase_if(*entries, [&](const std::unique_ptr<StatusItemEntry>& e) { return !wanted.contains(e->description.id); });
    for (const StatusItemDescription& description : descriptions) {
        // Numbering starts at 1 for each item because id 0 is the root of a D-Bus menu. Items may
        // share ids, as each has its own actions table.
        std::int32_t next_id = 1;
        std::vector<TrayMenuAction> actions;
        std::vector<DbusMenuItem> menu = build_tray_menu(description.menu, next_id, actions);
        // Searched anew for each description, as show_new_item may have grown the list. If an id
        // occurs twice, the second description updates the entry made by the first, so the last
        // one wins.
        auto found = std::find_if(entries->begin(), entries->end(),
                                  [&](const auto& e) { return e->description.id == description.id; });
        if (found == entries->end()) {
            show_new_item(*entries, description, std::move(menu), std::move(actions));
        } else if (!((*found)->description == description)) {
            update_item(**found, description, std::move(menu), std::move(actions));
        }
    }
}

// Runs on the main loop, posted there by event_poster. It first decides under a shared borrow what
// to do, then does it with the borrow released. An event for an item or menu id that no longer
// exists is dropped.
void handle_tray_event(const std::string& id, const TrayEvent& event) {
    enum class Act { None, Dispatch, Emit, Quit };
    Act act = Act::None;
    std::uint64_t action = 0;
    {
        // The inner block ends this borrow before anything is dispatched. An action may lead back
        // to set_status_items, which needs the exclusive borrow, so the action number is copied
        // out and the entry is not touched afterwards.
        auto entries = status_item_entries().borrow();
        auto it = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e->description.id == id; });
        if (it == entries->end()) return;
        const StatusItemEntry* found = it->get();
        if (std::holds_alternative<TrayEvent::Activate>(event.value)) {
            action = found->description.activate_action;
            if (action == 0) return;
            act = Act::Dispatch;
        } else if (const auto* click = std::get_if<TrayEvent::MenuItem>(&event.value)) {
            // Separators and submenu titles have no row in actions, so a click on one ends here.
            auto menu_action = std::find_if(found->actions.begin(), found->actions.end(),
                                            [&](const TrayMenuAction& a) { return a.id == click->id; });
            if (menu_action == found->actions.end()) return;
            act = menu_action->kind == TrayMenuAction::Kind::Quit ? Act::Quit : Act::Emit;
            action = menu_action->action;
        } else {
            return;
        }
    }
    VESK_DEBUG(kTarget, "gtk: status item {} event {}", id, event.to_string());
    // Activation goes straight to the core's dispatcher, while a menu click is emitted as a
    // MenuAction event on the application node.
    switch (act) {
        case Act::Dispatch: vesk_core::dispatch_menu_action(action); break;
        case Act::Emit: emit_node_event(kApplicationNode, vesk_core::NodeEvent(vesk_core::event::MenuAction{action})); break;
        case Act::Quit: vesk_core::quit_application(); break;
        case Act::None: break;
    }
}

// Native needs both a session bus and a status notifier watcher on it; with either absent there is
// nobody to show an item. The bus is asked on each call, so the answer can change while the
// program runs.
vesk_core::CapSupport status_item_supported() {
    auto connection = vesk_platform_linux::connect_session_bus();
    if (!connection) return vesk_core::CapSupport::Unsupported;
    const bool present = vesk_platform_linux::status_notifier_watcher_present(connection.value());
    return present ? vesk_core::CapSupport::Native : vesk_core::CapSupport::Unsupported;
}

// Ids in order of first showing. An item whose export failed is absent, even though it was in the
// list passed to set_status_items.
std::vector<std::string> shown_status_items() {
    std::vector<std::string> ids;
    for (const auto& entry : *status_item_entries().borrow()) ids.push_back(entry->description.id);
    return ids;
}

}  // namespace vesk_toolkit_gtk
