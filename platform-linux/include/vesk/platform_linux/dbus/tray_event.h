#pragma once
// TrayEvent: one user action on a tray status item.

#include <cstdint>
#include <string>
#include <variant>

namespace vesk_platform_linux {

struct TrayEvent {
    struct Activate {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    struct SecondaryActivate {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const SecondaryActivate&, const SecondaryActivate&) = default;
    };
    struct ContextMenu {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
    };
    struct Scroll {
        std::int32_t delta = 0;
        bool horizontal = false;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    // A click on an enabled dbusmenu entry.
    struct MenuItem {
        std::int32_t id = 0;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };

    std::variant<Activate, SecondaryActivate, ContextMenu, Scroll, MenuItem> value;

    // The text form of log lines: "Scroll { delta: -1, horizontal: false }".
    std::string to_string() const;

    friend bool operator==(const TrayEvent&, const TrayEvent&) = default;
};

}  // namespace vesk_platform_linux
