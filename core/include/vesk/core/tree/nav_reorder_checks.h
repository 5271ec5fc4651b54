#pragma once
// The validator a sidebar menu hands its native list when the reordering
// of its rows is left to the backend: the list asks it with the positions
// from and to when the user drops a row, moves the row when it answers a
// position and refuses the drop with the text it answers otherwise.
//
// One validator per menu node, kept for the thread until the menu's owner
// clears it (node ids carry a generation, so a stale entry never answers
// for a later node in the same slot).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// The accepted target position, or the refusal text.
using NavReorderVerdict = std::variant<std::uint64_t, std::string>;
using NavReorderCheck = std::shared_ptr<const std::function<NavReorderVerdict(std::uint64_t from, std::uint64_t to)>>;

// Installs (or, with a null check, removes) the menu's validator.
void tree_set_nav_reorder_check(NodeId menu, NavReorderCheck check);
// What the native list asks on a drop; none when the menu has no
// validator. The validator runs with the table free, so it may itself set
// or clear validators.
std::optional<NavReorderVerdict> tree_nav_reorder_check(NodeId menu, std::uint64_t from, std::uint64_t to);

}  // namespace vesk_core
