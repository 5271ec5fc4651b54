/*
 * Free functions through which other code reaches the current ElementTree by node id, without
 * holding the tree itself. Calls go through with_tree, which passes the tree to a lambda and hands
 * back its result. The queries about theme, motion, text scale and secure state use try_with_tree
 * instead, whose result can be empty, and turn that into a default or an "unknown" answer.
 */
#include "vesk/core/tree/service_functions.h"

#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

void tree_draw_canvas(NodeId node, std::shared_ptr<const DrawCommandStream> commands) {
    // The lambda captures commands by reference and moves from it, so it has to run at most once
    // and before this function returns. The same holds for the text and the menu builder below.
    with_tree([&](ElementTree& t) { t.draw_canvas(node, std::move(commands)); });
}
void tree_set_value_text(NodeId node, std::string text, double value) {
    with_tree([&](ElementTree& t) { t.set_value_text(node, std::move(text), value); });
}
void tree_set_accessibility(NodeId node, const AccessibilityRecord& update) {
    with_tree([&](ElementTree& t) { t.set_accessibility(node, update); });
}
void tree_set_accessibility_through(NodeId node, const AccessibilityRecord& update) {
    with_tree([&](ElementTree& t) { t.set_accessibility_through(node, update); });
}
void tree_carry_accessibility_down(NodeId node) {
    with_tree([&](ElementTree& t) { t.carry_accessibility_down(node); });
}
void tree_set_selected_index(NodeId node, std::optional<std::int64_t> index) {
    with_tree([&](ElementTree& t) { t.set_selected_index(node, index); });
}
void tree_focus(NodeId node, bool focused) {
    with_tree([&](ElementTree& t) { t.focus(node, focused); });
}
// The caller shares ownership of the spec, so it stays valid for as long as the caller keeps the
// pointer.
std::shared_ptr<const DropTargetSpec> tree_drop_target_of(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.drop_target_of(node); });
}
void tree_animate_opacity(NodeId node, double opacity) {
    with_tree([&](ElementTree& t) { t.animate_opacity(node, opacity); });
}
bool tree_perform_action(NodeId node, const ToolbarItemUpdate& action) {
    return with_tree([&](ElementTree& t) { return t.perform_action(node, action); });
}
ThemePalette tree_theme_palette() {
    // Flag and colours are read in one visit to the tree, so they belong to the same state. With
    // no answer the caller gets a default-constructed palette.
    auto answer = try_with_tree([](ElementTree& t) {
        ThemePalette p;
        p.dark = t.is_dark() ? 1 : 0;
        for (std::uint8_t role = 0; role < 16; ++role) p.colors[role] = t.role_color(role);
        return p;
    });
    return answer ? *answer : ThemePalette{};
}
// Three answers in one byte: 0 for light, 1 for dark, 2 when the tree gave none. Callers must not
// treat the result as a bool, because 2 would read as dark.
std::uint8_t tree_is_dark() {
    auto answer = try_with_tree([](ElementTree& t) { return t.is_dark(); });
    return answer ? (*answer ? 1 : 0) : 2;
}
// Coded as in tree_is_dark: 0 for no, 1 for yes, 2 for no answer.
std::uint8_t tree_reduce_motion() {
    auto answer = try_with_tree([](ElementTree& t) { return t.reduce_motion(); });
    return answer ? (*answer ? 1 : 0) : 2;
}
std::optional<double> tree_text_scale() {
    return try_with_tree([](ElementTree& t) { return t.system_text_scale(); });
}
void tree_set_color_scheme(std::uint8_t scheme) {
    with_tree([&](ElementTree& t) { t.set_color_scheme(scheme); });
}
bool tree_initial_input_flag() {
    return with_tree([](ElementTree& t) { return t.initial_input_flag(); });
}

void tree_add_gesture(NodeId node, GestureKind kind) {
    with_tree([&](ElementTree& t) { t.add_gesture(node, kind); });
}
void tree_add_tap_gesture(NodeId node) { tree_add_gesture(node, GestureKind::Tap); }
void add_drag_gesture(NodeId node, std::uint8_t axis) {
    with_tree([&](ElementTree& t) {
        t.add_gesture(node, GestureKind::Drag);
        // Axis 2 adds the drag gesture and leaves the node's input option as it was; other values
        // are passed on as the option.
        if (axis != 2) t.set_input_option(node, axis);
    });
}
void tree_carry_gestures_down(NodeId node) {
    with_tree([&](ElementTree& t) { t.carry_gestures_down(node); });
}
// Answers the ancestor that takes this kind of gesture together with the node's offset in it, both
// read in the same visit so that they fit each other.
std::optional<std::pair<NodeId, Point>> tree_gesture_ancestor(NodeId node, GestureKind kind) {
    return with_tree([&](ElementTree& t) -> std::optional<std::pair<NodeId, Point>> {
        auto ancestor = t.gesture_ancestor(node, kind);
        if (!ancestor) return std::nullopt;
        // An offset that can't be worked out becomes a default Point, so the ancestor is still
        // reported.
        return std::pair{*ancestor, t.offset_in(node, *ancestor).value_or(Point{})};
    });
}

void tree_context_menu_fn(NodeId node, MenuBuilder builder) {
    with_tree([&](ElementTree& t) { t.context_menu_fn(node, std::move(builder)); });
}
bool tree_set_header_items(NodeId node, const std::vector<HeaderOp>& ops) {
    return with_tree([&](ElementTree& t) { return t.set_header_items(node, ops); });
}
std::optional<MenuBuilder> tree_menu_for(NodeId node) {
    return with_tree([&](ElementTree& t) { return t.menu_for(node); });
}
void tree_carry_menus_down(NodeId node) {
    with_tree([&](ElementTree& t) { t.carry_menus_down(node); });
}
void tree_secure(NodeId node, const TextInputOptions& options) {
    with_tree([&](ElementTree& t) { t.set_secure(node, options); });
}
std::optional<bool> tree_is_secure(NodeId node) {
    auto state = try_with_tree([&](ElementTree& t) { return t.widget_state(node); });
    // Two levels can be empty: the visit to the tree, and the widget state of this node. Both give
    // nullopt, which keeps "not known" apart from false, a widget known not to be secure.
    if (!state || !*state) return std::nullopt;
    return (*state)->secure;
}
void tree_set_selectable(NodeId node, bool selectable) {
    with_tree([&](ElementTree& t) { t.set_selectable(node, selectable); });
}
void tree_mark_tweaked(NodeId node) {
    with_tree([&](ElementTree& t) { t.mark_tweaked(node); });
}

}  // namespace vesk_core
