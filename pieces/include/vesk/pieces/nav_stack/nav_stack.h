#pragma once
// The navigation stack: one "vesk.nav" node shown as a page stack with
// back navigation. The root page is always there; each route of the
// route-stack signal has a page pushed above it, in order. Changing the
// signal pushes and pops pages so that they match it (pages whose keys
// still match stay as they are); the backend's pop (node event 33 with 1)
// shortens the signal and is not sent back as a pop.
//
// The root page's content and toolbar items are built inside a toolbar
// scope of the root page and the stack node (nested in the toolbar owner
// active at the build), so the items belong to it. Pushed pages are the
// stack page container's (vesk/pieces/nav/stack_page.h).

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/stack_page.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// Every child at the node's whole frame; measures what is offered, else
// the largest child.
class StackPagesLayout final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
                            vesk_core::SizeProposal proposal) override;
    void place(vesk_core::LayoutContext& context, const std::vector<NodeId>& children,
               vesk_core::Frame bounds) override;
};

// The stack node's handler: a navigation path opens as a URL exactly as
// received; a dismissal calls the last page entry with its byte.
void nav_stack_event(const BackHandlers& page_entries, const vesk_core::NodeEvent& event);

template <NavRoute Route>
class NavStack : public Decoratable<NavStack<Route>> {
public:
    NavStack(std::string title, BoxedPiece root, RouteStack<Route> path,
             PageBuilder<Route> page_builder)
        : title_(std::move(title)), root_(std::move(root)), path_(path), page_builder_(std::move(page_builder)) {}

    // The root page's toolbar items, registered in order up to the first
    // absent one.
    NavStack toolbar(std::vector<std::optional<ToolbarItemsSource>> items) && {
        toolbar_ = std::move(items);
        return std::move(*this);
    }

    NodeId build(NodeId parent) && {
        vesk_core::NavProps props;
        props.title = title_;
        props.style = 1;
        props.presentation = kStacked;
        NavStackState<Route> state;
        state.node = vesk_core::add_node(parent, "vesk.nav", std::any(std::move(props)),
                                         std::make_shared<StackPagesLayout>(), {}, false);
        // Pushed pages take their content from the stack's page builder.
        state.pages = std::make_shared<const NavModel<Route>>(std::vector<NavEntry<Route>>{}, page_builder_);
        const NodeId root_page = nav_page(state.node, title_, false, state.page_map);
        const ToolbarScope scope =
            scope_in_top_owner(make_toolbar_scope(ToolbarScopeRecord{root_page, state.node, nullptr}));
        build_in_scope(scope, std::move(root_), root_page);
        with_toolbar_scope(scope, [&] {
            for (std::optional<ToolbarItemsSource>& items : toolbar_) {
                if (!items) break;
                register_page_toolbar_items(std::move(*items), root_page);
            }
        });
        vesk_core::register_event_handler(
            state.node, [entries = state.back_handlers](const vesk_core::NodeEvent& event) { nav_stack_event(entries, event); });
        follow_route_stack(state);
        return state.node;
    }

private:
    // One declared stack page per route of the stack, each under an owner
    // of its own: a changed stack disposes the owners above the part that
    // still matches, top first (each takes its page off the native stack),
    // and declares pages for the new routes. A page closed by its back
    // entry takes the route stack back below it.
    void follow_route_stack(const NavStackState<Route>& state) {
        struct Declared {
            std::string key;
            vesk_reactive::OwnerKey owner;
        };
        auto declared = std::make_shared<std::vector<Declared>>();
        const vesk_reactive::OwnerKey build_owner = vesk_reactive::Owner::current();
        vesk_reactive::reacting_effect(
            vesk_reactive::EffectPriority{vesk_reactive::kNormalPriority}, [path = path_] { return path.get(); },
            [state, declared, build_owner, path = path_](const std::vector<Route>& routes) {
                std::size_t kept = 0;
                while (kept < declared->size() && kept < routes.size() &&
                       (*declared)[kept].key == route_key(routes[kept])) {
                    ++kept;
                }
                // A page whose cleanup fails still leaves (its teardown
                // finishes regardless); the pages under it and the new
                // routes must not wait for the next change of the routes,
                // or the stack would show what the routes no longer hold.
                // The first failure travels on once the stack matches.
                std::exception_ptr failure;
                while (declared->size() > kept) {
                    const vesk_reactive::OwnerKey owner = declared->back().owner;
                    declared->pop_back();
                    try {
                        vesk_reactive::Owner::dispose(owner);
                    } catch (...) {
                        if (!failure) failure = std::current_exception();
                    }
                }
                for (std::size_t i = kept; i < routes.size(); ++i) {
                    const Route route = routes[i];
                    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::child_of(build_owner);
                    declared->push_back(Declared{route_key(route), owner});
                    vesk_reactive::with_owner(owner, [&] {
                        const vesk_reactive::Signal<bool> pushed(true);
                        vesk_reactive::watch_effect([pushed] { return pushed.get(); },
                                                    [path, i](const bool& shown) {
                                                        if (shown) return;
                                                        std::vector<Route> now = path.get_untracked();
                                                        if (now.size() <= i) return;
                                                        now.resize(i);
                                                        path.set(std::move(now));
                                                    });
                        stack_page_container(StackPageConfig<Route>{route, route_key(route), route.title(),
                                                                    vesk_reactive::Binding<bool>::from_signal(pushed)},
                                             state);
                    });
                }
                if (failure) std::rethrow_exception(failure);
            });
    }

    std::string title_;
    BoxedPiece root_;
    RouteStack<Route> path_;
    PageBuilder<Route> page_builder_;
    std::vector<std::optional<ToolbarItemsSource>> toolbar_;
};

}  // namespace vesk_pieces
