// PDF and raster export: the events they answer with, what they register,
// their error texts, and the documents as pdfinfo and pdfimages read them.
#include <cairo.h>
#include <gdk/gdk.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cairo_pixels.h"
#include "draw_stream_support.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_export.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_toolkit_gtk {
namespace {

using testing::context_on;
using testing::first_difference;
using testing::image_surface;
using testing::StreamBuilder;
using testing::Surface;
using vesk_core::NodeEvent;

constexpr std::uint32_t kRed = 0xFFFF0000;

TEST(ExportErrorTexts, OneTextPerCairoStatus) {
    const std::vector<std::pair<cairo_status_t, std::string_view>> cases = {
        {CAIRO_STATUS_NO_MEMORY, "No Memory"},
        {CAIRO_STATUS_INVALID_RESTORE, "Invalid Restore"},
        {CAIRO_STATUS_INVALID_MATRIX, "Invalid Matrix"},
        {CAIRO_STATUS_WRITE_ERROR, "Write Error"},
        {CAIRO_STATUS_SURFACE_FINISHED, "Surface Finished"},
        {CAIRO_STATUS_INVALID_SIZE, "Invalid Size"},
        {CAIRO_STATUS_INVALID_DASH, "Invalid Dash"},
        {CAIRO_STATUS_NEGATIVE_COUNT, "Negative Count"},
        {CAIRO_STATUS_INVALID_MESH_CONSTRUCTION, "Invalid Mesh Construction"},
        {CAIRO_STATUS_PNG_ERROR, "PNG Error"},
        {CAIRO_STATUS_FREETYPE_ERROR, "Freetype Error"},
        {CAIRO_STATUS_TAG_ERROR, "Tag error"},
        {CAIRO_STATUS_LAST_STATUS, "Unknown Error"},
    };
    for (auto [status, text] : cases) EXPECT_EQ(cairo_status_text(status), text) << status;
    std::set<std::string_view> seen;
    for (int s = CAIRO_STATUS_NO_MEMORY; s < CAIRO_STATUS_LAST_STATUS; ++s)
        EXPECT_TRUE(seen.insert(cairo_status_text(static_cast<cairo_status_t>(s))).second) << s;
}

TEST(ExportRasterSize, CeilingOfSizeTimesScaleClamped) {
    const double nan = std::nan("");
    const std::vector<std::tuple<double, double, double, std::uint32_t, std::uint32_t>> cases = {
        {10.2, 5, 2, 21, 10}, {0, 5, 1, 0, 5}, {nan, 5, 1, 0, 5},
        {-3, 5, 1, 0, 5},     {10, 10, 0, 0, 0}, {1e20, 1, 1, 4294967295u, 1},
    };
    for (auto [w, h, s, pw, ph] : cases) EXPECT_EQ(raster_pixel_size(w, h, s), std::pair(pw, ph)) << w << " " << s;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        install_event_sink([this](std::uint64_t target, NodeEvent event) {
            targets_.push_back(target);
            events_.push_back(std::move(event));
        });
    }
    void TearDown() override { install_event_sink({}); }

    // The one event the call emitted, to the application.
    template <typename E>
    E only_event() {
        EXPECT_EQ(events_.size(), 1u);
        EXPECT_EQ(targets_, std::vector<std::uint64_t>{kApplicationNode});
        const E* e = events_.empty() ? nullptr : std::get_if<E>(&events_.front().payload);
        EXPECT_NE(e, nullptr);
        E out = e ? *e : E{};
        events_.clear();
        targets_.clear();
        return out;
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    std::vector<std::uint64_t> targets_;
    std::vector<NodeEvent> events_;
};

std::shared_ptr<const vesk_core::DrawCommandStream> red_square() {
    return std::make_shared<vesk_core::DrawCommandStream>(StreamBuilder().shape(0, {0, 0, 4, 4}, kRed).stream());
}

TEST_F(Export, RasterRegistersTheImageAndAnswersItsSize) {
    toolkit_->export_raster(5, 900, red_square(), 10.2, 5, 2);
    const auto exported = only_event<vesk_core::event::RasterExported>();
    EXPECT_EQ(exported.request, 5u);
    const vesk_core::ImageInfo expected{21, 10, 2.0, 255, true};
    ASSERT_TRUE(std::holds_alternative<vesk_core::ImageInfo>(exported.outcome));
    EXPECT_EQ(std::get<vesk_core::ImageInfo>(exported.outcome), expected);
    EXPECT_EQ(toolkit_->image_info(900), expected);
    // The pixels are the drawing at scale 2: the square covers 8 × 8.
    GdkPixbuf* pixbuf = image_pixbuf_by_id(900);
    ASSERT_NE(pixbuf, nullptr);
    const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    EXPECT_EQ(px[7 * stride + 7 * 4 + 0], 255);  // red
    EXPECT_EQ(px[7 * stride + 7 * 4 + 3], 255);  // opaque
    EXPECT_EQ(px[7 * stride + 8 * 4 + 3], 0);    // beyond the square
    g_object_unref(pixbuf);
}

TEST_F(Export, RasterFailuresRegisterNothing) {
    struct Case {
        const char* name;
        double width, height, scale;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"wider than cairo's image limit", 40000, 10, 1, "Invalid Size"},
        {"zero width", 0, 10, 1, "Invalid Size"},
        {"NaN width", std::nan(""), 10, 1, "Invalid Size"},
        {"zero scale", 10, 10, 0, "Invalid Size"},
        {"beyond a 32-bit integer", 3e9, 10, 1, "number too large to fit in target type"},
    };
    std::uint64_t request = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit_->export_raster(++request, 901, red_square(), c.width, c.height, c.scale);
        const auto exported = only_event<vesk_core::event::RasterExported>();
        EXPECT_EQ(exported.request, request);
        ASSERT_TRUE(std::holds_alternative<vesk_core::ExportError>(exported.outcome));
        EXPECT_EQ(std::get<vesk_core::ExportError>(exported.outcome).message, c.message);
        EXPECT_EQ(toolkit_->image_info(901), std::nullopt);
    }
}

// Where the pixels of the raster registered under `id` live.
const unsigned char* raster_data(std::uint64_t id) {
    cairo_surface_t* surface = image_surface_by_id(id);
    const unsigned char* data = surface ? cairo_image_surface_get_data(surface) : nullptr;
    if (surface) cairo_surface_destroy(surface);
    return data;
}

// Draws `drawing` as the raster under `id`, which must land in the spare
// buffer at `held`, and checks it shows what the same drawing shows on a
// fresh surface.
void expect_drawn_as_afresh(GtkToolkit& toolkit, std::uint64_t id, const unsigned char* held,
                            const StreamBuilder& drawing, int width, int height) {
    toolkit.export_raster(3, id, std::make_shared<vesk_core::DrawCommandStream>(drawing.stream()), width, height, 1);
    EXPECT_EQ(raster_data(id), held);
    Surface expected = image_surface(width, height);
    play_draw_commands(context_on(expected).get(), drawing.stream(), 1);
    cairo_surface_t* actual = image_surface_by_id(id);
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(first_difference(actual, expected.get(), 0), "");
    cairo_surface_destroy(actual);
}

TEST_F(Export, ARasterDrawnIntoAReusedBufferShowsNothingOfTheOldOne) {
    constexpr std::uint32_t kBlue = 0xFF0000FF;
    const auto full_red = std::make_shared<vesk_core::DrawCommandStream>(
        StreamBuilder().shape(0, {0, 0, 16, 16}, kRed).stream());
    struct Case {
        const char* name;
        StreamBuilder drawing;
    };
    // Streams whose first drawing covers all with an opaque colour leave
    // the buffer as it was; every other must find it cleared.
    const std::vector<Case> cases = {
        {"half a square", StreamBuilder().shape(0, {0, 0, 8, 16}, kRed)},
        {"an opaque ground, clipped to the whole, then half a square",
         StreamBuilder().add(8).add(17, {-1, -1, 18, 18, 0, 0}).shape(0, {0, 0, 16, 16}, kBlue).shape(
             0, {0, 0, 8, 16}, kRed)},
        {"a translucent ground", StreamBuilder().shape(0, {0, 0, 16, 16}, 0x800000FF)},
        {"an opaque ground short of the edge", StreamBuilder().shape(0, {0, 0, 15.5, 16}, kBlue)},
        {"an opaque ground under a clip", StreamBuilder().add(17, {0, 0, 8, 16, 0, 0}).shape(0, {0, 0, 16, 16}, kBlue)},
        // Far beyond cairo's fixed-point range the fill may paint nothing.
        {"an opaque ground 1e30 past every edge", StreamBuilder().shape(0, {-1e30, -1e30, 2e30, 2e30}, kBlue)},
        {"a clip 1e30 past every edge, then an opaque ground",
         StreamBuilder().add(17, {-1e30, -1e30, 2e30, 2e30, 0, 0}).shape(0, {0, 0, 16, 16}, kBlue)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit_->export_raster(1, 950, full_red, 16, 16, 1);
        const unsigned char* red = raster_data(950);
        // Replaced, the red raster's buffer waits for the next one of its size.
        toolkit_->export_raster(2, 950, full_red, 16, 16, 1);
        expect_drawn_as_afresh(*toolkit_, 950, red, c.drawing, 16, 16);
    }
    events_.clear();
    targets_.clear();
    toolkit_->release_image(950);
}

TEST_F(Export, ARasterReusingASparseRastersBufferShowsNothingOfIt) {
    constexpr std::uint32_t kInk = 0xFF203040;
    StreamBuilder label;
    label.add(19, {700}, "DejaVu Sans").shape(7, {30, 20, 0, 0, 11, 5}, kInk, "Wien");
    StreamBuilder scattered;  // boxes in three places, one over a cell's edge
    scattered.shape(0, {2, 3, 5, 4}, kInk).shape(0, {40.5, 30.2, 9, 2}, kInk).shape(3, {14, 38, 6, 6}, kInk);
    StreamBuilder stroke;  // its reach is not worked out: the whole was drawn
    stroke.shape(0, {2, 3, 5, 4}, kInk).shape(6, {10, 10, 30, 20, 0, 0, 2}, kInk);
    StreamBuilder elsewhere;
    elsewhere.shape(0, {50, 2, 6, 6}, 0x80FF0000);
    struct Case {
        const char* name;
        StreamBuilder before;  // what the buffer held
        double before_width, before_height;
        StreamBuilder after;  // drawn into it next, 64 x 32
    };
    // The same bytes in other rows: 32 x 64 pixels are 64 x 32 too.
    const std::vector<Case> cases = {
        {"a label, then nothing", label, 64, 32, StreamBuilder()},
        {"a label, then a shape elsewhere", label, 64, 32, elsewhere},
        {"scattered shapes, then nothing", scattered, 64, 32, StreamBuilder()},
        {"a stroke, then nothing", stroke, 64, 32, StreamBuilder()},
        {"scattered shapes in other rows, then nothing", scattered, 32, 64, StreamBuilder()},
        {"a label in other rows, then a shape elsewhere", label, 32, 64, elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = std::make_shared<vesk_core::DrawCommandStream>(c.before.stream());
        toolkit_->export_raster(1, 952, before, c.before_width, c.before_height, 1);
        const unsigned char* held = raster_data(952);
        // Replaced, the buffer waits for the next raster of its size.
        toolkit_->export_raster(2, 952, before, c.before_width, c.before_height, 1);
        expect_drawn_as_afresh(*toolkit_, 952, held, c.after, 64, 32);
        toolkit_->release_image(952);
    }
    events_.clear();
    targets_.clear();
}

TEST_F(Export, SpareRasterBuffersOnlyFillTheRoomOfRastersInUse) {
    // What earlier tests left registered.
    const std::size_t others = raster_buffer_bytes();
    const auto within_bounds = [] {
        const std::size_t spare = raster_spare_bytes();
        EXPECT_LE(spare, raster_buffer_bytes());
        if (spare > 0) {
            EXPECT_LE(spare + raster_buffer_bytes(), kRasterBufferBudget);
        }
    };
    constexpr std::size_t kTile = std::size_t{1024} * 1024 * 4;
    constexpr std::size_t kLabels = std::size_t{2560} * 1600 * 4;
    // A label-sized raster and thirty-four tiles at 2x, each drawn twice as
    // a view redraws its rasters: the label bitmap's redraw finds no room
    // beside them, a tile's does.
    for (int round = 0; round < 2; ++round) {
        toolkit_->export_raster(1000, 1000, red_square(), 1280, 800, 2);
        within_bounds();
        for (std::uint64_t id = 960; id < 994; ++id) {
            toolkit_->export_raster(id, id, red_square(), 512, 512, 2);
            within_bounds();
        }
    }
    EXPECT_EQ(raster_buffer_bytes(), others + 34 * kTile + kLabels);
    // Redrawing one tile now reuses a buffer: nothing new is taken.
    const std::size_t spare = raster_spare_bytes();
    ASSERT_EQ(spare, kTile);
    toolkit_->export_raster(960, 960, red_square(), 512, 512, 2);
    EXPECT_EQ(raster_spare_bytes(), spare);
    // With every raster gone, no spare buffer outlives them.
    for (std::uint64_t id = 960; id <= 1000; ++id) {
        if (id < 994 || id == 1000) toolkit_->release_image(id);
        within_bounds();
    }
    EXPECT_EQ(raster_buffer_bytes(), others);
    EXPECT_LE(raster_spare_bytes(), others);
    events_.clear();
    targets_.clear();
}

TEST_F(Export, SpareRasterBuffersGoOnceNotReusedForAWhile) {
    constexpr std::size_t kTile = std::size_t{1024} * 1024 * 4;
    // Two tiles, one of them drawn again: its old buffer waits for reuse.
    toolkit_->export_raster(1, 1010, red_square(), 512, 512, 2);
    toolkit_->export_raster(2, 1011, red_square(), 512, 512, 2);
    toolkit_->export_raster(3, 1011, red_square(), 512, 512, 2);
    const std::size_t spare = raster_spare_bytes();
    ASSERT_GE(spare, kTile);
    // One that came back just now is kept for the next raster...
    EXPECT_EQ(release_raster_spares_older(std::chrono::hours(1)), spare);
    // ...and goes once it has waited long enough.
    EXPECT_EQ(release_raster_spares_older(std::chrono::seconds(0)), 0u);
    EXPECT_EQ(raster_spare_bytes(), 0u);

    // The main context's timer frees it without being asked.
    toolkit_->export_raster(4, 1011, red_square(), 512, 512, 2);
    ASSERT_GE(raster_spare_bytes(), kTile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (raster_spare_bytes() != 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(raster_spare_bytes(), 0u);
    // The rasters in use keep their pixels.
    cairo_surface_t* shown = image_surface_by_id(1011);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(shown), 1024);
    cairo_surface_destroy(shown);
    toolkit_->release_image(1010);
    toolkit_->release_image(1011);
    release_raster_spares_older(std::chrono::seconds(0));
    events_.clear();
    targets_.clear();
}

// Pages of the heap that a burst of drawing work freed in the middle of it,
// between blocks still in use, go back to the system once the drawing
// rests (the spare timer has freed the last spare buffer).
TEST_F(Export, FreeHeapPagesGoBackOnceTheDrawingRests) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks in its quarantine";
#endif
    constexpr std::size_t kHole = std::size_t{64} << 10;  // below the allocator's own mapping size
    constexpr int kHoles = 128;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Blocks in turn freed and kept: no freed one can merge with another
    // or with the free top of the heap, which the allocator gives back itself.
    std::vector<char*> holes;
    std::vector<char*> keepers;
    for (int n = 0; n < kHoles; ++n) {
        holes.push_back(static_cast<char*>(std::malloc(kHole)));
        keepers.push_back(static_cast<char*>(std::malloc(kHole)));
        ASSERT_NE(holes.back(), nullptr);
        ASSERT_NE(keepers.back(), nullptr);
        std::memset(holes.back(), 1, kHole);
    }
    // The whole pages inside each freed block, as address ranges.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    for (char* hole : holes) {
        const auto from = (reinterpret_cast<std::uintptr_t>(hole) + page - 1) / page * page;
        const auto to = (reinterpret_cast<std::uintptr_t>(hole) + kHole) / page * page;
        ranges.emplace_back(from, to);
        std::free(hole);
    }
    const auto resident_pages = [&] {
        std::size_t resident = 0;
        std::vector<unsigned char> flags(kHole / page + 1);
        for (const auto& [from, to] : ranges) {
            if (::mincore(reinterpret_cast<void*>(from), to - from, flags.data()) != 0) continue;
            for (std::size_t i = 0; i < (to - from) / page; ++i) resident += flags[i] & 1;
        }
        return resident;
    };
    std::size_t total = 0;
    for (const auto& [from, to] : ranges) total += (to - from) / page;
    const std::size_t before = resident_pages();
    ASSERT_GT(before, total * 3 / 4) << "only " << before << " of " << total << " freed pages were left resident";

    // A tile drawn again leaves a spare buffer; the timer frees it.
    release_raster_spares_older(std::chrono::seconds(0));
    toolkit_->export_raster(1, 1020, red_square(), 512, 512, 2);
    toolkit_->export_raster(2, 1020, red_square(), 512, 512, 2);
    ASSERT_GT(raster_spare_bytes(), 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (raster_spare_bytes() != 0 && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(raster_spare_bytes(), 0u);
    // Blocks allocated since may have taken a few of the pages again.
    EXPECT_LT(resident_pages(), total / 4) << before << " of " << total << " pages were resident before";

    for (char* keeper : keepers) std::free(keeper);
    toolkit_->release_image(1020);
    release_raster_spares_older(std::chrono::seconds(0));
    events_.clear();
    targets_.clear();
}

// The exported document as a file that poppler's tools can read.
class PdfFile {
public:
    explicit PdfFile(const std::vector<std::uint8_t>& bytes) {
        path_ = std::filesystem::temp_directory_path() /
                ("vesk-export-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".pdf");
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ~PdfFile() { std::filesystem::remove(path_); }
    std::string run(const std::string& tool) const {
        std::string out;
        FILE* pipe = ::popen((tool + " '" + path_.string() + "' 2>&1").c_str(), "r");
        if (pipe == nullptr) return out;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
        return out;
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

TEST_F(Export, PdfPagesSizesAndMetadata) {
    struct Case {
        const char* name;
        std::vector<vesk_core::PdfPage> pages;
        vesk_core::PdfMetadata metadata;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::string tool = "pdfinfo";
    };
    const std::vector<Case> cases = {
        {"no pages: one empty 1 × 1 page", {}, {}, {"Pages:           1", "Page size:       1 x 1 pts"}, {"Title:"}},
        {"each page its own size",
         {{red_square(), 200, 100}, {red_square(), 50, 300}},
         {},
         {"Pages:           2", "Page    1 size:  200 x 100 pts", "Page    2 size:  50 x 300 pts"},
         {},
         "pdfinfo -f 1 -l 2"},
        {"a title without author", {{red_square(), 20, 20}}, {"Trip to Lisbon", std::nullopt}, {"Title:           Trip to Lisbon"},
         {"Author:"}},
        {"title and author", {{red_square(), 20, 20}}, {"T", "Ana"}, {"Title:           T", "Author:          Ana"}, {}},
    };
    std::uint64_t request = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit_->export_pdf(++request, c.pages, c.metadata);
        const auto exported = only_event<vesk_core::event::PdfExported>();
        EXPECT_EQ(exported.request, request);
        ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(exported.outcome));
        const PdfFile file(std::get<std::vector<std::uint8_t>>(exported.outcome));
        const std::string info = file.run(c.tool);
        for (const std::string& line : c.present) EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
        for (const std::string& line : c.absent) EXPECT_EQ(info.find(line), std::string::npos) << line << "\n" << info;
    }
}

// cairo writes any page size into the page's box, so a NaN width would
// give a document whose first page reads "[ 0 0 nan 100 ]": one that looks
// exported but that readers show at a size of their own choosing, or not.
TEST_F(Export, PdfPagesWithoutAPositiveFiniteSizeFail) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, std::vector<vesk_core::PdfPage>>> cases = {
        {"NaN width", {{red_square(), nan, 100}}},
        {"infinite height", {{red_square(), 100, inf}}},
        {"zero width", {{red_square(), 0, 100}}},
        {"negative height", {{red_square(), 100, -20}}},
        {"a bad later page", {{red_square(), 100, 100}, {red_square(), 100, nan}}},
    };
    std::uint64_t request = 60;
    for (const auto& [name, pages] : cases) {
        SCOPED_TRACE(name);
        toolkit_->export_pdf(++request, pages, {});
        const auto exported = only_event<vesk_core::event::PdfExported>();
        EXPECT_EQ(exported.request, request);
        ASSERT_TRUE(std::holds_alternative<vesk_core::ExportError>(exported.outcome));
        EXPECT_EQ(std::get<vesk_core::ExportError>(exported.outcome).message, "Invalid Size");
    }
}

TEST_F(Export, PdfShadowMasksAtFourTimesThePageResolution) {
    auto stream = std::make_shared<vesk_core::DrawCommandStream>(
        StreamBuilder().add(24, {3, 3, 0, 0, 0, 0, 0, 0x80000000}).shape(0, {40, 40, 20, 20}, kRed).stream());
    toolkit_->export_pdf(1, {{stream, 100, 100}}, {});
    const auto exported = only_event<vesk_core::event::PdfExported>();
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(exported.outcome));
    const std::string list = PdfFile(std::get<std::vector<std::uint8_t>>(exported.outcome)).run("pdfimages -list");
    // The mask: the 20-point square at 4 pixels per point plus a pixel
    // around it, drawn at 4 × 72 pixels per inch.
    EXPECT_NE(list.find("82    82"), std::string::npos) << list;
    EXPECT_NE(list.find("288   288"), std::string::npos) << list;
}

// What a PDF cannot express (the add blend mode here) cairo paints as an
// image; on a page too large for one at its usual 300 pixels per inch the
// image is made at a lower resolution instead of failing the page or
// taking gigabytes.
TEST_F(Export, PdfFallbackImagesStayWithinTheLargestRaster) {
    // A page of the given size with an added fill from its corner.
    struct Page {
        double width, height;
        double drawn_w, drawn_h;
        double ppi;  // its image's resolution
    };
    const Page a4{595, 842, 100, 100, 300};
    // 16,384 pixels over 40,000 points.
    const Page long_page{40000, 100, 40000, 100, 29.4912};
    // 8,192 pixels a side over 7,000 points.
    const Page large{7000, 7000, 100, 100, 84.2606};
    const std::vector<std::pair<const char*, std::vector<Page>>> cases = {
        {"an A4 page keeps 300 pixels per inch", {a4}},
        {"a long page", {long_page}},
        {"a large page", {large}},
        {"a large page, then an A4 one at its own resolution", {large, a4}},
    };
    std::uint64_t request = 80;
    for (const auto& [name, pages] : cases) {
        SCOPED_TRACE(name);
        std::vector<vesk_core::PdfPage> document;
        for (const Page& page : pages) {
            StreamBuilder drawing;
            drawing.shape(0, {0, 0, 10, 10}, kRed).add(25, {6}).shape(0, {0, 0, page.drawn_w, page.drawn_h}, kRed);
            document.push_back(
                {std::make_shared<vesk_core::DrawCommandStream>(drawing.stream()), page.width, page.height});
        }
        toolkit_->export_pdf(++request, document, {});
        const auto exported = only_event<vesk_core::event::PdfExported>();
        EXPECT_EQ(exported.request, request);
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&exported.outcome);
        if (bytes == nullptr) {
            ADD_FAILURE() << std::get<vesk_core::ExportError>(exported.outcome).message;
            continue;
        }
        const std::string list = PdfFile(*bytes).run("pdfimages -list");
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
        std::istringstream lines(list);
        std::string line;
        std::set<std::size_t> with_images;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::size_t page = 0;
            if (!(fields >> page) || page < 1 || page > pages.size()) continue;
            std::string num, type, color, comp, bpc, enc, interp, object, id;
            long width = 0, height = 0;
            double x_ppi = 0;
            fields >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object >> id >> x_ppi;
            if (type != "image") continue;
            with_images.insert(page);
            EXPECT_LE(width, 16384) << line;
            EXPECT_LE(height, 16384) << line;
            EXPECT_LE(width * height, 67108864) << line;
            EXPECT_NEAR(x_ppi, pages[page - 1].ppi, 1) << line;
        }
        EXPECT_EQ(with_images.size(), pages.size()) << list;
    }
}

// --- What a raster knows of its pixels, and the frames composed from it ---

// Plays `frame` onto a fresh width x height surface at scale 2 over a
// ground of stripes (so that a pixel left out or composed twice shows).
Surface played_frame(const vesk_core::DrawCommandStream& frame, int width, int height) {
    Surface surface = image_surface(width * 2, height * 2);
    cairo_t* cr = cairo_create(surface.get());
    for (int x = 0; x < width * 2; x += 3) {
        cairo_set_source_rgba(cr, (x % 7) / 7.0, 0.5, (x % 5) / 5.0, 1);
        cairo_rectangle(cr, x, 0, 2, height * 2);
        cairo_fill(cr);
    }
    cairo_scale(cr, 2, 2);
    play_draw_commands(cr, frame, 2);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

// The same frame played as if its rasters knew nothing of their pixels:
// what the player draws without passing anything over or cutting a
// raster's composition to its boxes.
Surface played_without_coverage(const vesk_core::DrawCommandStream& frame, std::span<const std::uint64_t> ids,
                                int width, int height) {
    std::vector<std::pair<cairo_surface_t*, RasterCoverage>> kept;
    for (std::uint64_t id : ids) {
        cairo_surface_t* surface = image_surface_by_id(id);
        if (surface == nullptr) continue;
        if (const RasterCoverage* coverage = raster_coverage(surface)) kept.emplace_back(surface, *coverage);
        set_raster_coverage(surface, {});
        cairo_surface_destroy(surface);
    }
    Surface played = played_frame(frame, width, height);
    for (auto& [surface, coverage] : kept) set_raster_coverage(surface, std::move(coverage));
    return played;
}

// The pixels of a raster outside its boxes that are not fully transparent.
int pixels_outside(cairo_surface_t* raster, const std::vector<PixelBox>& boxes) {
    int count = 0;
    for (int y = 0; y < cairo_image_surface_get_height(raster); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(raster); ++x) {
            const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) {
                return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
            });
            if (!inside && testing::pixel(raster, x, y)[0] != 0) ++count;
        }
    return count;
}

TEST_F(Export, ASparseRasterKnowsWhereItDrewAndComposesOverThatAlone) {
    constexpr std::uint32_t kInk = 0xFF203040;
    constexpr std::uint32_t kHalo = 0xFFFFFFFF;
    // A label as the map draws one: four halo copies round its fill.
    const auto label = [](StreamBuilder& b, double x, double y, double size, const char* text) {
        for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
            b.shape(7, {x + dx, y + dy, 0, 0, size, 5}, kHalo, text);
        b.shape(7, {x, y, 0, 0, size, 5}, kInk, text);
    };
    StreamBuilder corner;
    corner.add(19, {700}, "DejaVu Sans");
    label(corner, 22, 12, 11, "Wien");
    StreamBuilder many;
    for (int i = 0; i < 24; ++i) {
        many.add(8).add(10, {std::cos(i * 0.4), std::sin(i * 0.4), -std::sin(i * 0.4), std::cos(i * 0.4),
                             double(10 + (i * 37) % 180), double(8 + (i * 23) % 100)});
        many.add(19, {400, double(i % 2)}, "DejaVu Sans");
        label(many, 0, 0, 6 + i % 9, i % 3 == 0 ? "Ljubljana" : "Győr");
        many.add(9);
    }
    // A rectangle ending on a cell's edge: its last pixels reach the next
    // cell when composed a fraction off the grid.
    many.shape(0, {16, 10, 8, 6}, kInk).shape(0, {150.3, 90.6, 7.2, 3.1}, kInk).shape(3, {40.5, 100.2, 6, 6}, kInk);
    StreamBuilder strokes;  // a stroke's reach is not worked out: all
    label(strokes, 100, 60, 12, "Bratislava");
    strokes.shape(6, {10, 10, 50, 40, 0, 0, 2}, kInk);
    struct Case {
        const char* name;
        StreamBuilder drawing;
        bool bounded;
        double most_boxed;  // of the raster's area
    };
    const std::vector<Case> cases = {
        {"labels in one corner", corner, true, 0.1},
        {"no labels", StreamBuilder(), true, 0},
        {"many labels, turned, italic, with shapes", many, true, 1},
        {"a stroke among the labels", strokes, false, 1},
    };
    // Where frames put the label raster: on whole pixels, a fraction off
    // them, scaled, turned.
    struct Placement {
        const char* name;
        std::vector<double> transform;
    };
    const std::vector<Placement> placements = {
        {"at the origin", {1, 0, 0, 1, 0, 0}},
        {"a whole pixel off", {1, 0, 0, 1, 0.5, -1}},
        {"a fraction of a pixel off", {1, 0, 0, 1, 0.3, 0.85}},
        {"scaled", {1.07, 0, 0, 1.07, -3.2, -2.1}},
        {"turned", {0.995, 0.0998, -0.0998, 0.995, 4, -6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit_->export_raster(1, 960, std::make_shared<vesk_core::DrawCommandStream>(c.drawing.stream()), 200,
                                120, 2);
        events_.clear();
        targets_.clear();
        cairo_surface_t* raster = image_surface_by_id(960);
        ASSERT_NE(raster, nullptr);
        const RasterCoverage* coverage = raster_coverage(raster);
        ASSERT_NE(coverage, nullptr);
        EXPECT_FALSE(coverage->opaque);
        EXPECT_EQ(coverage->bounded, c.bounded);
        if (c.bounded) {
            EXPECT_EQ(pixels_outside(raster, coverage->boxes), 0);
            std::size_t area = 0;
            for (const PixelBox& b : coverage->boxes) area += std::size_t(b.x1 - b.x0) * std::size_t(b.y1 - b.y0);
            EXPECT_LE(double(area), c.most_boxed * 400 * 240);
        }
        for (const Placement& p : placements) {
            SCOPED_TRACE(p.name);
            StreamBuilder frame;
            frame.add(8).add(10, {p.transform[0], p.transform[1], p.transform[2], p.transform[3], p.transform[4],
                                  p.transform[5]});
            frame.add(22, {0, 0, 200, 120, 960, 1}).add(9);
            const std::uint64_t ids[] = {960};
            const Surface expected = played_without_coverage(frame.stream(), ids, 200, 120);
            const Surface actual = played_frame(frame.stream(), 200, 120);
            EXPECT_EQ(first_difference(actual.get(), expected.get(), 0), "");
        }
        cairo_surface_destroy(raster);
    }
    toolkit_->release_image(960);
}

TEST(DrawnAreas, CellsJoinIntoBoxesWithinTheSurface) {
    constexpr int kCell = DrawnArea::kCell;
    struct Case {
        const char* name;
        std::vector<std::array<double, 4>> marks;
        std::optional<std::vector<PixelBox>> boxes;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, std::vector<PixelBox>{}},
        {"one pixel", {{{17, 3, 18, 4}}}, std::vector<PixelBox>{{kCell, 0, 2 * kCell, kCell}}},
        {"a box over a cell's edge, cut to the surface",
         {{{-5, 30, 17.5, 300}}},
         std::vector<PixelBox>{{0, kCell, 2 * kCell, 100}}},
        {"two rows of one run join, a shorter run below starts a box",
         {{{0, 0, 40, 20}, {0, 40, 10, 41}}},
         std::vector<PixelBox>{{0, 0, 3 * kCell, 2 * kCell}, {0, 2 * kCell, kCell, 3 * kCell}}},
        {"outside the surface", {{{-20, -20, -1, -1}, {150, 10, 160, 20}}}, std::vector<PixelBox>{}},
        {"not a number marks all", {{{0, 0, std::nan(""), 4}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnArea area(150, 100);
        for (const auto& m : c.marks) area.mark(m[0], m[1], m[2], m[3]);
        EXPECT_EQ(area.boxes(), c.boxes);
    }
    // A checkerboard of cells makes a box per cell, past the most.
    DrawnArea checkers(2000, 2000);
    for (int y = 0; y < 2000; y += 2 * kCell)
        for (int x = 0; x < 2000; x += 2 * kCell) checkers.mark(x, y, x + 1, y + 1);
    EXPECT_EQ(checkers.boxes(), std::nullopt);
}

TEST_F(Export, ARecordUnderOpaqueRastersCoveringItIsPassedOverWithTheSamePixels) {
    constexpr std::uint32_t kWater = 0xFF5080C0;
    constexpr std::uint32_t kLand = 0xFFE0D8C0;
    // Tile rasters: an opaque ground and a shape; one drawn without the
    // ground is translucent.
    const auto tile = [&](std::uint64_t id, bool ground) {
        StreamBuilder b;
        if (ground) b.shape(0, {0, 0, 32, 24}, kWater);
        b.shape(3, {double(4 + id % 5), 3, 20, 14}, kLand).shape(0, {0, 0, 3, 24}, 0xFF102030);
        toolkit_->export_raster(1, id, std::make_shared<vesk_core::DrawCommandStream>(b.stream()), 32, 24, 2);
    };
    for (std::uint64_t id = 970; id < 976; ++id) tile(id, true);
    tile(979, false);
    // Six tiles of a frame, three by two, their corners a fraction of a
    // device pixel off the grid and scaled a little; `skip`, `id` and
    // `alpha` change one of them.
    struct Grid {
        int skip = -1;
        std::uint64_t swap = 0;  // the id of the fifth tile, when not 0
        double alpha = 1;
        double width = 27.3;     // three make 81.9 from -0.85, over the 80
    };
    const auto frame = [](const Grid& g, std::vector<double> transform, bool path_clip) {
        StreamBuilder b;
        b.add(8).add(17, {0, 0, 80, 50, 0, 0});
        b.shape(0, {0, 0, 80, 50}, kWater).shape(2, {-5, -5, 90, 60, 4}, 0xFFC0C0C0);
        b.add(8);
        if (!transform.empty())
            b.add(10, {transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]});
        if (path_clip) b.add(17, {0, 0, 80, 50, 9, 1});
        for (int i = 0; i < 6; ++i) {
            if (i == g.skip) continue;
            const std::uint64_t id = i == 4 && g.swap != 0 ? g.swap : 970 + i;
            b.add(22, {-0.85 + (i % 3) * g.width, -0.35 + (i / 3) * 25.4, g.width, 25.4, double(id),
                       i == 4 ? g.alpha : 1});
        }
        b.add(9);
        b.shape(3, {30, 20, 6, 6}, 0xFFFF0000);  // a pin over the tiles
        b.add(9);
        return b;
    };
    struct Case {
        const char* name;
        StreamBuilder frame;
        bool passed_over;
    };
    const std::vector<Case> cases = {
        {"opaque rasters covering the canvas", frame({}, {}, false), true},
        {"on whole pixels across", frame({.width = 27}, {1, 0, 0, 1, 0.35, 0.35}, false), true},
        {"moved by a transform", frame({}, {1, 0, 0, 1, 0.2, 0.1}, false), true},
        {"a translucent raster", frame({.swap = 979}, {}, false), false},
        {"a raster drawn half transparent", frame({.alpha = 0.5}, {}, false), false},
        {"a missing tile", frame({.swap = 999}, {}, false), false},
        {"a tile left out", frame({.skip = 2}, {}, false), false},
        {"tiles short of the canvas", frame({.width = 26.5}, {}, false), false},
        {"a turned frame", frame({}, {0.998, 0.0523, -0.0523, 0.998, 1.5, -2}, false), false},
        {"tiles within a rounded clip", frame({}, {}, true), false},
    };
    const std::uint64_t ids[] = {970, 971, 972, 973, 974, 975, 979};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vesk_core::DrawCommandStream& stream = c.frame.stream();
        Surface probe = image_surface(160, 100);
        cairo_t* cr = cairo_create(probe.get());
        cairo_scale(cr, 2, 2);
        const std::vector<char> over = records_painted_over(cr, stream.commands);
        cairo_destroy(cr);
        // The ground fill and the rounded rectangle over it are records 2
        // and 3; nothing else is ever passed over.
        std::vector<char> expected;
        if (c.passed_over) {
            expected.assign(stream.commands.size() / 9, 0);
            expected[2] = expected[3] = 1;
        }
        EXPECT_EQ(over, expected);
        const Surface unculled = played_without_coverage(stream, ids, 80, 50);
        const Surface played = played_frame(stream, 80, 50);
        EXPECT_EQ(first_difference(played.get(), unculled.get(), 0), "");
    }
    // Blend modes, shadows and instances leave every record drawn.
    for (double op : {25.0, 24.0, 20.0}) {
        StreamBuilder b = frame({}, {}, false);
        b.add(op, {0});
        Surface probe = image_surface(160, 100);
        cairo_t* cr = cairo_create(probe.get());
        cairo_scale(cr, 2, 2);
        EXPECT_TRUE(records_painted_over(cr, b.stream().commands).empty()) << op;
        cairo_destroy(cr);
    }
    for (std::uint64_t id : ids) toolkit_->release_image(id);
    events_.clear();
    targets_.clear();
}

}  // namespace
}  // namespace vesk_toolkit_gtk
