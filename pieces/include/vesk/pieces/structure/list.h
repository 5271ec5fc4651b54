#pragma once
// List<Item, Key>: one native "vesk.list" node over a changing sequence of
// keyed items. The backend creates and recycles the row cells; the list
// hands the element tree a ListConfig of callables that count rows, name
// their keys, build and rebind cells and carry out the user's row actions,
// and keeps the native rows in step with its items through the rows
// synchronisation effect.
//
// How the list's configuration maps onto the tree's ListConfig:
//   row count, row key      row_count, item_key (0 past the last row)
//   make cell               build_row, answering RowContent {cell owner,
//                           a rebind that rewrites the cell's RowHandle}
//   move target, move       move_target, on_move (with a reorder option)
//   may delete, delete      can_delete, on_delete (with a delete option)
//   swipe actions, swipe    swipe_actions, on_swipe (with a swipe provider,
//                           so automation can tell a list without any)
//   sections                section_key, build_section_header
//   leading/trailing extent top_spacer + inset_leading,
//                           bottom_spacer + inset_trailing
//   the three extra views   build_header, build_footer, build_empty
//   reports range           report_visible_range and report_scroll_reset
// holds_position is computed (stick_to_end, or a scroll state still
// restoring) and kept with the list; this tree does not read it.
//
// Build order: the node, the model and shared cells, the event reactions
// (each only with its option), the scroll-state attachment, the visible-
// range reaction, list_register, the initial rows (untracked) with a whole
// reload, then the effects: rows synchronisation, scroll to end, scroll
// request and refreshing at priority 1, selection sync and selected rows at
// priority 0. Every effect's first run only records what it read.
//
// Indices in the application's delete, move and swipe callbacks are model
// rows; selection and activation callbacks receive key values. Work that
// must not run inside an effect (selection pushes, scroll requests) is
// posted through the main poster.

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/list/list_config.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/scroll_state/scroll_state.h"
#include "vesk/pieces/structure/list_model.h"
#include "vesk/pieces/structure/list_options.h"
#include "vesk/pieces/structure/row_effects.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/trigger.h"

namespace vesk_pieces {

using vesk_core::RowHeight;

// What the user's own selection last wrote: nothing pending yet, a cleared
// selection, or a value.
struct UiSelection {
    enum class State : std::uint8_t { NoneYet, Nothing, Value };
    State state = State::NoneYet;
    std::uint64_t value = 0;
    bool is_value(std::uint64_t v) const { return state == State::Value && value == v; }
};

// The cells a built list shares between its tree callables, reactions and
// effects.
template <typename Item, typename Key>
struct ListShared {
    std::shared_ptr<ListModel<Item, Key>> model;
    NodeId node;
    vesk_process::BorrowCell<std::vector<std::uint64_t>> section_ids;
    vesk_process::BorrowCell<std::optional<std::vector<std::uint64_t>>> pending_keys;
    UiSelection last_ui;
    bool scroll_on_apply = false;
    std::optional<double> last_distance;
    bool stick_latch = false;
    bool end_armed = true;
    bool holds_position = false;
    // Whether the items' current repeated key has been reported.
    bool repeated_key_reported = false;
    // The rows the native list shows selected, as far as the piece knows:
    // those the application's selection was last pushed as, or those the
    // user has picked since, which the application need not follow.
    std::optional<std::vector<std::uint64_t>> shown_selection;
    std::shared_ptr<ListScrollState> scroll_state;
};

namespace detail {

// Runs a cell's build with `owner` current. A build that throws is
// recorded by no cell, so nothing would ever dispose its owner: the row's
// signals and what the build made so far (effects among them) would live
// on unreached; the owner goes before the failure travels on.
template <typename Build>
decltype(auto) build_or_dispose(vesk_reactive::OwnerKey owner, Build&& build) {
    try {
        return vesk_reactive::with_owner(owner, std::forward<Build>(build));
    } catch (...) {
        vesk_reactive::Owner::dispose(owner);
        throw;
    }
}

// The key value of a model row; none past the end. The row is cloned out
// and released before the key function runs.
template <typename Item, typename Key>
std::optional<Key> key_of_row(const ListModel<Item, Key>& model, std::uint64_t row) {
    std::optional<Item> item = model.item_at(row);
    if (!item) return std::nullopt;
    return (*model.key_function())(*item);
}

inline void to_core_row_height(const RowHeight& height, std::uint8_t& mode, double& pixels) {
    mode = 0;
    pixels = height.is_fixed() ? height.value : 44.0;
}

// Reload the model, then collect one section id per row when sections are
// present; reads subscribe the caller when it tracks.
template <typename Item, typename Key>
vesk_core::RowSnapshot rows_snapshot(ListModel<Item, Key>& model,
                                     vesk_process::BorrowCell<std::vector<std::uint64_t>>& section_ids,
                                     const SharedFn<std::uint64_t(std::uint64_t)>& section_of) {
    vesk_core::RowSnapshot snapshot;
    snapshot.item_keys = model.reload();
    if (section_of) {
        std::vector<std::uint64_t> ids;
        ids.reserve(snapshot.item_keys.size());
        for (std::uint64_t i = 0; i < snapshot.item_keys.size(); ++i) ids.push_back((*section_of)(i));
        *section_ids.borrow_mut() = ids;
        snapshot.section_keys = std::move(ids);
    }
    return snapshot;
}

std::vector<vesk_core::SwipeAction> resolve_swipe_actions(std::vector<ListSwipeAction> actions);
void post_selection(NodeId node, std::vector<std::uint64_t> rows);

// The first row whose key an earlier row already has, with that earlier
// row; none when every key is its own.
std::optional<std::pair<std::uint64_t, std::uint64_t>> repeated_key_rows(const std::vector<std::uint64_t>& keys);
// Rows are told apart by key only: with two rows of one key, the list
// reloads whole on every change and a selection, activation target or
// scroll anchor kept by key lands on the first of them. Warns when the
// items come to repeat a key, once until they no longer do.
void report_repeated_keys(NodeId node, const std::vector<std::uint64_t>& keys, bool& reported);

// After the application's delete or move callback. The model took the
// user's change at once and waits for the items to follow; when they did
// not (the application refused, or left a confirmation pending), the rows
// synchronisation never ran and the model and the native list would go on
// showing a change the items do not hold, so that later row indices named
// other items than the application's. Once the turn is over, the model is
// loaded again from the items; when they differ from what the change left,
// the native list is loaded with them, and they become the keys the
// synchronisation expects, so that a run of it still to come sends nothing.
template <typename Item, typename Key>
void post_rows_check(std::shared_ptr<ListShared<Item, Key>> shared, SharedFn<std::uint64_t(std::uint64_t)> section_of,
                     SharedFn<void()> apply_selection, vesk_reactive::OwnerKey owner) {
    vesk_reactive::post_main([shared = std::move(shared), section_of = std::move(section_of),
                              apply_selection = std::move(apply_selection), owner] {
        if (!vesk_reactive::Owner::is_alive(owner)) return;
        if (!shared->pending_keys.borrow()->has_value()) return;
        vesk_core::RowSnapshot fresh =
            vesk_reactive::untrack([&] { return rows_snapshot(*shared->model, shared->section_ids, section_of); });
        {
            auto pending = shared->pending_keys.borrow_mut();
            if (!pending->has_value() || **pending == fresh.item_keys) return;
            *pending = std::move(fresh.item_keys);
        }
        vesk_core::list_reload_node(shared->node);
        if (apply_selection) (*apply_selection)();
    });
}

}  // namespace detail

template <typename Item, typename Key>
class List : public Decoratable<List<Item, Key>> {
public:
    using Model = ListModel<Item, Key>;
    using Handle = RowHandle<Item, Key>;
    using ItemsFn = typename Model::ItemsFn;
    using KeyFn = typename Model::KeyFn;
    using RowBuilder = SharedFn<BoxedPiece(const Handle&)>;
    using KeyCallback = SharedFn<void(const Key&)>;
    using KeysCallback = SharedFn<void(const std::vector<Key>&)>;

    List(ItemsFn items, KeyFn key, RowBuilder row_builder)
        : items_(Items{std::move(items), std::move(key)}), row_builder_(std::move(row_builder)) {}

    template <typename I, typename K, typename B>
        requires(std::is_invocable_r_v<std::vector<Item>, I&> && std::is_invocable_r_v<Key, K&, const Item&> &&
                 std::is_invocable_r_v<BoxedPiece, B&, const Handle&>)
    static List of(I items, K key, B builder) {
        return List(std::make_shared<const std::function<std::vector<Item>()>>(std::move(items)),
                    std::make_shared<const std::function<Key(const Item&)>>(std::move(key)),
                    std::make_shared<const std::function<BoxedPiece(const Handle&)>>(std::move(builder)));
    }

    // --- builder operations: each replaces one field -------------------
    List row_height(RowHeight h) && { return set(row_height_, h); }
    List stick_to_end(double distance) && { return set(stick_to_end_, std::optional<double>(distance)); }
    List deletion(RowDelete d) && { return set(delete_, std::optional<RowDelete>(std::move(d))); }
    List on_select(KeyCallback f) && { return set(on_select_, std::move(f)); }
    List on_activate(KeyCallback f) && { return set(on_activate_, std::move(f)); }
    List row_shape(RowShapeFn<Handle> f) && { return set(row_shape_, std::move(f)); }
    List on_select_many(KeysCallback f) && { return set(on_select_many_, std::move(f)); }
    List selected_rows(SharedFn<std::vector<std::uint64_t>()> f) && { return set(selected_rows_, std::move(f)); }
    List selection_sync(SelectionSync<Key> s) && {
        return set(selection_sync_, std::optional<SelectionSync<Key>>(std::move(s)));
    }
    List scroll_to_end(vesk_reactive::Trigger t) && {
        return set(scroll_to_end_, std::optional<vesk_reactive::Trigger>(t));
    }
    List scroll_request(ScrollRequestSource r) && {
        return set(scroll_request_, std::optional<ScrollRequestSource>(std::move(r)));
    }
    List scroll_state(ScrollState s) && { return set(scroll_state_, std::optional<ScrollState>(std::move(s))); }
    List visible_range(vesk_reactive::Binding<std::pair<std::uint64_t, std::uint64_t>> b) && {
        return set(visible_range_, std::optional<decltype(b)>(b));
    }
    List end_reached(EndReached e) && { return set(end_reached_, std::optional<EndReached>(std::move(e))); }
    List leading_view(ViewBuilder v) && { return set(leading_view_, std::move(v)); }
    List trailing_view(ViewBuilder v) && { return set(trailing_view_, std::move(v)); }
    List empty_view(ViewBuilder v) && { return set(empty_view_, std::move(v)); }
    List leading_extent(ListExtent e) && { return set(leading_extent_, e); }
    List trailing_extent(ListExtent e) && { return set(trailing_extent_, e); }
    List reorder(RowReorder r) && { return set(reorder_, std::optional<RowReorder>(std::move(r))); }
    List swipe_leading(SwipeProvider p) && { return set(swipe_leading_, std::move(p)); }
    List swipe_trailing(SwipeProvider p) && { return set(swipe_trailing_, std::move(p)); }
    List refreshing(Source<bool> r) && { return set(refreshing_, std::move(r)); }
    List sections(ListSections<Handle> s) && { return set(sections_, std::optional<ListSections<Handle>>(std::move(s))); }
    List row_shape_default(bool v) && { return set(row_shape_default_, v); }
    List option_byte_1(std::uint8_t v) && { return set(option_byte_1_, v); }
    List option_byte_2(std::uint8_t v) && { return set(option_byte_2_, v); }
    List separators(bool on) && { return set(separators_, static_cast<std::uint8_t>(on ? 1 : 0)); }

    // Any of scroll state, visible range, stick to end, end reached.
    bool reports_range() const {
        return scroll_state_.has_value() || visible_range_.has_value() || stick_to_end_.has_value() ||
               end_reached_.has_value();
    }

    vesk_core::ListProps props() const {
        vesk_core::ListProps p;
        p.row_height = row_height_;
        if (delete_ && delete_->label) p.delete_label = delete_->label->get();
        p.activatable = static_cast<bool>(on_activate_);
        p.selectable = on_select_ || on_activate_ || on_select_many_ || selection_sync_;
        p.option_byte_1 = option_byte_1_;
        p.reorderable = reorder_.has_value();
        p.deletable = delete_.has_value() && !sections_.has_value();
        p.swipeable = swipe_leading_ || swipe_trailing_;
        p.refreshing = refreshing_.get();
        p.sectioned = sections_.has_value();
        p.option_byte_2 = option_byte_2_;
        p.separators = separators_;
        return p;
    }

    NodeId build(NodeId parent) &&;

private:
    struct Items {
        ItemsFn items;
        KeyFn key;
    };
    using Shared = ListShared<Item, Key>;

    template <typename Field, typename Value>
    List set(Field& field, Value&& value) {
        field = std::forward<Value>(value);
        return std::move(*this);
    }

    static vesk_core::RowContent make_cell(const std::shared_ptr<Model>& model, const RowBuilder& builder,
                                           const RowShapeFn<Handle>& shape, bool shape_default, std::uint64_t index,
                                           NodeId cell) {
        const vesk_reactive::OwnerKey cell_owner = vesk_reactive::Owner::create();
        return detail::build_or_dispose(cell_owner, [&]() -> vesk_core::RowContent {
            std::optional<Handle> handle = model->row_handle(index);
            if (!handle) return vesk_core::RowContent{cell_owner, [](std::uint64_t) {}};
            const std::uint8_t option = shape_default ? 1 : 0;
            if (shape) {
                vesk_core::RowShape applied = vesk_reactive::untrack([&] { return (*shape)(*handle); });
                vesk_core::tree_row_shape(cell, option, applied);
                row_shape_effect(shape, *handle, std::move(applied), cell, option);
            } else if (shape_default) {
                vesk_core::tree_row_shape(cell, 1, std::nullopt);
            }
            const vesk_reactive::OwnerKey content_owner = vesk_reactive::Owner::create();
            vesk_reactive::with_owner(content_owner, [&] {
                BoxedPiece piece = vesk_reactive::untrack([&] { return (*builder)(*handle); });
                build_boxed(std::move(piece), cell);
            });
            return vesk_core::RowContent{cell_owner,
                                         [model, h = *handle](std::uint64_t i) { model->update_row(h, i); }};
        });
    }

    static vesk_core::SpecialRowBuilder view_cell(ViewBuilder view) {
        if (!view) return {};
        return [view](NodeId cell) {
            const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
            detail::build_or_dispose(owner, [&] {
                BoxedPiece piece = vesk_reactive::untrack([&] { return (*view)(); });
                build_boxed(std::move(piece), cell);
            });
            return vesk_core::RowContent{owner, [](std::uint64_t) {}};
        };
    }

    void register_reactions(const std::shared_ptr<Shared>& shared, const SharedFn<void()>& apply_selection);
    void register_range_reaction(const std::shared_ptr<Shared>& shared);
    vesk_core::ListConfig make_config(const std::shared_ptr<Shared>& shared);
    void create_effects(const std::shared_ptr<Shared>& shared, const SharedFn<void()>& apply_selection,
                        vesk_core::RowSnapshot shown);

    std::optional<Items> items_;
    RowBuilder row_builder_;
    RowHeight row_height_ = RowHeight::standard();
    std::optional<double> stick_to_end_;
    std::optional<RowDelete> delete_;
    KeyCallback on_select_;
    KeyCallback on_activate_;
    RowShapeFn<Handle> row_shape_;
    KeysCallback on_select_many_;
    SharedFn<std::vector<std::uint64_t>()> selected_rows_;
    std::optional<SelectionSync<Key>> selection_sync_;
    std::optional<vesk_reactive::Trigger> scroll_to_end_;
    std::optional<ScrollRequestSource> scroll_request_;
    std::optional<ScrollState> scroll_state_;
    std::optional<vesk_reactive::Binding<std::pair<std::uint64_t, std::uint64_t>>> visible_range_;
    std::optional<EndReached> end_reached_;
    ViewBuilder leading_view_;
    ViewBuilder trailing_view_;
    ViewBuilder empty_view_;
    ListExtent leading_extent_;
    ListExtent trailing_extent_;
    std::optional<RowReorder> reorder_;
    SwipeProvider swipe_leading_;
    SwipeProvider swipe_trailing_;
    Source<bool> refreshing_ = false;
    std::optional<ListSections<Handle>> sections_;
    bool row_shape_default_ = false;
    std::uint8_t option_byte_1_ = 0;
    std::uint8_t option_byte_2_ = 0;
    std::uint8_t separators_ = 2;
};

// --- build ---------------------------------------------------------------------

template <typename Item, typename Key>
NodeId List<Item, Key>::build(NodeId parent) && {
    // A value moved from keeps an engaged but emptied optional: the same.
    // Refused before the node is made, so that no empty list stays behind.
    if (!items_ || !items_->items || !items_->key) vesk_process::fatal("List built once");
    const vesk_core::ListProps list_props = props();
    const NodeId node = vesk_core::add_native_node(parent, "vesk.list", std::any(list_props), {});
    Items items = std::move(*items_);
    items_.reset();

    auto shared = std::make_shared<Shared>();
    shared->model = Model::create(std::move(items.items), std::move(items.key));
    shared->node = node;

    SharedFn<void()> apply_selection;
    if (selection_sync_) {
        // The bound value, looked up among the current row keys; the native
        // selection is set after the current turn, scrolling only when the
        // selection-sync effect asked for it.
        apply_selection = std::make_shared<const std::function<void()>>(
            [shared, get = selection_sync_->get] {
                const std::optional<std::uint64_t> wanted = vesk_reactive::untrack([&] { return (*get)(); });
                std::optional<std::uint64_t> index;
                bool scroll = false;
                if (wanted) {
                    index = shared->model->index_of(*wanted);
                    if (index) scroll = std::exchange(shared->scroll_on_apply, false);
                }
                vesk_reactive::post_main([node = shared->node, index, scroll] {
                    vesk_core::list_set_selection_node(node, index ? std::vector<std::uint64_t>{*index}
                                                                   : std::vector<std::uint64_t>{});
                    if (scroll && index) vesk_core::scroll_node_to(node, *index, 0, true);
                });
            });
    }
    register_reactions(shared, apply_selection);

    if (scroll_state_) {
        auto model = shared->model;
        ListRows rows{[model] { return model->len(); }, [model] { return model->keys(); },
                      [model](std::uint64_t i) { return model->key_at(i); }};
        shared->scroll_state = attach_list_scroll_state(*scroll_state_, std::move(rows), node);
    }
    shared->holds_position = stick_to_end_.has_value() ||
                             (shared->scroll_state && !std::holds_alternative<RestoreLive>(shared->scroll_state->restore));
    if (reports_range()) register_range_reaction(shared);

    vesk_core::list_register(node, make_config(shared));

    const SharedFn<std::uint64_t(std::uint64_t)> section_of = sections_ ? sections_->section_of : nullptr;
    vesk_core::RowSnapshot shown =
        vesk_reactive::untrack([&] { return detail::rows_snapshot(*shared->model, shared->section_ids, section_of); });
    detail::report_repeated_keys(node, shown.item_keys, shared->repeated_key_reported);
    vesk_core::list_reload_node(node);

    create_effects(shared, apply_selection, std::move(shown));
    return node;
}

template <typename Item, typename Key>
void List<Item, Key>::register_reactions(const std::shared_ptr<Shared>& shared,
                                         const SharedFn<void()>& apply_selection) {
    using namespace vesk_core;
    const NodeId node = shared->node;
    auto model = shared->model;
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::current();
    const SharedFn<std::uint64_t(std::uint64_t)> section_of = sections_ ? sections_->section_of : nullptr;
    // A pick changes what the list shows before the application hears of
    // it; recorded first, so that a selection the application then answers
    // with is pushed whenever it differs from the pick (a header or a row
    // the application does not show stays selected otherwise).
    if (selected_rows_) {
        vesk_core::register_event_handler(node, [shared](const NodeEvent& e) {
            if (const auto* single = e.get_if<event::Selected>()) {
                shared->shown_selection = std::vector<std::uint64_t>{single->index};
            } else if (const auto* multi = e.get_if<event::SelectionSetChanged>()) {
                shared->shown_selection = multi->indices;
            }
        });
    }
    if (on_activate_) {
        vesk_core::register_event_handler(node, [model, f = on_activate_](const NodeEvent& e) {
            const auto* ev = e.get_if<event::RowActivated>();
            if (!ev) return;
            if (std::optional<Key> key = detail::key_of_row(*model, ev->index)) (*f)(*key);
        });
    }
    if (on_select_ || on_select_many_) {
        vesk_core::register_event_handler(node, [model, one = on_select_, many = on_select_many_](const NodeEvent& e) {
            if (const auto* multi = e.get_if<event::SelectionSetChanged>()) {
                if (many) (*many)(model->keys_for(multi->indices));
                return;
            }
            const auto* single = e.get_if<event::Selected>();
            if (!single) return;
            const std::optional<Key> key = detail::key_of_row(*model, single->index);
            if (one && key) (*one)(*key);
            if (many) (*many)(key ? std::vector<Key>{*key} : std::vector<Key>{});
        });
    }
    if (selection_sync_) {
        vesk_core::register_event_handler(node, [shared, sync = *selection_sync_](const NodeEvent& e) {
            std::optional<std::uint64_t> row;
            if (const auto* single = e.get_if<event::Selected>()) {
                row = single->index;
            } else if (const auto* multi = e.get_if<event::SelectionSetChanged>()) {
                if (!multi->indices.empty()) row = multi->indices.front();
            } else {
                return;
            }
            std::optional<std::uint64_t> selection;
            if (row) {
                if (std::optional<Key> key = detail::key_of_row(*shared->model, *row)) selection = (*sync.key_of)(*key);
            }
            shared->last_ui = selection ? UiSelection{UiSelection::State::Value, *selection}
                                        : UiSelection{UiSelection::State::Nothing, 0};
            (*sync.set)(selection);
        });
    }
    if (reorder_) {
        vesk_core::register_event_handler(
            node, [f = reorder_->on_move, shared, section_of, apply_selection, owner](const NodeEvent& e) {
                const auto* ev = e.get_if<event::RowMoved>();
                if (!ev) return;
                (*f)(ev->from, ev->to);
                detail::post_rows_check(shared, section_of, apply_selection, owner);
            });
    }
    if (delete_) {
        vesk_core::register_event_handler(
            node, [f = delete_->on_delete, shared, section_of, apply_selection, owner](const NodeEvent& e) {
                const auto* ev = e.get_if<event::RowDeleted>();
                if (!ev) return;
                (*f)(ev->index);
                detail::post_rows_check(shared, section_of, apply_selection, owner);
            });
    }
    if (swipe_leading_ || swipe_trailing_) {
        vesk_core::register_event_handler(node, [lead = swipe_leading_, trail = swipe_trailing_](const NodeEvent& e) {
            const auto* ev = e.get_if<event::RowSwipeAction>();
            if (!ev) return;
            const SwipeProvider& provider = ev->trailing ? trail : lead;
            if (!provider) return;
            SharedFn<void()> activate;
            {
                std::vector<ListSwipeAction> actions = (*provider)(ev->row);
                if (ev->action < actions.size()) activate = actions[ev->action].activate;
            }
            if (activate) (*activate)();
        });
    }
}

template <typename Item, typename Key>
void List<Item, Key>::register_range_reaction(const std::shared_ptr<Shared>& shared) {
    using namespace vesk_core;
    vesk_core::register_event_handler(
        shared->node, [shared, range = visible_range_, stick = stick_to_end_, end = end_reached_](const NodeEvent& e) {
            if (e.is<event::ListReset>()) {
                if (shared->scroll_state) on_visible_range_reset(*shared->scroll_state);
                shared->stick_latch = false;
                shared->last_distance = std::numeric_limits<double>::infinity();
                return;
            }
            const auto* ev = e.get_if<event::VisibleRangeChanged>();
            if (!ev) return;
            if (shared->scroll_state && ev->first < ev->last && ev->first < shared->model->len()) {
                on_visible_range(*shared->scroll_state, shared->model->key_at(ev->first), ev->first,
                                 ev->distance_known, ev->distance_to_end);
            }
            if (range) {
                const std::pair<std::uint64_t, std::uint64_t> now{ev->first, ev->last};
                if (range->get_untracked() != now) range->set(now);
            }
            if (!ev->distance_known) return;
            const double d = ev->distance_to_end;
            if (stick && d <= *stick) {
                shared->stick_latch = false;
                shared->last_distance = d;
            } else if (!shared->stick_latch) {
                shared->last_distance = d;
            }
            if (end) {
                if (d > end->threshold) {
                    shared->end_armed = true;
                } else if (shared->model->len() > 0 && std::exchange(shared->end_armed, false)) {
                    (*end->callback)(d);
                }
            }
        });
}

template <typename Item, typename Key>
vesk_core::ListConfig List<Item, Key>::make_config(const std::shared_ptr<Shared>& shared) {
    vesk_core::ListConfig c;
    auto model = shared->model;
    detail::to_core_row_height(row_height_, c.row_height_mode, c.row_height);
    c.row_count = [model] { return model->len(); };
    c.item_key = [model](std::uint64_t i) { return model->key_at(i); };
    c.build_row = [model, builder = row_builder_, shape = row_shape_, shape_default = row_shape_default_](
                      std::uint64_t index, NodeId cell) {
        return make_cell(model, builder, shape, shape_default, index, cell);
    };
    if (reorder_) {
        c.move_target = [enabled = reorder_->enabled, guard = reorder_->guard](std::uint64_t from,
                                                                               std::uint64_t to) -> std::int64_t {
            if (!enabled.get()) return -1;
            if (!guard) return static_cast<std::int64_t>(to);
            const MoveDecision d = (*guard)(from, to);
            switch (d.tag) {
                case MoveDecision::Tag::Allow: return static_cast<std::int64_t>(to);
                case MoveDecision::Tag::Deny: return -1;
                case MoveDecision::Tag::MoveTo: return static_cast<std::int64_t>(d.index);
            }
            return -1;
        };
        c.on_move = [shared](std::uint64_t from, std::uint64_t to) {
            Model& m = *shared->model;
            const std::uint64_t count = m.len();
            if (from >= count || to >= count) return;
            m.move_row(from, to);
            {
                auto ids = shared->section_ids.borrow_mut();
                if (from < ids->size() && to < ids->size()) {
                    const std::uint64_t id = (*ids)[from];
                    ids->erase(ids->begin() + static_cast<std::ptrdiff_t>(from));
                    ids->insert(ids->begin() + static_cast<std::ptrdiff_t>(to), id);
                }
            }
            *shared->pending_keys.borrow_mut() = m.keys();
            vesk_core::post_event(shared->node, vesk_core::NodeEvent(vesk_core::event::RowMoved{from, to}));
        };
    }
    if (delete_) {
        c.can_delete = [enabled = delete_->enabled, guard = delete_->guard](std::uint64_t row) {
            if (!enabled.get()) return false;
            return !guard || (*guard)(row);
        };
        c.on_delete = [shared](std::uint64_t row) {
            Model& m = *shared->model;
            if (row >= m.len()) return;
            m.remove_at(row);
            {
                auto ids = shared->section_ids.borrow_mut();
                if (row < ids->size()) ids->erase(ids->begin() + static_cast<std::ptrdiff_t>(row));
            }
            *shared->pending_keys.borrow_mut() = m.keys();
            vesk_core::post_event(shared->node, vesk_core::NodeEvent(vesk_core::event::RowDeleted{row}));
        };
    }
    if (swipe_leading_ || swipe_trailing_) {
        c.swipe_actions = [lead = swipe_leading_, trail = swipe_trailing_](std::uint64_t row, std::uint8_t edge) {
            const SwipeProvider& provider = edge != 0 ? trail : lead;
            if (!provider) return std::vector<vesk_core::SwipeAction>{};
            return detail::resolve_swipe_actions((*provider)(row));
        };
        c.on_swipe = [shared](std::uint64_t row, std::uint8_t edge, std::uint64_t action) {
            if (row >= shared->model->len()) return;
            vesk_core::post_event(shared->node,
                                  vesk_core::NodeEvent(vesk_core::event::RowSwipeAction{row, action, edge != 0}));
        };
    }
    if (sections_) {
        c.section_key = [shared](std::uint64_t row) -> std::uint64_t {
            auto ids = shared->section_ids.borrow();
            return row < ids->size() ? (*ids)[row] : 0;
        };
        c.build_section_header = [model, header = sections_->header](std::uint64_t index, NodeId cell) {
            return make_cell(model, header, nullptr, false, index, cell);
        };
    }
    c.top_spacer = leading_extent_.first;
    c.inset_leading = leading_extent_.second;
    c.bottom_spacer = trailing_extent_.first;
    c.inset_trailing = trailing_extent_.second;
    c.build_header = view_cell(leading_view_);
    c.build_footer = view_cell(trailing_view_);
    c.build_empty = view_cell(empty_view_);
    c.report_visible_range = reports_range();
    c.report_scroll_reset = reports_range();
    return c;
}

template <typename Item, typename Key>
void List<Item, Key>::create_effects(const std::shared_ptr<Shared>& shared, const SharedFn<void()>& apply_selection,
                                     vesk_core::RowSnapshot shown) {
    using vesk_reactive::EffectPriority;
    using vesk_reactive::kNormalPriority;
    using vesk_reactive::kPropertyPriority;
    const NodeId node = shared->node;

    // Rows synchronisation.
    {
        const SharedFn<std::uint64_t(std::uint64_t)> section_of = sections_ ? sections_->section_of : nullptr;
        auto shown_cell = std::make_shared<vesk_process::BorrowCell<vesk_core::RowSnapshot>>(std::move(shown));
        auto last = std::make_shared<vesk_process::BorrowCell<std::optional<vesk_core::RowSnapshot>>>();
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority},
            [shared, section_of] { return detail::rows_snapshot(*shared->model, shared->section_ids, section_of); },
            [shared, shown_cell, last, apply_selection, stick = stick_to_end_, has_empty = static_cast<bool>(empty_view_)](const vesk_core::RowSnapshot& now) {
                {
                    auto previous = last->borrow_mut();
                    const bool first = !previous->has_value();
                    *previous = now;
                    if (first) return;
                }
                detail::report_repeated_keys(shared->node, now.item_keys, shared->repeated_key_reported);
                std::optional<std::vector<std::uint64_t>> pending;
                {
                    auto cell = shared->pending_keys.borrow_mut();
                    pending = std::exchange(*cell, std::nullopt);
                }
                const bool unchanged =
                    pending && *pending == now.item_keys && (!now.item_keys.empty() || !has_empty);
                vesk_core::RowSnapshot old;
                {
                    auto s = shown_cell->borrow_mut();
                    old = std::exchange(*s, now);
                }
                if (old.item_keys.size() != now.item_keys.size()) shared->end_armed = true;
                const bool sticks = stick && (shared->stick_latch || !shared->last_distance ||
                                              *stick >= *shared->last_distance);
                if (unchanged) return;
                if (pending) {
                    vesk_core::list_reload_node(shared->node);
                } else {
                    const vesk_core::RowUpdateOutcome outcome = vesk_core::list_update_rows(shared->node, old, now);
                    if (sticks) {
                        shared->stick_latch = true;
                        vesk_core::list_scroll_to_end(shared->node, outcome != vesk_core::RowUpdateOutcome::Unchanged);
                    }
                }
                if (apply_selection) (*apply_selection)();
            });
    }

    if (scroll_to_end_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [t = *scroll_to_end_] { t.track(); return 0; },
            [shared, node, stick = stick_to_end_.has_value(), first = true](int) mutable {
                if (std::exchange(first, false)) return;
                if (stick) shared->stick_latch = true;
                vesk_core::list_scroll_to_end(node, true);
            });
    }

    if (scroll_request_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [get = scroll_request_->get] { return (*get)(); },
            [node, clear = scroll_request_->clear, first = true](const std::optional<ListScrollRequest>& request) mutable {
                if (std::exchange(first, false)) return;
                if (!request) return;
                vesk_reactive::post_main([node, r = *request] { vesk_core::scroll_node_to(node, r.row, r.option, r.animated); });
                if (clear) (*clear)();
            });
    }

    if (!refreshing_.is_fixed()) {
        vesk_reactive::reacting_effect(
            EffectPriority{kNormalPriority}, [source = refreshing_] { return source.get_tracked(); },
            [node, first = true](bool value) mutable {
                if (std::exchange(first, false)) return;
                vesk_core::list_set_flag_node(node, value);
            });
    }

    if (selection_sync_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kPropertyPriority}, [get = selection_sync_->get] { return (*get)(); },
            [shared, apply_selection, first = true,
             previous = std::optional<std::optional<std::uint64_t>>()](const std::optional<std::uint64_t>& now) mutable {
                if (!first && previous && *previous == now) return;
                const bool was_first = std::exchange(first, false);
                const UiSelection ui = std::exchange(shared->last_ui, UiSelection{});
                shared->scroll_on_apply = now.has_value() && !was_first && !ui.is_value(*now);
                (*apply_selection)();
                previous = now;
            });
    }

    if (selected_rows_) {
        vesk_reactive::reacting_effect(
            EffectPriority{kPropertyPriority}, [rows = selected_rows_] { return (*rows)(); },
            [shared, node](const std::vector<std::uint64_t>& now) {
                if (shared->shown_selection && *shared->shown_selection == now) return;
                detail::post_selection(node, now);
                shared->shown_selection = now;
            });
    }
}

}  // namespace vesk_pieces
