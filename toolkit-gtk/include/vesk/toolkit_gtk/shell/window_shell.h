#pragma once
// The window shell: the frame around a window's content (a header bar
// above it, window controls floating over it, or no title bar), the
// window's chrome record, attribute changes, drag regions that move the
// window, edge resizing of undecorated windows, monitors and the
// transparent-window answer.
//
// libadwaita 1.2 has no toolbar view: a vertical box stands for it and is
// the window's content area (captures, the menu bar and the displayed state
// start from it). The standard frame puts the header bar at its top; the
// overlay frame lays a GtkOverlay with two strips of window controls over
// it; without a title bar the box holds the content alone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

// Frames `content` (the toast overlay) in the window by the configuration's
// title-bar style, applies resizable, decorated, the transparent backdrop,
// the edge controllers of an undecorated window and the minimum size, and
// adds the window's chrome record. Answers whether the header bar is the
// window's top bar.
bool build_window_frame(GtkWindow* window, GtkWidget* header_bar, GtkWidget* content,
                        const vesk_core::AppConfig& config);

GtkWidget* header_bar_of(GtkWindow* window);
GtkWidget* content_area_of(GtkWindow* window);

// The window's chrome record as far as callers read it; none for a window
// the shell did not frame.
struct WindowChromeView {
    std::optional<double> overlay_inset;
    std::size_t window_controls = 0;
    bool has_top_bar = false;
    bool minimizable = true;
    bool maximizable = true;
};
std::optional<WindowChromeView> window_chrome(GtkWindow* window);
// The decoration layout currently applied to the window's header bar.
std::string applied_decoration_layout(GtkWindow* window);

// The height the header bar adds above the content: its allocated height,
// else its natural height, with a top bar; 0 without one; none for a
// window without a chrome record.
std::optional<double> title_bar_height(GtkWindow* window);

// Window settings of variant 2 and above: 2 default size and 3 minimum size
// (width in the upper and height in the lower 32 bits; 0 leaves a side
// unset, both 0 clear the minimum), 7 resizable, 8 minimizable, 9
// maximizable, 10 closable, 11 visible. Heights get title_bar_height added.
void apply_window_change(GtkWindow* window, vesk_core::WindowStateRequest change);

// Makes `widget` a drag region (a button-1 drag moves the window, a double
// click runs the title-bar action, button 3 shows the window menu) or, with
// `enabled` false, an ordinary widget again.
void set_drag_region(GtkWidget* widget, bool enabled);

// Whether the default display can show transparent windows.
bool display_is_composited();

// Every monitor of the default display, the first as primary.
std::vector<vesk_core::MonitorRecord> list_monitors();

// --- The rules behind the frame, for the tests ---------------------------------

// The layout text without "close" unless deletable, "minimize" unless
// minimizable, "maximize" unless maximizable; sides and other names kept.
std::string decoration_layout(std::string_view layout, bool deletable, bool minimizable, bool maximizable);

// The edge a point of a W × H window lies on within the 6-pixel band
// (comparisons exclusive), none inside.
std::optional<GdkSurfaceEdge> resize_edge(double x, double y, double width, double height);
// "nw-resize" .. "se-resize" for an edge.
const char* resize_cursor_name(GdkSurfaceEdge edge);

}  // namespace vesk_toolkit_gtk
