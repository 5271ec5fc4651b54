#pragma once
// The description of one tray icon (status item) that the core hands to the
// backend. The backend receives the complete current list on every change
// (`Toolkit::set_status_item`) and brings the shown items in line with it;
// equal ids mean the same item.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/core/tree/props.h"

namespace vesk_core {

struct StatusItemIcon {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // A built-in symbol, by its code.
    struct Symbol {
        std::uint8_t code = 0;
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };
    // An image or vector asset, by name.
    struct Asset {
        std::string name;
        friend bool operator==(const Asset&, const Asset&) = default;
    };
    std::variant<None, Symbol, Asset> value;
    friend bool operator==(const StatusItemIcon&, const StatusItemIcon&) = default;
};

struct StatusItemDescription {
    std::string id;       // the key of the item
    std::string title;    // empty: the tooltip is served as title
    std::string tooltip;
    std::vector<MenuItem> menu;
    StatusItemIcon icon;
    // Not shown by the GTK backend; a change of it is still a change.
    std::optional<ImageContent> image;
    std::uint64_t activate_action = 0;  // menu action id run on a primary click; 0 none
    bool monochrome = false;            // tint the icon like a symbolic icon
    friend bool operator==(const StatusItemDescription&, const StatusItemDescription&) = default;
};

}  // namespace vesk_core
