#pragma once
// Memory for the chunks of the node store and the link pool.
//
// An update of a large graph walks all of its nodes and links, and once
// they span more pages than the translation caches hold, every few steps of
// the walk waits on a page-table walk (in a virtual machine, a walk of two
// tables). So a pool's first chunks come from the ordinary heap, which suits
// the many runtimes that stay small (a thread's, a test's), and the chunks
// of a pool that has grown past them come from blocks of 2 MiB, aligned to
// their size and offered to the kernel for huge pages: a graph of thousands
// of nodes then spans a few pages. Where the kernel gives no huge pages the
// blocks cost what the heap would; where it refuses a block, the chunks come
// from the heap again.
//
// A chunk's memory is handed out once and kept until the source is
// destroyed, as the pools never free a chunk while they live.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace vesk_reactive::detail {

// Room for one more chunk pointer before the chunk is allocated, so that
// the push that follows cannot throw and leak it. The room grows by half
// again, as a push would grow it: reserving exactly one more each time
// would copy the whole table for every chunk a large graph adds.
template <typename T>
void reserve_one_more(std::vector<T>& table) {
    if (table.size() == table.capacity()) table.reserve(table.size() + table.size() / 2 + 8);
}

template <std::size_t kBytes, std::size_t kAlign>
class ChunkMemory {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
    // Chunks from the heap before the blocks start: half a megabyte or so,
    // which most runtimes never pass.
    static constexpr std::size_t kHeapChunks = 8;
    static constexpr std::size_t kStride = (kBytes + kAlign - 1) / kAlign * kAlign;
    static constexpr std::size_t kChunksPerBlock = kBlockBytes / kStride;
    static_assert(kChunksPerBlock >= 2, "a block holds several chunks");
    static_assert(kBlockBytes % kAlign == 0, "a block's chunks keep their alignment");

    ChunkMemory() = default;
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;
    ~ChunkMemory() {
        if (state_ == nullptr) return;
        for (void* chunk : state_->heap) ::operator delete(chunk, std::align_val_t{kAlign});
        for (void* block : state_->blocks) munmap(block, kBlockBytes);
    }

    // Room for one more chunk, aligned to kAlign; throws std::bad_alloc as
    // the heap does when there is none.
    void* take() {
        if (state_ == nullptr) state_ = std::make_unique<State>();
        State& state = *state_;
        if (state.heap.size() < kHeapChunks || state.refused) return from_heap(state);
        if (state.left_in_block == 0) {
            reserve_one_more(state.blocks);
            void* block = map_block(state);
            if (block == nullptr) return from_heap(state);
            state.blocks.push_back(block);
            state.next = static_cast<unsigned char*>(block);
            state.left_in_block = kChunksPerBlock;
        }
        void* chunk = state.next;
        state.next += kStride;
        state.left_in_block -= 1;
        return chunk;
    }

private:
    // Apart, so that the pool holding the source grows by one pointer: the
    // runtime's record keeps its busy fields where they were.
    struct State {
        std::vector<void*> heap;
        std::vector<void*> blocks;
        unsigned char* next = nullptr;
        std::size_t left_in_block = 0;
        bool refused = false;
    };

    static void* from_heap(State& state) {
        reserve_one_more(state.heap);
        void* chunk = ::operator new(kBytes, std::align_val_t{kAlign});
        state.heap.push_back(chunk);
        return chunk;
    }
    // A block of kBlockBytes aligned to its size: twice that mapped, the
    // ends trimmed. After one refusal the source stays with the heap.
    static void* map_block(State& state) {
        void* wide = mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (wide == MAP_FAILED) {
            state.refused = true;
            return nullptr;
        }
        const auto start = reinterpret_cast<std::uintptr_t>(wide);
        const std::uintptr_t aligned = (start + kBlockBytes - 1) & ~(std::uintptr_t{kBlockBytes} - 1);
        if (aligned > start) munmap(wide, aligned - start);
        const std::uintptr_t end = start + 2 * kBlockBytes;
        const std::uintptr_t block_end = aligned + kBlockBytes;
        if (end > block_end) munmap(reinterpret_cast<void*>(block_end), end - block_end);
        void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        // Advice only: a kernel without huge pages leaves the block as it is.
        (void)madvise(block, kBlockBytes, MADV_HUGEPAGE);
#endif
        return block;
    }

    std::unique_ptr<State> state_;
};

}  // namespace vesk_reactive::detail
