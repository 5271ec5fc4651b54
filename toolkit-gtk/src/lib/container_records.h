#pragma once
// The per-widget records that parenting reads: navigation containers (tab
// view, three-pane split, view stack, navigation view), their pages, split
// views and inspectors with their pane roles, navigation menus, native lists
// and trees, context-menu popovers. The builders of those kinds fill them;
// attach, detach and remove (parenting.cpp) find a child's place by them.
//
// Records that GTK handlers also reach are shared (std::shared_ptr): a
// caller copies the pointer out of its side table, releases the table and
// only then calls GTK, whose signals may look the record up again.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/list/list_config.h"
#include "vesk/core/list/row_diff.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/toolkit_gtk/scroll_animation.h"
#include "vesk/spec/side_table.h"

namespace vesk_toolkit_gtk::detail {

// A programmatic-change flag shared between a record and the signal
// handlers of its widgets: while it is set the handlers report nothing.
using FlagCell = std::shared_ptr<bool>;
// A node id shared the same way; 0 until known.
using NodeCell = std::shared_ptr<std::uint64_t>;

// --- Tab views ----------------------------------------------------------------

struct TabRecord {
    AdwTabBar* tab_bar = nullptr;
    AdwTabView* tab_view = nullptr;
    // Hidden; receives the container's first child (index 0), which is no tab.
    GtkWidget* side_box = nullptr;
    // Page container to the key the tab reports name its page by.
    std::shared_ptr<vesk_process::BorrowCell<std::unordered_map<GtkWidget*, std::string>>> page_keys =
        std::make_shared<vesk_process::BorrowCell<std::unordered_map<GtkWidget*, std::string>>>();
    NodeCell node = std::make_shared<std::uint64_t>(0);
    FlagCell programmatic = std::make_shared<bool>(false);
    // The keys and titles of the last title update, parallel.
    vesk_process::BorrowCell<std::vector<std::string>> keys;
    vesk_process::BorrowCell<std::vector<std::string>> titles;
};

// Gives a tab its title, and the same text as its tooltip.
void set_tab_title(AdwTabPage* page, const std::string& title);

// Stores the node, replaces the keys and titles, and gives every tab whose
// page key is listed the title at the same index.
void set_tab_titles(TabRecord& record, std::uint64_t node, const std::vector<std::string>& keys,
                    const std::vector<std::string>& titles);

// --- The three-pane split --------------------------------------------------------

struct ThreePaneRecord {
    GtkWidget* outer_paned = nullptr;
    GtkWidget* inner_paned = nullptr;
    // Pane-mode VeskCells, indexed by a page's column byte.
    GtkWidget* sidebar_cell = nullptr;
    GtkWidget* content_cell = nullptr;
    GtkWidget* detail_cell = nullptr;
    std::int32_t sidebar_width = 240;
    std::int32_t content_width = 300;
    // Whether a walk giving the content column back its width is posted:
    // the allocations of one resize share it.
    bool content_restore_posted = false;
    bool sidebar_hidden = false;
    // Folded: too narrow for the sidebar beside the content, which then
    // takes the whole width; `sidebar_revealed` shows the sidebar instead
    // of the content until a row is chosen, Escape or the toggle.
    bool sidebar_collapsed = false;
    bool sidebar_revealed = false;
    // Whether the content shows a page other than the default one, which
    // the back button leaves while folded.
    bool away_from_default = false;
    // Packed into the window's header bar once the split is mapped; null
    // before (and where the window has no header bar).
    GtkWidget* back_button = nullptr;
    bool content_shown = false;
    // With a search field in the content: the field above the sidebar, and
    // the column holding both, shown and hidden with the sidebar. The flag
    // is raised while the backend itself writes the field's text.
    GtkWidget* search_entry = nullptr;
    GtkWidget* sidebar_column = nullptr;
    std::shared_ptr<bool> search_quiet = std::make_shared<bool>(false);
};

// --- The view stack -----------------------------------------------------------------

struct ViewStackData {
    AdwViewStack* stack = nullptr;
    // Handed over by the navigation menu inside the stack; empty at first.
    std::shared_ptr<vesk_process::BorrowCell<std::vector<std::string>>> titles =
        std::make_shared<vesk_process::BorrowCell<std::vector<std::string>>>();
    std::shared_ptr<vesk_process::BorrowCell<std::vector<std::string>>> icons =
        std::make_shared<vesk_process::BorrowCell<std::vector<std::string>>>();
    // The node of the navigation menu that handed its titles over (0: none).
    NodeCell menu_node = std::make_shared<std::uint64_t>(0);
};

// --- The navigation view ------------------------------------------------------------

// libadwaita 1.2 has no AdwNavigationView: the navigation container's
// builder makes a page stack of its own and fills `push`, which shows
// `page` on top titled `title` and answers the widget that stands for the
// pushed navigation page (popping and can-pop address it), or null.
struct NavigationStack {
    GtkWidget* view = nullptr;
    std::function<GtkWidget*(GtkWidget* page, const std::string& title)> push;
};

// --- Navigation containers ----------------------------------------------------------

enum class NavKind : std::uint8_t { TabView = 0, ThreePane = 1, ViewStack = 2, NavigationView = 3 };

struct NavPage {
    GtkWidget* child = nullptr;
    std::uint64_t node = 0;
    // The pushed page of a navigation view; null for the other kinds.
    GtkWidget* navigation_page = nullptr;
};

struct NavContainerRecord {
    NavKind kind = NavKind::ThreePane;
    std::shared_ptr<TabRecord> tab;               // kind TabView
    std::shared_ptr<ThreePaneRecord> three_pane;  // kind ThreePane
    std::optional<ViewStackData> view_stack;      // kind ViewStack
    NavigationStack navigation;                   // kind NavigationView
    std::vector<NavPage> pages;
    FlagCell programmatic = std::make_shared<bool>(false);
    bool sidebar_shown = false;
    // The "vesk.nav" node itself (the page stack reports its user backs to it).
    std::uint64_t node_id = 0;
};

// --- Split views and inspectors -----------------------------------------------------

// Pane roles: 0 the start (main) pane, 1 the end (inspector) pane, 2 chosen
// by position when attached.
inline constexpr std::uint8_t kStartPane = 0;
inline constexpr std::uint8_t kEndPane = 1;
inline constexpr std::uint8_t kAutomaticPane = 2;

struct PaneRole {
    std::uint64_t key = 0;  // the pane node's id
    std::uint8_t role = kStartPane;
};

// One attached child: its key (0 for the automatic role), the pane it went
// into (0 start, 1 end) and the child.
struct PaneChild {
    std::uint64_t key = 0;
    std::uint8_t pane = 0;
    GtkWidget* child = nullptr;
};

struct SplitRecord {
    std::vector<PaneChild> attached;
    GtkWidget* paned = nullptr;
    GtkWidget* start_cell = nullptr;
    GtkWidget* end_cell = nullptr;
    std::uint64_t node = 0;
    double fraction = 0.5;
    double minimum_pane = 80;
    bool position_applied = false;
    bool programmatic_position = false;
    // The extent the outer cell was last allocated, and whether GTK is
    // sharing a change of it between the panes (until the divider is put
    // back where the fraction says).
    double allocated_extent = 0;
    bool resizing = false;
};

struct InspectorRecord {
    std::vector<PaneChild> attached;
    GtkWidget* paned = nullptr;
    GtkWidget* main_cell = nullptr;
    GtkWidget* pane_cell = nullptr;
    double pane_width = 280;
    bool pane_at_end = true;
    bool pane_shown = false;
    // Tells every attached node its size (given the inspector's outer
    // widget); filled by the builder, run on an idle after each attach.
    std::function<void(GtkWidget* inspector)> relayout;
};

// --- Navigation menus -----------------------------------------------------------------

// What a menu hands to the navigation container around it.
struct NavMenuRowLists {
    std::uint64_t node = 0;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> icons;
};

struct NavMenuRecord {
    GtkWidget* list_box = nullptr;
    NavMenuRowLists rows;
    // Selection cell: has a selection, and its row.
    std::shared_ptr<std::optional<std::uint32_t>> selection =
        std::make_shared<std::optional<std::uint32_t>>();
    FlagCell programmatic = std::make_shared<bool>(false);
    // Widgets made for the menu outside the list box (row popovers); one
    // reference each, released when the menu goes.
    std::vector<GtkWidget*> extra_widgets;
};

// --- Native lists and trees -----------------------------------------------------------

// The selection group of a selectable list: the last selected row (all
// ones for none) and that row's key when the list names its rows' keys,
// the suppress cell and the cell that keeps a selection sent by an update
// from being overwritten by a splice refresh.
struct ListSelection {
    GtkSingleSelection* model = nullptr;
    std::shared_ptr<std::uint32_t> last = std::make_shared<std::uint32_t>(0xFFFFFFFFu);
    std::optional<std::uint64_t> last_key;
    FlagCell suppress = std::make_shared<bool>(false);
    FlagCell pending = std::make_shared<bool>(false);
};

// The pinned section header of a list: an overlay over the scrolled
// window whose box shows, in a holder of its own, the header of the section
// at the top while the section's rows scroll under it.
struct PinnedHeader {
    GtkWidget* overlay = nullptr;
    GtkWidget* list_view = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* holder = nullptr;
    vesk_core::ViewRef holder_view;
    bool shown = false;
    std::uint64_t shown_row = 0;
    bool rebuild_pending = false;
    std::uint64_t pending_row = 0;
    bool cache_valid = false;
    std::uint64_t cached_top = 0;
    std::uint64_t cached_header = 0;
};

// One "vesk.list" widget. Rows are virtual: the model holds one empty string
// per row and each bound row shows a holder (a VeskCell) into which the
// element tree puts the row's cell. The scroll jobs read its geometry.
struct NativeList final : vesk_toolkit_gtk::ListScrollGeometry {
    NativeList() = default;
    NativeList(const NativeList&) = delete;
    NativeList& operator=(const NativeList&) = delete;
    ~NativeList() override;

    GtkWidget* list_view = nullptr;
    // The GtkStringList (one reference).
    GListModel* model = nullptr;
    gulong model_handler = 0;
    // The widget inside the list (the list view itself when it has none).
    GtkWidget* inner = nullptr;
    // Tells the element tree that the list's rows are no longer shown.
    std::function<void()> data_source_teardown;

    std::optional<ListSelection> selection;
    std::shared_ptr<PinnedHeader> pinned_header;
    vesk_process::BorrowCell<std::vector<vesk_core::RowOp>> pending_operations;
    bool reload_pending = false;
    bool refresh_scheduled = false;
    std::uint64_t refresh_count = 0;
    std::uint64_t reported_refresh = 0;
    std::shared_ptr<vesk_process::BorrowCell<std::shared_ptr<vesk_core::ListCallbacks>>> configuration =
        std::make_shared<vesk_process::BorrowCell<std::shared_ptr<vesk_core::ListCallbacks>>>();
    // Holder → its list item, for the holders that show a row now.
    std::unordered_map<GtkWidget*, GtkListItem*> bound_items;
    // Live list item → its holder; holder → the view handed to the tree
    // (one per holder, so the tree recognises it) and its row.
    std::unordered_map<GtkListItem*, GtkWidget*> holders;
    std::unordered_map<GtkWidget*, vesk_core::ViewRef> holder_views;
    std::unordered_map<GtkWidget*, std::uint32_t> positions;
    // Holder → the key of the row it was last bound to, when the list names
    // its rows' keys.
    std::unordered_map<GtkWidget*, std::uint64_t> row_keys;
    GtkWidget* scrolled_window = nullptr;
    std::uint32_t range_retries = 0;
    bool range_report_pending = false;
    bool uniform_rows = false;
    double row_estimate = 44.0;
    bool reorderable = false;
    // The key of the row a drag from this list picked up, so that the drop
    // finds that row again after the rows changed under the drag.
    std::optional<std::uint64_t> drag_key;

    // What the scroll jobs ask.
    std::optional<std::uint64_t> row_count() override;
    bool busy() override;
    std::uint64_t update_counter() override;
    std::optional<std::pair<double, double>> realized_row(std::uint64_t row) override;
    bool estimate_is_exact(std::uint64_t row, double estimated_top, double row_height) override;
    bool scroll_natively(std::uint64_t row) override;
    double pinned_header_height(std::uint64_t row) override;
    void reanchor() override;
};

// One "vesk.tree" widget: keys of its rows live in the model as decimal
// strings; the element tree's cell of a row goes into the row's holder.
struct NativeTree {
    GtkWidget* list_view = nullptr;
    GtkWidget* scrolled_window = nullptr;
    std::shared_ptr<vesk_process::BorrowCell<std::shared_ptr<vesk_core::TreeListCallbacks>>> configuration =
        std::make_shared<vesk_process::BorrowCell<std::shared_ptr<vesk_core::TreeListCallbacks>>>();
    std::shared_ptr<vesk_process::BorrowCell<std::set<std::uint64_t>>> expanded_keys =
        std::make_shared<vesk_process::BorrowCell<std::set<std::uint64_t>>>();
    std::shared_ptr<vesk_process::BorrowCell<std::vector<std::uint64_t>>> selected_keys =
        std::make_shared<vesk_process::BorrowCell<std::vector<std::uint64_t>>>();
    FlagCell suppress = std::make_shared<bool>(false);
    bool multiple = false;
    std::unordered_map<GtkWidget*, std::uint64_t> holder_keys;
    std::unordered_map<GtkWidget*, vesk_core::ViewRef> holder_views;
    // Each list item's holder, from its setup to its teardown.
    std::unordered_map<GtkListItem*, GtkWidget*> item_holders;
    std::uint64_t node = 0;
    bool refresh_scheduled = false;
    // Whether a walk applying the wanted expansion is posted: changes that
    // come in a run (every row opened at once) share that one walk.
    bool expansion_scheduled = false;
    // Whether a walk putting the selection back on rows shown again by an
    // opened row is posted: rows opened in a run share that one walk.
    bool reselect_scheduled = false;
    // While the backend itself walks the rows opening those in the
    // expanded set: the rows it opens need no walk of their own.
    bool walking_expansion = false;
    // Counts the rows asked to be revealed: a reveal scrolls again once
    // the rows are laid out only while it is the latest.
    std::uint64_t reveal_generation = 0;
    // While a reload's new rows are not laid out yet: the offset to show
    // once they are (a new model starts the view at its top), the one the
    // reload found or a row revealed meanwhile.
    std::optional<double> reload_offset;
    // The row that held the keyboard focus when the rows reloaded: the new
    // rows start with the focus on their first.
    std::optional<std::uint64_t> refocus_key;
    // That row and the rows it lies in, nearest first, with where each
    // stood: the focus stays in that place if the row has gone.
    std::vector<std::pair<std::uint64_t, guint>> refocus_path;
    // With several rows selectable: the row a Shift-click or Shift+arrow
    // extends the selection from. GTK keeps it with the view's model, which
    // a reload replaces, so the tree follows it by key to hand it on.
    std::optional<std::uint64_t> anchor_key;
    // What the person's last press or key does to that row: moves it to the
    // row acted on, extends from it, or leaves it (select all, select none).
    enum class AnchorInput : std::uint8_t { Moves, Extends, Leaves };
    AnchorInput anchor_input = AnchorInput::Moves;
    // The row under the person's last press; none for a key.
    std::optional<std::uint64_t> pressed_key;
};

// --- The records, per thread --------------------------------------------------------

struct ContainerTables {
    ContainerTables();
    vesk_spec::SideTable<std::shared_ptr<NavContainerRecord>> nav_containers;
    // Page widget of a "vesk.nav_page" node: its node, title and column.
    vesk_spec::SideTable<std::uint64_t> nav_page_nodes;
    vesk_spec::SideTable<std::string> page_titles;
    vesk_spec::SideTable<std::uint8_t> page_columns;
    // A child of a navigation view to the page container holding it.
    vesk_spec::SideTable<GtkWidget*> navigation_view_pages;
    vesk_spec::SideTable<PaneRole> split_pane_roles;
    vesk_spec::SideTable<PaneRole> inspector_pane_roles;
    vesk_spec::SideTable<std::shared_ptr<SplitRecord>> splits;
    vesk_spec::SideTable<std::shared_ptr<InspectorRecord>> inspectors;
    // Keyed by the menu's scrolled window.
    vesk_spec::SideTable<std::vector<std::string>> nav_menu_keys;
    vesk_spec::SideTable<NavMenuRowLists> nav_menu_rows;
    vesk_spec::SideTable<std::shared_ptr<NavMenuRecord>> nav_menus;
    // Keyed by the list's or tree's widget.
    vesk_spec::SideTable<std::shared_ptr<NativeList>> lists;
    vesk_spec::SideTable<std::shared_ptr<NativeTree>> trees;
    // A widget's context-menu popover (one reference).
    vesk_spec::SideTable<GtkWidget*> context_popovers;
};

// The thread's tables (in ToolkitState).
ContainerTables& container_tables();

}  // namespace vesk_toolkit_gtk::detail
