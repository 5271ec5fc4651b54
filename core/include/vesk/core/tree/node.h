#pragma once
// The node record of the element tree and the small records around it.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/owner_key.h"
#include "vesk/core/tree/props.h"

namespace vesk_core {

class LayoutBehaviour;
class NodeHandlerBody;

// A node's handlers in registration order (node_handler.h). Shared, so
// that a delivery keeps the list it started with by one reference: adding a
// handler while one is held replaces the list instead of changing it.
using NodeHandlerList = std::shared_ptr<std::vector<std::shared_ptr<const NodeHandlerBody>>>;

// Where a node was laid out, relative to its nearest native ancestor.
using Frame = Rect;

// One layout root: a window's root node, or a popover's content anchored
// at `anchor`.
struct RootEntry {
    NodeId root;
    std::optional<NodeId> anchor;
    double width = 0;
    double height = 0;
};

// Per-node layout parameters. The first five fields belong to the pieces
// and are never read by layout; the flags after them are layout's.
struct LayoutParams {
    double flex_weight = 0;            // ≤ 0 counts as 1
    std::uint16_t param_word = 0;      // 0 = unset
    std::uint8_t param_byte_1 = 255;   // 255 = unset
    std::uint8_t param_byte_2 = 255;   // 255 = unset
    std::uint8_t param_flag = 0;
    std::uint8_t fills_width = 0;
    std::uint8_t fills_height = 0;
    std::uint8_t takes_remaining_height = 0;
    std::uint8_t is_spacer = 0;
    std::uint8_t is_transparent = 0;
    std::uint8_t edge_to_edge = 0;

    static constexpr LayoutParams neutral() { return {}; }
    friend bool operator==(const LayoutParams&, const LayoutParams&) = default;
};

// One cached measurement: proposal keys and the answer.
struct MeasureEntry {
    std::uint64_t width_key = 0;
    std::uint64_t height_key = 0;
    double width = 0;
    double height = 0;
};

struct BaselineCache {
    std::uint64_t width_key = 0;
    std::uint64_t height_key = 0;
    std::uint8_t state = 2;  // 0 cached "no baseline", 1 cached value, 2 empty
    double value = 0;
};

struct Node {
    // Layout results.
    std::optional<Frame> frame;
    // The geometry the native view was last given: small changes are not
    // sent, and held against this they cannot add up unseen.
    std::optional<Frame> sent_frame;
    std::optional<Size> content_size;
    BaselineCache baseline_cache;
    AnimationRef animation;

    // Mirrored widget state: what the program last told the widget.
    std::optional<TextStyle> text_style;
    std::string text;
    std::vector<std::string> options;
    std::optional<std::string> tooltip;
    double value = 0;
    std::int64_t selected = 0;
    std::uint8_t checked = 0;
    std::uint8_t enabled = 1;
    std::uint8_t pressed = 0;
    // Secure text entry: the last TextInputOptions::secure set_secure got.
    bool secure = false;

    std::vector<NodeId> children;
    std::vector<MeasureEntry> measure_cache;  // at most four entries

    // Identity.
    std::optional<std::string> element_id;
    std::optional<std::string> stashed_element_id;
    std::optional<std::string> piece_id;
    AccessibilityRecord accessibility;

    LayoutParams layout_params;
    std::string kind;
    NodeId parent = NodeId::null();
    std::shared_ptr<LayoutBehaviour> behaviour;
    OwnerKey owner;
    ViewRef native_view;
    // Of a node with a view: how many native tops the tree has attached to
    // it and not detached, so that appending a view needs no count of the
    // views before it.
    std::uint64_t attached_tops = 0;
    NodeHandlerList handlers;

    std::uint8_t has_tooltip = 0;
    std::uint8_t needs_measure = 1;
    std::uint8_t needs_layout = 1;
    std::uint8_t measure_boundary = 0;
    std::uint8_t tweaked = 0;
};

}  // namespace vesk_core
