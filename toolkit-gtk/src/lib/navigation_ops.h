#pragma once
// What the navigation builders share with the updates: the tab container,
// the page stack's own state, the three-pane sidebar refresh and the
// navigation menu's rows and selection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "container_records.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"

namespace vesk_toolkit_gtk::detail {

// --- Tab views --------------------------------------------------------------

struct TabContainer {
    GtkWidget* container = nullptr;
    std::shared_ptr<TabRecord> record;
};
// The tab bar over the tab view, with the hidden side box first; the
// record shares `programmatic` with the navigation record.
TabContainer build_tab_container(std::uint64_t node, const vesk_core::NavTabConfig& config, FlagCell programmatic);
// Ends a drag of a tab the user holds, as a release there would, with the
// move it made reported: the bar does not follow its tabs changing under a
// drag (a dragged tab closed went on being dragged, freed, and a drag
// across a reorder dropped another tab), so the program's own removals and
// reorders end it first.
void end_tab_drags(const TabRecord& record);
// The tab page whose page container holds `child`, or null.
AdwTabPage* tab_page_of_child(const TabRecord& record, GtkWidget* child);

// --- Page stacks -------------------------------------------------------------

// Kept per leaflet: the pages on their way out after a back navigation,
// and the pages that may not be popped.
struct PageStackState {
    AdwLeaflet* leaflet = nullptr;
    std::weak_ptr<NavContainerRecord> record;
    std::vector<GtkWidget*> leaving;
    std::unordered_map<GtkWidget*, bool> blocked;
};
std::shared_ptr<PageStackState> page_stack_state_of(GtkWidget* leaflet);

// Moves back from the top page without a report; the page leaves the
// stack once the transition ended.
void page_stack_pop(NavContainerRecord& record);
// Whether the top page may be popped (the back gestures follow it).
void page_stack_set_can_pop(NavContainerRecord& record, bool can_pop);
// A page closed while no pop took it (one below the top) leaves the
// stack at once; left there, going back would show it empty.
void page_stack_drop_closed(NavContainerRecord& record, GtkWidget* page);
// Whether a shown page stack is still sliding from one page to another.
bool page_stacks_sliding();

// --- Three-pane split ------------------------------------------------------------

// On an idle: applies the sidebar state.
void schedule_sidebar_refresh(const std::shared_ptr<NavContainerRecord>& record);
// Wide, the sidebar column shows unless hidden, at its remembered width;
// folded, the content shows alone, or the sidebar alone while revealed.
// The back button shows while folded on a page other than the default.
void apply_three_pane_sidebar(NavContainerRecord& record);
// The sidebar toggle: folded it reveals or closes the sidebar, wide it
// hides or shows it; the pages then hear of their columns' sizes.
void toggle_three_pane_sidebar(const std::shared_ptr<NavContainerRecord>& record);
// Whether the content shows a page other than the default one.
void set_three_pane_away(NavContainerRecord& record, bool away);
// A navigation search field in the content follows the view: a text is
// shown without being reported back, the trigger focuses the field.
void update_nav_search(NavContainerRecord& record, const vesk_core::SearchFieldUpdate& update);

// --- Navigation menus ------------------------------------------------------------

// Selects the row at `index` (none when no such row, or with no index)
// under the menu's flag and stores the selection cell.
void nav_menu_select(NavMenuRecord& record, std::optional<std::uint32_t> index);
// Scrolls the menu's list, once it is laid out, so that its selected row
// shows.
void reveal_selected_row(GtkWidget* list);
// The navigation menus under `root`, in widget order.
std::vector<std::shared_ptr<NavMenuRecord>> nav_menus_in(GtkWidget* root);
// Appends one row per title (a title label, or a box with the row's images
// and trailing text), gives rows with a menu their popover, releases the
// popovers of an earlier filling and keeps the section titles for the
// header function.
void nav_menu_fill_rows(GtkListBox* list_box, const vesk_core::NavMenuRows& rows);
// Fills again the content of each row whose leading or trailing image
// colour follows the theme.
void nav_menu_refresh_colours(GtkListBox* list_box, const vesk_core::NavMenuRows& rows);
// Unparents and releases a list box's row popovers (its side-table entry
// going).
void release_row_popovers(std::vector<GtkWidget*> popovers);

}  // namespace vesk_toolkit_gtk::detail
