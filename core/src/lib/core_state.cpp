/*
 * Gives each thread its own lazily created CoreState and wires that state to the reactive runtime
 * and to the navigation, menu, toolbar, image and presentation code. A thread-local slot owns the
 * state, while a plain thread-local pointer mirrors it; the slow accessors fill both, and reset or
 * thread exit clears the pointer before the state is destroyed. Once the slot has been destroyed
 * the thread gets no second state: core_state_slow ends the process and try_core_state_slow
 * returns null. The remaining functions read or change this per-thread state, so a value recorded
 * on one thread is not seen from another.
 */
#include "vesk/core/core_state.h"
#include "vesk/core/conformance/conformance.h"
#include "vesk/core/image/images.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/present/presentations.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/urls/open_urls.h"
#include "piece_ops/detail/piece_op_reset.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core {
namespace {

// Set when the slot below is destroyed. Trivially destructible, so it can
// still be read after the thread's other storage is gone: process-exit
// handlers run after the main thread's thread_locals have been destroyed.
thread_local bool t_destroyed = false;

// Owns the thread's state. The destructor raises the flag and clears the pointer before it frees
// the state, so code that runs inside ~CoreState and takes the slow path is told that the state is
// gone, instead of being handed an object that is half destroyed.
struct CoreStateSlot {
    std::unique_ptr<CoreState> state;
    ~CoreStateSlot() {
        t_destroyed = true;
        detail::t_core_state = nullptr;
        state.reset();
    }
};

thread_local CoreStateSlot t_slot;

}  // namespace

// Non-owning mirror of t_slot.state: null until first use, again during a reset, and after the
// slot is destroyed. Being constinit, it needs no run-time initialisation before it is read.
thread_local constinit CoreState* detail::t_core_state = nullptr;

// Binds each hook to the process's reactive runtime. The lambdas capture nothing, so a bridge can
// outlive the scope that built it.
ReactiveBridge ReactiveBridge::runtime() {
    ReactiveBridge bridge;
    bridge.run_turn = [] { vesk_reactive::Runtime::run_turn(); };
    bridge.batch = [](const std::function<void()>& body) { vesk_reactive::batch(body); };
    bridge.recover_after_panic = [] { vesk_reactive::Runtime::recover_after_panic(); };
    bridge.current_owner = [] { return vesk_reactive::Owner::current(); };
    bridge.root_owner = [] { return vesk_reactive::Owner::root(); };
    bridge.owner_alive = [](OwnerKey key) { return vesk_reactive::Owner::is_alive(key); };
    bridge.run_with_owner = [](OwnerKey key, const std::function<void()>& body) {
        vesk_reactive::with_owner(key, body);
    };
    bridge.dispose_owner = [](OwnerKey key) { vesk_reactive::Owner::dispose(key); };
    return bridge;
}

CoreState::CoreState() : reactive(ReactiveBridge::runtime()) {
    // Every state routes lifecycle phases and theme refreshes, so a fresh
    // state (a test's, or a new interface thread's) behaves like the first.
    services.lifecycle = [](const NodeEvent& event) { emit_lifecycle_event(event); };
    services.refresh_theme = [] { refresh_theme_on_install(); };
    services.reset_navigation = [] { vesk_core::reset_navigation(); };
    services.notify_route_change = [] { vesk_core::notify_route_change(); };
    services.system_back = [] { vesk_core::system_back(); };
    services.sync_system_back = [] { vesk_core::sync_system_back(); };
    // An event that carries another payload is dropped silently; the menu and toolbar handlers
    // below do the same.
    services.complete_presentation = [](const NodeEvent& event) {
        if (const auto* answer = event.get_if<event::PresentationResponse>()) {
            vesk_core::complete_presentation(answer->presentation, answer->response);
        }
    };
    services.presentation_shown_natively = [](std::uint64_t id) { return vesk_core::presentation_shown_natively(id); };
    services.spawn_ui_task = [](BoxedUiTask task) { return vesk_core::spawn_ui_task(std::move(task)); };
    services.has_launch_deep_link = [] { return vesk_core::has_launch_deep_link(); };
    services.menu_action = [](const NodeEvent& event) {
        if (const auto* menu = event.get_if<event::MenuAction>()) dispatch_menu_action(menu->action);
    };
    services.toolbar_event = [](const NodeEvent& event) {
        if (const auto* input = event.get_if<event::ToolbarInput>()) deliver_toolbar_event(input->item, input->value);
    };
    services.report_navigation = [](std::string_view path, std::string_view detail) {
        vesk_core::report_navigation(path, detail);
    };
    services.image_decoded = [](const NodeEvent& event) { deliver_image_event(event); };
    services.image_encoded = [](const NodeEvent& event) { deliver_image_event(event); };
    services.raster_exported = [](const NodeEvent& event) { deliver_image_event(event); };
    services.pdf_exported = [](const NodeEvent& event) { deliver_image_event(event); };
    services.capture_opened_url = [](std::string_view url) { return record_opened_url(url); };
}

CoreState::~CoreState() {
    // The tree's nodes hold handlers and behaviours; drop them before the
    // queues so that nothing they release can reach a half-destroyed state.
    // The window registrations are declared first and so go last.
    tree.reset();
}

// Creates the state on the thread's first use and refreshes the pointer on each call.
CoreState& detail::core_state_slow() {
    if (t_destroyed) {
        vesk_process::fatal("vesk: the core state of this thread was already destroyed");
    }
    // The slot is filled only after the constructor returns, so a constructor that came back here
    // would start building another state. The constructor body therefore just stores callbacks and
    // calls none of them.
    if (!t_slot.state) t_slot.state = std::make_unique<CoreState>();
    t_core_state = t_slot.state.get();
    return *t_slot.state;
}

// Null means only that the thread's state was destroyed. When none exists yet, this creates one.
CoreState* detail::try_core_state_slow() {
    if (t_destroyed) return nullptr;
    return &core_state_slow();
}

bool core_state_destroyed() { return t_destroyed; }

void reset_core_state() {
    if (t_destroyed) return;
    if (!t_slot.state) {
        detail::clear_piece_ops();
        return;
    }
    // A non-zero guard means that the tree is in use, and freeing it now would leave that user
    // with dangling nodes.
    if (t_slot.state->tree_guard != 0) {
        vesk_process::fatal("vesk: core state reset while the element tree is in use");
    }
    // The state is detached from both the pointer and the slot before it dies, so code run by its
    // destructors cannot reach the old object through either. Should such code take the slow path,
    // it gets a fresh state.
    detail::t_core_state = nullptr;
    std::unique_ptr<CoreState> old = std::move(t_slot.state);
    old.reset();
    detail::clear_piece_ops();
}

AnimationRef current_animation() {
    CoreState* state = try_core_state();
    return state ? state->ambient_animation : nullptr;
}

std::optional<std::uint64_t> active_window_root() {
    CoreState* state = try_core_state();
    return state ? state->active_window_root : std::nullopt;
}

// Counts from the first call in the process, on whichever thread that was. If the clock read 100 s
// then and reads 102.5 s now, the result is 2.5.
double monotonic_seconds() {
    static const auto start = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return elapsed > 0 ? elapsed : 0;
}

void run_posted_task(std::function<void()> task) {
    // A containment point: a failure of the task must not take the
    // application down with it.
    std::string cause;
    bool failed = false;
    try {
        task();
    } catch (...) {
        failed = true;
        cause = vesk_process::panic_text(std::current_exception()).value_or("unknown panic");
    }
    // Releases whatever the task captured before the warning and the recovery, on success as well
    // as on failure.
    task = nullptr;
    if (!failed) return;
    VESK_WARN("vesk_core",
              "a posted main-thread task panicked and was contained — the app continues, but "
              "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
              cause);
    if (CoreState* state = try_core_state(); state && state->reactive.recover_after_panic) {
        state->reactive.recover_after_panic();
    }
}

// Keeps at most one target per window root, the latest: recording (1, 5) and then (1, 9) leaves
// only (1, 9).
void record_toolbar_target(NodeId window_root, NodeId target) {
    auto env = core_state().environment.borrow_mut();
    std::erase_if(env->toolbar_targets, [&](const auto& pair) { return pair.first == window_root; });
    env->toolbar_targets.emplace_back(window_root, target);
}

// Matches either side of a pair, as the node may be a window root or a target. With (1, 5) and (2,
// 6) recorded, forgetting 5 leaves (2, 6).
void forget_toolbar_target(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return;
    auto env = state->environment.borrow_mut();
    std::erase_if(env->toolbar_targets,
                  [&](const auto& pair) { return pair.first == node || pair.second == node; });
}

std::optional<NodeId> toolbar_target_of(NodeId window_root) {
    CoreState* state = try_core_state();
    if (!state) return std::nullopt;
    auto env = state->environment.borrow();
    for (const auto& [root, target] : env->toolbar_targets) {
        if (root == window_root) return target;
    }
    return std::nullopt;
}

// Replaces any earlier hook of the node. The map must not change while size_hooks_guard is
// non-zero, so that case is fatal here and in remove_size_hook.
void register_size_hook(NodeId node, SizeHook hook) {
    CoreState& state = core_state();
    if (state.size_hooks_guard != 0) vesk_process::fatal("vesk: size hooks already in use");
    state.size_hooks[node] = std::make_shared<const SizeHook>(std::move(hook));
}

void remove_size_hook(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return;
    if (state->size_hooks_guard != 0) vesk_process::fatal("vesk: size hooks already in use");
    state->size_hooks.erase(node);
}

// The caller shares ownership, so the hook it received stays valid even if the node's entry is
// replaced or removed meanwhile. Lookup changes nothing and so ignores the guard.
std::shared_ptr<const SizeHook> size_hook_for(NodeId node) {
    CoreState* state = try_core_state();
    if (!state || state->size_hooks.empty()) return nullptr;
    auto it = state->size_hooks.find(node);
    return it == state->size_hooks.end() ? nullptr : it->second;
}

}  // namespace vesk_core
