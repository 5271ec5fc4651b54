#pragma once
// The tree access protocol.
//
// Each thread has at most one installed ElementTree, owned by its
// CoreState. Nobody holds the tree between accesses: every use is one
// with_tree (or try_with_tree) call that takes the tree exclusively for a
// short operation, frees it, and then applies the end-of-access rule:
// when events arrived meanwhile the pump runs, then posted callbacks are
// drained. So when an access returns, the events its operation caused have
// been dispatched.
//
// An access from inside another access is a fatal error. Code that may run
// while the tree is taken (backend callbacks, effects triggered by an
// operation, drops of image handles) must not access it; it posts an event
// (post_event), parks a callback (run_or_post_callback) or defers its work
// and calls mark_events_pending.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/process/fatal.h"

namespace vesk_core {

inline constexpr const char* kNoTreeMessage = "vesk: no tree installed on this thread";
inline constexpr const char* kTreeInUseMessage =
    "vesk: element tree already in use on this thread (an access was made from inside another "
    "access; post an event or a callback instead)";

// Makes `tree` the thread's installed tree: resets the navigation state for
// it, drops the previous tree, stores the new one, refreshes the theme,
// caches the backend's motion setting and asks its image capabilities once.
// Does not apply the end-of-access rule.
void install_tree(std::unique_ptr<ElementTree> tree);
// Drops the installed tree, if any (thread teardown, tests).
void uninstall_tree();
bool has_tree();

void mark_events_pending();

namespace detail {
// The end-of-access rule's work: the pump for events marked pending, then
// the callbacks parked while the tree was taken.
void finish_access(CoreState& state);
}  // namespace detail

// The rule every access ends with; exposed for callers that ran an
// install_tree and must apply it themselves. Most accesses mark no event
// and park no callback: they end with these reads, inline, and no call.
inline void end_of_access() {
    CoreState& state = core_state();
    if (state.events_pending == 0 && state.posted_guard == 0 && state.posted_callbacks.empty()) [[likely]] {
        return;
    }
    detail::finish_access(state);
}

namespace detail {
class TreeGuard {
public:
    explicit TreeGuard(CoreState& state) : state_(state) { state_.tree_guard = -1; }
    ~TreeGuard() { state_.tree_guard = 0; }
    TreeGuard(const TreeGuard&) = delete;
    TreeGuard& operator=(const TreeGuard&) = delete;

private:
    CoreState& state_;
};
}  // namespace detail

// Runs `operation(ElementTree&)` with exclusive use of the installed tree,
// then applies the end-of-access rule, and returns what the operation
// returned. Fatal when no tree is installed or the tree is already taken.
// A failure inside the operation frees the tree and propagates without the
// end-of-access rule.
template <typename F>
decltype(auto) with_tree(F&& operation) {
    using R = std::invoke_result_t<F, ElementTree&>;
    CoreState& state = core_state();
    if (state.tree_guard != 0) vesk_process::fatal(kTreeInUseMessage);
    if constexpr (std::is_void_v<R>) {
        {
            detail::TreeGuard guard(state);
            if (!state.tree) vesk_process::fatal(kNoTreeMessage);
            std::forward<F>(operation)(*state.tree);
        }
        end_of_access();
    } else {
        std::optional<R> result;
        {
            detail::TreeGuard guard(state);
            if (!state.tree) vesk_process::fatal(kNoTreeMessage);
            result.emplace(std::forward<F>(operation)(*state.tree));
        }
        end_of_access();
        return R(std::move(*result));
    }
}

// As with_tree, but does nothing and answers none when no tree is
// installed or the tree is taken; the end-of-access rule runs only when the
// operation ran. For a void operation the answer is whether it ran.
template <typename F>
auto try_with_tree(F&& operation) {
    using R = std::invoke_result_t<F, ElementTree&>;
    CoreState& state = core_state();
    if constexpr (std::is_void_v<R>) {
        if (state.tree_guard != 0 || !state.tree) return false;
        {
            detail::TreeGuard guard(state);
            std::forward<F>(operation)(*state.tree);
        }
        end_of_access();
        return true;
    } else {
        std::optional<R> result;
        if (state.tree_guard != 0 || !state.tree) return result;
        {
            detail::TreeGuard guard(state);
            result.emplace(std::forward<F>(operation)(*state.tree));
        }
        end_of_access();
        return result;
    }
}

// --- Events and the pump -------------------------------------------------

// The sink installed with Toolkit::set_event_sink: list-event translation
// (row events pass through unchanged until lists translate them), then
// post_event.
void event_sink(std::uint64_t target, NodeEvent event);
// Offers the event to the tap, queues it, and pumps at once when no access
// is running (otherwise the running access pumps when it ends).
void post_event(std::uint64_t target, NodeEvent event);
inline void post_event(NodeId target, NodeEvent event) { post_event(target.packed(), std::move(event)); }
using EventTap = std::function<void(std::uint64_t, const NodeEvent&)>;
void set_event_tap(std::optional<EventTap> tap);
// Removes and answers the first queued press (variant 11, true) whose
// target differs from `node`.
std::optional<QueuedEvent> take_pending_press(std::uint64_t node);
void dispatch_event(std::uint64_t target, const NodeEvent& event);
NodeId pressed_node();

void pump_events();
std::uint64_t pump_cycle();
// Runs the callback now (contained) when the tree is free; parks it when
// the tree is taken; drops it when the thread's core state is gone.
void run_or_post_callback(std::function<void()> callback);
void drain_posted_callbacks();

CapSupport cap_support(Cap cap);
void relayout_node(NodeId node);
void tree_open_url(std::string_view url);
// Answers a pending presentation (automation); false when none is pending.
bool answer_presentation(std::uint64_t presentation_id, NodeEvent response);

}  // namespace vesk_core
