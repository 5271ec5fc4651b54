#pragma once
// Memo<T>: a derived value, computed lazily and cached.
//
// The computation runs on the first read and afterwards only when a read (or
// a turn verifying an effect) finds that something it read last time has
// changed. A recomputation counts as a change only when the new value is
// unequal (T's ==) to the cached one; an equal result keeps the old value and
// nothing downstream reruns. A NaN is unequal to itself, so it counts as a
// change every time.
//
// There is one reading form, get, which is tracked; wrap it in untrack() for
// an untracked read. Reading a memo of a disposed owner is fatal and names
// where the memo was created.

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/node_record.h"
#include "vesk/reactive/runtime.h"

namespace vesk_reactive {

// What a memo's value cell holds: the value and the equality of the memo that
// produced it.
template <typename T>
struct MemoValue {
    bool (*equal)(const T&, const T&);
    T value;
};

// The comparer kept in a memo's node: true only when both are MemoValues of
// T and the old value's equality says they are equal.
template <typename T>
bool memo_values_equal(const ValueCell& old_value, const ValueCell& new_value) {
    const MemoValue<T>* a = cell_value<MemoValue<T>>(old_value);
    const MemoValue<T>* b = cell_value<MemoValue<T>>(new_value);
    return a != nullptr && b != nullptr && a->equal(a->value, b->value);
}

namespace detail {
[[noreturn]] void fail_disposed_memo(const std::source_location& created_at);
[[noreturn]] void fail_memo_type_mismatch();
template <typename T>
bool values_equal(const T& a, const T& b) {
    return a == b;
}

// A new cell of a memo of T holding `value`.
template <typename T, typename V>
std::shared_ptr<TypedCell<MemoValue<T>>> make_memo_cell(V&& value) {
    return std::make_shared<TypedCell<MemoValue<T>>>(MemoValue<T>{&values_equal<T>, T(std::forward<V>(value))});
}

struct NoFreshValue {};

template <typename T, typename F>
class MemoComputationImpl final : public MemoComputation {
public:
    explicit MemoComputationImpl(F f) : f_(std::move(f)) {}

    std::shared_ptr<ValueCell> call() override { return make_memo_cell<T>(f_()); }
    std::uint64_t run() override {
        if constexpr (kept_as_word<T>) {
            return to_word<T>(f_());
        } else {
            fresh_.emplace(f_());
            return 0;
        }
    }
    bool store(std::shared_ptr<ValueCell>& cell) override {
        if constexpr (kept_as_word<T>) {
            // A word memo keeps no result: its run answers it, and the
            // runtime keeps it in the node (or hands it to store_word).
            (void)cell;
            return false;
        } else {
            // The usual store: an own cell of this memo, compared with T's
            // == (the equality every MemoValue<T> carries, since only this
            // class makes them; called directly, so that it inlines), and
            // updated in place when nobody else holds it. The rest is out
            // of line, so that this path calls nothing. The runtime stores
            // only after a run that returned, so a result is kept: the
            // usual path does not test for one.
            if (cell) [[likely]] {
                if (MemoValue<T>* old = cell_value<MemoValue<T>>(*cell); old != nullptr) [[likely]] {
                    if (old->value == *fresh_) {
                        fresh_.reset();
                        return false;
                    }
                    if (replace_in_place(cell, *old)) return true;
                    return store_otherwise(cell, true);
                }
            }
            return store_otherwise(cell, false);
        }
    }
    // The store of a word into the cell: a cell put in by other means, or
    // the node's word brought into its cell as the cell is handed out (the
    // runtime's own store keeps the word in the node). A cell a reader
    // holds is replaced, so that the reader keeps the old value.
    bool store_word(std::shared_ptr<ValueCell>& cell, std::uint64_t word) override {
        if constexpr (kept_as_word<T>) {
            const T fresh = from_word<T>(word);
            if (cell) {
                if (MemoValue<T>* old = cell_value<MemoValue<T>>(*cell)) {
                    if (old->value == fresh) return false;
                    if (held_alone(cell)) {
                        old->value = fresh;
                        return true;
                    }
                }
            }
            cell = make_memo_cell<T>(fresh);
            return true;
        } else {
            // Only a memo kept as a word is stored from a word.
            (void)cell;
            (void)word;
            return false;
        }
    }
    void discard() override {
        if constexpr (!kept_as_word<T>) fresh_.reset();
    }

private:
    // Whether nobody else holds `cell` and no read of it is under way.
    static bool held_alone(const std::shared_ptr<ValueCell>& cell) {
        return cell.use_count() == 1 && cell->borrow_state() == 0;
    }
    // The fresh value moved into `old`, the value `cell` holds, when no
    // reader holds the cell and no read of it is under way.
    bool replace_in_place(const std::shared_ptr<ValueCell>& cell, MemoValue<T>& old) {
        if (!held_alone(cell)) return false;
        old.value = std::move(*fresh_);
        fresh_.reset();
        return true;
    }
    // `unequal`: the usual store found the value changed and the cell held.
    [[gnu::noinline]] bool store_otherwise(std::shared_ptr<ValueCell>& cell, bool unequal) {
        if (!fresh_) return false;
        if (cell) {
            if (MemoValue<T>* old = cell_value<MemoValue<T>>(*cell)) {
                if (!unequal && old->equal(old->value, *fresh_)) {
                    fresh_.reset();
                    return false;
                }
                if (replace_in_place(cell, *old)) return true;
            }
        }
        cell = make_memo_cell<T>(std::move(*fresh_));
        fresh_.reset();
        return true;
    }
    F f_;
    [[no_unique_address]] std::conditional_t<kept_as_word<T>, NoFreshValue, std::optional<T>> fresh_;
};

// Brings the memo up to date, tracks the read and gives its value cell
// (null for a stale key). The cell stays valid until the memo is next
// recomputed or disposed, so the caller copies out of it at once.
ValueCell* read_memo_cell(ReactiveKey key);
// Out of line, so that the handle's get stays small: read_memo_cell, fatal
// for a disposed memo.
ValueCell* read_memo_cell_or_fail(ReactiveKey key, const std::source_location& created_at);
// The same for a memo kept as a word (ReactiveNode::word): the memo's node,
// brought up to date, with the read tracked (null for a stale key); and the
// node's cell, brought in line with its word, to read the value from when
// the word is not the cell's (detail::word_or).
ReactiveNode* read_memo_node(ReactiveKey key);
ReactiveNode& read_memo_node_or_fail(ReactiveKey key, const std::source_location& created_at);
ValueCell* hand_out_cell(ReactiveNode& node);
ReactiveKey insert_stepwise_memo(std::shared_ptr<MemoComputation> compute, Comparer comparer, bool keeps_word,
                                 std::source_location location);
}  // namespace detail

template <typename T>
class Memo {
public:
    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, Memo> && std::is_invocable_r_v<T, F&>)
    explicit Memo(F compute, std::source_location location = std::source_location::current())
        : location_(location) {
        static_assert(std::equality_comparable<T>, "a memo's value type needs ==");
        key_ = detail::insert_stepwise_memo(
            std::make_shared<detail::MemoComputationImpl<T, F>>(std::move(compute)), &memo_values_equal<T>,
            detail::kept_as_word<T>, location);
    }

    ReactiveKey key() const { return key_; }
    const std::source_location& location() const { return location_; }

    // Brings the memo up to date, subscribes the running observer and returns
    // a copy of the value.
    [[gnu::always_inline]] T get() const {
        // The usual read of a memo that is up to date is answered inline
        // (node_record.h); a memo kept as a word, from its node.
        if constexpr (detail::kept_as_word<T>) {
            return detail::from_word<T>(detail::usual_read_word(
                detail::t_open.path, std::bit_cast<std::uint64_t>(key_), [this] { return read_word_slowly(); }));
        } else {
            ValueCell* cell = detail::usual_read_cell<NodeKind::Memo, MemoValue<T>>(
                detail::t_open.path, std::bit_cast<std::uint64_t>(key_),
                [this] { return detail::read_memo_cell_or_fail(key_, location_); });
            const MemoValue<T>* stored = cell_value<MemoValue<T>>(*cell);
            if (stored == nullptr) [[unlikely]]
                detail::fail_memo_type_mismatch();
            if constexpr (detail::copies_without_code<T>) {
                // Only a signal's write holds a cell for writing, so a
                // memo's cell is never held so; and a copy that runs no code
                // cannot recompute the memo meanwhile. Other copies count
                // their read borrow, so that a recomputation keeps the cell
                // they copy from.
                return stored->value;
            } else {
                return detail::copy_borrowed(*cell, stored->value);
            }
        }
    }

    friend bool operator==(const Memo& a, const Memo& b) { return a.key_ == b.key_; }

private:
    // The runtime's path for a memo kept as a word: the word of its node,
    // or the value of the cell that the word is not the cell's.
    [[gnu::noinline]] std::uint64_t read_word_slowly() const {
        detail::ReactiveNode& node = detail::read_memo_node_or_fail(key_, location_);
        return detail::word_or(node, [&node] {
            const MemoValue<T>* stored = cell_value<MemoValue<T>>(*detail::hand_out_cell(node));
            if (stored == nullptr) [[unlikely]]
                detail::fail_memo_type_mismatch();
            return detail::to_word<T>(stored->value);
        });
    }

    ReactiveKey key_;
    std::source_location location_;
};

}  // namespace vesk_reactive
