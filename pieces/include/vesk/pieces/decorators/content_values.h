#pragma once
// The parameters of the content, gesture and id decorations.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/pieces/decorators/style.h"
#include "vesk/reactive/unique_function.h"

namespace vesk_pieces {

using vesk_core::NodeEvent;
using vesk_core::NodeId;

using PaintFn = std::shared_ptr<const std::function<Paint()>>;
// A fixed paint, or a callable answering one.
using PaintSource = std::variant<Paint, PaintFn>;

using OpacityFn = std::shared_ptr<const std::function<double()>>;
using Opacity = std::variant<double, OpacityFn>;

// Overlay content built once over the decorated piece: given the overlay
// node, it builds under it and answers the node it built.
using OverlayBuilder = vesk_reactive::UniqueFunction<NodeId(NodeId)>;

// Given the pointer position in the node's coordinates, the entries of the
// context menu to show there.
using MenuEntriesProvider =
    std::shared_ptr<const std::function<std::vector<vesk_core::MenuItem>(double x, double y)>>;

// A shared node-event handler; it sees every event of its node.
using NodeEventHandler = std::shared_ptr<const std::function<void(const NodeEvent&)>>;
// Drag input option that asks for nothing.
inline constexpr std::uint8_t kNoInputOption = 2;

using TapAtFn = std::shared_ptr<const std::function<void(vesk_core::Point)>>;

using ElementIdFn = std::shared_ptr<const std::function<vesk_core::ElementId()>>;

}  // namespace vesk_pieces
