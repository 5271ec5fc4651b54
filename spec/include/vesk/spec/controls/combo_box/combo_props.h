#pragma once
// What the combo box renderer reads: the props a "vesk.piece.combobox" node
// is created with and the updates that change its suggestions or its text.

#include <string>
#include <variant>
#include <vector>

namespace vesk_spec {

struct ComboProps {
    // The suggestions of the drop list, in order.
    std::vector<std::string> items;
    // The entry's first text; empty leaves the entry empty.
    std::string text;
    // Empty: no placeholder.
    std::string placeholder;
    friend bool operator==(const ComboProps&, const ComboProps&) = default;
};

struct ComboUpdate {
    // A new drop list; the text the user typed stays.
    struct Items { std::vector<std::string> items; };
    struct Text { std::string text; };
    std::variant<Items, Text> value;
};

}  // namespace vesk_spec
