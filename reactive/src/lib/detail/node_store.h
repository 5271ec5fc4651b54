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

namespace vesk_reactive::detail {

struct ReactiveNode;

// One dependency: `subscriber` read `source` in its last (or its present)
// run. It sits in two lists at once: the subscriber's sources, in reading
// order, and the source's subscribers, in order of linking.
struct Link {
    ReactiveNode* source;
    ReactiveNode* subscriber;
    Link* prev_source;
    Link* next_source;
    Link* prev_subscriber;
    Link* next_subscriber;
    // The subscriber's run that last read the source through this link: a
    // run under way has read it again exactly when this is its serial.
    std::uint64_t run;
};

// One signal, memo or effect. The fields sit in cache lines by use (each
// node starts a line): the first line is what marking, verification and a
// read check, the second what a memo's recomputation adds, the third what a
// queued effect adds, the last what linking and the messages use. A large graph is walked twice per update (down
// to verify, up to recompute), so each line a step does not touch is a cache
// miss saved per node.
struct alignas(64) ReactiveNode {
    // The slot: odd while it holds a node; the node's key is {version, index}.
    std::uint32_t version = 0;
    std::uint32_t index = 0;
    NodeKind kind = NodeKind::Signal;
    NodeState state = NodeState::Clean;
    bool queued = false;
    // While a run (a memo's computation, an effect's body) is under way:
    // the sources stay linked; those up to `cursor` are the ones this run
    // has read again (in reading order), the rest are from the last run and
    // are unlinked at its end unless read meanwhile. A write to a source
    // this run has not read does not reach the node, as if the link were
    // gone.
    bool tracking = false;
    std::uint8_t priority = 1;
    // Whether the owner was alive when the node was made. Disposing an
    // owner removes its nodes, so for a live node this says whether its
    // owner still is, without a look at the owner.
    bool owned = false;
    std::uint64_t changed_clock = 0;
    std::uint64_t verified_clock = 0;
    Link* sources_head = nullptr;      // read by the last run, first read first, no duplicates
    Link* subscribers_head = nullptr;  // memos and effects that read this node
    // The run serial of the run in progress, and (as a source) of the last
    // run that read this node: equal serials make a repeated read cost one
    // comparison.
    std::uint64_t run_serial = 0;
    std::uint64_t read_serial = 0;

    Link* cursor = nullptr;  // the last source confirmed by the run under way
    // The same object as `compute` for memos built by Memo<T>: the two-step
    // form that can reuse the memo's value cell.
    MemoComputation* stepwise = nullptr;
    std::shared_ptr<ValueCell> value;
    OwnerKey owner;
    std::vector<CleanupFn> cleanups;  // run before the next run and at disposal

    // What an effect in the queue adds: its order key, its run-count and
    // its body. The run-count of a turn's round is kept in the node:
    // `run_count` counts the takes in the round numbered `run_round` and
    // restarts in a new one.
    std::uint32_t owner_depth = 0;
    std::uint32_t run_count = 0;
    std::uint64_t sequence = 0;
    std::uint64_t run_round = 0;
    EffectFn effect;
    ComputeFn compute;
    Comparer comparer = nullptr;

    // Only linking and unlinking use the tails.
    Link* sources_tail = nullptr;
    Link* subscribers_tail = nullptr;
    std::source_location location;

    ReactiveKey key() const { return {version, index}; }
    bool is_live() const { return (version & 1u) == 1u; }

    // The keys of the node's sources in order, and of its subscribers.
    std::vector<ReactiveKey> source_keys() const {
        std::vector<ReactiveKey> out;
        for (const Link* l = sources_head; l != nullptr; l = l->next_source) out.push_back(l->source->key());
        return out;
    }
    std::vector<ReactiveKey> subscriber_keys() const {
        std::vector<ReactiveKey> out;
        for (const Link* l = subscribers_head; l != nullptr; l = l->next_subscriber)
            out.push_back(l->subscriber->key());
        return out;
    }
};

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
        if (link != nullptr) {
            free_ = link->next_source;
        } else {
            if (used_ == kChunkSize || chunks_.empty()) {
                chunks_.push_back(std::make_unique<Link[]>(kChunkSize));
                used_ = 0;
            }
            link = &chunks_.back()[used_++];
        }
        *link = Link{source, subscriber, nullptr, nullptr, nullptr, nullptr, 0};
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
        return node;
    }

    bool contains(ReactiveKey key) const {
        // An odd version is never 0, and a slot whose version equals an odd
        // key's is occupied: one test of the key stands for both.
        return (key.version & 1u) == 1u && key.index < size_ && slot(key.index).version == key.version;
    }
    ReactiveNode* get(ReactiveKey key) { return contains(key) ? &slot(key.index) : nullptr; }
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
        next_free_[index] = free_head_;
        free_head_ = index;
    }

    // Slots including the sentinel.
    std::size_t slot_count() const { return size_; }

    template <typename F>
    void for_each(F&& f) {
        for (std::uint32_t i = 1; i < size_; ++i) {
            ReactiveNode& node = slot(i);
            if (node.is_live()) f(node.key(), node);
        }
    }

private:
    static constexpr std::uint32_t kChunkShift = 8;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

    ReactiveNode& slot(std::uint32_t index) { return chunks_[index >> kChunkShift][index & (kChunkSize - 1)]; }
    const ReactiveNode& slot(std::uint32_t index) const {
        return chunks_[index >> kChunkShift][index & (kChunkSize - 1)];
    }
    void add_slot() {
        if ((size_ & (kChunkSize - 1)) == 0) chunks_.push_back(std::make_unique<ReactiveNode[]>(kChunkSize));
        slot(size_).index = size_;
        next_free_.push_back(kNoIndex);
        size_ += 1;
    }

    std::vector<std::unique_ptr<ReactiveNode[]>> chunks_;
    std::vector<std::uint32_t> next_free_;
    std::uint32_t size_ = 0;  // slots in use, including the sentinel
    std::uint32_t free_head_ = kNoIndex;
    std::string full_message_;
    std::uint32_t slot_limit_;
};

}  // namespace vesk_reactive::detail
