#include "vesk/toolkit_gtk/split_views.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "container_records.h"
#include "paned_handles.h"
#include "split_ops.h"
#include "toolkit_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::NodeEvent;
using namespace detail;

namespace {

int rounded(double v) { return std::isnan(v) ? 0 : vesk_process::saturating_cast<int>(std::round(v)); }

GtkWidget* pane_cell(bool clipped) {
    GtkWidget* cell = vesk_cell_new();
    vesk_cell_set_pane_mode(cell, true);
    if (clipped) gtk_widget_set_overflow(cell, GTK_OVERFLOW_HIDDEN);
    return cell;
}

// The size hook of one side's cell: every node attached to that side hears
// of each new positive size.
// The node of an attached pane: its key, or for a pane of the automatic
// role (recorded without one) the node its role table holds.
std::uint64_t pane_node(const PaneChild& child, vesk_spec::SideTable<PaneRole> ContainerTables::*roles) {
    if (child.key != 0) return child.key;
    auto role = (container_tables().*roles).get(child.child);
    return role ? role->key : 0;
}

template <typename Record>
void watch_side(GtkWidget* cell, std::weak_ptr<Record> weak, std::uint8_t side,
                vesk_spec::SideTable<PaneRole> ContainerTables::*roles) {
    auto last = std::make_shared<std::pair<int, int>>(0, 0);
    vesk_cell_set_size_hook(cell, [weak, side, last, roles](int width, int height) {
        if (width <= 0 || height <= 0 || *last == std::pair{width, height}) return;
        *last = {width, height};
        auto record = weak.lock();
        if (!record) return;
        std::vector<PaneChild> attached = record->attached;
        for (const PaneChild& pane : attached) {
            if (pane.pane != side) continue;
            if (const std::uint64_t node = pane_node(pane, roles); node != 0)
                emit_node_event(node, NodeEvent(vesk_core::event::Resized{double(width), double(height)}));
        }
    });
}

double split_extent(const SplitRecord& record, GtkWidget* of) {
    const bool vertical = gtk_orientable_get_orientation(GTK_ORIENTABLE(record.paned)) == GTK_ORIENTATION_VERTICAL;
    return (vertical ? gtk_widget_get_height(of) : gtk_widget_get_width(of)) - 1.0;
}

// Moves the divider without taking the move for the person's.
void move_divider(SplitRecord& record, int position) {
    record.programmatic_position = true;
    gtk_paned_set_position(GTK_PANED(record.paned), position);
    record.programmatic_position = false;
}

void set_split_position(SplitRecord& record, double extent) {
    move_divider(record, rounded(extent * record.fraction));
    record.position_applied = true;
}

// The divider where the fraction puts it on the split's current extent,
// within the limits the panes' minimums leave, so that GTK has nothing to
// correct on the next allocation.
void place_from_fraction(SplitRecord& record) {
    const double extent = split_extent(record, record.paned);
    if (!(extent > 0)) return;
    int min_position = 0;
    int max_position = 0;
    g_object_get(record.paned, "min-position", &min_position, "max-position", &max_position, nullptr);
    int position = rounded(extent * record.fraction);
    if (min_position <= max_position) position = std::clamp(position, min_position, max_position);
    if (position != gtk_paned_get_position(GTK_PANED(record.paned))) move_divider(record, position);
}

int inspector_end_position(const InspectorRecord& record, int width) {
    return std::max(0, width - rounded(record.pane_width) - 1);
}

// Whether GTK has pushed the divider against its limit because the
// inspector is too narrow for the pane's width beside the main side's
// minimum: that width was never chosen, and a wider window gives the pane
// its own width back.
bool pane_squeezed(const InspectorRecord& record) {
    int min_position = 0;
    int max_position = 0;
    g_object_get(record.paned, "min-position", &min_position, "max-position", &max_position, nullptr);
    const int position = gtk_paned_get_position(GTK_PANED(record.paned));
    const int kept = rounded(record.pane_width);
    if (!record.pane_at_end) return position == max_position && position < kept;
    return position == min_position && gtk_widget_get_width(record.paned) - position - 1 < kept;
}

}  // namespace

GtkWidget* build_split(const std::any& props, std::uint64_t node) {
    const auto* given = std::any_cast<vesk_core::SplitProps>(&props);
    const vesk_core::SplitProps split = given ? *given : vesk_core::SplitProps{};
    auto record = std::make_shared<SplitRecord>();
    record->start_cell = pane_cell(true);
    record->end_cell = pane_cell(true);
    const bool vertical = split.orientation == 1;
    record->paned = gtk_paned_new(vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
    auto* paned = GTK_PANED(record->paned);
    gtk_paned_set_start_child(paned, record->start_cell);
    gtk_paned_set_end_child(paned, record->end_cell);
    gtk_paned_set_resize_start_child(paned, true);
    gtk_paned_set_resize_end_child(paned, true);
    gtk_paned_set_shrink_start_child(paned, false);
    gtk_paned_set_shrink_end_child(paned, false);
    drag_divider_only_while_shown(record->paned);
    GtkWidget* outer = pane_cell(false);
    gtk_widget_set_parent(record->paned, outer);
    record->node = node;
    record->fraction = std::isnan(split.fraction) ? 0.5 : std::clamp(split.fraction, 0.0, 1.0);
    // A negative minimum (or NaN) asks for none; GTK refuses requests below -1.
    record->minimum_pane = split.minimum > 0 ? split.minimum : 0.0;
    const int minimum = rounded(record->minimum_pane);
    for (GtkWidget* cell : {record->start_cell, record->end_cell}) {
        if (vertical)
            gtk_widget_set_size_request(cell, -1, minimum);
        else
            gtk_widget_set_size_request(cell, minimum, -1);
    }

    std::weak_ptr<SplitRecord> weak = record;
    vesk_cell_set_size_hook(outer, [weak, outer](int, int) {
        auto r = weak.lock();
        if (!r) return;
        const double extent = split_extent(*r, outer);
        if (!(extent > 0) || extent == r->allocated_extent) return;
        r->allocated_extent = extent;
        if (!r->position_applied) set_split_position(*r, extent);
        // In the allocation that follows GTK shares the change between the
        // panes, rounding and stopping at their minimums: a divider it moves
        // there is no choice of the person's, and kept as the fraction it
        // would leave a window shrunk and widened again with the split
        // moved (half and half once a pane had stood at its minimum). Once
        // the allocation is done the fraction places the divider again.
        if (r->resizing) return;
        r->resizing = true;
        std::weak_ptr<SplitRecord> later = r;
        post_idle(G_PRIORITY_DEFAULT_IDLE, [later] {
            auto again = later.lock();
            if (!again) return;
            again->resizing = false;
            place_from_fraction(*again);
        });
    });
    watch_side(record->start_cell, weak, 0, &ContainerTables::split_pane_roles);
    watch_side(record->end_cell, weak, 1, &ContainerTables::split_pane_roles);
    connect_signal<GObject*, GParamSpec*>(record->paned, "notify::position", [weak](GObject*, GParamSpec*) {
        auto r = weak.lock();
        if (!r || r->programmatic_position || !r->position_applied || r->resizing) return;
        const double extent = std::max(0.0, split_extent(*r, r->paned));
        if (!(extent > 0)) return;
        const double fraction = std::clamp(gtk_paned_get_position(GTK_PANED(r->paned)) / extent, 0.0, 1.0);
        if (!(std::abs(fraction - r->fraction) > 0.0001)) return;
        r->fraction = fraction;
        emit_node_event(r->node, NodeEvent(vesk_core::event::ValueChanging{fraction}));
    });
    purge_when_finalized(G_OBJECT(outer));
    container_tables().splits.insert(outer, record);
    return outer;
}

void reapply_split_position(GtkWidget* split) {
    auto record = split_record_of(split);
    if (!record) return;
    const double extent = split_extent(*record, record->paned);
    if (extent > 0) set_split_position(*record, extent);
}

GtkWidget* build_inspector(const std::any& props, std::uint64_t) {
    const auto* given = std::any_cast<vesk_core::InspectorProps>(&props);
    const vesk_core::InspectorProps inspector = given ? *given : vesk_core::InspectorProps{};
    auto record = std::make_shared<InspectorRecord>();
    record->pane_width = inspector.pane_width;
    record->pane_shown = inspector.shown != 0;
    record->pane_at_end = inspector.at_start == 0;
    record->pane_cell = pane_cell(true);
    // A pane width below 0 (or NaN) requests no minimum at all.
    const double request = inspector.pane_width > 0 ? std::min(inspector.pane_width, 160.0) : 0.0;
    gtk_widget_set_size_request(record->pane_cell, vesk_process::saturating_cast<int>(std::trunc(request)), -1);
    gtk_widget_set_visible(record->pane_cell, record->pane_shown);
    record->main_cell = pane_cell(true);
    record->paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    auto* paned = GTK_PANED(record->paned);
    const bool at_start = !record->pane_at_end;
    gtk_paned_set_start_child(paned, at_start ? record->pane_cell : record->main_cell);
    gtk_paned_set_end_child(paned, at_start ? record->main_cell : record->pane_cell);
    // The size hook below puts the divider where the pane keeps its width
    // on every allocation; GTK must then leave the start child as placed.
    // A resizing start child would have GTK add the window's change of
    // width on top, so a pane at the start would follow the window (160
    // wide once narrow, most of a wide window) instead of keeping its width.
    gtk_paned_set_resize_start_child(paned, false);
    gtk_paned_set_resize_end_child(paned, true);
    gtk_paned_set_shrink_start_child(paned, false);
    gtk_paned_set_shrink_end_child(paned, false);
    drag_divider_only_while_shown(record->paned);
    focus_shown_side_when_hidden(record->paned);
    GtkWidget* outer = pane_cell(false);
    gtk_widget_set_parent(record->paned, outer);
    if (at_start) gtk_paned_set_position(paned, rounded(record->pane_width));

    std::weak_ptr<InspectorRecord> weak = record;
    // Set while the backend itself moves the divider, so the move is not
    // taken for a user's drag.
    auto positioning = std::make_shared<bool>(false);
    vesk_cell_set_size_hook(outer, [weak, positioning](int width, int) {
        auto r = weak.lock();
        if (!r) return;
        int position = 0;
        if (!r->pane_at_end)
            position = rounded(r->pane_width);
        else if (width >= 1)
            position = inspector_end_position(*r, width);
        else
            return;
        *positioning = true;
        gtk_paned_set_position(GTK_PANED(r->paned), position);
        *positioning = false;
    });
    watch_side(record->main_cell, weak, 0, &ContainerTables::inspector_pane_roles);
    watch_side(record->pane_cell, weak, 1, &ContainerTables::inspector_pane_roles);
    record->relayout = &relayout_inspector;
    connect_signal<GObject*, GParamSpec*>(record->paned, "notify::position", [weak, positioning](GObject*, GParamSpec*) {
        auto r = weak.lock();
        if (!r || *positioning || !r->pane_shown) return;
        if (pane_squeezed(*r)) return;
        // From the divider, not the pane's allocation: the position changes
        // before GTK allocates the panes again, so the cell still has the
        // width from before the move.
        const int position = gtk_paned_get_position(GTK_PANED(r->paned));
        const int width = r->pane_at_end ? gtk_widget_get_width(r->paned) - position - 1 : position;
        if (width > 0) r->pane_width = width;
    });
    purge_when_finalized(G_OBJECT(outer));
    container_tables().inspectors.insert(outer, record);
    return outer;
}

namespace {

GtkWidget* pane_widget(vesk_spec::SideTable<PaneRole> ContainerTables::*table, std::uint8_t role,
                       std::uint64_t node) {
    GtkWidget* fixed = gtk_fixed_new();
    purge_when_finalized(G_OBJECT(fixed));
    (container_tables().*table).insert(fixed, PaneRole{node, role});
    return fixed;
}


}  // namespace

GtkWidget* build_split_pane(const std::any& props, std::uint64_t node) {
    const auto* pane = std::any_cast<vesk_core::SplitPaneProps>(&props);
    return pane_widget(&ContainerTables::split_pane_roles, pane ? pane->role : 0, node);
}

GtkWidget* build_inspector_pane(const std::any& props, std::uint64_t node) {
    const auto* pane = std::any_cast<vesk_core::InspectorPaneProps>(&props);
    return pane_widget(&ContainerTables::inspector_pane_roles, pane ? pane->role : 0, node);
}

void relayout_inspector(GtkWidget* inspector) {
    auto record = inspector_record_of(inspector);
    if (!record) return;
    const int width = gtk_widget_get_width(record->paned);
    const int height = gtk_widget_get_height(record->paned);
    if (width < 1 || height < 1) return;
    const int cell_width = gtk_widget_get_width(record->pane_cell);
    const double pane = record->pane_shown && cell_width > 0 ? cell_width : record->pane_width;
    const double main = std::max(0.0, record->pane_shown ? width - (pane + 1) : double(width));
    std::vector<PaneChild> attached = record->attached;
    for (const PaneChild& entry : attached) {
        const std::uint64_t node = pane_node(entry, &ContainerTables::inspector_pane_roles);
        if (node == 0) continue;
        const double w = entry.pane == 1 ? pane : main;
        emit_node_event(node, NodeEvent(vesk_core::event::Resized{w, double(height)}));
    }
}

namespace detail {

std::shared_ptr<SplitRecord> split_record_of(GtkWidget* widget) {
    if (toolkit_state_if_alive() == nullptr || widget == nullptr) return nullptr;
    return container_tables().splits.get(widget).value_or(nullptr);
}

std::shared_ptr<InspectorRecord> inspector_record_of(GtkWidget* widget) {
    if (toolkit_state_if_alive() == nullptr || widget == nullptr) return nullptr;
    return container_tables().inspectors.get(widget).value_or(nullptr);
}

}  // namespace detail

}  // namespace vesk_toolkit_gtk
