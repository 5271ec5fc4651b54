#pragma once
// ScrollState: five signals through which an application observes and keeps
// the scroll position of a scroll view or a list across rebuilds, and the
// two records that keep them: ScrollBinding (a scroll view's, also its
// node's layout behaviour) and ListScrollState (a list's, with its restore
// task).
//
// Scroll views write an offset and clear the anchor; lists write an anchor
// (row key, row index) and clear the offset. After each placement the
// binding schedules one synchronisation on the core's task queue (a 0 ms
// sleep, a weak reference): it measures the extent, keeps the offset inside
// it, follows the element-id anchor the offset was at when the content
// above changed size, and scrolls the node there. A list restores the row
// of its saved anchor once it has rows, replaying a visible range that was
// reported meanwhile when that range already shows the target.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/owner_key.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

struct ScrollPosition {
    std::optional<std::pair<double, double>> offset;             // x, y
    std::optional<std::pair<std::uint64_t, std::uint64_t>> anchor;  // row key, row index
    friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

using ScrollAnchors = std::vector<std::pair<std::string, double>>;

struct ScrollState {
    vesk_reactive::Signal<ScrollPosition> position;
    vesk_reactive::Signal<ScrollAnchors> anchors;
    vesk_reactive::Signal<bool> at_start;
    vesk_reactive::Signal<bool> at_end;
    vesk_reactive::Signal<bool> toward_start;

    // Five fresh signals under the current owner: nothing to restore, at
    // the start, not at the end.
    static ScrollState create();
};

// The extent a scroll binding measured: the maximum offset along the axis
// (never negative), the axis and the mirrored state (0 left to right, 1
// right to left, 2 not measured yet).
struct ScrollExtent {
    double maximum = 0;
    bool horizontal = false;
    std::uint8_t mirrored = 2;
};

enum class ScrollCause : std::uint8_t { Sync = 0, User = 1 };

// Applies an offset along the extent's axis: flags first, then the position
// unless it already holds exactly that offset. A user scroll that moved by
// more than 2⁻⁵² sets toward_start.
void set_offset(const ScrollState& state, const ScrollExtent& extent, ScrollCause cause, double x, double y);

// v clamped into [lo, hi]; fatal when lo > hi or either is NaN (a NaN v
// stays NaN).
double clamp_checked(double v, double lo, double hi);

// --- Scroll views ------------------------------------------------------------

class ScrollBinding final : public vesk_core::LayoutBehaviour,
                            public std::enable_shared_from_this<ScrollBinding> {
public:
    static std::shared_ptr<ScrollBinding> create(vesk_core::Insets insets, std::uint8_t axis, ScrollState state);

    // Stores the node and registers the offset reaction on it.
    void attach(NodeId node);
    // The post-layout synchronisation (normally run by the task).
    void sync();

    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;

    const ScrollExtent& extent() const { return extent_; }
    bool sync_pending() const { return sync_pending_; }

    ScrollBinding(vesk_core::Insets insets, std::uint8_t axis, ScrollState state);

private:
    ScrollExtent extent_;
    ScrollState state_;
    NodeId node_;
    vesk_reactive::OwnerKey owner_;
    vesk_core::ScrollLayout layout_;
    std::uint8_t axis_;
    bool sync_pending_ = false;
};

// --- Lists -------------------------------------------------------------------

struct RestoreRecorded {
    std::uint64_t index = 0;
    std::optional<double> remaining;
};
struct RestorePending {};
struct RestoreTo {
    std::uint64_t target = 0;
};
struct RestoreLive {};
using RestoreState = std::variant<RestoreRecorded, RestorePending, RestoreTo, RestoreLive>;

// 0 and 1 recorded without and with a distance, 2 pending, 3 restoring, 4 live.
std::uint8_t restore_state_number(const RestoreState& state);

struct ListScrollState {
    ScrollState state;
    RestoreState restore = RestoreLive{};
};

// Reports the first visible row of a list (key K, index I) and, when known,
// how much content lies below the viewport.
void on_visible_range(ListScrollState& list, std::uint64_t key, std::uint64_t index, bool has_remaining,
                      double remaining);

// What the restore task asks of the list's model.
struct ListRows {
    std::function<std::uint64_t()> len;
    std::function<std::vector<std::uint64_t>()> keys;
    std::function<std::uint64_t(std::uint64_t)> key_at;
};

// The list attachment: a ListScrollState, live unless the state's position
// (read untracked) holds an anchor; then pending, with the restore task
// spawned (nothing spawned when the task queue refuses it).
std::shared_ptr<ListScrollState> attach_list_scroll_state(const ScrollState& state, ListRows rows, NodeId list);

// The list's visible-range reset: restoring is over.
inline void on_visible_range_reset(ListScrollState& list) { list.restore = RestoreLive{}; }

}  // namespace vesk_pieces
