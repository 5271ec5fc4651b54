#pragma once
// Tree access functions of the native view services, gestures and menus.
// Each is one tree access (with_tree, or try_with_tree where the answer
// has a "no tree" value) ending with the end-of-access rule.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// Native view services.
void tree_draw_canvas(NodeId node, std::shared_ptr<const DrawCommandStream> commands);
void tree_set_value_text(NodeId node, std::string text, double value);
void tree_set_accessibility(NodeId node, const AccessibilityRecord& update);
// A piece's description: on the native node its node resolves to.
void tree_set_accessibility_through(NodeId node, const AccessibilityRecord& update);
// After the node's content was replaced: the descriptions of it and of the
// layout-only nodes above it go to the widget they now resolve to.
void tree_carry_accessibility_down(NodeId node);
void tree_set_selected_index(NodeId node, std::optional<std::int64_t> index);
void tree_focus(NodeId node, bool focused);
std::shared_ptr<const DropTargetSpec> tree_drop_target_of(NodeId node);
void tree_animate_opacity(NodeId node, double opacity);
bool tree_perform_action(NodeId node, const ToolbarItemUpdate& action);
struct ThemePalette {
    std::array<vesk_geometry::Color, 16> colors{};
    std::uint8_t dark = 2;  // 0 light, 1 dark, 2 no tree
};
ThemePalette tree_theme_palette();
std::uint8_t tree_is_dark();        // 2 without a tree
std::uint8_t tree_reduce_motion();  // 2 without a tree
std::optional<double> tree_text_scale();
void tree_set_color_scheme(std::uint8_t scheme);
bool tree_initial_input_flag();

// Gestures.
void tree_add_gesture(NodeId node, GestureKind kind);
void tree_add_tap_gesture(NodeId node);
// Adds a Drag gesture and, unless the axis is 2 (none), locks it.
void add_drag_gesture(NodeId node, std::uint8_t axis);
// After the node's content was replaced: its gestures and those of the
// layout-only nodes above it go to the widget they now resolve to.
void tree_carry_gestures_down(NodeId node);
// The nearest ancestor with a competing gesture and the node's offset in it.
std::optional<std::pair<NodeId, Point>> tree_gesture_ancestor(NodeId node, GestureKind kind);

// Menus and rebuilds.
void tree_context_menu_fn(NodeId node, MenuBuilder builder);
bool tree_set_header_items(NodeId node, const std::vector<HeaderOp>& ops);
std::optional<MenuBuilder> tree_menu_for(NodeId node);
// After the node's content was replaced: its context menu and those of the
// layout-only nodes above it go to the widget they now resolve to.
void tree_carry_menus_down(NodeId node);
void tree_secure(NodeId node, const TextInputOptions& options);
// Whether the node is a secure text entry; none when no tree is installed,
// the tree is taken or the node is gone.
std::optional<bool> tree_is_secure(NodeId node);
void tree_set_selectable(NodeId node, bool selectable);
void tree_mark_tweaked(NodeId node);

}  // namespace vesk_core
