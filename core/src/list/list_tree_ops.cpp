// Tree's list operations: registration, cells, reloads, scrolling and
// selection of "vesk.list" nodes.

#include <cmath>
#include <exception>

#include "list_state.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/layout/layout_engine.h"
#include "vesk/core/tree/tree.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace detail {

// Keeps the native list, the cell records and the cell nodes in step for each registered list. A
// cell is made by make_list_cell, recorded by register_list_cell, then measured, unbound, reused
// and at last released; its record is found by the native view's address. The list's ListState
// holds config, layout and records, and is looked up anew by each operation. Changes to the rows
// mark the layout dirty before the native list is told, and then look at whether the list has just
// become empty. Rows sent to the native side are display rows, not item indices.
ListCellProps list_cell_props(const ListConfig* config, bool list_has_view, std::uint8_t kind) {
    ListCellProps p{0, 0, 0, 0, 0};
    if (list_has_view) {
        if (kind == kCellItem) p = ListCellProps{8, 12, 8, 12, 44};
        if (kind == kCellSectionHeader) p = ListCellProps{0, 12, 0, 12, 0};
    }
    if (config) {
        p.leading += config->inset_leading;
        p.trailing += config->inset_trailing;
    }
    return p;
}

std::optional<ListCellProps> ListState::cell_props(std::uint8_t kind) const {
    return list_cell_props(config.get(), list_has_view, kind);
}

}  // namespace detail

namespace {

// Null when the node has no list host or a host of another type, so callers check before use. The
// pointer is borrowed from the tree's host map and is of no use once that entry is replaced or
// erased.
detail::ListState* list_state_of(Tree& tree, NodeId list) {
    auto it = tree.list_hosts().find(list);
    if (it == tree.list_hosts().end()) return nullptr;
    return dynamic_cast<detail::ListState*>(it->second.get());
}

void dispose_owner(OwnerKey owner) {
    if (CoreState* s = try_core_state(); s && s->reactive.dispose_owner) s->reactive.dispose_owner(owner);
}

}  // namespace

void Tree::register_list(NodeId list, std::shared_ptr<const ListConfig> config) {
    // A null config leaves an earlier registration as it was.
    if (!config) return;
    std::shared_ptr<RowLayout> layout;
    if (config->needs_row_layout()) layout = new_row_layout(list, config);

    // Cells bound under an earlier registration would otherwise stay in the
    // store, sharing native rows with the cells of the new one. A row whose
    // cleanup throws keeps neither the other cells nor the new registration
    // from their turn; the first failure travels on once all is done.
    std::exception_ptr failure;
    if (auto it = lists_.find(list); it != lists_.end()) {
        if (auto* old = dynamic_cast<detail::ListState*>(it->second.get())) {
            std::vector<detail::CellRecord> records;
            for (auto& [h, r] : old->cells_by_handle) records.push_back(r);
            // The map is emptied before any release, so cleanup code that reaches back into this
            // list finds no half-released record, and the loop runs over a copy that such code
            // cannot change.
            old->cells_by_handle.clear();
            for (const detail::CellRecord& r : records) {
                try {
                    release_cell_node(r.cell, r.owner);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
        }
    }

    auto state = std::make_shared<detail::ListState>();
    state->config = config;
    state->layout = layout;
    // Looked up only after the cleanups above, since they remove nodes and a pointer taken earlier
    // might not survive them.
    const Node* n = nodes_.get(list);
    state->list_has_view = n && n->native_view;
    if (n) {
        lists_[list] = state;
    } else {
        // Without a node there is nothing to host the list, so no state may stay behind under this
        // id.
        lists_.erase(list);
    }
    auto callbacks = build_list_callbacks(list, config, layout);
    if (n && n->native_view) backend_->configure_list(n->native_view, std::move(callbacks));
    if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<const ListConfig> Tree::list_config(NodeId list) {
    detail::ListState* s = list_state_of(*this, list);
    return s ? s->config : nullptr;
}

// --- Cells ------------------------------------------------------------------------

MadeCell Tree::make_list_cell(NodeId list, const ViewRef& handle, std::uint8_t kind, std::uint64_t key) {
    detail::ListState* s = list_state_of(*this, list);
    if (s) {
        if (detail::CellRecord* r = s->record(handle)) {
            const int old_class = detail::cell_class(r->kind);
            const int new_class = detail::cell_class(kind);
            // A native view can come back for another sort of row. Items and headers are reusable
            // within their class, but special rows only for the same kind: a view that held the
            // top spacer is not reused for the footer, though both are class 2.
            if (old_class != new_class || (old_class == 2 && r->kind != kind)) {
                // Copied because the erase destroys the record that r points to, while the release
                // still needs its cell and owner.
                const detail::CellRecord gone = *r;
                s->cells_by_handle.erase(handle.get());
                release_cell_node(gone.cell, gone.owner);
            }
        }
        // Looks again, as the block above may have erased the record. A hit returns the rebind
        // function, which lets the caller fill the existing cell; a new cell returns nullopt
        // instead and has no record until register_list_cell is called.
        if (detail::CellRecord* r = s->record(handle)) {
            r->bound = true;
            r->key = key;
            // A cell whose content was invalidated keeps its element ids set aside, even when
            // bound again.
            if (!r->changed) restore_element_ids(r->cell);
            return MadeCell{r->rebind, r->cell};
        }
    }
    const ListCellProps props =
        s ? detail::list_cell_props(s->config.get(), s->list_has_view, kind) : ListCellProps{0, 0, 0, 0, 0};
    const OwnerKey owner = vesk_reactive::Owner::create();
    const NodeId cell = create_node("vesk.list_cell", std::any{}, std::make_shared<ListCellLayout>(props),
                                    LayoutParams{}, false, true, owner);
    if (Node* c = nodes_.get(cell)) c->native_view = backend_->retain_view(handle);
    if (s) note_cell_root(list, cell);
    return MadeCell{std::nullopt, cell};
}

void Tree::register_list_cell(NodeId list, const ViewRef& handle, NodeId cell,
                              std::shared_ptr<RowContent> content, std::uint8_t kind, std::uint64_t key) {
    detail::ListState* s = list_state_of(*this, list);
    // Without a list or content no record is made, and measuring this view then gives 0.
    if (!s || !content) return;
    detail::CellRecord r;
    r.cell = cell;
    r.owner = content->owner;
    r.rebind = content->rebind;
    r.key = key;
    r.kind = kind;
    r.handle = handle;
    // Replaces any record under the same view. The new one starts bound and without a height, so
    // its first measurement counts as the first.
    s->cells_by_handle[handle.get()] = std::move(r);
    note_cell_root(list, cell);
}

// Picks the height by row kind, stores it, lays the cell out at that size and reports a changed
// height to the native list. Gives 0 for an unknown list, an unknown view or an unbound cell.
double Tree::measure_cell_at(NodeId list, const ViewRef& handle, double width) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return 0;
    detail::CellRecord* r = s->record(handle);
    if (!r || !r->bound) return 0;
    // Cached measurements hold for one width only; at the same width they are used again.
    if (!r->measured_width || *r->measured_width != width) {
        invalidate_measurements(r->cell);
        r->measured_width = width;
    }
    const ListConfig& config = *s->config;
    auto natural = [&] { return measure_cached(*this, r->cell, SizeProposal{width, std::nullopt}).height; };
    double height = 0;
    switch (r->kind) {
        case kCellItem:
            // Mode 0 means a fixed height from the config, so the content is not measured at all.
            height = config.row_height_mode == 0 ? config.row_height : natural();
            break;
        case kCellSectionHeader:
        case static_cast<std::uint8_t>(SpecialRow::Header):
        case static_cast<std::uint8_t>(SpecialRow::Footer):
            height = natural();
            break;
        case static_cast<std::uint8_t>(SpecialRow::TopSpacer):
            height = config.top_spacer;
            break;
        case static_cast<std::uint8_t>(SpecialRow::BottomSpacer):
            height = config.bottom_spacer;
            break;
        case static_cast<std::uint8_t>(SpecialRow::EmptyState): {
            const double h = natural();
            auto height_of_kind = [&](SpecialRow sub) -> std::optional<double> {
                for (const auto& [key, other] : s->cells_by_handle) {
                    if (other.bound && other.kind == static_cast<std::uint8_t>(sub) && other.height) return other.height;
                }
                return std::nullopt;
            };
            // A header that is not configured counts as 0, while one that is configured but not
            // yet measured gives nullopt. In that case the row takes its natural height for now
            // and is measured again once the header or footer has its height.
            std::optional<double> header = config.build_header ? height_of_kind(SpecialRow::Header) : 0.0;
            std::optional<double> footer = config.build_footer ? height_of_kind(SpecialRow::Footer) : 0.0;
            if (header && footer) {
                const Node* l = nodes_.get(list);
                const double list_height = l && l->frame ? l->frame->height : 0;
                // The empty state fills what the other rows leave free. A list 600 high with
                // spacers of 10 each, a header of 50 and a footer of 30 leaves 500, so content of
                // 120 grows to 500. With no frame yet the result is not above zero and the natural
                // height wins.
                const double fill = list_height - config.top_spacer - config.bottom_spacer - *header - *footer;
                height = std::max(h, std::max(0.0, fill));
            } else {
                height = h;
            }
            break;
        }
        default:
            height = natural();
    }
    // The record may have moved if measuring touched the map; find it again.
    r = s->record(handle);
    if (!r) return height;
    const std::optional<double> previous = r->height;
    r->height = height;
    const Node* l = nodes_.get(list);
    // A first height goes back only as the return value; later ones are also pushed to the native
    // list. The tolerance keeps tiny differences quiet: 44 to 44.2 sends nothing, 44 to 44.5 does.
    if (previous && std::abs(*previous - height) > 0.25 && l && l->native_view) {
        backend_->update_view(l->native_view, "vesk.list", std::any(ListUpdate{ListUpdate::RowHeight{handle, height}}),
                              nullptr);
    }
    layout_node(*this, r->cell, Frame{0, 0, width, height}, true, 0, 0);
    if (Node* c = nodes_.get(r->cell)) c->needs_measure = 0;
    if (auto it = cell_bindings_.find(r->cell); it != cell_bindings_.end()) {
        const Node* target = nodes_.get(it->second);
        // A binding whose target is gone or has no native view is dropped.
        if (!target || !target->native_view) cell_bindings_.erase(it);
    }
    const bool header_or_footer = r->kind == static_cast<std::uint8_t>(SpecialRow::Header) ||
                                  r->kind == static_cast<std::uint8_t>(SpecialRow::Footer);
    // The empty state's height depends on these two rows: a header growing from 50 to 70 cuts a
    // fill of 500 to 480. The nested call goes one level deep, as the empty state is neither
    // header nor footer.
    if (header_or_footer && (!previous || std::abs(*previous - height) > 0.25)) {
        for (auto& [key, other] : s->cells_by_handle) {
            if (other.bound && other.kind == static_cast<std::uint8_t>(SpecialRow::EmptyState)) {
                // Handle and width are copied out and the loop ends after the call, because
                // measuring may touch the map being walked.
                const ViewRef empty = other.handle;
                const double at = other.measured_width.value_or(width);
                measure_cell_at(list, empty, at);
                break;
            }
        }
    }
    return height;
}

double Tree::measure_list_cell(NodeId list, const ViewRef& handle, double width) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return 0;
    // Remembers the width the native side offered, so that remeasure_list_cell can use it later
    // without being given one.
    if (detail::CellRecord* r = s->record(handle)) r->offered_width = width;
    return measure_cell_at(list, handle, width);
}

double Tree::remeasure_list_cell(NodeId list, const ViewRef& handle) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return 0;
    detail::CellRecord* r = s->record(handle);
    if (!r) return 0;
    double width = 0;
    // Takes the last offered width first, then the list's own frame, then the first root; with
    // none of them the width is 0.
    if (r->offered_width) {
        width = *r->offered_width;
    } else if (const Node* l = nodes_.get(list); l && l->frame) {
        width = l->frame->width;
    } else if (!roots_.empty()) {
        width = roots_[0].width;
    }
    return measure_cell_at(list, handle, width);
}

double Tree::list_cell_height(NodeId list, const ViewRef& handle) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return 0;
    const detail::CellRecord* r = s->record(handle);
    // Reads the stored height without measuring; a cell that is unbound or not yet measured gives
    // 0.
    return r && r->bound && r->height ? *r->height : 0;
}

std::vector<ViewRef> Tree::list_cells(NodeId list) {
    std::vector<ViewRef> out;
    if (detail::ListState* s = list_state_of(*this, list)) {
        for (const auto& [key, r] : s->cells_by_handle) {
            if (r.bound) out.push_back(r.handle);
        }
    }
    return out;
}

std::vector<BoundCell> Tree::bound_list_cells(NodeId list) {
    std::vector<BoundCell> out;
    if (detail::ListState* s = list_state_of(*this, list)) {
        for (const auto& [key, r] : s->cells_by_handle) {
            if (r.bound) out.push_back(BoundCell{r.rebind, r.handle, r.key, r.kind});
        }
    }
    return out;
}

void Tree::unbind_list_cell(NodeId list, const ViewRef& handle) {
    detail::ListState* s = list_state_of(*this, list);
    detail::CellRecord* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    // The record and its node stay for reuse by make_list_cell. Clearing the height makes the next
    // measurement a first one, so the old row's height is not compared with the new row's.
    r->bound = false;
    r->height.reset();
    stash_element_ids(r->cell);
}

void Tree::invalidate_list_cell(NodeId list, const ViewRef& handle) {
    detail::ListState* s = list_state_of(*this, list);
    detail::CellRecord* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    // Set so that make_list_cell does not restore the ids stashed here. The cell stays bound.
    r->changed = true;
    stash_element_ids(r->cell);
}

void Tree::release_list_cell(NodeId list, const ViewRef& handle) {
    detail::ListState* s = list_state_of(*this, list);
    detail::CellRecord* r = s ? s->record(handle) : nullptr;
    if (!r) return;
    const detail::CellRecord gone = *r;
    // The record goes first, so that cleanup code run by the release no longer finds it.
    s->cells_by_handle.erase(handle.get());
    release_cell_node(gone.cell, gone.owner);
}

// Callers take the record out of the map beforehand. The owner is disposed of before the node is
// removed, so the row's cleanups run while the node still exists.
void Tree::release_cell_node(NodeId cell, OwnerKey owner) {
    // The cell's node goes also when a cleanup of its row throws: left
    // behind, it would stay in the tree bound to no row.
    try {
        dispose_owner(owner);
    } catch (...) {
        cell_owner_.erase(cell);
        remove_node(cell);
        throw;
    }
    cell_owner_.erase(cell);
    remove_node(cell);
}

// --- Reloads, scrolling, selection ----------------------------------------------

void Tree::list_empty_state_scroll(NodeId list) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    if (!s->config->build_empty) {
        s->was_empty = false;
        return;
    }
    const bool empty = (s->config->row_count ? s->config->row_count() : 0) == 0;
    // Scrolls only on the change from filled to empty: counts 3, 0, 0 scroll once. As was_empty
    // starts out true, a list that is empty from the beginning does not scroll.
    if (empty && !s->was_empty && s->layout) {
        if (auto row = s->layout->special_row(SpecialRow::EmptyState)) scroll_list_node(list, 1, *row, 0, false);
    }
    s->was_empty = empty;
}

void Tree::scroll_list_node(NodeId list, std::uint64_t target, std::uint64_t row, std::uint8_t alignment,
                            bool animated) {
    const Node* n = nodes_.get(list);
    if (!n || !n->native_view) return;
    // An animation happens only if the caller asks for it and reduced motion is off.
    animated = animated && !vesk_core::reduce_motion();
    ScrollListRequest request{target, row, animated, alignment};
    // When the backend does not take the request, a plain list update is sent instead. It carries
    // the row or the end, but neither alignment nor animation. Target 1 means a row.
    if (!backend_->scroll_list(n->native_view, request)) {
        ListUpdate update = target == 1 ? ListUpdate{ListUpdate::ScrollToRow{row}} : ListUpdate{ListUpdate::ScrollToEnd{}};
        backend_->update_view(n->native_view, "vesk.list", std::any(std::move(update)), nullptr);
    }
}

void Tree::send_list_update(NodeId list, ListUpdate update) {
    const Node* n = nodes_.get(list);
    if (n && n->native_view) backend_->update_view(n->native_view, "vesk.list", std::any(std::move(update)), nullptr);
}

void Tree::list_reload(NodeId list) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    // The order matters: the layout is marked dirty first, so rows the native list asks for during
    // the reload are not answered from the old layout.
    if (s->layout) s->layout->mark_dirty();
    send_list_update(list, ListUpdate{ListUpdate::Reload{}});
    list_empty_state_scroll(list);
}

void Tree::list_apply_ops(NodeId list, const std::vector<RowOp>& ops) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    if (s->layout) s->layout->mark_dirty();
    send_list_update(list, ListUpdate{ListUpdate::ApplyOps{ops}});
    list_empty_state_scroll(list);
}

void Tree::list_reload_with(NodeId list, const std::vector<RowOp>& ops) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    // A constant shift does not hold here: section headers lie between the items, and the empty
    // state row comes and goes with them. Such lists are reloaded in full.
    if (s->layout && (s->config->section_key || s->config->build_empty)) {
        list_reload(list);
        return;
    }
    std::vector<RowOp> shifted = ops;
    if (s->layout) {
        const std::uint64_t first = s->layout->first_item_row();
        for (RowOp& op : shifted) {
            // Turns item positions into display rows. With two rows before the first item, an
            // operation at 0 goes to 2, and a move from 1 to 3 becomes 3 to 5. Only moves have a
            // second position to shift.
            op.a += first;
            if (op.tag == RowOpTag::Move) op.b += first;
        }
    }
    list_apply_ops(list, shifted);
}

void Tree::list_scroll_to(NodeId list, bool has_item, std::uint64_t item, std::uint8_t alignment, bool animated) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    const std::uint64_t count = s->config->row_count ? s->config->row_count() : 0;
    // Nothing to scroll to; it also keeps count - 1 below from wrapping around.
    if (count == 0) return;
    if (!has_item) {
        scroll_list_node(list, 0, 0, alignment, animated);
        return;
    }
    // An item past the end means the last one: of 10 items, 25 becomes 9, which is row 11 when two
    // rows come before the items.
    item = std::min(item, count - 1);
    std::uint64_t row = item;
    if (s->layout) row = s->layout->row_of_item(item).value_or(item);
    scroll_list_node(list, 1, row, alignment, animated);
}

void Tree::list_set_selection(NodeId list, const std::vector<std::uint64_t>& items) {
    detail::ListState* s = list_state_of(*this, list);
    if (!s) return;
    std::vector<std::uint64_t> rows;
    if (s->layout) {
        for (std::uint64_t item : items) {
            // Items without a display row are left out. An empty result is still sent.
            if (auto row = s->layout->row_of_item(item)) rows.push_back(*row);
        }
    } else {
        rows = items;
    }
    send_list_update(list, ListUpdate{ListUpdate::SetSelection{std::move(rows)}});
}

void Tree::list_set_flag(NodeId list, bool value) {
    if (!list_state_of(*this, list)) return;
    send_list_update(list, ListUpdate{ListUpdate::Flag{value}});
}

}  // namespace vesk_core
