#pragma once
// Split views (two panes at a fraction the user can drag) and inspectors
// (a side pane of a kept width beside the main content): a GtkPaned inside
// an outer pane-mode VeskCell, with a pane-mode VeskCell on each side.

#include <any>
#include <cstdint>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Props of the wrong type give the defaults (fraction 0.5, minimum 80,
// horizontal; pane 280 wide, hidden, at the end).
GtkWidget* build_split(const std::any& props, std::uint64_t node);
GtkWidget* build_inspector(const std::any& props, std::uint64_t node);
// "vesk.split_pane" and "vesk.inspector_pane": a plain GtkFixed with its
// role and node kept.
GtkWidget* build_split_pane(const std::any& props, std::uint64_t node);
GtkWidget* build_inspector_pane(const std::any& props, std::uint64_t node);

// Tells every node attached to an inspector its size: pane-side nodes the
// pane's width, main-side nodes the rest, both the full height.
void relayout_inspector(GtkWidget* inspector);

// The split's divider from its stored fraction, when the paned has room.
void reapply_split_position(GtkWidget* split);

}  // namespace vesk_toolkit_gtk
