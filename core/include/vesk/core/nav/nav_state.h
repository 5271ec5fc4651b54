#pragma once
// The navigation sub-record of the core record: the levels that navigation
// pieces registered, the back handlers, the segments a deep link still has
// to hand to levels not built yet, and what the route observer last heard.
//
// Every list and slot sits in its own BorrowCell. Operations copy what they
// need (a reference to each handler), release the cell and only then call a
// handler, so a handler may register, unregister or navigate.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/tree/node_id.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_core {

// One level of navigation, supplied by the navigation piece that shows it
// and shared between the piece and the core.
struct RouteHandler {
    // Shows the first-level segment; the empty text returns to the root.
    // True when the level recognised the segment and navigated.
    std::function<bool(std::string_view)> open;
    // Goes back one level; true when it did.
    std::function<bool()> back;
    // The segment shown now; empty when none.
    std::function<std::string()> current_segment;
    // Adds one level for the segment below what is shown; true when accepted.
    std::function<bool(std::string_view)> push;
    // The segments this level contributes to the route path.
    std::function<std::vector<std::string>()> path;
    // Read each time the handlers are ordered; larger first.
    std::function<std::uint64_t()> priority;
    // Whether the level is on screen and may take part.
    std::function<bool()> is_active;
    // Nesting of the registering piece, larger is deeper.
    std::uint64_t depth = 0;
};

// A taker of the system back request.
struct BackHandler {
    // The registering piece's node; its depth in the tree breaks priority
    // ties.
    NodeId node;
    std::function<std::uint64_t()> priority;
    // Takes part only while both answer true.
    std::function<bool()> enabled;
    std::function<bool()> available;
    std::function<void()> action;
};

using RouteHandlerRef = std::shared_ptr<const RouteHandler>;
using BackHandlerRef = std::shared_ptr<const BackHandler>;
using RouteObserver = std::function<void(std::string_view path, std::optional<std::string_view> detail)>;

struct NavState {
    vesk_process::BorrowCell<std::vector<std::pair<std::uint64_t, RouteHandlerRef>>> route_handlers;
    vesk_process::BorrowCell<std::vector<std::pair<std::uint64_t, RouteHandlerRef>>> fallback_route_handlers;
    vesk_process::BorrowCell<std::vector<std::pair<std::uint64_t, BackHandlerRef>>> back_handlers;
    vesk_process::BorrowCell<std::optional<std::string>> stored_launch_link;
    vesk_process::BorrowCell<std::vector<std::string>> pending_segments;
    vesk_process::BorrowCell<std::string> last_reported_path;
    // Shared by route, fallback and back handlers.
    std::uint64_t next_handler_id = 1;
    vesk_process::BorrowCell<std::shared_ptr<const RouteObserver>> route_observer;
    // The value last handed to the element tree.
    bool system_back_enabled = false;
};

}  // namespace vesk_core
