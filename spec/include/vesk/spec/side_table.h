#pragma once
// Side tables: per-thread data a backend keeps about its native widgets
// outside the element tree (configuration records, weak references, style
// providers, header-bar contents, ...).
//
// Every table registers itself in the thread's registry when it is created,
// so that when a widget goes away `purge_native_handle` removes the widget's
// entries from every table without knowing which tables exist. Nothing is
// ever unregistered: a table lives at least as long as its thread.
//
// A `SideTable` is a cheap handle; copies share one map. The map is guarded
// by a run-time borrow flag, not a lock: tables belong to one thread, and
// re-entrant use (inserting from inside `for_each` or `with_mut` on the same
// table) is a fatal error. Using a table, the registry or the node sets after
// the thread's storage has been torn down is a fatal error too.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/process/borrow_cell.h"
#include "vesk/spec/native_handle.h"

namespace vesk_spec {

// Purges one native handle from one table. Holds a share of that table.
using SideTableHandle = std::function<void(NativeHandle)>;

// Appends `handle` to the calling thread's registry.
void register_side_table(SideTableHandle handle);

// A share of every registered handle, in registration order. The registry is
// borrowed only while copying, so a purge may create new tables.
std::vector<SideTableHandle> side_table_registry_snapshot();

// Removes `widget`'s entry from every table of this thread, in registration
// order. Tables created during the purge (by an `on_remove` callback) are
// not visited by it.
void purge_native_handle(NativeHandle widget);

template <typename V>
class SideTable {
public:
    // Receives a value removed by `remove` or by a purge, in place of the
    // value simply being dropped.
    using OnRemove = std::function<void(V)>;

    // Creates an empty table and registers it on the calling thread.
    static SideTable create(OnRemove on_remove = {}) {
        SideTable table;
        table.shared_ = std::make_shared<Shared>();
        if (on_remove) table.shared_->on_remove = std::make_shared<const OnRemove>(std::move(on_remove));
        register_side_table([shared = table.shared_](NativeHandle widget) { purge(*shared, widget); });
        return table;
    }

    // Stores `value` for `widget`; returns the value it replaces, if any.
    // `on_remove` is not involved.
    std::optional<V> insert(NativeHandle widget, V value) {
        auto map = shared_->map.borrow_mut();
        auto [it, inserted] = map->try_emplace(widget, std::move(value));
        if (inserted) return std::nullopt;
        std::optional<V> previous(std::move(it->second));
        it->second = std::move(value);
        return previous;
    }

    // Takes the entry out. With `on_remove` the callback gets the value and
    // the caller nothing; without, the caller gets the value.
    std::optional<V> remove(NativeHandle widget) {
        std::optional<V> removed = take(widget);
        if (removed && shared_->on_remove) {
            (*shared_->on_remove)(std::move(*removed));
            return std::nullopt;
        }
        return removed;
    }

    // Takes the entry out without involving `on_remove`.
    std::optional<V> take(NativeHandle widget) {
        auto map = shared_->map.borrow_mut();
        auto it = map->find(widget);
        if (it == map->end()) return std::nullopt;
        std::optional<V> value(std::move(it->second));
        map->erase(it);
        return value;
    }

    bool contains(NativeHandle widget) const {
        auto map = shared_->map.borrow();
        return map->contains(widget);
    }

    // A copy of the stored value.
    std::optional<V> get(NativeHandle widget) const {
        auto map = shared_->map.borrow();
        auto it = map->find(widget);
        if (it == map->end()) return std::nullopt;
        return it->second;
    }

    // Runs `f` on the stored value in place. Returns f's result (or, for a
    // void `f`, whether an entry existed); nothing when there is no entry.
    template <typename F>
    auto with_mut(NativeHandle widget, F&& f) {
        using R = std::invoke_result_t<F&, V&>;
        auto map = shared_->map.borrow_mut();
        auto it = map->find(widget);
        if constexpr (std::is_void_v<R>) {
            if (it == map->end()) return false;
            f(it->second);
            return true;
        } else {
            if (it == map->end()) return std::optional<R>();
            return std::optional<R>(f(it->second));
        }
    }

    // Runs `f(handle, value)` on every entry, reading only.
    template <typename F>
    void for_each(F&& f) const {
        auto map = shared_->map.borrow();
        for (const auto& [widget, value] : *map) f(widget, value);
    }

private:
    struct Shared {
        vesk_process::BorrowCell<std::unordered_map<NativeHandle, V>> map;
        std::shared_ptr<const OnRemove> on_remove;
    };

    static void purge(Shared& shared, NativeHandle widget) {
        std::optional<V> removed;
        {
            auto map = shared.map.borrow_mut();
            auto it = map->find(widget);
            if (it == map->end()) return;
            removed.emplace(std::move(it->second));
            map->erase(it);
        }
        // The borrow is released first, so the callback may use this table.
        if (shared.on_remove) (*shared.on_remove)(std::move(*removed));
    }

    SideTable() = default;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vesk_spec
