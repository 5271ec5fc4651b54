// Parenting and removal: where a child node's widget goes for each kind of
// parent, how it leaves again, and the order in which removing a node's
// widget releases what the backend keeps for it.
//
// Records are looked up in their side tables and copied out (shared
// pointers) before any GTK call: adding a tab or pushing a page emits
// signals whose handlers read the same tables.
#include "parenting.h"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "container_records.h"
#include "label_records.h"
#include "navigation_ops.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"
#include "windows.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace detail {

GtkWidget* content_of(GtkWidget* widget) {
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return widget;
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
    if (child != nullptr && GTK_IS_VIEWPORT(child)) return gtk_viewport_get_child(GTK_VIEWPORT(child));
    return child;
}

void remove_cell_child(GtkWidget* cell, GtkWidget* child) {
    vesk_cell_forget_child(cell, child);
    if (gtk_widget_get_parent(child) == cell) gtk_widget_unparent(child);
}

GtkWidget* new_page_container(GtkWidget* child, std::uint64_t page_node) {
    GtkWidget* container = vesk_cell_new();
    vesk_cell_set_pane_mode(container, true);
    gtk_widget_set_overflow(container, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_parent(child, container);
    vesk_cell_set_size_hook(container, [page_node](int width, int height) {
        if (width > 0 && height > 0)
            emit_node_event(page_node, event::Resized{static_cast<double>(width), static_cast<double>(height)});
    });
    return container;
}

}  // namespace detail

namespace {

using detail::container_tables;
using detail::content_of;
using detail::NavContainerRecord;
using detail::NavKind;
using detail::NavPage;
using detail::PaneChild;
using detail::PaneRole;

constexpr const char* kDefaultPageTitle = "Vesk";

std::string page_title(GtkWidget* child) {
    std::optional<std::string> title = container_tables().page_titles.get(child);
    if (!title || title->empty()) return kDefaultPageTitle;
    return *title;
}

// Schedules the page-size report after the current pump, for a container
// that may be gone by then.
void schedule_page_sizes(GtkWidget* container) {
    post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, container, [](gpointer widget) {
        detail::report_page_sizes(GTK_WIDGET(widget), std::nullopt);
    });
}

// --- Navigation menus inside navigation containers --------------------------------------

// A tab view takes the menu's keys and titles for its tabs; a view stack
// keeps the titles and icons for its pages and switcher. Containers of
// the other kinds pass the menu on to their own ancestors.
bool offer_menu(const NavContainerRecord& record, const detail::NavMenuRowLists& rows,
                const std::vector<std::string>& keys) {
    if (record.kind == NavKind::TabView && record.tab) {
        detail::set_tab_titles(*record.tab, rows.node, keys, rows.titles);
        return true;
    }
    if (record.kind == NavKind::ViewStack && record.view_stack) {
        std::vector<std::string> icons;
        icons.reserve(rows.icons.size());
        for (const auto& icon : rows.icons) icons.push_back(icon.value_or(std::string()));
        *record.view_stack->titles->borrow_mut() = rows.titles;
        *record.view_stack->icons->borrow_mut() = std::move(icons);
        *record.view_stack->menu_node = rows.node;
        return true;
    }
    return false;
}

void hand_menu_to_container(GtkWidget* parent, GtkWidget* menu) {
    auto& tables = container_tables();
    std::optional<detail::NavMenuRowLists> rows = tables.nav_menu_rows.get(menu);
    if (!rows) return;
    const std::vector<std::string> keys = tables.nav_menu_keys.get(menu).value_or(std::vector<std::string>{});
    for (GtkWidget* at = parent; at != nullptr; at = gtk_widget_get_parent(at)) {
        std::optional<std::shared_ptr<NavContainerRecord>> record = tables.nav_containers.get(at);
        if (record && *record && offer_menu(**record, *rows, keys)) return;
    }
}

// --- Attaching into navigation containers ------------------------------------------------

// Whether the child went in (the tab view's side box counts; it records
// no page).
bool attach_to_navigation(const std::shared_ptr<NavContainerRecord>& record, GtkWidget* child,
                          std::uint64_t index) {
    auto& tables = container_tables();
    const std::uint64_t page_node = tables.nav_page_nodes.get(child).value_or(0);
    const std::string title = page_title(child);
    NavPage page{child, page_node, nullptr};
    switch (record->kind) {
        case NavKind::TabView: {
            if (!record->tab || record->tab->tab_view == nullptr) return false;
            detail::TabRecord& tab = *record->tab;
            if (index == 0) {
                if (tab.side_box == nullptr) return false;
                gtk_box_append(GTK_BOX(tab.side_box), child);
                return true;
            }
            GtkWidget* container = detail::new_page_container(child, page_node);
            *tab.programmatic = true;
            AdwTabPage* tab_page = adw_tab_view_append(tab.tab_view, container);
            std::optional<std::string> key;
            std::optional<std::string> tab_title;
            {
                auto keys = tab.keys.borrow();
                if (index - 1 < keys->size()) key = (*keys)[index - 1];
                auto titles = tab.titles.borrow();
                if (index - 1 < titles->size()) tab_title = (*titles)[index - 1];
            }
            if (key) (*tab.page_keys->borrow_mut())[container] = *key;
            if (tab_title) detail::set_tab_title(tab_page, *tab_title);
            *tab.programmatic = false;
            break;
        }
        case NavKind::ThreePane: {
            if (!record->three_pane) return false;
            const std::uint8_t column = tables.page_columns.get(child).value_or(2);
            const detail::ThreePaneRecord& panes = *record->three_pane;
            GtkWidget* cell = column == 0 ? panes.sidebar_cell : column == 1 ? panes.content_cell : panes.detail_cell;
            if (cell == nullptr) return false;
            gtk_widget_set_parent(child, cell);
            // A route's page coming in while a folded split shows its sidebar
            // instead of the content came from elsewhere than a row (a row
            // closes the sidebar itself): a link from another program, a back
            // step, the application. It is shown, or the navigation would
            // seem to have done nothing.
            if (column == 2 && panes.sidebar_collapsed && panes.sidebar_revealed) detail::toggle_three_pane_sidebar(record);
            break;
        }
        case NavKind::ViewStack: {
            if (!record->view_stack || record->view_stack->stack == nullptr) return false;
            const detail::ViewStackData& stack = *record->view_stack;
            GtkWidget* container = detail::new_page_container(child, page_node);
            const std::string name = fmt::format("p{}", index);
            AdwViewStackPage* stack_page = adw_view_stack_add_named(stack.stack, container, name.c_str());
            if (index == 0) {
                adw_view_stack_page_set_visible(stack_page, FALSE);
                gtk_widget_set_visible(container, FALSE);
                break;
            }
            std::optional<std::string> stack_title;
            std::optional<std::string> icon;
            {
                auto titles = stack.titles->borrow();
                if (index - 1 < titles->size()) stack_title = (*titles)[index - 1];
                auto icons = stack.icons->borrow();
                if (index - 1 < icons->size() && !(*icons)[index - 1].empty()) icon = (*icons)[index - 1];
            }
            if (stack_title) adw_view_stack_page_set_title(stack_page, detail::shown_text(*stack_title).c_str());
            std::optional<std::string> icon_name;
            if (icon) icon_name = asset_icon_name(*icon);
            if (!icon_name) icon_name = blank_icon_name();
            adw_view_stack_page_set_icon_name(stack_page, icon_name ? icon_name->c_str() : nullptr);
            break;
        }
        case NavKind::NavigationView: {
            const detail::NavigationStack& navigation = record->navigation;
            if (!navigation.push) return false;
            GtkWidget* pushed = nullptr;
            if (record->pages.empty()) {
                *record->programmatic = true;
                pushed = navigation.push(child, title);
                *record->programmatic = false;
            } else {
                // A later page: a header bar without title buttons above the
                // page container (libadwaita 1.2 has no toolbar view). It
                // shows the page's title, as a navigation page's header does:
                // left to itself it would show the window's.
                GtkWidget* container = detail::new_page_container(child, page_node);
                tables.navigation_view_pages.insert(child, container);
                GtkWidget* header = adw_header_bar_new();
                adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), adw_window_title_new(title.c_str(), nullptr));
                adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
                adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(header), FALSE);
                GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
                gtk_box_append(GTK_BOX(box), header);
                gtk_widget_set_vexpand(container, TRUE);
                gtk_box_append(GTK_BOX(box), container);
                *record->programmatic = true;
                pushed = navigation.push(box, title);
                *record->programmatic = false;
            }
            if (pushed == nullptr) return false;
            page.navigation_page = pushed;
            break;
        }
    }
    record->pages.push_back(page);
    return true;
}

// --- Split views and inspectors --------------------------------------------------------------

std::uint8_t chosen_pane(const std::optional<PaneRole>& role, std::uint64_t index) {
    if (role && role->role != detail::kAutomaticPane) return role->role == detail::kEndPane ? 1 : 0;
    return index == 1 ? 1 : 0;
}

std::uint64_t recorded_key(const std::optional<PaneRole>& role) {
    return role && role->role != detail::kAutomaticPane ? role->key : 0;
}

void attach_to_panes(std::vector<PaneChild>& attached, GtkWidget* start, GtkWidget* end, GtkWidget* child,
                     const std::optional<PaneRole>& role, std::uint64_t index) {
    const std::uint8_t pane = chosen_pane(role, index);
    GtkWidget* cell = pane == 1 ? end : start;
    if (cell == nullptr) return;
    gtk_widget_set_parent(child, cell);
    attached.push_back({recorded_key(role), pane, child});
}

// A keyed child leaves the pane its role names and takes every entry of
// its key with it; a child of the automatic role (key 0, shared by all of
// them) leaves the pane it was put into and only its own entry goes.
void detach_from_panes(std::vector<PaneChild>& attached, GtkWidget* start, GtkWidget* end, GtkWidget* child,
                       const std::optional<PaneRole>& role) {
    const std::uint64_t key = recorded_key(role);
    std::uint8_t pane = chosen_pane(role, 0);
    auto own = std::find_if(attached.begin(), attached.end(), [&](const PaneChild& c) { return c.child == child; });
    if (own != attached.end()) pane = own->pane;
    if (GtkWidget* cell = pane == 1 ? end : start; cell != nullptr && gtk_widget_get_parent(child) == cell)
        gtk_widget_unparent(child);
    if (key != 0) {
        std::erase_if(attached, [&](const PaneChild& c) { return c.key == key; });
    } else {
        std::erase_if(attached, [&](const PaneChild& c) { return c.child == child; });
    }
}

void schedule_inspector_relayout(GtkWidget* inspector, std::function<void(GtkWidget*)> relayout) {
    if (!relayout) return;
    g_object_ref(inspector);
    auto held = std::shared_ptr<GtkWidget>(inspector, [](GtkWidget* w) { g_object_unref(w); });
    post_idle(G_PRIORITY_DEFAULT_IDLE, [held, relayout = std::move(relayout)] { relayout(held.get()); });
}

// The widget sits in a row of a list view, which looks after its rows'
// focus itself: a focus that leaves a control goes to what the row shows
// in its place.
bool inside_list_row(GtkWidget* widget) {
    for (GtkWidget* at = widget; at != nullptr; at = gtk_widget_get_parent(at)) {
        GtkWidget* parent = gtk_widget_get_parent(at);
        if (parent != nullptr && GTK_IS_LIST_VIEW(parent)) return true;
    }
    return false;
}

// --- Detaching from navigation containers ------------------------------------------------

void detach_from_navigation(const std::shared_ptr<NavContainerRecord>& record, GtkWidget* child) {
    auto& tables = container_tables();
    if (record->kind == NavKind::TabView && record->tab && record->tab->side_box != nullptr &&
        gtk_widget_get_parent(child) == record->tab->side_box) {
        gtk_box_remove(GTK_BOX(record->tab->side_box), child);
        return;
    }
    auto entry = std::find_if(record->pages.begin(), record->pages.end(),
                              [&](const NavPage& page) { return page.child == child; });
    if (entry == record->pages.end()) return;
    GtkWidget* navigation_page = entry->navigation_page;
    record->pages.erase(entry);
    GtkWidget* parent = gtk_widget_get_parent(child);
    switch (record->kind) {
        case NavKind::TabView: {
            if (!record->tab || parent == nullptr || !is_vesk_cell(parent)) return;
            detail::TabRecord& tab = *record->tab;
            // The tab view drops the container when the page closes.
            g_object_ref(parent);
            detail::end_tab_drags(tab);
            *tab.programmatic = true;
            if (tab.tab_view != nullptr) {
                if (AdwTabPage* page = adw_tab_view_get_page(tab.tab_view, parent))
                    adw_tab_view_close_page(tab.tab_view, page);
            }
            tab.page_keys->borrow_mut()->erase(parent);
            detail::remove_cell_child(parent, child);
            *tab.programmatic = false;
            g_object_unref(parent);
            return;
        }
        case NavKind::ThreePane:
            if (parent != nullptr && is_vesk_cell(parent)) detail::remove_cell_child(parent, child);
            return;
        case NavKind::ViewStack:
            if (parent != nullptr && record->view_stack && record->view_stack->stack != nullptr) {
                g_object_ref(parent);
                adw_view_stack_remove(record->view_stack->stack, parent);
                detail::remove_cell_child(parent, child);
                g_object_unref(parent);
            }
            return;
        case NavKind::NavigationView: {
            std::optional<GtkWidget*> container = tables.navigation_view_pages.take(child);
            GtkWidget* holder = container ? *container : parent;
            if (holder != nullptr && is_vesk_cell(holder)) detail::remove_cell_child(holder, child);
            // A later page's header and box go with it.
            if (container) detail::page_stack_drop_closed(*record, navigation_page);
            return;
        }
    }
}

}  // namespace

// --- The toolkit's operations ----------------------------------------------------------

void GtkToolkit::attach_view(const ViewRef& parent_view, const ViewRef& child_view, std::uint64_t index) {
    GtkWidget* parent = widget_of(parent_view);
    GtkWidget* child = widget_of(child_view);
    if (parent == nullptr || child == nullptr || parent == child) return;
    if (GTK_IS_EXPANDER(parent)) {
        gtk_expander_set_child(GTK_EXPANDER(parent), child);
        return;
    }
    // A dialog-style window's content: its dialog is built first.
    detail::build_dialog_window_for_content(parent);

    auto& tables = container_tables();
    if (tables.nav_menu_rows.contains(child)) hand_menu_to_container(parent, child);

    if (auto record = tables.nav_containers.get(parent); record && *record) {
        if (attach_to_navigation(*record, child, index)) schedule_page_sizes(parent);
        return;
    }
    if (auto split = tables.splits.get(parent); split && *split) {
        detail::SplitRecord& record = **split;
        attach_to_panes(record.attached, record.start_cell, record.end_cell, child,
                        tables.split_pane_roles.get(child), index);
        return;
    }
    if (auto inspector = tables.inspectors.get(parent); inspector && *inspector) {
        detail::InspectorRecord& record = **inspector;
        attach_to_panes(record.attached, record.main_cell, record.pane_cell, child,
                        tables.inspector_pane_roles.get(child), index);
        schedule_inspector_relayout(parent, record.relayout);
        return;
    }
    GtkWidget* content = content_of(parent);
    if (content == nullptr || gtk_widget_get_parent(child) != nullptr) return;
    if (GTK_IS_FIXED(content)) {
        gtk_fixed_put(GTK_FIXED(content), child, 0, 0);
        if (auto style = container_style_of(child); style && style->shadow) open_shadow_ancestors(child);
    } else if (is_vesk_cell(content)) {
        gtk_widget_set_parent(child, content);
    }
}

void GtkToolkit::detach_view(const ViewRef& parent_view, const ViewRef& child_view) {
    GtkWidget* parent = widget_of(parent_view);
    GtkWidget* child = widget_of(child_view);
    if (parent == nullptr || child == nullptr) return;
    if (GTK_IS_EXPANDER(parent)) {
        if (gtk_expander_get_child(GTK_EXPANDER(parent)) != child) return;
        // A focus inside the content goes to the disclosure's title, as it
        // does when the disclosure collapses, rather than to nothing.
        detail::hand_focus_from(child, parent);
        gtk_expander_set_child(GTK_EXPANDER(parent), nullptr);
        return;
    }
    auto& tables = container_tables();
    if (auto record = tables.nav_containers.get(parent); record && *record) {
        detach_from_navigation(*record, child);
        return;
    }
    if (auto split = tables.splits.get(parent); split && *split) {
        detail::SplitRecord& record = **split;
        detach_from_panes(record.attached, record.start_cell, record.end_cell, child,
                          tables.split_pane_roles.get(child));
        return;
    }
    if (auto inspector = tables.inspectors.get(parent); inspector && *inspector) {
        detail::InspectorRecord& record = **inspector;
        detach_from_panes(record.attached, record.main_cell, record.pane_cell, child,
                          tables.inspector_pane_roles.get(child));
        return;
    }
    GtkWidget* content = content_of(parent);
    if (content == nullptr || gtk_widget_get_parent(child) != content) return;
    // GTK hands the focus of a widget that leaves the window to the page's
    // or the window's first control, or to nothing: a button that removes or
    // replaces what it sits in sent the next Tab back to the top. A list
    // view's row keeps it on what the row shows next, which is better still.
    if (!inside_list_row(content)) detail::pass_focus_on(child);
    if (GTK_IS_FIXED(content)) {
        gtk_fixed_remove(GTK_FIXED(content), child);
    } else if (is_vesk_cell(content)) {
        detail::remove_cell_child(content, child);
    }
}

void GtkToolkit::remove_view(const ViewRef& view) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    // The widget stays alive through the teardown whatever its parent drops.
    g_object_ref(widget);
    auto& tables = container_tables();
    detail::LabelTables& labels = detail::label_tables();

    // 1. The list item row's content and its registration.
    labels.list_items.take(widget);
    labels.list_item_rows.take(widget);
    // 2. Windows whose content view this is.
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (it->second != widget) {
            ++it;
            continue;
        }
        GtkWindow* window = it->first;
        GtkWidget* content = it->second;
        it = windows_.erase(it);
        detail::close_dialogs_over(window);
        detail::purge_side_tables(GTK_WIDGET(window));
        gtk_window_destroy(window);
        g_object_unref(window);
        g_object_unref(content);
    }
    // The main window goes with its content as well: the core removes it
    // when it tears that window down (a held application's window closed,
    // or the application closing it beside others), and kept, the window
    // stayed on screen empty, where a close no longer reached anyone. Taken
    // here, before the content leaves it below.
    GtkWindow* main_window = nullptr;
    if (widget == content_) {
        if (GtkRoot* root = gtk_widget_get_root(widget); root != nullptr && GTK_IS_WINDOW(root))
            main_window = GTK_WINDOW(g_object_ref(root));
    }
    // 3. The navigation menu's entry keys and row lists.
    tables.nav_menu_keys.take(widget);
    tables.nav_menu_rows.take(widget);
    // Records whose removal does more than forget: taken out before the
    // purge so that their own steps below still find them.
    std::optional<std::shared_ptr<detail::NativeList>> list = tables.lists.take(widget);
    std::optional<std::shared_ptr<detail::NativeTree>> tree = tables.trees.take(widget);
    std::optional<std::shared_ptr<detail::NavMenuRecord>> menu = tables.nav_menus.take(widget);
    std::optional<GtkWidget*> popover = tables.context_popovers.take(widget);
    // 4. Every side table; a cover shown first gives the focus back, while
    // it still knows where that was.
    detail::drop_shown_cover(widget);
    detail::purge_side_tables(widget);
    // 5. Placement and label records.
    detail::toolkit_state().placements.take(widget);
    labels.labels.take(widget);
    // 6. The native list: its data source, model handler and inner widget.
    if (list && *list) {
        detail::NativeList& record = **list;
        if (record.data_source_teardown) record.data_source_teardown();
        if (record.model != nullptr && record.model_handler != 0) g_signal_handler_disconnect(record.model, record.model_handler);
        if (record.inner != nullptr && record.inner != widget) detail::purge_side_tables(record.inner);
    }
    // 7. The native tree.
    tree.reset();
    // 8. The navigation menu's extra widgets.
    if (menu && *menu) {
        if ((*menu)->list_box != nullptr) detail::toolkit_state().nav_menu_row_popovers.remove((*menu)->list_box);
        for (GtkWidget* extra : (*menu)->extra_widgets) {
            if (gtk_widget_get_parent(extra) != nullptr) gtk_widget_unparent(extra);
            g_object_unref(extra);
        }
        (*menu)->extra_widgets.clear();
    }
    // 9. The context-menu popover, closed first: one unparented while open
    // keeps the window's pointer grab, and the window takes no click after.
    if (popover && *popover != nullptr) {
        if (gtk_widget_get_visible(*popover)) gtk_popover_popdown(GTK_POPOVER(*popover));
        if (gtk_widget_get_parent(*popover) != nullptr) gtk_widget_unparent(*popover);
        g_object_unref(*popover);
    }
    // 10. Navigation records.
    tables.nav_containers.take(widget);
    tables.nav_page_nodes.take(widget);
    tables.page_titles.take(widget);
    // 11. Out of its parent.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
        if (ADW_IS_VIEW_STACK(parent)) {
            adw_view_stack_remove(ADW_VIEW_STACK(parent), widget);
        } else if (GTK_IS_FIXED(parent)) {
            gtk_fixed_remove(GTK_FIXED(parent), widget);
        } else if (is_vesk_cell(parent)) {
            detail::remove_cell_child(parent, widget);
        }
    }
    if (main_window != nullptr) {
        detail::close_dialogs_over(main_window);
        detail::purge_side_tables(GTK_WIDGET(main_window));
        gtk_window_destroy(main_window);
        g_object_unref(main_window);
    }
    // 12. The tree's reference goes with its view; only ours is dropped here.
    g_object_unref(widget);
}

ViewRef GtkToolkit::retain_view(const ViewRef& view) { return GtkView::retain(widget_of(view)); }

}  // namespace vesk_toolkit_gtk
