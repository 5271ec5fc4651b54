#pragma once
// DbusMenuItem: one entry of a tray item's menu.

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_platform_linux {

enum class MenuToggle : std::uint8_t { None, Checked, Unchecked };

struct DbusMenuItem {
    // 0 is reserved for the root; ids are unique within a menu.
    std::int32_t id = 0;
    // As the application gave it; underscores are doubled when served.
    std::string label;
    bool enabled = true;
    bool visible = true;
    bool separator = false;
    MenuToggle toggle = MenuToggle::None;
    std::vector<DbusMenuItem> children;

    friend bool operator==(const DbusMenuItem&, const DbusMenuItem&) = default;
};

}  // namespace vesk_platform_linux
