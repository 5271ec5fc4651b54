// A canvas plays the stream it was handed each time GTK draws it.
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "display_support.h"
#include "vesk/core/toolkit/draw_command_stream.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace vesk_toolkit_gtk {
namespace {

using testing::BackendTest;
using testing::iterate_until;
using DrawCanvas = BackendTest;

// The canvas as GTK draws it: its snapshot rendered with cairo.
std::uint32_t canvas_pixel(GtkWidget* window, GtkWidget* canvas, int x, int y) {
    // The canvas must be a direct child of the window here, as gtk_widget_snapshot_child requires.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_widget_snapshot_child(window, canvas, snapshot);
    // This consumes the snapshot and gives null when nothing was drawn; the surface then stays
    // zeroed and the pixel reads 0.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    if (node != nullptr) gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::uint32_t px = 0;
    // Rows are a stride apart and pixels four bytes, so (5, 5) at a stride of 160 is byte 820.
    // ARGB32 is stored in native byte order, so the copied word reads 0xAARRGGBB.
    std::memcpy(&px, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    cairo_surface_destroy(surface);
    if (node != nullptr) gsk_render_node_unref(node);
    return px;
}

TEST_F(DrawCanvas, PlaysItsStoredStream) {
    GtkWidget* canvas = build_canvas(12);
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(canvas), 40);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(canvas), 40);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), canvas);
    gtk_window_present(GTK_WINDOW(window));
    // Presenting only starts the layout; the canvas has no size until the main loop has run.
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(canvas) >= 40; }));

    // A red square at (0, 0, 20, 20): records of nine numbers.
    auto stream = std::make_shared<vesk_core::DrawCommandStream>();
    // The colour travels as a double, which holds any 32-bit value exactly.
    stream->commands = {0, 0, 0, 20, 20, 0, 0, 0, static_cast<double>(0xFFFF0000u)};
    toolkit_->draw_canvas(GtkView::retain(canvas), stream);
    EXPECT_EQ(canvas_pixel(window, canvas, 5, 5), 0xFFFF0000u);
    // The shift leaves only alpha: (30, 30) lies outside the square and must be transparent.
    EXPECT_EQ(canvas_pixel(window, canvas, 30, 30) >> 24, 0u);

    // A new stream replaces the drawing.
    auto moved = std::make_shared<vesk_core::DrawCommandStream>();
    moved->commands = {0, 20, 20, 20, 20, 0, 0, 0, static_cast<double>(0xFF0000FFu)};
    toolkit_->draw_canvas(GtkView::retain(canvas), moved);
    // This point was red before, so a zero alpha shows that the first stream is not drawn
    // underneath.
    EXPECT_EQ(canvas_pixel(window, canvas, 5, 5) >> 24, 0u);
    EXPECT_EQ(canvas_pixel(window, canvas, 30, 30), 0xFF0000FFu);
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace vesk_toolkit_gtk
