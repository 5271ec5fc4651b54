#pragma once
// What VeskFixed and VeskCanvas add for input and decoration: the pick test
// with the hit slop of their input record, and a container's background
// layers under its children and its border over them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>

#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_toolkit_gtk {

// Corner radii: top-left, top-right, bottom-right, bottom-left.
using CornerRadii = std::array<double, 4>;

struct FixedBorder {
    vesk_core::ThemeColor color;
    double width = 0;
    CornerRadii radii{};
    friend bool operator==(const FixedBorder&, const FixedBorder&) = default;
};

// The layers are painted in order, each over the whole box.
struct FixedBackground {
    std::vector<vesk_core::Paint> layers;
    CornerRadii radii{};
    friend bool operator==(const FixedBackground&, const FixedBackground&) = default;
};

// The decoration inside a VeskFixed. The background sits behind a borrow
// flag: drawing copies it out, so a redraw asked for while painting finds
// it free.
struct FixedDecoration {
    std::optional<FixedBorder> border;
    vesk_process::BorrowCell<std::shared_ptr<const FixedBackground>> background;
};

// GTK's contains of both classes. Without the targetable flag the widget is
// hit only when its node is in the input-node set; otherwise the bounds
// widened by the insets (leading and trailing swap sides in right-to-left
// layout) count, bounds included.
gboolean contains_with_slop(GtkWidget* widget, double x, double y);

// Replaces a VeskFixed's background and queues a redraw unless both the old
// and the new value are none; false (and the value dropped) for any other
// widget.
bool set_background(GtkWidget* widget, std::optional<FixedBackground> background);
// Replaces a VeskFixed's border; false for any other widget.
bool set_border(GtkWidget* widget, std::optional<FixedBorder> border);

// VeskFixed's snapshot: the background under a rounded clip, the children,
// then the border.
void snapshot_decorated(GtkWidget* widget, GtkSnapshot* snapshot);

// The width the border is drawn with: at most half the shorter side.
double decorated_border_width(double border_width, double width, double height);

// Draws the layers into a box of the given size at the origin.
void paint_layers(cairo_t* cr, const std::vector<vesk_core::Paint>& layers, double width, double height);

}  // namespace vesk_toolkit_gtk
