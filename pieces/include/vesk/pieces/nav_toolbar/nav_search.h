#pragma once
// A navigation view's search field: a toolbar search item ("vesk::search",
// at the end of the header bar) where the backend has one, an in-content
// field of the navigation node otherwise. The mode is decided once, at
// attach: 0 automatic, 1 toolbar, 2 and more in content.
//
// Echo suppression: typing stores the text in the shared search-text cell
// before it writes the application's binding, so the binding's change
// finds the cell equal and sends nothing back to the field. A change the
// application makes to the binding reaches the field once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/binding.h"

namespace vesk_pieces {

inline constexpr std::uint8_t kSearchAutomatic = 0;
inline constexpr std::uint8_t kSearchInToolbar = 1;
inline constexpr std::uint8_t kSearchInContent = 2;

struct NavSearchConfig {
    explicit NavSearchConfig(vesk_reactive::Binding<std::string> text_binding) : binding(text_binding) {}

    std::uint8_t mode = kSearchAutomatic;
    std::shared_ptr<std::string> text = std::make_shared<std::string>();
    vesk_reactive::Binding<std::string> binding;
    std::optional<Source<std::string>> placeholder;
    std::shared_ptr<const std::function<void(const std::string&)>> on_submit;
    std::shared_ptr<const std::function<std::vector<std::string>(const std::string&)>> suggestions;
    std::shared_ptr<const std::function<std::int64_t()>> trigger;
};

// The effective mode for a requested one, by the backend's answers for the
// toolbar and the toolbar search.
std::uint8_t nav_search_mode(std::uint8_t requested);

struct NavSearch {
    // Attaches the search to the navigation node under the toolbar owner;
    // answers the effective mode. Everything it registers goes with the
    // current owner.
    static std::uint8_t attach(NodeId nav, const ToolbarScope& owner, NavSearchConfig config);
};

}  // namespace vesk_pieces
