#include "vesk/pieces/structure/dynamic.h"

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/process/fatal.h"

namespace vesk_pieces {
namespace detail {

NodeId create_region_node(NodeId parent) {
    vesk_core::LayoutParams params;
    params.is_transparent = 1;
    return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), params, false);
}

namespace {

void remove_content_nodes(NodeId region) {
    // Each removal pumps; stop when the tree reports no first child even
    // though it still counts children.
    while (vesk_core::tree_child_count(region) > 0) {
        const std::optional<NodeId> first = vesk_core::tree_first_child(region);
        if (!first) break;
        vesk_core::tree_remove_node(*first);
    }
}

}  // namespace

void clear_region(NodeId region, const ContentSlot& slot) {
    std::optional<vesk_reactive::OwnerKey> owner = std::exchange(*slot, std::nullopt);
    if (!owner) return;
    // The slot no longer names the old content: when one of its cleanups
    // fails, its nodes still go, or the next content would be built beside
    // them.
    try {
        vesk_reactive::Owner::dispose(*owner);
    } catch (...) {
        remove_content_nodes(region);
        throw;
    }
    remove_content_nodes(region);
}

bool region_exists(NodeId region) { return vesk_core::tree_contains(region); }

void refuse_emptied_region() { vesk_process::fatal("vesk: a dynamic region built after it was moved from"); }

void carry_decorations(NodeId region) {
    vesk_core::tree_carry_gestures_down(region);
    vesk_core::tree_carry_menus_down(region);
    vesk_core::tree_carry_accessibility_down(region);
}

}  // namespace detail

NodeId Dynamic::build(NodeId parent) && {
    // A value moved from holds no callables: refused before it makes a node.
    if (!condition_ || !builder_ || (alternative_ && !*alternative_)) detail::refuse_emptied_region();
    const NodeId region = detail::create_region_node(parent);
    auto slot = std::make_shared<std::optional<vesk_reactive::OwnerKey>>();
    const vesk_reactive::OwnerKey build_owner = vesk_reactive::Owner::current();
    const bool first = vesk_reactive::untrack([&] { return (*condition_)(); });
    if (first) {
        detail::fill_region(region, slot, build_owner, [&] { return (*builder_)(); });
    } else if (alternative_) {
        detail::fill_region(region, slot, build_owner, [&] { return (**alternative_)(); });
    }
    // Starts from the condition the content was built for: building it may
    // have changed what the condition reads, and the region then follows.
    vesk_reactive::Effect::create([condition = condition_, builder = builder_, alternative = alternative_, region,
                                   slot, build_owner, previous = first]() mutable {
        const bool now = (*condition)();
        const bool old = std::exchange(previous, now);
        vesk_reactive::untrack([&] {
            if (old == now) return;
            if (!detail::region_exists(region)) return;
            detail::clear_region(region, slot);
            if (now) {
                detail::fill_region(region, slot, build_owner, [&] { return (*builder)(); });
            } else if (alternative) {
                detail::fill_region(region, slot, build_owner, [&] { return (**alternative)(); });
            }
            detail::carry_decorations(region);
        });
    });
    return region;
}

}  // namespace vesk_pieces
