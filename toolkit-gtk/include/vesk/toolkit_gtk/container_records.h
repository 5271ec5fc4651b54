#pragma once
// What the backend keeps about its container widgets: the surface style of
// a "vesk.container", the navigation containers with their pages and menus,
// split views, inspectors and their panes. Builders make these records,
// attaching fills their page and node lists, updates rewrite them. Each
// lives in a side table of the thread's backend state until its widget's
// node is removed; the accessors below answer a shared handle or null.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/props.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

// A shared flag between a control's handlers and the backend code that
// writes the control: set while the backend changes it, so the handlers
// report nothing.
using FlagCell = std::shared_ptr<vesk_process::BorrowCell<bool>>;
FlagCell new_flag_cell();
bool flag_is_set(const FlagCell& flag);

// Sets the flag for the life of the guard and clears it afterwards.
class FlagGuard {
public:
    explicit FlagGuard(FlagCell flag);
    ~FlagGuard();
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    FlagCell flag_;
};

// --- Surfaces -------------------------------------------------------------

// The widget's own style provider (on the default display while the record
// lives), the decoration last applied and the size it was applied for.
struct SurfaceRecord {
    GtkCssProvider* provider = nullptr;
    std::string css_class;
    std::string rule;  // the style sheet text last loaded
    SurfaceDecoration decoration;
    double width = 0;
    double height = 0;

    SurfaceRecord() = default;
    SurfaceRecord(const SurfaceRecord&) = delete;
    SurfaceRecord& operator=(const SurfaceRecord&) = delete;
    ~SurfaceRecord();
};

std::shared_ptr<SurfaceRecord> surface_record_of(GtkWidget* widget);
// The container's stored style (what it was built or last re-styled with).
std::optional<vesk_core::ContainerProps> container_style_of(GtkWidget* widget);
// The shadow-container entry: true when the container's shadow opened its
// ancestors' overflow, false when it has no shadow, radius or clip; none
// for containers that never got an entry.
std::optional<bool> shadow_container_entry(GtkWidget* widget);

// --- Tab views --------------------------------------------------------------

struct TabRecord {
    AdwTabBar* tab_bar = nullptr;
    AdwTabView* tab_view = nullptr;
    GtkWidget* side_box = nullptr;
    // A page's child widget to the page's key; filled by attaching.
    std::shared_ptr<vesk_process::BorrowCell<std::unordered_map<GtkWidget*, std::string>>> page_keys;
    // The node the selection reports go to; 0 until the first title update.
    std::shared_ptr<vesk_process::BorrowCell<std::uint64_t>> node_cell;
    FlagCell programmatic;
    vesk_process::BorrowCell<std::vector<std::string>> keys;
    vesk_process::BorrowCell<std::vector<std::string>> titles;
};

// --- Navigation containers --------------------------------------------------

enum class NavContainerKind : std::uint8_t { TabView = 0, ThreePane = 1, ViewStack = 2, PageStack = 3 };

// The three columns of a three-pane split and what their dividers keep.
struct ThreePaneRecord {
    GtkWidget* outer_paned = nullptr;
    GtkWidget* inner_paned = nullptr;
    GtkWidget* sidebar_cell = nullptr;
    GtkWidget* content_cell = nullptr;
    GtkWidget* detail_cell = nullptr;
    std::int32_t sidebar_width = 240;
    std::int32_t content_width = 300;
    bool sidebar_hidden = false;
    bool sidebar_collapsed = false;
    bool content_shown = false;
};

struct ViewStackRecord {
    AdwViewStack* stack = nullptr;
    // Titles and icons a navigation menu handed to the switcher.
    std::shared_ptr<vesk_process::BorrowCell<std::vector<std::string>>> titles;
    std::shared_ptr<vesk_process::BorrowCell<std::vector<std::optional<std::string>>>> icons;
    // The navigation menu whose rows the stack's pages follow; 0 for none.
    std::shared_ptr<vesk_process::BorrowCell<std::uint64_t>> node_cell;
};

// One attached page: its widget, its node and the container's own page
// object for it (a tab page or a stack page), if any.
// In a page stack the page sits in a wrapper of the stack's own (with the
// back button of every later page), may be blocked from popping, and is
// marked leaving from a back navigation until its transition ended.
struct NavPageEntry {
    GtkWidget* child = nullptr;
    std::uint64_t node = 0;
    GObject* page = nullptr;
    GtkWidget* wrapper = nullptr;
    bool can_pop = true;
    bool leaving = false;
};

struct NavContainerRecord {
    NavContainerKind kind = NavContainerKind::ThreePane;
    std::uint64_t node = 0;
    std::shared_ptr<TabRecord> tabs;                // kind TabView
    std::shared_ptr<vesk_process::BorrowCell<ThreePaneRecord>> panes;  // kind ThreePane
    std::shared_ptr<ViewStackRecord> stack;         // kind ViewStack
    AdwLeaflet* leaflet = nullptr;                  // kind PageStack
    vesk_process::BorrowCell<std::vector<NavPageEntry>> pages;
    FlagCell programmatic;
    bool sidebar_shown = false;
};

std::shared_ptr<NavContainerRecord> nav_container_of(GtkWidget* widget);

// A "vesk.nav_page": its node, title and column.
struct NavPageRecord {
    std::uint64_t node = 0;
    std::string title;
    std::uint8_t column = 2;
};
std::optional<NavPageRecord> nav_page_of(GtkWidget* widget);

// --- Navigation menus -------------------------------------------------------

// The selected row as the menu last knew it; the one cell both the user's
// selections and the updates write.
struct NavMenuSelection {
    bool has_selection = false;
    std::uint32_t index = 0;
    friend bool operator==(const NavMenuSelection&, const NavMenuSelection&) = default;
};

struct NavMenuRecord {
    GtkListBox* list_box = nullptr;
    std::uint64_t node = 0;
    vesk_process::BorrowCell<vesk_core::NavMenuRows> rows;
    vesk_process::BorrowCell<std::vector<std::string>> entry_keys;
    std::shared_ptr<vesk_process::BorrowCell<NavMenuSelection>> selection;
    FlagCell programmatic;
};

// Keyed by the scrolled window the builder returns.
std::shared_ptr<NavMenuRecord> nav_menu_of(GtkWidget* widget);

// --- Split views and inspectors -----------------------------------------------

// A node attached to one side of a split or an inspector (0 start or main,
// 1 end or pane).
struct AttachedPane {
    std::uint64_t node = 0;
    std::uint8_t side = 0;
};

struct SplitRecord {
    vesk_process::BorrowCell<std::vector<AttachedPane>> attached;
    GtkWidget* paned = nullptr;
    GtkWidget* start_cell = nullptr;
    GtkWidget* end_cell = nullptr;
    std::uint64_t node = 0;
    double fraction = 0.5;
    double minimum = 80;
    bool position_applied = false;
    bool programmatic_position = false;
};

struct InspectorRecord {
    vesk_process::BorrowCell<std::vector<AttachedPane>> attached;
    GtkWidget* paned = nullptr;
    GtkWidget* main_cell = nullptr;
    GtkWidget* pane_cell = nullptr;
    double pane_width = 280;
    bool pane_at_end = true;
    bool pane_shown = false;
};

std::shared_ptr<SplitRecord> split_record_of(GtkWidget* widget);
std::shared_ptr<InspectorRecord> inspector_record_of(GtkWidget* widget);

// The role and node of a "vesk.split_pane" or "vesk.inspector_pane".
struct PaneRecord {
    std::uint8_t role = 0;
    std::uint64_t node = 0;
};
std::optional<PaneRecord> split_pane_of(GtkWidget* widget);
std::optional<PaneRecord> inspector_pane_of(GtkWidget* widget);

// --- Covers -------------------------------------------------------------------

// The node a cover widget was built for.
std::optional<std::uint64_t> cover_node_of(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk
