// Tree lists: registration, cells and commands of "vesk.tree" nodes.

#include "vesk/core/tree_driver/tree_list.h"

#include <exception>
#include <unordered_map>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace detail {

// Connects a tree list's native rows to nodes in the element tree. register_tree stores the
// configuration and hands the backend a set of callbacks; a bind then makes or finds the row's
// cell node, builds or rebinds its content, lets reactive work run and lays the cell out.
// Unbinding keeps the cell for reuse, while releasing it removes the record and its nodes. Native
// rows are known by their view pointer, and numbers handed out per bind, unbind and release let a
// late bind see that it has been overtaken. Commands such as reload, selection and reveal go
// straight to the native view as updates.
struct TreeCellRecord {
    // The last width given through layout_tree_cell; relayout_tree_cell prefers it to its other
    // sources.
    std::optional<double> offered_width;
    // Once set, it decides the row's height ahead of both the fixed and the measured height.
    std::optional<double> offered_height;
    // Compared with the next width to decide whether the cell's measurements still hold.
    std::optional<double> laid_out_width;
    // What tree_cell_height answers; empty until the first layout and after
    // forget_measured_heights.
    std::optional<double> height;
    NodeId cell;
    OwnerKey owner;
    std::function<void(std::uint64_t)> rebind;
    ViewRef handle;
};

class TreeListState final : public CellHost {
public:
    std::shared_ptr<const TreeListConfig> config;
    std::unordered_map<const View*, TreeCellRecord> cells_by_handle;

    // The cells come out in the map's order, which is unspecified; callers must not read row order
    // from it.
    std::vector<Cell> cells() const override {
        std::vector<Cell> out;
        for (const auto& [k, r] : cells_by_handle) out.push_back(Cell{r.owner, r.cell, r.handle, true, kCellItem});
        return out;
    }
    // Clearing the width as well makes the next layout drop the cell's cached measurements. The
    // offered sizes stay.
    void forget_measured_heights() override {
        for (auto& [k, r] : cells_by_handle) {
            r.height.reset();
            r.laid_out_width.reset();
        }
    }
    // The pointer goes into the map. It survives other insertions but not the erasing of this
    // record, so look it up again after a call that may release cells.
    TreeCellRecord* record(const ViewRef& handle) {
        auto it = cells_by_handle.find(handle.get());
        return it == cells_by_handle.end() ? nullptr : &it->second;
    }
};

}  // namespace detail

namespace {

detail::TreeListState* tree_state_of(Tree& tree, NodeId node) {
    auto it = tree.tree_list_hosts().find(node);
    if (it == tree.tree_list_hosts().end()) return nullptr;
    // Gives null for a null host and for a host of another type, so callers need one check.
    return dynamic_cast<detail::TreeListState*>(it->second.get());
}

// The newest bind or unbind per native cell, as for plain lists: a bind
// deferred while the tree was taken runs only if nothing newer reached it.
struct TreeBindContext {
    NodeId node;
    std::shared_ptr<const TreeListConfig> config;
    std::unordered_map<const View*, std::uint64_t> latest;
    // Starts at 1 because a missing entry in latest reads as 0, which must not match a number
    // handed out.
    std::uint64_t next = 1;
};

// A known cell is rebound to the key, a new one is built and then registered. The tree is taken
// separately for each step, so rebind and build_row run outside these accesses and may use the
// tree themselves.
void bind_now(const std::shared_ptr<TreeBindContext>& ctx, const ViewRef& cell, TreeKey key) {
    const NodeId node = ctx->node;
    auto made = try_with_tree([&](ElementTree& t) { return t.make_tree_cell(node, cell); });
    // The tree could not be reached, or could not make the cell, so the row is left unbound.
    if (!made) return;
    if (made->rebind) {
        if (*made->rebind) (*made->rebind)(key);
    } else {
        RowContent content;
        // As for plain lists: a row that throws as it is built takes its
        // unrecorded cell node, and what it built there, with it.
        try {
            // Without build_row the row gets an owner of its own and a rebind that does nothing.
            content = ctx->config->build_row ? ctx->config->build_row(key, made->cell)
                                             : RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}};
        } catch (...) {
            (void)try_with_tree([&](ElementTree& t) { t.remove_node(made->cell); });
            throw;
        }
        auto shared = std::make_shared<RowContent>(std::move(content));
        with_tree([&](ElementTree& t) { t.register_tree_cell(node, cell, made->cell, shared); });
    }
    // Runs before the layout so that changes caused by the new key are in the nodes when the row
    // is measured.
    if (CoreState* s = try_core_state(); s && s->reactive.run_turn) s->reactive.run_turn();
    with_tree([&](ElementTree& t) { t.relayout_tree_cell(node, cell); });
}

void bind_row(const std::shared_ptr<TreeBindContext>& ctx, const ViewRef& cell, TreeKey key) {
    // The number is taken before anything can defer the bind. If a bind gets 1 and waits, and an
    // unbind then takes 2, the waiting bind finds 2 instead of 1 and stops.
    const std::uint64_t seq = ctx->latest[cell.get()] = ctx->next++;
    CoreState* state = try_core_state();
    if (!state || !state->tree) return;
    if (state->tree_guard != 0) {
        // A posted bind must not keep the context alive; if the callbacks are gone by then, it
        // does nothing.
        std::weak_ptr<TreeBindContext> weak = ctx;
        run_or_post_callback([weak, cell, key, seq] {
            auto c = weak.lock();
            if (!c || c->latest[cell.get()] != seq) return;
            bind_now(c, cell, key);
        });
        return;
    }
    bind_now(ctx, cell, key);
}

std::shared_ptr<TreeListCallbacks> build_tree_callbacks(NodeId node, std::shared_ptr<const TreeListConfig> config) {
    auto cb = std::make_shared<TreeListCallbacks>();
    auto ctx = std::make_shared<TreeBindContext>();
    ctx->node = node;
    ctx->config = config;
    cb->child_count = config->child_count;
    cb->child_at = config->child_at;
    cb->has_children = config->has_children;
    cb->unselectable = config->unselectable;
    cb->fifth = config->fifth;
    cb->bind_row = [ctx](const ViewRef& cell, TreeKey key) { bind_row(ctx, cell, key); };
    // Taking a new number cancels a bind still waiting for this cell, even if the tree cannot be
    // reached now.
    cb->unbind = [ctx](const ViewRef& cell) {
        ctx->latest[cell.get()] = ctx->next++;
        try_with_tree([&](ElementTree& t) { t.unbind_tree_cell(ctx->node, cell); });
    };
    // Without this every holder the backend ever made, one set per reload
    // of the native rows, would keep its row's nodes for the tree's life.
    cb->release = [ctx](const ViewRef& cell) {
        // The number is raised at once, and the entry erased only when the callback runs. A bind
        // still waiting after that reads 0 and stops as well.
        ctx->latest[cell.get()] = ctx->next++;
        const NodeId n = ctx->node;
        run_or_post_callback([ctx, n, cell] {
            ctx->latest.erase(cell.get());
            try_with_tree([&](ElementTree& t) {
                // release_tree_cell is called on Tree itself, hence the cast from the interface.
                if (auto* tree = dynamic_cast<Tree*>(&t)) tree->release_tree_cell(n, cell);
            });
        });
    };
    cb->layout_at_width = [node](const ViewRef& cell, double width) {
        try_with_tree([&](ElementTree& t) { t.layout_tree_cell(node, cell, width); });
    };
    cb->layout_at_size = [node](const ViewRef& cell, double width, double height) {
        try_with_tree([&](ElementTree& t) { t.layout_tree_cell_sized(node, cell, width, height); });
    };
    cb->cell_height = [node](const ViewRef& cell) -> std::optional<double> {
        // Two levels of optional fold into one: no access to the tree and no height yet both
        // answer with nothing.
        auto h = try_with_tree([&](ElementTree& t) { return t.tree_cell_height(node, cell); });
        return h ? *h : std::nullopt;
    };
    cb->row_text = config->row_text;
    cb->extra = config->extra;
    cb->move_guard = config->move_guard;
    cb->move = config->move;
    return cb;
}

}  // namespace

// Replaces an earlier registration in a fixed order: release the old cells, store the new state,
// configure the backend, then pass on the first failure. A null configuration leaves the earlier
// registration as it was.
void Tree::register_tree(NodeId node, std::shared_ptr<const TreeListConfig> config) {
    if (!config) return;
    // Cells of an earlier registration share native rows with the new
    // one's: release them instead of leaving their nodes behind. A row whose
    // cleanup throws keeps neither the other cells nor the new registration
    // from their turn; the first failure travels on once all is done.
    std::exception_ptr failure;
    if (auto* old = tree_state_of(*this, node)) {
        std::vector<detail::TreeCellRecord> records;
        for (auto& [h, r] : old->cells_by_handle) records.push_back(r);
        // The map is emptied before any cell is released, so cleanup code that reaches this list
        // finds none of the cells being taken down.
        old->cells_by_handle.clear();
        for (const auto& r : records) {
            try {
                release_cell_node(r.cell, r.owner);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    // Looked up after the releases, whose cleanup may have changed the tree. A node without a view
    // keeps the registration, but no backend is configured here.
    if (const Node* n = nodes_.get(node)) {
        auto state = std::make_shared<detail::TreeListState>();
        state->config = config;
        tree_lists_[node] = state;
        auto callbacks = build_tree_callbacks(node, config);
        if (n->native_view) backend_->configure_tree(n->native_view, std::move(callbacks));
    }
    if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<const TreeListConfig> Tree::tree_config(NodeId node) {
    auto* s = tree_state_of(*this, node);
    return s ? s->config : nullptr;
}

// For a known row, brings back the ids that unbind_tree_cell set aside and returns its rebind
// function. For a new row it returns an empty rebind, which tells bind_now to build the content.
MadeCell Tree::make_tree_cell(NodeId node, const ViewRef& handle) {
    auto* s = tree_state_of(*this, node);
    if (s) {
        if (auto* r = s->record(handle)) {
            restore_element_ids(r->cell);
            return MadeCell{r->rebind, r->cell};
        }
    }
    const NodeId cell = create_node("vesk.list_cell", std::any{}, std::make_shared<DefaultLayout>(), LayoutParams{},
                                    false, true, vesk_reactive::Owner::create());
    if (Node* c = nodes_.get(cell)) c->native_view = backend_->retain_view(handle);
    // Indexed before the content is built, so nodes made inside the row can already find their
    // list and its direction.
    if (s) note_cell_root(node, cell);
    return MadeCell{std::nullopt, cell};
}

void Tree::register_tree_cell(NodeId node, const ViewRef& handle, NodeId cell, std::shared_ptr<RowContent> content) {
    auto* s = tree_state_of(*this, node);
    // If the tree list lost its state while the row was being built, the cell is not recorded.
    if (!s || !content) return;
    detail::TreeCellRecord r;
    r.cell = cell;
    r.owner = content->owner;
    r.rebind = content->rebind;
    r.handle = handle;
    s->cells_by_handle[handle.get()] = std::move(r);
    note_cell_root(node, cell);
}

// Height comes from the offered height first, then from the configured one in mode 0, and
// otherwise from measuring at this width. With width 300, mode 0 and a row height of 24 the frame
// is 300 by 24; an offered height of 40 makes it 300 by 40.
void Tree::layout_tree_cell_at(NodeId node, const ViewRef& handle, double width) {
    auto* s = tree_state_of(*this, node);
    auto* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    if (!r->laid_out_width || *r->laid_out_width != width) {
        invalidate_measurements(r->cell);
        r->laid_out_width = width;
    }
    double height = 0;
    if (r->offered_height) {
        height = *r->offered_height;
    } else if (s->config->row_height_mode == 0) {
        height = s->config->row_height;
    } else {
        height = measure_cached(*this, r->cell, SizeProposal{width, std::nullopt}).height;
    }
    // Measuring may run code that drops the record, so the pointer is fetched again before it is
    // written to.
    r = s->record(handle);
    if (!r) return;
    r->height = height;
    // The id is copied because the record is not touched again once the layout starts.
    const NodeId cell = r->cell;
    layout_node(*this, cell, Frame{0, 0, width, height}, true, 0, 0);
    if (Node* c = nodes_.get(cell)) c->needs_layout = 0;
}

// Chooses a width when the caller has none: the offered one, then the tree list's own frame, then
// the first root, and 0 if there is none of these.
void Tree::relayout_tree_cell(NodeId node, const ViewRef& handle) {
    auto* s = tree_state_of(*this, node);
    auto* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    double width = 0;
    if (r->offered_width) {
        width = *r->offered_width;
    } else if (const Node* n = nodes_.get(node); n && n->frame) {
        width = n->frame->width;
    } else if (!roots_.empty()) {
        width = roots_[0].width;
    }
    layout_tree_cell_at(node, handle, width);
}

void Tree::layout_tree_cell(NodeId node, const ViewRef& handle, double width) {
    auto* s = tree_state_of(*this, node);
    if (auto* r = s ? s->record(handle) : nullptr) r->offered_width = width;
    layout_tree_cell_at(node, handle, width);
}

// The height is stored before the layout so that it takes effect in this pass. Going from 300 by
// 24 to 300 by 40 leaves the width check in layout_tree_cell_at satisfied, so the measurements are
// dropped here instead.
void Tree::layout_tree_cell_sized(NodeId node, const ViewRef& handle, double width, double height) {
    auto* s = tree_state_of(*this, node);
    if (auto* r = s ? s->record(handle) : nullptr) {
        const bool same = r->offered_height && *r->offered_height == height;
        r->offered_height = height;
        if (!same) invalidate_measurements(r->cell);
    }
    layout_tree_cell(node, handle, width);
}

std::optional<double> Tree::tree_cell_height(NodeId node, const ViewRef& handle) {
    auto* s = tree_state_of(*this, node);
    auto* r = s ? s->record(handle) : nullptr;
    return r ? r->height : std::nullopt;
}

// The record and nodes stay for the next bind; only the ids are set aside, so a row out of use
// does not answer to them.
void Tree::unbind_tree_cell(NodeId node, const ViewRef& handle) {
    auto* s = tree_state_of(*this, node);
    if (auto* r = s ? s->record(handle) : nullptr) stash_element_ids(r->cell);
}

void Tree::release_tree_cell(NodeId node, const ViewRef& handle) {
    auto* s = tree_state_of(*this, node);
    auto* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    // Copied because erasing ends the life of the record. Erasing comes before the release, so
    // cleanup code no longer finds this cell.
    const detail::TreeCellRecord gone = *r;
    s->cells_by_handle.erase(handle.get());
    release_cell_node(gone.cell, gone.owner);
}

// Without a native view the update is dropped, not kept for later.
void Tree::send_tree_update(NodeId node, TreeUpdate update) {
    const Node* n = nodes_.get(node);
    if (n && n->native_view) backend_->update_view(n->native_view, "vesk.tree", std::any(std::move(update)), nullptr);
}

void Tree::reload_tree(NodeId node) { send_tree_update(node, TreeUpdate{TreeUpdate::Reload{}}); }

void Tree::set_tree_row_expanded(NodeId node, std::uint64_t key, bool expanded) {
    send_tree_update(node, TreeUpdate{TreeUpdate::SetExpanded{key, expanded}});
}

void Tree::set_tree_selection(NodeId node, const std::vector<std::uint64_t>& keys) {
    send_tree_update(node, TreeUpdate{TreeUpdate::SetSelection{keys}});
}

void Tree::reveal_tree_key(NodeId node, std::uint64_t key) {
    send_tree_update(node, TreeUpdate{TreeUpdate::Reveal{key}});
}

// --- Tree access functions ----------------------------------------------------------

void tree_register_tree(NodeId tree_list, TreeListConfig config) {
    // One shared, constant configuration serves both the tree's state and the backend's callbacks.
    auto shared = std::make_shared<const TreeListConfig>(std::move(config));
    with_tree([&](ElementTree& t) { t.register_tree(tree_list, shared); });
}
void tree_reload_tree(NodeId tree_list) {
    with_tree([&](ElementTree& t) { t.reload_tree(tree_list); });
}
void tree_set_tree_row_expanded(NodeId tree_list, TreeKey key, bool expanded) {
    with_tree([&](ElementTree& t) { t.set_tree_row_expanded(tree_list, key, expanded); });
}
void tree_set_tree_selection(NodeId tree_list, std::vector<TreeKey> keys) {
    with_tree([&](ElementTree& t) { t.set_tree_selection(tree_list, keys); });
}
void tree_reveal_tree_key(NodeId tree_list, TreeKey key) {
    with_tree([&](ElementTree& t) { t.reveal_tree_key(tree_list, key); });
}
// The shared pointer keeps the configuration usable after the tree access ends, even if the tree
// is registered anew.
std::shared_ptr<const TreeListConfig> tree_config_of(NodeId tree_list) {
    return with_tree([&](ElementTree& t) { return t.tree_config(tree_list); });
}
void list_reload_node(NodeId list) {
    with_tree([&](ElementTree& t) { t.list_reload(list); });
}

// The guard and the move run outside the tree access made here, so they may use the tree. A tree
// is movable only with both functions present, and a guard that returns true refuses the move.
vesk_process::Status<std::string> tree_move_row(NodeId tree_list, TreeKey key, bool has_new_parent,
                                                TreeKey new_parent, std::uint64_t index, std::uint64_t extra) {
    auto config = tree_config_of(tree_list);
    if (!config) return vesk_process::Err(std::string("no tree at this node"));
    if (!config->move_guard || !config->move) return vesk_process::Err(std::string("tree is not movable"));
    if (config->move_guard(key, has_new_parent, new_parent, index, extra)) {
        return vesk_process::Err(std::string("move denied by the guard"));
    }
    config->move(key, has_new_parent, new_parent, index, extra);
    return vesk_process::Unit{};
}

}  // namespace vesk_core
