#include "vesk/core/core_state.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>

#include "vesk/core/rtl_language.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/process/utf8.h"

namespace vesk_core {
namespace {

// The slot outlives the state it holds by a flag, so an access during or
// after thread teardown is detected instead of recreating the state.
struct CoreStateSlot {
    std::unique_ptr<CoreState> state;
    bool destroyed = false;
    ~CoreStateSlot() {
        destroyed = true;
        state.reset();
    }
};

thread_local CoreStateSlot t_slot;

bool env_is_one(const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

}  // namespace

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

CoreState::CoreState() : reactive(ReactiveBridge::runtime()) {}

CoreState::~CoreState() {
    // The tree's nodes hold handlers and behaviours; drop them before the
    // queues so that nothing they release can reach a half-destroyed state.
    tree.reset();
}

CoreState& core_state() {
    if (t_slot.destroyed) {
        vesk_process::fatal("vesk: the core state of this thread was already destroyed");
    }
    if (!t_slot.state) t_slot.state = std::make_unique<CoreState>();
    return *t_slot.state;
}

CoreState* try_core_state() {
    if (t_slot.destroyed) return nullptr;
    return &core_state();
}

void reset_core_state() {
    if (t_slot.destroyed || !t_slot.state) return;
    if (t_slot.state->tree_guard != 0) {
        vesk_process::fatal("vesk: core state reset while the element tree is in use");
    }
    std::unique_ptr<CoreState> old = std::move(t_slot.state);
    old.reset();
}

bool is_rtl() {
    CoreState* state = try_core_state();
    if (state == nullptr) return false;
    if (!state->layout_rtl) {
        // Until localization sets it, the direction follows VESK_LOCALE.
        const char* locale = std::getenv("VESK_LOCALE");
        state->layout_rtl = locale != nullptr && vesk_process::is_valid_utf8(locale) && is_rtl_language(locale);
    }
    return *state->layout_rtl;
}

void set_layout_direction(bool right_to_left) { core_state().layout_rtl = right_to_left; }

bool reduce_motion() {
    static const bool forced = env_is_one("VESK_TEST_FAST") || env_is_one("VESK_REDUCE_MOTION");
    if (forced) return true;
    CoreState* state = try_core_state();
    return state && state->backend_reduce_motion.value_or(false);
}

AnimationRef current_animation() {
    CoreState* state = try_core_state();
    return state ? state->ambient_animation : nullptr;
}

std::optional<std::uint64_t> active_window_root() {
    CoreState* state = try_core_state();
    return state ? state->active_window_root : std::nullopt;
}

double monotonic_seconds() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_posted_task(std::function<void()> task) {
    // A containment point: a failure of the task must not take the
    // application down with it.
    std::string cause;
    bool failed = false;
    try {
        task();
    } catch (const std::exception& error) {
        failed = true;
        cause = error.what();
    } catch (...) {
        failed = true;
        cause = "unknown panic";
    }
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

std::shared_ptr<const SizeHook> size_hook_for(NodeId node) {
    CoreState* state = try_core_state();
    if (!state || state->size_hooks.empty()) return nullptr;
    auto it = state->size_hooks.find(node);
    return it == state->size_hooks.end() ? nullptr : it->second;
}

}  // namespace vesk_core
