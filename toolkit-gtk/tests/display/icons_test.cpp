// Generated symbolic icons in a private cache (child processes, since the
// cache is prepared once per thread from the environment), SVG rendering,
// image widgets and picture content over fixtures the tests write.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "display_support.h"
#include "vesk/toolkit_gtk/icons.h"
#include "vesk/toolkit_gtk/shell/image_assets.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A black square on a transparent ground, 24 × 24.
constexpr const char* kSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M4 4h16v16H4z"/></svg>)";

// A private folder tree for one test, removed again by the destructor. The process id and a
// running counter make up the name, as in vesk-icons-4711-0 and then vesk-icons-4711-1, so neither
// parallel test processes nor several instances within one process share a folder.
struct Scratch {
    Scratch() : root(fs::temp_directory_path() / ("vesk-icons-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
        // A folder left by an earlier process that had the same id would otherwise bring its old
        // icons into this test.
        fs::remove_all(root);
        fs::create_directories(root / "svg");
        fs::create_directories(root / "cache");
    }
    ~Scratch() { fs::remove_all(root); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // The parent folder must exist already: an ofstream creates the file, not the folders above
    // it.
    void write(const fs::path& relative, std::string_view text) const {
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    fs::path root;
};

// Runs the child with the scratch folders as its cache and SVG root, and turns its output into a
// map. The first word of a line is the key, except that an ICON line keeps the icon's name in the
// key: "ICON plain plain-symbolic" becomes "ICON plain" with the value "plain-symbolic", while
// "CACHE /x" becomes "CACHE" with "/x". Lines without a space are dropped.
std::map<std::string, std::string> icon_lines(const Scratch& scratch, std::vector<std::string> names) {
    std::vector<std::string> argv{VESK_GTK_CHILD, "icons"};
    argv.insert(argv.end(), names.begin(), names.end());
    Child child(argv, {{"XDG_CACHE_HOME", (scratch.root / "cache").string()},
                       {"VESK_VECTOR_SVG_ROOT", (scratch.root / "svg").string()}},
                {"VESK_IMAGE_ROOT", "VESK_ASSET_ROOT", "VESK_VECTOR_RASTER_ROOT"});
    std::map<std::string, std::string> out;
    for (const std::string& line : child.all_lines()) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        std::string rest = line.substr(space + 1);
        if (key == "ICON") {
            // The result is what follows the last space, so a name that contains spaces itself
            // stays whole in the key.
            const auto last = rest.rfind(' ');
            out["ICON " + rest.substr(0, last)] = rest.substr(last + 1);
        } else {
            out[key] = rest;
        }
    }
    // An EXPECT, since a fatal assertion can only stand in a function that returns void.
    EXPECT_EQ(child.wait(), 0);
    return out;
}

// Folders themselves are left out, and the order is whatever the file system gives.
std::vector<fs::path> files_under(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) out.push_back(entry.path());
    return out;
}

// Sets access and modification time alike, in whole seconds. A failed assertion here returns from
// this helper only, so the calling test goes on.
void set_mtime(const fs::path& path, time_t seconds) {
    struct utimbuf times {seconds, seconds};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

// Gives 0 for a file that can't be read, which none of the times compared below accepts.
time_t mtime_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

TEST(SymbolicIcons, NamedImagesAreRenderedIntoTheCacheOnly) {
    Scratch scratch;
    scratch.write("svg/plain.svg", kSquareSvg);
    scratch.write("outside.svg", kSquareSvg);
    scratch.write("svg/broken.svg", "<svg");
    // The empty name has no expectation of its own below; icon_lines still requires the child to
    // exit normally with it.
    auto lines = icon_lines(scratch, {"plain", "../outside", "broken", "missing", ""});
    const fs::path cache = lines["CACHE"];
    ASSERT_NE(lines["CACHE"], "NONE");
    EXPECT_EQ(cache.parent_path().parent_path(), scratch.root / "cache" / "vesk") << "XDG_CACHE_HOME/vesk/symbolic/<hash>";
    EXPECT_EQ(lines["BLANK"], "vesk-blank-symbolic");
    EXPECT_EQ(lines["ICON plain"], "plain-symbolic");
    EXPECT_TRUE(fs::is_regular_file(cache / "plain-symbolic.symbolic.png"));
    // This name does yield an icon, from the SVG beside the svg folder. Its slash and dots must
    // not reach the PNG's path, so the file is named by the stem function and lies in the cache
    // like the others.
    const std::string hostile = lines["ICON ../outside"];
    EXPECT_EQ(hostile, asset_icon_file_stem("../outside"));
    EXPECT_TRUE(fs::is_regular_file(cache / (hostile + ".symbolic.png")));
    EXPECT_EQ(lines["ICON broken"], "NONE");
    EXPECT_EQ(lines["ICON missing"], "NONE");
    // Nothing was written anywhere but the cache directory.
    for (const fs::path& file : files_under(scratch.root)) {
        // The SVGs the test wrote itself are passed over; any other file has to lie directly in
        // the cache folder, not in a folder below it.
        if (file.parent_path() == scratch.root / "svg" || file == scratch.root / "outside.svg") continue;
        EXPECT_EQ(file.parent_path(), cache) << file;
    }
    // The PNG is the square, tinted black with its transparency kept.
    GError* error = nullptr;
    GdkPixbuf* png = gdk_pixbuf_new_from_file((cache / "plain-symbolic.symbolic.png").c_str(), &error);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(png), 80);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(png));
    const guchar* pixels = gdk_pixbuf_get_pixels(png);
    const int stride = gdk_pixbuf_get_rowstride(png);
    // Four bytes make a pixel and the fourth is alpha. The square spans 4 to 20 of the 24 units,
    // which is about 13 to 67 of the 80 pixels, so the corner lies outside it and pixel (40, 40)
    // well inside.
    EXPECT_EQ(pixels[0 * stride + 0 * 4 + 3], 0) << "corner transparent";
    const guchar* centre = pixels + 40 * stride + 40 * 4;
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[3], 255);
    g_object_unref(png);
}

// The times are set by hand, so the outcome depends neither on the clock's resolution nor on how
// fast the runs follow each other.
TEST(SymbolicIcons, AStalePngIsRenderedAgain) {
    Scratch scratch;
    scratch.write("svg/plain.svg", kSquareSvg);
    auto lines = icon_lines(scratch, {"plain"});
    const fs::path png = fs::path(lines["CACHE"]) / "plain-symbolic.symbolic.png";
    ASSERT_TRUE(fs::is_regular_file(png));

    // Newer than the SVG: kept.
    set_mtime(scratch.root / "svg/plain.svg", 1'000'000);
    set_mtime(png, 2'000'000);
    icon_lines(scratch, {"plain"});
    // A rewrite would stamp the file with the present time, so exact equality shows that it was
    // left alone.
    EXPECT_EQ(mtime_of(png), 2'000'000);
    // Older than the SVG: written again.
    set_mtime(png, 500'000);
    icon_lines(scratch, {"plain"});
    // The PNG at 500,000 is older than the SVG at 1,000,000; rendering it again gives it the
    // present time, far beyond both.
    EXPECT_GT(mtime_of(png), 1'000'000);
}

// Whether the file is a PNG that loads whole.
bool loads_whole(const fs::path& png) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    // Clearing an error that was never set does nothing, so one call serves both outcomes.
    g_clear_error(&error);
    if (pixbuf == nullptr) return false;
    g_object_unref(pixbuf);
    return true;
}

// A write the disk cuts short (here a file-size limit the child inherits,
// as a full disk would) leaves no cut file under the icon's name: the cache
// is trusted by every later run, which would show a broken icon for good.
TEST(SymbolicIcons, AWriteCutShortLeavesNothingForLaterRuns) {
    Scratch scratch;
    scratch.write("svg/plain.svg", kSquareSvg);
    std::map<std::string, std::string> lines;
    {
        // Less than a PNG's signature and header: every icon write fails.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Only the soft limit goes down. The hard limit stays, so the process may raise its own
        // limit again afterwards.
        small.rlim_cur = 32;
        // Writing past the limit raises SIGXFSZ, which ends a process by default. An ignored
        // signal stays ignored across exec, so in the child the write fails with an error instead.
        void (*const saved_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        std::vector<std::string> argv{VESK_GTK_CHILD, "icons", "plain"};
        // The child takes over limit and signal setting as it is started, so both are put back
        // right after this and the test process can write normally while the child is still at
        // work.
        Child child(argv, {{"XDG_CACHE_HOME", (scratch.root / "cache").string()},
                           {"VESK_VECTOR_SVG_ROOT", (scratch.root / "svg").string()}},
                    {"VESK_IMAGE_ROOT", "VESK_ASSET_ROOT", "VESK_VECTOR_RASTER_ROOT"});
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, saved_handler);
        for (const std::string& line : child.all_lines()) {
            const auto space = line.find(' ');
            // Split at the first space only, unlike in icon_lines: the key is plain "ICON" and the
            // value "plain NONE".
            if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
        }
        EXPECT_EQ(child.wait(), 0);
    }
    // Empty means that no CACHE line was printed. The folder has to be a real one here, since
    // files_under throws on a path that doesn't exist.
    ASSERT_NE(lines["CACHE"], "");
    ASSERT_NE(lines["CACHE"], "NONE");
    EXPECT_EQ(lines["BLANK"], "NONE");
    EXPECT_EQ(lines["ICON"], "plain NONE");
    const fs::path cache = lines["CACHE"];
    // Any file counts, whatever its name, so a partial file under a temporary name fails the test
    // too.
    for (const fs::path& file : files_under(cache)) ADD_FAILURE() << "left behind: " << file;

    // The same cache again without the limit: the failed run must not stop the icons from being
    // made now.
    lines = icon_lines(scratch, {"plain"});
    EXPECT_EQ(lines["BLANK"], "vesk-blank-symbolic");
    EXPECT_EQ(lines["ICON plain"], "plain-symbolic");
    EXPECT_TRUE(loads_whole(cache / "vesk-blank-symbolic.symbolic.png"));
    EXPECT_TRUE(loads_whole(cache / "plain-symbolic.symbolic.png"));
}

// Only absolute folders count, as for the application's own folders: a
// relative one would leave a cache under whatever folder the program was
// started from.
TEST(SymbolicIcons, NoCacheWithoutAUsableHome) {
    struct Case {
        const char* xdg_cache;  // null: unset
        const char* home;       // "ABSOLUTE": a folder of the scratch root
        const char* cache;      // the cache's folder under the scratch root, or NONE
    };
    // In the first four rows neither variable holds an absolute path, so there is no cache. In the
    // last, the relative XDG_CACHE_HOME is passed over and the absolute HOME gives
    // home/.cache/vesk/symbolic.
    const Case cases[] = {
        {"relative/cache", "", "NONE"},
        {"relative/cache", "home", "NONE"},
        {nullptr, "./home", "NONE"},
        {"", "home/", "NONE"},
        {"relative/cache", "ABSOLUTE", "home/.cache/vesk/symbolic"},
    };
    for (const Case& c : cases) {
        Scratch scratch;
        scratch.write("svg/plain.svg", kSquareSvg);
        fs::create_directories(scratch.root / "started-in");
        // The scratch path is known only now, hence the placeholder in the table. Comparing with a
        // string_view compares the characters, not the pointers. The home folder isn't created
        // here, so the cache has to make it along with the rest.
        const std::string home = c.home == std::string_view("ABSOLUTE") ? (scratch.root / "home").string() : c.home;
        std::map<std::string, std::string> env{{"HOME", home}, {"VESK_VECTOR_SVG_ROOT", (scratch.root / "svg").string()}};
        if (c.xdg_cache) env["XDG_CACHE_HOME"] = c.xdg_cache;
        // The child starts in a folder of its own, where a relative cache
        // would appear.
        const fs::path before = fs::current_path();
        // The working folder belongs to the whole process. It is changed just for the child's
        // start and put back before any assertion can leave the function.
        fs::current_path(scratch.root / "started-in");
        // An unset variable must be removed explicitly, or the child could take the value from the
        // environment the tests run in.
        const std::vector<std::string> unset = c.xdg_cache ? std::vector<std::string>{} : std::vector<std::string>{"XDG_CACHE_HOME"};
        Child child({VESK_GTK_CHILD, "icons", "plain"}, env, unset);
        fs::current_path(before);
        std::vector<std::string> lines = child.all_lines();
        EXPECT_EQ(child.wait(), 0);
        const std::string what = std::string(c.xdg_cache ? c.xdg_cache : "(unset)") + " | " + c.home;
        const auto cache_line =
            std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("CACHE "); });
        ASSERT_NE(cache_line, lines.end()) << what;
        const std::string cache = cache_line->substr(6);
        if (c.cache == std::string_view("NONE")) {
            EXPECT_EQ(cache, "NONE") << what;
            EXPECT_NE(std::find(lines.begin(), lines.end(), "ICON plain NONE"), lines.end()) << what;
        } else {
            // The reported path ends in one more folder, the hash, which the table leaves out.
            EXPECT_EQ(fs::path(cache).parent_path(), scratch.root / c.cache) << what;
            EXPECT_NE(std::find(lines.begin(), lines.end(), "ICON plain plain-symbolic"), lines.end()) << what;
        }
        // Catches a relative cache that was created even though the child reported NONE.
        EXPECT_TRUE(fs::is_empty(scratch.root / "started-in")) << what << ": nothing made where the program started";
    }
}

TEST(SvgImages, RasterizingAndPaintables) {
    ensure_gtk();
    const std::string_view svg = kSquareSvg;
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size());
    GdkPixbuf* pixbuf = rasterize_svg(bytes, 40);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 40);
    g_object_unref(pixbuf);
    // Starts like a PNG signature but holds no image, so recognising the first bytes is not enough
    // to accept it.
    const std::string junk = "\x89PNG not really";
    EXPECT_EQ(rasterize_svg(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()), 40), nullptr);
    EXPECT_EQ(rasterize_svg(bytes, 0), nullptr);
    EXPECT_EQ(rasterize_svg(bytes, -5), nullptr);

    Scratch scratch;
    scratch.write("svg/square.svg", kSquareSvg);
    GdkPaintable* red = VeskSvgPaintable::load(scratch.root / "svg/square.svg", vesk_core::Color{1, 0, 0, 1}, true, 20);
    ASSERT_NE(red, nullptr);
    // The size asked for, 20, and not the 24 of the SVG's own view box.
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(red), 20);
    // A new widget has a floating reference. Sinking it makes the test the owner, so the picture
    // lives without a parent until the unref below.
    GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::string("no-such-image")}, std::nullopt, false);
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr) << "unloadable content changes nothing";
    // With a known paintable in place, the next call can show that failed content leaves the old
    // picture standing instead of clearing it.
    gtk_picture_set_paintable(GTK_PICTURE(picture), red);
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::make_shared<const std::string>(junk)},
                       std::nullopt, true);
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(picture)), red) << "bytes that are no image change nothing";
    load_image_content(GTK_PICTURE(picture), vesk_core::ImageContent{std::make_shared<const std::string>(svg)},
                       vesk_core::ThemeColor::fixed({0, 0, 1, 1}), false);
    // Both checks are needed: a picture that had merely been cleared would also differ from the
    // red one.
    EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(picture)), red);
    EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(picture)), nullptr);
    g_object_unref(red);
    g_object_unref(picture);
    EXPECT_EQ(VeskSvgPaintable::load(scratch.root / "svg/none.svg", vesk_core::Color{1, 1, 1, 1}, false, 20), nullptr);

    // Image widgets: a recoloured SVG by path, nothing for a name found nowhere.
    GtkWidget* image = asset_image((scratch.root / "svg/square.svg").string(), vesk_core::Color{0, 1, 0, 1});
    ASSERT_NE(image, nullptr);
    g_object_ref_sink(image);
    EXPECT_EQ(gtk_widget_get_halign(image), GTK_ALIGN_CENTER);
    g_object_unref(image);
    EXPECT_EQ(asset_image("no-such-image", std::nullopt), nullptr);
}

TEST(SvgImages, TintKeepsAlphaAndSkipsOpaquePixbufs) {
    GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
    // The fill value is read as red, green, blue, alpha; without an alpha channel its last byte is
    // ignored. The first byte must stay 0x11 rather than become 200.
    gdk_pixbuf_fill(rgb, 0x11223300);
    tint_pixbuf(rgb, 200, 100, 50);
    EXPECT_EQ(gdk_pixbuf_get_pixels(rgb)[0], 0x11) << "no alpha channel: unchanged";
    g_object_unref(rgb);
    GdkPixbuf* rgba = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
    gdk_pixbuf_fill(rgba, 0x11223344);
    tint_pixbuf(rgba, 200, 100, 50);
    // The last pixel of the 3 by 2 image: one row stride down and two pixels of four bytes along.
    // A tint that stopped early or stepped wrongly from row to row would miss it.
    const guchar* last = gdk_pixbuf_get_pixels(rgba) + gdk_pixbuf_get_rowstride(rgba) + 2 * 4;
    EXPECT_EQ(last[0], 200);
    EXPECT_EQ(last[1], 100);
    EXPECT_EQ(last[2], 50);
    EXPECT_EQ(last[3], 0x44);
    g_object_unref(rgba);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
