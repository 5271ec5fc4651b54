#pragma once
// The navigation split view's configuration: `Nav<Route>` is made from the
// application's route stack signal (the last route is on screen, an empty
// stack shows the default route) and set up through builder operations
// that take the value and return it. Every field starts at its default.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/text.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/nav/nav_model.h"
#include "vesk/pieces/nav_toolbar/nav_search.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename Route>
struct NavBuilt;

template <NavRoute Route>
class Nav : public Decoratable<Nav<Route>> {
public:
    using RouteTest = std::shared_ptr<const std::function<bool(const Route&)>>;
    using PieceFn = std::shared_ptr<const std::function<BoxedPiece()>>;

    explicit Nav(vesk_reactive::Signal<std::vector<Route>> path) : path(path) {}

    // Appends each item as an item entry, in order.
    Nav items(std::vector<NavItem<Route>> added) && {
        for (NavItem<Route>& item : added) entries.push_back(NavEntry<Route>{std::move(item)});
        return std::move(*this);
    }
    // A dynamic group, flattened in place each time the rows are.
    Nav group(typename NavEntry<Route>::Group group) && {
        entries.push_back(NavEntry<Route>{std::move(group)});
        return std::move(*this);
    }
    // The page builder of routes whose item has none; replaces the earlier.
    template <typename F>
    Nav page_builder(F build) && {
        default_page_builder = std::make_shared<const std::function<BoxedPiece(const Route&)>>(std::move(build));
        return std::move(*this);
    }
    // The sidebar column's width; unset keeps the backend's own.
    Nav with_sidebar_width(double width) && {
        sidebar_width = width;
        return std::move(*this);
    }
    Nav with_title(vesk_core::Text text) && {
        title = std::move(text);
        return std::move(*this);
    }

    // Builds the view under `parent` and answers its "vesk.nav" node.
    NodeId build(NodeId parent) &&;
    // The same, answering what the build made for the view's reactions.
    NavBuilt<Route> build_view(NodeId parent) &&;

    // The model of a build: item page builders moved into the key map (a
    // later equal key replaces an earlier one), the entries without them.
    std::shared_ptr<const NavModel<Route>> make_model() const {
        return std::make_shared<const NavModel<Route>>(entries, default_page_builder);
    }

    vesk_reactive::Signal<std::vector<Route>> path;
    std::vector<NavEntry<Route>> entries;
    vesk_core::Text title;
    PageBuilder<Route> default_page_builder;
    std::optional<Route> initial_route;
    NavStyle style = NavStyle::Sidebar;
    std::uint8_t presentation_override = kNoPresentationOverride;
    bool handles_routes = true;
    bool sidebar_toggle = true;
    // The sidebar page's toolbar items, registered in order up to the first
    // absent entry.
    std::vector<std::optional<ToolbarItemsSource>> toolbar;
    std::optional<vesk_core::NavDocuments> documents;
    std::optional<NavSearchConfig> search;
    std::optional<std::string> restore_key;
    std::optional<vesk_core::Text> content_title;
    std::shared_ptr<const std::function<void(const vesk_core::NodeEvent&)>> on_event;
    RouteProgress<Route> row_progress;
    RouteMarks<Route> row_marks;
    std::shared_ptr<const std::function<void(const Route&)>> on_row_activated;
    Source<bool> node_flag{false};
    std::function<BoxedPiece()> sidebar_header;  // called once
    std::function<BoxedPiece()> sidebar_footer;  // called once
    RouteTest keep_page_predicate;
    std::optional<vesk_reactive::Binding<std::set<std::string>>> collapsed_sections;
    std::shared_ptr<const std::function<void(const std::string&, bool)>> on_section_toggled;
    PieceFn content_list_builder;
    double content_list_width = 300.0;
    std::optional<double> sidebar_width;
    RouteTest route_predicate;
    std::optional<vesk_reactive::Binding<bool>> content_presented;
    std::optional<NavReorder<Route>> reorder;
};

}  // namespace vesk_pieces

#include "vesk/pieces/nav/nav_build.h"
