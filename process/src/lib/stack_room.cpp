#include "vesk/process/stack_room.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "vesk/process/fatal.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define VESK_FIBER_ANNOTATIONS 1
#endif
// ThreadSanitizer keeps a shadow call stack per thread: a switch to
// another stack it is not told of breaks it, and the run dies inside the
// sanitizer on the first deep call.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define VESK_TSAN_FIBERS 1
#endif

namespace vesk_process {

namespace detail {
thread_local constinit std::uintptr_t stack_floor = 0;
}  // namespace detail

namespace {

using detail::stack_floor;

// A segment's length: its pages are committed only as they are reached.
constexpr std::size_t kSegmentBytes = std::size_t{4} << 20;

// The lowest address of the thread's own stack above its guard; 0 when
// the thread cannot tell, and then every call runs where it is.
std::uintptr_t thread_stack_floor() {
    pthread_attr_t attributes;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        (void)pthread_attr_getstack(&attributes, &low, &size);
        std::size_t guard = 0;
        (void)pthread_attr_getguardsize(&attributes, &guard);
        pthread_attr_destroy(&attributes);
        return reinterpret_cast<std::uintptr_t>(low) + guard;
    }
    return 0;
}

struct Segment {
    void (*call)(void*);
    void* context;
    ucontext_t inside;
    ucontext_t outside;
    std::exception_ptr failure;
#ifdef VESK_FIBER_ANNOTATIONS
    const void* outside_bottom = nullptr;
    std::size_t outside_size = 0;
#endif
#ifdef VESK_TSAN_FIBERS
    void* outside_fiber = nullptr;
#endif
};

thread_local Segment* starting = nullptr;

// One segment kept for the thread's next deep call, so that a thread whose
// own stack is short does not map and unmap a segment for every one.
struct SpareSegment {
    void* base = nullptr;
    ~SpareSegment() {
        if (base != nullptr) munmap(base, kSegmentBytes);
    }
};

thread_local SpareSegment spare;

[[gnu::noinline]] void* take_segment(std::size_t page) {
    if (void* base = std::exchange(spare.base, nullptr)) return base;
    void* base = mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) fatal("vesk: no memory for a stack segment");
    // The lowest page stays a guard, as below a thread's own stack.
    (void)mprotect(base, page, PROT_NONE);
    return base;
}

void give_back_segment(void* base, std::size_t page) {
#ifdef VESK_FIBER_ANNOTATIONS
    // The frame left on it when it was switched away from for good is
    // still marked in the shadow memory.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(base) + page, kSegmentBytes - page);
#else
    (void)page;
#endif
    if (spare.base == nullptr) {
        spare.base = base;
    } else {
        munmap(base, kSegmentBytes);
    }
}

void segment_main() {
    Segment* segment = starting;
#ifdef VESK_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(nullptr, &segment->outside_bottom, &segment->outside_size);
#endif
    try {
        segment->call(segment->context);
    } catch (...) {
        segment->failure = std::current_exception();
    }
#ifdef VESK_FIBER_ANNOTATIONS
    // The segment is done with: ASan forgets its fake frames.
    __sanitizer_start_switch_fiber(nullptr, segment->outside_bottom, segment->outside_size);
#endif
#ifdef VESK_TSAN_FIBERS
    __tsan_switch_to_fiber(segment->outside_fiber, 0);
#endif
    swapcontext(&segment->inside, &segment->outside);
}

// Out of line, so that no value of the caller lives across the switches.
[[gnu::noinline]] void run_on_segment(Segment& segment, void* base) {
    getcontext(&segment.inside);
    segment.inside.uc_stack.ss_sp = base;
    segment.inside.uc_stack.ss_size = kSegmentBytes;
    segment.inside.uc_link = nullptr;
    makecontext(&segment.inside, segment_main, 0);
    starting = &segment;
#ifdef VESK_FIBER_ANNOTATIONS
    void* fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&fake_stack, base, kSegmentBytes);
#endif
#ifdef VESK_TSAN_FIBERS
    // Flags 0: the switches order the call's accesses after the caller's
    // and before what the caller does next, as on one stack.
    segment.outside_fiber = __tsan_get_current_fiber();
    void* inside_fiber = __tsan_create_fiber(0);
    __tsan_switch_to_fiber(inside_fiber, 0);
#endif
    swapcontext(&segment.outside, &segment.inside);
#ifdef VESK_FIBER_ANNOTATIONS
    __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
#ifdef VESK_TSAN_FIBERS
    __tsan_destroy_fiber(inside_fiber);
#endif
}

}  // namespace

namespace detail {

void run_with_stack_room(std::size_t room, void (*call)(void*), void* context) {
    if (stack_floor == 0) stack_floor = thread_stack_floor();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (stack_floor == 0 || here < stack_floor || here - stack_floor >= room) {
        call(context);
        return;
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* base = take_segment(page);
    Segment segment{call, context, {}, {}, nullptr};
    const std::uintptr_t floor_outside = stack_floor;
    stack_floor = reinterpret_cast<std::uintptr_t>(base) + page;
    run_on_segment(segment, base);
    stack_floor = floor_outside;
    give_back_segment(base, page);
    if (segment.failure) std::rethrow_exception(segment.failure);
}

}  // namespace detail
}  // namespace vesk_process
