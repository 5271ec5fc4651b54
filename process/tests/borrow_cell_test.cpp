// The run-time borrow rules of a single-thread cell.
#include <gtest/gtest.h>

#include <string>

#include "vesk/process/borrow_cell.h"

namespace vesk_process {
namespace {

// Turns a refused borrow into its message for comparison; an exception other than FatalError
// passes through to the test.
template <typename F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "";
}

TEST(BorrowCell, SharedBorrowsAreCountedAndExcludeWriters) {
    BorrowCell<int> cell(1);
    {
        auto a = cell.borrow();
        auto b = cell.borrow();
        EXPECT_EQ(*a + *b, 2);
        EXPECT_EQ(failure_of([&] { cell.borrow_mut(); }), kAlreadyBorrowed);
    }
    {
        auto one = cell.borrow();
        {
            auto two = cell.borrow();
        }
        // One reader is still there after the other left.
        EXPECT_EQ(failure_of([&] { cell.borrow_mut(); }), kAlreadyBorrowed);
    }
    // Both guards have gone out of scope, so the count must be back to zero.
    EXPECT_FALSE(cell.is_borrowed());
    {
        auto writer = cell.borrow_mut();
        *writer = 5;
        EXPECT_EQ(failure_of([&] { cell.borrow(); }), kAlreadyMutablyBorrowed);
        // A second writer gets the same message as a writer held off by readers; only a refused
        // reader gets the mutable one.
        EXPECT_EQ(failure_of([&] { cell.borrow_mut(); }), kAlreadyBorrowed);
    }
    EXPECT_EQ(*cell.borrow(), 5);
}

}  // namespace
}  // namespace vesk_process
