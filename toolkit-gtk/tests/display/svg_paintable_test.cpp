// SVG paintables: their intrinsic sizes, fitting, recolouring through the
// picture loader (in a child, whose environment names the vector root),
// tinted raster content and the fallbacks for documents librsvg refuses.
#include <filesystem>
#include <fstream>
#include <limits>

#include "display_support.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct Files {
    fs::path root = fs::temp_directory_path() / ("vesk-svg-" + std::to_string(::getpid()));
    Files() { fs::create_directories(root); }
    ~Files() { fs::remove_all(root); }
    fs::path write(const std::string& name, std::string_view text) const {
        std::ofstream(root / name, std::ios::binary) << text;
        return root / name;
    }
};

constexpr const char* kViewBoxOnly =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M2 2h20v20H2z"/></svg>)";
constexpr const char* kNoSize = R"(<svg xmlns="http://www.w3.org/2000/svg"><path d="M2 2h20v20H2z"/></svg>)";
constexpr const char* kWide =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="96" height="48"><rect width="96" height="48"/></svg>)";

TEST(SvgPaintable, IntrinsicSizesAndFitting) {
    ensure_gtk();
    Files files;
    struct Case {
        const char* what;
        const char* svg;
        bool fit;
        double size;
        int width, height;  // -1: no paintable
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"view box only", kViewBoxOnly, false, 0, 24, 24},
        {"neither size nor view box", kNoSize, false, 0, -1, -1},
        {"fit 48", kWide, true, 48, 48, 24},
        {"fit rounds up", kWide, true, 47, 47, 24},
        {"unfitted keeps pixels", kWide, false, 48, 96, 48},
        {"fit with NaN", kWide, true, nan, -1, -1},
        {"fit with 0", kWide, true, 0, -1, -1},
        {"huge fit saturates", kWide, true, 1e300, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()},
        {"broken document", "<svg", false, 0, -1, -1},
        {"not SVG at all", "\x89PNG\r\n", false, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const fs::path path = files.write("case.svg", c.svg);
        GdkPaintable* paintable = VeskSvgPaintable::load(path, std::nullopt, c.fit, c.size);
        if (c.width < 0) {
            EXPECT_EQ(paintable, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(paintable, nullptr) << c.what;
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(paintable), c.width) << c.what;
        EXPECT_EQ(gdk_paintable_get_intrinsic_height(paintable), c.height) << c.what;
        EXPECT_TRUE(paintable_has_path(paintable, path)) << c.what;
        EXPECT_FALSE(paintable_has_path(paintable, files.root / "other.svg")) << c.what;
        EXPECT_EQ(G_OBJECT_TYPE_NAME(paintable), std::string("VeskSvgPaintable"));
        EXPECT_EQ(gdk_paintable_get_flags(paintable), GDK_PAINTABLE_STATIC_SIZE);
        g_object_unref(paintable);
    }
    EXPECT_EQ(VeskSvgPaintable::load(files.root / "missing.svg", std::nullopt, false, 0), nullptr);
    EXPECT_EQ(VeskSvgPaintable::load(fs::path(std::string("bad\xff.svg")), std::nullopt, false, 0), nullptr);
}

TEST(SvgPaintable, AspectRatioOfAFlatPaintableIsOne) {
    ensure_gtk();
    Files files;
    const fs::path path = files.write("wide.svg", kWide);
    GdkPaintable* wide = VeskSvgPaintable::load(path, std::nullopt, true, 48);
    ASSERT_NE(wide, nullptr);
    EXPECT_DOUBLE_EQ(gdk_paintable_get_intrinsic_aspect_ratio(wide), 2.0);
    g_object_unref(wide);
    // A size so small that the sides underflow to 0.
    GdkPaintable* flat = VeskSvgPaintable::load(path, std::nullopt, true, std::numeric_limits<double>::denorm_min());
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(VeskSvgPaintable::intrinsic_size(flat).second, 0.0);
    EXPECT_DOUBLE_EQ(gdk_paintable_get_intrinsic_aspect_ratio(flat), 1.0);
    // Snapshots of an empty size draw nothing.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(flat, snapshot, 0, 10);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    EXPECT_EQ(node, nullptr);
    g_object_unref(flat);
}

TEST(SvgPaintable, SymbolicRecolourFollowsTheAppearanceWithoutReloading) {
    Files files;
    files.write("glyph.svg", kViewBoxOnly);
    files.write("nosize.svg", kNoSize);
    Child child({VESK_GTK_CHILD, "svg"}, {{"VESK_VECTOR_SVG_ROOT", files.root.string()}});
    std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    const std::vector<std::string> expected{
        "DARK 255 255 255 255",  "SAME yes", "INVALIDATED 1", "LIGHT 26 26 26 255",
        "TINTED 255 0 0 128",    "NOSIZE empty",
    };
    EXPECT_EQ(lines, expected);
}

TEST(RasterizeSvg, SizesAndStraightAlpha) {
    ensure_gtk();
    auto bytes = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::string half_red =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"><rect width="24" height="12" fill="#ff0000" fill-opacity="0.5"/></svg>)";
    struct Case {
        double size;
        int width, height;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{48, 48, 24}, Case{5, 5, 3}}) {
        GdkPixbuf* pixbuf = rasterize_svg(bytes(half_red), c.size);
        ASSERT_NE(pixbuf, nullptr) << c.size;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.width) << c.size;
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.height) << c.size;
        // Straight colour at any coverage; the full coverage of the larger
        // raster leaves the fill's own alpha.
        const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf) + (c.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                              (c.width / 2) * 4;
        EXPECT_EQ(pixel[0], 255) << c.size;
        EXPECT_EQ(pixel[1], 0) << c.size;
        if (c.size == 48) {
            EXPECT_NEAR(pixel[3], 128, 1);
        }
        g_object_unref(pixbuf);
    }
    for (double size : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), 1e9})
        EXPECT_EQ(rasterize_svg(bytes(half_red), size), nullptr) << size;
    EXPECT_EQ(rasterize_svg(bytes(kNoSize), 10), nullptr);
    EXPECT_EQ(rasterize_svg(bytes("not svg"), 10), nullptr);
    EXPECT_EQ(rasterize_svg({}, 10), nullptr);
}

TEST(TintedContent, EncodedBytesAreRecolouredKeepingAlpha) {
    ensure_gtk();
    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
    guchar* pixels = gdk_pixbuf_get_pixels(source);
    const guchar values[8] = {10, 200, 30, 255, 0, 0, 0, 0};
    std::copy(values, values + 8, pixels);
    gchar* png = nullptr;
    gsize length = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &png, &length, "png", nullptr, nullptr));
    g_object_unref(source);
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    load_image_content(GTK_PICTURE(picture),
                       vesk_core::ImageContent{std::make_shared<const std::string>(png, length)},
                       vesk_core::ThemeColor::fixed({0, 0, 1, 1}), false);
    g_free(png);
    GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(GDK_IS_TEXTURE(shown));
    guchar out[8] = {};
    gdk_texture_download(GDK_TEXTURE(shown), out, 8);
    const guchar expected[8] = {255, 0, 0, 255, 0, 0, 0, 0};  // B, G, R, A
    EXPECT_TRUE(std::equal(out, out + 8, expected));
    g_object_unref(picture);
}

// Image bytes are shown as pixels: bytes that declare more than the largest
// raster the core renders (a GIF of 35 bytes here, 8193 × 8193 pixels)
// would take gigabytes, so they show nothing, tinted or not.
TEST(TintedContent, BytesDeclaringMorePixelsThanARasterShowNothing) {
    ensure_gtk();
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x20, 0x01, 0x20, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                 0xFF, ',', 0, 0, 0, 0, 0x01, 0x20, 0x01, 0x20, 0, 2, 2, 0x44, 0x01, 0, ';'};
    const auto content = vesk_core::ImageContent{
        std::make_shared<const std::string>(reinterpret_cast<const char*>(gif), sizeof gif)};
    for (const std::optional<vesk_core::ThemeColor>& tint :
         {std::optional<vesk_core::ThemeColor>{}, std::optional(vesk_core::ThemeColor::fixed({0, 0, 1, 1}))}) {
        GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
        load_image_content(GTK_PICTURE(picture), content, tint, false);
        EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr) << (tint ? "tinted" : "plain");
        g_object_unref(picture);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
