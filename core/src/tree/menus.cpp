// Menus through the tree, and the widget rebuilds of selectable labels and
// secure text fields.

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/tree.h"
#include "vesk/process/log.h"

namespace vesk_core {

void Tree::register_menu_ids(const std::vector<MenuItem>& entries) {
    collect_menu_element_ids(entries, mounted_ids_);
}

std::optional<NodeId> Tree::menu_holder(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    if (n->native_view) return node;
    std::vector<NodeId> tops;
    native_top_nodes(node, tops);
    if (tops.empty()) return std::nullopt;
    return tops.front();
}

void Tree::set_app_menu(const std::vector<MenuItem>& entries) {
    register_menu_ids(entries);
    backend_->set_app_menu(entries);
}

void Tree::context_menu(NodeId node, const std::vector<MenuItem>& entries) {
    auto holder = menu_holder(node);
    if (!holder) {
        VESK_WARN("vesk_core::tree", "context_menu on a subtree with no native view — menu dropped");
        return;
    }
    register_menu_ids(entries);
    MenuBuilder fixed = [entries](Point) { return entries; };
    context_menus_[node] = fixed;
    context_menus_[*holder] = fixed;
    backend_->set_context_menu(nodes_.get(*holder)->native_view, holder->packed(), entries);
}

void Tree::context_menu_fn(NodeId node, MenuBuilder builder) {
    auto holder = menu_holder(node);
    if (!holder) {
        VESK_WARN("vesk_core::tree", "context_menu_fn on a subtree with no native view — menu dropped");
        return;
    }
    context_menus_[node] = builder;
    context_menus_[*holder] = builder;
    backend_->set_context_menu_builder(nodes_.get(*holder)->native_view, holder->packed(), std::move(builder));
}

void Tree::carry_menus_down(NodeId node) {
    // A menu on a layout-only node is held by the first widget under it.
    // When that node's content is replaced (a dynamic region's), the new
    // widget must hold it too, or a right-click on it shows nothing. Only a
    // widget under the replaced node can have changed: a menu whose holder
    // lies elsewhere (a sibling first in a stack) stays where it is. The
    // walk goes inside out, after the content's own menus were set, so the
    // outermost menu ends on the widget, as in a first build.
    if (context_menus_.empty()) return;
    walk_layout_ancestors(node, [&](NodeId current) {
        auto it = context_menus_.find(current);
        if (it == context_menus_.end()) return;
        auto holder = menu_holder(current);
        if (!holder || !lies_under(*holder, node)) return;
        MenuBuilder builder = it->second;
        context_menus_[*holder] = builder;
        backend_->set_context_menu_builder(nodes_.get(*holder)->native_view, holder->packed(), std::move(builder));
    });
}

bool Tree::set_header_items(NodeId node, const std::vector<HeaderOp>& ops) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return false;
    // The ops are the toolbar's diff and reach the backend unchanged; the
    // placed items' ids become mounted names for automation's id check.
    for (const HeaderOp& op : ops) {
        if (const auto* put = std::get_if<HeaderOp::Put>(&op.value)) {
            mounted_ids_.insert(std::string(element_id_name(put->item.id)));
        }
    }
    ViewRef view = n->native_view;
    return backend_->set_header_items(view, ops);
}

void Tree::set_button_menu(NodeId node, MenuBuilder builder) {
    const Node* n = nodes_.get(node);
    if (!n) return;
    shared_callbacks_[node] = builder;
    if (n->native_view) backend_->set_button_action(n->native_view, std::move(builder));
}

std::optional<MenuBuilder> Tree::menu_for(NodeId node) {
    NodeId current = node;
    for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
        const Node* n = nodes_.get(current);
        if (!n) return std::nullopt;
        if (auto it = shared_callbacks_.find(current); it != shared_callbacks_.end()) return it->second;
        if (auto it = context_menus_.find(current); it != context_menus_.end()) return it->second;
        if (n->parent.is_null() || n->parent == current) return std::nullopt;
        current = n->parent;
    }
    return std::nullopt;
}

void Tree::swap_rebuilt_view(NodeId node, ViewRef replacement, std::string_view warning) {
    Node* n = nodes_.get(node);
    if (!n) return;  // the replacement is released here
    if (n->tweaked) VESK_WARN("vesk_core::tree", "{}", warning);
    if (n->has_tooltip) backend_->set_tooltip(replacement, n->tooltip.value_or(std::string()));
    n->native_view = std::move(replacement);
}

void Tree::set_selectable(NodeId node, bool selectable) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return;
    ViewRef replacement = backend_->set_selectable(n->native_view, selectable);
    if (!replacement) return;
    swap_rebuilt_view(node, std::move(replacement),
                      "`.selectable()` rebuilt this widget as a different native class, discarding an earlier "
                      "tweak's changes — apply `.selectable()` BEFORE the tweak so it runs against the widget "
                      "that ships (docs/tweaks.md).");
}

void Tree::set_secure(NodeId node, const TextInputOptions& options) {
    Node* n = nodes_.get(node);
    if (!n) return;
    // Remembered whatever the backend does with it: the automation recorder
    // keeps a secure field's text out of recordings and logs.
    n->secure = options.secure;
    if (!n->native_view) return;
    ViewRef replacement = backend_->set_text_input_options(n->native_view, options);
    if (!replacement) return;
    swap_rebuilt_view(node, std::move(replacement),
                      "a text field's `.secure()` rebuilt this widget as a different native class, discarding an "
                      "earlier tweak's changes (docs/tweaks.md).");
    if (Node* again = nodes_.get(node)) {
        again->frame.reset();
        mark_dirty_upward(node);
        needs_layout_ = true;
    }
}

}  // namespace vesk_core
