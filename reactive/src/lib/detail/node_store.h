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

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "vesk/process/fatal.h"
#include "vesk/reactive/keys.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/node_record.h"

namespace vesk_reactive::detail {

// The links, in chunks that never move; free links are kept on a list
// threaded through `next_source` and reused most recently freed first, so a
// graph's links lie together in the order they were made.
class LinkPool {
public:
    LinkPool() = default;
    LinkPool(const LinkPool&) = delete;
    LinkPool& operator=(const LinkPool&) = delete;

    Link* make(ReactiveNode* source, ReactiveNode* subscriber) {
        Link* link = free_;
        if (link != nullptr) [[likely]] {
            free_ = link->next_source;
        } else {
            link = unused();
        }
        *link = Link{source, subscriber, nullptr, nullptr, nullptr, nullptr};
        return link;
    }
    void release(Link* link) {
        link->source = nullptr;
        link->subscriber = nullptr;
        link->next_source = free_;
        free_ = link;
        releases_ += 1;
    }
    // How many links were ever released: a walk that holds a link across
    // outside code compares it to know the link may be gone.
    std::uint64_t releases() const { return releases_; }

private:
    // A record never used yet, in a new chunk when the last is full: out of
    // line, so that a link made from the free list (the usual one, once the
    // pool has grown) saves no registers around a call.
    [[gnu::noinline]] Link* unused() {
        if (used_ == kChunkSize || chunks_.empty()) {
            chunks_.push_back(std::make_unique<Link[]>(kChunkSize));
            used_ = 0;
        }
        return &chunks_.back()[used_++];
    }

    static constexpr std::size_t kChunkSize = 1024;
    std::vector<std::unique_ptr<Link[]>> chunks_;
    std::size_t used_ = 0;
    Link* free_ = nullptr;
    std::uint64_t releases_ = 0;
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
        for (ReactiveNode* first : chunks_) delete reinterpret_cast<NodeChunk*>(first);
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
            chunks_.reserve(chunks_.size() + 1);
            chunks_.push_back((new NodeChunk)->nodes);
        }
        slot(size_).index = size_;
        next_free_.push_back(kNoIndex);
        size_ += 1;
    }

    std::vector<ReactiveNode*> chunks_;  // the first node of each chunk, which owns its chunk
    std::vector<std::uint32_t> next_free_;
    std::uint32_t size_ = 0;  // slots in use, including the sentinel
    std::uint32_t free_head_ = kNoIndex;
    std::string full_message_;
    std::uint32_t slot_limit_;
};

}  // namespace vesk_reactive::detail
