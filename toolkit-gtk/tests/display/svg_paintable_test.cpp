// SVG paintables: their intrinsic sizes, fitting, recolouring through the
// picture loader (in a child, whose environment names the vector root),
// tinted raster content and the fallbacks for documents librsvg refuses.
#include <filesystem>
#include <fstream>
#include <limits>

#include <gmock/gmock.h>

#include "display_support.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A scratch folder that lives as long as the object and is deleted with all its contents. The
// process id keeps test processes running side by side apart; within one process every instance
// has the same path, so only one may exist at a time.
struct Files {
    fs::path root = fs::temp_directory_path() / ("vesk-svg-" + std::to_string(::getpid()));
    Files() { fs::create_directories(root); }
    ~Files() { fs::remove_all(root); }
    fs::path write(const std::string& name, std::string_view text) const {
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned. A subfolder in `name` must already exist.
        std::ofstream(root / name, std::ios::binary) << text;
        return root / name;
    }
};

constexpr const char* kViewBoxOnly =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M2 2h20v20H2z"/></svg>)";
constexpr const char* kNoSize = R"(<svg xmlns="http://www.w3.org/2000/svg"><path d="M2 2h20v20H2z"/></svg>)";
// Twice as wide as high, so a fitted size shows which side was fitted and how the other is
// rounded.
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
    // Fitting sets the longer side: 96 × 48 fitted to 48 gives 48 × 24, and to 47 gives 47 × 23.5,
    // reported as 47 × 24. Without fitting the size is ignored, so 48 leaves 96 × 48. A fit of 0
    // or NaN gives no paintable, while 1e300 still gives one whose sides are clamped to the
    // largest int.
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
        // Every case overwrites the same file, so a result remembered by path would show up as a
        // wrong size.
        const fs::path path = files.write("case.svg", c.svg);
        GdkPaintable* paintable = VeskSvgPaintable::load(path, std::nullopt, c.fit, c.size);
        if (c.width < 0) {
            EXPECT_EQ(paintable, nullptr) << c.what;
            continue;
        }
        // Ends the test here, because the calls below need a paintable.
        ASSERT_NE(paintable, nullptr) << c.what;
        EXPECT_EQ(gdk_paintable_get_intrinsic_width(paintable), c.width) << c.what;
        EXPECT_EQ(gdk_paintable_get_intrinsic_height(paintable), c.height) << c.what;
        EXPECT_TRUE(paintable_has_path(paintable, path)) << c.what;
        EXPECT_FALSE(paintable_has_path(paintable, files.root / "other.svg")) << c.what;
        EXPECT_EQ(G_OBJECT_TYPE_NAME(paintable), std::string("VeskSvgPaintable"));
        // Only the size is promised to be static. The contents flag is absent, which leaves the
        // drawing free to change, as it does when a symbolic glyph is recoloured.
        EXPECT_EQ(gdk_paintable_get_flags(paintable), GDK_PAINTABLE_STATIC_SIZE);
        g_object_unref(paintable);
    }
    EXPECT_EQ(VeskSvgPaintable::load(files.root / "missing.svg", std::nullopt, false, 0), nullptr);
    // The byte 0xFF never occurs in UTF-8, so this name cannot be turned into text; the answer
    // must still be a plain null.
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
    // Width over height would divide by zero here, so the ratio falls back to 1.
    EXPECT_DOUBLE_EQ(gdk_paintable_get_intrinsic_aspect_ratio(flat), 1.0);
    // Snapshots of an empty size draw nothing.
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(flat, snapshot, 0, 10);
    // This call consumes the snapshot and returns null when nothing was recorded, so there is no
    // node to release.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    EXPECT_EQ(node, nullptr);
    g_object_unref(flat);
}

TEST(SvgPaintable, SymbolicRecolourFollowsTheAppearanceWithoutReloading) {
    Files files;
    files.write("glyph.svg", kViewBoxOnly);
    files.write("nosize.svg", kNoSize);
    // The parent only writes the files and reads lines; it never initialises GTK itself. The
    // folder has to outlive the child, which it does because `files` is declared first and so
    // destroyed last.
    Child child({VESK_GTK_CHILD, "svg"}, {{"VESK_VECTOR_SVG_ROOT", files.root.string()}});
    std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    // White on dark and 26 on light for the same glyph, then a red tint at half alpha, and an
    // empty result for the document without a size. Whole lists are compared, so an extra line,
    // such as a second invalidation, fails as much as a missing one.
    const std::vector<std::string> expected{
        "DARK 255 255 255 255",  "SAME yes", "INVALIDATED 1", "LIGHT 26 26 26 255",
        "TINTED 255 0 0 128",    "NOSIZE empty",
    };
    EXPECT_EQ(lines, expected);
}

TEST(RasterizeSvg, SizesAndStraightAlpha) {
    ensure_gtk();
    // The span only points into the text, which must live until the call that takes it has
    // returned.
    auto bytes = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::string half_red =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"><rect width="24" height="12" fill="#ff0000" fill-opacity="0.5"/></svg>)";
    struct Case {
        double size;
        int width, height;
    };
    // The size is that of the longer side, and the other rounds up: 24 × 12 at 5 gives 5 × 2.5,
    // hence 3 rows, and at 1 gives 1 × 0.5, hence 1 row instead of none.
    for (const Case& c : {Case{1, 1, 1}, Case{48, 48, 24}, Case{5, 5, 3}}) {
        GdkPixbuf* pixbuf = rasterize_svg(bytes(half_red), c.size);
        ASSERT_NE(pixbuf, nullptr) << c.size;
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.width) << c.size;
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.height) << c.size;
        // Straight colour at any coverage; the full coverage of the larger
        // raster leaves the fill's own alpha.
        const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf) + (c.height / 2) * gdk_pixbuf_get_rowstride(pixbuf) +
                              (c.width / 2) * 4;
        // With premultiplied alpha, half-transparent red would read about 128 here; straight alpha
        // keeps it at 255.
        EXPECT_EQ(pixel[0], 255) << c.size;
        EXPECT_EQ(pixel[1], 0) << c.size;
        if (c.size == 48) {
            // Half of 255 is 127.5, so either rounding is accepted.
            EXPECT_NEAR(pixel[3], 128, 1);
        }
        g_object_unref(pixbuf);
    }
    // Unlike a paintable, which saturates at a huge fit, a raster of 1e9 pixels a side would have
    // to be allocated, so it is refused just as zero, negative and NaN sizes are.
    for (double size : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), 1e9})
        EXPECT_EQ(rasterize_svg(bytes(half_red), size), nullptr) << size;
    EXPECT_EQ(rasterize_svg(bytes(kNoSize), 10), nullptr);
    EXPECT_EQ(rasterize_svg(bytes("not svg"), 10), nullptr);
    // An empty span, whose data pointer is null.
    EXPECT_EQ(rasterize_svg({}, 10), nullptr);
}

TEST(TintedContent, EncodedBytesAreRecolouredKeepingAlpha) {
    ensure_gtk();
    GdkPixbuf* source = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
    guchar* pixels = gdk_pixbuf_get_pixels(source);
    // Two RGBA pixels, one opaque and one fully transparent. Recolouring must replace the colour
    // of the first and leave the second invisible.
    const guchar values[8] = {10, 200, 30, 255, 0, 0, 0, 0};
    std::copy(values, values + 8, pixels);
    gchar* png = nullptr;
    gsize length = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(source, &png, &length, "png", nullptr, nullptr));
    g_object_unref(source);
    // A new widget carries a floating reference. Sinking it makes the test the owner, so the unref
    // at the end destroys the picture.
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    load_image_content(GTK_PICTURE(picture),
                       vesk_core::ImageContent{std::make_shared<const std::string>(png, length)},
                       vesk_core::ThemeColor::fixed({0, 0, 1, 1}), false);
    // The content holds its own copy of the bytes, made by the string constructor, so GLib's
    // buffer can go.
    g_free(png);
    GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(picture));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(GDK_IS_TEXTURE(shown));
    guchar out[8] = {};
    // The stride of 8 is two pixels of 4 bytes. The download gives premultiplied pixels in the
    // machine's byte order, which puts blue first on a little-endian machine.
    gdk_texture_download(GDK_TEXTURE(shown), out, 8);
    // Opaque blue for the first pixel; the second keeps its alpha of 0 and so, premultiplied, is
    // all zeros.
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
    // Runs once without a tint and once with one, so that showing the image as it is and
    // recolouring it are both covered.
    for (const std::optional<vesk_core::ThemeColor>& tint :
         {std::optional<vesk_core::ThemeColor>{}, std::optional(vesk_core::ThemeColor::fixed({0, 0, 1, 1}))}) {
        // A fresh picture for each pass, so a null paintable cannot be left over from the pass
        // before.
        GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
        load_image_content(GTK_PICTURE(picture), content, tint, false);
        EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr) << (tint ? "tinted" : "plain");
        g_object_unref(picture);
    }
}

// A GIF of 35 bytes whose screen and frame are width × height pixels.
std::string gif_declaring(std::uint16_t width, std::uint16_t height) {
    unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                           0xFF, ',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 0x01, 0, ';'};
    // A GIF states its size twice, for the screen at offset 6 and for the frame at offset 24, each
    // as width and then height with the low byte first. For 8193, which is 0x2001, the bytes are
    // 0x01 and 0x20. Both places are set alike, so it does not matter which one a reader goes by.
    for (std::size_t at : {std::size_t{6}, std::size_t{24}}) {
        gif[at] = static_cast<unsigned char>(width & 0xFF);
        gif[at + 1] = static_cast<unsigned char>(width >> 8);
        gif[at + 2] = static_cast<unsigned char>(height & 0xFF);
        gif[at + 3] = static_cast<unsigned char>(height >> 8);
    }
    // The length is given because the bytes contain zeros, at which a terminated string would end.
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

std::string small_png() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    // The value is read as RGBA: red 0x33, green 0x66, blue 0x99, opaque. The data: URL test
    // further down looks for this red in the drawn icon.
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    // An EXPECT, since ASSERT can only be used in functions that return void.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    g_object_unref(pixbuf);
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Base64 has no quotes or angle brackets, so the URL can go into an attribute without escaping.
std::string data_url(const char* type, const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = std::string("data:") + type + ";base64," + encoded;
    g_free(encoded);
    return url;
}

// Wraps `body`, unescaped, in a 24 × 24 document. The prologue comes before the root element,
// where a DOCTYPE or a style sheet instruction has to stand, and the xlink prefix is declared for
// bodies that use it.
std::string icon(const std::string& body, const std::string& prologue = "") {
    return prologue + R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                      R"(width="24" height="24">)" +
           body + "</svg>";
}

// librsvg decodes every raster an SVG refers to at the size its header
// declares when it first draws the document: in a file beside it, in a
// data: URL, in a document it takes elements or paint from. A 24 × 24 icon
// referring to a few dozen bytes that declare more pixels than a raster may
// have would take gigabytes, so it is refused with the reason; one whose
// references fit, lead nowhere librsvg loads from, or are links, is drawn.
TEST(SvgPaintable, ReferencedRastersDeclaringTooManyPixelsRefuseTheDocument) {
    ensure_gtk();
    Files files;
    // Just over the limit: 8193 × 8193 is 67125249 pixels, while the 67108864 allowed are 8192 ×
    // 8192.
    const std::string bomb = gif_declaring(8193, 8193);
    files.write("bomb.gif", bomb);
    // 36000000 pixels, which fits alone; two of them make 72000000 and do not.
    files.write("half.gif", gif_declaring(6000, 6000));
    files.write("small.png", small_png());
    files.write("words.png", "these words are no picture\n");
    files.write("canvas.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)");
    // The image sits in defs, so this document draws nothing by itself; it matters only when
    // another one takes the element.
    files.write("defs.svg", icon(R"(<defs><image id="i" href="bomb.gif" width="24" height="24"/></defs>)"));
    files.write("paint.svg", icon(R"(<pattern id="p" width="24" height="24" patternUnits="userSpaceOnUse">)"
                                  R"(<image href="bomb.gif" width="24" height="24"/></pattern>)"));
    files.write("part.xml", R"(<image xmlns="http://www.w3.org/2000/svg" href="bomb.gif" width="24" height="24"/>)");
    // In CSS \72 is the letter r, so this is url() written with an escape. A plain text search for
    // "url(" would miss the reference.
    files.write("paint.css", ".r { fill: u\\72l(paint.svg#p); }");
    // The longest chain here: this sheet imports paint.css, which takes its paint from paint.svg,
    // which refers to bomb.gif.
    files.write("imports.css", "@import url(paint.css);");
    files.write("bomb copy.gif", bomb);
    // Has to exist before the write below, as opening a file creates no folders.
    fs::create_directories(files.root / "sub");
    files.write("sub/bomb.gif", bomb);
    struct Case {
        const char* what;
        std::string svg;
        std::string reason;  // empty: drawn
    };
    const std::string bomb_gif = "the image bomb.gif it refers to declares 8193 × 8193 pixels, more than the 67108864";
    // Bodies that contain a bracket followed by a quote use the R"x( delimiter, since that pair
    // would end a plain raw string. The reasons repeat each reference as the document spells it,
    // such as ./bomb.gif or sub\bomb.gif, and the last six cases, whose reason is empty, must be
    // drawn.
    const Case cases[] = {
        {"a raster beside it", icon(R"(<image href="bomb.gif" width="24" height="24"/>)"), bomb_gif},
        {"through xlink", icon(R"(<image xlink:href="./bomb.gif" width="24" height="24"/>)"), "the image ./bomb.gif it refers to declares 8193 × 8193 pixels"},
        {"a data: URL", icon(R"(<image href=")" + data_url("image/gif", bomb) + R"(" width="24" height="24"/>)"),
         "the image in a data: URL it refers to declares 8193 × 8193 pixels"},
        {"an entity", icon("&i;", R"(<!DOCTYPE svg [<!ENTITY i "<image href='bomb.gif' width='24' height='24'/>">]>)"),
         bomb_gif},
        {"a filter", icon(R"x(<filter id="f"><feImage href="bomb.gif"/></filter><rect width="9" height="9" filter="url(#f)"/>)x"),
         bomb_gif},
        {"another document's element", icon(R"(<use href="defs.svg#i"/>)"), bomb_gif},
        {"another document's paint", icon(R"x(<rect width="24" height="24" style="fill: url('paint.svg#p')"/>)x"),
         bomb_gif},
        {"an included document", icon(R"(<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="part.xml"/>)"),
         bomb_gif},
        {"a style sheet", icon(R"(<rect class="r" width="24" height="24"/>)", R"(<?xml-stylesheet href="paint.css"?>)"),
         bomb_gif},
        {"an imported style sheet", icon(R"(<style>@import "imports.css";</style><rect class="r" width="9" height="9"/>)"),
         bomb_gif},
        {"a name with a space", icon(R"(<image href="bomb copy.gif" width="24" height="24"/>)"),
         "the image bomb copy.gif it refers to declares 8193 × 8193 pixels"},
        {"a backslash", icon(R"(<image href="sub\bomb.gif" width="24" height="24"/>)"),
         "the image sub\\bomb.gif it refers to declares 8193 × 8193 pixels"},
        {"an SVG image at its size", icon(R"(<image href="canvas.svg" width="24" height="24"/>)"),
         "the image canvas.svg it refers to declares 9000 × 9000 pixels"},
        {"two images together", icon(R"(<image href="half.gif" width="9" height="9"/><image href=")" +
                                     data_url("image/gif", gif_declaring(6000, 6000)) + R"(" width="9" height="9"/>)"),
         "the images it refers to declare more than 67108864 pixels in all"},
        {"an image of no size", icon(R"(<image href="words.png" width="24" height="24"/>)"),
         "the image words.png it refers to tells no size"},
        {"a small raster beside it", icon(R"(<image href="small.png" width="24" height="24"/>)"), ""},
        {"a small data: URL", icon(R"(<image href=")" + data_url("image/png", small_png()) + R"(" width="9" height="9"/>)"),
         ""},
        {"a missing raster", icon(R"(<image href="absent.png" width="24" height="24"/>)"), ""},
        {"a link", icon(R"(<a href="bomb.gif"><rect width="24" height="24"/></a>)"), ""},
        {"a remote raster", icon(R"(<image href="https://example.invalid/bomb.gif" width="24" height="24"/>)"), ""},
        {"its own element", icon(R"(<defs><rect id="r" width="9" height="9"/></defs><use href="#r"/>)"), ""},
    };
    for (const Case& c : cases) {
        // Written into the same folder as the files above, because relative references are
        // resolved from the document's own place.
        const fs::path path = files.write("case.svg", c.svg);
        // Starts empty for each case, so a reason cannot carry over; it is also printed when a
        // document that should be drawn is refused.
        std::string why;
        GdkPaintable* paintable = VeskSvgPaintable::load(path, std::nullopt, false, 0, &why);
        if (c.reason.empty()) {
            EXPECT_NE(paintable, nullptr) << c.what << ": " << why;
            if (paintable) g_object_unref(paintable);
            continue;
        }
        EXPECT_EQ(paintable, nullptr) << c.what;
        // The EXPECT above does not stop the test, so a paintable returned against expectation is
        // still released.
        if (paintable) g_object_unref(paintable);
        // Only the beginning is compared, which lets the cases leave out the rest of the message.
        EXPECT_THAT(why, ::testing::StartsWith(c.reason)) << c.what;
    }
}

// Drawn from bytes, a document has no folder to refer into, but its data:
// URLs are still decoded.
TEST(RasterizeSvg, ADataUrlDeclaringTooManyPixelsDrawsNothing) {
    ensure_gtk();
    auto bytes = [](const std::string& text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const std::string bomb = icon(R"(<image href=")" + data_url("image/gif", gif_declaring(8193, 8193)) +
                                  R"(" width="24" height="24"/>)");
    // The same wrapper with a small image is drawn below, so it is the declared size that makes
    // the difference.
    EXPECT_EQ(rasterize_svg(bytes(bomb), 24), nullptr);
    const std::string small =
        icon(R"(<image href=")" + data_url("image/png", small_png()) + R"(" width="24" height="24"/>)");
    // At 24 the icon is drawn one to one, so the pixel at row 12 and column 12 lies in the middle
    // of the image.
    GdkPixbuf* pixbuf = rasterize_svg(bytes(small), 24);
    ASSERT_NE(pixbuf, nullptr);
    // The small image is drawn: its colour fills the centre.
    const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf) + 12 * gdk_pixbuf_get_rowstride(pixbuf) + 12 * 4;
    EXPECT_EQ(pixel[0], 0x33);
    EXPECT_EQ(pixel[3], 255);
    g_object_unref(pixbuf);
}

TEST(SvgPaintable, ADocumentLibrsvgRefusesToRenderIsWarnedOnceNotOnEveryFrame) {
    // 2 kB of groups that each use the one before twice: rendering stops
    // at librsvg's limit of referenced elements, after seconds of work.
    ensure_gtk();
    Files files;
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                      R"(width="10" height="10"><rect id="a0" width="1" height="1"/>)";
    // Each group doubles the one before: a1 draws the rectangle twice, a2 four times, and a29
    // would draw it 2^29 times, which is 536870912.
    for (int i = 1; i < 30; ++i) {
        const std::string use = "<use xlink:href=\"#a" + std::to_string(i - 1) + "\"/>";
        svg += "<g id=\"a" + std::to_string(i) + "\">" + use + use + "</g>";
    }
    svg += R"(<use xlink:href="#a29"/></svg>)";
    GdkPaintable* paintable = VeskSvgPaintable::load(files.write("doubling.svg", svg), std::nullopt, false, 0);
    // Loading succeeds, since the limit on references is only met when the document is drawn.
    ASSERT_NE(paintable, nullptr);
    // Capturing starts before the first snapshot, as the one expected warning comes from it.
    LogCapture& log = capture_log();
    // The second frame has to stay silent, and with the failure remembered it need not repeat the
    // slow rendering either.
    for (int frame = 0; frame < 2; ++frame) {
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), 10, 10);
        // A failed render may leave nothing recorded, and then there is no node to release.
        if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
    }
    const auto warned = log.matching("vesk_toolkit_gtk::vector::imp", "SVG render failed: ");
    EXPECT_EQ(warned.size(), 1u);
    g_object_unref(paintable);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
