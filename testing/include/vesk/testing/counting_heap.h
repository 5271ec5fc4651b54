#pragma once
// The heap bytes a test program holds, counted at the allocator, so that a
// test can bound what a reader makes from its input: the most held at once
// while some work runs, beyond what was held when it began, and all that the
// work allocated, freed again or not (copies made and dropped over and over
// show there, not in the peak).
//
// This header replaces the global operator new and delete, which a program
// may do only once: include it in exactly one file of a test program.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>

namespace vesk_testing {

inline std::atomic<std::size_t> heap_live_bytes{0};
inline std::atomic<std::size_t> heap_peak_bytes{0};
inline std::atomic<std::size_t> heap_allocated_bytes{0};

inline void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const std::size_t usable = malloc_usable_size(p);
    heap_allocated_bytes.fetch_add(usable);
    const std::size_t live = heap_live_bytes.fetch_add(usable) + usable;
    std::size_t peak = heap_peak_bytes.load();
    while (live > peak && !heap_peak_bytes.compare_exchange_weak(peak, live)) {
    }
    return p;
}

inline void counted_free(void* p) {
    if (!p) return;
    heap_live_bytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

// The peak of the bytes held while `work` runs, less those held before it.
inline std::size_t heap_peak_during(const std::function<void()>& work) {
    const std::size_t before = heap_live_bytes.load();
    heap_peak_bytes.store(before);
    work();
    return heap_peak_bytes.load() - before;
}

// All bytes allocated while `work` runs, whether freed again or not.
inline std::size_t heap_allocated_during(const std::function<void()>& work) {
    const std::size_t before = heap_allocated_bytes.load();
    work();
    return heap_allocated_bytes.load() - before;
}

}  // namespace vesk_testing

void* operator new(std::size_t size) { return vesk_testing::counted_alloc(size); }
void* operator new[](std::size_t size) { return vesk_testing::counted_alloc(size); }
void operator delete(void* p) noexcept { vesk_testing::counted_free(p); }
void operator delete[](void* p) noexcept { vesk_testing::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { vesk_testing::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { vesk_testing::counted_free(p); }
// The standard library asks for some buffers with nothrow new (stable_sort's
// scratch space); left to the runtime's own, they would be freed here by a
// heap that did not make them, which AddressSanitizer reports as a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return vesk_testing::counted_alloc(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vesk_testing::counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { vesk_testing::counted_free(p); }
