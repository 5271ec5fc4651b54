#pragma once
// What a reactive node holds: its value cell, compute function, comparer,
// effect body and cleanups. The typed handles (Signal, Memo, effects) build
// these in their headers; the runtime only sees the type-erased forms.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "vesk/reactive/unique_function.h"

namespace vesk_reactive {

namespace detail {

// One identity per value type, fixed for the program: the address of a
// per-type object. Compared by address, never by name.
using TypeTag = const void*;
struct TypeTagAnchor {
    char unused;
};
template <typename T>
inline constexpr TypeTagAnchor type_tag_anchor{};
template <typename T>
constexpr TypeTag type_tag() {
    return &type_tag_anchor<std::remove_cvref_t<T>>;
}

}  // namespace detail

// A reference-counted cell holding one value with its type identity and a
// borrow counter: 0 free, n > 0 while n reads hold it, -1 while a write
// holds it. Reads and writes take a reference to the cell, release the
// runtime and then work on the cell, so that the caller's functions may use
// the runtime; a recomputed memo installs a new cell, so a reader holding
// the old one keeps the old value.
class ValueCell {
public:
    explicit ValueCell(detail::TypeTag tag) : tag_(tag) {}
    virtual ~ValueCell() = default;
    ValueCell(const ValueCell&) = delete;
    ValueCell& operator=(const ValueCell&) = delete;

    detail::TypeTag tag() const { return tag_; }
    int borrow_state() const { return borrow_; }
    bool holds(detail::TypeTag tag) const { return tag_ == tag; }

    // Read borrows nest; a read of a cell held by a write is a fatal error.
    void begin_read() {
        if (borrow_ < 0) [[unlikely]] fail_mutably_borrowed();
        ++borrow_;
    }
    void end_read() { --borrow_; }
    // The caller has checked that the cell is free.
    void begin_write() { borrow_ = -1; }
    void end_write() { borrow_ = 0; }

private:
    [[noreturn]] static void fail_mutably_borrowed();
    detail::TypeTag tag_;
    int borrow_ = 0;
};

template <typename T>
class TypedCell final : public ValueCell {
public:
    template <typename... A>
    explicit TypedCell(A&&... args) : ValueCell(detail::type_tag<T>()), value(std::forward<A>(args)...) {}
    T value;
};

// The value of type T in `cell`, or null when the cell holds another type.
template <typename T>
T* cell_value(ValueCell& cell) {
    return cell.holds(detail::type_tag<T>()) ? &static_cast<TypedCell<T>&>(cell).value : nullptr;
}
template <typename T>
const T* cell_value(const ValueCell& cell) {
    return cell.holds(detail::type_tag<T>()) ? &static_cast<const TypedCell<T>&>(cell).value
                                             : nullptr;
}

// A read borrow of a cell for the length of a scope, released on unwind.
class ReadBorrow {
public:
    explicit ReadBorrow(ValueCell& cell) : cell_(cell) { cell_.begin_read(); }
    ~ReadBorrow() { cell_.end_read(); }
    ReadBorrow(const ReadBorrow&) = delete;
    ReadBorrow& operator=(const ReadBorrow&) = delete;

private:
    ValueCell& cell_;
};

namespace detail {
// Whether copying a T runs no code of anyone's (no constructor of another
// type, no allocation): a trivially copyable value, or a shared pointer,
// whose copy only counts a reference.
template <typename T>
inline constexpr bool copies_without_code = std::is_trivially_copyable_v<T>;
template <typename U>
inline constexpr bool copies_without_code<std::shared_ptr<U>> = true;

// A copy of `value`, which lies in `cell`, made under a read borrow of the
// cell (a write meanwhile is the write-while-read error; a read of a cell a
// write holds is the fatal "already mutably borrowed"). A copy that runs no
// code cannot write meanwhile, so only the write's hold is checked for it.
template <typename T>
T copy_borrowed(ValueCell& cell, const T& value) {
    if constexpr (copies_without_code<T>) {
        if (cell.borrow_state() < 0) [[unlikely]]
            cell.begin_read();  // fails
        return value;
    } else {
        ReadBorrow borrow(cell);
        return value;
    }
}
}  // namespace detail

// A shared callable taking nothing. The node keeps one reference and every
// run takes another, so an effect that disposes its own owner is not freed
// while its body runs.
template <typename R>
class SharedFn {
public:
    virtual ~SharedFn() = default;
    virtual R call() = 0;
};

namespace detail {
template <typename R, typename F>
class SharedFnImpl final : public SharedFn<R> {
public:
    explicit SharedFnImpl(F f) : fn_(std::move(f)) {}
    R call() override { return fn_(); }

private:
    F fn_;
};
}  // namespace detail

template <typename R, typename F>
std::shared_ptr<SharedFn<R>> make_shared_fn(F f) {
    return std::make_shared<detail::SharedFnImpl<R, F>>(std::move(f));
}

// A memo's computation in two steps, so that a recomputation whose value
// nobody else holds can reuse the memo's cell instead of allocating one.
// `call` is the one-step form: a new cell holding the result.
class MemoComputation : public SharedFn<std::shared_ptr<ValueCell>> {
public:
    // With the runtime released: runs the computation and keeps the result.
    // A value of one word whose == compares its bits (an integer or a
    // pointer) is answered instead, and the runtime stores it itself,
    // without a call, into the memo's node (ReactiveNode::word); every
    // other computation answers 0. The object then holds its closure and
    // nothing else of a word's, so that the computations a large graph's
    // recomputations stream through take fewer bytes each.
    virtual std::uint64_t run() = 0;
    // With the runtime held: moves the kept result into `cell` and answers
    // whether the memo's value changed; an equal result leaves the cell as
    // it is. A cell shared with a reader or borrowed is replaced, so the
    // reader keeps the old value. Like a comparer, it must not call into
    // the runtime.
    virtual bool store(std::shared_ptr<ValueCell>& cell) = 0;
    // The same for a memo kept as a word, from the word `word` (the one its
    // run answered, or the node's, brought into its cell as the cell is
    // handed out).
    virtual bool store_word(std::shared_ptr<ValueCell>& cell, std::uint64_t word) = 0;
    // With the runtime held: drops a kept result whose memo is gone.
    virtual void discard() = 0;
};

// An effect's body.
using EffectFn = std::shared_ptr<SharedFn<void>>;
// A memo's computation: a new cell holding the result, or null for none.
using ComputeFn = std::shared_ptr<SharedFn<std::shared_ptr<ValueCell>>>;
// A memo's comparer: whether the old and the new value are equal. It runs
// while the runtime is held and must not call into it.
using Comparer = bool (*)(const ValueCell& old_value, const ValueCell& new_value);
// A one-shot cleanup of a node or owner.
using CleanupFn = UniqueFunction<void()>;

namespace detail {
// A context value of an owner, boxed; the owner's map keys it by type_tag.
class ContextBox {
public:
    virtual ~ContextBox() = default;
};
template <typename T>
class TypedContext final : public ContextBox {
public:
    explicit TypedContext(T v) : value(std::move(v)) {}
    T value;
};
}  // namespace detail

}  // namespace vesk_reactive
