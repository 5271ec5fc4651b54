#include "vesk/core/tree/tree_access.h"
#include "vesk/core/image/images.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/menu/menus.h"

#include <algorithm>
#include <exception>
#include <string>

#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {
namespace {

constexpr const char* kQueueInUse = "vesk: event queue already in use (core/src/tree)";
constexpr const char* kCallbacksInUse = "vesk: posted callbacks already in use (core/src/tree)";
constexpr const char* kTapBorrowed = "vesk: event tap already mutably borrowed (core/src/tree)";

bool is_app_target(std::uint64_t target) { return target == kAppTarget; }

// Completions that wake waiting tasks: dialog answers, image and export
// results and lifecycle phases. A contained failure keeps them queued.
bool is_completion(std::uint8_t k) { return (k >= 38 && k <= 42) || k == 50; }

bool is_press_state(const NodeEvent& event, bool pressed);

// The queued-press tally follows every entry into and out of the queue.
void note_queued(CoreState& state, const QueuedEvent& entry) {
    if (!is_press_state(entry.event, true)) return;
    ++state.queued_presses[entry.target];
    ++state.queued_press_total;
}
void note_unqueued(CoreState& state, const QueuedEvent& entry) {
    if (!is_press_state(entry.event, true)) return;
    const auto it = state.queued_presses.find(entry.target);
    if (--it->second == 0) state.queued_presses.erase(it);
    --state.queued_press_total;
}

// An event is moved into the queue once and out of it once; everything
// between reads it where it lies.
void push_event(CoreState& state, std::uint64_t target, NodeEvent&& event) {
    if (state.queue_guard != 0) vesk_process::fatal(kQueueInUse);
    state.queue_guard = -1;
    note_queued(state, state.event_queue.emplace_back(target, std::move(event)));
    state.queue_guard = 0;
}

// Whether an entry is queued; the queue must be free.
bool has_queued_event(const CoreState& state) {
    if (state.queue_guard != 0) vesk_process::fatal(kQueueInUse);
    return !state.event_queue.empty();
}

// Moves the front entry out; the queue is not empty.
QueuedEvent pop_event(CoreState& state) {
    state.queue_guard = -1;
    QueuedEvent entry = std::move(state.event_queue.front());
    state.event_queue.pop_front();
    note_unqueued(state, entry);
    state.queue_guard = 0;
    return entry;
}

void queue_and_pump(CoreState& state, std::uint64_t target, NodeEvent&& event) {
    if (state.tap_guard == -1) vesk_process::fatal(kTapBorrowed);
    if (state.event_tap) {
        const auto tap = state.event_tap;
        (*tap)(target, event);
    }
    push_event(state, target, std::move(event));
    if (state.tree_guard == 0) {
        pump_events();
    } else {
        state.events_pending = 1;
    }
}

void call_service(const std::function<void(const NodeEvent&)>& service, const NodeEvent& event,
                  std::string_view what) {
    if (service) {
        service(event);
    } else {
        VESK_DEBUG("vesk_core::tree", "no core service for {}; event dropped", what);
    }
}

// Application-level events go to core services and are never dispatched.
bool route_app_event(CoreState& state, std::uint64_t target, const NodeEvent& event) {
    CoreServices& services = state.services;
    switch (event.kind()) {
        case event::PresentationResponse::kKind:
            call_service(services.complete_presentation, event, "presentation responses");
            return true;
        case event::ImageDecoded::kKind:
            call_service(services.image_decoded, event, "decoded images");
            return true;
        case event::ImageEncoded::kKind:
            call_service(services.image_encoded, event, "encoded images");
            return true;
        case event::RasterExported::kKind:
            call_service(services.raster_exported, event, "raster exports");
            return true;
        case event::PdfExported::kKind:
            call_service(services.pdf_exported, event, "PDF exports");
            return true;
        case event::MenuAction::kKind:
            if (services.menu_action) {
                services.menu_action(event);
            } else {
                warn_menu_action_without_handler(event.get_if<event::MenuAction>()->action);
            }
            return true;
        case event::ToolbarInput::kKind:
            call_service(services.toolbar_event, event, "toolbar events");
            return true;
        case event::LifecyclePhase::kKind:
            call_service(services.lifecycle, event, "lifecycle phases");
            return true;
        case event::BackRequested::kKind:
            if (!is_app_target(target)) return false;
            if (services.system_back) {
                services.system_back();
            } else {
                VESK_DEBUG("vesk_core::nav", "vesk: system back with no enabled handler; releasing it");
            }
            return true;
        default:
            return false;
    }
}

// Input kinds that a disabled node does not receive.
bool is_filtered_input(const NodeEvent& event) {
    switch (event.kind()) {
        case event::Activated::kKind: case event::Tap::kKind: case event::LinkActivated::kKind:
        case event::LongPress::kKind: case event::DoubleTap::kKind: case event::Touches::kKind:
        case event::Kind21::kKind: case event::Drag::kKind: case event::Pinch::kKind:
        case event::Rotate::kKind: case event::Pan::kKind: case event::Key::kKind:
            return true;
        case event::Press::kKind:
            // Only a press-down is filtered.
            return event.get_if<event::Press>()->down;
        case event::Hover::kKind:
            return event.get_if<event::Hover>()->phase != 2;
        default:
            return false;
    }
}

void write_input_modality(CoreState& state, const event::PointerKindChanged& change) {
    if (!state.input_modality) {
        const bool flag = has_tree() ? with_tree([](ElementTree& t) { return t.initial_input_flag(); })
                                     : true;
        const std::uint8_t initial = flag ? 1 : 0;
        // Lives as long as the thread's root owner, like the modality itself.
        state.input_modality.emplace(vesk_reactive::with_owner(
            vesk_reactive::Owner::root(), [&] { return vesk_reactive::Signal<std::uint8_t>(initial); }));
    }
    state.input_modality->set(change.kind);
}

// Whether the event is kind 11 with the given flag: the press (true) or
// the release (false). Read by field, not by comparing whole events, which
// goes through the variant's visitation table for every event routed.
bool is_press_state(const NodeEvent& event, bool pressed) {
    const auto* focus = event.get_if<event::FocusChanged>();
    return focus != nullptr && focus->focused == pressed;
}

void route_event(CoreState& state, const QueuedEvent& entry) {
    const std::uint64_t target = entry.target;
    const NodeEvent& event = entry.event;

    if (route_app_event(state, target, event)) return;

    // The pressed node follows kind 11's flag. A release queued before
    // another node's press: the press goes first, so a quick tap on B is
    // not seen as pressed after A's release.
    if (is_press_state(event, false)) {
        if (auto press = take_pending_press(target)) {
            const NodeId pressed = NodeId::unpack(press->target);
            with_tree([&](ElementTree& t) { t.set_pressed(pressed, true); });
            // Taken out of the queue, the press is not routed again below:
            // the focus it reports is noted here, before the release that
            // would otherwise leave nothing focused.
            note_focus_report(pressed, true);
            dispatch_event(press->target, press->event);
        }
    }
    if (const auto* focus = event.get_if<event::FocusChanged>()) {
        const NodeId node = NodeId::unpack(target);
        const bool pressed = focus->focused;
        with_tree([&](ElementTree& t) { t.set_pressed(node, pressed); });
        note_focus_report(node, pressed);
    }
    if (const auto* drop = event.get_if<event::Drop>()) {
        // Kind 19 carries the native release velocity of its gesture:
        // bookkeeping only, the next drag or pan sample of that kind takes it.
        const GestureKind kind = drop->gesture;
        NodeId carrier = NodeId::unpack(target);
        if (!is_app_target(target)) {
            const auto found = with_tree([&](ElementTree& t) { return t.gesture_target(carrier, kind); });
            if (found && !found->is_none()) carrier = *found;
            // A report for a node already removed would make a state that
            // no removal erases again.
            if (!with_tree([&](ElementTree& t) { return t.contains(carrier); })) return;
        }
        store_native_velocity(carrier, kind, Point{drop->x, drop->y});
        return;
    }
    if (const auto* pointer = event.get_if<event::PointerKindChanged>()) {
        write_input_modality(state, *pointer);
        return;
    }
    if (!is_app_target(target) && is_filtered_input(event)) {
        const NodeId node = NodeId::unpack(target);
        if (with_tree([&](ElementTree& t) { return t.is_disabled(node); })) return;
    }
    // Gesture recognition: press, drag and pan events run through the
    // recognition state of the node that carries their kind, which may hold
    // an event back (a drag not yet past its axis lock) or add one (the
    // held-back start of a drag).
    const std::uint8_t k = event.kind();
    const bool recognised = k == event::Tap::kKind || k == event::Press::kKind || k == event::Drag::kKind ||
                            k == event::Pan::kKind;
    if (!recognised) {
        dispatch_event(target, event);
        return;
    }
    const double now = monotonic_seconds();
    NodeId receiver = NodeId::unpack(target);
    if (!is_app_target(target)) {
        if (auto kind = gesture_kind_of_event(k)) {
            const auto carrier = with_tree([&](ElementTree& t) { return t.gesture_target(receiver, *kind); });
            if (carrier && !carrier->is_none()) receiver = *carrier;
        }
    }
    // GTK can deliver an event for a node within the frame that removed
    // it. Such an event reaches no handler; it must not make a recognition
    // state either, since the removal that would erase it has passed.
    if (!is_app_target(target) && !with_tree([&](ElementTree& t) { return t.contains(receiver); })) {
        dispatch_event(target, event);
        return;
    }
    RoutedEvents routed;
    switch (k) {
        case event::Press::kKind: routed = recognize_press(receiver, event); break;
        case event::Drag::kKind:
            record_drag_sample(receiver, event, now);
            routed = recognize_drag(receiver, event);
            break;
        case event::Pan::kKind:
            record_pan_sample(receiver, event, now);
            routed.emplace_back(receiver, event);
            break;
        default: routed.emplace_back(receiver, event); break;
    }
    for (const auto& [node, e] : routed) {
        dispatch_event(is_app_target(target) ? target : node.packed(), e);
    }
}

void run_cycles(CoreState& state) {
    while (true) {
        // Cycle start.
        drain_deferred_releases();
        ++state.pump_cycle;
        if (state.services.notify_route_change) state.services.notify_route_change();
        // Event loop.
        while (has_queued_event(state)) {
            const QueuedEvent entry = pop_event(state);
            route_event(state, entry);
        }
        // Cycle end.
        if (state.reactive.run_turn) state.reactive.run_turn();
        if (state.services.notify_route_change) state.services.notify_route_change();
        if (state.services.run_deferred_nav_actions) state.services.run_deferred_nav_actions();
        if (state.services.sync_system_back) state.services.sync_system_back();
        if (state.queue_guard == -1) {
            vesk_process::fatal("vesk: event queue already mutably borrowed (core/src/tree)");
        }
        if (state.event_queue.empty()) return;
    }
}

}  // namespace

bool has_tree() {
    CoreState* state = try_core_state();
    return state && state->tree != nullptr;
}

void install_tree(std::unique_ptr<ElementTree> tree) {
    CoreState& state = core_state();
    if (state.services.reset_navigation) state.services.reset_navigation();
    if (state.tree_guard != 0) vesk_process::fatal(kTreeInUseMessage);
    {
        detail::TreeGuard guard(state);
        state.tree.reset();
        state.tree = std::move(tree);
    }
    // What depends on the backend: its motion setting (read once here) and
    // the theme, which the theme service refreshes through its own access.
    if (state.tree) {
        detail::TreeGuard guard(state);
        state.backend_reduce_motion = state.tree->reduce_motion();
    }
    if (state.services.refresh_theme) state.services.refresh_theme();
    // The new backend answers for itself: ask it once, now.
    reset_image_capabilities();
    (void)image_capabilities();
}

void uninstall_tree() {
    CoreState* state = try_core_state();
    if (!state) return;
    if (state->tree_guard != 0) vesk_process::fatal(kTreeInUseMessage);
    std::unique_ptr<ElementTree> old;
    {
        detail::TreeGuard guard(*state);
        old = std::move(state->tree);
    }
    old.reset();
}

void mark_events_pending() { core_state().events_pending = 1; }

void detail::finish_access(CoreState& state) {
    const bool pending = state.events_pending != 0;
    state.events_pending = 0;
    if (pending) pump_events();
    drain_posted_callbacks();
}

void event_sink(std::uint64_t target, NodeEvent event) {
    // Native lists report display rows; handlers expect items. Rows that
    // are no item (headers, special rows) drop the event.
    if (target != kAppTarget && is_list_row_event(event)) {
        auto translated = translate_list_event(NodeId::unpack(target), std::move(event));
        if (!translated) return;
        event = std::move(*translated);
    }
    queue_and_pump(core_state(), target, std::move(event));
}

void post_event(std::uint64_t target, NodeEvent event) { queue_and_pump(core_state(), target, std::move(event)); }

void set_event_tap(std::optional<EventTap> tap) {
    CoreState& state = core_state();
    if (state.tap_guard != 0) vesk_process::fatal("vesk: event tap already in use (core/src/tree)");
    state.tap_guard = -1;
    auto old = std::move(state.event_tap);
    state.event_tap = tap ? std::make_shared<const EventTap>(std::move(*tap)) : nullptr;
    state.tap_guard = 0;
    old.reset();
}

std::optional<QueuedEvent> take_pending_press(std::uint64_t node) {
    CoreState& state = core_state();
    if (state.queue_guard != 0) vesk_process::fatal(kQueueInUse);
    // A node clicked again and again queues only its own presses: without
    // the tally every release would read the rest of the queue for nothing.
    const auto own = state.queued_presses.find(node);
    const std::size_t own_count = own == state.queued_presses.end() ? 0 : own->second;
    if (state.queued_press_total == own_count) return std::nullopt;
    auto& queue = state.event_queue;
    auto it = std::find_if(queue.begin(), queue.end(), [&](const QueuedEvent& e) {
        ++state.press_search_reads;
        return e.target != node && is_press_state(e.event, true);
    });
    if (it == queue.end()) return std::nullopt;
    QueuedEvent out = std::move(*it);
    queue.erase(it);
    note_unqueued(state, out);
    return out;
}

void dispatch_event(std::uint64_t target, const NodeEvent& event) {
    NodeId node = is_app_target(target) ? with_tree([](ElementTree& t) { return t.main_root(); })
                                        : NodeId::unpack(target);
    if (auto kind = gesture_kind_of_event(event.kind())) {
        const auto carrier = with_tree([&](ElementTree& t) { return t.gesture_target(node, *kind); });
        if (carrier && !carrier->is_none()) node = *carrier;
    }
    // Focus and keys reach the wrappers decorations built around the
    // target too, after the target's own handlers.
    const bool with_wrappers = event.is<event::FocusChanged>() || event.is<event::Key>();
    if (!with_wrappers) {
        // The node's own list, held by one reference while it runs: a
        // handler added or removed meanwhile changes a later delivery only.
        const std::shared_ptr<const std::vector<NodeHandler>> list =
            with_tree([&](ElementTree& t) { return t.handler_list(node); });
        if (!list || list->empty()) return;
        core_state().reactive.batch([&] {
            for (const NodeHandler& handler : *list) (*handler)(event);
        });
        return;
    }
    std::vector<NodeHandler> list = with_tree([&](ElementTree& t) {
        std::vector<NodeHandler> out = t.handlers(node);
        for (NodeId wrapper : t.wrapper_chain(node)) {
            auto more = t.handlers(wrapper);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    });
    if (list.empty()) return;
    core_state().reactive.batch([&] {
        for (const NodeHandler& handler : list) (*handler)(event);
    });
}

NodeId pressed_node() { return core_state().pressed_node; }

void pump_events() {
    CoreState& state = core_state();
    if (state.pumping != 0) return;
    state.pumping = 1;
    while (true) {
        std::string cause;
        bool failed = false;
        // The pump is a containment point: a failing handler, recogniser or
        // service must not take the application down.
        try {
            run_cycles(state);
        } catch (...) {
            failed = true;
            cause = vesk_process::panic_text(std::current_exception()).value_or("unknown panic");
        }
        if (!failed) break;
        VESK_WARN("vesk_core::tree",
                  "a native event handler panicked and was contained — the app continues, but "
                  "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
                  cause);
        if (state.queue_guard != 0) vesk_process::fatal(kQueueInUse);
        // Queued input is discarded, but completions stay: tasks awaiting a
        // dialog answer, an image or a lifecycle phase must still wake.
        std::erase_if(state.event_queue,
                      [](const QueuedEvent& e) { return !is_completion(e.event.kind()); });
        // Presses are input, never completions: none is left.
        state.queued_presses.clear();
        state.queued_press_total = 0;
        state.events_pending = 0;
        if (state.reactive.recover_after_panic) state.reactive.recover_after_panic();
        if (state.event_queue.empty()) break;
    }
    state.pumping = 0;
}

std::uint64_t pump_cycle() { return core_state().pump_cycle; }

void run_or_post_callback(std::function<void()> callback) {
    CoreState* state = try_core_state();
    if (!state) return;
    if (state->tree_guard == 0) {
        run_posted_task(std::move(callback));
        return;
    }
    if (state->posted_guard != 0) vesk_process::fatal(kCallbacksInUse);
    state->posted_guard = -1;
    state->posted_callbacks.push_back(std::move(callback));
    state->posted_guard = 0;
}

namespace {

// Out of line, so that a drain finding nothing parked does not pay the
// batch's frame (six registers saved and restored on every pump).
[[gnu::noinline]] void drain_parked_callbacks() {
    while (true) {
        CoreState& state = core_state();
        if (state.posted_guard != 0) vesk_process::fatal(kCallbacksInUse);
        if (state.posted_callbacks.empty()) return;
        state.posted_guard = -1;
        std::vector<std::function<void()>> batch;
        batch.swap(state.posted_callbacks);
        state.posted_guard = 0;
        for (auto& callback : batch) run_posted_task(std::move(callback));
    }
}

}  // namespace

void drain_posted_callbacks() {
    // Every pump ends here; most find nothing parked.
    const CoreState& state = core_state();
    if (state.posted_guard == 0 && state.posted_callbacks.empty()) return;
    drain_parked_callbacks();
}

CapSupport cap_support(Cap cap) {
    return with_tree([&](ElementTree& t) { return t.support(static_cast<std::uint8_t>(cap)); });
}

void relayout_node(NodeId node) {
    with_tree([&](ElementTree& t) {
        t.invalidate_layout(node);
        t.request_layout();
    });
}

void tree_open_url(std::string_view url) {
    CoreState& state = core_state();
    if (state.services.capture_opened_url && state.services.capture_opened_url(url)) return;
    with_tree([&](ElementTree& t) { t.open_url(url); });
}

bool answer_presentation(std::uint64_t presentation_id, NodeEvent response) {
    CoreState& state = core_state();
    const std::uint8_t pending = state.services.presentation_shown_natively
                                     ? state.services.presentation_shown_natively(presentation_id)
                                     : 2;
    if (pending == 2) return false;
    if (state.services.complete_presentation) state.services.complete_presentation(response);
    if (pending == 1) with_tree([&](ElementTree& t) { t.cancel_dialog(presentation_id); });
    return true;
}

}  // namespace vesk_core
