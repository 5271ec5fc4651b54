#pragma once
// The option records of a List (list.h): deletion, reordering, a selection
// kept in step by key, scroll requests, swipe actions, sections and the
// end-reached callback. Callables are shared; an absent optional callable
// is a null pointer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/pieces/sources/source.h"

namespace vesk_pieces {

template <typename... Args>
using SharedFn = std::shared_ptr<const std::function<Args...>>;

// Deletion by the user. The guard answers true to allow a row's deletion.
struct RowDelete {
    std::optional<Source<std::string>> label;
    SharedFn<void(std::uint64_t row)> on_delete;
    SharedFn<bool(std::uint64_t row)> guard;
    Source<bool> enabled = true;
};

// What a reorder guard answers: allow the requested target, deny, or move
// to another index.
struct MoveDecision {
    enum class Tag : std::uint8_t { Allow = 0, Deny = 1, MoveTo = 2 };
    Tag tag = Tag::Allow;
    std::uint64_t index = 0;
    static MoveDecision allow() { return {}; }
    static MoveDecision deny() { return {Tag::Deny, 0}; }
    static MoveDecision move_to(std::uint64_t index) { return {Tag::MoveTo, index}; }
};

struct RowReorder {
    SharedFn<void(std::uint64_t from, std::uint64_t to)> on_move;
    SharedFn<MoveDecision(std::uint64_t from, std::uint64_t to)> guard;
    Source<bool> enabled = true;
};

// A selection kept in step with application state: `get` answers the bound
// 64-bit value (looked up among the row keys), `set` receives the user's
// selection, `key_of` maps a row's key value to the value `set` receives.
template <typename Key>
struct SelectionSync {
    SharedFn<std::optional<std::uint64_t>()> get;
    SharedFn<void(std::optional<std::uint64_t>)> set;
    SharedFn<std::uint64_t(const Key&)> key_of;
};

struct ListScrollRequest {
    std::uint64_t row = 0;
    std::uint8_t option = 0;  // handed to the tree's list scroll unchanged
    bool animated = false;
    friend bool operator==(const ListScrollRequest&, const ListScrollRequest&) = default;
};

// The request source and the callable the list calls once it acted on one.
struct ScrollRequestSource {
    SharedFn<std::optional<ListScrollRequest>()> get;
    SharedFn<void()> clear;
};

// One swipe action as a provider makes it. The icon, tint and the two bytes
// are handed to the tree and the backend unchanged; the activation stays
// with the list.
struct ListSwipeAction {
    Source<std::string> label = std::string();
    std::string icon;
    std::optional<vesk_core::ThemeColor> tint;
    SharedFn<void()> activate;
    std::uint8_t style = 0;
    std::uint8_t option = 0;
};

// The resolved form the tree receives, in SwipeAction::details.
struct ResolvedSwipeAction {
    std::string label;
    std::string icon;
    std::optional<vesk_core::ThemeColor> tint;
    std::uint8_t style = 0;
    std::uint8_t option = 0;
};

using SwipeProvider = SharedFn<std::vector<ListSwipeAction>(std::uint64_t row)>;

template <typename Handle>
struct ListSections {
    SharedFn<std::uint64_t(std::uint64_t row)> section_of;
    SharedFn<BoxedPiece(const Handle&)> header;
};

// Called once with the distance each time the end comes within `threshold`.
struct EndReached {
    double threshold = 0;
    SharedFn<void(double distance)> callback;
};

// A leading or trailing extent: handed to the tree unchanged (a positive
// first value makes it keep a spacer row).
struct ListExtent {
    double first = 0;
    double second = 0;
};

using ViewBuilder = SharedFn<BoxedPiece()>;

}  // namespace vesk_pieces
