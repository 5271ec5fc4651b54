#pragma once
// What the search field renderer reads: the props a "vesk.piece.searchfield"
// node is created with and the update that replaces its text.

#include <string>

namespace vesk_spec {

struct SearchProps {
    // Empty: the entry starts empty.
    std::string text;
    // Empty: no placeholder.
    std::string placeholder;
    friend bool operator==(const SearchProps&, const SearchProps&) = default;
};

struct SearchUpdate {
    std::string text;
};

}  // namespace vesk_spec
