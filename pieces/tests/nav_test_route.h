// The route most navigation tests use: its key is its path, any text parses
// to it, and it has no title of its own, so row and page titles come from
// the view's entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/text.h"

namespace vesk_pieces::testing {
// Unnamed, as each test file's own route was: given one type with external
// linkage, g++ 12 inlines NavEntry's variant move differently and warns that
// the inactive alternative may be used uninitialized.
namespace {

struct KeyRoute {
    std::string key;
    std::string_view path() const { return key; }
    static std::optional<KeyRoute> parse(std::string_view text) { return KeyRoute{std::string(text)}; }
    std::optional<vesk_core::Text> title() const { return std::nullopt; }
    friend bool operator==(const KeyRoute&, const KeyRoute&) = default;
};

}  // namespace
}  // namespace vesk_pieces::testing
