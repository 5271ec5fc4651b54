#pragma once
// The sidebar of a navigation view with collapsible sections: a tree of
// sidebar rows in which every section header is a root whose items are its
// children (an item's parent is its section key), so the tree's sections
// are exactly the view's sections. The application keeps which sections
// are collapsed in its `collapsed_sections` binding; the tree expands every
// header whose section key is not in it, and the user's expanding or
// collapsing writes the binding back.
//
// The rows follow the flattened model through the records effect, the
// expanded set through the expanded-sections effect; the selection is the
// item row of the top route (the default route of an empty stack). The
// user's toggles go through the sidebar decoration's section toggle.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/element_id/element_id.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/decorators/sidebar.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/nav/nav_controller.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav/sidebar_callables.h"
#include "vesk/pieces/nav/sidebar_effects.h"
#include "vesk/pieces/nav/sidebar_row_pieces.h"
#include "vesk/pieces/structure/tree_piece.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// The tree's selection: the item key of the top route, read tracked so the
// tree follows the route stack.
template <typename Route>
std::vector<std::string> sidebar_tree_selection(const RouteStack<Route>& path) {
    return {"item:" + route_key(detail::top_route_tracked(path))};
}

template <typename Route>
struct SectionsSidebar {
    std::shared_ptr<const NavModel<Route>> model;
    std::vector<SidebarRow<Route>> initial_rows;
    vesk_reactive::Binding<std::set<std::string>> collapsed;
    std::shared_ptr<const std::function<void(const std::string&, bool)>> on_section_toggled;
    RouteStack<Route> path;
    std::shared_ptr<const std::function<void()>> after_select;
    std::optional<RouteMarks<Route>> marks;
    std::optional<RouteProgress<Route>> progress;
};

// Builds nothing itself: answers the tree piece, its effects created.
template <typename Route>
BoxedPiece sections_sidebar(SectionsSidebar<Route> s) {
    using Row = SidebarRow<Route>;
    using Tree = TreePiece<Row>;
    SidebarRowsSignal<Route> records(std::move(s.initial_rows));
    sidebar_records_effect<Route>(s.model, records);
    vesk_reactive::Signal<std::set<std::string>> expanded(std::set<std::string>{});
    expanded_sections_effect<Route>(s.collapsed, records, expanded);
    const SidebarRowContent<Route> content = sidebar_row_content<Route>(s.marks, s.progress, true);

    Tree tree(std::make_shared<const std::function<std::vector<Row>()>>([records] { return records.get(); }),
              std::make_shared<const std::function<std::string(const Row&)>>([](const Row& r) { return r.key; }),
              std::make_shared<const std::function<std::optional<std::string>(const Row&)>>(
                  [](const Row& r) { return r.section_key; }),
              std::make_shared<const std::function<BoxedPiece(const typename Tree::Handle&)>>(
                  [content](const typename Tree::Handle& h) -> BoxedPiece {
                      return box_piece(FnPiece([h, content](NodeId cell) { return sidebar_tree_row<Route>(h, content, cell); }));
                  }));
    auto piece =
        std::move(tree)
            .sections(true)
            .row_height(RowHeight::fixed(32))
            .expanded(vesk_reactive::Binding<std::set<std::string>>::from_signal(expanded))
            .on_expanded_changed(std::make_shared<const std::function<void(const std::string&, bool)>>(
                [collapsed = s.collapsed, told = s.on_section_toggled](const std::string& key, bool open) {
                    const SectionCallback tell = [told](std::string section, bool expanded) {
                        if (told) (*told)(section, expanded);
                    };
                    sidebar_section_toggle(key, open, collapsed, &tell);
                }))
            .selection(std::make_shared<const std::function<std::vector<std::string>()>>(
                [path = s.path] { return sidebar_tree_selection<Route>(path); }))
            .on_select(std::make_shared<const std::function<void(const std::vector<std::string>&)>>(
                [records, path = s.path, after = s.after_select](const std::vector<std::string>& keys) {
                    sidebar_select<Route>(records, path, after, keys);
                }))
            .title(std::make_shared<const std::function<std::string(const std::string&)>>(
                [records](const std::string& key) { return sidebar_row_title<Route>(records, key); }))
            .element_id(std::make_shared<const std::function<vesk_core::ElementId(const std::string&)>>(
                [](const std::string& key) { return sidebar_row_id(key); }));
    return box_piece(std::move(piece).id(vesk_core::ElementId(ids::kNavSections)).fill(kFillBoth));
}

}  // namespace vesk_pieces
