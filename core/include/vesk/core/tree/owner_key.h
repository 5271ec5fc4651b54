#pragma once
// The reactive owner scope a node was created under. The tree stores one
// per node and never interprets it; the reactive runtime's key has the same
// two parts (version, index) and replaces this record when the tree is
// joined to it.

#include <cstdint>

namespace vesk_core {

struct OwnerKey {
    std::uint32_t version = 0;
    std::uint32_t index = 0;
    friend constexpr bool operator==(OwnerKey, OwnerKey) = default;
};

}  // namespace vesk_core
