#pragma once
// The node sets' table: a node's 64-bit id to the sets it is in, as a bit
// per set. Open addressing with linear probing over a power-of-two number
// of slots, so finding a node's slot is a multiply and a shift: the key
// step asks it on every key, and a hash map's bucket is a division, which
// cost the question more time than all its other instructions.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk_spec::detail {

class NodeSetTable {
public:
    // The sets `node` is in; 0 for a node in none.
    std::uint8_t sets_of(std::uint64_t node) const {
        if (count_ == 0) return 0;
        for (std::size_t i = home(node);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.sets == 0) return 0;
            if (slot.node == node) return slot.sets;
        }
    }

    // Puts `node` in `sets` as well as those it is in.
    void add(std::uint64_t node, std::uint8_t sets) {
        // A slot's empty mark is a zero set: a node in no set is not kept.
        if (sets == 0) return;
        // At most half the slots full, so a probe meets an empty one soon.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = home(node);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.sets == 0) {
                slot = Slot{node, sets};
                ++count_;
                return;
            }
            if (slot.node == node) {
                slot.sets |= sets;
                return;
            }
        }
    }

    // Takes `node` out of every set.
    void forget(std::uint64_t node) {
        if (count_ == 0) return;
        std::size_t hole = home(node);
        while (slots_[hole].node != node || slots_[hole].sets == 0) {
            if (slots_[hole].sets == 0) return;
            hole = (hole + 1) & mask_;
        }
        // The nodes after the hole, up to the next empty slot, move back
        // into it when it lies on their probe from their home slot, so no
        // probe stops early at a slot emptied under it.
        for (std::size_t i = (hole + 1) & mask_; slots_[i].sets != 0; i = (i + 1) & mask_) {
            const std::size_t from_home = (i - home(slots_[i].node)) & mask_;
            if (from_home >= ((i - hole) & mask_)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::uint64_t node = 0;
        std::uint8_t sets = 0;
    };

    std::size_t home(std::uint64_t node) const {
        // Fibonacci hashing: the product's top bits, which every bit of
        // the id reaches (an id's low half is its slot, its high half its
        // version).
        return static_cast<std::size_t>((node * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t capacity = old.empty() ? 8 : old.size() * 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        shift_ = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.sets != 0) add(slot.node, slot.sets);
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
};

}  // namespace vesk_spec::detail
