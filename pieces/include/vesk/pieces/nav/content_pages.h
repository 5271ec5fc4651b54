#pragma once
// The content pages of a navigation view whose middle column the backend
// cannot show as a column: the list is shown as part of each route's page
// instead (`content_list_page_builder`). While the window is wide enough
// the page shows the list and the route's content side by side; otherwise
// only the content (`nav_page_content`). With a content-presented binding
// the content is a content page: on a tabbed, narrow window a navigation
// stack of its own, otherwise the plain content.
//
// The two display conditions read the presentation and wide signals and
// the root node's size classes tracked, so each region is rebuilt whenever
// its answer changes; in the tabbed presentations they are complements.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/ambient/ambient.h"
#include "vesk/core/text.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/layout/two_pane.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav_stack/nav_stack.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// True while the content page's stack is built as a navigation stack of its
// own: a tabbed presentation on a window that is not wide, or that is in
// the narrowest width class or has no height class.
inline bool content_page_stacked(const vesk_reactive::Signal<std::uint8_t>& presentation,
                                 const vesk_reactive::Signal<bool>& wide, NodeId root) {
    if (presentation.get() <= kStacked) return false;
    if (!wide.get()) return true;
    const vesk_core::SizeClasses size = vesk_core::size_class(root);
    return size.width == 0 || size.height == 255;
}

// True while the content-list page shows the list beside the route's
// content: side by side on a wide window, or tabbed on a wide window that
// is neither in the narrowest width class nor without a height class.
inline bool content_list_split(const vesk_reactive::Signal<std::uint8_t>& presentation,
                               const vesk_reactive::Signal<bool>& wide, NodeId root) {
    const std::uint8_t p = presentation.get();
    if (!wide.get()) return false;
    if (p == kTabbed || p == kTabbedSecond) {
        const vesk_core::SizeClasses size = vesk_core::size_class(root);
        return size.width != 0 && size.height != 255;
    }
    return p == kSideBySide;
}

// The content piece of a route: its item's page builder, a dynamic group's,
// or the view's default; nothing builds an empty layout node.
template <typename Route>
BoxedPiece page_for_route(const NavModel<Route>& model, const Route& route) {
    if (const PageBuilder<Route> builder = model.page_builder_for(route_key(route))) {
        if (BoxedPiece piece = (*builder)(route)) return piece;
    }
    return box_piece(EmptyPiece());
}

// What a content-list page's content is made from.
template <typename Route>
struct ContentPageContext {
    std::shared_ptr<const NavModel<Route>> model;
    std::shared_ptr<std::vector<Route>> row_routes;
    std::shared_ptr<std::vector<std::string>> row_titles;
    vesk_reactive::Signal<std::uint8_t> presentation;
    vesk_reactive::Signal<bool> wide;
    NodeId root;
    std::optional<vesk_core::Text> content_title;
    std::optional<vesk_reactive::Binding<bool>> content_presented;
};

// One content page: the route, its title, the page title of its item (when
// it has one) and the title override.
template <typename Route>
struct ContentPage {
    Route route;
    std::string title;
    std::optional<vesk_core::Text> page_title;
    std::optional<vesk_core::Text> content_title;
    std::shared_ptr<const NavModel<Route>> model;

    // The stack's title: the override when there is one.
    std::string stack_title() const { return content_title ? content_title->resolve_untracked() : title; }
};

// The content page's title: its item's page title, else the row title of
// the first row route with its key, else the route's own title.
template <typename Route>
std::string content_page_title(const ContentPageContext<Route>& c, const Route& route) {
    const std::string key = route_key(route);
    if (std::optional<vesk_core::Text> cached = c.model->page_title_for(key)) return cached->resolve_untracked();
    {
        const std::vector<Route>& routes = *c.row_routes;
        for (std::size_t i = 0; i < routes.size(); ++i) {
            if (route_key(routes[i]) != key) continue;
            if (i < c.row_titles->size()) return (*c.row_titles)[i];
            break;
        }
    }
    const std::optional<vesk_core::Text> own = route.title();
    return own ? own->resolve_untracked() : std::string();
}

// Fourth form: the content page's stack, rebuilt whenever
// `content_page_stacked` changes its answer: a navigation stack of its own
// whose root page is the route's content, or the content alone. Each build
// makes a fresh copy of the page's pieces.
template <typename Route>
Dynamic nav_dynamic_row(ContentPage<Route> page, vesk_reactive::Signal<std::uint8_t> presentation,
                        vesk_reactive::Signal<bool> wide, NodeId root) {
    auto shared = std::make_shared<const ContentPage<Route>>(std::move(page));
    return Dynamic::either(
        [presentation, wide, root] { return content_page_stacked(presentation, wide, root); },
        [shared]() -> BoxedPiece {
            const std::shared_ptr<const NavModel<Route>> model = shared->model;
            auto pushed = std::make_shared<const std::function<BoxedPiece(const Route&)>>(
                [model](const Route& r) { return page_for_route(*model, r); });
            NavStack<Route> stack(shared->stack_title(), page_for_route(*model, shared->route),
                                  make_route_stack(std::vector<Route>{}), std::move(pushed));
            return box_piece(std::move(stack));
        },
        [shared]() -> BoxedPiece { return page_for_route(*shared->model, shared->route); });
}

// The content of a content-list page for `route`: the route's content, or,
// with a content-presented binding, its content page.
template <typename Route>
BoxedPiece nav_page_content(const ContentPageContext<Route>& c, const Route& route) {
    if (!c.content_presented) return page_for_route(*c.model, route);
    ContentPage<Route> page{route, content_page_title(c, route), c.model->page_title_for(route_key(route)),
                            c.content_title, c.model};
    return box_piece(nav_dynamic_row<Route>(std::move(page), c.presentation, c.wide, c.root));
}

// The content builder of a view whose middle column is shown inside its
// pages: a route the route predicate refuses gets its plain content; any
// other the content-list page, which shows the list beside the content
// while `content_list_split` holds and `nav_page_content` otherwise.
template <typename Route>
PageBuilder<Route> content_list_page_builder(ContentPageContext<Route> context,
                                             std::shared_ptr<const std::function<BoxedPiece()>> list_builder,
                                             double list_width,
                                             std::shared_ptr<const std::function<bool(const Route&)>> predicate) {
    auto c = std::make_shared<const ContentPageContext<Route>>(std::move(context));
    return std::make_shared<const std::function<BoxedPiece(const Route&)>>(
        [c, list_builder = std::move(list_builder), list_width, predicate = std::move(predicate)](const Route& route)
            -> BoxedPiece {
            if (predicate && !(*predicate)(route)) return page_for_route(*c->model, route);
            return box_piece(Dynamic::either(
                [c] { return content_list_split(c->presentation, c->wide, c->root); },
                [c, list_builder, list_width, route]() -> BoxedPiece {
                    BoxedPiece list = list_builder ? (*list_builder)() : nullptr;
                    if (!list) list = box_piece(EmptyPiece());
                    return box_piece(TwoPane(std::move(list), nav_page_content(*c, route), list_width, 0.0));
                },
                [c, route]() -> BoxedPiece { return nav_page_content(*c, route); }));
        });
}

}  // namespace vesk_pieces
