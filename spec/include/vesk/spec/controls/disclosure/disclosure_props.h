#pragma once
// What the disclosure renderer reads: the props a "vesk.piece.disclosure"
// node is created with and the updates that change its title or its state.

#include <string>
#include <variant>

namespace vesk_spec {

struct DisclosureProps {
    std::string label;
    bool expanded = false;
    friend bool operator==(const DisclosureProps&, const DisclosureProps&) = default;
};

struct DisclosureUpdate {
    struct Label { std::string label; };
    struct Expanded { bool expanded = false; };
    std::variant<Label, Expanded> value;
};

}  // namespace vesk_spec
