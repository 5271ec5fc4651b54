#pragma once
// List and tree views. Both are a GtkListView in a GtkScrolledWindow whose
// model holds placeholders only; each bound row shows a holder (a VeskCell)
// into which the element tree puts the row's cell node.
//
// The element tree's list callbacks (ListCallbacks), by meaning:
//   row count → row_count; bind cell (row, holder) → bind; unbind cell →
//   unbind; discard holder → release; the cell sizing pair → measure
//   (cell, width), which lays the cell out for the width, and cell_height
//   (cell); the top row → range_changed(row, row, 0); the visible range →
//   scrolled {first, last, remaining}; user scrolled → scroll_reset;
//   decoration row → is_special_row; section header → is_section_header;
//   drop target and move row → move_target and move. row_key stays the
//   tree's own, and the delete and swipe entries stay uncalled (the list
//   offers neither gesture).
// The tree list callbacks (TreeListCallbacks): child count and child key →
//   child_count and child_at; row disabled → unselectable; bind cell
//   (key, holder) → bind_row(holder, key); unbind → unbind; a holder torn
//   down → release; the cell sizing
//   pair → layout_at_width and cell_height; a row's context-menu entries →
//   extra(key) when it holds a list of menu items. Row text, the move guard
//   and the move entry stay uncalled (GtkListView has no typeahead and the
//   tree offers no drags).

#include <any>
#include <cstdint>

#include <gtk/gtk.h>

#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

// The widgets of "vesk.list" and "vesk.tree" nodes (the node's outer widget,
// a GtkScrolledWindow). Props of the wrong type give a placeholder.
GtkWidget* build_list_view(const std::any& props, std::uint64_t node);
GtkWidget* build_tree_view(const std::any& props, std::uint64_t node);

// Applies a list or tree update (ListUpdate, TreeUpdate); widgets without
// their record ignore it.
void apply_list_update(GtkWidget* widget, const std::any& update);
void apply_tree_update(GtkWidget* widget, const std::any& update);

// The list view inside a list or tree node's widget (null for others).
GtkWidget* list_view_of(GtkWidget* widget);

// True while any mapped list still settles: a refresh is queued or a
// visible-range report waits for its first frames.
bool lists_settling();

}  // namespace vesk_toolkit_gtk
