#pragma once
// The reactive owner scope a node was created under; the tree stores one per
// node and never interprets it.

#include "vesk/reactive/keys.h"

namespace vesk_core {

using OwnerKey = vesk_reactive::OwnerKey;

}  // namespace vesk_core
