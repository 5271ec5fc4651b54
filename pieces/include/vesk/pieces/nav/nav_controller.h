#pragma once
// What keeps a navigation view's route stack, sidebar selection and content
// pages in step: the page host (the cells every reaction shares), the page
// list, `nav_gate_effect` (the one routine that shows the page of a route)
// and `nav_effect` (moving pages and back handlers when the presentation
// changes), with the effects that follow the route stack and the
// application's content-presented binding.
//
// Invariants kept together:
//   - the current key names the route whose page is shown, or is empty; it
//     is cleared whenever that page goes or must be rebuilt;
//   - side by side and stacked, the page list holds at most that page;
//     tabbed, every visited sidebar row keeps its page;
//   - the last back handler is the back action of the topmost page.
//
// Nothing here holds a reference into a shared cell across a tree update
// (which pumps events whose reactions may change the cells), a build, or a
// call of an application callable: what is needed is copied out first.
//
// Disposing a page: its owner, then its page-map entry, then its node.

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/nav_tree_functions.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_handler.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/nav/any_route.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/nav_scope.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

struct PageEntry {
    std::string key;
    vesk_reactive::OwnerKey owner;
    NodeId node;
    // 2 when the page does not depend on the page-button cell, otherwise the
    // cell's value it was built with.
    std::shared_ptr<std::uint8_t> page_button_state;
};

template <typename Route>
struct NavPageHost {
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;
    using RouteCallable = std::shared_ptr<const std::function<void(const Route&)>>;

    std::optional<vesk_core::Text> title_override;
    std::optional<vesk_reactive::Signal<bool>> wide;
    bool middle_column = false;
    bool content_gating = false;
    std::shared_ptr<std::optional<std::string>> current_key = std::make_shared<std::optional<std::string>>();
    std::shared_ptr<std::uint8_t> presentation = std::make_shared<std::uint8_t>(0);
    std::shared_ptr<std::vector<PageEntry>> pages = std::make_shared<std::vector<PageEntry>>();
    NodeId nav_node;
    std::shared_ptr<std::vector<NavBackHandler>> back_handlers = std::make_shared<std::vector<NavBackHandler>>();
    std::shared_ptr<std::map<NodeId, vesk_core::Size>> page_map = std::make_shared<std::map<NodeId, vesk_core::Size>>();
    std::shared_ptr<bool> content_layer = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<NodeId>> sidebar_node = std::make_shared<std::optional<NodeId>>();
    std::shared_ptr<std::vector<Route>> row_routes = std::make_shared<std::vector<Route>>();
    std::shared_ptr<std::vector<std::string>> row_titles = std::make_shared<std::vector<std::string>>();
    RouteCallable select;  // told every sidebar route whose page is shown or selected
    RouteStack<Route> path;
    std::shared_ptr<const NavModel<Route>> model;  // page builders, titles and flags by key
    std::shared_ptr<const std::function<void()>> back_action;
    vesk_reactive::OwnerKey page_owner;
    std::optional<vesk_reactive::Binding<bool>> content_presented;
    RouteTest route_predicate;
    PageBuilder<Route> content_builder;  // builds every page's content when present
    // The view's scope frame, pushed around every page build.
    std::optional<NavScope> scope_frame;

    explicit NavPageHost(RouteStack<Route> route_stack) : path(route_stack) {}
};

// The mode byte of a content page's toolbar scope.
inline constexpr std::uint8_t kContentPageScopeMode = 3;

namespace detail {

inline void nav_send(NodeId nav_node, vesk_core::NavUpdate update) {
    vesk_core::tree_update_node(nav_node, std::any(std::move(update)), false);
    vesk_core::pump_events();
    vesk_core::drain_posted_callbacks();
}

inline void request_relayout() {
    vesk_core::tree_relayout();
}

inline void send_selection(NodeId sidebar, std::optional<std::int64_t> row) {
    // The menu's rows are counted in 32 bits; a row outside that is no row.
    std::optional<std::uint32_t> index;
    if (row && *row >= 0 && *row <= std::int64_t{UINT32_MAX}) index = static_cast<std::uint32_t>(*row);
    vesk_core::tree_update_node(sidebar, std::any(vesk_core::NavMenuUpdate{vesk_core::NavMenuUpdate::Selection{index}}),
                                false);
    vesk_core::pump_events();
    vesk_core::drain_posted_callbacks();
}

// The sidebar selection: the row index, or none.
template <typename Route>
void select_sidebar_row(const NavPageHost<Route>& host, std::optional<std::int64_t> row) {
    const std::optional<NodeId> sidebar = *host.sidebar_node;
    if (sidebar) send_selection(*sidebar, row);
    // The nav node carries the selected row as its value.
    vesk_core::tree_set_node_value(host.nav_node, row);
}


template <typename Route>
void remove_last_back_handler(const NavPageHost<Route>& host) {
    if (!host.back_handlers->empty()) host.back_handlers->pop_back();
}

template <typename Route>
void push_back_handler(const NavPageHost<Route>& host, std::function<void(std::uint8_t)> handler) {
    host.back_handlers->push_back(std::make_shared<const std::function<void(std::uint8_t)>>(std::move(handler)));
}

// Disposes a page's owner, then runs the rest of the page's teardown (its
// pop, back handler, map entry and node) also when a cleanup of the page
// threw: a page half gone would leave the native view showing it while the
// pages list no longer has it. The failure travels on afterwards.
template <typename Rest>
void dispose_page_owner_then(vesk_reactive::OwnerKey owner, Rest&& rest) {
    try {
        vesk_reactive::Owner::dispose(owner);
    } catch (...) {
        rest();
        throw;
    }
    rest();
}

}  // namespace detail

// Owner, page-map entry, node: in this order.
template <typename Route>
void dispose_page(const NavPageHost<Route>& host, const PageEntry& page) {
    detail::dispose_page_owner_then(page.owner, [&] {
        host.page_map->erase(page.node);
        vesk_core::tree_remove_node(page.node);
    });
}

// Removes the last page of a sidebar-based presentation: its owner, the pop
// sent to the node, its back handler, its map entry, its node. A caller
// that builds the next page at once lays out once, after it.
enum class PageRelayout : bool { Now, AfterNextPage };

// The same for a page already taken out of the page list: in a
// sidebar-based presentation it was the last page, pushed with the last
// back handler.
template <typename Route>
void close_taken_page(const NavPageHost<Route>& host, const PageEntry& page, PageRelayout relayout) {
    detail::dispose_page_owner_then(page.owner, [&] {
        detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}});
        detail::remove_last_back_handler(host);
        host.page_map->erase(page.node);
        if (relayout == PageRelayout::Now) {
            vesk_core::tree_relayout_remove(page.node);
        } else {
            vesk_core::tree_remove_node(page.node);
        }
    });
}

template <typename Route>
void pop_last_page(const NavPageHost<Route>& host, PageRelayout relayout = PageRelayout::Now) {
    if (host.pages->empty()) return;
    PageEntry page = std::move(host.pages->back());
    host.pages->pop_back();
    close_taken_page(host, page, relayout);
}

// The column byte of a page: where a three-pane split puts it.
inline constexpr std::uint8_t kSidebarColumn = 0;
inline constexpr std::uint8_t kContentListColumn = 1;
inline constexpr std::uint8_t kDetailColumn = 2;

// A "vesk.nav_page" node under the view's node; the page fills what the
// view's layout gives it. Content pages go to the detail column; the
// view's own sidebar and middle-column pages name theirs, or a split would
// draw the sidebar in the page's pane.
//
// The backend tells each page the size its native container gave it (a
// split that hides its sidebar when narrow gives the page the whole
// width); that size goes into the page map, which the view's layout
// prefers to its own guess, and the page is laid out again. The handler
// is tied to the node, not to an owner: a page lives until its node goes.
inline NodeId nav_page(NodeId nav_node, std::string title, bool flag,
                       const std::shared_ptr<std::map<NodeId, vesk_core::Size>>& page_map,
                       std::uint8_t column = kDetailColumn) {
    const NodeId page = vesk_core::add_node(
        nav_node, "vesk.nav_page",
        std::any(vesk_core::NavPageProps{std::move(title), static_cast<std::uint8_t>(flag), column}),
        std::make_shared<vesk_core::FillLayout>(true, true), {}, true);
    std::weak_ptr<std::map<NodeId, vesk_core::Size>> sizes = page_map;
    vesk_core::tree_add_handler(page, vesk_core::make_node_handler([sizes, page](const vesk_core::NodeEvent& event) {
        const auto* resized = event.get_if<vesk_core::event::Resized>();
        if (resized == nullptr) return;
        const auto map = sizes.lock();
        if (!map) return;
        const vesk_core::Size size{resized->width, resized->height};
        if (auto it = map->find(page); it != map->end() && it->second == size) return;
        (*map)[page] = size;
        vesk_core::tree_relayout_from(page);
    }));
    return page;
}

// For each route, the index of the first row route with an equal key;
// routes without one are skipped.
template <typename Route>
std::vector<std::size_t> route_positions(const std::vector<Route>& routes, const std::vector<Route>& row_routes) {
    std::vector<std::size_t> out;
    if (routes.empty()) return out;
    out.reserve(routes.size());
    const std::unordered_map<std::string, std::size_t> first = first_route_positions(row_routes);
    for (const Route& route : routes) {
        if (auto it = first.find(route_key(route)); it != first.end()) out.push_back(it->second);
    }
    return out;
}

// For each row key, the index of the first page with that key.
inline std::vector<std::size_t> page_positions(const std::vector<std::string>& row_keys,
                                               const std::vector<PageEntry>& pages) {
    std::vector<std::size_t> out;
    for (const std::string& key : row_keys) {
        for (std::size_t j = 0; j < pages.size(); ++j) {
            if (pages[j].key == key) {
                out.push_back(j);
                break;
            }
        }
    }
    return out;
}

template <typename Test>
std::pair<std::vector<PageEntry>, std::vector<PageEntry>> partition_pages(std::vector<PageEntry>& pages, Test test) {
    std::pair<std::vector<PageEntry>, std::vector<PageEntry>> out;
    for (PageEntry& page : pages) (test(page) ? out.first : out.second).push_back(std::move(page));
    pages.clear();
    return out;
}

// The entries at `positions`, in that order, each taken out of its slot.
// Positions that are no permutation of distinct slots (equal route keys can
// name one page twice) answer none and take nothing.
inline std::optional<std::vector<PageEntry>> take_pages_in_order(std::vector<std::optional<PageEntry>>& pages,
                                                                 const std::vector<std::size_t>& positions) {
    std::vector<bool> seen(pages.size(), false);
    for (std::size_t position : positions) {
        if (position >= pages.size() || seen[position] || !pages[position]) return std::nullopt;
        seen[position] = true;
    }
    std::vector<PageEntry> out;
    out.reserve(positions.size());
    for (std::size_t position : positions) {
        out.push_back(std::move(*pages[position]));
        pages[position].reset();
    }
    return out;
}

// The route an empty stack should show: `initial` when it is a row route
// (the first with an equal key), else the first row route; none without
// rows.
template <typename Route>
std::optional<Route> default_route_chooser(const std::optional<Route>& initial, const std::vector<Route>& rows) {
    if (rows.empty()) return std::nullopt;
    if (initial) {
        const std::string key = route_key(*initial);
        for (const Route& r : rows)
            if (route_key(r) == key) return r;
    }
    return rows.front();
}

// The stack that shows `route`: empty for the default route.
template <typename Route>
std::vector<Route> stack_for(const Route& route) {
    if (is_default_route(route)) return {};
    return {route};
}

// Shows the page of the route with `key`; see the file comment. Called
// untracked by every reaction that wants a route shown.
template <typename Route>
void nav_gate_effect(const std::shared_ptr<NavPageHost<Route>>& host_ptr, const std::string& key) {
    NavPageHost<Route>& host = *host_ptr;
    if (*host.current_key && **host.current_key == key) return;
    const std::uint8_t p = *host.presentation;
    const bool tabbed = p == kTabbed || p == kTabbedSecond;
    const bool gate_eligible = p == kStacked && host.content_gating && host.content_presented.has_value();
    // The removal is laid out with what follows: the new page, or the
    // empty content area below.
    const bool removed = p <= kStacked && !host.pages->empty();
    // The next page takes the native slot of the one it replaces; until the
    // backend reports its size, it has the size the backend gave that one,
    // so that it is never first laid out at the layout's guess.
    std::optional<vesk_core::Size> slot_size;
    if (removed) {
        if (auto it = host.page_map->find(host.pages->back().node); it != host.page_map->end()) slot_size = it->second;
        pop_last_page(host, PageRelayout::AfterNextPage);
    }
    host.current_key->reset();

    auto clear_selection = [&] {
        if (removed) detail::request_relayout();
        detail::select_sidebar_row(host, std::nullopt);
    };

    if (key.empty()) {
        if (*host.content_layer) {
            *host.content_layer = false;
            detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{false}});
            detail::remove_last_back_handler(host);
        }
        bool close;
        if (host.middle_column) {
            close = p == kStacked && host.content_gating;
        } else {
            close = p == kStacked || (p == kSideBySide && host.wide && !host.wide->get_untracked());
        }
        if (close && host.content_presented && host.content_presented->get_untracked()) {
            host.content_presented->set(false);
        }
        clear_selection();
        return;
    }

    std::optional<Route> found;
    std::size_t row = 0;
    for (std::size_t i = 0; i < host.row_routes->size(); ++i) {
        if (route_key((*host.row_routes)[i]) == key) {
            found = (*host.row_routes)[i];
            row = i;
            break;
        }
    }
    if (!found) {
        clear_selection();
        return;
    }
    const Route route = *found;
    if (host.select) (*host.select)(route);
    const auto row_index = static_cast<std::int64_t>(row);

    for (std::size_t j = 0; j < host.pages->size(); ++j) {
        if ((*host.pages)[j].key != key) continue;
        detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::SelectPage{j}});
        *host.current_key = key;
        detail::select_sidebar_row(host, row_index);
        return;
    }

    const std::string fallback_title = row < host.row_titles->size() ? (*host.row_titles)[row] : std::string();
    bool flag_built = false;
    std::optional<std::string> title;
    std::optional<vesk_core::Text> title_source;
    if (host.middle_column) {
        const bool accepted = !host.route_predicate || (*host.route_predicate)(route);
        const bool gated = gate_eligible && accepted;
        if (gated && !*host.content_layer) {
            *host.content_layer = true;
            detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{true}});
            detail::push_back_handler(host, [path = host.path](std::uint8_t) { (void)path; });
        }
        if (gate_eligible && !accepted && *host.content_layer) {
            *host.content_layer = false;
            detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{false}});
            detail::remove_last_back_handler(host);
        }
        if (gated) {
            if (!host.content_presented) vesk_process::fatal("gated implies Some");
            if (!host.content_presented->get_untracked()) {
                if (removed) detail::request_relayout();
                detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{true}});
                *host.current_key = key;
                detail::select_sidebar_row(host, row_index);
                return;
            }
            flag_built = true;
        }
        if (accepted && host.title_override) {
            title = host.title_override->resolve_untracked();
            title_source = host.title_override;
        }
    }
    if (!title) {
        if (std::optional<vesk_core::Text> cached = host.model ? host.model->page_title_for(key) : std::nullopt) {
            title = cached->resolve_untracked();
            title_source = std::move(cached);
        } else {
            title = fallback_title;
        }
    }
    const bool page_flag = host.model && host.model->page_flag_for(key);
    const NodeId page = nav_page(host.nav_node, *title, page_flag, host.page_map);
    if (slot_size) (*host.page_map)[page] = *slot_size;
    if (!tabbed) {
        if (flag_built && host.content_presented) {
            detail::push_back_handler(host, [binding = *host.content_presented](std::uint8_t) { binding.set(false); });
        } else {
            detail::push_back_handler(host, [action = host.back_action](std::uint8_t) {
                if (action) (*action)();
            });
        }
        detail::nav_send(host.nav_node,
                         vesk_core::NavUpdate{vesk_core::NavUpdate::PagePushed{*title, static_cast<std::uint8_t>(page_flag)}});
    }
    const vesk_reactive::OwnerKey owner =
        vesk_reactive::with_owner(host.page_owner, [] { return vesk_reactive::Owner::create(); });
    auto page_button_state = std::make_shared<std::uint8_t>(2);
    const PageBuilder<Route> builder = host.content_builder ? host.content_builder
                                       : host.model         ? host.model->page_builder_for(key)
                                                            : nullptr;
    if (builder) {
        // The page owns the toolbar items declared inside it.
        const ToolbarScope page_scope = scope_in_top_owner(
            make_toolbar_scope(ToolbarScopeRecord{page, host.nav_node, nullptr, ToolbarScopeRecord::kScopeActive,
                                                  kContentPageScopeMode}));
        // Content that throws as it is built takes its page back out, as
        // a removal would: a node, a back handler and a pushed native page
        // outside the page list would stay beside every later page (a tab
        // index would name the wrong one) and answer the next back.
        try {
            vesk_reactive::with_owner(owner, [&] {
                auto build = [&] {
                    with_toolbar_scope(page_scope, [&] {
                        if (BoxedPiece content = (*builder)(route)) build_boxed(std::move(content), page);
                    });
                };
                if (host.scope_frame) {
                    with_nav_scope(*host.scope_frame, build);
                } else {
                    build();
                }
            });
        } catch (...) {
            detail::dispose_page_owner_then(owner, [&] {
                if (!tabbed) {
                    detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}});
                    detail::remove_last_back_handler(host);
                }
                host.page_map->erase(page);
                vesk_core::tree_relayout_remove(page);
            });
            throw;
        }
    }
    host.pages->push_back(PageEntry{key, owner, page, page_button_state});
    const std::size_t n = host.pages->size() - 1;
    if (tabbed) detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::SelectPage{n}});
    detail::request_relayout();
    if (title_source && title_source->is_reactive()) {
        vesk_reactive::with_owner(owner, [&] {
            vesk_reactive::property_effect_from<std::string>(
                *title, [text = *title_source] { return text.resolve(); },
                [nav = host.nav_node](const std::string& text) {
                    detail::nav_send(nav, vesk_core::NavUpdate{vesk_core::NavUpdate::Title{text}});
                });
        });
    }
    *host.current_key = key;
    detail::select_sidebar_row(host, row_index);
}

// The record the presentation reactions share with the page host.
template <typename Route>
struct NavController {
    using Chooser = std::shared_ptr<const std::function<std::optional<Route>(const std::vector<Route>&)>>;

    NavController(std::shared_ptr<NavPageHost<Route>> host, vesk_reactive::Signal<std::uint8_t> presentation)
        : host(std::move(host)), presentation_signal(presentation) {}

    std::shared_ptr<NavPageHost<Route>> host;
    vesk_reactive::Signal<std::uint8_t> presentation_signal;
    std::shared_ptr<bool> page_button = std::make_shared<bool>(false);
    Chooser chooser;
    bool native_drawer = false;
};

namespace detail {

// The top route of the stack, the default route when it is empty.
template <typename Stack>
auto top_route(const Stack& path) {
    auto stack = path.get_untracked();
    return stack.empty() ? default_route_of(path) : stack.back();
}

template <typename Stack>
auto top_route_tracked(const Stack& path) {
    auto stack = path.get();
    return stack.empty() ? default_route_of(path) : stack.back();
}

template <typename Route>
void choose_default_when_empty(const NavController<Route>& c) {
    const NavPageHost<Route>& host = *c.host;
    if (!route_key(top_route(host.path)).empty() || !c.chooser) return;
    const std::vector<Route> rows = *host.row_routes;
    if (std::optional<Route> chosen = (*c.chooser)(rows)) host.path.set(stack_for(*chosen));
}

inline bool sidebar_based(std::uint8_t p) { return p == kSideBySide || p == kStacked; }

}  // namespace detail

// Moves pages, back handlers and the current key from the presentation the
// cell held to `p`. Runs untracked.
template <typename Route>
void nav_effect(const NavController<Route>& c, std::uint8_t p) {
    NavPageHost<Route>& host = *c.host;
    const std::shared_ptr<NavPageHost<Route>>& host_ptr = c.host;
    const std::uint8_t prev = std::exchange(*host.presentation, p);
    *c.page_button = p == kSideBySide && !c.native_drawer;
    c.presentation_signal.set(p);

    if (!detail::sidebar_based(prev) && detail::sidebar_based(p)) {
        const std::optional<std::string> key = *host.current_key;
        auto [kept, dropped] = partition_pages(*host.pages, [&](const PageEntry& page) { return key && page.key == *key; });
        *host.pages = std::move(kept);
        for (const PageEntry& page : dropped) dispose_page(host, page);
        host.back_handlers->clear();
        if (key) {
            detail::push_back_handler(host, [action = host.back_action](std::uint8_t) {
                if (action) (*action)();
            });
        }
        detail::request_relayout();
    }
    if (detail::sidebar_based(prev) && !detail::sidebar_based(p)) {
        const std::vector<Route> rows = *host.row_routes;
        for (const Route& route : rows) nav_gate_effect(host_ptr, route_key(route));
        nav_gate_effect(host_ptr, route_key(detail::top_route(host.path)));
    }
    if (!(p == kStacked && !host.middle_column)) {
        detail::choose_default_when_empty(c);
        if (host.middle_column && *host.current_key && host.select) {
            const std::vector<Route> rows = *host.row_routes;
            for (const Route& route : rows) {
                if (route_key(route) == **host.current_key) {
                    (*host.select)(route);
                    break;
                }
            }
        }
    }
    bool rebuild_check = true;
    if (host.content_gating && host.content_presented) {
        if (p == kStacked) {
            std::optional<Route> current;
            if (*host.current_key) {
                for (const Route& route : *host.row_routes) {
                    if (route_key(route) == **host.current_key) {
                        current = route;
                        break;
                    }
                }
            }
            if (current && (!host.route_predicate || (*host.route_predicate)(*current))) {
                rebuild_check = false;
                if (!*host.content_layer) {
                    *host.content_layer = true;
                    detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::ContentLayer{true}});
                }
                host.back_handlers->clear();
                detail::push_back_handler(host, [path = host.path](std::uint8_t) { (void)path; });
                if (host.content_presented->get_untracked()) {
                    detail::push_back_handler(host,
                                              [binding = *host.content_presented](std::uint8_t) { binding.set(false); });
                } else if (!host.pages->empty()) {
                    PageEntry page = std::move(host.pages->back());
                    host.pages->pop_back();
                    detail::dispose_page_owner_then(page.owner, [&] {
                        detail::nav_send(host.nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}});
                        host.page_map->erase(page.node);
                        vesk_core::tree_remove_node(page.node);
                        detail::request_relayout();
                    });
                }
            }
        } else if (p == kSideBySide) {
            *host.content_layer = false;
            const std::optional<std::string> key = *host.current_key;
            if (host.pages->empty()) {
                if (key) {
                    host.current_key->reset();
                    nav_gate_effect(host_ptr, *key);
                }
            } else {
                host.back_handlers->clear();
                detail::push_back_handler(host, [path = host.path](std::uint8_t) { (void)path; });
            }
        }
    }
    if (rebuild_check && detail::sidebar_based(prev) && detail::sidebar_based(p) && *host.current_key) {
        const std::string key = **host.current_key;
        const std::uint8_t button = *c.page_button ? 1 : 0;
        const bool stale = std::any_of(host.pages->begin(), host.pages->end(), [&](const PageEntry& page) {
            return page.key == key && *page.page_button_state != 2 && *page.page_button_state != button;
        });
        if (stale) {
            host.current_key->reset();
            nav_gate_effect(host_ptr, key);
        }
    }
}

// Tells the node whether the top route differs from the default route the
// chooser picks; follows the route stack and the revision signal.
template <typename Route>
void away_from_default_effect(vesk_reactive::Signal<std::uint64_t> revision, const NavController<Route>& c) {
    vesk_reactive::property_effect(
        [revision, path = c.host->path, chooser = c.chooser, rows = c.host->row_routes] {
            vesk_reactive::track_read(revision.key());
            const std::vector<Route> stack = path.get();
            const std::string key = route_key(stack.empty() ? default_route_of(path) : stack.back());
            if (key.empty() || !chooser) return false;
            const std::vector<Route> row_routes = *rows;
            const std::optional<Route> chosen = (*chooser)(row_routes);
            return chosen && route_key(*chosen) != key;
        },
        [nav = c.host->nav_node](const bool& away) {
            detail::nav_send(nav, vesk_core::NavUpdate{vesk_core::NavUpdate::AwayFromDefault{away}});
        });
}

// Follows the application's content-presented binding in the gated stacked
// presentation: true builds the remembered page, false removes it.
template <typename Route>
void content_binding_effect(const std::shared_ptr<NavPageHost<Route>>& host_ptr) {
    if (!host_ptr->content_presented) return;
    vesk_reactive::property_effect(
        [binding = *host_ptr->content_presented] { return binding.get(); },
        [host_ptr](const bool& shown) {
            NavPageHost<Route>& host = *host_ptr;
            if (!host.content_gating || *host.presentation != kStacked || !*host.content_layer) return;
            if (shown) {
                const std::optional<std::string> key = *host.current_key;
                if (key && host.pages->empty()) {
                    host.current_key->reset();
                    nav_gate_effect(host_ptr, *key);
                }
            } else {
                pop_last_page(host);
            }
        });
}

// A stack page's back action: byte 1 means the native view already popped
// the page, so the page's own pop is suppressed once; either way the page's
// binding turns false, which removes it.
inline NavBackHandler stack_page_back_handler(vesk_reactive::Binding<bool> pushed,
                                              std::shared_ptr<std::uint64_t> pop_suppression) {
    return std::make_shared<const std::function<void(std::uint8_t)>>(
        [pushed, pop_suppression](std::uint8_t byte) {
            if (byte != 0) ++*pop_suppression;
            pushed.set(false);
        });
}

// Shows the page of the top route (the default route of an empty stack)
// whenever its key changes; the first run shows the current one.
template <typename Route>
void top_route_effect(const std::shared_ptr<NavPageHost<Route>>& host) {
    vesk_reactive::property_effect(
        [path = host->path] {
            const std::vector<Route> stack = path.get();
            return route_key(stack.empty() ? default_route_of(path) : stack.back());
        },
        [host](const std::string& key) { nav_gate_effect(host, key); });
}

// Tells the node whether the stack is deeper than its root: not empty, and
// the route predicate (when there is one) accepts the top route.
template <typename Route>
void stack_depth_effect(const std::shared_ptr<NavPageHost<Route>>& host) {
    vesk_reactive::property_effect(
        [path = host->path, predicate = host->route_predicate] {
            const std::vector<Route> stack = path.get();
            return !stack.empty() && (!predicate || (*predicate)(stack.back()));
        },
        [nav = host->nav_node](const bool& deep) {
            detail::nav_send(nav, vesk_core::NavUpdate{vesk_core::NavUpdate::StackDepth{deep}});
        });
}

}  // namespace vesk_pieces
