#include <algorithm>
#include <memory>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/log.h"
#include "vesk/reactive/batch.h"

namespace vesk_core {
namespace {

using BackEntries = std::vector<std::pair<std::uint64_t, BackHandlerRef>>;

std::vector<BackHandlerRef> back_handlers_newest_first() {
    std::vector<BackHandlerRef> out;
    auto entries = core_state().nav.back_handlers.borrow();
    out.reserve(entries->size());
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) out.push_back(it->second);
    return out;
}

bool takes_part(const BackHandler& h) { return h.enabled && h.enabled() && h.available && h.available(); }

// Whether any back handler would take a system back now.
bool back_wanted() {
    // Asked after every pass of the pump: without handlers there is nothing
    // to copy or ask.
    if (core_state().nav.back_handlers.borrow()->empty()) return false;
    const std::vector<BackHandlerRef> handlers = back_handlers_newest_first();
    return vesk_reactive::untrack([&] {
        return std::any_of(handlers.begin(), handlers.end(), [](const BackHandlerRef& h) { return takes_part(*h); });
    });
}

// Ancestor counts by the tree's parent links; all 0 while the tree is
// absent or taken. A pure query, so the tree is read without running the
// end-of-access rule (which could pump events in the middle of a dispatch).
std::vector<std::uint64_t> depths_of(const std::vector<BackHandlerRef>& handlers) {
    std::vector<std::uint64_t> depths(handlers.size(), 0);
    CoreState& state = core_state();
    if (!state.tree || state.tree_guard != 0) return depths;
    detail::TreeGuard guard(state);
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        std::optional<NodeId> at = state.tree->parent(handlers[i]->node);
        while (at) {
            ++depths[i];
            at = state.tree->parent(*at);
        }
    }
    return depths;
}

template <typename R>
bool route_back(const R& handlers) {
    for (const auto& h : handlers) {
        if (h->is_active && h->is_active() && h->back && h->back()) return true;
    }
    return false;
}

}  // namespace

std::uint64_t register_back_handler(BackHandlerRef handler) {
    NavState& state = core_state().nav;
    const std::uint64_t id = state.next_handler_id++;
    state.back_handlers.borrow_mut()->emplace_back(id, std::move(handler));
    return id;
}

bool dispatch_back_handlers() {
    std::vector<BackHandlerRef> handlers = back_handlers_newest_first();
    if (handlers.empty()) return false;
    const std::vector<std::uint64_t> depths = depths_of(handlers);
    const BackHandlerRef chosen = vesk_reactive::untrack([&]() -> BackHandlerRef {
        struct Keyed {
            std::uint64_t priority;
            std::uint64_t depth;
            BackHandlerRef handler;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(handlers.size());
        for (std::size_t i = 0; i < handlers.size(); ++i) {
            keyed.push_back({handlers[i]->priority ? handlers[i]->priority() : 0, depths[i], handlers[i]});
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            if (a.priority != b.priority) return a.priority > b.priority;
            return a.depth > b.depth;
        });
        for (const Keyed& k : keyed) {
            if (takes_part(*k.handler)) return k.handler;
        }
        return nullptr;
    });
    if (!chosen) return false;
    if (chosen->action) chosen->action();
    return true;
}

void system_back() {
    if (!dispatch_back_handlers()) {
        VESK_DEBUG("vesk_core::nav", "vesk: system back with no enabled handler; releasing it");
        // Makes the synchronisation below hand false to the tree even when
        // it was already false: a platform that kept its back gesture for
        // the application gets it back.
        core_state().nav.system_back_enabled = true;
    }
    sync_system_back();
}

void sync_system_back() {
    const bool wanted = back_wanted();
    CoreState& state = core_state();
    if (wanted == state.nav.system_back_enabled) return;
    if (state.tree_guard != 0) {
        run_or_post_callback([] { sync_system_back(); });
        return;
    }
    if (!state.tree) return;
    with_tree([&](ElementTree& tree) { tree.set_back_enabled(wanted); });
    state.nav.system_back_enabled = wanted;
}

bool navigate_back() {
    std::vector<RouteHandlerRef> handlers;
    {
        auto entries = core_state().nav.route_handlers.borrow();
        for (const auto& [id, h] : *entries) handlers.push_back(h);
    }
    // The active order: newest first, then by priority and depth.
    std::reverse(handlers.begin(), handlers.end());
    std::vector<std::pair<std::uint64_t, RouteHandlerRef>> keyed;
    for (auto& h : handlers) keyed.emplace_back(h->priority ? h->priority() : 0, h);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second->depth > b.second->depth;
    });
    std::vector<RouteHandlerRef> ordered;
    for (auto& [p, h] : keyed) ordered.push_back(h);
    bool went = route_back(ordered);
    if (!went) {
        std::vector<RouteHandlerRef> fallbacks;
        {
            auto entries = core_state().nav.fallback_route_handlers.borrow();
            for (const auto& [id, h] : *entries) fallbacks.push_back(h);
        }
        went = route_back(fallbacks);
    }
    if (!went) went = dispatch_back_handlers();
    notify_route_change();
    return went;
}

}  // namespace vesk_core
