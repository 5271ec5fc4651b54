// Placement: the element tree's frames become widget positions and sizes.
// The backend never lays widgets out itself; children of a VeskCell are
// allocated at their stored frames, children of a GtkFixed are moved and
// sized through their size request, and navigation containers tell their
// pages the size they got.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "container_records.h"
#include "parenting.h"
#include "size_request.h"
#include "toolkit_state.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/view_animations.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;

namespace {

// Half away from zero, saturated to 32 bits; NaN is 0.
int rounded(double value) { return std::isnan(value) ? 0 : vesk_process::saturating_cast<int>(std::round(value)); }
int ceiled(double value) { return std::isnan(value) ? 0 : vesk_process::saturating_cast<int>(std::ceil(value)); }
// A size request is never below 0: GTK refuses anything under -1, so the
// widget would keep its last request, and reads -1 as "none", its natural
// size; a negative size from layout stands for nothing.
int request_side(int value) { return std::max(value, 0); }
// A widget's own size is also no longer than a widget can be drawn. (A
// scroll view's content, the sum of its children, keeps its length, so that
// every child stays within reach.)
int widget_side(int value) { return std::min(request_side(value), detail::kLongestWidgetSide); }

std::shared_ptr<detail::NavContainerRecord> nav_record(GtkWidget* widget) {
    return detail::container_tables().nav_containers.get(widget).value_or(nullptr);
}

void refresh_size_style(GtkWidget* widget, double width, double height) {
    SizeStyleRefresh refresh = *detail::toolkit_state().size_style_refresh.borrow();
    if (refresh) refresh(widget, width, height);
}

void schedule_page_sizes_with(GtkWidget* container, std::pair<double, double> size) {
    g_object_ref(container);
    auto held = std::shared_ptr<GtkWidget>(container, [](GtkWidget* w) { g_object_unref(w); });
    post_idle(G_PRIORITY_DEFAULT_IDLE, [held, size] { detail::report_page_sizes(held.get(), size); });
}

std::pair<double, double> allocated(GtkWidget* widget) {
    if (widget == nullptr) return {0, 0};
    return {static_cast<double>(gtk_widget_get_width(widget)), static_cast<double>(gtk_widget_get_height(widget))};
}

}  // namespace

namespace detail {

void report_page_sizes(GtkWidget* container, std::optional<std::pair<double, double>> size) {
    std::shared_ptr<NavContainerRecord> record = nav_record(container);
    if (!record) return;
    std::pair<double, double> whole{0, 0};
    switch (record->kind) {
        case NavKind::TabView:
            whole = allocated(record->tab ? GTK_WIDGET(record->tab->tab_view) : nullptr);
            break;
        case NavKind::ThreePane:
            whole = allocated(record->three_pane ? record->three_pane->outer_paned : nullptr);
            break;
        case NavKind::ViewStack:
            whole = allocated(record->view_stack ? GTK_WIDGET(record->view_stack->stack) : nullptr);
            break;
        case NavKind::NavigationView:
            whole = size ? *size : allocated(record->navigation.view);
            break;
    }
    const auto [width, height] = whole;
    if (!(width > 0) || !(height > 0)) return;
    auto& tables = container_tables();
    std::vector<std::pair<std::uint64_t, std::pair<double, double>>> reports;
    for (const NavPage& page : record->pages) {
        double page_width = width;
        double page_height = height;
        if (record->kind == NavKind::ThreePane && record->sidebar_shown && record->three_pane) {
            const ThreePaneRecord& panes = *record->three_pane;
            const std::uint8_t column = tables.page_columns.get(page.child).value_or(2);
            const auto shown_width = [](GtkWidget* cell) -> std::optional<double> {
                if (cell != nullptr && gtk_widget_get_visible(cell) && gtk_widget_get_width(cell) > 0)
                    return static_cast<double>(gtk_widget_get_width(cell));
                return std::nullopt;
            };
            if (column == 0) {
                page_width = shown_width(panes.sidebar_cell).value_or(panes.sidebar_width);
            } else if (column == 1) {
                page_width = shown_width(panes.content_cell).value_or(panes.content_width);
            } else if (auto detail_width = shown_width(panes.detail_cell)) {
                page_width = *detail_width;
            } else {
                const double a = panes.sidebar_hidden || panes.sidebar_collapsed ? 0.0 : panes.sidebar_width + 1.0;
                const double b = panes.content_shown ? panes.content_width + 1.0 : 0.0;
                page_width = vesk_process::saturating_cast<int>(std::max(width - a - b, 0.0));
            }
        } else if (auto holder = tables.navigation_view_pages.get(page.child); holder && *holder) {
            if (gtk_widget_get_width(*holder) >= 1 && gtk_widget_get_height(*holder) >= 1) {
                page_width = gtk_widget_get_width(*holder);
                page_height = gtk_widget_get_height(*holder);
            }
        }
        reports.push_back({page.node, {page_width, page_height}});
    }
    record.reset();
    for (const auto& [node, page_size] : reports)
        emit_node_event(node, event::Resized{page_size.first, page_size.second});
}

}  // namespace detail

void GtkToolkit::place_view(const ViewRef& view, Rect frame, const AnimationRef& animation) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    auto& tables = detail::container_tables();
    // Pages take their size from their navigation container.
    if (tables.nav_page_nodes.contains(widget)) return;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent != nullptr && is_vesk_cell(parent)) {
        detail::toolkit_state().placements.insert(widget, Point{frame.x, frame.y});
        vesk_cell_set_child_frame(parent, widget, frame);
        return;
    }
    std::shared_ptr<detail::NavContainerRecord> record = nav_record(widget);
    const bool reports_pages = record && record->kind != detail::NavKind::ThreePane;
    record.reset();
    if (parent != nullptr && GTK_IS_FIXED(parent)) {
        animate_frame(parent, widget, frame, reports_pages ? nullptr : animation);
    } else {
        gtk_widget_set_size_request(widget, widget_side(rounded(frame.width)), widget_side(rounded(frame.height)));
        refresh_size_style(widget, std::isnan(frame.width) ? 0 : frame.width, std::isnan(frame.height) ? 0 : frame.height);
    }
    if (reports_pages)
        schedule_page_sizes_with(widget, {static_cast<double>(rounded(frame.width)), static_cast<double>(rounded(frame.height))});
}

void GtkToolkit::set_size_request(const ViewRef& view, double width, double height) {
    if (GtkWidget* widget = widget_of(view))
        gtk_widget_set_size_request(widget, widget_side(ceiled(width)), widget_side(ceiled(height)));
}

void GtkToolkit::set_outer_size_request(const ViewRef& view, double width, double height) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    GtkWidget* content = detail::content_of(widget);
    if (content == nullptr || content == widget) return;
    gtk_widget_set_size_request(content, request_side(rounded(width)), request_side(rounded(height)));
}

std::optional<double> GtkToolkit::measure_view(const ViewRef& view, std::string_view kind, double width) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !measured_natively(kind)) return std::nullopt;
    const int for_size = width > 0 ? rounded(width) : -1;
    // Measured without the size request placement set: GTK answers no
    // baseline at all for a widget with a height request, so once a field
    // had been placed its row lost the baseline it aligns its caption on.
    const int natural_baseline = detail::without_size_request(widget, [&] {
        int minimum = 0, natural = 0, minimum_baseline = -1, baseline = -1;
        gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, for_size, &minimum, &natural, &minimum_baseline,
                           &baseline);
        return baseline;
    });
    if (natural_baseline < 0) return std::nullopt;
    return static_cast<double>(natural_baseline);
}

}  // namespace vesk_toolkit_gtk
