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
    // The items of one bar of the window. A window can hold several bars
    // (a navigation's and a stack's inside one of its pages), and the core
    // sends each bar's changes on their own, with indices and ids of that
    // bar's list: two bars may both show an item "refresh".
    struct Bar {
        GtkWidget* view = nullptr;  // the bar's view, by identity only
        std::vector<vesk_core::ToolbarItem> items;
        std::unordered_map<std::string, GtkWidget*> widgets;
    };

    // Both boxes and every item widget hold one reference of the record.
    GtkWidget* start_box = nullptr;
    GtkWidget* end_box = nullptr;
    GtkWidget* header_bar = nullptr;
    // In the order each bar first showed an item here; on each side a bar's
    // widgets follow those of the bars before it.
    std::vector<Bar> bars;
    // Raised while the backend changes an item widget itself, so that its
    // handlers stay quiet.
    std::shared_ptr<bool> suppress = std::make_shared<bool>(false);

    // The widget of the first bar that shows an item of this id; null when
    // none does.
    GtkWidget* widget(const std::string& id) const {
        for (const Bar& bar : bars) {
            if (auto it = bar.widgets.find(id); it != bar.widgets.end()) return it->second;
        }
        return nullptr;
    }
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
