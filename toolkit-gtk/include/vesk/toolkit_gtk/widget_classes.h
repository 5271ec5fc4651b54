#pragma once
// The backend's own widget classes:
//   VeskCell   (GtkWidget)      the layout cell that allocates each child at
//                               its stored frame; in pane mode it gives its
//                               children its whole allocation and reports
//                               its size through a hook.
//   VeskFixed  (GtkFixed)       the widget of "vesk.container" nodes.
//   VeskCanvas (GtkDrawingArea) the widget of "vesk.canvas" nodes.
// Each type is registered on the first call of its accessor. Their C++
// instance data is constructed at instance init and destroyed at finalize.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

GType vesk_cell_get_type();
GType vesk_fixed_get_type();
GType vesk_canvas_get_type();

bool is_vesk_cell(GtkWidget* widget);
bool is_vesk_fixed(GtkWidget* widget);
bool is_vesk_canvas(GtkWidget* widget);

// New floating instances.
GtkWidget* vesk_cell_new();
GtkWidget* vesk_fixed_new();
GtkWidget* vesk_canvas_new();

// --- VeskCell --------------------------------------------------------------

using CellSizeHook = std::function<void(int width, int height)>;
using CellLayout = std::function<void(GtkWidget* cell, double width)>;
using CellMeasure = std::function<double(GtkWidget* cell)>;

void vesk_cell_set_pane_mode(GtkWidget* cell, bool pane_mode);
// Replaces the size hook (called in pane mode with each allocation).
void vesk_cell_set_size_hook(GtkWidget* cell, CellSizeHook hook);
// The frame a child is allocated at outside pane mode.
void vesk_cell_set_child_frame(GtkWidget* cell, GtkWidget* child, vesk_core::Rect frame);
void vesk_cell_forget_child(GtkWidget* cell, GtkWidget* child);
// Replaces the sizing pair of a list row holder; when the cell already has a
// width the layout runs at once with it.
void vesk_cell_set_sizing(GtkWidget* cell, CellLayout layout, CellMeasure measure);
// Whether the cell is running its sizing layout right now.
bool vesk_cell_is_laying_out(GtkWidget* cell);

// --- The input record of VeskFixed and VeskCanvas ------------------------

struct InputRecord {
    vesk_core::Insets hit_slop;
    std::optional<std::uint64_t> node;
    bool targetable = false;
};

// The record inside a VeskFixed or VeskCanvas; null for any other widget.
InputRecord* input_record(GtkWidget* widget);

// The pick test: inside when the record is targetable or its node takes
// input, and the point lies in the bounds widened by the hit slop (leading
// and trailing swap sides in a right-to-left layout).
bool input_record_contains(const InputRecord& record, double width, double height, double x,
                           double y, bool right_to_left);

// --- VeskFixed drawing -----------------------------------------------------

struct FixedDecoration;
// The decoration record inside a VeskFixed; null for any other widget.
FixedDecoration* fixed_decoration(GtkWidget* widget);
// GtkFixed's own snapshot of the children, for the decorated snapshot.
void vesk_fixed_snapshot_children(GtkWidget* fixed, GtkSnapshot* snapshot);

}  // namespace vesk_toolkit_gtk
