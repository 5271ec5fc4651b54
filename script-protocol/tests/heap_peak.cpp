/*
 * Counts the usable size of each block that passes through the operators replaced here, as a live
 * total and its highest value. A measurement lowers the peak to the current total, runs the work
 * and returns the rise. Both counters are global, so other threads count too and measurements must
 * not overlap or nest.
 */
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t size) {
    // malloc(0) may return null, which would look like a failure, while operator new must return a
    // distinct pointer.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    // fetch_add returns the total before the addition, so the size is added once more.
    const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored one as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    // The size has to be read before the block is freed.
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace vesk_script_protocol::testing {

std::size_t heap_peak_during(const std::function<void()>& work) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    work();
    return g_peak.load() - before;
}

}  // namespace vesk_script_protocol::testing
