#pragma once
// The node store: a generational slot arena keyed by NodeId.
//
// Slot 0 is a sentinel that never holds a value, so live ids have index ≥ 1.
// A slot's version is odd while occupied and even while vacant; inserting
// into a reused slot bumps the version to the next odd number, removing
// bumps it to the next even one, so an old id never names the new value.
// Vacant slots are reused last freed, first used; a slot that has used up
// its versions is never reused.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/core/tree/node_id.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

template <typename T>
class SlotMap {
public:
    // Index 0xFFFFFFFF is never issued: it is the null parent key.
    static constexpr std::uint32_t kMaxIndex = 0xFFFF'FFFEu;

    SlotMap() { slots_.emplace_back(); }

    NodeId insert(T value) {
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() > kMaxIndex) vesk_process::fatal("vesk: node store exhausted");
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.emplace_back();
        }
        Slot& slot = slots_[index];
        slot.version = slot.version + 1;  // even (vacant) → odd (occupied); fresh 0 → 1
        slot.value.emplace(std::move(value));
        ++live_;
        return NodeId{index, slot.version};
    }

    T* get(NodeId id) {
        if (id.index == 0 || id.index >= slots_.size()) return nullptr;
        Slot& slot = slots_[id.index];
        return slot.version == id.version && slot.value ? &*slot.value : nullptr;
    }
    const T* get(NodeId id) const { return const_cast<SlotMap*>(this)->get(id); }
    bool contains(NodeId id) const { return get(id) != nullptr; }

    std::optional<T> remove(NodeId id) {
        T* value = get(id);
        if (!value) return std::nullopt;
        Slot& slot = slots_[id.index];
        std::optional<T> out(std::move(*slot.value));
        slot.value.reset();
        slot.version += 1;
        // A slot whose version would wrap around to 0 (none) and then to an
        // old generation is retired instead of reused.
        if (slot.version != 0) free_.push_back(id.index);
        --live_;
        return out;
    }

    std::size_t size() const { return live_; }

    // Calls f(NodeId, T&) for every live value in slot order.
    template <typename F>
    void for_each(F&& f) {
        for (std::uint32_t i = 1; i < slots_.size(); ++i) {
            Slot& slot = slots_[i];
            if (slot.value) f(NodeId{i, slot.version}, *slot.value);
        }
    }
    template <typename F>
    void for_each(F&& f) const {
        for (std::uint32_t i = 1; i < slots_.size(); ++i) {
            const Slot& slot = slots_[i];
            if (slot.value) f(NodeId{i, slot.version}, *slot.value);
        }
    }

    // For tests of the version limit: the slot's current version.
    void set_version_for_test(std::uint32_t index, std::uint32_t version) {
        if (index < slots_.size()) slots_[index].version = version;
    }

private:
    struct Slot {
        std::uint32_t version = 0;
        std::optional<T> value;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

}  // namespace vesk_core
