#pragma once
// ToolkitState: the backend's per-thread record. GTK handlers receive no
// toolkit, so everything they must reach lives here. Every part sits in its
// own borrow cell (or is a side table, which keeps one); a borrow lasts one
// operation and is never held across a call out of the backend.
//
// Three states per thread: not yet created, alive, destroyed. The first
// access creates it; an access after the thread's destructor ran is fatal.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "container_records.h"
#include "label_records.h"
#include "navigation_ops.h"
#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/spec/capture/capture_slot.h"
#include "vesk/spec/side_table.h"
#include "vesk/toolkit_gtk/input/gesture_record.h"
#include "vesk/toolkit_gtk/style_refresh.h"
#include "vesk/toolkit_gtk/view_animations.h"
#include "vesk/toolkit_gtk/header_items.h"
#include "vesk/toolkit_gtk/input_state.h"
#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk::detail {

struct ViewAnimations;
struct DialogResponder;
// Takes a header bar's item boxes out of it and releases the item widgets.
void release_header_items(std::shared_ptr<HeaderItemsRecord> record);
struct FileDialogEntry;

// One decoded image: the texture, the pixbuf made from it (when GTK could
// make one) and its description. Owns one reference to each.
struct ImageEntry {
    GdkTexture* texture = nullptr;
    GdkPixbuf* pixbuf = nullptr;
    vesk_core::ImageInfo info;
    // --- Drawing surfaces (map rasters) ---
    // The image as a premultiplied ARGB32 cairo surface, which the drawing
    // player paints straight from: rendered rasters keep the surface they
    // were drawn into, other images get one on their first draw. A raster's
    // pixbuf is made only when something asks for it.
    cairo_surface_t* surface = nullptr;

    ImageEntry() = default;
    ImageEntry(GdkTexture* t, GdkPixbuf* p, vesk_core::ImageInfo i) : texture(t), pixbuf(p), info(i) {}
    ImageEntry(ImageEntry&& other) noexcept
        : texture(std::exchange(other.texture, nullptr)),
          pixbuf(std::exchange(other.pixbuf, nullptr)),
          info(other.info),
          surface(std::exchange(other.surface, nullptr)) {}
    ImageEntry& operator=(ImageEntry&& other) noexcept {
        if (this != &other) {
            release();
            texture = std::exchange(other.texture, nullptr);
            pixbuf = std::exchange(other.pixbuf, nullptr);
            info = other.info;
            surface = std::exchange(other.surface, nullptr);
        }
        return *this;
    }
    ImageEntry(const ImageEntry&) = delete;
    ImageEntry& operator=(const ImageEntry&) = delete;
    ~ImageEntry() { release(); }
    void release() {
        if (texture) g_object_unref(std::exchange(texture, nullptr));
        if (pixbuf) g_object_unref(std::exchange(pixbuf, nullptr));
        if (surface) cairo_surface_destroy(std::exchange(surface, nullptr));
    }
};

struct ToolkitState {
    ToolkitState();
    ~ToolkitState();
    ToolkitState(const ToolkitState&) = delete;
    ToolkitState& operator=(const ToolkitState&) = delete;

    vesk_process::BorrowCell<std::shared_ptr<const vesk_core::EventSink>> sink;

    // Overlays shown over the window content, in order of addition, and the
    // overlays that take Escape or the lower half of the window.
    vesk_process::BorrowCell<std::vector<std::pair<GtkWidget*, std::uint64_t>>> overlay_stack;
    vesk_spec::SideTable<bool> escape_overlays;
    vesk_spec::SideTable<bool> half_height_overlays;

    // Per window: its header bar and the content area (the vertical box of
    // header bar and toast overlay) captures and the menu bar use.
    vesk_spec::SideTable<GtkWidget*> header_bars;
    vesk_spec::SideTable<GtkWidget*> content_areas;
    // Per content cell: its toast overlay.
    vesk_spec::SideTable<GtkWidget*> toast_overlays;

    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, ImageEntry>> images;

    // The window that was active last (weakly) and whether the application
    // counts as active.
    vesk_process::BorrowCell<GWeakRef> last_active_window;
    vesk_process::BorrowCell<bool> application_active;

    // --- Containers, scroll views, canvases and covers ---------------------------
    vesk_spec::SideTable<std::shared_ptr<SurfaceRecord>> surfaces;
    vesk_spec::SideTable<vesk_core::ContainerProps> container_styles;
    vesk_spec::SideTable<bool> shadow_containers;
    vesk_spec::SideTable<std::uint64_t> cover_nodes;
    vesk_spec::SideTable<std::shared_ptr<const vesk_core::DrawCommandStream>> canvas_streams;
    // The scroll views' style sheet, installed once per thread.
    bool scroll_sheet_installed = false;
    bool focus_sheet_installed = false;
    // The alerts' scrolled texts' style sheet, installed once per thread.
    bool message_texts_sheet_installed = false;
    // Page stacks, by leaflet; section titles of navigation menus, by list box.
    vesk_spec::SideTable<std::shared_ptr<PageStackState>> page_stacks;
    vesk_spec::SideTable<std::vector<std::optional<std::string>>> nav_menu_sections;

    // --- Animated scrolling ---
    // Per scrolled window: the generation of its current scroll job, and
    // the counter new jobs take their generation from.
    vesk_spec::SideTable<std::uint64_t> scroll_jobs = vesk_spec::SideTable<std::uint64_t>::create();
    vesk_process::BorrowCell<std::uint64_t> scroll_generation{0};

    // --- Property animations ---
    // Per widget: its animation record, the position it was last placed at
    // in its fixed container and the background it shows.
    vesk_spec::SideTable<std::shared_ptr<ViewAnimations>> view_animations =
        vesk_spec::SideTable<std::shared_ptr<ViewAnimations>>::create();
    vesk_spec::SideTable<vesk_core::Point> placements = vesk_spec::SideTable<vesk_core::Point>::create();
    vesk_spec::SideTable<std::optional<SurfaceFill>> backgrounds =
        vesk_spec::SideTable<std::optional<SurfaceFill>>::create();
    vesk_process::BorrowCell<SizeStyleRefresh> size_style_refresh;

    // --- Dialogs ---
    // Alerts and prompts waiting for their answer, and file choosers
    // (started or waiting for their idle start), by request id.
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, std::shared_ptr<DialogResponder>>>
        dialog_responders;
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, std::shared_ptr<FileDialogEntry>>>
        file_dialogs;

    // --- Captures ---
    // Per capture target: the mailbox of its paint wait.
    vesk_spec::SideTable<std::shared_ptr<vesk_spec::CaptureSlot>> capture_slots =
        vesk_spec::SideTable<std::shared_ptr<vesk_spec::CaptureSlot>>::create();

    // --- Style refresh ---
    vesk_process::BorrowCell<std::array<StyleRefresher, kStyleRefreshSteps>> style_refreshers;
    vesk_process::BorrowCell<StyleRefresher> font_refresher;
    bool appearance_watched = false;

    // --- Parenting -----------------------------------------------------------
    // Navigation, split, inspector, menu, list and popover records that
    // attach, detach and remove read.
    ContainerTables containers;

    // --- Labels and list item rows ---------------------------------------------
    LabelTables labels;

    // --- Gesture controllers ----------------------------------------------------
    // Per widget: its gesture record, shared with its controllers' handlers
    // and a pending tap timer.
    vesk_spec::SideTable<std::shared_ptr<GestureRecord>> gesture_records =
        vesk_spec::SideTable<std::shared_ptr<GestureRecord>>::create();
    // --- Menus, header bar items, lists and input enablement -----------------
    // Context-menu builders, and the widgets that carry the gestures of a
    // fixed context menu or of a builder (one pair each, whatever the calls).
    vesk_spec::SideTable<std::shared_ptr<const vesk_core::MenuBuilder>> context_menu_builders =
        vesk_spec::SideTable<std::shared_ptr<const vesk_core::MenuBuilder>>::create();
    vesk_spec::SideTable<bool> context_menu_gestures = vesk_spec::SideTable<bool>::create();
    vesk_spec::SideTable<bool> builder_gestures = vesk_spec::SideTable<bool>::create();
    // Per navigation-menu list box: the popovers of its rows.
    vesk_spec::SideTable<std::vector<GtkWidget*>> nav_menu_row_popovers =
        vesk_spec::SideTable<std::vector<GtkWidget*>>::create(&release_row_popovers);
    // Per navigation-menu list box: the rows it was last filled with (the
    // appearance refresh recolours their images).
    vesk_spec::SideTable<vesk_core::NavMenuRows> nav_menu_filled_rows =
        vesk_spec::SideTable<vesk_core::NavMenuRows>::create();
    // Per header bar: the items it shows.
    vesk_spec::SideTable<std::shared_ptr<HeaderItemsRecord>> header_items =
        vesk_spec::SideTable<std::shared_ptr<HeaderItemsRecord>>::create(&release_header_items);
    // The widgets wired for focus once (their gesture records are the
    // gesture controllers' table); the menu providers of buttons whose click
    // opens a menu.
    vesk_spec::SideTable<bool> focus_wired = vesk_spec::SideTable<bool>::create();
    vesk_spec::SideTable<std::shared_ptr<const vesk_core::MenuBuilder>> button_menus =
        vesk_spec::SideTable<std::shared_ptr<const vesk_core::MenuBuilder>>::create();

    // --- Drag and drop ---
    // The row drag in progress: the list's key and the dragged row.
    vesk_process::BorrowCell<std::optional<std::pair<std::uint64_t, std::uint64_t>>> current_row_drag;
};

// The thread's record, created on first use; fatal after destruction.
ToolkitState& toolkit_state();
// The record when it is alive, else null (never creates it).
ToolkitState* toolkit_state_if_alive();

// Purges a widget's entries from every side table of the thread.
void purge_side_tables(GtkWidget* widget);

// Lets the widgets under the topmost shown cover give up the keyboard
// focus and hides them from assistive technology, and gives both back to
// those no cover lies over any more.
void hold_focus_under_covers();
// Set on a widget whose node asks to be hidden from assistive technology, so
// that a cover going away leaves it hidden.
inline constexpr const char* kHiddenByItsNode = "vesk-hidden-by-its-node";
// A cover whose widget is removed while it is shown leaves the overlays and
// gives the focus back to where it was when it opened, as a dismissal does.
void drop_shown_cover(GtkWidget* cover);
// A provider with `text` on the default display for the thread's life;
// nothing without a display.
void install_display_sheet(const char* text);
// Makes the widget sensitive or not. A widget made insensitive while it
// holds the keyboard focus passes the focus on to the next control, as Tab
// would: GTK drops it to nothing, and the next Tab starts from the top.
void set_sensitive_keeping_focus(GtkWidget* widget, bool sensitive);
// When the keyboard focus is on the widget or inside it, moves it on to the
// next control outside it, as Tab would; otherwise does nothing.
void pass_focus_on(GtkWidget* widget);
// Whether the keyboard focus of the widget's window is on it or inside it.
bool holds_keyboard_focus(GtkWidget* widget);
// When the focus is on `leaving` or inside it, gives it to `taker`: a
// widget about to leave the window with the focus in it (content that
// collapses or is taken away) would drop it to nothing.
void hand_focus_from(GtkWidget* leaving, GtkWidget* taker);
// Calls `turned_off` with the widget each time it becomes insensitive, by
// its own flag or with a region around it: what it opened beside itself (a
// popover, a dialog) is beyond the reach of its state and must go too.
void when_turned_off(GtkWidget* widget, void (*turned_off)(GtkWidget* widget));
// Purges the widget's entries again when GTK finalizes it, so a later widget
// at the same address inherits nothing. Registering twice is harmless.
void purge_when_finalized(GObject* object);
// Marks the widget made for a node, and asks whether a widget is one. A
// node's widget gets its direction from the core, so that one widget held
// inside another's (a disclosure's content) keeps a direction forced on it.
void mark_node_view(GtkWidget* widget);
bool is_node_view(GtkWidget* widget);

}  // namespace vesk_toolkit_gtk::detail
