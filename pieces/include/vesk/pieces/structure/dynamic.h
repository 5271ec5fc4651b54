#pragma once
// Dynamic regions: a place in the tree whose content is replaced while the
// application runs.
//
// `Dynamic` shows the builder's content while its condition holds and the
// alternative's (or nothing) while it does not; `DynamicValue<T>` builds
// its content from a present value and builds it again when the value
// changes. Both make one layout-only node, created once and marked
// transparent, so a stack lays the content out in the region's place, and
// both own their content through a child owner of the owner current at the
// build: replacing the content disposes everything the old content made.
//
// The region's effect runs at priority 1. It starts from the result the
// build showed, so its first run, right after the build, only subscribes,
// unless building the content changed that result (a content that turns
// its own condition off as it is built): then it replaces the content as
// any later run would. A run with an equal result does nothing. A changed
// result, while the region node still exists, replaces
// the content in a fixed order: the old owner disposed (its cleanups still
// see its nodes), the old nodes removed first child first, a new child of
// the build owner made, the new content built under it, and the gestures,
// menus and descriptions the region was decorated with handed to its
// widget. Rebuilds run with tracking suspended, so a builder's reads never
// subscribe the region.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/core/tree/owner_key.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

using BoxedBuilder = std::shared_ptr<const std::function<BoxedPiece()>>;
using Condition = std::shared_ptr<const std::function<bool()>>;

namespace detail {

// The key of the owner of a region's current content, shared by the build
// and the region's effect.
using ContentSlot = std::shared_ptr<std::optional<vesk_reactive::OwnerKey>>;

// The region node: layout-only, default layout, transparent to stacks.
NodeId create_region_node(NodeId parent);

// Disposes the current content's owner, then removes the region's children
// first child first. Leaves the slot empty.
void clear_region(NodeId region, const ContentSlot& slot);

// Makes a child owner of `build_owner`, builds what `make` answers under
// the region with it current and records it in the slot.
template <typename Make>
void fill_region(NodeId region, const ContentSlot& slot, vesk_reactive::OwnerKey build_owner, Make&& make) {
    const vesk_reactive::OwnerKey content = vesk_reactive::Owner::child_of(build_owner);
    *slot = content;
    vesk_reactive::with_owner(content, [&] { build_boxed(make(), region); });
}

bool region_exists(NodeId region);

// The failure of a region value built after it was moved from.
[[noreturn]] void refuse_emptied_region();

// After a replacement: the gestures, context menus and accessibility
// descriptions the region (or a wrapper around it) was decorated with go
// to the new content's widget, after the content's own, as in the first
// build, where the region's decorations come last.
void carry_decorations(NodeId region);

}  // namespace detail

class Dynamic : public Decoratable<Dynamic> {
public:
    Dynamic(Condition condition, BoxedBuilder builder, std::optional<BoxedBuilder> alternative = std::nullopt)
        : condition_(std::move(condition)), builder_(std::move(builder)), alternative_(std::move(alternative)) {}

    template <typename C, typename B>
        requires(std::is_invocable_r_v<bool, C&> && std::is_invocable_r_v<BoxedPiece, B&>)
    static Dynamic when(C condition, B builder) {
        return Dynamic(std::make_shared<const std::function<bool()>>(std::move(condition)),
                       std::make_shared<const std::function<BoxedPiece()>>(std::move(builder)));
    }
    template <typename C, typename B, typename A>
        requires(std::is_invocable_r_v<bool, C&> && std::is_invocable_r_v<BoxedPiece, B&> &&
                 std::is_invocable_r_v<BoxedPiece, A&>)
    static Dynamic either(C condition, B builder, A alternative) {
        return Dynamic(std::make_shared<const std::function<bool()>>(std::move(condition)),
                       std::make_shared<const std::function<BoxedPiece()>>(std::move(builder)),
                       std::make_shared<const std::function<BoxedPiece()>>(std::move(alternative)));
    }

    NodeId build(NodeId parent) &&;

private:
    Condition condition_;
    BoxedBuilder builder_;
    std::optional<BoxedBuilder> alternative_;
};

template <typename T>
class DynamicValue : public Decoratable<DynamicValue<T>> {
public:
    using ValueFn = std::shared_ptr<const std::function<std::optional<T>()>>;
    using Builder = std::shared_ptr<const std::function<BoxedPiece(const T&)>>;

    DynamicValue(ValueFn value, Builder builder) : value_(std::move(value)), builder_(std::move(builder)) {}
    template <typename V, typename B>
        requires(std::is_invocable_r_v<std::optional<T>, V&> && std::is_invocable_r_v<BoxedPiece, B&, const T&>)
    static DynamicValue of(V value, B builder) {
        return DynamicValue(std::make_shared<const std::function<std::optional<T>()>>(std::move(value)),
                            std::make_shared<const std::function<BoxedPiece(const T&)>>(std::move(builder)));
    }

    NodeId build(NodeId parent) && {
        if (!value_ || !builder_) detail::refuse_emptied_region();
        const NodeId region = detail::create_region_node(parent);
        auto slot = std::make_shared<std::optional<vesk_reactive::OwnerKey>>();
        const vesk_reactive::OwnerKey build_owner = vesk_reactive::Owner::current();
        std::optional<T> first = vesk_reactive::untrack([&] { return (*value_)(); });
        if (first) detail::fill_region(region, slot, build_owner, [&] { return (*builder_)(*first); });
        // previous: the value last shown, absent or present, starting with
        // the build's.
        vesk_reactive::Effect::create(
            [value = value_, builder = builder_, region, slot, build_owner, previous = std::move(first)]() mutable {
                std::optional<T> now = (*value)();
                std::optional<T> old = std::exchange(previous, now);
                vesk_reactive::untrack([&] {
                    if (old == now) return;
                    if (!detail::region_exists(region)) return;
                    detail::clear_region(region, slot);
                    if (now) detail::fill_region(region, slot, build_owner, [&] { return (*builder)(*now); });
                    detail::carry_decorations(region);
                });
            });
        return region;
    }

private:
    ValueFn value_;
    Builder builder_;
};

}  // namespace vesk_pieces
