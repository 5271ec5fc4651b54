// The view's build, over boxed routes: the navigation view's templates are
// instantiated for `AnyRoute` once, in this file and those named in
// any_route_instances.h, instead of in each file that builds a view.

#include "any_route_instances.h"

namespace vesk_pieces {

namespace detail {

// Builds the whole view in a fixed order: the presentation is decided, a stored route restored,
// the nav node and its pages made, the host filled in, and only then are the effects created. The
// host is shared by the pages, the controller and the effects, so a field they need must be set
// before the first effect.
NavBuiltView build_nav(Nav<AnyRoute> nav, NodeId parent) {
    using Route = AnyRoute;
    using vesk_core::Cap;
    using vesk_core::CapSupport;
    // Taken at the start, because the host's pages and the cleanup of the route handler both
    // belong to the owner that is current here.
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::current();
    vesk_reactive::Signal<std::uint64_t> revision(std::uint64_t{0});
    const NodeId root = vesk_core::root_node();
    NavPresentationInputs inputs;
    inputs.caps = NavCapabilities::ask();
    inputs.style = nav.style;
    inputs.presentation_override = nav.presentation_override;
    inputs.documents = nav.documents.has_value();

    // Model and the first rows, without subscribing.
    const std::shared_ptr<const NavModel<Route>> model = nav.make_model();
    NavRows<Route> rows = vesk_reactive::untrack([&] { return model->flatten(); });
    inputs.rows = rows.size();
    inputs.size = vesk_core::size_class_untracked(root);
    const NavPresentationDecision d = decide_nav_presentation(inputs);
    const NavCapabilities& caps = inputs.caps;
    // A byte of 0 to 3 fixes the presentation. A larger one is no override, and only then may the
    // presentation follow the window's size further down.
    const bool has_override = nav.presentation_override <= 3;
    const bool drawer_native = caps.drawer == CapSupport::Native;
    const std::uint8_t p = d.presentation;

    auto host = std::make_shared<NavPageHost<Route>>(nav.path);
    *host->presentation = p;
    vesk_reactive::Signal<std::uint8_t> presentation_signal(p);
    // Shared with the navigation scope and the controller, so that all of them see one value.
    auto page_button = std::make_shared<bool>(p == kSideBySide && !drawer_native);
    auto content_shown = std::make_shared<bool>(true);
    // Both cells are empty until the pages exist. The layout is handed the same cells when the nav
    // node is added, and so finds the ids once they are filled in.
    auto content_list_page = std::make_shared<std::optional<NodeId>>();
    auto sidebar_page = std::make_shared<std::optional<NodeId>>();

    // The stored route, unless a launch link is about to say where to go.
    // Rows that are still loading (none yet) cannot say whether the stored
    // route is one of them: it waits for the first rows, and meanwhile the
    // empty start is not written over it.
    const std::vector<std::string> keys = route_keys(rows.routes);
    auto waiting_route = std::make_shared<std::optional<Route>>();
    if (nav.restore_key && !vesk_core::has_launch_deep_link()) {
        // With rows a and b, a stored "b" is shown and a stored "c" is dropped; with no rows yet,
        // either one waits. An empty stored key is accepted without looking at the rows.
        if (std::optional<std::string> stored = vesk_core::nav_store_get(*nav.restore_key)) {
            if (std::optional<Route> route = nav.path.parse(*stored);
                route && (stored->empty() || detail::contains(keys, *stored))) {
                nav.path.set(stack_for(*route));
            } else if (route && keys.empty()) {
                *waiting_route = std::move(*route);
            }
        }
    }
    *host->row_routes = rows.routes;
    *host->row_titles = rows.titles;
    const std::optional<Route> initial = nav.initial_route;
    // One chooser serves the back action, the first route, the rows effect and the controller, so
    // that they agree on which route is the default.
    auto chooser = std::make_shared<const std::function<std::optional<Route>(const std::vector<Route>&)>>(
        [initial](const std::vector<Route>& row_routes) { return default_route_chooser(initial, row_routes); });
    vesk_reactive::Signal<std::uint64_t> second_revision(std::uint64_t{0});
    const bool drawer_side_by_side = drawer_native && p == kSideBySide;
    host->back_action = return_to_default<Route>(chooser, host->row_routes, nav.path, drawer_side_by_side);

    // The list gets a column of its own only if there is a builder, the backend has some support
    // for it and the view is not tabbed. Otherwise the builder is used inside the pages.
    const bool middle_column = nav.content_list_builder && caps.content_list != CapSupport::Unsupported &&
                               d.props_presentation != kTabbed;
    if (nav.route_predicate && middle_column) {
        std::optional<Route> current = detail::top_route(nav.path);
        // An empty key means that no route is on top yet, so the test is made on the default that
        // would be chosen. If there is none either, the content counts as shown.
        if (route_key(*current).empty()) current = (*chooser)(rows.routes);
        if (current) *content_shown = (*nav.route_predicate)(*current);
    }

    // The nav node.
    vesk_core::NavProps props;
    props.content_list = middle_column;
    props.content_list_width = nav.content_list_width;
    props.title = nav.title.resolve_untracked();
    props.documents = nav.documents;
    props.automatic = d.automatic;
    props.sidebar_toggle = nav.sidebar_toggle && nav.style != NavStyle::Tabs;
    props.content_shown = *content_shown;
    props.node_flag = nav.node_flag.get();
    props.presentation = d.props_presentation;
    // A width that is no positive finite number keeps the backend's own.
    const std::optional<double> sidebar_width =
        nav.sidebar_width && std::isfinite(*nav.sidebar_width) && *nav.sidebar_width > 0 ? nav.sidebar_width
                                                                                          : std::nullopt;
    props.sidebar_width = sidebar_width;
    // Only a search inside the content travels with the props. The text is read without tracking,
    // so typing does not subscribe whoever builds the view.
    if (nav.search && nav_search_mode(nav.search->mode) == kSearchInContent) {
        props.search = vesk_core::NavSearchField{
            nav.search->binding.get_untracked(),
            nav.search->placeholder ? nav.search->placeholder->get() : std::string()};
    }
    // A backend that shows the split itself without a drawer of its own
    // folds the sidebar away in a narrow window by itself.
    const bool folds = !drawer_native && caps.split == CapSupport::Native && d.props_presentation == kSideBySide;
    // Added before the pages, which need it as their parent. The layout shares its cells with the
    // host, so what is written to them later reaches it without a new layout object.
    const NodeId nav_node = vesk_core::add_node(
        parent, "vesk.nav", std::any(std::move(props)),
        std::make_shared<NavLayout>(NavLayout::state(drawer_side_by_side, host->page_map, host->presentation,
                                                     sidebar_page, content_list_page, content_shown,
                                                     nav.content_list_width, sidebar_width, folds)),
        {}, true);
    if (nav.on_event) {
        vesk_core::register_event_handler(nav_node, [f = nav.on_event](const vesk_core::NodeEvent& e) { (*f)(e); });
    }
    host->nav_node = nav_node;
    const NavScope frame = NavScope::for_view(nav_node, host->page_map, page_button);

    // The sidebar page.
    const std::string title = nav.title.resolve_untracked();
    const NodeId sidebar_page_node = nav_page(nav_node, title, false, host->page_map, kSidebarColumn);
    *sidebar_page = sidebar_page_node;
    // A fixed flag has already gone out with the props. One that can change starts from that same
    // value, and the effect sends the later ones.
    if (!nav.node_flag.is_fixed()) {
        vesk_reactive::property_effect_from<bool>(
            nav.node_flag.get(), [flag = nav.node_flag] { return flag.get_tracked(); },
            [nav_node](const bool& value) { detail::nav_send(nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::NodeFlag{value}}); });
    }

    // The sidebar page's search field and toolbar, owned by the sidebar
    // page inside the toolbar owner active now.
    const ToolbarScope sidebar_scope =
        scope_in_top_owner(make_toolbar_scope(ToolbarScopeRecord{sidebar_page_node, nav_node, nullptr}));
    if (nav.search) {
        NavSearch::attach(nav_node, sidebar_scope, *nav.search);
        vesk_core::register_event_handler(nav_node, [search = *nav.search](const vesk_core::NodeEvent& e) {
            nav_search_event(search, e);
        });
    }
    // Takes the toolbar out of `nav`, which must not be read for it afterwards.
    build_nav_toolbar(sidebar_scope, nav.sidebar_toggle && nav.style != NavStyle::Tabs, nav_node,
                      std::move(nav.toolbar));

    // The sidebar: the sections tree, the view's reorderable list or the
    // backend's menu.
    const CapSupport reorder_support = vesk_core::cap_support(Cap::NavReorder);
    // The backend's menu reorders by itself only with native support. Partial support leads to the
    // view's own list below, and collapsed sections win over both; without any support the menu is
    // built with no reordering.
    const bool handed = nav.reorder && reorder_support == CapSupport::Native && !nav.collapsed_sections;
    auto after_select = after_select_callable(nav_node, drawer_side_by_side);
    // The index of the first row with the top route's key: keys a, b, c and top b give 1. An empty
    // key or one that no row has leaves nothing selected.
    const std::string top_key = route_key(detail::top_route(nav.path));
    std::optional<std::uint32_t> selected;
    if (!top_key.empty()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == top_key) {
                selected = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    const bool content_gating = caps.content_list == CapSupport::Partial && middle_column;
    BoxedPiece sidebar;
    if (nav.collapsed_sections) {
        sidebar = sections_sidebar<Route>(SectionsSidebar<Route>{model, sidebar_row_keys(rows), *nav.collapsed_sections,
                                                                 nav.on_section_toggled, nav.path, after_select,
                                                                 nav.row_marks ? std::optional(nav.row_marks)
                                                                               : std::nullopt,
                                                                 nav.row_progress ? std::optional(nav.row_progress)
                                                                                  : std::nullopt});
    } else if (nav.reorder && reorder_support == CapSupport::Partial) {
        sidebar = reorderable_sidebar<Route>(model, rows, *nav.reorder, nav.path,
                                             nav.row_marks ? std::optional(nav.row_marks) : std::nullopt,
                                             nav.row_progress ? std::optional(nav.row_progress) : std::nullopt);
    } else {
        // Moves the rows away. Code after this point uses `keys` and the host's row routes
        // instead.
        NavMenu<Route> menu{std::move(rows),
                            nav.documents ? keys : std::vector<std::string>{},
                            selected,
                            nav.path,
                            host->row_routes,
                            host->row_titles,
                            host->sidebar_node,
                            host->presentation,
                            nav_node,
                            nav.on_event,
                            nav.on_row_activated,
                            nav.route_predicate,
                            nav.content_presented,
                            after_select,
                            content_gating,
                            handed ? nav.reorder : std::optional<NavReorder<Route>>()};
        menu.model = model;
        sidebar = box_piece(std::move(menu));
    }
    // The column is built inside this view's scope, so that pieces in the sidebar find this nav
    // node and not one further out.
    with_nav_scope(frame, [&] {
        build_boxed(sidebar_column<Route>(std::move(sidebar), nav.sidebar_header, nav.sidebar_footer),
                    sidebar_page_node);
    });

    // The middle column.
    auto list_shown = std::make_shared<std::optional<vesk_reactive::Signal<bool>>>();
    if (middle_column) {
        const NodeId list_page = nav_page(nav_node, title, false, host->page_map, kContentListColumn);
        *content_list_page = list_page;
        *list_shown = vesk_reactive::Signal<bool>(*content_shown);
        // The column owns the toolbar items declared inside it; the empty
        // frame keeps it out of the sidebar's scope.
        const ToolbarScope list_scope =
            scope_in_top_owner(make_toolbar_scope(ToolbarScopeRecord{list_page, nav_node, nullptr}));
        with_nav_scope(NavScope::empty(), [&] {
            with_toolbar_scope(list_scope, [&] {
                // The builder may return an empty piece, and the page then stays without content.
                if (BoxedPiece list = (*nav.content_list_builder)()) build_boxed(std::move(list), list_page);
            });
        });
    }

    const vesk_core::SizeClasses size = vesk_core::size_class_untracked(root);
    vesk_reactive::Signal<bool> wide(size.width != 0 || size.height == 255);

    // Without a middle column the list is shown inside each route's page.
    if (nav.content_list_builder && !middle_column) {
        host->content_builder = content_list_page_builder<Route>(
            ContentPageContext<Route>{model, host->row_routes, host->row_titles, presentation_signal, wide, root,
                                      nav.content_title, nav.content_presented},
            nav.content_list_builder, nav.content_list_width, nav.route_predicate);
    }

    // The page host.
    host->scope_frame = frame;
    host->title_override = nav.content_title;
    host->wide = wide;
    host->middle_column = middle_column;
    host->content_gating = content_gating;
    host->select = sidebar_select_callable<Route>(nav_node, middle_column, nav.route_predicate, content_shown,
                                                  list_shown);
    host->model = model;
    host->page_owner = owner;
    host->content_presented = nav.content_presented;
    host->route_predicate = nav.route_predicate;
    // A stacked view without a middle column may start with no route, showing its sidebar. Any
    // other view would have an empty page beside its rows, so it takes the default one. This comes
    // before the gates and effects, which then start from the chosen route.
    if (middle_column || p != kStacked) {
        if (route_key(detail::top_route(nav.path)).empty()) {
            const std::vector<Route> row_routes = *host->row_routes;
            if (std::optional<Route> chosen = (*chooser)(row_routes)) nav.path.set(stack_for(*chosen));
        }
    }
    if (p == kTabbed || p == kTabbedSecond) {
        for (const std::string& key : keys) nav_gate_effect(host, key);
        // The top route need not be one of the rows, so its key is given a gate as well.
        nav_gate_effect(host, route_key(detail::top_route(nav.path)));
    }

    // The reactions, in order.
    top_route_effect(host);
    if (nav.content_presented) content_binding_effect(host);
    auto toggle_state = std::make_shared<bool>(false);
    // Needed only where the list is shown inside the pages and the caller has a binding for
    // whether content is presented.
    if (nav.content_presented && nav.content_list_builder && !middle_column) {
        sidebar_toggle_effect<Route>(nav.path, *nav.content_presented, presentation_signal, wide, nav.route_predicate,
                                     toggle_state, nav_node);
    }
    auto controller = std::make_shared<NavController<Route>>(host, presentation_signal);
    controller->page_button = page_button;
    controller->chooser = chooser;
    controller->native_drawer = drawer_native;
    // Follows the window's size class, read with tracking in the source function. It starts from
    // `p`, which the view has already been built with, so a size change that leads to the same
    // presentation has nothing to apply.
    if (caps.represent == CapSupport::Native && caps.split == CapSupport::Native && !has_override) {
        vesk_reactive::property_effect_from<std::uint8_t>(
            p,
            [root, kind = d.kind, override_byte = nav.presentation_override, caps] {
                return nav_presentation(kind, override_byte, caps, vesk_core::size_class(root));
            },
            [controller, nav_node](const std::uint8_t& next) {
                // The backend's node is told first, then the view's own state follows.
                detail::nav_send(nav_node, vesk_core::NavUpdate{vesk_core::NavUpdate::Presentation{next}});
                nav_effect(*controller, next);
            });
    } else if (caps.represent == CapSupport::Partial) {
        vesk_core::register_event_handler(nav_node, [controller](const vesk_core::NodeEvent& e) {
            const auto* changed = e.get_if<vesk_core::event::Kind34>();
            if (!changed) return;
            vesk_reactive::untrack([&] { nav_effect(*controller, changed->flag); });
            // The presentation reaches the layout through a plain shared cell, which announces no
            // change, so a new layout has to be asked for.
            vesk_core::tree_relayout();
        });
    }
    SidebarRowsState<Route> rows_state;
    rows_state.model = model;
    rows_state.host = host;
    rows_state.revision = revision;
    // Set under the same condition as the effect below that listens to this signal.
    if (drawer_side_by_side) rows_state.second_revision = second_revision;
    rows_state.chooser = chooser;
    rows_state.keep_page_predicate = nav.keep_page_predicate;
    rows_state.keyed = nav.documents.has_value();
    sidebar_rows_effect(std::move(rows_state));
    // Progress and marks share `revision` with the rows effect, which ties them to changes of the
    // rows.
    if (nav.row_progress) sidebar_progress_effect<Route>(revision, nav.row_progress, host->row_routes, host->sidebar_node);
    if (nav.row_marks) sidebar_marks_effect<Route>(revision, nav.row_marks, host->row_routes, host->sidebar_node);
    vesk_core::register_event_handler(
        nav_node, [toggle_state, handlers = host->back_handlers, presented = nav.content_presented](
                      const vesk_core::NodeEvent& e) { nav_event<Route>(e, toggle_state, handlers, presented); });
    // A folding split shows a way back on a page other than the default
    // one while it is folded.
    if (folds) away_from_default_effect(revision, *controller);
    if (drawer_side_by_side) {
        away_from_default_effect(second_revision, *controller);
        if (!middle_column && nav.content_list_builder) stack_depth_effect(host);
    }

    // The route handler of a view that takes part in navigation.
    if (outside_nav_scope()) {
        register_sidebar("sidebar");
        const std::shared_ptr<std::uint64_t> depth_context = route_depth_context();
        const std::size_t depth = nav_scope_depth();
        // The handler holds the controller, and through it the host. The id is kept so that
        // cleaning up the owner removes the handler together with the view.
        const std::uint64_t id = vesk_core::register_route_handler(std::make_shared<const vesk_core::RouteHandler>(
            nav_route_handler<Route>(controller, depth_context, depth, scope_entries_snapshot())));
        vesk_reactive::on_cleanup(owner, [id] { vesk_core::unregister_nav_handler(id); });
    }

    // The top route, kept under the restore key.
    if (nav.restore_key) {
        vesk_reactive::property_effect(
            [path = nav.path] { return route_key(detail::top_route_tracked(path)); },
            [key = *nav.restore_key, waiting_route](const std::string& top) {
                // While a route waits, nothing is saved: with "b" stored and no rows loaded, the
                // empty start would otherwise replace "b".
                if (!waiting_route->has_value()) vesk_core::nav_store_set(key, top);
            });
    }
    // The first rows decide the waiting route: shown when it is one of them
    // (no row could be chosen before, so nothing the user did is undone),
    // else the route shown now is kept in its place.
    if (waiting_route->has_value()) {
        vesk_reactive::create_effect(
            vesk_reactive::make_shared_fn<void>([model, waiting_route, path = nav.path, key = *nav.restore_key] {
                // Flattened with tracking this time, unlike at the start, so the effect runs again
                // as the model's rows change. Runs without rows do nothing, and so do those after
                // the decision.
                const std::vector<std::string> loaded = route_keys(model->flatten().routes);
                if (loaded.empty() || !waiting_route->has_value()) return;
                const Route route = std::move(**waiting_route);
                // Emptied before the path is set, because the saving effect above skips its write
                // as long as a route waits.
                waiting_route->reset();
                vesk_reactive::untrack([&] {
                    // With "b" waiting and rows a and b, b is shown. With "c" waiting, the key of
                    // the route on top now is written here, as its earlier save was held back.
                    if (detail::contains(loaded, route_key(route))) path.set(stack_for(route));
                    else vesk_core::nav_store_set(key, route_key(detail::top_route(path)));
                });
            }),
            vesk_reactive::kPropertyPriority, std::source_location::current());
    }
    return NavBuiltView{nav_node, controller, d, middle_column, toggle_state};
}

}  // namespace detail

// A view that handles routes is built directly under the caller's owner. Any other gets an owner
// of its own that carries a context marker.
NavBuiltView build_any_nav(Nav<AnyRoute> nav, NodeId parent) {
    if (nav.handles_routes) return detail::build_nav(std::move(nav), parent);
    const vesk_reactive::OwnerKey scoped = vesk_reactive::Owner::create();
    // Provided before the build, since build_nav looks at its navigation scope while it runs.
    // Inside with_owner the new owner is also the current one, so the page owner is this one.
    vesk_reactive::provide_context(scoped, NavContextMarker{});
    return vesk_reactive::with_owner(scoped, [&] { return detail::build_nav(std::move(nav), parent); });
}

}  // namespace vesk_pieces
