/*
 * Builds scroll nodes and keeps the application's bindings in step with them. The build first
 * works out which reports it needs, adds the node, and sets up the scroll request and offset
 * watchers before the content, then attaches the scroll state and registers the scrolling handler
 * after it. The scrolling flag comes from phase events where the backend has them natively;
 * otherwise offset reports raise it and a delayed task lowers it. A second builder makes the node
 * for overflowing rows, either a flow container or a horizontal scroller.
 */
#include "vesk/pieces/containers/scroll_view.h"

#include <any>
#include <cmath>

#include "vesk/async/task.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/sleep.h"

namespace vesk_pieces {
namespace {

// Largest difference at which a value in the offset binding still counts as the one the view has
// just reported.
constexpr double kEchoTolerance = 1e-9;
constexpr std::uint32_t kScrollEndDelayMs = 150;

// The scrolling flag: stored, and on a change handed to the binding (and,
// when dismissing is emulated, keyboard focus moved to the pressed node).
class ScrollingState {
public:
    ScrollingState(std::optional<vesk_reactive::Binding<bool>> binding, bool dismiss_emulated)
        : binding_(std::move(binding)), dismiss_emulated_(dismiss_emulated) {}
    void operator()(bool scrolling) {
        // Repeated values stop here, so a stream of offset reports moves focus and writes the
        // binding once per scroll, not once per report.
        if (std::exchange(scrolling_, scrolling) == scrolling) return;
        if (scrolling && dismiss_emulated_) {
            const NodeId pressed = vesk_core::pressed_node();
            if (!pressed.is_none()) vesk_core::tree_focus(pressed, true);
        }
        // The scroll-end task may wake after the page that made the binding
        // went; a binding that is gone takes nothing.
        if (binding_ && binding_alive()) binding_->set_if_changed(scrolling);
    }

private:
    bool binding_alive() const {
        // Untracked, so that asking whether the binding still exists doesn't subscribe a running
        // effect to it.
        return vesk_reactive::untrack([&] { return binding_->handle().try_get().has_value(); });
    }

    std::optional<vesk_reactive::Binding<bool>> binding_;
    bool dismiss_emulated_;
    bool scrolling_ = false;
};

// Holds the state by shared pointer, so the flag outlives the handler that started the task if the
// wait ends later.
vesk_async::Task<> scroll_end_task(std::shared_ptr<ScrollingState> state) {
    co_await vesk_reactive::sleep(kScrollEndDelayMs);
    (*state)(false);
}

void cancel_task(std::uint64_t& id) {
    // Id 0 means no task was started. The id is zeroed as it is handed over, so a second call does
    // nothing.
    if (id != 0) vesk_core::forget_presentation(std::exchange(id, 0));
}

}  // namespace

NodeId ScrollView::build(NodeId parent) && {
    using vesk_core::CapSupport;
    const bool phases_native = vesk_core::cap_support(vesk_core::Cap::ScrollPhases) == CapSupport::Native;
    bool dismiss_emulated = false;
    if (keyboard_dismiss) {
        // Only partial support is emulated, by moving focus when scrolling starts; the setting
        // itself goes to the backend in the properties either way.
        dismiss_emulated = vesk_core::cap_support(vesk_core::Cap::ScrollKeyboardDismiss) == CapSupport::Partial;
    }
    const bool needs_phases = scrolling.has_value() || dismiss_emulated;
    // The offset binding counts: the backend reports the axis offset only
    // together with offset reports.
    const bool needs_offsets = state.has_value() || on_scroll != nullptr || offset.has_value();

    std::shared_ptr<ScrollBinding> binding;
    std::shared_ptr<vesk_core::LayoutBehaviour> layout;
    if (state) {
        // The binding object doubles as the node's layout; it is kept here as well because it can
        // attach only once the node exists.
        binding = ScrollBinding::create(layout_settings, axis, *state);
        layout = binding;
    } else {
        layout = std::make_shared<vesk_core::ScrollLayout>(
            layout_settings, axis == 1 ? vesk_core::ScrollAxis::Horizontal : vesk_core::ScrollAxis::Vertical);
    }
    // Called for its check alone: the lower bound is passed as the value and the result dropped,
    // so the range is checked at build and not first when an offset is written.
    if (offset_range) (void)clamp_checked(offset_range->first, offset_range->first, offset_range->second);

    vesk_core::ScrollProps props;
    props.offset_range = offset_range;
    props.extra = extra;
    props.axis = axis;
    props.hide_indicators = hide_indicators ? 1 : 0;
    props.first_setting = first_setting;
    // Without native phases, offset reports are the only sign of scrolling. A view with just a
    // scrolling binding therefore asks for them too, though nobody reads the offsets.
    props.report_offsets = needs_offsets || (needs_phases && !phases_native);
    props.report_phases = needs_phases;
    props.second_setting = second_setting;
    props.keyboard_dismiss = keyboard_dismiss;
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    params.fills_height = 1;
    const NodeId node = vesk_core::add_node(parent, "vesk.scroll", std::any(props), std::move(layout), params, true);
    // Made before the content: a request the content writes as it is built
    // (a page that opens at its end) comes after the first run, which only
    // records the request the view was built with, and is acted on.
    if (scroll_request) {
        vesk_reactive::watch_effect([request = *scroll_request] { return request.get(); },
                                    [request = *scroll_request, node](const std::optional<vesk_core::ScrollTarget>& t) {
                                        if (!t) return;
                                        // Posted rather than called from within the effect; the
                                        // target is copied because the request is cleared right
                                        // after.
                                        vesk_reactive::post_main([node, target = *t] {
                                            (void)vesk_core::tree_scroll_to(node, target, true);
                                        });
                                        // Clearing lets the same target be requested again later.
                                        // The change may run this watcher once more, which then
                                        // returns at the empty check.
                                        request.set(std::nullopt);
                                    });
    }
    // Before the content too: an offset the content sets as it is built
    // moves the view, where the value the view was built with does not.
    if (offset) {
        // Shared by the handler, which notes what the view reported, and the watcher, which uses
        // it to tell that value from one the application set.
        auto reported = std::make_shared<std::optional<double>>();
        vesk_core::register_event_handler(node, [reported, binding = *offset](const vesk_core::NodeEvent& event) {
            if (const auto* along = event.get_if<vesk_core::event::Kind29>()) {
                *reported = along->value;
                binding.set(along->value);
            }
        });
        vesk_reactive::watch_effect([binding = *offset] { return binding.get(); },
                                    [range = offset_range, reported, node](double value) {
                                        // Taken out on reading, so a report excuses one change
                                        // only. If the view reports 120, the binding becomes 120
                                        // and nothing is sent back; if the application then sets
                                        // 300, no report is held and the view moves.
                                        const std::optional<double> echo = std::exchange(*reported, std::nullopt);
                                        if (echo && std::abs(*echo - value) <= kEchoTolerance) return;
                                        // Only the value sent is clamped: with a range of 0 to
                                        // 100, a binding set to 250 moves the view to 100 and
                                        // itself keeps 250.
                                        const double to = range ? clamp_checked(value, range->first, range->second) : value;
                                        vesk_core::tree_update_node(node, std::any(vesk_core::ScrollUpdate{to}), false);
                                    });
    }
    build_boxed(std::move(content), node);
    // Attached only after the content has been built into the node.
    if (binding) binding->attach(node);

    if (on_scroll || needs_phases) {
        auto scrolling_state = std::make_shared<ScrollingState>(scrolling, dismiss_emulated);
        vesk_core::register_event_handler(
            node, [on_scroll = on_scroll, scrolling_state, needs_phases, phases_native,
                   end_task = std::make_shared<std::uint64_t>(0)](const vesk_core::NodeEvent& event) {
                if (const auto* phase = event.get_if<vesk_core::event::ScrollPhaseChanged>()) {
                    // Without native phases these events are dropped, so the flag has a single
                    // source and the delayed task isn't contradicted.
                    if (phases_native) (*scrolling_state)(phase->phase != 0);
                    return;
                }
                const auto* moved = event.get_if<vesk_core::event::ScrollOffsetChanged>();
                if (!moved) return;
                if (on_scroll) (*on_scroll)(moved->x, moved->y);
                if (needs_phases && !phases_native) {
                    (*scrolling_state)(true);
                    // Each report replaces the pending end task, so the flag falls 150 ms after
                    // the last one: reports at 0, 100 and 200 ms end the scroll at about 350 ms.
                    cancel_task(*end_task);
                    *end_task = vesk_core::spawn_ui_task(scroll_end_task(scrolling_state));
                }
            });
    }

    return node;
}

namespace detail {

NodeId build_overflow_node(NodeId parent, std::uint64_t mode, double item_spacing, double line_spacing,
                           std::uint8_t alignment, bool& children_direct) {
    // Modes 1 and 2 lay the children out in the returned node itself, which children_direct tells
    // the caller.
    if (mode == 1 || mode == 2) {
        children_direct = true;
        return vesk_core::add_node(
            parent, "vesk.container", std::any(vesk_core::ContainerProps{}),
            std::make_shared<vesk_core::FlowLayout>(item_spacing, line_spacing, alignment,
                                                    mode == 2 ? vesk_core::FlowMode::Columns : vesk_core::FlowMode::Wrap),
            {}, false);
    }
    // Any other mode gives a horizontal scroller that fills the width. The spacings and the
    // alignment aren't applied here, and the caller learns that the children don't go straight
    // into this node.
    children_direct = false;
    vesk_core::ScrollProps props;
    props.axis = 1;
    props.second_setting = 2;
    vesk_core::LayoutParams params;
    params.fills_width = 1;
    return vesk_core::add_node(parent, "vesk.scroll", std::any(props),
                               std::make_shared<vesk_core::ScrollLayout>(vesk_core::Insets{}, vesk_core::ScrollAxis::Horizontal),
                               params, true);
}

}  // namespace detail
}  // namespace vesk_pieces
