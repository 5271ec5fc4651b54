#pragma once
// Where a scroll goes, and the restore step that keeps a scroll
// container's position valid and anchored when its content changes size.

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

enum class ScrollAxisFlag : std::uint8_t { Vertical = 0, Horizontal = 1 };

// A scroll container's remembered position, as its scroll-view piece keeps
// it. `rtl` is 2 until the first restore has determined the direction.
struct ScrollExtent {
    double maximum = 0;
    bool horizontal = false;
    std::uint8_t rtl = 2;
};

struct ScrollState {
    NodeId node;
    OwnerKey owner;
    ScrollAxisFlag axis = ScrollAxisFlag::Vertical;
    bool pending = false;
    std::optional<vesk_core::Point> offset;
    ScrollExtent extent;
    std::vector<IdAnchor> anchors;

    // Clamps to 0..maximum and stores the offset when it differs from the
    // stored one by more than the double-precision epsilon.
    void set_offset(const ScrollExtent& extent, vesk_core::Point offset);
};

bool tree_scroll_to(NodeId node, ScrollTarget target, bool animated);
bool tree_scroll_reveal(NodeId node, bool animated);
// Scrolls once the tree is free: now when no access runs, else when the
// running access ends (the scroll-target effects of scroll views run while
// the tree may be taken).
void tree_scroll_to_later(NodeId node, ScrollTarget target, bool animated);
// Keeps the position valid after the content changed size: clamped into
// the new extent, and, vertically, following the element-id anchor the
// position was at. Each step is its own tree access.
void restore_scroll_position(ScrollState& state);

}  // namespace vesk_core
