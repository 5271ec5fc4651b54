#pragma once
// One page of a navigation stack: pushed while its binding is true, popped
// when it turns false, torn down with the owner it was declared under.
//
// A page pushed below others may be closed first (its binding turns false
// while later pages are still shown). Its own back handler is removed, not
// the last one, and the stack is told to pop only when the page was the top
// one; otherwise the native view would lose its top page instead. When the
// native view already popped the page itself (back byte 1), the page's
// pop-suppression counter makes the removal send no second pop.
//
// Whichever of the binding and the owner's disposal comes first tears the
// page down; it empties the page slot, so the other finds nothing to do.

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

// What the stack declares for one page: its route, its title (the row's
// title as fallback) and the binding that says whether it is pushed.
template <typename Route>
struct StackPageConfig {
    Route route;
    std::string fallback_title;
    std::optional<vesk_core::Text> title;
    vesk_reactive::Binding<bool> pushed;
};

// The stack's shared state: its node, the page builders and titles by key,
// the page sizes and its own back handlers.
template <typename Route>
struct NavStackState {
    NodeId node;
    std::shared_ptr<const NavModel<Route>> pages;
    std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map = std::make_shared<std::map<NodeId, vesk_core::Size>>();
    BackHandlers back_handlers = std::make_shared<std::vector<NavBackHandler>>();
};

struct BuiltStackPage {
    vesk_reactive::OwnerKey owner;
    NodeId node;
};
using StackPageSlot = std::shared_ptr<std::optional<BuiltStackPage>>;

namespace detail {

// Removes `handler` from the list; true when it was the last one.
inline bool remove_own_back_handler(const BackHandlers& handlers, const NavBackHandler& handler) {
    auto found = std::find(handlers->begin(), handlers->end(), handler);
    if (found == handlers->end()) return false;
    const bool last = std::next(found) == handlers->end();
    NavBackHandler released = std::move(*found);
    handlers->erase(found);
    return last;
}

// The teardown both paths share, with the page already out of its slot.
template <typename Route>
void close_stack_page(const NavStackState<Route>& stack, const BuiltStackPage& page,
                      const std::shared_ptr<std::uint64_t>& pop_suppression, const NavBackHandler& handler) {
    dispose_page_owner_then(page.owner, [&] {
        const bool was_top = remove_own_back_handler(stack.back_handlers, handler);
        if (*pop_suppression > 0) {
            --*pop_suppression;
        } else if (was_top) {
            nav_send(stack.node, vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}});
        }
        stack.page_map->erase(page.node);
        vesk_core::tree_relayout_remove(page.node);
    });
}

}  // namespace detail

// Pushes the page while its binding is true and pops it when it turns
// false. The page's content is built under a child of `owner`, filling the
// page, with the stack's scope frame pushed.
template <typename Route>
void bound_page_effect(StackPageConfig<Route> config, NavStackState<Route> stack, StackPageSlot slot,
                       std::shared_ptr<std::uint64_t> pop_suppression, NavBackHandler handler,
                       vesk_reactive::OwnerKey owner) {
    vesk_reactive::property_effect(
        [pushed = config.pushed] { return pushed.get(); },
        [=](const bool& shown) {
            if (shown && !*slot) {
                const std::string key = route_key(config.route);
                const std::string title = config.title ? config.title->resolve_untracked() : config.fallback_title;
                const bool flag = stack.pages && stack.pages->page_flag_for(key);
                const NodeId page = nav_page(stack.node, title, flag, stack.page_map);
                stack.back_handlers->push_back(handler);
                const vesk_reactive::OwnerKey page_owner =
                    vesk_reactive::with_owner(owner, [] { return vesk_reactive::Owner::create(); });
                if (const PageBuilder<Route> builder = stack.pages ? stack.pages->page_builder_for(key) : nullptr) {
                    NavScope frame = NavScope::for_view(stack.node, stack.page_map, std::make_shared<bool>(false));
                    frame.back_handlers = stack.back_handlers;
                    // Content that throws as it is built leaves no page: the
                    // native view was never told of it, so a node, a map entry
                    // or a back handler left here would sit beside the pages
                    // shown and take the next back for itself.
                    try {
                        vesk_reactive::with_owner(page_owner, [&] {
                            with_nav_scope(std::move(frame), [&] {
                                if (BoxedPiece content = (*builder)(config.route))
                                    build_boxed(std::move(content), page);
                            });
                        });
                    } catch (...) {
                        detail::dispose_page_owner_then(page_owner, [&] {
                            (void)detail::remove_own_back_handler(stack.back_handlers, handler);
                            stack.page_map->erase(page);
                            vesk_core::tree_relayout_remove(page);
                        });
                        throw;
                    }
                }
                detail::nav_send(stack.node, vesk_core::NavUpdate{vesk_core::NavUpdate::PagePushed{
                                                 title, static_cast<std::uint8_t>(flag)}});
                detail::request_relayout();
                *slot = BuiltStackPage{page_owner, page};
            } else if (!shown && *slot) {
                const BuiltStackPage page = **slot;
                slot->reset();
                detail::close_stack_page(stack, page, pop_suppression, handler);
            }
        });
}

// Tears the page down when the owner it was declared under goes first;
// when the stack's node is gone already only the page's owner is disposed.
template <typename Route>
void stack_page_cleanup(const NavStackState<Route>& stack, const StackPageSlot& slot,
                        const std::shared_ptr<std::uint64_t>& pop_suppression, const NavBackHandler& handler) {
    if (!*slot) return;
    const BuiltStackPage page = **slot;
    slot->reset();
    if (vesk_core::tree_kind(stack.node)) {
        detail::close_stack_page(stack, page, pop_suppression, handler);
    } else {
        vesk_reactive::Owner::dispose(page.owner);
    }
}

// The route handler of a stack page: it shows no segments of its own; back
// and a return to the root close the page while it is pushed.
template <typename Route>
vesk_core::RouteHandler stack_route_handler(vesk_reactive::Binding<bool> pushed,
                                            std::shared_ptr<std::uint64_t> depth_context, std::size_t scope_depth,
                                            std::vector<ScopeEntry> guards) {
    vesk_core::RouteHandler h;
    h.open = [pushed](std::string_view segment) {
        if (!segment.empty() || !pushed.get_untracked()) return false;
        pushed.set(false);
        return true;
    };
    h.back = [pushed] {
        if (!pushed.get_untracked()) return false;
        pushed.set(false);
        return true;
    };
    h.current_segment = [] { return std::string(); };
    h.push = [](std::string_view) { return false; };
    h.path = [] { return std::vector<std::string>{}; };
    h.priority = [depth_context, scope_depth] { return *depth_context + scope_depth; };
    h.is_active = [pushed, guards = std::move(guards)] {
        if (!pushed.get_untracked()) return false;
        for (const ScopeEntry& guard : guards)
            if (guard && !(*guard)()) return false;
        return true;
    };
    h.depth = scope_depth;
    return h;
}

// Declares one page of a stack under the current owner: the effect that
// pushes and pops it, and, outside a view without route handling, its route
// handler; disposing the owner tears the page down.
template <typename Route>
void stack_page_container(StackPageConfig<Route> config, NavStackState<Route> stack) {
    auto slot = std::make_shared<std::optional<BuiltStackPage>>();
    auto pop_suppression = std::make_shared<std::uint64_t>(0);
    const NavBackHandler handler = stack_page_back_handler(config.pushed, pop_suppression);
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::current();
    const vesk_reactive::Binding<bool> pushed = config.pushed;
    const std::optional<vesk_core::Text> title = config.title;
    bound_page_effect(std::move(config), stack, slot, pop_suppression, handler, owner);
    // A computed title follows its text while the page is shown.
    if (title && title->is_reactive()) {
        vesk_reactive::property_effect_from<std::string>(
            title->resolve_untracked(), [title] { return title->resolve(); },
            [slot, node = stack.node](const std::string& text) {
                if (*slot) detail::nav_send(node, vesk_core::NavUpdate{vesk_core::NavUpdate::Title{text}});
            });
    }
    if (outside_nav_scope()) {
        const std::uint64_t id = vesk_core::register_route_handler(std::make_shared<const vesk_core::RouteHandler>(
            stack_route_handler<Route>(pushed, route_depth_context(), nav_scope_depth(), scope_entries_snapshot())));
        vesk_reactive::on_cleanup(owner, [id] { vesk_core::unregister_nav_handler(id); });
    }
    vesk_reactive::on_cleanup(owner, [stack, slot, pop_suppression, handler] {
        stack_page_cleanup(stack, slot, pop_suppression, handler);
    });
}

}  // namespace vesk_pieces
