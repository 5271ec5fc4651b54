#pragma once
// What parenting and placement share: the widget children go into, the
// removal of a child from a VeskCell, the page containers of navigation
// containers and the report of their pages' sizes.

#include <cstdint>
#include <optional>
#include <utility>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

// The widget children go into: a scrolled window stands for its child, and
// a viewport child for the viewport's own child. Other widgets themselves.
GtkWidget* content_of(GtkWidget* widget);

// Forgets the child's frame in the cell, then unparents it when the cell is
// still its parent.
void remove_cell_child(GtkWidget* cell, GtkWidget* child);

// A pane-mode VeskCell with hidden overflow holding `child`, which reports
// each positive allocation to `page_node` as its size.
GtkWidget* new_page_container(GtkWidget* child, std::uint64_t page_node);

// Tells the node of every page of a navigation container the size its page
// has (`size`: the container's own when known). Nothing for other widgets.
void report_page_sizes(GtkWidget* container, std::optional<std::pair<double, double>> size);

}  // namespace vesk_toolkit_gtk::detail
