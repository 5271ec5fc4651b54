#include "vesk/toolkit_gtk/shell/draw_export.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <new>
#include <vector>

#include <cairo-pdf.h>
#include <gdk/gdk.h>

#include "vesk/core/image/images.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/draw_commands.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"
#include "../lib/toolkit_state.h"
#include "vesk/toolkit_gtk/shell_routines.h"

namespace vesk_toolkit_gtk {

using vesk_core::ExportError;

namespace {

// Indexed by cairo_status_t of cairo 1.16.
constexpr std::array<std::string_view, 43> kStatusTexts = {
    "Success",
    "No Memory",
    "Invalid Restore",
    "Invalid Pop Group",
    "No Current Point",
    "Invalid Matrix",
    "Invalid Status",
    "Null Pointer",
    "Invalid String",
    "Invalid Path Data",
    "Read Error",
    "Write Error",
    "Surface Finished",
    "Surface Type Mismatch",
    "Pattern Type Mismatch",
    "Invalid Content",
    "Invalid Format",
    "Invalid Visual",
    "File Not Found",
    "Invalid Dash",
    "Invalid Dsc Comment",
    "Invalid Index",
    "Clip Not Representable",
    "Temp File Error",
    "Invalid Stride",
    "Font Type Mismatch",
    "User Font Immutable",
    "User Font Error",
    "Negative Count",
    "Invalid Clusters",
    "Invalid Slant",
    "Invalid Weight",
    "Invalid Size",
    "User Font Not Implemented",
    "Device Type Mismatch",
    "Device Error",
    "Invalid Mesh Construction",
    "Device Finished",
    "Jbig2 Global Missing",
    "PNG Error",
    "Freetype Error",
    "Win32 Gdi Error",
    "Tag error",
};

ExportError failure(std::string message) {
    return ExportError{ExportError::Code::Failed, 0, 0, std::move(message)};
}
ExportError failure(cairo_status_t status) { return failure(std::string(cairo_status_text(status))); }

// The PDF stream's bytes, attached to its surface under kBufferKey so the
// buffer can be taken back after the surface is finished.
struct PdfBuffer {
    std::vector<std::uint8_t> bytes;
};
const cairo_user_data_key_t kBufferKey{};

cairo_status_t append_to_buffer(void* closure, const unsigned char* data, unsigned int length) {
    try {
        auto* buffer = static_cast<PdfBuffer*>(closure);
        buffer->bytes.insert(buffer->bytes.end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const std::bad_alloc&) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

struct SurfaceOwner {
    cairo_surface_t* surface;
    ~SurfaceOwner() { cairo_surface_destroy(surface); }
};

// cairo's own resolution for what a PDF cannot express.
constexpr double kFallbackPixelsPerInch = 300;

// The resolution at which cairo paints, as an image, what a PDF cannot
// express (the add and dest-out blend modes) on a page of that size.
// cairo's 300 pixels per inch would make such an image of a 7000-point
// page 29,167 pixels square, 3.4 GB, gone after seconds with "No Memory",
// and one past 32,767 pixels a side fails the page with "Invalid Size",
// though the same page draws without the blend. A page on which an image
// of its whole area would be larger than the largest raster the system
// renders (16,384 pixels a side, 67,108,864 in all) gets a lower
// resolution, so that no such image is.
double fallback_resolution(double width, double height) {
    constexpr double kPointsPerInch = 72;
    const double side = vesk_core::kMaxRasterSide * kPointsPerInch / std::fmax(width, height);
    // Taken apart so that no product of two page sides overflows.
    const double area = std::sqrt(static_cast<double>(vesk_core::kMaxRasterPixels) / width) / std::sqrt(height) *
                        kPointsPerInch;
    return std::fmin(kFallbackPixelsPerInch, std::fmin(side, area));
}

}  // namespace

std::string_view cairo_status_text(cairo_status_t status) {
    const auto index = static_cast<std::size_t>(status);
    return index < kStatusTexts.size() ? kStatusTexts[index] : std::string_view("Unknown Error");
}

std::pair<std::uint32_t, std::uint32_t> raster_pixel_size(double width, double height, double scale) {
    return {vesk_process::saturating_cast<std::uint32_t>(std::ceil(width * scale)),
            vesk_process::saturating_cast<std::uint32_t>(std::ceil(height * scale))};
}

vesk_core::PdfOutcome render_pdf(const std::vector<vesk_core::PdfPage>& pages, const vesk_core::PdfMetadata& metadata) {
    // cairo writes whatever size it is given into the page's box, NaN and
    // infinity too, and reports success: such a page is refused here, as an
    // image surface of that size would be.
    const auto drawable = [](double side) { return std::isfinite(side) && side > 0; };
    for (const vesk_core::PdfPage& page : pages)
        if (!drawable(page.width) || !drawable(page.height)) return failure(CAIRO_STATUS_INVALID_SIZE);
    PdfBuffer buffer;
    const double width = pages.empty() ? 1 : pages.front().width;
    const double height = pages.empty() ? 1 : pages.front().height;
    SurfaceOwner pdf{cairo_pdf_surface_create_for_stream(append_to_buffer, &buffer, width, height)};
    if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS) return failure(cairo_surface_status(pdf.surface));
    if (cairo_surface_set_user_data(pdf.surface, &kBufferKey, &buffer, nullptr) != CAIRO_STATUS_SUCCESS)
        return failure(CAIRO_STATUS_NO_MEMORY);
    if (metadata.title) cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_TITLE, metadata.title->c_str());
    if (metadata.author)
        cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_AUTHOR, metadata.author->c_str());
    if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS) return failure(cairo_surface_status(pdf.surface));
    for (const vesk_core::PdfPage& page : pages) {
        cairo_pdf_surface_set_size(pdf.surface, page.width, page.height);
        // Read when the page is shown; set for every page, so that a large
        // one before leaves the next at its own.
        const double ppi = fallback_resolution(page.width, page.height);
        cairo_surface_set_fallback_resolution(pdf.surface, ppi, ppi);
        cairo_t* cr = cairo_create(pdf.surface);
        if (page.commands) play_draw_commands(cr, *page.commands, 4);
        cairo_show_page(cr);
        const cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        if (status != CAIRO_STATUS_SUCCESS) return failure(status);
        if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS)
            return failure(cairo_surface_status(pdf.surface));
    }
    cairo_surface_finish(pdf.surface);
    if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS) return failure(cairo_surface_status(pdf.surface));
    if (cairo_surface_get_user_data(pdf.surface, &kBufferKey) != &buffer)
        return failure("the PDF stream was not the buffer it was created with");
    return std::move(buffer.bytes);
}

namespace {

// Where a buffer's last raster may have left pixels: the boxes it drew
// into, in rows of `stride` bytes, or the whole buffer when none are known.
// Every byte outside the boxes is still zero, as the buffer came.
struct BufferDirt {
    std::size_t stride = 0;
    std::optional<std::vector<PixelBox>> boxes;
};

// The pixel buffers of rasters whose images are gone, kept for the next
// raster of the same size: a map view replaces and drops tile rasters all
// the time, and a fresh 4 MiB buffer costs a page fault and a kernel
// clearing per page. A buffer comes back when the last reference to its
// surface goes (the image table's and the texture's), so nothing still
// shows it. Spare buffers only fill room the rasters in use leave: never
// more spare bytes than bytes in use, and both together within
// kRasterBufferBudget, the oldest spare going first. So memory stays
// within what the rasters alone may take, and when the last raster goes
// (a map view disposed) no spare buffer is left. Nor does a spare outlive
// the work that reuses it: one not taken again within kRasterSpareLife
// (a view that stopped moving) is freed by a timer on the main context,
// which then gives the pages the allocator holds free back to the system.
// Large buffers are mappings of their own, so that what is freed goes
// back to the system at once instead of staying in the allocator's heap.
class RasterBuffers {
public:
    static RasterBuffers& get() {
        // Never destroyed: surfaces may go after static destructors ran.
        static auto* buffers = new RasterBuffers();
        return *buffers;
    }

    // A buffer of `size` bytes, zeroed unless `clear` is false (then a
    // reused one keeps its old pixels), or null when memory is short. A
    // reused one is cleared where its last raster drew alone: a label
    // bitmap at 2x is 16 MiB, of which its labels cover a few boxes.
    unsigned char* take(std::size_t size, bool clear) {
        {
            std::lock_guard lock(mutex_);
            // The most recent first: its pages are the likeliest in the cache.
            for (auto it = spare_.rbegin(); it != spare_.rend(); ++it) {
                if (it->size != size) continue;
                unsigned char* data = it->data;
                spare_bytes_ -= size;
                live_bytes_ += size;
                const BufferDirt dirt = std::move(it->dirt);
                spare_.erase(std::next(it).base());
                if (clear) clear_dirt(data, size, dirt);
                return data;
            }
        }
        // Both hand a fresh one over zeroed (a large one as untouched pages).
        unsigned char* data = allocate(size);
        if (data != nullptr) {
            std::lock_guard lock(mutex_);
            live_bytes_ += size;
        }
        return data;
    }

    void give_back(unsigned char* data, std::size_t size, BufferDirt dirt) {
        bool start_timer = false;
        {
            std::lock_guard lock(mutex_);
            live_bytes_ -= size;
            spare_.push_back({data, size, std::chrono::steady_clock::now(), std::move(dirt)});
            spare_bytes_ += size;
            while (!spare_.empty() &&
                   (spare_bytes_ > live_bytes_ || spare_bytes_ + live_bytes_ > kRasterBufferBudget)) {
                release(spare_.front());
                spare_bytes_ -= spare_.front().size;
                spare_.pop_front();
            }
            start_timer = !spare_.empty() && !timer_;
            if (start_timer) timer_ = true;
        }
        // Surfaces may go on any thread; the timer runs on the main context.
        if (start_timer) g_timeout_add(kTimerMillis, &RasterBuffers::on_timer, this);
    }

    // Frees the spare buffers given back at least `age` ago; answers the
    // bytes still spare.
    std::size_t release_older(std::chrono::steady_clock::duration age) {
        std::lock_guard lock(mutex_);
        return release_older_locked(age);
    }

    std::size_t spare_bytes() {
        std::lock_guard lock(mutex_);
        return spare_bytes_;
    }
    std::size_t live_bytes() {
        std::lock_guard lock(mutex_);
        return live_bytes_;
    }

private:
    struct Buffer {
        unsigned char* data;
        std::size_t size;
        std::chrono::steady_clock::time_point returned;
        BufferDirt dirt;
    };

    // Zeroes what `dirt` says may not be zero. The boxes are in the rows
    // of the raster that drew them, which need not be the next one's.
    static void clear_dirt(unsigned char* data, std::size_t size, const BufferDirt& dirt) {
        if (!dirt.boxes || dirt.stride == 0) {
            std::memset(data, 0, size);
            return;
        }
        constexpr std::size_t kPixel = 4;
        const std::size_t rows = size / dirt.stride;
        for (const PixelBox& box : *dirt.boxes) {
            const auto at = [](int v, std::size_t most) { return std::min<std::size_t>(v < 0 ? 0 : v, most); };
            const std::size_t x0 = at(box.x0, dirt.stride / kPixel) * kPixel;
            const std::size_t x1 = at(box.x1, dirt.stride / kPixel) * kPixel;
            const std::size_t y1 = at(box.y1, rows);
            if (x1 <= x0) continue;
            for (std::size_t y = at(box.y0, rows); y < y1; ++y) std::memset(data + y * dirt.stride + x0, 0, x1 - x0);
        }
    }

    // Buffers from this size on are mappings of their own.
    static constexpr std::size_t kMappedFrom = std::size_t{128} << 10;
    static constexpr guint kTimerMillis =
        static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(kRasterSpareLife).count());

    static unsigned char* allocate(std::size_t size) {
        if (size < kMappedFrom) return static_cast<unsigned char*>(std::calloc(size, 1));
        void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return data == MAP_FAILED ? nullptr : static_cast<unsigned char*>(data);
    }

    static void release(const Buffer& buffer) {
        if (buffer.size < kMappedFrom) {
            std::free(buffer.data);
        } else {
            ::munmap(buffer.data, buffer.size);
        }
    }

    std::size_t release_older_locked(std::chrono::steady_clock::duration age) {
        const auto now = std::chrono::steady_clock::now();
        // Oldest first: the deque is in the order buffers came back.
        while (!spare_.empty() && now - spare_.front().returned >= age) {
            release(spare_.front());
            spare_bytes_ -= spare_.front().size;
            spare_.pop_front();
        }
        return spare_bytes_;
    }

    static gboolean on_timer(gpointer self) {
        auto* buffers = static_cast<RasterBuffers*>(self);
        {
            std::lock_guard lock(buffers->mutex_);
            // A spare still young waits for the next tick; with none left the
            // next buffer given back starts the timer again.
            if (buffers->release_older_locked(kRasterSpareLife) != 0) return G_SOURCE_CONTINUE;
            buffers->timer_ = false;
        }
        return_free_heap();
        return G_SOURCE_REMOVE;
    }

    // The drawing has come to rest: what its burst freed (recorded
    // drawings, decoded tiles, label layouts, on the main thread and the
    // workers) lies in the allocator's free lists, which glibc gives back
    // only from the top of a heap. Handing the free pages in the middle back
    // costs one walk of the heaps, once per rest, where a later burst pays
    // a fault for each page it takes again.
    static void return_free_heap() {
#if defined(__GLIBC__)
        (void)malloc_trim(0);
#endif
    }

    std::mutex mutex_;
    std::deque<Buffer> spare_;
    std::size_t spare_bytes_ = 0;
    std::size_t live_bytes_ = 0;
    bool timer_ = false;  // a timer is due on the main context
};

// What a raster surface gives back when cairo destroys it.
struct BorrowedBuffer {
    unsigned char* data;
    std::size_t size;
    BufferDirt dirt;  // the whole until the raster says where it drew
};
const cairo_user_data_key_t kBorrowedKey{};

// Whether the stream's first drawing paints every pixel of a width x
// height surface (in the stream's units) opaque: an opaque rectangle fill
// covering it, after nothing but saves and rectangle clips that cover it
// too, as a map tile starts with its background. Whatever the surface held
// before cannot show then, so it need not be cleared. The rectangle must
// also lie where cairo can place it: cairo keeps device coordinates as
// 24.8 fixed-point numbers, and a rectangle reaching far beyond that range
// (1e30 on each side) may fill nothing at all, which would leave the old
// pixels showing.
bool paints_every_pixel(const vesk_core::DrawCommandStream* stream, double width, double height, double scale) {
    if (stream == nullptr) return false;
    // Well inside cairo's range of about 8.4 million device pixels.
    const double reach = 4194304.0 / scale;
    const auto covers = [&](const double* r) {
        return r[1] <= 0 && r[2] <= 0 && r[1] + r[3] >= width && r[2] + r[4] >= height && r[1] >= -reach &&
               r[2] >= -reach && r[1] + r[3] <= width + reach && r[2] + r[4] <= height + reach;
    };
    using vesk_spec::DrawOp;
    constexpr std::size_t kSlots = vesk_spec::kRecordSlots;
    const std::vector<double>& commands = stream->commands;
    for (std::size_t at = 0; at + kSlots <= commands.size(); at += kSlots) {
        const double* r = commands.data() + at;
        const double op = r[0];
        if (op == static_cast<double>(DrawOp::Save)) continue;
        if (op == static_cast<double>(DrawOp::Clip) && r[6] == static_cast<double>(vesk_spec::ClipKind::Rect) &&
            covers(r))
            continue;
        // An alpha of 255 in the packed colour.
        return op == static_cast<double>(DrawOp::FillRect) && r[8] >= 4278190080.0 && r[8] <= 4294967295.0 &&
               covers(r);
    }
    return false;
}

bool has_blend_mode(const vesk_core::DrawCommandStream& stream) {
    constexpr std::size_t kSlots = vesk_spec::kRecordSlots;
    for (std::size_t at = 0; at + kSlots <= stream.commands.size(); at += kSlots)
        if (stream.commands[at] == static_cast<double>(vesk_spec::DrawOp::BlendMode)) return true;
    return false;
}

// An ARGB32 surface over a pooled buffer, cleared unless `clear` is false;
// an error surface when memory is short.
cairo_surface_t* raster_surface(int width, int height, bool clear) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    unsigned char* data = RasterBuffers::get().take(size, clear);
    if (data == nullptr) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* borrowed = new (std::nothrow) BorrowedBuffer{data, size, {}};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || borrowed == nullptr ||
        cairo_surface_set_user_data(surface, &kBorrowedKey, borrowed, +[](void* closure) {
            auto* buffer = static_cast<BorrowedBuffer*>(closure);
            RasterBuffers::get().give_back(buffer->data, buffer->size, std::move(buffer->dirt));
            delete buffer;
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete borrowed;
        RasterBuffers::get().give_back(data, size, {});
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    return surface;
}

// Tells a pooled surface's buffer where its raster drew (`boxes`, within
// the surface), so that the next raster it serves clears those alone.
void note_buffer_dirt(cairo_surface_t* surface, const std::vector<PixelBox>& boxes) {
    auto* borrowed = static_cast<BorrowedBuffer*>(cairo_surface_get_user_data(surface, &kBorrowedKey));
    if (borrowed == nullptr) return;
    borrowed->dirt.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    borrowed->dirt.boxes = boxes;
}

// Registers a rendered raster under `id` with its drawing surface (both
// references taken over), replacing what was there.
void insert_raster_entry(std::uint64_t id, GdkTexture* texture, cairo_surface_t* surface, vesk_core::ImageInfo info) {
    detail::ImageEntry replaced;
    {
        auto images = detail::toolkit_state().images.borrow_mut();
        detail::ImageEntry& entry = (*images)[id];
        replaced = std::move(entry);
        entry = detail::ImageEntry(texture, nullptr, info);
        entry.surface = surface;
    }
    // `replaced` releases its references here, outside the borrow.
}

}  // namespace

vesk_core::RasterOutcome render_raster(std::uint64_t image_id, const vesk_core::DrawCommandStream* commands,
                                       double width, double height, double scale) {
    const auto [pw, ph] = raster_pixel_size(width, height, scale);
    constexpr auto kLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    if (pw > kLargest || ph > kLargest) return failure("number too large to fit in target type");
    // An empty picture would reach the texture, which refuses it.
    if (pw == 0 || ph == 0) return failure(CAIRO_STATUS_INVALID_SIZE);
    const bool covered = paints_every_pixel(commands, pw / scale, ph / scale, scale);
    SurfaceOwner image{raster_surface(static_cast<int>(pw), static_cast<int>(ph), !covered)};
    if (cairo_surface_status(image.surface) != CAIRO_STATUS_SUCCESS)
        return failure(cairo_surface_status(image.surface));
    cairo_t* cr = cairo_create(image.surface);
    cairo_scale(cr, scale, scale);
    // A raster over an opaque ground stays opaque but for a blend mode
    // (one takes coverage away); any other knows where it drew, so that a
    // frame composes it over those boxes alone.
    std::optional<DrawnArea> drawn;
    if (!covered) drawn.emplace(static_cast<int>(pw), static_cast<int>(ph));
    if (commands != nullptr) play_draw_commands(cr, *commands, 1, drawn ? &*drawn : nullptr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return failure(status);
    RasterCoverage coverage;
    coverage.opaque = covered && !has_blend_mode(*commands);
    if (drawn) {
        std::optional<std::vector<PixelBox>> boxes = drawn->boxes();
        coverage.bounded = boxes.has_value();
        if (boxes) {
            note_buffer_dirt(image.surface, *boxes);
            coverage.boxes = std::move(*boxes);
        }
    }
    set_raster_coverage(image.surface, std::move(coverage));
    cairo_surface_flush(image.surface);
    const int stride = cairo_image_surface_get_stride(image.surface);
    if (stride < 0) return failure("number too small to fit in target type");
    const unsigned char* data = cairo_image_surface_get_data(image.surface);
    if (data == nullptr)
        return failure("Failed to borrow with Cairo error: " +
                       std::string(cairo_status_text(cairo_surface_status(image.surface))));
    // The texture shares the surface's pixels, and the player draws the
    // surface itself: nothing is copied or converted here.
    GBytes* bytes = g_bytes_new_with_free_func(
        data, static_cast<std::size_t>(stride) * ph,
        +[](gpointer surface) { cairo_surface_destroy(static_cast<cairo_surface_t*>(surface)); },
        cairo_surface_reference(image.surface));
    GdkTexture* texture = gdk_memory_texture_new(static_cast<int>(pw), static_cast<int>(ph),
                                                 GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, static_cast<std::size_t>(stride));
    g_bytes_unref(bytes);
    vesk_core::ImageInfo info;
    info.width = pw;
    info.height = ph;
    info.scale = scale;
    info.format = 255;
    info.has_alpha = true;
    insert_raster_entry(image_id, texture, cairo_surface_reference(image.surface), info);
    return info;
}

std::size_t raster_spare_bytes() { return RasterBuffers::get().spare_bytes(); }
std::size_t release_raster_spares_older(std::chrono::steady_clock::duration age) {
    return RasterBuffers::get().release_older(age);
}
std::size_t raster_buffer_bytes() { return RasterBuffers::get().live_bytes(); }

// --- Toolkit operations --------------------------------------------------------------------

void GtkToolkit::export_pdf(std::uint64_t request_id, std::vector<vesk_core::PdfPage> pages,
                            vesk_core::PdfMetadata metadata) {
    vesk_core::event::PdfExported exported;
    exported.request = request_id;
    exported.outcome = render_pdf(pages, metadata);
    emit_node_event(kApplicationNode, vesk_core::NodeEvent(std::move(exported)));
}

void GtkToolkit::export_raster(std::uint64_t request_id, std::uint64_t image_key,
                               std::shared_ptr<const vesk_core::DrawCommandStream> commands, double width,
                               double height, double scale) {
    vesk_core::event::RasterExported exported;
    exported.request = request_id;
    exported.outcome = render_raster(image_key, commands.get(), width, height, scale);
    emit_node_event(kApplicationNode, vesk_core::NodeEvent(std::move(exported)));
}

}  // namespace vesk_toolkit_gtk
