#pragma once
// The served state of one tray status item, shared by its two object
// handlers (on the connection's reader thread) and its owner (on the
// user-interface thread).

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "vesk/platform_linux/dbus/dbus_menu_item.h"
#include "vesk/platform_linux/dbus/tray_event.h"

namespace vesk_platform_linux {

// Pixels row by row from the top left, each 0xAARRGGBB.
struct IconPixmap {
    std::vector<std::uint32_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const IconPixmap&, const IconPixmap&) = default;
};

enum class ItemStatus : std::uint8_t { Active = 0, Passive = 1, NeedsAttention = 2 };
enum class ItemCategory : std::uint8_t {
    ApplicationStatus = 0,
    Communications = 1,
    SystemServices = 2,
    Hardware = 3,
};

// The values an item is created with: every field of the state but the menu.
struct StatusItemValues {
    std::string id;
    std::string title;
    std::string tooltip;  // the title is served when this is empty
    std::string icon_name;
    std::string icon_theme_path;
    std::vector<IconPixmap> icon_pixmaps;
    bool item_is_menu = false;
    ItemStatus status = ItemStatus::Active;
    ItemCategory category = ItemCategory::ApplicationStatus;
};

struct StatusItemState : StatusItemValues {
    std::vector<DbusMenuItem> menu_items;
    std::uint32_t menu_revision = 1;
};

using TrayEventCallback = std::function<void(const TrayEvent&)>;

// The state behind its mutex, and the event callback behind a second one.
// Neither lock is held while the other is taken, while a signal is sent or
// while the callback runs under its own lock.
class StatusItemShared {
public:
    StatusItemShared(StatusItemState state, TrayEventCallback callback)
        : state_(std::move(state)), callback_(std::move(callback)) {}

    // A consistent copy of the whole state.
    StatusItemState snapshot() const {
        std::lock_guard lock(state_mutex_);
        return state_;
    }
    // Runs `fn` on the state under the state lock.
    template <typename Fn>
    auto with_state(Fn&& fn) const {
        std::lock_guard lock(state_mutex_);
        return fn(state_);
    }
    template <typename Fn>
    auto update_state(Fn&& fn) {
        std::lock_guard lock(state_mutex_);
        return fn(state_);
    }
    // Passes the event to the callback, one event at a time in call order.
    void deliver(const TrayEvent& event) const {
        std::lock_guard lock(callback_mutex_);
        if (callback_) callback_(event);
    }

private:
    mutable std::mutex state_mutex_;
    StatusItemState state_;
    mutable std::mutex callback_mutex_;
    TrayEventCallback callback_;
};

}  // namespace vesk_platform_linux
