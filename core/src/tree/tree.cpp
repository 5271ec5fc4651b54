#include "vesk/core/tree/tree.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/layout/node_alignment.h"

#include <algorithm>

#include <fmt/format.h>

#include "vesk/core/core_state.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

std::string to_string(NodeId id) { return fmt::format("NodeId({})", id.packed()); }

Tree::Tree(std::unique_ptr<Toolkit> backend, ViewRef root_view, double width, double height)
    : backend_(std::move(backend)) {
    Node root;
    root.kind = "vesk.container";
    root.behaviour = std::make_shared<DefaultLayout>();
    if (CoreState* state = try_core_state(); state && state->reactive.root_owner) {
        root.owner = state->reactive.root_owner();
    }
    root.native_view = std::move(root_view);
    root.measure_boundary = 1;
    const NodeId id = nodes_.insert(std::move(root));
    roots_.push_back(RootEntry{id, std::nullopt, width, height});
}

Tree::~Tree() = default;

void Tree::launch_hint(std::string_view path) {
    launch_path_ = std::string(path);
    ++launch_hint_count_;
}

void Tree::mark_dirty_upward(NodeId start) {
    bool measure = true;
    NodeId current = start;
    while (Node* n = nodes_.get(current)) {
        n->needs_layout = 1;
        if (measure) {
            n->needs_measure = 1;
            n->measure_cache.clear();
        }
        if (n->parent.is_null() || n->parent == current) break;
        if (n->measure_boundary) measure = false;
        current = n->parent;
    }
    needs_layout_ = true;
}

// --- Creation ----------------------------------------------------------------

namespace {

void mirror_props(Node& node, const std::any& props) {
    if (auto* p = std::any_cast<LabelProps>(&props)) {
        node.text = p->text;
        node.text_style = p->style;
    } else if (auto* p = std::any_cast<NavMenuProps>(&props)) {
        node.selected = p->selected ? static_cast<std::int64_t>(*p->selected) : -1;
        node.value = static_cast<double>(node.selected);
    } else if (auto* p = std::any_cast<ButtonProps>(&props)) {
        node.text = p->title;
        node.enabled = p->enabled;
        node.checked = p->checked;
    } else if (auto* p = std::any_cast<ToggleProps>(&props)) {
        node.checked = p->value;
        node.enabled = p->enabled;
    } else if (auto* p = std::any_cast<SliderProps>(&props)) {
        node.value = p->value;
        node.enabled = p->enabled;
    } else if (auto* p = std::any_cast<TextFieldProps>(&props)) {
        node.text = p->text;
        node.enabled = p->enabled;
    } else if (auto* p = std::any_cast<ProgressProps>(&props)) {
        node.checked = p->fraction ? 0 : 1;
        node.value = p->fraction.value_or(0.0);
    } else if (auto* p = std::any_cast<PickerProps>(&props)) {
        node.selected = static_cast<std::int64_t>(std::min<std::uint64_t>(p->selected, INT64_MAX));
        node.value = static_cast<double>(p->selected);
        node.text = p->selected < p->options.size() ? p->options[p->selected] : std::string();
        node.options = p->options;
        node.enabled = p->enabled;
    } else if (auto* p = std::any_cast<TextAreaProps>(&props)) {
        node.text = p->text;
    } else if (auto* p = std::any_cast<DateProps>(&props)) {
        node.enabled = p->enabled;
    }
}

}  // namespace

NodeId Tree::create_node(std::string_view kind, const std::any& props,
                         std::shared_ptr<LayoutBehaviour> behaviour, LayoutParams params,
                         bool native, bool measure_boundary, OwnerKey owner) {
    Node node;
    mirror_props(node, props);
    node.kind = std::string(kind);
    node.behaviour = std::move(behaviour);
    node.layout_params = params;
    node.owner = owner;
    node.measure_boundary = measure_boundary ? 1 : 0;
    const NodeId id = nodes_.insert(std::move(node));
    note_lookup_change();
    if (native) {
        ViewRef view = backend_->create_view(kind, props, id.packed());
        if (Node* n = nodes_.get(id)) n->native_view = std::move(view);
    }
    return id;
}

// --- Native hierarchy ------------------------------------------------------------

std::optional<NodeId> Tree::native_ancestor(NodeId start) const {
    NodeId current = start;
    for (const Node* n = nodes_.get(current); n; n = nodes_.get(current)) {
        if (n->native_view) return current;
        if (n->parent.is_null() || n->parent == current) {
            // A subtree that hangs under nothing yet has no container for
            // its views: they are attached when its top is attached. Putting
            // them into the main window now would give them two parents.
            if (!is_root_of_entry(current)) return std::nullopt;
            break;
        }
        current = n->parent;
    }
    if (roots_.empty()) vesk_process::fatal("vesk: the tree has no window roots");
    return roots_[0].root;
}

void Tree::native_top_nodes(NodeId node, std::vector<NodeId>& out) const {
    std::vector<NodeId> stack{node};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const Node* n = nodes_.get(id);
        if (!n) continue;
        if (n->native_view) {
            out.push_back(id);
            continue;
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
}

bool Tree::ends_native_order(NodeId ancestor, NodeId node) const {
    // The usual attach appends: a node that is the last child at every level
    // up to its native ancestor comes after every other native top under it,
    // and those are the ones attached to the ancestor so far. Counting them
    // one by one would make appending n children to one container cost n^2
    // steps.
    NodeId current = node;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        ++native_position_steps_;
        const Node* n = nodes_.get(current);
        if (!n || n->parent.is_null() || n->parent == current) return false;
        const Node* p = nodes_.get(n->parent);
        if (!p || p->children.empty() || p->children.back() != current) return false;
        if (n->parent == ancestor) return true;
        current = n->parent;
    }
    return false;
}

std::uint64_t Tree::native_position(NodeId ancestor, NodeId target) const {
    const Node* a = nodes_.get(ancestor);
    if (!a) return 0;
    // The ancestor's child whose subtree holds the target, found by one walk
    // up from the target: asking each earlier sibling whether it holds the
    // target would make appending n children to one parent cost n^2 walks.
    std::optional<NodeId> branch;
    {
        NodeId current = target;
        for (int guard = 0; guard < 1'000'000; ++guard) {
            const Node* n = nodes_.get(current);
            if (!n || n->parent.is_null() || n->parent == current) break;
            if (n->parent == ancestor) {
                branch = current;
                break;
            }
            current = n->parent;
        }
    }
    std::uint64_t count = 0;
    std::vector<NodeId> stack;
    for (NodeId c : a->children) {
        ++native_position_steps_;
        if (c == target) return count;
        if (branch && c == *branch) {
            // Native views in c's subtree that come before the target.
            stack.assign(1, c);
            while (!stack.empty()) {
                const NodeId id = stack.back();
                stack.pop_back();
                ++native_position_steps_;
                if (id == target) return count;
                const Node* n = nodes_.get(id);
                if (!n) continue;
                if (n->native_view && id != c) {
                    ++count;
                    continue;
                }
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
                    stack.push_back(*it);
                }
            }
            return count;
        }
        const Node* cn = nodes_.get(c);
        if (!cn) continue;
        if (cn->native_view) {
            ++count;
            continue;
        }
        // A sibling without a view of its own passes its native tops through.
        stack.assign(1, c);
        while (!stack.empty()) {
            const Node* n = nodes_.get(stack.back());
            stack.pop_back();
            ++native_position_steps_;
            if (!n) continue;
            if (n->native_view) {
                ++count;
                continue;
            }
            stack.insert(stack.end(), n->children.begin(), n->children.end());
        }
    }
    return count;
}

void Tree::detach_native_tops(std::optional<NodeId> native_parent, NodeId node) {
    if (!native_parent) return;
    const Node* a = nodes_.get(*native_parent);
    if (!a || !a->native_view) return;
    ViewRef parent_view = a->native_view;
    std::vector<NodeId> tops;
    native_top_nodes(node, tops);
    for (NodeId top : tops) {
        const Node* t = nodes_.get(top);
        if (!t || !t->native_view) vesk_process::fatal("vesk: native top node without a view");
        backend_->detach_view(parent_view, t->native_view);
        if (Node* host_node = nodes_.get(*native_parent); host_node && host_node->attached_tops > 0)
            --host_node->attached_tops;
    }
}

// --- Structure ---------------------------------------------------------------

void Tree::attach(NodeId parent, NodeId child, std::uint64_t position) {
    Node* p = nodes_.get(parent);
    if (!p) vesk_process::fatal("attach to missing parent");
    // A node hung under itself or its own subtree would close a loop of
    // parents, and every walk up from it (marking, the native ancestor)
    // would never end; refused before anything changes.
    if (lies_under(parent, child)) vesk_process::fatal("attach of a node under itself or its own descendant");
    // Checked before the parent lists it: a dead id left among the children
    // would be counted and answered as a child until the parent goes.
    if (!nodes_.contains(child)) vesk_process::fatal("attach missing child");
    // A node hung under a second parent (or twice under the same one) would
    // be listed by both while its widget stays in the first container: the
    // first parent's removal takes it, the second keeps a dead child, and a
    // layout places it twice. Moving goes through move_node.
    if (const Node* c = nodes_.get(child); c && !c->parent.is_null() && c->parent != child &&
                                           nodes_.contains(c->parent)) {
        vesk_process::fatal("attach of a node that already has a parent (move it with move_node)");
    }
    const auto at = std::min<std::uint64_t>(position, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(at), child);
    Node* c = nodes_.get(child);
    c->parent = parent;
    note_lookup_change();

    if (!disabled_roots_.empty() && in_disabled_subtree(child)) {
        // Widgets that land directly in a disabled widgetless group are
        // disabled as that group's own were; under a disabled widget they
        // are disabled through it.
        std::vector<NodeId> own_tops;
        native_top_nodes(child, own_tops);
        for (NodeId top : own_tops) {
            const Node* t = nodes_.get(top);
            if (t && t->native_view && widget_disabled_directly(top)) backend_->set_enabled(t->native_view, false);
        }
        apply_enabled_subtree(child);
    }

    const std::optional<NodeId> host = native_ancestor(parent);
    if (!host) {
        mark_dirty_upward(parent);
        return;
    }
    const NodeId ancestor = *host;
    const Node* a = nodes_.get(ancestor);
    if (!a || !a->native_view) vesk_process::fatal("native ancestor");
    ViewRef ancestor_view = a->native_view;
    std::vector<NodeId> tops;
    native_top_nodes(child, tops);
    const bool appended = ends_native_order(ancestor, child);
    for (NodeId top : tops) {
        const Node* host_node = nodes_.get(ancestor);
        const std::uint64_t at_native =
            appended && host_node ? host_node->attached_tops : native_position(ancestor, top);
        const Node* t = nodes_.get(top);
        if (!t || !t->native_view) vesk_process::fatal("vesk: native top node without a view");
        backend_->attach_view(ancestor_view, t->native_view, at_native);
        if (Node* host_node = nodes_.get(ancestor)) ++host_node->attached_tops;
    }
    mark_dirty_upward(parent);
}

void Tree::append_child(NodeId parent, NodeId child) {
    const Node* p = nodes_.get(parent);
    attach(parent, child, p ? p->children.size() : 0);
}

void Tree::insert_child_at(NodeId parent, NodeId child, std::uint64_t position) {
    attach(parent, child, position);
}

bool Tree::is_root_of_entry(NodeId node) const {
    return std::any_of(roots_.begin(), roots_.end(), [&](const RootEntry& e) { return e.root == node; });
}

bool Tree::move_node(NodeId node, NodeId new_parent) {
    Node* n = nodes_.get(node);
    if (!n || !nodes_.contains(new_parent)) return false;
    if (n->parent == new_parent) return true;
    if (is_root_of_entry(node)) return false;
    // Under itself or one of its descendants the node would make a cycle.
    if (lies_under(new_parent, node)) return false;
    const NodeId old_parent = n->parent;
    // The widgets a disabled widgetless group around the node disabled in
    // their own right; out of it they take input again.
    std::vector<NodeId> disabled_tops;
    if (!disabled_roots_.empty()) {
        std::vector<NodeId> tops;
        native_top_nodes(node, tops);
        for (NodeId top : tops)
            if (widget_disabled_directly(top)) disabled_tops.push_back(top);
    }
    // A node not attached yet has no container its widgets could leave; the
    // window's, which stands in for a missing parent, never held them.
    if (!old_parent.is_null() && old_parent != node) detach_native_tops(native_ancestor(old_parent), node);
    if (Node* op = nodes_.get(old_parent)) {
        std::erase(op->children, node);
        mark_dirty_upward(old_parent);
    }
    nodes_.get(node)->parent = NodeId::null();
    attach(new_parent, node, nodes_.get(new_parent)->children.size());
    bool enabled_again = false;
    for (NodeId top : disabled_tops) {
        const Node* t = nodes_.get(top);
        if (!t || !t->native_view || widget_disabled_directly(top)) continue;
        backend_->set_enabled(t->native_view, true);
        enabled_again = true;
    }
    // Each control takes its own enabled state again.
    if (enabled_again) apply_enabled_subtree(node);
    needs_layout_ = true;
    return true;
}

void Tree::release_native_views(const std::vector<NodeId>& ids) {
    for (NodeId id : ids) {
        if (const Node* n = nodes_.get(id); n && n->native_view) {
            ViewRef held = n->native_view;  // retained and released again
        }
    }
}

void Tree::set_children(NodeId node, std::vector<NodeId> children) {
    Node* n = nodes_.get(node);
    if (!n) {
        needs_layout_ = true;
        return;
    }
    if (children == n->children) return;
    // Only a reordering of the node's current children is taken: ids that
    // are dead, repeated or not children of this node would put a node
    // under two parents and are dropped; a current child the list omits
    // stays (at the end), so removing this node still reaches it.
    std::unordered_set<NodeId, NodeIdHash> current(n->children.begin(), n->children.end());
    std::unordered_set<NodeId, NodeIdHash> taken;
    std::vector<NodeId> order;
    order.reserve(n->children.size());
    for (NodeId id : children) {
        if (!current.contains(id) || !nodes_.contains(id) || !taken.insert(id).second) continue;
        order.push_back(id);
    }
    for (NodeId id : n->children) {
        if (taken.insert(id).second) order.push_back(id);
    }
    if (order == n->children) return;
    n->children = std::move(order);
    mark_dirty_upward(node);
}

void Tree::remove_node(NodeId node) {
    take_leaving_header_items(node);
    NodeId parent = NodeId::null();
    if (const Node* n = nodes_.get(node)) {
        parent = n->parent;
        if (Node* p = nodes_.get(parent)) std::erase(p->children, node);
    }
    const bool had_parent = !parent.is_null();
    if (had_parent && parent != node) detach_native_tops(native_ancestor(parent), node);
    const std::exception_ptr failure = remove_subtree(node);
    if (had_parent) mark_dirty_upward(parent);
    needs_layout_ = true;
    if (failure) std::rethrow_exception(failure);
}

void Tree::take_leaving_header_items(NodeId node) {
    CoreState* state = try_core_state();
    if (!state || state->toolbar.shown.borrow()->empty()) return;
    const auto within = [&](NodeId bar) {
        for (NodeId at = bar; !at.is_null();) {
            if (at == node) return true;
            const Node* n = nodes_.get(at);
            if (!n || n->parent == at) return false;
            at = n->parent;
        }
        return false;
    };
    // The backend's bar is its window's and outlives this node: what the
    // node's bar put there goes now, while its view still reaches the window.
    for (auto& [bar, ids] : take_leaving_bars(within)) {
        const Node* n = nodes_.get(bar);
        if (!n || !n->native_view || ids.empty()) continue;
        std::vector<HeaderOp> ops;
        ops.reserve(ids.size());
        for (std::string& id : ids) ops.emplace_back().value.emplace<HeaderOp::Remove>(std::move(id));
        const ViewRef view = n->native_view;
        backend_->set_header_items(view, ops);
    }
}

std::exception_ptr Tree::remove_subtree(NodeId start) {
    CoreState* state = try_core_state();
    std::vector<NodeId> stack{start};
    // A row's cleanup (application code) that throws must not stop the
    // removal halfway, which would leave the rest of the subtree in the
    // store, detached from everything: the first failure waits for the end.
    std::exception_ptr failure;
    auto drop_cells = [&](std::unordered_map<NodeId, std::shared_ptr<CellHost>, NodeIdHash>& table,
                          NodeId id) {
        auto it = table.find(id);
        if (it == table.end()) return;
        std::shared_ptr<CellHost> host = std::move(it->second);
        table.erase(it);
        if (!host) return;
        for (const CellHost::Cell& cell : host->cells()) {
            if (state && state->reactive.dispose_owner) {
                try {
                    state->reactive.dispose_owner(cell.owner);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
            cell_owner_.erase(cell.root);
            stack.push_back(cell.root);
        }
    };
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (auto it = popovers_.find(id); it != popovers_.end()) {
            const NodeId content = it->second;
            popovers_.erase(it);
            std::erase_if(roots_, [&](const RootEntry& e) { return e.root == content; });
            note_lookup_change();
            if (const Node* c = nodes_.get(content); c && c->native_view) {
                backend_->dismiss_popover(c->native_view);
            }
            stack.push_back(content);
        }
        context_menus_.erase(id);
        lent_accessibility_.erase(id);
        shared_callbacks_.erase(id);
        drop_cells(lists_, id);
        drop_cells(tree_lists_, id);

        std::optional<Node> removed = nodes_.remove(id);
        if (!removed) continue;
        note_lookup_change();
        forget_element_ids(id, *removed);
        removed->handlers.reset();
        gestures_.erase(id);
        forget_gesture_state(id);
        disabled_roots_.erase(id);
        hit_slops_.erase(id);
        drop_targets_.erase(id);
        outer_of_.erase(id);
        inner_of_.erase(id);
        cell_bindings_.erase(id);
        cell_owner_.erase(id);
        direction_overrides_.erase(id);
        applied_directions_.erase(id);
        if (state && state->services.spec_node_sets_forget) {
            state->services.spec_node_sets_forget(id.packed());
        }
        forget_toolbar_target(id);
        forget_node_alignment(id);
        if (removed->animation && animated_count_ > 0) --animated_count_;
        if (removed->native_view) {
            if (removed->kind == "vesk.list_cell") {
                removed->native_view.reset();  // the native list owns the row
            } else {
                retired_views_.push_back(RetiredView{removed->kind, std::move(removed->native_view)});
            }
        }
        for (NodeId child : removed->children) stack.push_back(child);
    }
    return failure;
}

bool Tree::contains(NodeId node) const { return nodes_.contains(node); }

bool Tree::lies_under(NodeId candidate, NodeId top) const {
    NodeId current = candidate;
    for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
        if (current == top) return true;
        const Node* n = nodes_.get(current);
        if (!n || n->parent.is_null() || n->parent == current) return false;
        current = n->parent;
    }
    return false;
}

// --- Enabled state -------------------------------------------------------------

bool Tree::disabled_on_way_up(NodeId node, bool stop_at_widget) const {
    if (disabled_roots_.empty()) return false;
    NodeId current = node;
    while (const Node* n = nodes_.get(current)) {
        if (disabled_roots_.contains(current)) return true;
        if (n->parent.is_null() || n->parent == current) break;
        current = n->parent;
        if (stop_at_widget) {
            const Node* above = nodes_.get(current);
            if (!above || above->native_view) break;
        }
    }
    return false;
}

bool Tree::in_disabled_subtree(NodeId node) const { return disabled_on_way_up(node, false); }

bool Tree::widget_disabled_directly(NodeId node) const { return disabled_on_way_up(node, true); }

std::optional<std::any> Tree::enabled_update_for_kind(std::string_view kind, bool enabled) {
    if (kind == "vesk.text_field") return std::any(TextFieldUpdate{TextFieldUpdate::Enabled{enabled}});
    if (kind == "vesk.button") return std::any(ButtonUpdate{ButtonUpdate::Enabled{enabled}});
    if (kind == "vesk.toggle") return std::any(ToggleUpdate{ToggleUpdate::Enabled{enabled}});
    if (kind == "vesk.slider") return std::any(SliderUpdate{SliderUpdate::Enabled{enabled}});
    if (kind == "vesk.picker") return std::any(PickerUpdate{PickerUpdate::Enabled{enabled}});
    if (kind == "vesk.piece.datepicker") return std::any(DateUpdate{DateUpdate::Enabled{enabled}});
    return std::nullopt;
}

namespace {

// Whether `update` is a U that sets its widget enabled; none when it is no U.
template <typename U>
std::optional<bool> sets_enabled(const std::any& update) {
    const auto* u = std::any_cast<U>(&update);
    if (u == nullptr) return std::nullopt;
    const auto* e = std::get_if<typename U::Enabled>(&u->value);
    return e != nullptr && e->enabled;
}

}  // namespace

bool Tree::update_enables_widget(const std::any& update) {
    for (auto check : {sets_enabled<ButtonUpdate>, sets_enabled<ToggleUpdate>, sets_enabled<SliderUpdate>,
                       sets_enabled<PickerUpdate>, sets_enabled<TextFieldUpdate>, sets_enabled<DateUpdate>})
        if (auto enabled = check(update)) return *enabled;
    return false;
}

void Tree::apply_enabled_subtree(NodeId start) {
    std::vector<NodeId> stack{start};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        const Node* n = nodes_.get(id);
        if (!n) continue;
        if (n->native_view) {
            const bool enabled = n->enabled && !in_disabled_subtree(id);
            if (auto update = enabled_update_for_kind(n->kind, enabled)) {
                ViewRef view = n->native_view;
                const std::string kind = n->kind;
                backend_->update_view(view, kind, *update, nullptr);
            }
        }
        n = nodes_.get(id);
        if (!n) continue;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
}

void Tree::set_enabled(NodeId node, bool enabled) {
    if (!nodes_.contains(node)) return;
    const bool changed = enabled ? disabled_roots_.erase(node) > 0 : disabled_roots_.insert(node).second;
    if (!changed) return;
    std::vector<NodeId> tops;
    native_top_nodes(node, tops);
    for (NodeId top : tops) {
        // Only the disabled subtrees between the widget and the widget
        // around it count: a disabled ancestor above that one disables this
        // widget through it, and would otherwise leave this one disabled
        // after it is enabled again itself.
        if (const Node* t = nodes_.get(top); t && t->native_view) {
            backend_->set_enabled(t->native_view, !widget_disabled_directly(top));
        }
    }
    apply_enabled_subtree(node);
}

bool Tree::is_disabled(NodeId node) const { return in_disabled_subtree(node); }

}  // namespace vesk_core
