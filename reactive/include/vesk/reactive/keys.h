#pragma once
// Keys of the reactive runtime's two arenas, the node kinds and states, and
// the creation location that the runtime's messages print.
//
// A key is a version and an index. A slot's version is odd while it holds an
// entry and advances when the entry is removed, so a key that outlives its
// entry is stale for good instead of naming whatever reuses the slot.
// Version 0 is never valid and means "none".

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

namespace vesk_reactive {

struct ReactiveKey {
    std::uint32_t version = 0;
    std::uint32_t index = 0;

    // The key that names nothing (version 0).
    static constexpr ReactiveKey none() { return {}; }
    constexpr bool is_none() const { return version == 0; }
    friend constexpr bool operator==(ReactiveKey, ReactiveKey) = default;
};

struct OwnerKey {
    std::uint32_t version = 0;
    std::uint32_t index = 0;

    // The parent of every root owner: names no slot.
    static constexpr OwnerKey null() { return {1, 0xFFFF'FFFFu}; }
    friend constexpr bool operator==(OwnerKey, OwnerKey) = default;
};

enum class NodeKind : std::uint8_t { Signal = 0, Memo = 1, Effect = 2 };

// Ordered: propagation only ever raises a node's state.
enum class NodeState : std::uint8_t { Clean = 0, Check = 1, Dirty = 2 };

// "file:line:column", the form the runtime's messages use.
std::string format_location(const std::source_location& location);

}  // namespace vesk_reactive

template <>
struct std::hash<vesk_reactive::ReactiveKey> {
    std::size_t operator()(vesk_reactive::ReactiveKey key) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t{key.version} << 32) | key.index);
    }
};
