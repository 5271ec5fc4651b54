#pragma once
// Navigation: the levels navigation pieces register, routing a route path
// through them, the route path they show, and back requests.
//
// A route path is segments joined by "/", optionally followed by "?" and a
// query that takes no part in routing. Within a segment "%", "&", "/", "="
// and "?" are percent-encoded when the path is produced; when a path is
// routed every "%" with two hexadecimal digits is decoded and everything
// else passes unchanged.
//
// Orders: the active order is newest registration first, then stably by
// priority (larger first) and depth (larger first); the depth order is
// registration order stably by depth, smaller first.
//
// Everything here runs on the user-interface thread. Handlers are called
// with every navigation cell released.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/nav/nav_state.h"
#include "vesk/core/tree/node.h"

namespace vesk_core {

// Registers a level; answers its id (ids are shared with back handlers). A
// deep link's pending segments are handed to it at once: it is opened at its
// root and then offered them with push until it refuses one.
std::uint64_t register_route_handler(RouteHandlerRef handler);
// A level consulted after every registered one when none takes a path or a
// back step.
std::uint64_t register_fallback_route_handler(RouteHandlerRef handler);
std::uint64_t register_back_handler(BackHandlerRef handler);
// Removes the id from the three lists; re-synchronises the system back when
// a back handler went.
void unregister_nav_handler(std::uint64_t id);
// Empties the three lists and the pending segments, restarts ids at 1 and
// marks the system back released. Run each time a tree is installed.
void reset_navigation();

// The routed segments of a path: the part before the first "?", split at
// "/", empty pieces dropped, each percent-decoded, ill-formed UTF-8 as
// U+FFFD.
std::vector<std::string> route_segments(std::string_view url);
std::string encode_route_segment(std::string_view segment);

// Routes a path through the levels; true when one took it.
bool open_url(std::string_view url);
// What the active levels show, in depth order; none without levels.
std::optional<std::string> current_route_path();

// Replaces the observer; the path shown at this moment counts as reported.
void set_route_observer(std::optional<RouteObserver> observer);
// Tells the observer about a changed route path.
void notify_route_change();
// A destination the user picked, with its title; nothing when the path was
// the last reported.
void report_navigation(std::string_view path, std::string_view detail);

// Runs the action of the best enabled and available back handler.
bool dispatch_back_handlers();
// One back request from the platform.
void system_back();
// Tells the element tree whether a system back would be taken.
void sync_system_back();
// Goes back one level anywhere in the navigation.
bool navigate_back();

struct SplitSettings {
    // Absent: the sidebar takes half of what the divider leaves.
    std::optional<double> sidebar_width;
    // Whose window-controls record may shift the split.
    NodeId node;
    double divider_width = 0;
};

// Places a child against the window controls' insets.
using SplitPlacement = std::function<void(NodeId, Frame)>;

// (sidebar width, content start) for a split view of width `width`. A
// negative or NaN divider counts as 0, a negative sidebar as 0 and a NaN
// sidebar as none given.
std::pair<double, double> split_widths(const SplitSettings& settings, double width,
                                       const SplitPlacement& placement);

}  // namespace vesk_core
