#pragma once
// The node structure of a presented sheet: a host laid out by SheetLayout,
// a dimming scrim filling it (tapping it dismisses, when the sheet can be
// dismissed) and a rounded card centred over it that holds the content.

#include <cstdint>
#include <functional>
#include <memory>

#include "vesk/core/tree/node_id.h"
#include "vesk/reactive/unique_function.h"

namespace vesk_core {

struct SheetRequest {
    // Builds the sheet's content inside the card; called once.
    vesk_reactive::UniqueFunction<void(NodeId card)> content;
    std::shared_ptr<const std::function<void()>> dismiss;
    std::uint8_t large = 0;
};

// Builds host, scrim and card under `parent` (each created, then attached,
// in its own access), runs the content builder and answers the host.
NodeId build_sheet_scaffold(NodeId parent, SheetRequest request);

}  // namespace vesk_core
