/*
 * Keeps the records of the open windows in the core state and takes each window from registration
 * through mode and frame changes to teardown. Backend events arrive in window_event, while
 * application calls change the record or its mode signal, whose effect passes the change on to the
 * tree. A requested close first marks the record as closing; the CloseRequested event then posts
 * the teardown. When the last ordinary window goes, teardown also closes the auxiliary ones,
 * announces termination and quits, unless a quit is under way or the application keeps running.
 * Borrows of the records end before signals fire or application code runs, since both may come
 * back here.
 */
#include "vesk/core/windows/windows.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/core_state.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/status/status.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
namespace {

// Created on first use. save_all_window_frames reads the core state directly instead, so that
// saving creates nothing.
WindowRegistry& registry() {
    CoreState& state = core_state();
    if (!state.windows) state.windows = std::make_shared<WindowRegistry>();
    return *state.windows;
}

void notify_registry_changed() { registry_changed().notify(); }

// Hands f the record, or null when the window has none. The pointer holds only during the caller's
// borrow, as adding or erasing records moves them.
template <typename F>
auto find_record(std::vector<WindowRecord>& records, NodeId window, F&& f) {
    auto it = std::find_if(records.begin(), records.end(), [&](const WindowRecord& r) { return r.window == window; });
    return f(it == records.end() ? nullptr : &*it);
}

bool has_native_record(NodeId window) {
    auto records = registry().records.borrow();
    return std::any_of(records->begin(), records->end(), [&](const WindowRecord& r) {
        return r.window == window && r.kind.tag == WindowKind::Tag::Native;
    });
}

// The frame to remember for a window, when its mode allows and the tree
// reports where it is: the window frame's origin, the laid-out root's size
// when there is one.
std::optional<RememberedFrame> current_frame(NodeId window, WindowMode mode) {
    // With nothing returned, the callers skip the save and the frame stored earlier stays.
    if (mode == WindowMode::Minimized || mode == WindowMode::Fullscreen) return std::nullopt;
    const auto on_screen = with_tree([&](ElementTree& t) { return t.window_frame(window); });
    if (!on_screen) return std::nullopt;
    const auto laid_out = tree_frame(window);
    const Rect size = laid_out ? *laid_out : *on_screen;
    return RememberedFrame{on_screen->x, on_screen->y, size.width, size.height, mode == WindowMode::Maximized};
}

// The first failure of application code run while windows go (their
// content's cleanups, their close callbacks): the rest of the teardown still
// runs, and the failure travels on to the caller's containment point once
// it has, so no window is left half torn down and the last one still quits.
class FirstFailure {
public:
    template <typename F>
    void run(F&& step) {
        try {
            std::forward<F>(step)();
        } catch (...) {
            if (!first_) first_ = std::current_exception();
        }
    }
    void rethrow() const {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

// The record goes first, so a repeated call for the same window, even from application code run
// below, finds none and returns. The rest works on the record moved out of the list.
void teardown_rest(NodeId window, FirstFailure& failure) {
    WindowRegistry& reg = registry();
    std::optional<WindowRecord> removed;
    {
        auto records = reg.records.borrow_mut();
        auto it = std::find_if(records->begin(), records->end(), [&](const WindowRecord& r) { return r.window == window; });
        if (it == records->end()) return;
        removed = std::move(*it);
        records->erase(it);
    }
    notify_registry_changed();

    if (removed->frame_key && removed->kind.tag == WindowKind::Tag::Native) {
        // Read before the owner is disposed: the mode signal was created under it, and without a
        // value a maximized window would be saved as a normal one. Untracked, so that an effect
        // which closes a window does not come to depend on its mode.
        const WindowMode mode = vesk_reactive::untrack([&] { return removed->mode.try_get(); }).value_or(WindowMode::Normal);
        if (auto frame = current_frame(window, mode)) save_window_frame(*removed->frame_key, *frame);
    }

    forget_frame_node(window);
    forget_toolbar_target(window);
    forget_toolbar_node(window);
    failure.run([&] { vesk_reactive::Owner::dispose(removed->owner); });
    forget_ambient_entry(window);

    while (auto child = tree_first_child(window)) tree_remove_node(*child);
    tree_remove_window(window);
    with_tree([](ElementTree& t) {
        t.request_layout();
        t.layout();
    });

    // Copied out first: a callback may add to the list or close windows.
    const std::vector<std::function<void()>> callbacks = *removed->close_callbacks->borrow();
    for (const auto& callback : callbacks) {
        if (callback) failure.run(callback);
    }

    // Auxiliary windows neither keep the application alive nor end it.
    if (removed->auxiliary) return;
    std::size_t ordinary = 0;
    {
        auto records = reg.records.borrow();
        ordinary = static_cast<std::size_t>(
            std::count_if(records->begin(), records->end(), [](const WindowRecord& r) { return !r.auxiliary; }));
    }
    if (ordinary > 0 || reg.quitting || keeps_running()) return;
    // Only auxiliary windows are left here, and their own calls return at the check above, so
    // termination is announced once. With one ordinary and two auxiliary windows, closing the
    // ordinary one tears down the other two and then quits.
    for (NodeId other : window_ids()) teardown_rest(other, failure);
    emit_lifecycle(LifecyclePhase::WillTerminate);
    tree_quit();
}

// Application failures surface only here, after the whole teardown and, for the last window, after
// the quit.
void teardown(NodeId window) {
    FirstFailure failure;
    teardown_rest(window, failure);
    failure.rethrow();
}

}  // namespace

std::optional<WindowStateRequest> window_state_request(const WindowStateChange& change) {
    if (change.kind == WindowStateChange::Kind::Mode) {
        return WindowStateRequest{kDisplayStateRequest, static_cast<std::uint64_t>(change.mode)};
    }
    // A change that is not about the mode is sent as its size, so without one there is nothing to
    // send.
    if (!change.size) return std::nullopt;
    const auto width = vesk_process::saturating_cast<std::uint32_t>(change.size->width);
    const auto height = vesk_process::saturating_cast<std::uint32_t>(change.size->height);
    // Width in the upper 32 bits, height in the lower: 800 by 600 becomes 800 * 2^32 + 600. The
    // width must be 64 bits wide before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return WindowStateRequest{kDefaultSizeRequest, (std::uint64_t{width} << 32) | height};
}

void set_window_state(NodeId window, const WindowStateChange& change) {
    if (auto request = window_state_request(change)) tree_set_window_state(window, *request);
}

void store_app_config(const AppConfig& config) { *registry().app_config.borrow_mut() = config; }

std::optional<AppConfig> stored_app_config() { return *registry().app_config.borrow(); }

void register_window(NodeId window, std::optional<std::string> name, bool auxiliary, OwnerKey owner, WindowKind kind) {
    // The mode the backend last reported, shared by the record, where window_event writes it, and
    // the effect, which compares against it. It keeps a reported mode from being sent back as a
    // request.
    auto reported = std::make_shared<WindowMode>(WindowMode::Normal);
    std::optional<vesk_reactive::Signal<WindowMode>> mode;
    // Under the window's owner, so that the signal and its effect end with the window.
    vesk_reactive::with_owner(owner, [&] {
        mode.emplace(WindowMode::Normal);
        auto last_seen = std::make_shared<WindowMode>(WindowMode::Normal);
        vesk_reactive::Effect::create([signal = *mode, reported, last_seen, window] {
            const WindowMode value = signal.get();
            // The first run, at creation, sees Normal in both and sends nothing.
            if (value == *last_seen) return;
            vesk_reactive::untrack([&] {
                // When the application sets Maximized, reported is still Normal and a request goes
                // out. When the user maximizes the window, reported has changed first and nothing
                // is sent. The untracked scope leaves the mode signal as the effect's only
                // dependency.
                if (value != *reported && has_native_record(window)) {
                    set_window_state(window, WindowStateChange{WindowStateChange::Kind::Mode, value, {}, {}});
                }
            });
            *last_seen = value;
        });
    });
    WindowRecord record{std::move(name),
                        std::nullopt,
                        kind,
                        window,
                        owner,
                        std::make_shared<vesk_process::BorrowCell<std::vector<std::function<void()>>>>(),
                        *mode,
                        std::move(reported),
                        auxiliary,
                        true};
    {
        auto records = registry().records.borrow_mut();
        // A new window takes the key status, so at most one record holds it.
        for (WindowRecord& r : *records) r.key = false;
        records->push_back(std::move(record));
    }
    notify_registry_changed();
}

void mount_main_window(NodeId window, OwnerKey owner) {
    register_window(window, std::nullopt, false, owner, WindowKind{});
    // In place before events are pumped, or a resize or state report among them would miss
    // window_event.
    tree_add_root_handler(window, [window](NodeId, const NodeEvent& event) { window_event(window, event); });
    pump_events();
    drain_posted_callbacks();
    // Set only now, so main_window() does not yet name this window to the events and callbacks
    // that ran above.
    registry().main_window = window;
    std::optional<std::string> key;
    if (const auto& config = *registry().app_config.borrow()) key = config->frame_key;
    if (key) restore_window_frame(window, *key);
}

void window_event(NodeId window, const NodeEvent& event) {
    if (const auto* resized = event.get_if<event::WindowResized>()) {
        tree_window_resized(window, resized->width, resized->height);
        (void)set_size_class(window, compute_size_class(window, resized->width, resized->height));
    } else if (event.get_if<event::CloseRequested>() != nullptr) {
        // Posted rather than done here: teardown removes the window whose handler is still running
        // this event.
        vesk_reactive::post_main([window] { run_posted_task([window] { close_window_now(window); }); });
    } else if (const auto* active = event.get_if<event::WindowActiveChanged>()) {
        {
            auto records = registry().records.borrow_mut();
            for (WindowRecord& r : *records) {
                // Activation moves the key status, while deactivation clears only the window's
                // own. If B's activation arrives before A's deactivation, B stays key.
                if (active->active) {
                    r.key = r.window == window;
                } else if (r.window == window) {
                    r.key = false;
                }
            }
        }
        notify_registry_changed();
    } else if (const auto* state = event.get_if<event::WindowStateChanged>()) {
        std::optional<vesk_reactive::Signal<WindowMode>> mode;
        // Values above 3 are read as 3, which bounds the cast.
        const auto reported = static_cast<WindowMode>(std::min<std::uint8_t>(state->state, 3));
        {
            auto records = registry().records.borrow_mut();
            find_record(*records, window, [&](WindowRecord* r) {
                if (r == nullptr) return;
                *r->reported_mode = reported;
                mode = r->mode;
            });
        }
        // After the borrow and after reported_mode is written: the effect borrows the records
        // itself and would otherwise take this for an application request.
        if (mode) mode->set(reported);
    }
}

// Acts on native windows only, and asks the tree once however often it is called. The record stays
// until teardown, but key_window and find_window pass over it from here on.
void request_window_close(NodeId window) {
    bool asked = false;
    {
        auto records = registry().records.borrow_mut();
        find_record(*records, window, [&](WindowRecord* r) {
            if (r == nullptr || r->kind.tag != WindowKind::Tag::Native) return;
            if (!r->kind.closing) {
                r->kind.closing = true;
                asked = true;
            }
        });
    }
    notify_registry_changed();
    if (asked) tree_close_window(window);
}

void close_window_now(NodeId window) { teardown(window); }

void quit_application() {
    WindowRegistry& reg = registry();
    FirstFailure failure;
    // Walks a copy of the ids. A window that an earlier one's callback has already closed has no
    // record left, and its teardown does nothing.
    for (NodeId window : window_ids()) {
        // Keeps teardown_rest from quitting by itself at the last ordinary window, which would
        // announce termination twice. Clear resets the flag at the end of each round.
        reg.quitting = true;
        struct Clear {
            WindowRegistry& reg;
            ~Clear() { reg.quitting = false; }
        } clear{reg};
        failure.run([&] { teardown(window); });
    }
    emit_lifecycle(LifecyclePhase::WillTerminate);
    tree_quit();
    // Held back until here, so a throwing callback stops neither the other teardowns nor the quit.
    failure.rethrow();
}

void set_frame_key(NodeId window, std::string_view key) {
    auto records = registry().records.borrow_mut();
    find_record(*records, window, [&](WindowRecord* r) {
        if (r != nullptr) r->frame_key = std::string(key);
    });
}

// Only sets the signal; the effect made in register_window sends the request.
void set_window_mode(NodeId window, WindowMode mode) { window_mode_signal(window).set(mode); }

vesk_reactive::Signal<WindowMode> window_mode_signal(NodeId window) {
    {
        auto records = registry().records.borrow();
        for (const WindowRecord& r : *records) {
            if (r.window == window) return r.mode;
        }
    }
    // For an unknown window, a fresh signal tied to no record: setting it reaches no window.
    return vesk_reactive::Signal<WindowMode>(WindowMode::Normal);
}

// The shared list is fetched first and changed after the borrow. For an unknown window the
// callback is dropped.
void add_close_callback(NodeId window, std::function<void()> callback) {
    CloseCallbacks list;
    {
        auto records = registry().records.borrow();
        for (const WindowRecord& r : *records) {
            if (r.window == window) list = r.close_callbacks;
        }
    }
    if (list) list->borrow_mut()->push_back(std::move(callback));
}

std::optional<NodeId> key_window() {
    auto records = registry().records.borrow();
    for (const WindowRecord& r : *records) {
        // A closing window may still carry the flag, so there can be no key window for a while.
        if (r.key && !r.kind.closing) return r.window;
    }
    return std::nullopt;
}

NodeId key_window_or_main_root() {
    if (auto key = key_window()) return *key;
    return tree_main_root();
}

std::optional<NodeId> main_window() {
    WindowRegistry& reg = registry();
    if (reg.main_window.is_none()) return std::nullopt;
    // The stored id outlives its window, so it counts only while a record still has it.
    auto records = reg.records.borrow();
    for (const WindowRecord& r : *records) {
        if (r.window == reg.main_window) return r.window;
    }
    return std::nullopt;
}

std::optional<NodeId> find_window(std::string_view name) {
    auto records = registry().records.borrow();
    for (const WindowRecord& r : *records) {
        // Closing windows are skipped, so a new window can be found under a name whose old holder
        // is still going.
        if (r.name && *r.name == name && !r.kind.closing) return r.window;
    }
    return std::nullopt;
}

std::optional<NodeId> find_window_root(std::string_view name) { return find_window(name); }

std::vector<NodeId> window_ids() {
    std::vector<NodeId> out;
    auto records = registry().records.borrow();
    out.reserve(records->size());
    for (const WindowRecord& r : *records) out.push_back(r.window);
    return out;
}

vesk_reactive::Trigger registry_changed() {
    WindowRegistry& reg = registry();
    if (!reg.registry_changed) {
        // Owned by the root, or the trigger would die with whichever owner was current at the
        // first call.
        vesk_reactive::with_owner(vesk_reactive::Owner::root(), [&] { reg.registry_changed.emplace(); });
    }
    return *reg.registry_changed;
}

NodeId toolbar_target_of_key_window() {
    const NodeId window = key_window_or_main_root();
    return toolbar_target_of(window).value_or(window);
}

void restore_window_frame(NodeId window, std::string_view key) {
    // Stored even when no frame is remembered yet, so that closing the window saves one under this
    // key.
    set_frame_key(window, key);
    if (auto frame = remembered_frame(key)) apply_remembered_frame(window, *frame);
}

void apply_remembered_frame(NodeId window, const RememberedFrame& frame) {
    std::vector<Rect> monitors;
    for (const MonitorRecord& m : tree_monitors()) monitors.push_back(m.frame);
    const FrameRestore plan = plan_frame_restore(frame, monitors);
    if (has_native_record(window)) {
        // The Normal here is only a filler: window_state_request reads the mode for mode changes
        // alone.
        set_window_state(window, WindowStateChange{WindowStateChange::Kind::Frame, WindowMode::Normal, plan.origin, plan.size});
    }
    // Goes through the signal, so readers of the window's mode see the change too.
    if (plan.maximized) set_window_mode(window, WindowMode::Maximized);
}

void save_all_window_frames() {
    CoreState* state = try_core_state();
    if (state == nullptr || !state->windows) return;
    // Keys and modes are copied out side by side, index for index, so the borrow is over before
    // the tree is asked and frames are saved.
    std::vector<std::pair<NodeId, std::string>> keyed;
    std::vector<vesk_reactive::Signal<WindowMode>> modes;
    {
        auto records = state->windows->records.borrow();
        for (const WindowRecord& r : *records) {
            if (r.frame_key && r.kind.tag == WindowKind::Tag::Native) {
                keyed.emplace_back(r.window, *r.frame_key);
                modes.push_back(r.mode);
            }
        }
    }
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        const WindowMode mode = vesk_reactive::untrack([&] { return modes[i].try_get(); }).value_or(WindowMode::Normal);
        if (auto frame = current_frame(keyed[i].first, mode)) save_window_frame(keyed[i].second, *frame);
    }
}

}  // namespace vesk_core
