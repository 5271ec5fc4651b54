/*
 * Turns a chain of settings into a tree node, choosing once at build time between a native tree
 * and a list that imitates one. Both ways first move the data callables into a TreeModel held by a
 * shared state block. The rest of the value then moves into a shared constant copy, and the
 * callbacks capture both pointers, so they outlive the original value. The model must have built a
 * snapshot before structure questions get useful answers; until then it reports no rows. User
 * actions arrive as node events or list callbacks, are translated from row keys to key texts, and
 * then reach the application. Changes from the application travel the other way through effects
 * that watch the items, expansion, selection and reveal target.
 */
#pragma once
// TreePiece<Item>: a forest of keyed items shown as an expandable tree.
// The application gives the items, an item's key text, its parent's key
// text and a row builder; a TreeModel (tree_model.h) derives the hierarchy.
//
// The build asks the backend once: Cap TreeSections (sections set and
// native sections not turned off) or Cap Tree. A native answer makes one
// "vesk.tree" node whose structure the backend pulls through a
// TreeListConfig; any other answer renders the tree as a List of the rows
// now visible, indented by depth and led by a disclosure chevron.
//
// How the piece's tree configuration maps onto the tree's TreeListConfig:
//   child count, child at    child_count, child_at (a missing child is none)
//   has children             has_children
//   is section               unselectable
//   is expanded              fifth (read untracked)
//   make row                 build_row, answering RowContent {row owner,
//                            a rebind that refreshes the row for a key}
//   title                    row_text
//   find row                 key_from_text
//   row menu                 extra: std::any holding std::vector<MenuItem>
//   may move, perform move   move_guard, move (only when reorderable)
// Move arguments: (dragged key, into flag, target key, index, index
// presence): TreeMoveCallback's `index` is the requested index and its
// `extra` is non-zero when an index was requested; the row-move event
// (TreeRowMoved) carries them the same way.
//
// The native tree is told four things: reload (the items changed), a row's
// expansion, the selected rows and a row to reveal. Callbacks receive key
// texts, never row keys. Sets of keys are ordered sets, so passes over them
// run in key order.

#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/pieces/structure/row_effects.h"
#include "vesk/pieces/structure/tree_model.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// A move handed to the application.
struct TreeMove {
    std::string key;
    std::optional<std::string> parent;  // absent: the move has no target row
    // Absent means no position was requested, so an index of 0 is a real request for the first
    // place and must not be treated as empty.
    std::optional<std::uint64_t> index;
    friend bool operator==(const TreeMove&, const TreeMove&) = default;
};

using KeyTextSet = std::set<std::string>;
using RowKeySet = std::set<std::uint64_t>;

// The two chevrons of the fallback's disclosure column.
extern const char* const kChevronRightSvg;
extern const char* const kChevronDownSvg;

// The fallback row's indentation: the single child shifted by depth × step
// (the depth read from a shared cell, so a rebound row moves).
class IndentLayout final : public vesk_core::LayoutBehaviour {
public:
    // The depth cell is shared with the row's binding while the step is fixed for the layout's
    // life, so only the depth can change after the row is built.
    IndentLayout(std::shared_ptr<double> depth, double step) : depth_(std::move(depth)), step_(step) {}
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;
    // Computed on each call and not cached, because the shared depth may have changed since the
    // last layout. A row at depth 3 with a step of 14 is shifted by 42.
    double inset() const { return *depth_ * step_; }

private:
    std::shared_ptr<double> depth_;
    double step_;
};

namespace detail {

std::vector<std::uint64_t> hash_keys(const std::vector<std::string>& texts);
RowKeySet hash_key_set(const KeyTextSet& texts);
NodeId build_indented(NodeId parent, std::shared_ptr<double> depth, double step, BoxedPiece content);
BoxedPiece chevron(const char* svg);

// What the row decoration asks of a model, for one fallback row: its item
// text and its refresh through that row's tree handle.
template <typename Item>
struct FallbackRowModel {
    using Key = std::uint64_t;
    using State = Item;
    std::shared_ptr<TreeModel<Item>> model;
    // The handle's two signals are the ones the application's row content was built with, so
    // refreshing through it updates that content without building it again.
    typename TreeModel<Item>::Handle handle;
    std::optional<std::string> item_for_key(std::uint64_t key) const { return model->item_for_key(key); }
    // The signal argument is ignored: the handle already carries the item signal and also the key
    // text signal, and both have to change together. For a key the model does not know, neither is
    // written and the row keeps its earlier content.
    void refresh_row(vesk_reactive::Signal<Item>, std::uint64_t key) { model->refresh_row(handle, key); }
};

}  // namespace detail

// Settings are collected by value and consumed by build. Afterwards the object lives on as a
// shared constant, which is why its helpers are const and take the mutable state as a Shared
// argument instead of keeping it in fields. A new setting that changes after the build belongs in
// Shared, not here.
template <typename Item>
class TreePiece : public Decoratable<TreePiece<Item>> {
public:
    using Model = TreeModel<Item>;
    using Handle = typename Model::Handle;
    using RowBuilder = SharedFn<BoxedPiece(const Handle&)>;
    using KeyTextFn = SharedFn<std::string(const std::string&)>;
    using ElementIdFn = SharedFn<vesk_core::ElementId(const std::string&)>;
    using MenuFn = SharedFn<std::vector<vesk_core::MenuItem>(const std::string&)>;
    using MoveGuard = SharedFn<bool(const std::string&, const std::optional<std::string>&, std::optional<std::uint64_t>)>;

    TreePiece(typename Model::ItemsFn items, typename Model::KeyFn key, typename Model::ParentFn parent,
              RowBuilder row)
        : callables_(Callables{std::move(items), std::move(key), std::move(parent)}), row_(std::move(row)) {}

    // This and the setters below work on an rvalue and return the moved value, so they are chained
    // from a temporary or from std::move. A named piece that has been through a setter is moved
    // from; carry on with the returned one.
    TreePiece row_height(RowHeight h) && { return set(row_height_, h); }
    TreePiece indent(double step) && { return set(indent_, std::optional<double>(step)); }
    TreePiece on_expanded_changed(SharedFn<void(const std::string&, bool)> f) && {
        return set(on_expanded_changed_, std::move(f));
    }
    // With a binding, the application's set of key texts decides what is open. Without one, the
    // build keeps its own set of row keys, in Shared::expanded for the native tree and in
    // Shared::expanded_signal for the list.
    TreePiece expanded(vesk_reactive::Binding<KeyTextSet> b) && { return set(expanded_, std::optional<decltype(b)>(b)); }
    // Replaces the child count as the test for whether a row can be opened, so a row may offer
    // disclosure while its children are not yet among the items. The same answer also decides
    // which roots are sections and which rows accept a drop into them.
    TreePiece has_children(SharedFn<bool(const std::string&)> f) && { return set(has_children_, std::move(f)); }
    TreePiece selection(SharedFn<std::vector<std::string>()> f) && { return set(selection_, std::move(f)); }
    TreePiece on_select(SharedFn<void(const std::vector<std::string>&)> f) && { return set(on_select_, std::move(f)); }
    TreePiece on_move(SharedFn<void(const TreeMove&)> f) && { return set(on_move_, std::move(f)); }
    // The guard answers true to refuse a move, not to allow it. It is asked after the structural
    // checks in may_move_of have passed, so it need not test for loops itself.
    TreePiece move_guard(MoveGuard f) && { return set(move_guard_, std::move(f)); }
    TreePiece title(KeyTextFn f) && { return set(title_, std::move(f)); }
    TreePiece reveal(vesk_reactive::Binding<std::optional<std::string>> b) && {
        return set(reveal_, std::optional<decltype(b)>(b));
    }
    TreePiece element_id(ElementIdFn f) && { return set(element_id_, std::move(f)); }
    TreePiece context_menu(MenuFn f) && { return set(context_menu_, std::move(f)); }
    TreePiece sections(bool on) && { return set(sections_, on); }
    TreePiece native_sections_off(bool on) && { return set(native_sections_off_, on); }
    TreePiece reorderable(bool on) && { return set(reorderable_, on); }

    // Must be read while the settings are still in place, before build_native moves the value
    // away. Either a selection source or a selection callback sets the selection byte. An unset
    // indent is passed on as unset; the 14 unit default belongs to the list fallback alone.
    vesk_core::TreeProps props() const {
        return vesk_core::TreeProps{row_height_, indent_, static_cast<std::uint8_t>(sections_),
                                    static_cast<std::uint8_t>(on_select_ || selection_),
                                    static_cast<std::uint8_t>(native_sections_off_),
                                    static_cast<std::uint8_t>(reorderable_)};
    }

    NodeId build(NodeId parent) &&;

private:
    // Grouped so that one optional can show whether the value has been built: the three callables
    // leave together, and an empty optional marks it as used.
    struct Callables {
        typename Model::ItemsFn items;
        typename Model::KeyFn key;
        typename Model::ParentFn parent;
    };

    // What the callables, the handler and the effects of one build share.
    struct Shared {
        std::shared_ptr<Model> model;
        // Filled in after the node exists, since the callables that capture this block are partly
        // made earlier. Code that posts to the node relies on that having happened.
        NodeId node;
        // May hold keys that no current item has. They are kept on purpose across reloads, so a
        // row that disappears and later returns is opened again.
        vesk_process::BorrowCell<RowKeySet> expanded;  // the native build's own set
        std::optional<vesk_reactive::OwnerKey> menu_owner;
        // Fallback state.
        std::optional<vesk_reactive::Signal<RowKeySet>> expanded_signal;
        // A position among the visible rows, not a row key; empty when no scroll is wanted.
        std::optional<vesk_reactive::Signal<std::optional<std::uint64_t>>> scroll;
        // The row keys of the last accepted pick. They are used to restore the selection when the
        // application supplies no selection source.
        std::optional<vesk_reactive::Signal<std::vector<std::uint64_t>>> selected;
        // Counts refused picks. Its value has no other meaning: a change tells the restoring
        // effect to put the earlier selection back.
        std::optional<vesk_reactive::Signal<std::uint64_t>> revision;
        double step = 14.0;
    };

    // Assigns first and moves the whole object out afterwards, so the returned piece already
    // carries the new value.
    template <typename Field, typename Value>
    TreePiece set(Field& field, Value&& value) {
        field = std::forward<Value>(value);
        return std::move(*this);
    }

    // Ends the program when the callables have already been taken, which catches a second build of
    // the same value. Both builders call it before creating any node.
    std::shared_ptr<Shared> take_model() {
        // A value moved from keeps an engaged but emptied optional: the same.
        if (!callables_ || !callables_->items || !callables_->key || !callables_->parent) {
            vesk_process::fatal("TreePiece built once");
        }
        Callables c = std::move(*callables_);
        // Moving out of an optional leaves it engaged, so it is emptied explicitly. The shared
        // copy made later therefore carries no callables, and the items are reached through the
        // model.
        callables_.reset();
        auto shared = std::make_shared<Shared>();
        shared->model = Model::create(std::move(c.items), std::move(c.key), std::move(c.parent));
        return shared;
    }

    // --- the callables both renderings share -----------------------------
    bool has_children_of(const Shared& s, std::uint64_t key) const {
        // With an application callable, a key that has no item answers false without calling it.
        // Otherwise the last snapshot's child count decides, so the answer is as recent as the
        // model's last build.
        if (has_children_) {
            std::optional<std::string> text = s.model->item_for_key(key);
            return text && (*has_children_)(*text);
        }
        return s.model->child_count(ParentLink(key)) != 0;
    }
    bool is_section_of(const Shared& s, std::uint64_t key) const {
        // Needs all three: sections turned on, a root position and children. A root without
        // children remains an ordinary selectable row, and it becomes a section as soon as it
        // gains a child. An unknown key has position Absent and is no section.
        return sections_ && s.model->position_of(key).kind == TreePosition::Kind::Root && has_children_of(s, key);
    }
    std::optional<std::uint64_t> find_row_of(const Shared& s, std::string_view text) const {
        // Ids cannot be turned back into keys, so the search formats the id of one item after
        // another in item order and returns the first match. Its cost grows with the number of
        // items, including those in closed rows.
        if (!element_id_) return std::nullopt;
        for (std::uint64_t key : s.model->order()) {
            std::optional<std::string> key_text = s.model->item_for_key(key);
            if (key_text && (*element_id_)(*key_text).text() == text) return key;
        }
        return std::nullopt;
    }
    // True refuses.
    bool may_move_of(const Shared& s, std::uint64_t dragged, bool into, std::uint64_t target, std::uint64_t index,
                     std::uint64_t has_index) const {
        // The cheap structural refusals come first, and the application's guard is asked last. A
        // dragged row that has vanished from the items is refused outright.
        if (!s.model->contains(dragged)) return true;
        if (into) {
            if (target == dragged) return true;
            if (!has_children_of(s, target)) return true;
            // Stops a row from being dropped into its own subtree, which would close a loop. With
            // A over B over C, dragging A into C gives the ancestors B then A, and meeting A
            // refuses the move.
            for (std::uint64_t up : s.model->ancestors(target)) {
                if (up == dragged) return true;
            }
            if (!s.model->contains(target)) return true;
        }
        if (!move_guard_) return false;
        std::optional<std::string> dragged_text = s.model->item_for_key(dragged);
        // For a move that is not into a row, the target key is left out and the guard sees no
        // target text. The target is not checked in that case either.
        std::optional<std::string> target_text = into ? s.model->item_for_key(target) : std::nullopt;
        return (*move_guard_)(dragged_text.value_or(std::string()), target_text,
                              has_index != 0 ? std::optional<std::uint64_t>(index) : std::nullopt);
    }
    void handle_move_event(const Shared& s, const vesk_core::event::TreeRowMoved& ev) const {
        if (!on_move_) return;
        // Keys are turned into texts when the event is handled, not when it was posted, so a row
        // removed in between is dropped here and the application is not called.
        std::optional<std::string> key = s.model->item_for_key(ev.row);
        if (!key) return;
        std::optional<std::string> parent = ev.parent ? s.model->item_for_key(*ev.parent) : std::nullopt;
        (*on_move_)(TreeMove{*key, parent, ev.extra != 0 ? std::optional<std::uint64_t>(ev.index) : std::nullopt});
    }
    // Keeps the given order and leaves out keys that have no item. The native handler asks for
    // sections to be skipped; the list fallback passes false because it has already rejected picks
    // that contain one.
    std::vector<std::string> collect_key_strings(const Shared& s, const std::vector<std::uint64_t>& keys,
                                                 bool skip_sections) const {
        std::vector<std::string> out;
        for (std::uint64_t key : keys) {
            if (skip_sections && is_section_of(s, key)) continue;
            if (std::optional<std::string> text = s.model->item_for_key(key)) out.push_back(std::move(*text));
        }
        return out;
    }

    vesk_core::TreeListConfig base_config(const std::shared_ptr<Shared>& s, std::shared_ptr<const TreePiece> self) const;
    NodeId build_native(NodeId parent);
    NodeId build_fallback(NodeId parent);
    void create_native_effects(const std::shared_ptr<Shared>& s) const;
    BoxedPiece fallback_row(const std::shared_ptr<Shared>& s, std::shared_ptr<const TreePiece> self,
                            const RowHandle<TreeRowItem, std::uint64_t>& handle) const;

    // Fallback expansion state.
    bool is_expanded_fallback(const Shared& s, std::uint64_t key) const {
        // Both branches read tracked, so a caller inside an effect or a dynamic region follows the
        // open set. Callers that only want the present value wrap the call in untrack.
        if (expanded_) {
            std::optional<std::string> text = s.model->item_for_key(key);
            if (!text) return false;
            return expanded_->get().count(*text) != 0;
        }
        return s.expanded_signal->get().count(key) != 0;
    }
    void set_expanded_fallback(const Shared& s, std::uint64_t key, bool flag) const {
        // Returning when nothing would change keeps on_expanded_changed from firing for a row
        // already in the wanted state, as happens when a reveal walks over open ancestors. The
        // read is untracked so that the caller does not subscribe to the state it is about to
        // write.
        if (vesk_reactive::untrack([&] { return is_expanded_fallback(s, key); }) == flag) return;
        std::optional<std::string> text = s.model->item_for_key(key);
        if (!text) return;
        if (expanded_) {
            // The binding holds a whole set, so one change is a copy, an edit and a write back.
            KeyTextSet now = expanded_->get_untracked();
            if (flag) {
                now.insert(*text);
            } else {
                now.erase(*text);
            }
            expanded_->set(std::move(now));
        } else {
            s.expanded_signal->update([&](RowKeySet& set) {
                if (flag) {
                    set.insert(key);
                } else {
                    set.erase(key);
                }
            });
        }
        // Called after the new state is stored, so an application that reads the expansion from
        // inside the callback already sees it.
        if (on_expanded_changed_) (*on_expanded_changed_)(*text, flag);
    }
    std::vector<TreeRowItem> visible_rows(const Shared& s) const {
        // The snapshot is rebuilt before the walk so that rows, depths and key texts come from the
        // same items. In a tracked caller this also subscribes it to the items. With roots A and
        // B, C under A, and A open, the result is A at 0, C at 1, B at 0.
        s.model->build();
        std::vector<TreeRowItem> rows;
        // The open set is read (tracked) once for the whole walk, when the
        // walk first asks: a read per row would copy the set for every row
        // shown, so that opening one row of a tree with many open ones cost
        // their product.
        if (expanded_) {
            std::optional<KeyTextSet> open;
            flatten_visible_rows(*s.model, ParentLink(), 0, rows, [&](std::uint64_t key) {
                // The binding speaks in key texts and the walk in row keys, so each key is
                // translated before the lookup.
                std::optional<std::string> text = s.model->item_for_key(key);
                if (!text) return false;
                if (!open) open.emplace(expanded_->get());
                return open->count(*text) != 0;
            });
        } else {
            std::optional<RowKeySet> open;
            flatten_visible_rows(*s.model, ParentLink(), 0, rows, [&](std::uint64_t key) {
                if (!open) open.emplace(s.expanded_signal->get());
                return open->count(key) != 0;
            });
        }
        return rows;
    }
    std::vector<std::uint64_t> selected_row_indices(const Shared& s) const {
        // The result holds positions in the visible list, not keys, so it must be recomputed
        // whenever rows open, close or move. For the visible rows A, C, B with B chosen it is the
        // single position 2. A chosen row inside a closed parent contributes nothing, and neither
        // does a section.
        const std::vector<TreeRowItem> rows = visible_rows(s);
        std::unordered_set<std::uint64_t> chosen;
        if (selection_) {
            for (std::uint64_t k : detail::hash_keys((*selection_)())) chosen.insert(k);
        } else {
            for (std::uint64_t k : s.selected->get()) chosen.insert(k);
        }
        std::vector<std::uint64_t> out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (chosen.count(rows[i].key) != 0 && !is_section_of(s, rows[i].key)) out.push_back(i);
        }
        return out;
    }

    std::optional<Callables> callables_;
    RowBuilder row_;
    RowHeight row_height_ = RowHeight::standard();
    std::optional<double> indent_;
    SharedFn<void(const std::string&, bool)> on_expanded_changed_;
    std::optional<vesk_reactive::Binding<KeyTextSet>> expanded_;
    SharedFn<bool(const std::string&)> has_children_;
    SharedFn<std::vector<std::string>()> selection_;
    SharedFn<void(const std::vector<std::string>&)> on_select_;
    SharedFn<void(const TreeMove&)> on_move_;
    MoveGuard move_guard_;
    KeyTextFn title_;
    std::optional<vesk_reactive::Binding<std::optional<std::string>>> reveal_;
    ElementIdFn element_id_;
    MenuFn context_menu_;
    bool sections_ = false;
    bool native_sections_off_ = false;
    bool reorderable_ = false;
};

// --- build ---------------------------------------------------------------------

template <typename Item>
NodeId TreePiece<Item>::build(NodeId parent) && {
    // Turning native sections off changes only which capability is asked for. Rows are still
    // treated as sections, because is_section_of looks at sections_ alone.
    const vesk_core::Cap cap =
        sections_ && !native_sections_off_ ? vesk_core::Cap::TreeSections : vesk_core::Cap::Tree;
    if (vesk_core::cap_support(cap) != vesk_core::CapSupport::Native) return build_fallback(parent);
    return build_native(parent);
}

// Supplies the answers that are the same for both renderings; the caller adds fifth, build_row,
// row_text and, for native trees, the menu. The callables capture the shared copy rather than
// this, since the original value does not outlive the build.
template <typename Item>
vesk_core::TreeListConfig TreePiece<Item>::base_config(const std::shared_ptr<Shared>& s,
                                                       std::shared_ptr<const TreePiece> self) const {
    vesk_core::TreeListConfig c;
    detail::to_core_row_height(row_height_, c.row_height_mode, c.row_height);
    c.child_count = [s](std::optional<vesk_core::TreeKey> parent) { return s->model->child_count(parent); };
    c.child_at = [s](std::optional<vesk_core::TreeKey> parent,
                     std::uint64_t index) -> std::optional<vesk_core::TreeKey> {
        const std::uint64_t key = s->model->child_at(parent, index);
        // The model uses 0 for a missing child, including an index past the end, and the
        // configuration expects an empty optional instead.
        if (key == 0) return std::nullopt;
        return key;
    };
    c.has_children = [s, self](vesk_core::TreeKey key) { return self->has_children_of(*s, key); };
    c.unselectable = [s, self](vesk_core::TreeKey key) { return self->is_section_of(*s, key); };
    c.key_from_text = [s, self](std::string_view text) { return self->find_row_of(*s, text); };
    if (reorderable_) {
        c.move_guard = [s, self](vesk_core::TreeKey key, bool into, vesk_core::TreeKey target, std::uint64_t index,
                                 std::uint64_t has_index) {
            return self->may_move_of(*s, key, into, target, index, has_index);
        };
        c.move = [s, self](vesk_core::TreeKey key, bool into, vesk_core::TreeKey target, std::uint64_t index,
                           std::uint64_t has_index) {
            // The check is repeated at the drop because the items may have changed since the drag
            // was last approved. The return value follows the guard: true means refused, false
            // means the move was posted.
            if (self->may_move_of(*s, key, into, target, index, has_index)) return true;
            vesk_core::event::TreeRowMoved ev;
            if (into) ev.parent = target;
            ev.index = index;
            ev.extra = has_index;
            ev.row = key;
            // The application is reached through the node's event handler, which calls
            // handle_move_event; nothing is reordered here. The tree shows the new order once the
            // application has changed its items.
            vesk_core::post_event(s->node, vesk_core::NodeEvent(std::move(ev)));
            return false;
        };
    }
    return c;
}

template <typename Item>
NodeId TreePiece<Item>::build_native(NodeId parent) {
    // Taken before the node is made: a value built already leaves no empty
    // tree behind.
    std::shared_ptr<Shared> s = take_model();
    // The properties are read from this before it is moved into the shared copy below; swapping
    // the two steps would describe a moved-from value.
    const NodeId node = vesk_core::add_native_node(parent, "vesk.tree", std::any(props()), {});
    s->node = node;
    // The callables keep what they read of the value; the rest goes with it.
    auto self = std::make_shared<const TreePiece>(std::move(*this));

    vesk_core::register_event_handler(node, [s, self](const vesk_core::NodeEvent& e) {
        using namespace vesk_core;
        const TreePiece& t = *self;
        if (const auto* ev = e.get_if<event::TreeRowExpanded>()) {
            std::optional<std::string> text = s->model->item_for_key(ev->row);
            if (!text) return;
            if (t.expanded_) {
                // An event that reports the state already stored ends here, so telling the tree
                // about a change cannot come back as another write or callback.
                if ((t.expanded_->get_untracked().count(*text) != 0) == ev->expanded) return;
                KeyTextSet now = t.expanded_->get_untracked();
                if (ev->expanded) {
                    now.insert(*text);
                } else {
                    now.erase(*text);
                }
                // The tree is not told directly in this branch: writing the binding triggers the
                // expansion effect, which compares the sets and passes on the difference.
                t.expanded_->set(std::move(now));
            } else {
                {
                    // The mutable borrow ends with this block, before the tree is told. The fifth
                    // callable borrows the same cell, so holding it any longer would clash if the
                    // backend asked for the state during that call.
                    auto set = s->expanded.borrow_mut();
                    if ((set->count(ev->row) != 0) == ev->expanded) return;
                    if (ev->expanded) {
                        set->insert(ev->row);
                    } else {
                        set->erase(ev->row);
                    }
                }
                tree_set_tree_row_expanded(s->node, ev->row, ev->expanded);
            }
            if (t.on_expanded_changed_) (*t.on_expanded_changed_)(*text, ev->expanded);
        } else if (const auto* moved = e.get_if<event::TreeRowMoved>()) {
            t.handle_move_event(*s, *moved);
        } else if (const auto* sel = e.get_if<event::TreeSelectionChanged>()) {
            if (t.on_select_) (*t.on_select_)(t.collect_key_strings(*s, sel->rows, true));
        }
    });

    vesk_core::TreeListConfig c = self->base_config(s, self);
    // Answers from the build's own set even when there is a binding; the effects keep that set
    // level with the binding.
    c.fifth = [s](vesk_core::TreeKey key) { return s->expanded.borrow()->count(key) != 0; };
    c.build_row = [s, self](vesk_core::TreeKey key, NodeId cell) {
        const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        return detail::build_or_dispose(owner, [&]() -> vesk_core::RowContent {
            std::optional<Handle> handle = s->model->bind_row(key);
            // A key that no longer has an item still gets a valid owner and a rebind that does
            // nothing, so the cell stays empty.
            if (!handle) return vesk_core::RowContent{owner, [](std::uint64_t) {}};
            // Untracked, so signals the application reads while building a row do not subscribe
            // whatever computation asked for the cell.
            BoxedPiece piece = vesk_reactive::untrack([&] { return (*self->row_)(*handle); });
            const NodeId row = build_boxed(std::move(piece), cell);
            // Used at the first build and again at each rebind, because a reused cell shows
            // another item and must carry that item's id. An unknown key leaves the id as it was.
            auto set_id = [s, self, row](std::uint64_t k) {
                if (!self->element_id_) return;
                if (std::optional<std::string> text = s->model->item_for_key(k)) {
                    vesk_core::tree_set_element_id(row, std::string((*self->element_id_)(*text).text()));
                }
            };
            set_id(key);
            return vesk_core::RowContent{owner, [s, h = *handle, set_id](std::uint64_t k) {
                                             s->model->refresh_row(h, k);
                                             set_id(k);
                                         }};
        });
    };
    c.row_text = [s, self](vesk_core::TreeKey key) {
        std::optional<std::string> text = s->model->item_for_key(key);
        return self->title_ && text ? (*self->title_)(*text) : std::string();
    };
    if (self->context_menu_) {
        // One owner per request: the previous request's owner goes first;
        // the build's owner takes the last one with it.
        c.extra = [s, self](vesk_core::TreeKey key) -> std::any {
            std::optional<std::string> text = s->model->item_for_key(key);
            if (!text) return std::any(std::vector<vesk_core::MenuItem>{});
            // The stored key is cleared before the owner is disposed, so neither the next request
            // nor the cleanup below can dispose it a second time.
            if (std::optional<vesk_reactive::OwnerKey> old = std::exchange(s->menu_owner, std::nullopt)) {
                vesk_reactive::Owner::dispose(*old);
            }
            const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
            s->menu_owner = owner;
            // The any must hold exactly a vector of MenuItem, because any_cast matches the stored
            // type and does not convert.
            return std::any(vesk_reactive::with_owner(owner, [&] { return (*self->context_menu_)(*text); }));
        };
        vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [s] {
            if (std::optional<vesk_reactive::OwnerKey> old = std::exchange(s->menu_owner, std::nullopt)) {
                vesk_reactive::Owner::dispose(*old);
            }
        });
    }
    // Registered before the first reload, since the reload makes the backend pull the structure
    // through these callables.
    vesk_core::tree_register_tree(node, std::move(c));

    // Initial content.
    vesk_reactive::untrack([&] {
        // Without this build the snapshot would be empty and the reload would find no children.
        // The untracked scope keeps the surrounding code from subscribing to the items, the
        // expansion or the selection.
        s->model->build();
        vesk_core::tree_reload_tree(node);
        RowKeySet wanted = self->expanded_ ? detail::hash_key_set(self->expanded_->get_untracked())
                                           : RowKeySet(*s->expanded.borrow());
        std::vector<std::uint64_t> kept;
        // Only keys that have an item are sent to the tree, while the full wanted set is stored
        // afterwards.
        for (std::uint64_t k : wanted) {
            if (s->model->contains(k)) kept.push_back(k);
        }
        // The set is ordered by hash value, which says nothing about depth. If key 5 is a child of
        // key 9, the set gives 5 then 9, and the sort turns that into 9 then 5, so the parent is
        // open before its child is addressed.
        sort_rows_by_position(*s->model, kept);
        for (std::uint64_t k : kept) vesk_core::tree_set_tree_row_expanded(node, k, true);
        *s->expanded.borrow_mut() = std::move(wanted);
        if (self->selection_) vesk_core::tree_set_tree_selection(node, detail::hash_keys((*self->selection_)()));
    });
    // Comes after the initial content because each effect skips its first reaction: that run
    // subscribes to the source, and what it would have sent has already been sent.
    self->create_native_effects(s);
    return node;
}

template <typename Item>
void TreePiece<Item>::create_native_effects(const std::shared_ptr<Shared>& s) const {
    using vesk_reactive::EffectPriority;
    using vesk_reactive::kNormalPriority;
    const NodeId node = s->node;
    // Rows: reload, then expand again what still exists, parents first.
    vesk_reactive::reacting_effect(
        EffectPriority{kNormalPriority}, [s] { return s->model->build(); },
        [s, node, binding = expanded_, selection = selection_, first = true](const std::vector<TreeRow>&) mutable {
            if (std::exchange(first, false)) return;
            vesk_core::tree_reload_tree(node);
            // A reload starts from closed rows, so the open ones are worked out again from the
            // binding or the stored set and sent in the same parents-first order as in the build.
            RowKeySet wanted =
                binding ? detail::hash_key_set(binding->get_untracked()) : RowKeySet(*s->expanded.borrow());
            std::vector<std::uint64_t> kept;
            for (std::uint64_t k : wanted) {
                if (s->model->contains(k)) kept.push_back(k);
            }
            sort_rows_by_position(*s->model, kept);
            for (std::uint64_t k : kept) vesk_core::tree_set_tree_row_expanded(node, k, true);
            *s->expanded.borrow_mut() = std::move(wanted);
            if (selection) vesk_core::tree_set_tree_selection(node, detail::hash_keys((*selection)()));
        });
    if (expanded_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [b = *expanded_] { return b.get(); },
            [s, node, first = true](const KeyTextSet& now) mutable {
                if (std::exchange(first, false)) return;
                const RowKeySet next = detail::hash_key_set(now);
                // A copy rather than a held borrow, so the cell is free while the tree is being
                // called. With {1, 2} stored and {2, 3} wanted, row 3 is opened, row 1 is closed
                // and row 2 is left alone.
                const RowKeySet current = *s->expanded.borrow();
                for (std::uint64_t k : next) {
                    if (current.count(k) == 0) vesk_core::tree_set_tree_row_expanded(node, k, true);
                }
                for (std::uint64_t k : current) {
                    if (next.count(k) == 0) vesk_core::tree_set_tree_row_expanded(node, k, false);
                }
                *s->expanded.borrow_mut() = next;
            });
    }
    if (selection_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [f = selection_] { return (*f)(); },
            [node, first = true](const std::vector<std::string>& keys) mutable {
                if (std::exchange(first, false)) return;
                vesk_core::tree_set_tree_selection(node, detail::hash_keys(keys));
            });
    }
    if (reveal_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [b = *reveal_] { return b.get(); },
            [s, node, binding = expanded_, first = true](const std::optional<std::string>& target) mutable {
                // The first run only subscribes, so a target already present when the tree is
                // built causes no reveal; a later change does.
                if (std::exchange(first, false)) return;
                if (!target) return;
                const std::uint64_t key = row_key(*target);
                const std::vector<std::uint64_t> up = s->model->ancestors(key);
                // The binding's set is read once and written once with every
                // row opened: a copy per row would make a deep row's reveal
                // cost its depth times the set.
                std::optional<KeyTextSet> now;
                // Ancestors come nearest first, so they are walked backwards to open from the root
                // down. For A over B over C, revealing C yields B, A and opens A, then B. C itself
                // is scrolled to but not opened.
                for (auto it = up.rbegin(); it != up.rend(); ++it) {
                    vesk_core::tree_set_tree_row_expanded(node, *it, true);
                    // Recorded before the binding is written, so the expansion effect that follows
                    // finds these rows already in the stored set and does not open them again.
                    s->expanded.borrow_mut()->insert(*it);
                    if (binding) {
                        if (std::optional<std::string> text = s->model->item_for_key(*it)) {
                            if (!now) now.emplace(binding->get_untracked());
                            now->insert(std::move(*text));
                        }
                    }
                }
                // Skipped when no ancestor had to be named, as for a root, so revealing a root
                // does not disturb the binding.
                if (now) binding->set(std::move(*now));
                vesk_core::tree_reveal_tree_key(node, key);
            });
    }
}

// --- list fallback -------------------------------------------------------------

template <typename Item>
NodeId TreePiece<Item>::build_fallback(NodeId parent) {
    std::shared_ptr<Shared> s = take_model();
    // These signals must exist before the list is built, because the list's row source reads the
    // expansion and the selection through them. A native build leaves them empty.
    s->expanded_signal.emplace(RowKeySet{});
    s->step = indent_.value_or(14.0);
    s->scroll.emplace(std::nullopt);
    s->selected.emplace(std::vector<std::uint64_t>{});
    s->revision.emplace(std::uint64_t{0});
    auto self = std::make_shared<const TreePiece>(std::move(*this));
    const TreePiece& t = *self;

    using RowList = List<TreeRowItem, std::uint64_t>;
    // The row source is the tracked walk over the open rows, so a change to the items or to the
    // open set gives the list a new row sequence. The row key identifies a row across those
    // changes, while its depth travels in the slot's position.
    RowList list = RowList::of([s, self] { return self->visible_rows(*s); },
                               [](const TreeRowItem& row) { return row.key; },
                               [s, self](const RowHandle<TreeRowItem, std::uint64_t>& handle) {
                                   return self->fallback_row(s, self, handle);
                               });
    list = std::move(list).row_height(t.row_height_).option_byte_1(static_cast<std::uint8_t>(t.native_sections_off_));
    list = std::move(list).scroll_request(ScrollRequestSource{
        std::make_shared<const std::function<std::optional<ListScrollRequest>()>>(
            [s]() -> std::optional<ListScrollRequest> {
                // Reading the signal tracked lets the list notice a new request. The second
                // callable empties it again, so revealing the same position later counts as a
                // change.
                const std::optional<std::uint64_t> row = s->scroll->get();
                if (!row) return std::nullopt;
                return ListScrollRequest{*row, 0, true};
            }),
        std::make_shared<const std::function<void()>>([s] { s->scroll->set(std::nullopt); })});
    // Picks are also watched when nobody listens for them but the tree has both sections and a
    // selection source, because a picked section still has to be undone.
    if (t.on_select_ || (t.selection_ && t.sections_)) {
        list = std::move(list).on_select_many(std::make_shared<const std::function<void(const std::vector<std::uint64_t>&)>>(
            [s, self](const std::vector<std::uint64_t>& keys) {
                for (std::uint64_t k : keys) {
                    // One section among the keys rejects the whole pick. With 5 selected and a
                    // pick of 5 and section 9, the stored selection stays at 5 and the counter
                    // goes up by one, which makes the effect below post the old rows again.
                    if (self->is_section_of(*s, k)) {
                        s->revision->update([](std::uint64_t& n) { n += 1; });
                        return;
                    }
                }
                s->selected->set(keys);
                if (self->on_select_) (*self->on_select_)(self->collect_key_strings(*s, keys, false));
            }));
    }
    // Without a selection source and without sections nothing is ever refused or imposed, so the
    // list is left to manage its own selection.
    const bool restores_selection = t.selection_ || (t.on_select_ && t.sections_);
    if (restores_selection) {
        list = std::move(list).selected_rows(std::make_shared<const std::function<std::vector<std::uint64_t>()>>(
            [s, self] { return self->selected_row_indices(*s); }));
    }
    const NodeId node = std::move(list).build(parent);
    s->node = node;

    if (restores_selection) {
        vesk_reactive::reacting_effect(
            vesk_reactive::EffectPriority{vesk_reactive::kPropertyPriority}, [s] { return s->revision->get(); },
            [s, self, node, first = true, remembered = std::uint64_t{0}](std::uint64_t counter) mutable {
                // A counter of 0 means no pick has been refused, so the first run posts nothing.
                // After a refusal takes it to 1, one post follows, and a further run that still
                // sees 1 does nothing.
                const bool acts = (std::exchange(first, false) || counter != remembered) && counter != 0;
                if (acts) detail::post_selection(node, self->selected_row_indices(*s));
                remembered = counter;
            });
    }

    // Expansion and moves arrive here as events just as in the native tree. Selection does not:
    // the list reports it through on_select_many above.
    vesk_core::register_event_handler(node, [s, self](const vesk_core::NodeEvent& e) {
        if (const auto* ev = e.get_if<vesk_core::event::TreeRowExpanded>()) {
            self->set_expanded_fallback(*s, ev->row, ev->expanded);
        } else if (const auto* moved = e.get_if<vesk_core::event::TreeRowMoved>()) {
            self->handle_move_event(*s, *moved);
        }
    });

    // The list node is registered as a tree too, so structure, section, id lookup and move
    // questions are answered as they are for a native one. The rows themselves come from the list,
    // which is why build_row and row_text below return empty content.
    vesk_core::TreeListConfig c = self->base_config(s, self);
    c.fifth = [s, self](vesk_core::TreeKey key) {
        return vesk_reactive::untrack([&] { return self->is_expanded_fallback(*s, key); });
    };
    c.build_row = [](vesk_core::TreeKey, NodeId) {
        return vesk_core::RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}};
    };
    c.row_text = [](vesk_core::TreeKey) { return std::string(); };
    vesk_core::tree_register_tree(node, std::move(c));

    if (t.reveal_) {
        vesk_reactive::reacting_effect(
            vesk_reactive::EffectPriority{vesk_reactive::kNormalPriority}, [b = *t.reveal_] { return b.get(); },
            [s, self, first = true](const std::optional<std::string>& target) mutable {
                if (std::exchange(first, false)) return;
                if (!target) return;
                const std::uint64_t key = row_key(*target);
                // The order does not matter here, unlike in the native reveal, because each step
                // only edits the open set. Ancestors that were closed each report through
                // on_expanded_changed.
                for (std::uint64_t up : s->model->ancestors(key)) self->set_expanded_fallback(*s, up, true);
                // The rows are flattened again after opening, since the position depends on the
                // rows just revealed. With A over B over C, all closed, only A is listed before;
                // afterwards A, B and C are, and C is at position 2.
                const std::vector<TreeRowItem> rows = self->visible_rows(*s);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    if (rows[i].key == key) {
                        s->scroll->set(std::optional<std::uint64_t>(i));
                        // The first occurrence wins, as a duplicated key can be listed more than
                        // once. If the target is not found, no scroll is requested.
                        break;
                    }
                }
            });
    }
    return node;
}

template <typename Item>
BoxedPiece TreePiece<Item>::fallback_row(const std::shared_ptr<Shared>& s, std::shared_ptr<const TreePiece> self,
                                         const RowHandle<TreeRowItem, std::uint64_t>& handle) const {
    const TreeRowItem row = handle.item_signal().get_untracked();
    std::optional<Handle> tree_handle = s->model->bind_row(row.key);
    // An item that vanished between the listing and the building of the row gives a blank piece,
    // so the row builder is not called without an item.
    if (!tree_handle) return box_piece(Spacer());

    // The chevrons, the tap and the menu read the key from this signal rather than from the row
    // captured above, so after the list reuses the cell they act on the item now shown.
    const vesk_reactive::Signal<TreeRowItem> slot = handle.item_signal();
    // The two regions have opposite expansion tests, so at most one chevron shows. A row without
    // children shows neither, but the column keeps its width of 24 and the content of leaves lines
    // up with that of their siblings.
    auto right = Dynamic::when(
        [s, self, slot] {
            const std::uint64_t key = slot.get().key;
            return self->has_children_of(*s, key) && !self->is_expanded_fallback(*s, key);
        },
        [] { return detail::chevron(kChevronRightSvg); });
    auto down = Dynamic::when(
        [s, self, slot] {
            const std::uint64_t key = slot.get().key;
            return self->has_children_of(*s, key) && self->is_expanded_fallback(*s, key);
        },
        [] { return detail::chevron(kChevronDownSvg); });
    auto toggle = row_tap_toggle(
        slot, [s, self](std::uint64_t key) { return self->has_children_of(*s, key); },
        [s, self](std::uint64_t key) { return self->is_expanded_fallback(*s, key); },
        [s, self](std::uint64_t key, bool flag) { self->set_expanded_fallback(*s, key, flag); });
    BoxedPiece column = box_piece(stack_of(0, 1, box_piece(std::move(right)), box_piece(std::move(down)))
                                      .frame_width(24)
                                      .on_tap([toggle] { toggle(vesk_core::NodeEvent(vesk_core::event::Tap{})); }));
    BoxedPiece content = vesk_reactive::untrack([&] { return (*row_)(*tree_handle); });
    OverflowRow<std::array<BoxedPiece, 2>> line(
        Container<std::array<BoxedPiece, 2>>({std::move(column), std::move(content)}, 0, 1), 0);
    line.alignment = 1;

    // One cell is given to both the layout and the row binding, which is how a reused row can take
    // on another depth. At depth 2 with the default step the content starts 28 units in.
    auto depth = std::make_shared<double>(static_cast<double>(row.position));
    const double step = s->step;
    // The line is moved out when the lambda runs, so this piece can be built once only.
    auto indented = FnPiece([depth, step, line = box_piece(std::move(line))](NodeId parent) mutable {
        return detail::build_indented(parent, depth, step, std::move(line));
    });

    std::optional<RowIdFormatter<detail::FallbackRowModel<Item>>> formatter;
    if (element_id_) {
        formatter = std::make_shared<const std::function<std::string(const std::string&)>>(
            [id = element_id_](const std::string& text) { return std::string((*id)(text).text()); });
    }
    auto row_model = std::make_shared<detail::FallbackRowModel<Item>>(
        detail::FallbackRowModel<Item>{s->model, *tree_handle});
    if (context_menu_) {
        MenuEntriesProvider provider = std::make_shared<
            const std::function<std::vector<vesk_core::MenuItem>(double, double)>>(
            [s, menu = context_menu_, slot](double, double) {
                // The key is looked up when the menu is requested, so a reused row offers the menu
                // of its current item. The pointer position plays no part, and a vanished item
                // gives an empty menu.
                const std::uint64_t key = slot.get_untracked().key;
                std::optional<std::string> text = s->model->item_for_key(key);
                if (!text) return std::vector<vesk_core::MenuItem>{};
                return (*menu)(*text);
            });
        return box_piece(std::move(indented)
                             .context_menu(std::move(provider))
                             .row_binding(row_model, slot, tree_handle->item_signal(), row.key, depth,
                                          std::move(formatter)));
    }
    return box_piece(
        std::move(indented).row_binding(row_model, slot, tree_handle->item_signal(), row.key, depth, std::move(formatter)));
}

}  // namespace vesk_pieces
