#pragma once
// The reactive nodes, the links between them and the two pools that hold
// them.
//
// Inside the runtime a node is reached by its address: a link names both of
// its ends by pointer, and every list of links is threaded through the links
// themselves (a node's sources through one pair of pointers, a node's
// subscribers through the other), so marking, verification and a rerun's
// confirmation of its reads walk pointers instead of looking keys up. Keys
// remain what the handles hold: a slot's version lives in the node itself
// and the slots are never moved or freed while the store lives, so a key is
// checked against its node with one comparison and a node's address stays
// readable (its version then says it is gone) after it was removed.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <vector>

#include "chunk_memory.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/node_record.h"

namespace vesk_reactive::detail {

// The links, in chunks that never move. Two kinds of free links are kept
// apart. A link a run drops (a source it did not read again) goes on a list
// threaded through `next_source` and is reused first, most recently freed
// first: the run that dropped it, or the next one, usually links again, and
// the record is still in the cache. A link freed with its node (a disposal)
// goes back to its chunk, where a bit per record says which are free, and a
// link made when the list is empty takes the first free record in the
// pool's order (its chunks in the order they were added, in a chunk the
// record of lowest address). So the links of a graph lie in the order they
// were made even where it reuses the links of graphs disposed before it,
// and the walks that follow them stream through memory, where a disposal
// would hand them out in the order it happened to free them, scattered over
// the pool.
class LinkPool {
public:
    LinkPool() = default;
    LinkPool(const LinkPool&) = delete;
    LinkPool& operator=(const LinkPool&) = delete;
    ~LinkPool() = default;  // the chunks hold links only, which need no destruction

    Link* make(ReactiveNode* source, ReactiveNode* subscriber) {
        Link* link = dropped_;
        if (link != nullptr) {
            dropped_ = link->next_source;
        } else {
            link = lowest_free();
        }
        link->source = source;
        link->next_source = nullptr;
        link->prev_source = nullptr;
        link->subs() = LinkSubscriberSide{subscriber, nullptr, nullptr};
        return link;
    }
    // A link a run dropped: reused first.
    void drop(Link* link) {
        link->source = nullptr;
        link->subs().subscriber = nullptr;
        link->next_source = dropped_;
        dropped_ = link;
        releases_ += 1;
    }
    // A link freed with its node: back to its place in its chunk.
    void release(Link* link) {
        link->source = nullptr;
        link->subs().subscriber = nullptr;
        Chunk& chunk = chunk_of(link);
        const std::size_t at = static_cast<std::size_t>(link - chunk.links);
        if (chunk.open_words == 0) [[unlikely]] reopen(chunk);
        chunk.open_words |= std::uint32_t{1} << (at / 64);
        chunk.free[at / 64] |= std::uint64_t{1} << (at % 64);
        releases_ += 1;
    }
    // How many links were ever released: a walk that holds a link across
    // outside code compares it to know the link may be gone.
    std::uint64_t releases() const { return releases_; }

private:
    // A chunk is 64 KiB and aligned to its size, so that a link's chunk is
    // its address rounded down; its links' source sides come first and
    // their subscriber sides after them, in the same order (Link::subs()).
    static constexpr std::size_t kChunkBytes = kLinkChunkBytes;
    static constexpr std::size_t kHeaderBytes = kLinkChunkHeaderBytes;
    static constexpr std::size_t kLinks = kLinksPerChunk;
    static constexpr std::size_t kWords = (kLinks + 63) / 64;
    static_assert(kWords < 32, "a chunk's open words fit one 32-bit mask");

    struct alignas(kChunkBytes) Chunk {
        explicit Chunk(std::uint32_t at) : index(at) {
            for (std::size_t w = 0; w < kWords; ++w) {
                const std::size_t left = kLinks - w * 64;
                free[w] = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
            }
        }
        std::uint64_t free[kWords];                            // bit set: the record is free
        std::uint32_t open_words = (std::uint32_t{1} << kWords) - 1;  // bit set: that word has a free record
        std::uint32_t index;                                   // in chunks_
        alignas(64) Link links[kLinks];  // a link is named by its source side
        LinkSubscriberSide subs[kLinks];
    };
    static_assert(offsetof(Chunk, links) == kHeaderBytes, "a chunk's header fits its lines");
    static_assert(sizeof(Chunk) == kChunkBytes, "a chunk fills its 64 KiB");
    static_assert(std::is_trivially_destructible_v<Chunk>, "a chunk's memory is given back without destroying it");
    static_assert(offsetof(Chunk, subs) - offsetof(Chunk, links) == kLinkSideDistance,
                  "a link's halves lie a fixed distance apart");

    // The first free record in the pool's order. `open_` is never full: it
    // is the first chunk with a free record (none before the first link, so
    // that a runtime that makes none allocates no chunk).
    [[gnu::noinline]] Link* lowest_free() {
        if (open_ == nullptr) add_chunk();
        Chunk& chunk = *open_;
        const unsigned word = static_cast<unsigned>(std::countr_zero(chunk.open_words));
        std::uint64_t bits = chunk.free[word];
        const unsigned bit = static_cast<unsigned>(std::countr_zero(bits));
        bits &= bits - 1;
        chunk.free[word] = bits;
        if (bits == 0) {
            chunk.open_words &= chunk.open_words - 1;
            if (chunk.open_words == 0) close_open();
        }
        return &chunk.links[word * 64 + bit];
    }

    static Chunk& chunk_of(Link* link) {
        return *reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(link) & ~(kChunkBytes - 1));
    }

    // The open chunk is full: the next chunk with a free record is open
    // now (none before it has one), a new one when none has.
    [[gnu::noinline]] void close_open() {
        const std::uint32_t at = open_->index;
        open_chunks_[at / 64] &= ~(std::uint64_t{1} << (at % 64));
        for (std::size_t w = at / 64; w < open_chunks_.size(); ++w) {
            if (open_chunks_[w] != 0) {
                open_ = chunks_[w * 64 + static_cast<std::size_t>(std::countr_zero(open_chunks_[w]))];
                return;
            }
        }
        add_chunk();
    }
    // A full chunk has a free record again: open, if it lies before the one
    // open now.
    [[gnu::noinline]] void reopen(Chunk& chunk) {
        open_chunks_[chunk.index / 64] |= std::uint64_t{1} << (chunk.index % 64);
        if (chunk.index < open_->index) open_ = &chunk;
    }
    void add_chunk() {
        const auto at = static_cast<std::uint32_t>(chunks_.size());
        reserve_one_more(chunks_);
        if (open_chunks_.size() * 64 <= at) open_chunks_.push_back(0);
        chunks_.push_back(new (memory_.take()) Chunk(at));
        open_chunks_[at / 64] |= std::uint64_t{1} << (at % 64);
        open_ = chunks_.back();
    }

    std::vector<Chunk*> chunks_;
    std::vector<std::uint64_t> open_chunks_;  // bit per chunk: it has a free record
    Chunk* open_ = nullptr;
    Link* dropped_ = nullptr;
    std::uint64_t releases_ = 0;
    ChunkMemory<sizeof(Chunk), alignof(Chunk)> memory_;
};

// The generational arena of nodes: the rules of Arena (a sentinel at index
// 0, odd versions while occupied, the most recently freed slot reused first,
// fatal when full), with the version in the node so that a key is checked
// against its node's address directly.
class NodeStore {
public:
    static constexpr std::uint32_t kNoIndex = 0xFFFF'FFFFu;

    // `slot_limit` lets tests reach the full arena without 2^32 slots.
    explicit NodeStore(std::string full_message, std::uint32_t slot_limit = kNoIndex)
        : full_message_(std::move(full_message)), slot_limit_(slot_limit) {
        add_slot();
    }
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    ~NodeStore() {
        for (ReactiveNode* first : chunks_) reinterpret_cast<NodeChunk*>(first)->~NodeChunk();
    }

    // A fresh node in a vacant slot: every field at its start value.
    ReactiveNode& insert() {
        std::uint32_t index;
        if (free_head_ != kNoIndex) {
            index = free_head_;
            free_head_ = next_free_[index];
        } else {
            if (size_ >= slot_limit_) vesk_process::fatal(full_message_);
            index = size_;
            add_slot();
        }
        ReactiveNode& node = slot(index);
        const std::uint32_t version = node.version + 1;
        node = ReactiveNode();
        node.version = version;
        node.index = index;
        reset_records(node);
        return node;
    }

    bool contains(ReactiveKey key) const {
        // An odd version is never 0, and a slot whose version equals an odd
        // key's is occupied: one test of the key stands for both.
        return (key.version & 1u) == 1u && key.index < size_ && slot(key.index).version == key.version;
    }
    ReactiveNode* get(ReactiveKey key) { return contains(key) ? &slot(key.index) : nullptr; }
    // The same for a key taken from a live node (the effect queue's): its
    // slot exists, so only the version says whether the node is still there.
    ReactiveNode* get_made(ReactiveKey key) {
        ReactiveNode& node = slot(key.index);
        return node.version == key.version ? &node : nullptr;
    }
    const ReactiveNode* get(ReactiveKey key) const { return contains(key) ? &slot(key.index) : nullptr; }
    // Where the caller requires the node to exist.
    ReactiveNode& at(ReactiveKey key) {
        if (!contains(key)) vesk_process::fatal("vesk-reactive: invalid key");
        return slot(key.index);
    }

    // Drops the node's contents (while the caller holds the runtime) and
    // frees its slot; its keys are stale from here on. Its links must be
    // gone already.
    void remove(ReactiveNode& node) {
        const std::uint32_t version = node.version + 1;
        const std::uint32_t index = node.index;
        node = ReactiveNode();
        node.version = version;
        node.index = index;
        reset_records(node);
        // As in Arena: a slot whose version wrapped to 0 is retired, so that
        // no key of its first life names a later node.
        if (version == 0) return;
        next_free_[index] = free_head_;
        free_head_ = index;
    }

    // Slots including the sentinel.
    std::size_t slot_count() const { return size_; }
    // The chunks of 2^kNodeChunkShift slots, for the inline read; it moves
    // when the store grows by a chunk.
    ReactiveNode* const* chunk_table() const { return chunks_.data(); }

    template <typename F>
    void for_each(F&& f) {
        for (std::uint32_t i = 1; i < size_; ++i) {
            ReactiveNode& node = slot(i);
            if (node.is_live()) f(node.key(), node);
        }
    }

private:
    static constexpr std::uint32_t kChunkShift = kNodeChunkShift;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

    ReactiveNode& slot(std::uint32_t index) { return chunks_[index >> kChunkShift][index & (kChunkSize - 1)]; }
    const ReactiveNode& slot(std::uint32_t index) const {
        return chunks_[index >> kChunkShift][index & (kChunkSize - 1)];
    }
    void reset_records(const ReactiveNode& node) {
        warm(node) = NodeWarmRecord();
        cold(node) = NodeColdRecord();
    }
    void add_slot() {
        if ((size_ & (kChunkSize - 1)) == 0) {
            reserve_one_more(chunks_);
            chunks_.push_back((new (memory_.take()) NodeChunk)->nodes);
        }
        slot(size_).index = size_;
        next_free_.push_back(kNoIndex);
        size_ += 1;
    }

    std::vector<ReactiveNode*> chunks_;  // the first node of each chunk
    std::vector<std::uint32_t> next_free_;
    std::uint32_t size_ = 0;  // slots in use, including the sentinel
    std::uint32_t free_head_ = kNoIndex;
    std::string full_message_;
    std::uint32_t slot_limit_;
    ChunkMemory<sizeof(NodeChunk), alignof(NodeChunk)> memory_;
};

}  // namespace vesk_reactive::detail
