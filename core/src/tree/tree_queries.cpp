// Queries, identity, aliases and handlers of the element tree.
#include <algorithm>
#include <bit>

#include "vesk/core/core_state.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/tree/tree.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

// Applies a sparse update: only what the update carries replaces the record. Role 0 and tristate 2
// stand for not given, so a tristate of 1 survives an update of 2 but becomes 0 on an update of 0.
// The two flags are combined with OR and can therefore be raised here but never lowered.
void merge_accessibility(AccessibilityRecord& record, const AccessibilityRecord& update) {
    if (update.label) record.label = update.label;
    if (update.description) record.description = update.description;
    if (update.value_text) record.value_text = update.value_text;
    if (update.identifier) record.identifier = update.identifier;
    // The qualifier belongs to the role and moves only with it; a qualifier that arrives with role
    // 0 is ignored.
    if (update.role != 0) {
        record.role = update.role;
        record.role_qualifier = update.role_qualifier;
    }
    record.flag_a |= update.flag_a;
    record.flag_b |= update.flag_b;
    if (update.tristate_a != 2) record.tristate_a = update.tristate_a;
    if (update.tristate_b != 2) record.tristate_b = update.tristate_b;
}

// A missing node and a node without children both count 0; use contains to tell them apart.
std::uint64_t Tree::child_count(NodeId node) const {
    const Node* n = nodes_.get(node);
    return n ? n->children.size() : 0;
}

std::optional<NodeId> Tree::first_child(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n || n->children.empty()) return std::nullopt;
    return n->children.front();
}

// A null parent and a node that is its own parent both read as no parent, so a caller climbing
// with this stops at either form of top.
std::optional<NodeId> Tree::parent(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n || n->parent.is_null() || n->parent == node) return std::nullopt;
    return n->parent;
}

std::optional<std::string> Tree::kind(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    return n->kind;
}

std::optional<std::string> Tree::element_id(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    return n->element_id;
}

ViewRef Tree::native_view(NodeId node) const {
    const Node* n = nodes_.get(node);
    return n ? n->native_view : nullptr;
}

// Empty both for a missing node and for one that has no frame yet.
std::optional<Frame> Tree::frame(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    return n->frame;
}

std::optional<WidgetState> Tree::widget_state(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    WidgetState state;
    state.text_style = n->text_style;
    state.text = n->text;
    state.tooltip = n->tooltip;
    state.value = n->value;
    state.selected = n->selected;
    state.options = n->options;
    state.checked = n->checked;
    // A widget counts as enabled only if its own flag is set and it is in no disabled subtree. The
    // flag alone records what was asked of the widget, so it can be true while this is false.
    state.enabled = n->enabled && !in_disabled_subtree(node);
    state.pressed = n->pressed;
    state.secure = n->secure;
    return state;
}

// Same rule as in widget_state, without copying the text and the options.
std::optional<bool> Tree::enabled_state(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    return n->enabled && !in_disabled_subtree(node);
}

std::optional<AccessibilityRecord> Tree::accessibility(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return std::nullopt;
    return n->accessibility;
}

std::optional<ViewSnapshot> Tree::snapshot_view(NodeId node) {
    const Node* n = nodes_.get(node);
    if (!n || !n->native_view) return std::nullopt;
    ViewRef view = n->native_view;
    return backend_->snapshot_view(view);
}

// Climbs from the node to the top and combines what the backend shows for each native view on the
// way. Opacities multiply, so 0.5 inside 0.8 gives 0.4; translations add up; the nearest
// background wins. The frame is taken from the node's own view only, so a node without one leaves
// it unset.
std::optional<DisplayedState> Tree::displayed_state(NodeId node) {
    if (!nodes_.contains(node)) return std::nullopt;
    DisplayedState out;
    bool own = true;
    NodeId current = node;
    while (const Node* n = nodes_.get(current)) {
        if (n->native_view) {
            ViewRef view = n->native_view;
            const ViewDisplayState s = backend_->displayed_state(view);
            if (s.opacity) out.opacity = out.opacity.value_or(1.0) * *s.opacity;
            if (own) out.frame = s.frame;
            if (s.translation) {
                Point sum = out.offset.value_or(Point{});
                out.offset = Point{sum.x + s.translation->x, sum.y + s.translation->y};
            }
            if (!out.background && s.background) out.background = s.background;
        }
        own = false;
        // The node is looked up again because the backend call came in between, and the earlier
        // pointer may no longer be good.
        n = nodes_.get(current);
        if (!n || n->parent.is_null() || n->parent == current) break;
        current = n->parent;
    }
    return out;
}

// Works in two passes: the nodes with an element id and a native view are picked first, and the
// backend is asked afterwards, so no backend call happens while nodes_ is being walked. A node
// that disappears before its turn ends is left out of the result.
std::vector<NodeSnapshot> Tree::iter_nodes() {
    std::vector<std::pair<NodeId, ViewRef>> picked;
    nodes_.for_each([&](NodeId id, Node& n) {
        if (n.element_id && n.native_view) picked.emplace_back(id, n.native_view);
    });
    std::vector<NodeSnapshot> out;
    out.reserve(picked.size());
    for (auto& [id, view] : picked) {
        const ViewSnapshot native = backend_->snapshot_view(view);
        const Node* n = nodes_.get(id);
        if (!n) continue;
        out.push_back(NodeSnapshot{id, n->element_id.value_or(""), n->accessibility, n->kind, native});
    }
    return out;
}

// The first entry of roots_ is the main window's. Callers need not test the result, since an empty
// list is fatal here.
NodeId Tree::main_root() const {
    if (roots_.empty()) vesk_process::fatal("vesk: the tree has no window roots");
    return roots_[0].root;
}

namespace {

// The entries a search of a set of `size` looks at, at most.
std::uint64_t search_steps(std::size_t size) { return std::bit_width(size) + 1; }

}  // namespace

void Tree::index_element_id(const std::string& id, NodeId node) {
    // Announces the change to the lookup side first, so that an answer remembered by
    // find_by_element_id from before the change is not used again.
    note_lookup_change();
    IdCandidates& nodes = element_id_index_[id];
    // Counted on the size before the insert, which is the set that the insert has to search.
    element_id_index_steps_ += search_steps(nodes.size());
    nodes.insert(node);
}

void Tree::unindex_element_id(const std::string& id, NodeId node) {
    note_lookup_change();
    auto entry = element_id_index_.find(id);
    if (entry == element_id_index_.end()) return;
    element_id_index_steps_ += search_steps(entry->second.size());
    entry->second.erase(node);
    // An id without candidates loses its entry, so the index does not fill up with empty sets as
    // ids come and go.
    if (entry->second.empty()) element_id_index_.erase(entry);
}

// Works from the removed node's record instead of looking the node up, so it can be used when
// nodes_ no longer has it. If two of the ids carry the same text, the second pass finds nothing
// left to remove.
void Tree::forget_element_ids(NodeId node, const Node& removed) {
    for (const std::optional<std::string>* id : {&removed.element_id, &removed.piece_id, &removed.stashed_element_id}) {
        if (*id) unindex_element_id(**id, node);
    }
}

// Remembers the last lookup only. It is reused while the generation, the active window and the id
// all match, and an empty answer is remembered like any other.
std::optional<NodeId> Tree::find_by_element_id(std::string_view id) const {
    const std::optional<std::uint64_t> active = active_window_root();
    LookupMemo& memo = lookup_memo_;
    if (memo.generation == lookup_generation_ && memo.active_window == active && memo.id == id) {
        return memo.answer;
    }
    bool asked_lists = false;
    std::optional<NodeId> answer = find_by_element_id_uncached(id, asked_lists);
    if (asked_lists) {
        // An answer that depended on which list owns a cell is not kept, and whatever the memo
        // held is dropped too. Generation 0 marks the memo as empty, which relies on
        // lookup_generation_ never being 0.
        memo.generation = 0;
    } else {
        memo.id.assign(id);
        memo.active_window = active;
        memo.answer = answer;
        memo.generation = lookup_generation_;
    }
    return answer;
}

namespace {

// Whether a node (if it still exists) carries the id as its element or
// piece id: the index keeps candidates that no longer do.
bool carries_id(const Node* n, std::string_view id) {
    return n != nullptr && ((n->element_id && *n->element_id == id) || (n->piece_id && *n->piece_id == id));
}

}  // namespace

// Several nodes may carry one id. The first candidate whose climb ends at the active window's root
// wins, or at the main root when no window is active. If "save" exists in windows A and B and B is
// active, B's node is returned even if A's comes first in slot order.
std::optional<NodeId> Tree::find_by_element_id_uncached(std::string_view id, bool& asked_lists) const {
    NodeId target = main_root();
    if (auto active = active_window_root()) {
        NodeId a = NodeId::unpack(*active);
        // The lowest version bit is set before the id is compared with the root ids: version 4
        // becomes 5, and 5 stays 5.
        a.version |= 1;
        target = a;
    }
    auto indexed = element_id_index_.find(std::string(id));
    if (indexed == element_id_index_.end()) return std::nullopt;
    // The candidates that still carry the id, in slot order.
    IdCandidates& candidates = indexed->second;
    // Stale candidates are dropped here, not at the moment of a rename. Stashed ids do not count
    // as carried, so a parked cell's nodes go too and must be indexed again to be found later.
    std::erase_if(candidates, [&](NodeId candidate) { return !carries_id(nodes_.get(candidate), id); });
    if (candidates.empty()) {
        element_id_index_.erase(indexed);
        return std::nullopt;
    }
    for (const NodeId match : candidates) {
        NodeId current = match;
        // The limit ends the climb if the parent and list links ever form a loop.
        for (int steps = 0; steps < 1'000'000; ++steps) {
            const Node* c = nodes_.get(current);
            if (!c) break;
            auto entry = std::find_if(roots_.begin(), roots_.end(),
                                      [&](const RootEntry& e) { return e.root == current; });
            if (entry != roots_.end()) {
                // Any window root ends the climb. If it is another window's, the next candidate
                // gets its turn.
                if (current == target) return match;
                break;
            }
            if (c->parent.is_null() && c->kind == "vesk.list_cell") {
                // A list cell has no parent link, so the climb goes on at the list that owns it.
                // The flag is set before asking, so an answer is kept out of the memo even when no
                // owner is found.
                asked_lists = true;
                auto owner = owning_list(current);
                if (!owner) break;
                current = *owner;
                continue;
            }
            if (c->parent.is_null() || c->parent == current) break;
            current = c->parent;
        }
    }
    // No candidate sits in the target window, so the first in slot order is returned, be it in
    // another window or detached. The set is not empty at this point.
    return *candidates.begin();
}

// Descends through wrappers with exactly one child until a node has a native view. It looks at 16
// nodes at most, the starting one included, and gives up at a branch or at a leaf without a view,
// because neither names one view that stands for the node.
std::optional<NodeId> Tree::native_node(NodeId node) const {
    NodeId current = node;
    for (int looked = 0; looked < 16; ++looked) {
        const Node* n = nodes_.get(current);
        if (!n) return std::nullopt;
        if (n->native_view) return current;
        if (n->children.size() != 1) return std::nullopt;
        current = n->children.front();
    }
    return std::nullopt;
}

// Collects the parents that merely wrap the node, nearest first: no native view and a single
// child. The node itself is not listed, the chain holds 16 entries at most, and a parent link
// leading back to the node ends it.
std::vector<NodeId> Tree::wrapper_chain(NodeId node) const {
    std::vector<NodeId> chain;
    NodeId current = node;
    while (chain.size() < 16) {
        const Node* n = nodes_.get(current);
        if (!n || n->parent.is_null() || n->parent == current || n->parent == node) break;
        const Node* p = nodes_.get(n->parent);
        if (!p || p->native_view || p->children.size() != 1) break;
        chain.push_back(n->parent);
        current = n->parent;
    }
    return chain;
}

// Records only the way from inner to outer, which outer_alias reads. resolve_alias uses the other
// map and does not see this entry; link_nodes fills both.
void Tree::set_alias(NodeId inner, NodeId outer) {
    if (inner != outer) outer_of_[inner] = outer;
}

std::optional<NodeId> Tree::outer_alias(NodeId inner) const {
    auto it = outer_of_.find(inner);
    if (it == outer_of_.end()) return std::nullopt;
    return it->second;
}

void Tree::link_nodes(NodeId outer, NodeId inner) {
    if (inner == outer) return;
    inner_of_[outer] = inner;
    outer_of_[inner] = outer;
}

// Follows one link only: with A linked to B and B to C, A resolves to B. A link to a node that has
// left the tree is ignored and the given node is returned.
NodeId Tree::resolve_alias(NodeId node) const {
    auto it = inner_of_.find(node);
    if (it != inner_of_.end() && nodes_.contains(it->second)) return it->second;
    return node;
}

// Binds the nearest list cell at or above the node to it, replacing that cell's earlier binding.
// Without a cell above, nothing is recorded.
void Tree::bind_list_cell(NodeId node) {
    NodeId current = node;
    while (const Node* n = nodes_.get(current)) {
        if (n->kind == "vesk.list_cell") {
            cell_bindings_[current] = node;
            return;
        }
        if (n->parent.is_null() || n->parent == current) return;
        current = n->parent;
    }
}

void Tree::set_element_id(NodeId node, std::string id) {
    Node* n = nodes_.get(node);
    if (!n) return;
    mounted_ids_.insert(std::string(element_id_name(id)));
    AccessibilityRecord update;
    // Copied now, because the id is moved into the node before the accessibility record is merged.
    update.identifier = id;
    // The piece id may carry the same text: the node stays listed under it.
    if (n->element_id && n->element_id != n->piece_id) unindex_element_id(*n->element_id, node);
    // The old id is taken out first and the new one put in after, so setting the same id again
    // leaves the node listed.
    index_element_id(id, node);
    n->element_id = std::move(id);
    merge_accessibility(n->accessibility, update);
    if (n->native_view) {
        ViewRef view = n->native_view;
        // Record and tooltip are copied before the backend is called, and the node pointer is not
        // used after that, so the calls may change the tree.
        const AccessibilityRecord record = n->accessibility;
        const bool reapply_tooltip = n->has_tooltip != 0;
        const std::string tooltip = n->tooltip.value_or("");
        backend_->set_accessible_identity(view, record);
        if (reapply_tooltip) backend_->set_tooltip(view, tooltip);
    }
}

// Indexes the node under a second id, which find_by_element_id accepts like the first. Neither the
// accessibility record nor the backend hears of it.
void Tree::set_piece_id(NodeId node, std::string id) {
    Node* n = nodes_.get(node);
    if (!n) return;
    mounted_ids_.insert(std::string(element_id_name(id)));
    if (n->piece_id && n->piece_id != n->element_id) unindex_element_id(*n->piece_id, node);
    index_element_id(id, node);
    n->piece_id = std::move(id);
}

// The setters only add names to this set, so a name stays listed after its node was given another
// id.
std::vector<std::string> Tree::mounted_id_names() const {
    return {mounted_ids_.begin(), mounted_ids_.end()};
}

std::vector<std::string> Tree::mounted_element_ids() const {
    // The index keeps stale candidates (a node renamed, a cell's ids
    // stashed while it is parked) until a lookup drops them: an id is
    // listed only while one of its candidates still carries it, as
    // find_by_element_id decides.
    std::vector<std::string> out;
    for (const auto& [id, candidates] : element_id_index_) {
        const bool carried = std::any_of(candidates.begin(), candidates.end(),
                                         [&](NodeId candidate) { return carries_id(nodes_.get(candidate), id); });
        if (carried) out.push_back(id);
    }
    // Sorting makes the result independent of the order in which the index holds its entries.
    std::sort(out.begin(), out.end());
    return out;
}

void Tree::add_handler(NodeId node, NodeHandler handler) {
    Node* n = nodes_.get(node);
    if (!n || !handler) return;
    // A list a delivery still holds stays as it is; nobody else holds one
    // that the tree alone references.
    if (!n->handlers) {
        n->handlers = std::make_shared<std::vector<NodeHandler>>();
    } else if (n->handlers.use_count() != 1) {
        // If a delivery holds a list of two handlers while a third is added, it goes on with its
        // two; the node gets a new list of three.
        n->handlers = std::make_shared<std::vector<NodeHandler>>(*n->handlers);
    }
    n->handlers->push_back(std::move(handler));
}

std::vector<NodeHandler> Tree::handlers(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n || !n->handlers) return {};
    return *n->handlers;
}

// Shares the list instead of copying it. As long as the caller keeps the pointer, add_handler
// writes to a fresh copy.
std::shared_ptr<const std::vector<NodeHandler>> Tree::handler_list(NodeId node) const {
    const Node* n = nodes_.get(node);
    if (!n) return nullptr;
    return n->handlers;
}

// Starts with the node's own origin and adds the origin of each native view between it and the
// ancestor. The result is empty if the climb reaches the top without meeting the ancestor, or if
// either end has no frame.
std::optional<Point> Tree::offset_in(NodeId node, NodeId ancestor) const {
    const Node* n = nodes_.get(node);
    if (!n || !n->frame || !nodes_.contains(ancestor)) return std::nullopt;
    Point offset{n->frame->x, n->frame->y};
    NodeId current = n->parent;
    while (true) {
        if (current == ancestor) {
            // A layout ancestor shares its native ancestor's coordinates
            // with the node: its own origin is taken off.
            const Node* a = nodes_.get(ancestor);
            if (!a || !a->frame) return std::nullopt;
            // A node at (30, 40) directly in a layout ancestor at (10, 10) gives (20, 30). With a
            // native ancestor it stays (30, 40), because the frame is already relative to that
            // view.
            if (!a->native_view) {
                offset.x -= a->frame->x;
                offset.y -= a->frame->y;
            }
            return offset;
        }
        const Node* c = nodes_.get(current);
        if (!c) return std::nullopt;
        if (c->native_view && c->frame) {
            offset.x += c->frame->x;
            offset.y += c->frame->y;
        }
        if (c->parent.is_null() || c->parent == current) return std::nullopt;
        current = c->parent;
    }
}

}  // namespace vesk_core
