#pragma once
// Navigation scopes: how pieces built inside a navigation view reach it.
//
// Two per-thread stacks are pushed around builds and popped right after
// them: scope frames (the enclosing view's node, page map and shared cells;
// an empty frame hides the outer ones) and scope entries (callables that
// route handlers registered during the build snapshot). Pushes and pops are
// RAII guards, so a build that fails still pops what it pushed.
//
// The per-thread state has three states: not created (made on first use),
// alive, destroyed (thread exit). An access after destruction is fatal with
// "vesk: navigation scope state used after its thread's destruction".
//
// `navigate` and `outside_nav_scope` look for the navigation context marker
// a view built without route handling stores in its owner: under it no
// piece registers a route handler and `navigate` does nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/pieces/decorators/piece.h"

namespace vesk_pieces {

// A back action; the byte is 1 when the backend already removed its top
// page, 0 when it only asks to go back. The last handler of a list is what
// "back" does.
using NavBackHandler = std::shared_ptr<const std::function<void(std::uint8_t)>>;
using BackHandlers = std::shared_ptr<std::vector<NavBackHandler>>;

// One frame of the scope stack. No nav node: the empty frame.
struct NavScope {
    std::optional<NodeId> nav_node;
    std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map;
    BackHandlers back_handlers;
    std::shared_ptr<bool> page_button;
    std::shared_ptr<std::uint64_t> counter;
    std::shared_ptr<std::uint8_t> setting;

    static NavScope empty() { return NavScope{}; }
    // A frame for a view's node with fresh cells: no back handlers, the
    // counter 0 and the setting 2.
    static NavScope for_view(NodeId nav_node, std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map,
                             std::shared_ptr<bool> page_button);
    bool is_empty() const { return !nav_node.has_value(); }
};

// A guard of the levels built inside it: a route handler registered under
// it takes part in navigation only while every entry of its snapshot
// answers true.
using ScopeEntry = std::shared_ptr<const std::function<bool()>>;

// The innermost frame, when it is not the empty frame.
std::optional<NavScope> current_nav_scope();
// The number of frames pushed (the empty ones included).
std::size_t nav_scope_depth();
// A copy of every scope entry's pointer, innermost last.
std::vector<ScopeEntry> scope_entries_snapshot();

class NavScopeGuard {
public:
    explicit NavScopeGuard(NavScope frame);
    ~NavScopeGuard();
    NavScopeGuard(const NavScopeGuard&) = delete;
    NavScopeGuard& operator=(const NavScopeGuard&) = delete;
};

class ScopeEntryGuard {
public:
    explicit ScopeEntryGuard(ScopeEntry entry);
    ~ScopeEntryGuard();
    ScopeEntryGuard(const ScopeEntryGuard&) = delete;
    ScopeEntryGuard& operator=(const ScopeEntryGuard&) = delete;
};

// Runs `build` with the frame pushed; pops it afterwards, also when the
// build fails.
template <typename F>
decltype(auto) with_nav_scope(NavScope frame, F&& build) {
    NavScopeGuard guard(std::move(frame));
    return std::forward<F>(build)();
}

// The same with a scope entry pushed around it as well.
template <typename F>
decltype(auto) with_scope_entry(ScopeEntry entry, NavScope frame, F&& build) {
    ScopeEntryGuard entry_guard(std::move(entry));
    NavScopeGuard frame_guard(std::move(frame));
    return std::forward<F>(build)();
}

// The marker a view built without route handling stores in its owner.
struct NavContextMarker {};

// True when no owner from the current one upward carries the marker.
bool outside_nav_scope();
// Hands the route key and title to the core's navigation report, unless a
// marker is found from the current owner upward.
void navigate(std::string_view key, std::optional<std::string_view> title);

// The nesting of route handlers, kept in an owner context: a handler's
// priority is this value plus the scope depth at its registration.
struct RouteDepthContext {
    std::shared_ptr<std::uint64_t> depth;
};
// The nearest context from the current owner upward; a fresh cell holding 0
// when there is none.
std::shared_ptr<std::uint64_t> route_depth_context();

// Counts one more sidebar at the current scope depth until the current
// owner is disposed. The label names the registration only.
void register_sidebar(std::string_view label);
std::uint64_t sidebars_at_depth(std::size_t depth);

namespace detail {
// 0 not created, 1 alive, 2 destroyed: for tests of the thread's state.
std::uint8_t nav_scope_state_phase();
}  // namespace detail

}  // namespace vesk_pieces
