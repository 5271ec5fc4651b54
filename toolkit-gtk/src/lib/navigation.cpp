// Navigation containers, their pages and the navigation menu's list.
#include "vesk/toolkit_gtk/navigation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "toolkit_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::NodeEvent;

namespace {

constexpr int kSidebarMinimum = 160;
constexpr int kDetailMinimum = 200;
constexpr int kSidebarLimit = 400;
constexpr int kContentLimit = 560;

GtkWidget* pane_cell() {
    GtkWidget* cell = vesk_cell_new();
    vesk_cell_set_pane_mode(cell, true);
    return cell;
}

int minimum_width(GtkWidget* widget) {
    int minimum = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    return minimum;
}

int request_width(GtkWidget* widget) {
    int width = 0;
    gtk_widget_get_size_request(widget, &width, nullptr);
    return std::max(width, 0);
}

// "p" and a decimal n of 1 or more, with an optional "+" after the "p".
std::optional<std::uint64_t> page_number(const char* name) {
    if (name == nullptr) return std::nullopt;
    std::string_view text(name);
    if (text.empty() || text.front() != 'p') return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
    return n;
}

// --- Three-pane split ---------------------------------------------------------------

void report_column(const std::shared_ptr<NavContainerRecord>& record, std::uint8_t column, int width, int height) {
    std::vector<NavPageEntry> pages = *record->pages.borrow();
    for (const NavPageEntry& page : pages) {
        auto info = nav_page_of(page.child);
        if (info && info->column == column)
            emit_node_event(page.node, NodeEvent(vesk_core::event::Resized{double(width), double(height)}));
    }
}

GtkWidget* build_three_pane(const std::shared_ptr<NavContainerRecord>& record, const vesk_core::NavProps& props) {
    ThreePaneRecord panes;
    panes.sidebar_cell = pane_cell();
    gtk_widget_set_overflow(panes.sidebar_cell, GTK_OVERFLOW_HIDDEN);
    gtk_widget_add_css_class(panes.sidebar_cell, "sidebar-pane");
    gtk_widget_set_size_request(panes.sidebar_cell, kSidebarMinimum, -1);

    const std::optional<double> width = props.content_width;
    panes.content_cell = pane_cell();
    const double content_minimum = width ? std::min(*width, 220.0) : 220.0;
    gtk_widget_set_size_request(panes.content_cell,
                                std::isnan(content_minimum) ? 0 : vesk_process::saturating_cast<int>(content_minimum), -1);
    panes.content_shown = width.has_value() && props.content_shown != 0;
    gtk_widget_set_visible(panes.content_cell, panes.content_shown);

    panes.detail_cell = pane_cell();
    gtk_widget_set_size_request(panes.detail_cell, kDetailMinimum, -1);

    panes.inner_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    auto* inner = GTK_PANED(panes.inner_paned);
    gtk_paned_set_start_child(inner, panes.content_cell);
    gtk_paned_set_end_child(inner, panes.detail_cell);
    gtk_paned_set_resize_start_child(inner, false);
    gtk_paned_set_resize_end_child(inner, true);
    gtk_paned_set_shrink_start_child(inner, false);
    gtk_paned_set_shrink_end_child(inner, false);
    const int inner_position =
        width ? (std::isnan(*width) ? 0 : vesk_process::saturating_cast<int>(std::trunc(*width))) : 300;
    gtk_paned_set_position(inner, inner_position);

    panes.outer_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    auto* outer_paned = GTK_PANED(panes.outer_paned);
    gtk_paned_set_start_child(outer_paned, panes.sidebar_cell);
    gtk_paned_set_end_child(outer_paned, panes.inner_paned);
    gtk_paned_set_resize_start_child(outer_paned, false);
    gtk_paned_set_resize_end_child(outer_paned, true);
    gtk_paned_set_shrink_start_child(outer_paned, false);
    gtk_paned_set_shrink_end_child(outer_paned, false);
    gtk_paned_set_position(outer_paned, 240);

    panes.sidebar_width = 240;
    panes.content_width = inner_position;
    GtkWidget* sidebar_cell = panes.sidebar_cell;
    GtkWidget* content_cell = panes.content_cell;
    GtkWidget* detail_cell = panes.detail_cell;
    GtkWidget* inner_paned = panes.inner_paned;
    GtkWidget* outer_paned_widget = panes.outer_paned;
    record->panes = std::make_shared<vesk_process::BorrowCell<ThreePaneRecord>>(std::move(panes));

    GtkWidget* outer = pane_cell();
    gtk_widget_set_parent(outer_paned_widget, outer);

    std::weak_ptr<NavContainerRecord> weak = record;
    vesk_cell_set_size_hook(outer, [weak, inner_paned](int w, int) {
        auto r = weak.lock();
        if (!r || w <= 0) return;
        bool refresh = false;
        {
            auto p = r->panes->borrow_mut();
            if (p->sidebar_hidden) return;
            const int inner_minimum = minimum_width(inner_paned);
            if (p->sidebar_collapsed) {
                if (w >= inner_minimum + p->sidebar_width + 25) {
                    p->sidebar_collapsed = false;
                    refresh = true;
                }
            } else if (w < inner_minimum + request_width(p->sidebar_cell) + 1) {
                p->sidebar_collapsed = true;
                refresh = true;
            }
        }
        if (refresh) schedule_sidebar_refresh(r);
    });
    for (auto [cell, column] : {std::pair{sidebar_cell, std::uint8_t{0}}, {content_cell, std::uint8_t{1}},
                                {detail_cell, std::uint8_t{2}}}) {
        auto last = std::make_shared<std::pair<int, int>>(0, 0);
        vesk_cell_set_size_hook(cell, [weak, column = column, last](int w, int h) {
            if (w <= 0 || h <= 0 || *last == std::pair{w, h}) return;
            *last = {w, h};
            if (auto r = weak.lock()) report_column(r, column, w, h);
        });
    }

    connect_signal<GObject*, GParamSpec*>(outer_paned_widget, "notify::position", [weak](GObject* object, GParamSpec*) {
        auto r = weak.lock();
        if (!r) return;
        GtkPaned* paned = GTK_PANED(object);
        const int position = gtk_paned_get_position(paned);
        if (position > kSidebarLimit) {
            std::weak_ptr<NavContainerRecord> later = r;
            post_idle(G_PRIORITY_DEFAULT_IDLE, [later] {
                if (auto again = later.lock()) {
                    GtkWidget* p = again->panes->borrow()->outer_paned;
                    gtk_paned_set_position(GTK_PANED(p), kSidebarLimit);
                }
            });
            return;
        }
        if (position < kSidebarMinimum) return;
        auto p = r->panes->borrow_mut();
        if (p->sidebar_hidden || p->sidebar_collapsed) return;
        if (position + minimum_width(p->inner_paned) + 1 < gtk_widget_get_width(p->outer_paned))
            p->sidebar_width = position;
    });
    connect_signal<GObject*, GParamSpec*>(inner_paned, "notify::position", [weak](GObject* object, GParamSpec*) {
        auto r = weak.lock();
        if (!r) return;
        const int position = gtk_paned_get_position(GTK_PANED(object));
        auto p = r->panes->borrow_mut();
        const int limit = std::max(p->content_width, kContentLimit);
        if (position > limit) {
            std::weak_ptr<NavContainerRecord> later = r;
            post_idle(G_PRIORITY_DEFAULT_IDLE, [later, limit] {
                if (auto again = later.lock()) {
                    GtkWidget* paned = again->panes->borrow()->inner_paned;
                    gtk_paned_set_position(GTK_PANED(paned), limit);
                }
            });
            return;
        }
        if (!p->content_shown || position < request_width(p->content_cell)) return;
        if (position + kDetailMinimum + 1 < gtk_widget_get_width(p->inner_paned)) p->content_width = position;
    });
    record->kind = NavContainerKind::ThreePane;
    record->sidebar_shown = true;
    return outer;
}

// --- View stack ---------------------------------------------------------------------------

GtkWidget* build_view_stack(const std::shared_ptr<NavContainerRecord>& record) {
    auto stack = std::make_shared<ViewStackRecord>();
    stack->stack = ADW_VIEW_STACK(adw_view_stack_new());
    gtk_widget_set_vexpand(GTK_WIDGET(stack->stack), true);
    GtkWidget* switcher = adw_view_switcher_new();
    adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
    adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), stack->stack);
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(switcher, 6);
    gtk_widget_set_margin_bottom(switcher, 6);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), switcher);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(stack->stack));
    stack->titles = std::make_shared<vesk_process::BorrowCell<std::vector<std::string>>>();
    stack->icons = std::make_shared<vesk_process::BorrowCell<std::vector<std::optional<std::string>>>>();
    stack->node_cell = std::make_shared<vesk_process::BorrowCell<std::uint64_t>>(0);
    FlagCell flag = record->programmatic;
    auto node_cell = stack->node_cell;
    connect_signal<GObject*, GParamSpec*>(stack->stack, "notify::visible-child-name",
                                          [flag, node_cell](GObject* object, GParamSpec*) {
        if (flag_is_set(flag)) return;
        const std::uint64_t target = *node_cell->borrow();
        if (target == 0) return;
        auto n = page_number(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(object)));
        if (!n) return;
        emit_node_event(target, NodeEvent(vesk_core::event::Selected{*n - 1}));
    });
    record->stack = std::move(stack);
    record->kind = NavContainerKind::ViewStack;
    return box;
}

// --- Page stack -------------------------------------------------------------------------------

void update_back_navigation(NavContainerRecord& record) {
    bool can = false;
    {
        auto pages = record.pages.borrow();
        std::size_t staying = 0;
        const NavPageEntry* top = nullptr;
        for (const NavPageEntry& page : *pages)
            if (!page.leaving) {
                ++staying;
                top = &page;
            }
        can = staying > 1 && top != nullptr && top->can_pop;
    }
    adw_leaflet_set_can_navigate_back(record.leaflet, can);
}

// Drops the pages a back navigation left, once no transition shows them.
void drop_leaving_pages(NavContainerRecord& record) {
    std::vector<GtkWidget*> wrappers;
    {
        auto pages = record.pages.borrow_mut();
        for (auto it = pages->begin(); it != pages->end();) {
            if (it->leaving) {
                if (it->wrapper) wrappers.push_back(it->wrapper);
                it = pages->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (GtkWidget* wrapper : wrappers) {
        gtk_overlay_set_child(GTK_OVERLAY(wrapper), nullptr);
        if (gtk_widget_get_parent(wrapper) == GTK_WIDGET(record.leaflet)) adw_leaflet_remove(record.leaflet, wrapper);
    }
    update_back_navigation(record);
}

void drop_leaving_after_transition(const std::shared_ptr<NavContainerRecord>& record) {
    if (adw_leaflet_get_child_transition_running(record->leaflet)) return;
    std::weak_ptr<NavContainerRecord> weak = record;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto r = weak.lock(); r && !adw_leaflet_get_child_transition_running(r->leaflet)) drop_leaving_pages(*r);
    });
}

// The index of the visible page among those staying, or none.
std::optional<std::size_t> visible_index(NavContainerRecord& record) {
    GtkWidget* visible = adw_leaflet_get_visible_child(record.leaflet);
    auto pages = record.pages.borrow();
    for (std::size_t i = 0; i < pages->size(); ++i)
        if ((*pages)[i].wrapper == visible) return i;
    return std::nullopt;
}

GtkWidget* build_page_stack(const std::shared_ptr<NavContainerRecord>& record) {
    record->leaflet = ADW_LEAFLET(adw_leaflet_new());
    adw_leaflet_set_can_unfold(record->leaflet, false);
    adw_leaflet_set_can_navigate_back(record->leaflet, false);
    std::weak_ptr<NavContainerRecord> weak = record;
    connect_signal<GObject*, GParamSpec*>(record->leaflet, "notify::visible-child", [weak](GObject*, GParamSpec*) {
        auto r = weak.lock();
        if (!r || flag_is_set(r->programmatic)) return;
        auto index = visible_index(*r);
        if (!index) return;
        bool went_back = false;
        {
            auto pages = r->pages.borrow_mut();
            for (std::size_t i = *index + 1; i < pages->size(); ++i)
                if (!(*pages)[i].leaving) {
                    (*pages)[i].leaving = true;
                    went_back = true;
                }
        }
        if (!went_back) return;
        update_back_navigation(*r);
        drop_leaving_after_transition(r);
        emit_node_event(r->node, NodeEvent(vesk_core::event::BackRequested{true}));
    });
    connect_signal<GObject*, GParamSpec*>(record->leaflet, "notify::child-transition-running",
                                          [weak](GObject*, GParamSpec*) {
        auto r = weak.lock();
        if (r && !adw_leaflet_get_child_transition_running(r->leaflet)) drop_leaving_pages(*r);
    });
    record->kind = NavContainerKind::PageStack;
    return GTK_WIDGET(record->leaflet);
}

}  // namespace

void page_stack_push(NavContainerRecord& record, GtkWidget* child, std::uint64_t node) {
    if (record.leaflet == nullptr || child == nullptr) return;
    GtkWidget* wrapper = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(wrapper), child);
    const bool later = !record.pages.borrow()->empty();
    if (later) {
        GtkWidget* back = gtk_button_new_from_icon_name("go-previous-symbolic");
        gtk_widget_add_css_class(back, "flat");
        gtk_widget_set_halign(back, GTK_ALIGN_START);
        gtk_widget_set_valign(back, GTK_ALIGN_START);
        gtk_widget_set_margin_start(back, 6);
        gtk_widget_set_margin_top(back, 6);
        AdwLeaflet* leaflet = record.leaflet;
        connect_signal<GtkButton*>(back, "clicked", [leaflet](GtkButton*) {
            if (adw_leaflet_get_can_navigate_back(leaflet)) adw_leaflet_navigate(leaflet, ADW_NAVIGATION_DIRECTION_BACK);
        });
        gtk_overlay_add_overlay(GTK_OVERLAY(wrapper), back);
    }
    AdwLeafletPage* page = adw_leaflet_append(record.leaflet, wrapper);
    record.pages.borrow_mut()->push_back({child, node, G_OBJECT(page), wrapper, true, false});
    {
        FlagGuard guard(record.programmatic);
        adw_leaflet_set_visible_child(record.leaflet, wrapper);
    }
    update_back_navigation(record);
}

void page_stack_pop(NavContainerRecord& record) {
    if (record.leaflet == nullptr) return;
    GtkWidget* previous = nullptr;
    {
        auto pages = record.pages.borrow_mut();
        // The top page a user's back already left is not popped twice.
        auto top = std::find_if(pages->rbegin(), pages->rend(), [](const NavPageEntry& p) { return !p.leaving; });
        if (top == pages->rend()) return;
        auto below = std::find_if(std::next(top), pages->rend(), [](const NavPageEntry& p) { return !p.leaving; });
        if (below == pages->rend()) return;
        top->leaving = true;
        previous = below->wrapper;
    }
    {
        FlagGuard guard(record.programmatic);
        adw_leaflet_set_visible_child(record.leaflet, previous);
    }
    update_back_navigation(record);
    if (!adw_leaflet_get_child_transition_running(record.leaflet)) drop_leaving_pages(record);
}

void page_stack_set_can_pop(NavContainerRecord& record, bool can_pop) {
    if (record.leaflet == nullptr) return;
    {
        auto pages = record.pages.borrow_mut();
        if (pages->empty()) return;
        pages->back().can_pop = can_pop;
    }
    update_back_navigation(record);
}

void page_stack_remove(NavContainerRecord& record, GtkWidget* child) {
    if (record.leaflet == nullptr) return;
    NavPageEntry removed;
    {
        auto pages = record.pages.borrow_mut();
        auto it = std::find_if(pages->begin(), pages->end(), [&](const NavPageEntry& p) { return p.child == child; });
        if (it == pages->end()) return;
        gtk_overlay_set_child(GTK_OVERLAY(it->wrapper), nullptr);
        // A page on its way out stays until its transition ended.
        if (it->leaving) return;
        removed = *it;
        pages->erase(it);
    }
    if (adw_leaflet_get_visible_child(record.leaflet) == removed.wrapper) {
        GtkWidget* previous = nullptr;
        {
            auto pages = record.pages.borrow();
            for (auto it = pages->rbegin(); it != pages->rend(); ++it)
                if (!it->leaving) {
                    previous = it->wrapper;
                    break;
                }
        }
        FlagGuard guard(record.programmatic);
        if (previous) adw_leaflet_set_visible_child(record.leaflet, previous);
    }
    {
        FlagGuard guard(record.programmatic);
        adw_leaflet_remove(record.leaflet, removed.wrapper);
    }
    update_back_navigation(record);
}

void schedule_sidebar_refresh(const std::shared_ptr<NavContainerRecord>& record) {
    std::weak_ptr<NavContainerRecord> weak = record;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        auto r = weak.lock();
        if (!r || !r->panes) return;
        GtkWidget* cell = nullptr;
        GtkWidget* paned = nullptr;
        bool visible = false;
        int width = 0;
        {
            auto p = r->panes->borrow();
            cell = p->sidebar_cell;
            paned = p->outer_paned;
            visible = !p->sidebar_hidden && !p->sidebar_collapsed;
            width = p->sidebar_width;
        }
        gtk_widget_set_visible(cell, visible);
        if (visible) gtk_paned_set_position(GTK_PANED(paned), width);
    });
}

GtkWidget* build_nav(const std::any& props, std::uint64_t node) {
    const auto* nav = std::any_cast<vesk_core::NavProps>(&props);
    auto record = std::make_shared<NavContainerRecord>();
    record->node = node;
    record->programmatic = new_flag_cell();
    GtkWidget* widget = nullptr;
    if (nav && nav->tabs) {
        TabContainer tabs = build_tab_container(node, *nav->tabs, record->programmatic);
        record->tabs = std::move(tabs.record);
        record->kind = NavContainerKind::TabView;
        widget = tabs.container;
    } else if (nav && nav->style >= 2) {
        widget = build_view_stack(record);
    } else if (nav && nav->style == 1) {
        widget = build_page_stack(record);
    } else {
        widget = build_three_pane(record, nav ? *nav : vesk_core::NavProps{});
    }
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(widget));
    state.nav_containers.insert(widget, record);
    return widget;
}

GtkWidget* build_nav_page(const std::any& props, std::uint64_t node) {
    const auto* page = std::any_cast<vesk_core::NavPageProps>(&props);
    GtkWidget* fixed = gtk_fixed_new();
    NavPageRecord record{node, page ? page->title : std::string(), page ? page->column : std::uint8_t{2}};
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(fixed));
    state.nav_pages.insert(fixed, std::move(record));
    return fixed;
}

// --- Navigation menu -------------------------------------------------------------------------

void nav_menu_fill_rows(GtkListBox* list_box, const vesk_core::NavMenuRows& rows) {
    for (const std::string& title : rows.titles) {
        GtkWidget* label = gtk_label_new(title.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_list_box_append(list_box, label);
    }
}

void nav_menu_select(NavMenuRecord& record, std::optional<std::uint32_t> index) {
    FlagGuard guard(record.programmatic);
    GtkListBoxRow* row = index ? gtk_list_box_get_row_at_index(record.list_box, static_cast<int>(std::min<std::uint32_t>(*index, G_MAXINT))) : nullptr;
    if (row != nullptr)
        gtk_list_box_select_row(record.list_box, row);
    else
        gtk_list_box_unselect_all(record.list_box);
    *record.selection->borrow_mut() = NavMenuSelection{index.has_value(), index.value_or(0)};
}

GtkWidget* build_nav_menu(const std::any& props, std::uint64_t node) {
    const auto* menu = std::any_cast<vesk_core::NavMenuProps>(&props);
    if (menu == nullptr) return nullptr;
    auto record = std::make_shared<NavMenuRecord>();
    record->node = node;
    record->list_box = GTK_LIST_BOX(gtk_list_box_new());
    GtkWidget* list = GTK_WIDGET(record->list_box);
    gtk_widget_add_css_class(list, "navigation-sidebar");
    gtk_widget_set_margin_top(list, 4);
    gtk_widget_set_margin_bottom(list, 4);
    gtk_list_box_set_selection_mode(record->list_box, GTK_SELECTION_SINGLE);
    *record->rows.borrow_mut() = menu->rows;
    *record->entry_keys.borrow_mut() = menu->entry_keys;
    record->programmatic = new_flag_cell();
    record->selection = std::make_shared<vesk_process::BorrowCell<NavMenuSelection>>(
        NavMenuSelection{menu->selected.has_value(), menu->selected.value_or(0)});

    // The header function's data is a weak handle of the record, freed
    // with the list box.
    auto* weak_box = new std::weak_ptr<NavMenuRecord>(record);
    gtk_list_box_set_header_func(
        record->list_box,
        +[](GtkListBoxRow* row, GtkListBoxRow*, gpointer data) {
            vesk_process::ffi_guard([&] {
                auto r = static_cast<std::weak_ptr<NavMenuRecord>*>(data)->lock();
                if (!r) return;
                const int index = gtk_list_box_row_get_index(row);
                std::optional<std::string> title;
                {
                    auto rows = r->rows.borrow();
                    if (index >= 0 && static_cast<std::size_t>(index) < rows->section_titles.size())
                        title = rows->section_titles[static_cast<std::size_t>(index)];
                }
                if (!title) {
                    gtk_list_box_row_set_header(row, nullptr);
                    return;
                }
                GtkWidget* header = gtk_list_box_row_get_header(row);
                if (header == nullptr || !GTK_IS_LABEL(header)) {
                    header = gtk_label_new(nullptr);
                    gtk_widget_add_css_class(header, "heading");
                    gtk_widget_add_css_class(header, "dim-label");
                    gtk_label_set_xalign(GTK_LABEL(header), 0);
                    gtk_widget_set_margin_bottom(header, 2);
                    gtk_widget_set_margin_start(header, 4);
                    gtk_list_box_row_set_header(row, header);
                }
                gtk_widget_set_margin_top(header, index == 0 ? 2 : 10);
                gtk_label_set_text(GTK_LABEL(header), title->c_str());
            });
        },
        weak_box, +[](gpointer data) { delete static_cast<std::weak_ptr<NavMenuRecord>*>(data); });

    nav_menu_fill_rows(record->list_box, menu->rows);

    std::weak_ptr<NavMenuRecord> weak = record;
    connect_signal<GtkListBox*, GtkListBoxRow*>(record->list_box, "row-selected", [weak](GtkListBox*, GtkListBoxRow* row) {
        auto r = weak.lock();
        if (!r || flag_is_set(r->programmatic) || row == nullptr) return;
        const int index = gtk_list_box_row_get_index(row);
        if (index < 0) return;
        const auto chosen = static_cast<std::uint32_t>(index);
        {
            // The record's cell is the only memory of the selection: updates
            // write it too, so choosing again the row chosen before a
            // programmatic selection still reports.
            auto cell = r->selection->borrow_mut();
            if (cell->has_selection && cell->index == chosen) return;
            *cell = NavMenuSelection{true, chosen};
        }
        emit_node_event(r->node, NodeEvent(vesk_core::event::Selected{chosen}));
    });
    if (menu->selected) nav_menu_select(*record, menu->selected);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(scrolled));
    state.nav_menus.insert(scrolled, record);
    return scrolled;
}

}  // namespace vesk_toolkit_gtk
