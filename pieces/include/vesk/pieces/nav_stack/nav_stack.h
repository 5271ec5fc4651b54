#pragma once
// The navigation stack: one "vesk.nav" node shown as a page stack with
// back navigation. The root page is always there; each route of the
// route-stack signal has a page pushed above it, in order. Changing the
// signal pushes and pops pages so that they match it (pages whose keys
// still match stay as they are); the backend's pop (node event 33 with 1)
// shortens the signal and is not sent back as a pop.
//
// Pages are built under their own owner and inside a toolbar scope of the
// page and the stack node, so the toolbar items they declare belong to
// them. Disposing a page: its owner, its page-map entry, its node.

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
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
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

// The state a stack's build shares with its handler and page container.
struct NavStackState {
    std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map = std::make_shared<std::map<NodeId, vesk_core::Size>>();
    std::shared_ptr<std::vector<NavBackHandler>> page_entries = std::make_shared<std::vector<NavBackHandler>>();
    std::shared_ptr<bool> page_shown = std::make_shared<bool>(false);
    // Backend pops already done, each absorbing one pop the container
    // would send.
    std::shared_ptr<std::uint64_t> pops_done = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<std::uint8_t> layout_mode = std::make_shared<std::uint8_t>(2);
};

struct StackPage {
    std::string key;
    vesk_reactive::OwnerKey owner;
    NodeId node;
};

// The stack node's handler: a navigation path opens as a URL exactly as
// received; a dismissal calls the last page entry with its byte.
void nav_stack_event(const NavStackState& state, const vesk_core::NodeEvent& event);

template <NavRoute Route>
class NavStack : public Decoratable<NavStack<Route>> {
public:
    NavStack(std::string title, BoxedPiece root, vesk_reactive::Signal<std::vector<Route>> path,
             PageBuilder<Route> page_builder)
        : title_(std::move(title)), root_(std::move(root)), path_(path), page_builder_(std::move(page_builder)) {}

    // The root page's toolbar items, registered in order up to the first
    // absent one.
    NavStack toolbar(std::vector<std::optional<ToolbarItemsSource>> items) && {
        toolbar_ = std::move(items);
        return std::move(*this);
    }

    NodeId build(NodeId parent) && {
        NavStackState state;
        vesk_core::NavProps props;
        props.title = title_;
        props.style = 1;
        props.presentation = kStacked;
        const NodeId stack = vesk_core::add_node(parent, "vesk.nav", std::any(std::move(props)),
                                                 std::make_shared<StackPagesLayout>(), {}, false);
        const NodeId root_page = nav_page(stack, title_, false);
        const ToolbarScope scope = scope_in_top_owner(make_toolbar_scope(ToolbarScopeRecord{root_page, stack, nullptr}));
        build_in_scope(scope, std::move(root_), root_page);
        with_toolbar_scope(scope, [&] {
            for (std::optional<ToolbarItemsSource>& items : toolbar_) {
                if (!items) break;
                register_page_toolbar_items(std::move(*items), root_page);
            }
        });
        vesk_core::register_event_handler(stack, [state](const vesk_core::NodeEvent& event) { nav_stack_event(state, event); });
        page_container(stack, state);
        return stack;
    }

private:
    // Pushes and pops pages to follow the route stack; the first run pushes
    // the routes already on it.
    void page_container(NodeId stack, const NavStackState& state) {
        auto pages = std::make_shared<std::vector<StackPage>>();
        const vesk_reactive::OwnerKey build_owner = vesk_reactive::Owner::current();
        vesk_reactive::reacting_effect(
            vesk_reactive::EffectPriority{vesk_reactive::kNormalPriority}, [path = path_] { return path.get(); },
            [stack, state, pages, build_owner, path = path_, builder = page_builder_](const std::vector<Route>& routes) {
                std::size_t kept = 0;
                while (kept < pages->size() && kept < routes.size() && (*pages)[kept].key == route_key(routes[kept])) ++kept;
                while (pages->size() > kept) {
                    StackPage page = std::move(pages->back());
                    pages->pop_back();
                    vesk_reactive::Owner::dispose(page.owner);
                    state.page_map->erase(page.node);
                    vesk_core::tree_remove_node(page.node);
                    if (!state.page_entries->empty()) state.page_entries->pop_back();
                    if (*state.pops_done > 0) {
                        --*state.pops_done;
                    } else {
                        detail::nav_send(stack, vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}});
                    }
                }
                for (std::size_t i = kept; i < routes.size(); ++i) {
                    const Route route = routes[i];
                    const std::string key = route_key(route);
                    const std::optional<vesk_core::Text> title = route.title();
                    const std::string shown = title ? title->resolve_untracked() : key;
                    const NodeId page = nav_page(stack, shown, false);
                    state.page_entries->push_back(std::make_shared<const std::function<void(std::uint8_t)>>(
                        [path, pops = state.pops_done](std::uint8_t popped) {
                            std::vector<Route> now = path.get_untracked();
                            if (now.empty()) return;
                            if (popped != 0) ++*pops;
                            now.pop_back();
                            path.set(std::move(now));
                        }));
                    detail::nav_send(stack, vesk_core::NavUpdate{vesk_core::NavUpdate::PagePushed{shown, 0}});
                    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::child_of(build_owner);
                    pages->push_back(StackPage{key, owner, page});
                    if (!builder) continue;
                    const ToolbarScope scope = make_toolbar_scope(ToolbarScopeRecord{page, stack, nullptr});
                    vesk_reactive::with_owner(owner, [&] {
                        if (BoxedPiece content = (*builder)(route)) build_in_scope(scope, std::move(content), page);
                    });
                }
                vesk_core::tree_relayout();
            });
    }

    std::string title_;
    BoxedPiece root_;
    vesk_reactive::Signal<std::vector<Route>> path_;
    PageBuilder<Route> page_builder_;
    std::vector<std::optional<ToolbarItemsSource>> toolbar_;
};

}  // namespace vesk_pieces
