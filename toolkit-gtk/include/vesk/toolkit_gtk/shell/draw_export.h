#pragma once
// PDF and raster export of drawing-command streams, without any widget.
// GtkToolkit::export_pdf and export_raster answer only through an
// application-level event (42 and 41), emitted once before they return;
// these are the pieces they are made of.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cairo.h>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// The name of a cairo status in words ("No Memory", "Invalid Size"); a
// status cairo 1.16 does not know gives "Unknown Error".
std::string_view cairo_status_text(cairo_status_t status);

// (⌈width × scale⌉, ⌈height × scale⌉), each clamped to 0..4294967295.
std::pair<std::uint32_t, std::uint32_t> raster_pixel_size(double width, double height, double scale);

// The PDF document of the pages (each its own size; no pages give one
// empty 1 × 1 page), shadows rasterised at four times the page
// resolution, or the message of the first failure ("Invalid Size" for a
// page whose width or height is not a finite number above zero).
vesk_core::PdfOutcome render_pdf(const std::vector<vesk_core::PdfPage>& pages,
                                 const vesk_core::PdfMetadata& metadata);

// Renders the stream at `scale` pixels per unit and registers the picture
// in the backend's image table under `image_id`; on failure nothing is
// registered. The picture's pixels live in a buffer that goes back to a
// pool when the image is gone (released or replaced, and no texture still
// holding it), and a later raster of the same byte size is drawn into it,
// cleared.
vesk_core::RasterOutcome render_raster(std::uint64_t image_id, const vesk_core::DrawCommandStream* commands,
                                       double width, double height, double scale);

// Raster buffers in use and spare together are kept within this by what
// waits for reuse (the rasters in use alone may take more): the 32 tiles a
// map view keeps at 2x and two label bitmaps of a 1280 x 800 view at 2x,
// the one shown and the one drawn to replace it.
inline constexpr std::size_t kRasterBufferBudget = std::size_t{160} << 20;
// The bytes of raster buffers waiting for reuse now: never more than those
// in use.
std::size_t raster_spare_bytes();
// The bytes of the buffers of rasters in use now.
std::size_t raster_buffer_bytes();
// A spare buffer not taken again within this is freed (by a timer on the
// main context): long enough for a view being moved to reuse its buffers,
// short enough that one at rest holds no more than the rasters it shows.
// When the timer has freed the last spare, the process's free heap pages go
// back to the system as well.
inline constexpr std::chrono::milliseconds kRasterSpareLife{1000};
// Frees the spare buffers that came back at least `age` ago, as the timer
// does; answers the bytes still spare.
std::size_t release_raster_spares_older(std::chrono::steady_clock::duration age);

}  // namespace vesk_toolkit_gtk
