#pragma once
// The icon of a toolbar item, a segment or a menu entry.

#include <cstdint>
#include <string>
#include <variant>

namespace vesk_core {

struct Icon {
    // A built-in symbol image, chosen by its code.
    struct Symbol {
        std::uint8_t code = 0;
        friend bool operator==(const Symbol&, const Symbol&) = default;
    };
    // An icon of the icon theme, by name.
    struct Named {
        std::string name;
        friend bool operator==(const Named&, const Named&) = default;
    };
    std::variant<Symbol, Named> value;
    friend bool operator==(const Icon&, const Icon&) = default;
};

}  // namespace vesk_core
