#pragma once
// The widgets of "vesk.container", "vesk.scroll", "vesk.canvas" and
// "vesk.cover" nodes, and the surface style that gives a container its
// decoration through a style sheet of its own.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>

#include <cairo.h>
#include <gtk/gtk.h>

#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

// Builders: props record (type-erased) and node id to a new floating widget.
// Props of the wrong type give a bare VeskFixed, the default vertical scroll
// view, or a hidden cover with a placeholder entry.
GtkWidget* build_container(const std::any& props, std::uint64_t node);
GtkWidget* build_scroll_view(const std::any& props, std::uint64_t node);
GtkWidget* build_canvas(std::uint64_t node);
GtkWidget* build_cover(const std::any& props, std::uint64_t node);

// Installs or replaces the widget's style sheet for `decoration`. A widget
// keeps one provider and one "vesk-surface-" class however often this runs.
// A VeskFixed draws its border itself (and, where cairo's mesh patterns
// fail, its conic fill with fill_rect_with_conic_gradient).
void apply_surface_style(GtkWidget* widget, const SurfaceDecoration& decoration);
// A decoration of just that colour, radius on all four corners and clip flag.
void apply_corner_style(GtkWidget* widget, const std::optional<vesk_core::ThemeColor>& background,
                        bool clip, double radius);
// The container's whole look from its style record (surface class, corner
// style or decoration), stored as the container's style.
void apply_container_style(GtkWidget* widget, const vesk_core::ContainerProps& style);
// The container's background without animation: nothing when the stored
// style already has that paint, else stored and the sheet made again.
void set_container_fill(GtkWidget* widget, const std::optional<vesk_core::Paint>& paint);


// The focus ring of custom focusable views and the look of custom-content
// buttons: one provider per thread, installed on first call (nothing
// without a display).
void install_focus_style_sheet();

// The drawing-command player the canvas draws its stream with. The shell
// installs it; until then a canvas draws nothing.
using CanvasPlayer = void (*)(cairo_t* cr, const vesk_core::DrawCommandStream& stream, double scale);
void set_canvas_player(CanvasPlayer player);
// The stream last handed to a canvas, or null.
std::shared_ptr<const vesk_core::DrawCommandStream> canvas_stream_of(GtkWidget* canvas);

}  // namespace vesk_toolkit_gtk
