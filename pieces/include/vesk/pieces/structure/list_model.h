#pragma once
// ListModel<Item, Key>: the data side of a list. It holds the current items
// in display order and one row key per item (row_key.h), and answers row
// counts, row keys, key values and fresh row handles. It owns no nodes and
// no signals; it is shared between the list piece, its cells' refresh
// callables, its reactions and the scroll restore task.
//
// Rows and keys each sit in a BorrowCell: a conflicting borrow is a fatal
// error. A borrow lasts one step: row_handle and update_row clone one item
// and release the rows before they call the key function or write the
// handle's signals, so a key function or a subscriber that reads the model
// never meets a held borrow. Lookups by key scan a copy of the keys (first
// match wins); the model keeps duplicates, which the list piece reports.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "vesk/pieces/structure/row_key.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The pair of signals through which a cell's pieces read the row the cell
// shows now. Copyable; it owns nothing: both signals belong to the owner
// current when the cell was built.
template <typename Item, typename Key>
class RowHandle {
public:
    RowHandle(vesk_reactive::Signal<Item> item, vesk_reactive::Signal<Key> key) : item_(item), key_(key) {}

    // A clone of the item, tracked.
    Item get() const { return item_.get(); }
    // The function's answer over the item, tracked, without cloning it.
    template <typename F>
    decltype(auto) with(F&& f) const {
        return item_.with(std::forward<F>(f));
    }
    // A clone of the key value, tracked (the key signal only).
    Key key() const { return key_.get(); }

    const vesk_reactive::Signal<Item>& item_signal() const { return item_; }
    const vesk_reactive::Signal<Key>& key_signal() const { return key_; }

private:
    vesk_reactive::Signal<Item> item_;
    vesk_reactive::Signal<Key> key_;
};

template <typename Item, typename Key>
class ListModel {
public:
    using ItemsFn = std::shared_ptr<const std::function<std::vector<Item>()>>;
    using KeyFn = std::shared_ptr<const std::function<Key(const Item&)>>;
    using Handle = RowHandle<Item, Key>;

    ListModel(ItemsFn items, KeyFn key) : items_(std::move(items)), key_(std::move(key)) {}

    static std::shared_ptr<ListModel> create(ItemsFn items, KeyFn key) {
        return std::make_shared<ListModel>(std::move(items), std::move(key));
    }

    // Calls the items source once, hashes every item's key before any state
    // changes, replaces rows then keys, and answers the new keys.
    std::vector<std::uint64_t> reload() {
        std::vector<Item> items = (*items_)();
        std::vector<std::uint64_t> fresh;
        fresh.reserve(items.size());
        for (const Item& item : items) fresh.push_back(row_key((*key_)(item)));
        {
            auto rows = rows_.borrow_mut();
            *rows = std::move(items);
        }
        {
            auto keys = keys_.borrow_mut();
            keys->assign(fresh.begin(), fresh.end());
        }
        return fresh;
    }

    std::uint64_t len() const { return rows_.borrow()->size(); }

    // 0 (no key) past the last row.
    std::uint64_t key_at(std::uint64_t index) const {
        auto keys = keys_.borrow();
        return index < keys->size() ? (*keys)[index] : 0;
    }

    std::vector<std::uint64_t> keys() const { return *keys_.borrow(); }

    // The first row with that key.
    std::optional<std::uint64_t> index_of(std::uint64_t key) const {
        const std::vector<std::uint64_t> copy = keys();
        for (std::size_t i = 0; i < copy.size(); ++i) {
            if (copy[i] == key) return i;
        }
        return std::nullopt;
    }

    // A clone of the item at `index`, or none past the end.
    std::optional<Item> item_at(std::uint64_t index) const {
        auto rows = rows_.borrow();
        if (index >= rows->size()) return std::nullopt;
        return (*rows)[index];
    }

    // Item signal first, key signal second, both under the current owner.
    std::optional<Handle> row_handle(std::uint64_t index,
                                     std::source_location location = std::source_location::current()) const {
        std::optional<Item> item = item_at(index);
        if (!item) return std::nullopt;
        Key key = (*key_)(*item);
        vesk_reactive::Signal<Item> item_signal(std::move(*item), location);
        vesk_reactive::Signal<Key> key_signal(std::move(key), location);
        return Handle(item_signal, key_signal);
    }

    // Rebinds a handle to row `index`: key first, item second, both plain
    // sets (subscribers run even for equal values). Nothing past the end.
    void update_row(const Handle& handle, std::uint64_t index) const {
        std::optional<Item> item = item_at(index);
        if (!item) return;
        Key key = (*key_)(*item);
        handle.key_signal().set(std::move(key));
        handle.item_signal().set(std::move(*item));
    }

    // The key values of the rows at `indices`, in their order; indices past
    // the end are skipped.
    std::vector<Key> keys_for(const std::vector<std::uint64_t>& indices) const {
        std::vector<Key> out;
        out.reserve(4);
        auto rows = rows_.borrow();
        for (std::uint64_t i : indices) {
            if (i < rows->size()) out.push_back((*key_)((*rows)[i]));
        }
        return out;
    }

    void move_row(std::uint64_t from, std::uint64_t to) {
        auto rows = rows_.borrow_mut();
        auto keys = keys_.borrow_mut();
        if (from >= rows->size() || to >= rows->size()) return;
        move_within(*rows, from, to);
        move_within(*keys, from, to);
    }

    void remove_at(std::uint64_t index) {
        auto rows = rows_.borrow_mut();
        auto keys = keys_.borrow_mut();
        if (index >= rows->size()) return;
        rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(index));
        keys->erase(keys->begin() + static_cast<std::ptrdiff_t>(index));
    }

    const KeyFn& key_function() const { return key_; }

private:
    template <typename T>
    static void move_within(std::vector<T>& v, std::uint64_t from, std::uint64_t to) {
        T moved = std::move(v[from]);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    }

    ItemsFn items_;
    KeyFn key_;
    vesk_process::BorrowCell<std::vector<Item>> rows_;
    vesk_process::BorrowCell<std::vector<std::uint64_t>> keys_;
};

}  // namespace vesk_pieces
