#pragma once
// Header bar items: the toolbar items of a window, shown in two boxes of the
// window's header bar (start and end). One record per header bar lives in a
// side table; whoever drops it (the last item going, the window shell's
// teardown, a purge of the header bar) takes both boxes out of the bar.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/toolbar/toolbar_item.h"

namespace vesk_toolkit_gtk {

struct HeaderItemsRecord {
    // Both boxes and every item widget hold one reference of the record.
    GtkWidget* start_box = nullptr;
    GtkWidget* end_box = nullptr;
    GtkWidget* header_bar = nullptr;
    std::vector<vesk_core::ToolbarItem> items;
    std::unordered_map<std::string, GtkWidget*> widgets;
    // Raised while the backend changes an item widget itself, so that its
    // handlers stay quiet.
    std::shared_ptr<bool> suppress = std::make_shared<bool>(false);
};

// The header bar of the window a view lives in: its root must be a window
// whose frame registered a header bar; otherwise null.
GtkWidget* header_bar_of_view(GtkWidget* view);

// The header bar's record, if it shows items.
std::shared_ptr<HeaderItemsRecord> header_items_of(GtkWidget* header_bar);

// Drops the header bar's record, taking both boxes out of the bar and
// releasing the item widgets. The window shell calls it when it tears a
// window down; harmless when the bar has no record.
void remove_header_items(GtkWidget* header_bar);

// A new widget for one item (floating).
GtkWidget* header_item_widget(const vesk_core::ToolbarItem& item, const std::shared_ptr<bool>& suppress);

}  // namespace vesk_toolkit_gtk
