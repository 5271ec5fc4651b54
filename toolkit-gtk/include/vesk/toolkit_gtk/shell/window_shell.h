#pragma once
// The window shell in its least form: the frame around a window's content
// (header bar above a toast overlay), the per-window header-bar and
// content-area tables, the window-setup list, window settings and monitors.
//
// libadwaita 1.2 has no toolbar view: a window's content is a vertical box
// of the header bar and the toast overlay, and that box is the window's
// content area (captures, the menu bar and displayed state start from it).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolkit/records.h"

namespace vesk_toolkit_gtk {

// Makes the content area [header bar, toast overlay] the window's content,
// records the header bar and the content area for the window, and adds the
// window's entry to the window-setup list. A description without a header
// bar above the content (title_bar 1 or 2) keeps the bar hidden.
void install_window_frame(GtkWindow* window, GtkWidget* header_bar, GtkWidget* toast_overlay,
                          const vesk_core::AppConfig& description);

GtkWidget* header_bar_of(GtkWindow* window);
GtkWidget* content_area_of(GtkWindow* window);

// (found, height): found when the window has a setup entry; the height of
// its header bar when that sits above the content (allocated, else natural,
// 0 below 1), else 0.
std::pair<bool, double> natural_window_height(GtkWindow* window);

// Settings of variant 2 and above: 2 default size and 3 minimum size (width
// in the upper and height in the lower 32 bits of the value; 0 leaves a side
// unset), 7 resizable, 8 and 9 window-control flags, 10 deletable, 11
// visible. Other variants do nothing.
void apply_window_setting(GtkWindow* window, vesk_core::WindowStateRequest change);
// The two window-control flags of variants 8 and 9 as last set.
std::pair<bool, bool> window_control_flags(GtkWindow* window);

struct MonitorInfo {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string name;
    std::string connector;
    int scale = 1;
};
// Every monitor of the default display; none without a display.
std::vector<MonitorInfo> monitor_query();

}  // namespace vesk_toolkit_gtk
