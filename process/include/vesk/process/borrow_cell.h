#pragma once
// BorrowCell<T>: a value guarded by a run-time borrow flag, for per-thread
// state that is reached from callbacks. It never locks: it only detects
// re-entrant use on the one thread that owns it (writing while the value is
// being read or written, reading while it is being written), which is a bug
// and a fatal error.

#include <cstdint>
#include <utility>

#include "vesk/process/fatal.h"

namespace vesk_process {

inline constexpr const char* kAlreadyBorrowed = "already borrowed: BorrowMutError";
inline constexpr const char* kAlreadyMutablyBorrowed = "already mutably borrowed: BorrowError";

template <typename T>
class BorrowCell {
public:
    BorrowCell() = default;
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    class Ref {
    public:
        explicit Ref(const BorrowCell& cell) : cell_(&cell) { ++cell_->readers_; }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --cell_->readers_; }
        const T& operator*() const { return cell_->value_; }
        const T* operator->() const { return &cell_->value_; }

    private:
        const BorrowCell* cell_;
    };

    class RefMut {
    public:
        explicit RefMut(BorrowCell& cell) : cell_(&cell) { cell_->writing_ = true; }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { cell_->writing_ = false; }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        BorrowCell* cell_;
    };

    // Shared read access; fatal while a writer holds the cell.
    Ref borrow() const {
        if (writing_) fatal(kAlreadyMutablyBorrowed);
        return Ref(*this);
    }

    // Exclusive access; fatal while anyone else holds the cell.
    RefMut borrow_mut() {
        if (writing_ || readers_ != 0) fatal(kAlreadyBorrowed);
        return RefMut(*this);
    }

    bool is_borrowed() const { return writing_ || readers_ != 0; }

private:
    T value_{};
    mutable std::uint32_t readers_ = 0;
    bool writing_ = false;
};

}  // namespace vesk_process
