#pragma once
// Display-frame callbacks: per-node callbacks run on every display frame of
// the window that shows the node, while the node has one that is not
// finished, paused with the application.
//
// At most one native tick is outstanding per node; each is one-shot and is
// requested again after each delivery. The service reaches the native
// layer only through a request hook installed at launch
// (tree_frame_request_hook goes through the tree and its toolkit). No
// lock or guard is held while user callables, the hook or cancel handles
// run, so they may add, remove or request frames.

#include <cstdint>
#include <functional>
#include <optional>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// What a native tick carries, in seconds.
struct TickInfo {
    std::optional<double> deadline;
    double time = 0;
};

// What a frame callback receives, in seconds: the frame time (never earlier
// than the callback's previous one), the time since its previous frame (0
// on its first frame, and on the first after a pause or resume) and the
// tick's deadline when valid.
struct FrameInfo {
    double time = 0;
    double delta = 0;
    std::optional<double> deadline;
};

// Answers true when finished: it then gets no further frames.
using FrameCallback = std::function<bool(const FrameInfo&)>;
using TickHandler = std::function<void(const TickInfo&)>;
using FrameRequestHook = std::function<CancelHandle(NodeId node, TickHandler tick)>;

// Registration ids start at 1. The caller follows with request_frame.
std::uint64_t add_node_frame_callback(NodeId node, FrameCallback callback);
void request_frame(NodeId node);
void remove_frame_callback(std::uint64_t id);
void set_frames_paused(bool paused);
void forget_frame_node(NodeId node);
void set_frame_request_hook(FrameRequestHook hook);
// Seconds since a process-wide start instant.
double clock_seconds();
void on_frame_tick(NodeId node, std::uint64_t generation, const TickInfo& info);

// The hook that asks the node's native view for a tick through the tree.
FrameRequestHook tree_frame_request_hook();

// One-shot native tick callbacks a backend registers and fires by number.
std::uint64_t register_tick_callback(std::function<void(const TickInfo&)> callback);
void remove_tick_callback(std::uint64_t id);
void run_tick_callback(std::uint64_t id, const TickInfo& info);

}  // namespace vesk_core
