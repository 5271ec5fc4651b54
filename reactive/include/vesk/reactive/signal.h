#pragma once
// Signal<T>: the writable reactive value.
//
// A Signal is a copyable handle (the node's key and the place it was created)
// owning nothing; the value lives in the runtime under the owner that was
// current at creation and goes when that owner is disposed.
//
// Reads come in a failing form (get, with: a read of a disposed signal is
// fatal and names where the signal was created) and an optional form
// (try_get, try_with) for closures that can outlive what they read. Tracked
// reads subscribe the running effect or memo. Writes to a disposed signal are
// ignored without a message. set and update notify even when the value did
// not change; set_if_changed compares first.
//
// The functions given to with, try_with and update run with the runtime
// free and only this signal's cell held: they may use other signals, but
// writing this signal from inside them is the fatal write-while-read error.

#include <bit>
#include <concepts>
#include <functional>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "vesk/reactive/batch.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/node_record.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

namespace detail {
[[noreturn]] void fail_disposed_signal(const std::source_location& created_at);
[[noreturn]] void fail_write_while_read();
// Out of line, so that the handle's get stays small: read_value_cell, fatal
// for a disposed signal.
ValueCell* read_signal_cell(ReactiveKey key, const std::source_location& created_at);
// The notification of a write the handle stored itself, into the cell or
// the word of the live signal `node` while the runtime was free (`path` the
// open gate the handle found): as store_and_notify's after its store.
void note_stored(ReadPath& path, ReactiveNode& node);
}  // namespace detail

template <typename T>
class Signal {
public:
    explicit Signal(T initial, std::source_location location = std::source_location::current())
        : key_(make_node(std::move(initial), location)), location_(location) {}

    ReactiveKey key() const { return key_; }
    const std::source_location& location() const { return location_; }

    [[gnu::always_inline]] T get() const {
        // Only T's copy runs while the cell is read, so no reference to the
        // cell is taken: nothing can replace or drop it meanwhile. The usual
        // read is answered inline (node_record.h); a signal this run read
        // already was checked when it was remembered.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(key_);
        if constexpr (detail::kept_as_word<T>) {
            return detail::from_word<T>(detail::usual_read_signal_word(
                detail::t_open.path, bits, [this] { return read_word_slowly(); },
                [this](ValueCell& cell) { return word_of_cell(cell); }));
        }
        if constexpr (detail::copies_without_code<T>) {
            if (const T* repeated = detail::repeated_value<T>(bits)) return *repeated;
        }
        ValueCell* cell = detail::usual_read_cell<NodeKind::Signal, T>(
            detail::t_open.path, bits, [this] { return detail::read_signal_cell(key_, location_); });
        const T* value = cell_value<T>(*cell);
        if (value == nullptr) [[unlikely]]
            detail::fail_disposed_signal(location_);
        return detail::copy_borrowed(*cell, *value);
    }

    template <typename F>
    std::invoke_result_t<F&&, const T&> with(F&& f) const {
        give_cell();
        std::shared_ptr<ValueCell> cell = detail::read_cell(key_);
        if (!cell) detail::fail_disposed_signal(location_);
        ReadBorrow borrow(*cell);
        const T* value = cell_value<T>(*cell);
        if (value == nullptr) detail::fail_disposed_signal(location_);
        return std::invoke(std::forward<F>(f), *value);
    }

    // None for a disposed signal; a void function gives whether it ran.
    template <typename F>
    auto try_with(F&& f) const {
        using R = std::invoke_result_t<F&&, const T&>;
        give_cell();
        std::shared_ptr<ValueCell> cell = detail::read_cell(key_);
        if constexpr (std::is_void_v<R>) {
            if (!cell) return false;
            ReadBorrow borrow(*cell);
            const T* value = cell_value<T>(*cell);
            if (value == nullptr) return false;
            std::invoke(std::forward<F>(f), *value);
            return true;
        } else {
            if (!cell) return std::optional<R>();
            ReadBorrow borrow(*cell);
            const T* value = cell_value<T>(*cell);
            if (value == nullptr) return std::optional<R>();
            return std::optional<R>(std::invoke(std::forward<F>(f), *value));
        }
    }

    std::optional<T> try_get() const {
        if constexpr (detail::kept_as_word<T>) {
            // A copy of a word lends nothing out, so it makes no cell.
            const std::optional<std::uint64_t> word = read_word();
            if (!word) return std::nullopt;
            return detail::from_word<T>(*word);
        } else {
            return try_with([](const T& value) { return value; });
        }
    }

    T get_untracked() const {
        return untrack([this] { return get(); });
    }

    void set(T value) const {
        if constexpr (std::is_trivially_copyable_v<T>) {
            // Storing such a value runs no code of anyone's, so nothing can
            // drop the cell meanwhile and it is written without a reference.
            // The usual write (the runtime free, the signal live, its cell
            // free) stores in the caller and only the notification is a
            // call; everything else, with its failures, takes
            // store_and_notify.
            if (detail::ReadPath* path = detail::t_open.path; path != nullptr) [[likely]] {
                if (detail::ReactiveNode* node = path->find_handle_key(key_); node != nullptr) [[likely]] {
                    if constexpr (detail::kept_as_word<T>) {
                        if (node->value == nullptr) [[likely]] {
                            node->word = detail::to_word(value);
                            detail::note_stored(*path, *node);
                            return;
                        }
                    }
                    ValueCell& cell = *node->value;
                    T* stored = cell_value<T>(cell);
                    if (cell.borrow_state() == 0 && stored != nullptr) [[likely]] {
                        *stored = value;
                        detail::note_stored(*path, *node);
                        return;
                    }
                }
            }
            const detail::TrivialStore store = [](ValueCell& cell, const void* from) {
                T* stored = cell_value<T>(cell);
                if (stored != nullptr) *stored = *static_cast<const T*>(from);
                return stored != nullptr;
            };
            if constexpr (detail::kept_as_word<T>) {
                detail::store_word_and_notify(key_, detail::to_word(value), store, &value);
            } else {
                detail::store_and_notify(key_, store, &value);
            }
        } else {
            write([&value](T& stored) {
                stored = std::move(value);
                return true;
            });
        }
    }

    // Notifies whatever the function did.
    template <typename F>
    void update(F&& f) const {
        write([&f](T& stored) {
            std::invoke(std::forward<F>(f), stored);
            return true;
        });
    }

    void set_if_changed(T value) const
        requires std::equality_comparable<T>
    {
        if constexpr (detail::kept_as_word<T>) {
            // Without a cell, an equal word is an equal value.
            if (detail::ReadPath* path = detail::t_open.path; path != nullptr) [[likely]] {
                detail::ReactiveNode* node = path->find_handle_key(key_);
                if (node != nullptr && node->value == nullptr) [[likely]] {
                    const std::uint64_t word = detail::to_word(value);
                    if (node->word == word) return;
                    node->word = word;
                    detail::note_stored(*path, *node);
                    return;
                }
            }
        }
        write([&value](T& stored) {
            if (stored == value) return false;
            stored = std::move(value);
            return true;
        });
    }

    friend bool operator==(const Signal& a, const Signal& b) { return a.key_ == b.key_; }

private:
    static ReactiveKey make_node(T initial, std::source_location location) {
        if constexpr (detail::kept_as_word<T>) {
            return detail::insert_word_signal(detail::to_word(initial), location);
        } else {
            return detail::insert_signal(std::make_shared<TypedCell<T>>(std::move(initial)), location);
        }
    }
    // A signal of a word gets its cell from its word where a step lends its
    // value out or runs code on it in place; every other signal has one.
    void give_cell() const {
        if constexpr (detail::kept_as_word<T>) {
            detail::give_word_signal_a_cell(
                key_, [](std::uint64_t word) -> std::shared_ptr<ValueCell> {
                    return std::make_shared<TypedCell<T>>(detail::from_word<T>(word));
                });
        }
    }
    // The runtime's path of a read of a signal of a word, tracked: its word,
    // or the value of the cell it has been given; none when it is gone.
    std::optional<std::uint64_t> read_word() const {
        detail::ReactiveNode* node = detail::read_node(key_);
        if (node == nullptr) return std::nullopt;
        if (node->value == nullptr) return node->word;
        return word_of_cell(*node->value);
    }
    [[gnu::noinline]] std::uint64_t read_word_slowly() const {
        const std::optional<std::uint64_t> word = read_word();
        if (!word) detail::fail_disposed_signal(location_);
        return *word;
    }
    // The value of the cell a signal of a word has been given, as a word.
    std::uint64_t word_of_cell(ValueCell& cell) const {
        const T* value = cell_value<T>(cell);
        if (value == nullptr) [[unlikely]]
            detail::fail_disposed_signal(location_);
        return detail::to_word(detail::copy_borrowed(cell, *value));
    }

    // `op` changes the stored value and answers whether it changed.
    template <typename Op>
    void write(Op&& op) const {
        give_cell();
        std::shared_ptr<ValueCell> cell = detail::cell_for_write(key_);
        if (!cell) return;
        if (cell->borrow_state() != 0) detail::fail_write_while_read();
        bool changed = false;
        {
            struct WriteHold {
                ValueCell& cell;
                explicit WriteHold(ValueCell& c) : cell(c) { cell.begin_write(); }
                ~WriteHold() { cell.end_write(); }
            } hold(*cell);
            if (T* stored = cell_value<T>(*cell)) changed = op(*stored);
        }
        detail::notify_written(key_, changed);
    }

    ReactiveKey key_;
    std::source_location location_;
};

}  // namespace vesk_reactive
