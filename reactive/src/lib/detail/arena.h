#pragma once
// A generational slot arena: entries addressed by {version, index} keys.
//
// Slot 0 is a sentinel that never holds an entry. A slot's version is odd
// while it holds an entry and even while vacant; inserting and removing
// each add one, so a removed entry's keys are stale for good. Vacant slots
// are reused most recently freed first through a free list threaded through
// them; only when none is free does the arena grow. A slot whose version
// would wrap around is retired rather than reused. An arena that would need
// index 2^32 - 1 (the null key's index) is full, which is fatal.
//
// Slots live in fixed chunks that are never moved or freed while the arena
// lives: growing adds a chunk instead of moving every entry, so an entry's
// address is stable and a large graph is built without copying itself over.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/process/fatal.h"

namespace vesk_reactive::detail {

template <typename Key, typename T>
class Arena {
public:
    static constexpr std::uint32_t kNoIndex = 0xFFFF'FFFFu;

    // `slot_limit` lets tests reach the full arena without 2^32 slots.
    explicit Arena(std::string full_message, std::uint32_t slot_limit = kNoIndex)
        : full_message_(std::move(full_message)), slot_limit_(slot_limit) {
        add_slot();
    }

    Key insert(T value) {
        std::uint32_t index;
        if (free_head_ != kNoIndex) {
            index = free_head_;
            free_head_ = slot(index).next_free;
        } else {
            if (size_ >= slot_limit_) vesk_process::fatal(full_message_);
            index = size_;
            add_slot();
        }
        Slot& slot = this->slot(index);
        slot.version += 1;
        slot.next_free = kNoIndex;
        slot.value.emplace(std::move(value));
        return Key{slot.version, index};
    }

    bool contains(Key key) const {
        // An odd version is never 0, and a slot whose version equals an odd
        // key's is occupied: one test of the key stands for both.
        return (key.version & 1u) == 1u && key.index < size_ && slot(key.index).version == key.version;
    }

    T* get(Key key) { return contains(key) ? &*slot(key.index).value : nullptr; }
    const T* get(Key key) const { return contains(key) ? &*slot(key.index).value : nullptr; }

    // Where the caller requires the entry to exist.
    T& at(Key key) {
        if (!contains(key)) vesk_process::fatal("vesk-reactive: invalid key");
        return *slot(key.index).value;
    }

    // Takes the entry out; the slot's keys are stale from here on.
    std::optional<T> remove(Key key) {
        if (!contains(key)) return std::nullopt;
        Slot& slot = this->slot(key.index);
        std::optional<T> out = std::move(slot.value);
        slot.value.reset();
        slot.version += 1;
        // A slot whose version wraps around to 0 would next take version 1
        // again, and its first keys would name the new entry: it is retired
        // instead of reused, and the arena grows past it.
        if (slot.version != 0) {
            slot.next_free = free_head_;
            free_head_ = key.index;
        }
        return out;
    }

    // Slots including the sentinel.
    std::size_t slot_count() const { return size_; }

    // For tests of the version limit: the slot's current version.
    void set_version_for_test(std::uint32_t index, std::uint32_t version) {
        if (index < size_) slot(index).version = version;
    }

    template <typename F>
    void for_each(F&& f) {
        for (std::uint32_t i = 1; i < size_; ++i) {
            Slot& s = slot(i);
            if (s.value) f(Key{s.version, i}, *s.value);
        }
    }

private:
    // Each slot starts a cache line, so an entry's fields fall on the same
    // lines in every slot and an entry laid out by use touches few of them.
    struct alignas(64) Slot {
        std::uint32_t version = 0;
        std::uint32_t next_free = kNoIndex;
        std::optional<T> value;
    };
    static constexpr std::uint32_t kChunkShift = 8;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

    Slot& slot(std::uint32_t index) { return chunks_[index >> kChunkShift][index & (kChunkSize - 1)]; }
    const Slot& slot(std::uint32_t index) const { return chunks_[index >> kChunkShift][index & (kChunkSize - 1)]; }
    void add_slot() {
        if ((size_ & (kChunkSize - 1)) == 0) chunks_.push_back(std::make_unique<Slot[]>(kChunkSize));
        size_ += 1;
    }

    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::uint32_t size_ = 0;  // slots in use, including the sentinel
    std::uint32_t free_head_ = kNoIndex;
    std::string full_message_;
    std::uint32_t slot_limit_;
};

}  // namespace vesk_reactive::detail
