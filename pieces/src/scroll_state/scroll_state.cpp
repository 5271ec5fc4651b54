/*
 * Mirrors the scroll position of scroll views and lists into reactive state and brings a stored
 * position back. For a scroll view, user events go straight to set_offset, while each layout asks
 * for a sync that measures the extent, corrects the offset and scrolls the node if needed. A list
 * stores the key and index of a visible row instead of an offset. Its range reports are only
 * recorded until restore_task has chosen the row to return to, and drive the state after that.
 */
#include "vesk/pieces/scroll_state/scroll_state.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vesk/async/task.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/sleep.h"

namespace vesk_pieces {
namespace {

constexpr double kMoveEpsilon = 2.220446049250313e-16;  // 2⁻⁵²

// Suspends first, so the sync does not run inside the layout pass that asked for it. The weak
// pointer lets the binding go away while the task waits.
vesk_async::Task<> sync_task(std::weak_ptr<ScrollBinding> weak) {
    co_await vesk_reactive::sleep(0);
    if (std::shared_ptr<ScrollBinding> binding = weak.lock()) binding->sync();
}

// The parameters are taken by value because the coroutine outlives the call that started it.
vesk_async::Task<> restore_task(std::shared_ptr<ListScrollState> list, vesk_reactive::OwnerKey owner, ListRows rows,
                                std::uint64_t anchor_key, std::uint64_t anchor_index, NodeId node) {
    co_await vesk_reactive::sleep(0);
    const bool waiting = std::holds_alternative<RestorePending>(list->restore) ||
                         std::holds_alternative<RestoreRecorded>(list->restore);
    if (!waiting) co_return;
    // Copied out because list->restore is overwritten with the target before the recorded range is
    // used.
    const std::optional<RestoreRecorded> recorded =
        std::holds_alternative<RestoreRecorded>(list->restore)
            ? std::optional<RestoreRecorded>(std::get<RestoreRecorded>(list->restore))
            : std::nullopt;
    std::uint64_t count = 0;
    std::vector<std::uint64_t> keys;
    try {
        // A dead owner counts as having no rows, so the rows are not read after their owner is
        // gone.
        count = vesk_reactive::Owner::is_alive(owner) ? rows.len() : 0;
        if (count > 0) keys = rows.keys();
    } catch (...) {
        // Rows that cannot be read leave nothing to restore to. Left
        // waiting, the list would only record its ranges from now on and
        // its scroll state would never follow it again.
        list->restore = RestoreLive{};
        throw;
    }
    if (count == 0) {
        list->restore = RestoreLive{};
        co_return;
    }
    const auto found = std::find(keys.begin(), keys.end(), anchor_key);
    // The key wins over the index. If the row once at 7 now sits at 9, the target is 9; if its key
    // is gone and 5 rows remain, the target is min(7, 4) = 4.
    const std::uint64_t target =
        found != keys.end() ? static_cast<std::uint64_t>(found - keys.begin()) : std::min(anchor_index, count - 1);
    // Must come before the replay below, since on_visible_range would only record the range again
    // while the list is waiting.
    list->restore = RestoreTo{target};
    // The recorded range already shows the target, or the list stands at its end short of it. With
    // target 9, first row 6 and 0 remaining, scrolling cannot bring row 9 to the top, so the range
    // is applied here instead of waiting for another report.
    if (recorded && recorded->index < count &&
        (recorded->index == target ||
         (recorded->index < target && recorded->remaining && *recorded->remaining <= 0.5))) {
        on_visible_range(*list, rows.key_at(recorded->index), recorded->index, recorded->remaining.has_value(),
                         recorded->remaining.value_or(0.0));
    }
    vesk_core::scroll_node_to(node, target, 1, false);
}

}  // namespace

ScrollState ScrollState::create() {
    return ScrollState{vesk_reactive::Signal<ScrollPosition>(ScrollPosition{}),
                       vesk_reactive::Signal<ScrollAnchors>(ScrollAnchors{}), vesk_reactive::Signal<bool>(true),
                       vesk_reactive::Signal<bool>(false), vesk_reactive::Signal<bool>(false)};
}

// The negated comparison also catches a NaN bound. A NaN value fails both tests below and is
// returned as it is.
double clamp_checked(double v, double lo, double hi) {
    if (!(lo <= hi)) {
        vesk_process::fatal(fmt::format("min > max, or either was NaN. min = {}, max = {}", lo, hi));
    }
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

void set_offset(const ScrollState& state, const ScrollExtent& extent, ScrollCause cause, double x, double y) {
    const ScrollPosition position = state.position.get_untracked();
    const std::optional<std::pair<double, double>> c = position.offset;
    const double m = extent.maximum;
    const bool mirrored = extent.mirrored == 1;
    double xs = 0;
    double ys = 0;
    double p = 0;
    std::optional<double> q;
    if (extent.horizontal) {
        xs = clamp_checked(x, 0, m);
        // p is the distance from the start edge, which lies at the maximum when mirrored: with a
        // maximum of 1000, x = 1000 gives p = 0. The stored offset stays unmirrored.
        p = mirrored ? m - xs : xs;
        if (c) q = mirrored ? m - c->first : c->first;
    } else {
        ys = clamp_checked(y, 0, m);
        p = ys;
        if (c) q = c->second;
    }
    // Only user scrolling sets the direction, so corrections made by a sync do not change it.
    // Going from 100 to 80 is toward the start.
    if (cause == ScrollCause::User && q && std::abs(p - *q) > kMoveEpsilon) state.toward_start.set_if_changed(*q > p);
    // Half a unit counts as being at an edge. With a maximum of 0 both flags are true.
    state.at_start.set_if_changed(p <= 0.5);
    state.at_end.set_if_changed(p >= m - 0.5);
    // Comes after the edge flags because the maximum can change while the offset stays the same.
    if (c && c->first == xs && c->second == ys) return;
    state.position.set(ScrollPosition{std::make_pair(xs, ys), std::nullopt});
}

// --- ScrollBinding -----------------------------------------------------------

ScrollBinding::ScrollBinding(vesk_core::Insets insets, std::uint8_t axis, ScrollState state)
    : state_(state), owner_(vesk_reactive::Owner::current()),
      layout_(insets, axis == 1 ? vesk_core::ScrollAxis::Horizontal : vesk_core::ScrollAxis::Vertical), axis_(axis) {
    extent_.horizontal = axis == 1;
}

std::shared_ptr<ScrollBinding> ScrollBinding::create(vesk_core::Insets insets, std::uint8_t axis, ScrollState state) {
    return std::make_shared<ScrollBinding>(insets, axis, state);
}

void ScrollBinding::attach(NodeId node) {
    node_ = node;
    // Held weakly so that the registered handler does not keep the binding alive.
    std::weak_ptr<ScrollBinding> weak = weak_from_this();
    vesk_core::register_event_handler(node, [weak](const vesk_core::NodeEvent& event) {
        const auto* offset = event.get_if<vesk_core::event::ScrollOffsetChanged>();
        if (!offset) return;
        std::shared_ptr<ScrollBinding> self = weak.lock();
        if (!self || self->extent_.mirrored == 2) return;  // not measured yet: dropped
        set_offset(self->state_, self->extent_, ScrollCause::User, offset->x, offset->y);
    });
}

vesk_core::Size ScrollBinding::measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                                       vesk_core::SizeProposal proposal) {
    return layout_.measure(context, children, proposal);
}

void ScrollBinding::place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                          vesk_core::Frame bounds) {
    layout_.place(context, children, bounds);
    // Further layouts before the task runs share the sync already asked for. If spawning returns 0
    // the flag is cleared again, so the next layout can retry.
    if (sync_pending_) return;
    sync_pending_ = true;
    if (vesk_core::spawn_ui_task(sync_task(weak_from_this())) == 0) sync_pending_ = false;
}

void ScrollBinding::sync() {
    // Cleared before the early returns, otherwise one of them would block every later sync.
    sync_pending_ = false;
    if (!vesk_reactive::Owner::is_alive(owner_) || node_.is_none()) return;
    const NodeId node = node_;
    const std::optional<vesk_core::ScrollMetrics> metrics =
        vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.scroll_metrics(node); });
    if (!metrics) return;
    const bool horizontal = axis_ == 1;
    // Without a viewport the extent is left as it was, so before the first measurement user
    // offsets go on being dropped.
    if ((horizontal ? metrics->viewport_width : metrics->viewport_height) <= 0) return;
    // Has to be read before extent_ is replaced below.
    const bool first = extent_.mirrored == 2;
    ScrollExtent extent;
    extent.horizontal = horizontal;
    if (horizontal) {
        const bool rtl = vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.node_is_rtl(node); });
        extent.maximum = std::fmax(metrics->content_width - metrics->viewport_width, 0.0);
        extent.mirrored = rtl ? 1 : 0;
    } else {
        extent.maximum = std::fmax(metrics->content_height - metrics->viewport_height, 0.0);
        extent.mirrored = 0;
    }
    extent_ = extent;
    const std::pair<double, double> start{extent.mirrored == 1 ? extent.maximum : 0.0, 0.0};
    const std::optional<std::pair<double, double>> stored = state_.position.get_untracked().offset;
    const std::pair<double, double> current = stored.value_or(start);
    double x = 0;
    double y = 0;
    if (horizontal) {
        x = clamp_checked(current.first, 0, extent.maximum);
    } else {
        std::vector<vesk_core::IdAnchor> found =
            vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.scroll_anchors(node); });
        y = current.second;
        const ScrollAnchors recorded = state_.anchors.get_untracked();
        if (y > 0 && !recorded.empty()) {
            const std::pair<std::string, double>* chosen = nullptr;
            for (const auto& a : recorded) {
                // Picks the recorded anchor closest above the offset, the later one on a tie. With
                // offset 500 and anchors at 100 and 450, the second is chosen; if it now lies at
                // 530, the offset becomes 580 and the same content stays in view.
                if (a.second <= y && (!chosen || a.second >= chosen->second)) chosen = &a;
            }
            if (chosen) {
                for (const vesk_core::IdAnchor& now : found) {
                    if (now.element_id == chosen->first) {
                        y += now.y - chosen->second;
                        break;
                    }
                }
            }
        }
        // Recorded anew on each vertical sync, so the next one measures shifts against this
        // layout.
        ScrollAnchors fresh;
        fresh.reserve(found.size());
        for (vesk_core::IdAnchor& a : found) fresh.emplace_back(std::move(a.element_id), a.y);
        state_.anchors.set(std::move(fresh));
        y = clamp_checked(y, 0, extent.maximum);
    }
    set_offset(state_, extent, ScrollCause::Sync, x, y);
    // On the first sync the node is taken to be at its start, so a stored offset of 300 leads to a
    // scroll. Later the stored offset is taken as what is shown, and only a correction scrolls.
    const std::pair<double, double> shown = first ? start : current;
    if (shown == std::make_pair(x, y)) return;
    vesk_core::tree_scroll_to(node, vesk_core::ScrollTarget{vesk_core::ScrollTarget::Point{x, y}}, false);
}

// --- Lists -------------------------------------------------------------------

std::uint8_t restore_state_number(const RestoreState& state) {
    // A recorded range gives 1 or 0 by whether the remaining distance is known. The other states
    // give their variant index plus one, so reordering the variant would change these numbers.
    if (const auto* r = std::get_if<RestoreRecorded>(&state)) return r->remaining ? 1 : 0;
    return static_cast<std::uint8_t>(state.index() + 1);
}

void on_visible_range(ListScrollState& list, std::uint64_t key, std::uint64_t index, bool has_remaining,
                      double remaining) {
    const ScrollState& s = list.state;
    if (std::holds_alternative<RestorePending>(list.restore) || std::holds_alternative<RestoreRecorded>(list.restore)) {
        list.restore = RestoreRecorded{index, has_remaining ? std::optional<double>(remaining) : std::nullopt};
        return;
    }
    const std::pair<std::uint64_t, std::uint64_t> anchor{key, index};
    if (const auto* to = std::get_if<RestoreTo>(&list.restore)) {
        // While a target is outstanding, a report of row 0 most likely predates the scroll, and
        // taking it would overwrite the stored anchor. It is accepted when the target is row 0 or
        // the list is already at its end and cannot scroll further.
        if (index == 0 && to->target != 0 && !(has_remaining && remaining <= 0.5)) return;
        list.restore = RestoreLive{};
    } else {
        const ScrollPosition now = s.position.get_untracked();
        // Both key and index must differ to count as movement. Rows inserted above change only the
        // index, and a row replaced in place changes only the key.
        if (now.anchor && now.anchor->first != key && now.anchor->second != index) {
            s.toward_start.set_if_changed(index < now.anchor->second);
        }
    }
    if (s.position.get_untracked().anchor != anchor) s.position.set(ScrollPosition{std::nullopt, anchor});
    s.at_start.set_if_changed(index == 0);
    // Without a remaining distance at_end keeps its last value.
    if (has_remaining) s.at_end.set_if_changed(remaining <= 0.5);
}

std::shared_ptr<ListScrollState> attach_list_scroll_state(const ScrollState& state, ListRows rows, NodeId list) {
    auto shared = std::make_shared<ListScrollState>(ListScrollState{state, RestoreLive{}});
    const ScrollPosition position = state.position.get_untracked();
    if (!position.anchor) return shared;
    // Set before the task is started, so a range reported in the meantime is recorded and does not
    // replace the stored anchor.
    shared->restore = RestorePending{};
    (void)vesk_core::spawn_ui_task(restore_task(shared, vesk_reactive::Owner::current(), std::move(rows),
                                                position.anchor->first, position.anchor->second, list));
    return shared;
}

}  // namespace vesk_pieces
