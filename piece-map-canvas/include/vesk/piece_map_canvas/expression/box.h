#pragma once
// An owning pointer that copies what it owns: expression nodes own their
// sub-trees this way (copying a node copies the whole sub-tree), and a
// value holds its wide, rare kinds this way so that they do not widen
// every value.

#include <memory>
#include <utility>

namespace vesk_piece_map_canvas {

template <typename T>
class Box {
public:
    Box() : ptr_(std::make_unique<T>()) {}
    Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
    Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
    // A box emptied by a move copies as empty: it gave its block away, and
    // what holds it (a value in a container being rearranged) may still be
    // copied or compared.
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    // Moves into the box it has, without a new allocation. `value` may lie
    // inside the boxed object, so it is taken out before the assignment.
    Box& operator=(T&& value) {
        T taken(std::move(value));
        if (ptr_) {
            *ptr_ = std::move(taken);
        } else {
            ptr_ = std::make_unique<T>(std::move(taken));
        }
        return *this;
    }
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    // What the box holds; a box emptied by a move reads as an empty T.
    const T& get() const {
        if (ptr_) return *ptr_;
        static const T empty{};
        return empty;
    }

    friend bool operator==(const Box& a, const Box& b) { return a.get() == b.get(); }

private:
    std::unique_ptr<T> ptr_;
};

}  // namespace vesk_piece_map_canvas
