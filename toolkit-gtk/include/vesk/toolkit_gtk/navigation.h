#pragma once
// Navigation containers ("vesk.nav": tab view, three-pane split, view stack
// with its switcher, page stack), their pages ("vesk.nav_page") and the
// sidebar list of "vesk.nav_menu".
//
// libadwaita 1.2 has no navigation view: the page stack is an AdwLeaflet
// that never unfolds. Pushing appends the page and moves forward; popping
// moves back and drops the page once the transition ended. A back by the
// user (the back button of every later page, Alt+Left, the pointer's back
// button, a swipe) is reported to the "vesk.nav" node as a native dismissal.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/tree/props.h"
#include "vesk/toolkit_gtk/container_records.h"

namespace vesk_toolkit_gtk {

GtkWidget* build_nav(const std::any& props, std::uint64_t node);
GtkWidget* build_nav_page(const std::any& props, std::uint64_t node);
// Props of the wrong type give the placeholder label.
GtkWidget* build_nav_menu(const std::any& props, std::uint64_t node);

// --- Tab views --------------------------------------------------------------

struct TabContainer {
    GtkWidget* container = nullptr;
    std::shared_ptr<TabRecord> record;
};
TabContainer build_tab_container(std::uint64_t node, const vesk_core::NavTabConfig& config,
                                 FlagCell programmatic);
// Stores the node for the selection reports and gives every page whose key
// is listed the title at the same index.
void set_tab_titles(TabRecord& record, std::uint64_t node, const std::vector<std::string>& keys,
                    const std::vector<std::string>& titles);
// Appends a page (the child sits in a box of its own) under the key,
// without a report.
AdwTabPage* tab_view_append(TabRecord& record, GtkWidget* child, const std::string& key);
// The page whose box holds `child`, or null.
AdwTabPage* tab_page_of_child(const TabRecord& record, GtkWidget* child);
// Closes the page of `child` without a report.
void tab_view_remove(TabRecord& record, GtkWidget* child);

// --- Page stacks --------------------------------------------------------------

// Appends the page and moves forward to it without a report.
void page_stack_push(NavContainerRecord& record, GtkWidget* child, std::uint64_t node);
// Moves back from the top page without a report; the page leaves the stack
// once the transition ended.
void page_stack_pop(NavContainerRecord& record);
// Whether the top page may be popped (the back gestures follow it).
void page_stack_set_can_pop(NavContainerRecord& record, bool can_pop);
// Takes a page out of the stack at once.
void page_stack_remove(NavContainerRecord& record, GtkWidget* child);

// --- Three-pane split -----------------------------------------------------------

// Schedules the sidebar refresh: the sidebar column shows exactly when it
// is neither hidden nor collapsed, at its remembered width.
void schedule_sidebar_refresh(const std::shared_ptr<NavContainerRecord>& record);

// --- Navigation menus -------------------------------------------------------------

// Selects the row at `index` (none when no such row, or with no index)
// under the menu's flag and stores the selection cell.
void nav_menu_select(NavMenuRecord& record, std::optional<std::uint32_t> index);
// Appends one row per title to the list box, each row its title label
// (the images, trailing texts and row menus are the menu rows' builder's).
void nav_menu_fill_rows(GtkListBox* list_box, const vesk_core::NavMenuRows& rows);

}  // namespace vesk_toolkit_gtk
