#pragma once
// The key of an element-tree node: a slot index and the slot's generation.
//
// A slot's version is odd while it holds a node and even while it is
// vacant, so an id kept past its node's removal is detected (its version no
// longer matches), never aliased to the node that reuses the slot.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace vesk_core {

struct NodeId {
    std::uint32_t index = 0;
    std::uint32_t version = 0;  // 0 = none

    // The parent of a node that has none; names no slot ever issued.
    static constexpr NodeId null() { return {0xFFFF'FFFFu, 1}; }
    static constexpr NodeId none() { return {0, 0}; }

    constexpr bool is_none() const { return version == 0; }
    constexpr bool is_null() const { return index == 0xFFFF'FFFFu && version == 1; }

    // version × 2^32 + index: the form that crosses the toolkit seam and
    // travels in events.
    constexpr std::uint64_t packed() const {
        return (static_cast<std::uint64_t>(version) << 32) | index;
    }
    // The low half is the index; the high half is the version with its
    // lowest bit forced on, so an unpacked value always names a live
    // generation (or none for 0).
    static constexpr NodeId unpack(std::uint64_t value) {
        if (value == 0) return none();
        return {static_cast<std::uint32_t>(value & 0xFFFF'FFFFu),
                static_cast<std::uint32_t>(value >> 32) | 1u};
    }

    friend constexpr bool operator==(NodeId, NodeId) = default;
    friend constexpr auto operator<=>(NodeId a, NodeId b) { return a.packed() <=> b.packed(); }
};

// The target value of an application-level event; never a node.
inline constexpr std::uint64_t kAppTarget = ~std::uint64_t{0};

// "NodeId(4294967297)".
std::string to_string(NodeId id);

struct NodeIdHash {
    std::size_t operator()(NodeId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.packed());
    }
};

}  // namespace vesk_core
