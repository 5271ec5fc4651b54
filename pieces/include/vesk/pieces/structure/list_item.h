#pragma once
// ListItem: the standard row content of lists: a leading icon, a title with
// an optional subtitle below it, an optional trailing detail and a check
// mark, each fixed or following reactive state.
//
// With native list items (the ListItem capability) it is one
// "vesk.list_item" node whose ListItemProps its bindings keep current:
// texts and the check state re-layout the row, icon and tint do not, and
// only computed parts get a binding. Otherwise the row is composed of four
// children in a horizontal container: the icon (or an empty 20 × 20 space),
// the text column, the detail (or an empty node) and the check mark region
// (or an empty node), so the row always has four children.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

struct ListItemIconSource {
    using ReferenceFn = std::shared_ptr<const std::function<std::string()>>;
    // A built-in symbol index, an image reference, or a computed reference.
    std::variant<std::uint8_t, std::string, ReferenceFn> value;
};

struct ListItem : public Decoratable<ListItem> {
    explicit ListItem(Source<std::string> title) : title(std::move(title)) {}

    std::optional<Source<bool>> checked;
    Source<std::string> title;
    std::optional<Source<std::string>> subtitle;
    std::optional<Source<std::string>> detail;
    std::optional<ListItemIconSource> icon;
    std::optional<Source<vesk_core::ThemeColor>> tint;

    NodeId build(NodeId parent) &&;
};

}  // namespace vesk_pieces
