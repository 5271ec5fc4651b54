#pragma once
// CoreState: the per-thread core record that holds the installed element
// tree, the queues around it and the sub-records of the core services.
//
// Created on first use on each thread and destroyed with the thread. After
// destruction an access does not recreate it: core_state() fails with a
// fatal error and try_core_state() answers null.
//
// The core services of other modules plug in through CoreServices;
// lifecycle phases, the theme refresh, navigation, the system back,
// presentations, the task spawner, menu actions, toolbar events, image
// results and the conformance capture of opened URLs are filled in by every
// new record. An application-level event with no service is
// dropped. The tree
// and the pump reach the reactive runtime through ReactiveBridge, which
// starts bound to the thread's runtime; tests replace single entries to
// observe the pump.

#include <any>
#include <array>
#include <string>
#include <cstdint>
#include <string_view>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/core/automation/automation_state.h"
#include "vesk/core/lifecycle/lifecycle_phase.h"
#include "vesk/core/menu/menu_state.h"
#include "vesk/core/nav/nav_state.h"
#include "vesk/core/present/present_state.h"
#include "vesk/core/theme.h"
#include "vesk/core/toolbar/toolbar_state.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/owner_key.h"
#include "vesk/async/waker.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/result.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

namespace vesk_core {

class ElementTree;
class NavStateStore;
class RowLayout;
struct GestureState;
struct FrameState;
struct WindowRegistry;
struct StatusRecord;
struct ShieldRecord;
struct ImageRegistry;
struct ConformanceState;
using RowMover = std::function<vesk_process::Result<std::uint64_t, std::string>(std::uint64_t, std::uint64_t)>;

// The reactive runtime as the tree and the pump use it.
struct ReactiveBridge {
    // Bound to the thread's reactive runtime.
    static ReactiveBridge runtime();

    std::function<void()> run_turn;
    std::function<void(const std::function<void()>&)> batch;
    std::function<void()> recover_after_panic;
    std::function<OwnerKey()> current_owner;
    std::function<OwnerKey()> root_owner;
    // Whether an owner scope is still alive, and running a closure with an
    // owner made the current one (the previous restored afterwards).
    std::function<bool(OwnerKey)> owner_alive;
    std::function<void(OwnerKey, const std::function<void()>&)> run_with_owner;
    // Disposes an owner scope (a removed list cell's); a gone key is ignored.
    std::function<void(OwnerKey)> dispose_owner;
};

// Core services that application-level events and pump cycles reach.
struct CoreServices {
    // Called by install_tree: first, and after the new tree is stored.
    std::function<void()> reset_navigation;
    std::function<void()> refresh_theme;
    std::function<void()> system_back;
    std::function<void(const NodeEvent&)> complete_presentation;  // 38
    std::function<void(const NodeEvent&)> image_decoded;          // 39
    std::function<void(const NodeEvent&)> image_encoded;          // 40
    std::function<void(const NodeEvent&)> raster_exported;        // 41
    std::function<void(const NodeEvent&)> pdf_exported;           // 42
    std::function<void(const NodeEvent&)> menu_action;            // 44
    std::function<void(const NodeEvent&)> toolbar_event;          // 45
    std::function<void(const NodeEvent&)> lifecycle;              // 50
    std::function<void()> notify_route_change;
    std::function<void()> run_deferred_nav_actions;
    // After every pass of the pump: tells the tree whether a system back
    // would be taken.
    std::function<void()> sync_system_back;
    // Removes a packed node id from the rich-text contract's node sets.
    std::function<void(std::uint64_t)> spec_node_sets_forget;
    // Test mode: records the URL instead of opening it and answers true.
    std::function<bool(std::string_view)> capture_opened_url;
    // Answers 2 when no presentation with the id is pending, 1 when it is
    // shown natively, 0 otherwise.
    std::function<std::uint8_t(std::uint64_t)> presentation_shown_natively;
    // Spawns a boxed task on the user-interface thread; 0 when none was
    // spawned.
    std::function<std::uint64_t(BoxedUiTask)> spawn_ui_task;
    std::function<bool()> has_launch_deep_link;
    // (route path, detail): what the user picked, for the route observer.
    std::function<void(std::string_view, std::string_view)> report_navigation;
};

// A node's size hook: (width, height) → an optional property update for
// its widget.
using SizeHook = std::function<std::optional<std::any>(double, double)>;

// --- Sub-records ------------------------------------------------------------
// Each mutable sub-record sits in its own BorrowCell. A borrow lasts one core
// operation and is never held across application code: handlers, effects and
// signal writes run after the cell is released.

// (height level, width level); 255 is "not computed yet".
struct SizeClasses {
    std::uint8_t height = 255;
    std::uint8_t width = 255;
    friend bool operator==(const SizeClasses&, const SizeClasses&) = default;
};

// Safe-area insets, top first.
using SafeArea = Insets;

// Six lengths and three bytes; a third byte of 2 marks the record empty.
struct WindowControls {
    std::array<double, 6> lengths{};
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint8_t state = 2;
    friend bool operator==(const WindowControls&, const WindowControls&) = default;
};

// The ambient values of one window root, created under the root owner so
// they outlive whatever read created them.
struct AmbientEntry {
    NodeId root;
    // The signals' owner, a child of the runtime's root owner: forgetting
    // the root (its window closed) disposes them with it.
    OwnerKey owner;
    vesk_reactive::Signal<SizeClasses> size_class;
    vesk_reactive::Signal<SizeClasses> natural_size_class;
    vesk_reactive::Signal<bool> forced;
    vesk_reactive::Signal<SafeArea> safe_area;
    vesk_reactive::Signal<WindowControls> window_controls;
};

// Extra height counted when a window of exactly this size asks for its
// height level; an absent root stands for the main root.
struct HeightAdjustment {
    double width = 0;
    double height = 0;
    std::optional<NodeId> root;
    double extra_height = 0;
};

struct AmbientStore {
    std::vector<AmbientEntry> entries;
    // Set by the backend, consumed by the next entry made.
    std::optional<SafeArea> pending_safe_area;
    std::optional<SafeArea> safe_area_override;
    std::vector<HeightAdjustment> height_adjustments;
};

using LifecycleHandler = std::shared_ptr<const std::function<void()>>;

struct LifecycleRegistry {
    std::array<std::vector<LifecycleHandler>, kLifecyclePhaseCount> handlers;
    // Phases already warned about as never delivered.
    std::array<bool, kLifecyclePhaseCount> warned{};
};

// Two generations of measured texts: a full current generation becomes the
// previous one, so the cache holds at most twice kMeasureGeneration entries
// without tracking use order.
struct TextMeasureCache {
    std::string key;  // reused between calls
    std::unordered_map<std::string, TextMetrics> current;
    std::unordered_map<std::string, TextMetrics> previous;
};

struct EnvironmentRecord {
    std::optional<vesk_reactive::Signal<Palette>> palette;
    bool palette_initialising = false;
    std::optional<vesk_reactive::Signal<bool>> dark;
    std::optional<vesk_reactive::Trigger> text_scale;
    // Counts the changes of the text scale or font (`refresh_text_scale`).
    std::uint64_t text_metrics_generation = 0;
    TextMeasureCache measure_cache;
    // (presented window root, toolbar target then in effect); one pair per
    // window root.
    std::vector<std::pair<NodeId, NodeId>> toolbar_targets;
};

struct QueuedEvent {
    std::uint64_t target = 0;
    NodeEvent event;
};

struct CoreState {
    CoreState();
    ~CoreState();
    CoreState(const CoreState&) = delete;
    CoreState& operator=(const CoreState&) = delete;

    // Declared first, destroyed last: what windows registered outlives the
    // tree host, which the destructor drops first of all.
    // (window root, node), newest last; a node appears once.
    std::vector<std::pair<NodeId, NodeId>> window_registrations;
    int window_registrations_guard = 0;

    // Tree access: 0 free, −1 taken exclusively.
    std::unique_ptr<ElementTree> tree;
    int tree_guard = 0;
    std::uint8_t events_pending = 0;
    std::vector<std::function<void()>> posted_callbacks;
    int posted_guard = 0;
    std::vector<std::uint64_t> deferred_image_releases;

    // Events.
    std::deque<QueuedEvent> event_queue;
    int queue_guard = 0;
    // Queued presses (variant 11, true) by target, and their total: a
    // release looks for another node's press only when one is queued.
    std::unordered_map<std::uint64_t, std::size_t> queued_presses;
    std::size_t queued_press_total = 0;
    // Queue entries read while looking for such a press, so that a burst of
    // clicks can be seen to cost in proportion to its size.
    std::uint64_t press_search_reads = 0;
    std::shared_ptr<const std::function<void(std::uint64_t, const NodeEvent&)>> event_tap;
    int tap_guard = 0;
    std::uint8_t pumping = 0;
    std::uint64_t pump_cycle = 0;
    NodeId pressed_node;
    // 0 touch, 1 pointer, 2 pen; created by the first modality event.
    std::optional<vesk_reactive::Signal<std::uint8_t>> input_modality;

    // Layout direction and motion.
    std::optional<bool> layout_rtl;
    // The navigation-state store (nav_state_store.h); 0 free, 1 being read.
    std::shared_ptr<NavStateStore> nav_state_store;
    int nav_state_store_guard = 0;
    std::optional<bool> backend_reduce_motion;
    AnimationRef ambient_animation;
    std::optional<std::uint64_t> active_window_root;

    std::unordered_map<NodeId, std::shared_ptr<const SizeHook>, NodeIdHash> size_hooks;
    int size_hooks_guard = 0;

    // Lists: row layouts (weak) and row movers, by list node.
    std::unordered_map<NodeId, std::weak_ptr<RowLayout>, NodeIdHash> row_layouts;
    std::unordered_map<NodeId, std::shared_ptr<const RowMover>, NodeIdHash> row_movers;
    int list_registry_guard = 0;

    // Gestures: per-node recognition state, created on first use.
    std::unordered_map<NodeId, std::shared_ptr<GestureState>, NodeIdHash> gesture_states;
    int gesture_guard = 0;

    // Display-frame callbacks and native tick callbacks.
    std::shared_ptr<FrameState> frames;

    // Navigation levels, back handlers and the route observer.
    NavState nav;
    // The task executor and the pending presentations.
    PresentState present;
    // Takers of URLs offered before they become deep links, in the order
    // added, and the taker of document batches.
    vesk_process::BorrowCell<std::vector<std::shared_ptr<const std::function<bool(std::string_view)>>>>
        open_url_handlers;
    vesk_process::BorrowCell<std::shared_ptr<const std::function<void(std::vector<std::string>)>>>
        open_documents_handler;

    vesk_process::BorrowCell<AmbientStore> ambient;
    vesk_process::BorrowCell<LifecycleRegistry> lifecycle;
    vesk_process::BorrowCell<EnvironmentRecord> environment;
    // Toolbars, menus, edit and history commands and launcher shortcuts.
    // One counter hands out menu action ids, toolbar action ids and toolbar
    // stable ids; 0 means none.
    std::uint64_t next_action_id = 1;
    ToolbarState toolbar;
    MenuState menus;
    CommandState commands;
    ShortcutState shortcuts;
    // The window registry, the status and the shield records, made on first
    // use.
    std::shared_ptr<WindowRegistry> windows;
    std::shared_ptr<StatusRecord> status;
    std::shared_ptr<ShieldRecord> shield;
    // Split alignment records (vesk/core/layout/node_alignment.h), per node,
    // made on first use.
    std::shared_ptr<struct AlignmentRecords> alignments;
    // In-content search fields by window root (vesk/core/toolbar/search_fields.h),
    // made on first use.
    std::shared_ptr<struct SearchFieldRecords> search_fields;
    // Pending image requests and the kept export capabilities, and the
    // conformance-test captures, made on first use.
    std::shared_ptr<ImageRegistry> images;
    std::shared_ptr<ConformanceState> conformance;
    // WillTerminate prepares and dispatches once per thread: the quit paths
    // emit it and the backend reports its own shutdown as WillTerminate too.
    bool will_terminate_done = false;

    // --- Navigation views -------------------------------------------------
    // Per nav node: the selected sidebar row index it carries, and the
    // counted requests that the sidebar toggle be shown (nav_tree_functions.h).
    std::unordered_map<NodeId, std::int64_t, NodeIdHash> node_values;
    std::unordered_map<NodeId, std::int64_t, NodeIdHash> sidebar_toggle_requests;

    ReactiveBridge reactive;
    CoreServices services;

    // Automation: the focused node, synthetic modifiers, search fields.
    AutomationState automation;
};

namespace detail {
// The thread's live CoreState, or null while none is made, while one is
// being dropped and after destruction. Trivially destructible and constant
// initialised, so core_state() reads it inline on every event and tree
// access; everything else takes the out-of-line road.
extern thread_local constinit CoreState* t_core_state;
CoreState& core_state_slow();
CoreState* try_core_state_slow();
}  // namespace detail

// The calling thread's CoreState, created on first use. Fatal after the
// thread's state has been destroyed.
inline CoreState& core_state() {
    if (CoreState* state = detail::t_core_state) [[likely]] return *state;
    return detail::core_state_slow();
}
// As core_state(), but null after destruction, which holds also in process
// exit handlers that run after the thread's storage is gone.
inline CoreState* try_core_state() {
    if (CoreState* state = detail::t_core_state) [[likely]] return state;
    return detail::try_core_state_slow();
}
// Whether the thread's CoreState has been destroyed (it is never rebuilt).
bool core_state_destroyed();
// Drops the thread's CoreState, tree included; the next access creates a
// fresh one. For tests and for an embedder that restarts the interface on
// the same thread. Fatal while the tree is taken.
void reset_core_state();

// The ambient animation of the change being made; none outside one.
AnimationRef current_animation();
// The packed root id of the active window, or none.
std::optional<std::uint64_t> active_window_root();
// Seconds since a process-wide start instant taken on first use; never
// decreasing. Safe from any thread.
double monotonic_seconds();

// Toolbar targets of presented windows: a window root has at most one, the
// newest replacing the older.
void record_toolbar_target(NodeId window_root, NodeId target);
// Removes every pair naming the node, as window or as target.
void forget_toolbar_target(NodeId node);
std::optional<NodeId> toolbar_target_of(NodeId window_root);

// Runs `task`; a failure inside it is logged under "vesk_core" and
// contained, then the reactive runtime is recovered.
void run_posted_task(std::function<void()> task);

void register_size_hook(NodeId node, SizeHook hook);
void remove_size_hook(NodeId node);
std::shared_ptr<const SizeHook> size_hook_for(NodeId node);

}  // namespace vesk_core
