#pragma once
// Room on the thread's stack for work whose depth follows a program's data:
// a call that recurses once per level of something a user built (memos
// reading memos) runs where it is while the stack has room, and continues
// on a stack of its own, taken from the heap, once it has not, so that the
// depth it reaches is bounded by memory rather than by the thread's stack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace vesk_process {

namespace detail {
// The lowest address the running code may use, on the thread's own stack
// or on the segment it runs on now; 0 until the thread's first slow call.
extern thread_local constinit std::uintptr_t stack_floor;

void run_with_stack_room(std::size_t room, void (*call)(void*), void* context);
}  // namespace detail

// Runs `f` on this thread, here when at least `room` bytes of the stack are
// left below the caller, otherwise on a stack segment of its own, given
// back when `f` returns (the thread keeps one for its next). What `f`
// throws reaches the caller either way.
template <typename F>
inline void with_stack_room(std::size_t room, F&& f) {
    // The usual case, a look at the frame's address, stays inline: the
    // callers are paths where a call costs.
#if defined(__SANITIZE_ADDRESS__)
    // A local may live on ASan's fake stack, away from the thread's.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
    // A local's address costs the caller no frame pointer.
    const char probe = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&probe);
#endif
    const std::uintptr_t floor = detail::stack_floor;
    if (floor != 0 && here >= floor && here - floor >= room) [[likely]] {
        f();
        return;
    }
    using Callable = std::remove_reference_t<F>;
    detail::run_with_stack_room(
        room, [](void* context) { (*static_cast<Callable*>(context))(); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

}  // namespace vesk_process
