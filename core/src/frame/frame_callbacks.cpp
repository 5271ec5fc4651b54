/*
 * Runs per-node frame callbacks, with one outstanding tick request per node. A request goes
 * through the installed hook, the tick comes back with the node and a generation number, the due
 * callbacks run in order of registration, and another frame is requested while callbacks remain.
 * Generations void ticks that were withdrawn, and epochs void deliveries that a pause has
 * overtaken. The guard covers table access only: callbacks, the hook and cancel handles are called
 * with it free, since they may re-enter these functions. A separate table holds one-shot tick
 * callbacks, looked up by id.
 */
#include "vesk/core/frame/frame_callbacks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"

namespace vesk_core {

// Shared between the table entry and a running delivery, so a callback that removes itself is not
// destroyed in the middle of its own call.
struct FrameCallbackCell {
    FrameCallback callable;
    bool busy = false;
};

struct FrameCallbackEntry {
    // Empty until the first frame and after each pause or resume; the next frame then reports a
    // delta of 0.
    std::optional<double> last_time;
    NodeId node;
    std::shared_ptr<FrameCallbackCell> callback;
    // Raised by each pause or resume. A delivery compares it with the value it noted at its start.
    std::uint64_t epoch = 0;
};

// The generation names the latest request, so a tick carrying another number is ignored. Pending
// means a tick is awaited, and delivering means callbacks are running; either one holds back a new
// request.
struct NodeTickState {
    CancelHandle cancel;
    std::uint64_t generation = 0;
    bool pending = false;
    bool delivering = false;
};

struct FrameState {
    std::unordered_map<std::uint64_t, FrameCallbackEntry> callbacks;
    std::unordered_map<NodeId, NodeTickState, NodeIdHash> ticks;
    std::shared_ptr<const FrameRequestHook> request_hook;
    std::uint64_t next_id = 0;
    bool paused = false;
    int guard = 0;

    std::unordered_map<std::uint64_t, std::function<void(const TickInfo&)>> tick_callbacks;
    std::uint64_t next_tick_id = 0;
    int tick_guard = 0;

    // Every entry is one that has not finished.
    bool has_active(NodeId node) const {
        return std::any_of(callbacks.begin(), callbacks.end(), [&](const auto& e) { return e.second.node == node; });
    }
};

namespace {

FrameState& frames() {
    CoreState& state = core_state();
    if (!state.frames) state.frames = std::make_shared<FrameState>();
    return *state.frames;
}

class Guard {
public:
    explicit Guard(int& flag) : flag_(flag) {
        // This is no lock that waits: a nested use on the same flag ends the process, so each
        // guard's scope must close before foreign code is called.
        if (flag_ != 0) vesk_process::fatal("vesk: frame state already in use (core/src/frame)");
        flag_ = -1;
    }
    ~Guard() { flag_ = 0; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int& flag_;
};

bool valid_seconds(double t) { return std::isfinite(t) && t >= 0 && t < 18446744073709551616.0; }

// Withdraws the node's pending tick unless it still has an active callback
// (while not paused); the cancel handle runs after the guard is freed.
void withdraw_tick(NodeId node) {
    FrameState& f = frames();
    CancelHandle cancel;
    {
        Guard g(f.guard);
        if (!f.paused && f.has_active(node)) return;
        auto it = f.ticks.find(node);
        if (it == f.ticks.end()) return;
        // A tick already on its way may arrive despite the cancel; with the generation moved on,
        // on_frame_tick drops it.
        ++it->second.generation;
        it->second.pending = false;
        cancel = std::move(it->second.cancel);
        it->second.cancel = nullptr;
    }
    if (cancel) cancel();
}

}  // namespace

// Only stores the callback; a frame comes after request_frame. Ids start at 1 and rise, which is
// what lets a delivery sort by id to get registration order.
std::uint64_t add_node_frame_callback(NodeId node, FrameCallback callback) {
    FrameState& f = frames();
    Guard g(f.guard);
    const std::uint64_t id = ++f.next_id;
    auto cell = std::make_shared<FrameCallbackCell>();
    cell->callable = std::move(callback);
    f.callbacks[id] = FrameCallbackEntry{std::nullopt, node, std::move(cell), 0};
    return id;
}

void request_frame(NodeId node) {
    FrameState& f = frames();
    std::shared_ptr<const FrameRequestHook> hook;
    std::uint64_t generation = 0;
    {
        Guard g(f.guard);
        if (f.paused || !f.request_hook || !f.has_active(node)) return;
        NodeTickState& t = f.ticks[node];
        // During a delivery nothing is asked for here, because on_frame_tick makes the request
        // itself once it is done.
        if (t.pending || t.delivering) return;
        generation = ++t.generation;
        // Set before the hook is called, so that a tick arriving from within the hook is already
        // accepted.
        t.pending = true;
        // The shared copy keeps the hook alive if it is replaced while it runs.
        hook = f.request_hook;
    }
    CancelHandle handle = (*hook)(node, [node, generation](const TickInfo& info) { on_frame_tick(node, generation, info); });
    CancelHandle dropped;
    {
        Guard g(f.guard);
        // The node may have been forgotten while the hook ran, so its entry is looked up again
        // rather than kept by reference.
        if (auto it = f.ticks.find(node); it != f.ticks.end()) {
            dropped = std::exchange(it->second.cancel, std::move(handle));
        } else {
            dropped = std::move(handle);
        }
    }
    // Dropping a handle cancels nothing; it is released here, outside the guard.
}

void remove_frame_callback(std::uint64_t id) {
    FrameState& f = frames();
    NodeId node;
    std::shared_ptr<FrameCallbackCell> released;
    {
        Guard g(f.guard);
        auto it = f.callbacks.find(id);
        if (it == f.callbacks.end()) return;
        node = it->second.node;
        released = std::move(it->second.callback);
        f.callbacks.erase(it);
    }
    // Released outside the guard, as destroying the callable can run code that comes back to the
    // frame functions.
    released.reset();
    // Acts only if the node has no callback left or frames are paused; otherwise the pending tick
    // stays and the request below finds it.
    withdraw_tick(node);
    request_frame(node);
}

void set_frames_paused(bool paused) {
    FrameState& f = frames();
    std::vector<NodeId> nodes;
    {
        Guard g(f.guard);
        if (f.paused == paused) return;
        f.paused = paused;
        std::unordered_set<NodeId, NodeIdHash> seen;
        for (auto& [id, entry] : f.callbacks) {
            ++entry.epoch;
            // Keeps the pause out of the next delta: with a last frame at 5 s and the next at 65
            // s, the callback sees 0 instead of 60.
            entry.last_time.reset();
            if (seen.insert(entry.node).second) nodes.push_back(entry.node);
        }
        // Nodes without callbacks can still have a tick entry, whose request must be withdrawn
        // too.
        for (auto& [node, tick] : f.ticks) {
            if (seen.insert(node).second) nodes.push_back(node);
        }
    }
    // Gives a fixed order in place of the hash tables' iteration order.
    std::sort(nodes.begin(), nodes.end());
    for (NodeId node : nodes) {
        // When pausing, the withdrawal takes effect and the request returns early; when resuming,
        // a node with callbacks keeps its state here and gets its request from the next line.
        withdraw_tick(node);
        request_frame(node);
    }
}

void forget_frame_node(NodeId node) {
    FrameState& f = frames();
    std::vector<std::shared_ptr<FrameCallbackCell>> released;
    CancelHandle cancel;
    {
        Guard g(f.guard);
        for (auto it = f.callbacks.begin(); it != f.callbacks.end();) {
            if (it->second.node == node) {
                released.push_back(std::move(it->second.callback));
                it = f.callbacks.erase(it);
            } else {
                ++it;
            }
        }
        if (auto it = f.ticks.find(node); it != f.ticks.end()) {
            cancel = std::move(it->second.cancel);
            // With the entry gone, a late tick for this node finds nothing and returns.
            f.ticks.erase(it);
        }
    }
    released.clear();
    if (cancel) cancel();
}

// Installing a hook requests no frames. A node whose request came while there was none has to ask
// again.
void set_frame_request_hook(FrameRequestHook hook) {
    FrameState& f = frames();
    Guard g(f.guard);
    f.request_hook = hook ? std::make_shared<const FrameRequestHook>(std::move(hook)) : nullptr;
}

double clock_seconds() { return monotonic_seconds(); }

void on_frame_tick(NodeId node, std::uint64_t generation, const TickInfo& info) {
    FrameState& f = frames();
    struct Due {
        std::uint64_t id;
        std::uint64_t epoch;
        std::shared_ptr<FrameCallbackCell> cell;
    };
    std::vector<Due> due;
    CancelHandle fired;
    {
        Guard g(f.guard);
        auto it = f.ticks.find(node);
        if (it == f.ticks.end() || !it->second.pending || it->second.generation != generation) return;
        it->second.pending = false;
        fired = std::move(it->second.cancel);  // the tick has fired: not called
        it->second.cancel = nullptr;
        // An unusable time runs no callback, yet the node still asks for another frame at the end.
        if (valid_seconds(info.time)) {
            it->second.delivering = true;
            for (const auto& [id, entry] : f.callbacks) {
                // This snapshot fixes who takes part: callbacks added during the delivery wait for
                // the next tick.
                if (entry.node == node) due.push_back(Due{id, entry.epoch, entry.callback});
            }
            std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.id < b.id; });
        }
    }
    fired = nullptr;
    if (!due.empty()) {
        auto deliver = [&] {
            for (const Due& d : due) {
                FrameInfo frame;
                {
                    Guard g(f.guard);
                    auto it = f.callbacks.find(d.id);
                    // Checked again before each call, since an earlier callback may have removed
                    // this one or paused the frames. The epoch also catches a pause that has
                    // already ended.
                    if (f.paused || it == f.callbacks.end() || it->second.epoch != d.epoch) {
                        continue;
                    }
                    FrameCallbackEntry& e = it->second;
                    // Time never runs backwards for a callback: after 2.0, a tick at 1.5 gives
                    // time 2.0 and delta 0, while one at 2.5 gives 2.5 and 0.5.
                    frame.time = e.last_time ? std::max(info.time, *e.last_time) : info.time;
                    frame.delta = e.last_time ? frame.time - *e.last_time : 0;
                    e.last_time = frame.time;
                    // A deadline earlier than the frame's time is left out.
                    if (info.deadline && valid_seconds(*info.deadline) && *info.deadline >= frame.time) {
                        frame.deadline = info.deadline;
                    }
                }
                bool finished = true;  // a callable still running from an outer call counts as finished
                if (!d.cell->busy) {
                    d.cell->busy = true;
                    struct Reset {
                        FrameCallbackCell& c;
                        // Cleared by a destructor so that a callback that throws does not stay
                        // marked as running.
                        ~Reset() { c.busy = false; }
                    } reset{*d.cell};
                    finished = d.cell->callable ? d.cell->callable(frame) : true;
                }
                if (finished) {
                    // A finished callback never runs again: its entry goes,
                    // so that what it holds is released now rather than with
                    // the node, and a node that asks for one frame after
                    // another does not pile up entries every tick scans. The
                    // callable itself is released with `due`, after the guard.
                    Guard g(f.guard);
                    auto it = f.callbacks.find(d.id);
                    if (it != f.callbacks.end() && it->second.epoch == d.epoch) f.callbacks.erase(it);
                }
            }
        };
        const auto end_delivery = [&] {
            Guard g(f.guard);
            if (auto it = f.ticks.find(node); it != f.ticks.end()) it->second.delivering = false;
        };
        CoreState& state = core_state();
        // A callback (or an effect it caused) that throws hands its failure
        // on to whoever delivered the tick; the node must not stay marked as
        // delivering, or it would never ask for a frame again.
        try {
            if (state.reactive.batch) {
                state.reactive.batch(deliver);
            } else {
                deliver();
            }
            // Runs while the node still counts as delivering, so frame requests made by the work
            // in this turn are folded into the one at the end.
            if (state.reactive.run_turn) state.reactive.run_turn();
        } catch (...) {
            end_delivery();
            throw;
        }
        end_delivery();
    }
    withdraw_tick(node);
    request_frame(node);
}

FrameRequestHook tree_frame_request_hook() {
    return [](NodeId node, TickHandler tick) -> CancelHandle {
        auto on_tick = [tick](double seconds) { tick(TickInfo{std::nullopt, seconds}); };
        CoreState& state = core_state();
        // The tree can be asked directly only when nobody holds it; otherwise the request is put
        // off.
        if (state.tree && state.tree_guard == 0) {
            auto handle = try_with_tree([&](ElementTree& t) { return t.add_frame_callback(node, on_tick); });
            // A failed registration still yields a callable handle that does nothing.
            return handle ? *handle : CancelHandle([] {});
        }
        // Requested while the tree is taken: ask once the access ends,
        // unless cancelled by then.
        auto cancelled = std::make_shared<bool>(false);
        // Filled in by the posted request and shared with the returned handle. Cancelling before
        // the post runs stops it through the flag, and cancelling afterwards calls the tree's own
        // handle.
        auto inner = std::make_shared<CancelHandle>();
        run_or_post_callback([node, on_tick, cancelled, inner] {
            if (*cancelled) return;
            if (auto h = try_with_tree([&](ElementTree& t) { return t.add_frame_callback(node, on_tick); })) *inner = *h;
        });
        return [cancelled, inner] {
            *cancelled = true;
            if (*inner) (*inner)();
        };
    };
}

std::uint64_t register_tick_callback(std::function<void(const TickInfo&)> callback) {
    FrameState& f = frames();
    Guard g(f.tick_guard);
    const std::uint64_t id = ++f.next_tick_id;
    f.tick_callbacks[id] = std::move(callback);
    return id;
}

void remove_tick_callback(std::uint64_t id) {
    FrameState& f = frames();
    // Declared outside the block so that the callback is destroyed after the guard is freed.
    std::function<void(const TickInfo&)> dropped;
    {
        Guard g(f.tick_guard);
        auto it = f.tick_callbacks.find(id);
        if (it == f.tick_callbacks.end()) return;
        dropped = std::move(it->second);
        f.tick_callbacks.erase(it);
    }
}

void run_tick_callback(std::uint64_t id, const TickInfo& info) {
    FrameState& f = frames();
    std::function<void(const TickInfo&)> callback;
    {
        Guard g(f.tick_guard);
        auto it = f.tick_callbacks.find(id);
        if (it == f.tick_callbacks.end()) return;
        callback = std::move(it->second);
        // Taken out before the call, so each id runs at most once and the callback may register a
        // new one.
        f.tick_callbacks.erase(it);
    }
    vesk_process::ffi_guard([&] { callback(info); });
}

}  // namespace vesk_core
