#pragma once
// Where a scroll goes. Keeping a scroll view's position (clamping, anchors,
// restoring) is the scroll state's work in the pieces (ScrollBinding).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/owner_key.h"

namespace vesk_core {

struct ScrollTarget {
    struct Top {};
    struct Bottom {};
    struct Leading {};
    struct Trailing {};
    struct Point { double x = 0; double y = 0; };
    struct ElementId { std::string id; };
    std::variant<Top, Bottom, Leading, Trailing, Point, ElementId> value;
};

bool tree_scroll_to(NodeId node, ScrollTarget target, bool animated);
bool tree_scroll_reveal(NodeId node, bool animated);
// Scrolls once the tree is free: now when no access runs, else when the
// running access ends (the scroll-target effects of scroll views run while
// the tree may be taken).
void tree_scroll_to_later(NodeId node, ScrollTarget target, bool animated);

}  // namespace vesk_core
