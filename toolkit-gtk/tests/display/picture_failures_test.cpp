// Pictures whose content cannot be shown: named images whose files are
// broken (in a child whose environment names the image and vector folders
// this test fills; also as icons and tray icons), image data that does not decode and unknown image ids.
// What the picture shows, and what the log says.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "display_support.h"
#include "vesk/toolkit_gtk/vector/svg_paintable.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

struct Folders {
    fs::path root = fs::temp_directory_path() / ("vesk-pictures-" + std::to_string(::getpid()));
    Folders() {
        fs::create_directories(root / "images");
        fs::create_directories(root / "svg");
    }
    ~Folders() { fs::remove_all(root); }
    fs::path write(const std::string& relative, const std::string& bytes) const {
        std::ofstream(root / relative, std::ios::binary) << bytes;
        return root / relative;
    }
};

// A filled square of `side` pixels as gdk-pixbuf saves it in `format`.
std::string saved_square(const char* format, int side, bool alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, side, side);
    gdk_pixbuf_fill(pixbuf, 0x336699ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr));
    g_object_unref(pixbuf);
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// A 16 × 16 PNG.
std::string small_png() { return saved_square("png", 16, true); }

// A JPEG of a few hundred bytes whose frame header says width × height:
// libjpeg would fill in every row the data lacks.
std::string jpeg_declaring(std::uint16_t width, std::uint16_t height) {
    std::string bytes = saved_square("jpeg", 8, false);
    for (std::size_t at = 2; at + 9 <= bytes.size();) {
        if (static_cast<unsigned char>(bytes[at + 1]) == 0xC0) {
            bytes[at + 5] = static_cast<char>(height >> 8);
            bytes[at + 6] = static_cast<char>(height);
            bytes[at + 7] = static_cast<char>(width >> 8);
            bytes[at + 8] = static_cast<char>(width);
            return bytes;
        }
        at += 2 + (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                   static_cast<unsigned char>(bytes[at + 3]));
    }
    ADD_FAILURE() << "the saver wrote no baseline frame header";
    return bytes;
}

// The child's lines for one image name: its PICTURE line and the warnings
// that mention it.
struct Seen {
    std::string picture;
    std::vector<std::string> warnings;
};

Seen seen_for(const std::vector<std::string>& lines, const std::string& name) {
    Seen seen;
    for (const std::string& line : lines) {
        if (line.starts_with("PICTURE " + name + " ")) seen.picture = line.substr(9 + name.size());
        else if (line.starts_with("LOG WARN ") && line.find("\"" + name + "\"") != std::string::npos)
            seen.warnings.push_back(line);
    }
    return seen;
}

// A file that is there but does not decode leaves the picture empty and is
// told once, with its path and the loader's reason, never as "not found";
// only a name with no file at all (or a folder) is not found. A file whose
// header declares more pixels than a raster may have is not decoded at all.
TEST(PictureFailures, ABrokenFileIsToldWithItsPathAndNotAsMissing) {
    Folders folders;
    const std::string png = small_png();
    folders.write("images/good.png", png);
    folders.write("images/empty.png", "");
    folders.write("images/cut.png", png.substr(0, png.size() / 2));
    folders.write("images/words.png", "these words are no picture\n");
    folders.write("svg/nosize.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><path d="M2 2h20v20H2z"/></svg>)");
    folders.write("svg/broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"");
    fs::create_directories(folders.root / "images" / "folder.png");
    // Files of a few hundred bytes that declare more pixels than a raster
    // may have (8192 × 8192): decoded, each would take hundreds of
    // megabytes. An SVG among the rasters is drawn at its declared size.
    folders.write("images/bomb.jpg", jpeg_declaring(8193, 8193));
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x20, 0x01, 0x20, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                 0xFF, ',', 0, 0, 0, 0, 0x01, 0x20, 0x01, 0x20, 0, 2, 2, 0x44, 0x01, 0, ';'};
    folders.write("images/wide.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
    folders.write("images/huge.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000"/>)");
    // An SVG of a few hundred bytes holding such a GIF in a data: URL:
    // librsvg and gdk-pixbuf's SVG loader alike decode it when they draw.
    gchar* encoded = g_base64_encode(gif, sizeof gif);
    const std::string inlined = std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)") +
                                R"(<image width="24" height="24" href="data:image/gif;base64,)" + encoded + R"("/></svg>)";
    g_free(encoded);
    folders.write("svg/inlined.svg", inlined);
    folders.write("images/inlined_raster.svg", inlined);
    folders.write("images/fits.jpg", jpeg_declaring(64, 64));
    // A vector document on a large canvas is drawn at the size asked: the
    // tray's pixmaps take it, as the icon does. A raster named as a vector
    // document is still a raster.
    folders.write("svg/canvas.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000">)"
                                    R"(<rect width="9000" height="9000" fill="#336699"/></svg>)");
    folders.write("svg/disguised.svg", jpeg_declaring(8193, 8193));
    struct Case {
        const char* name;
        const char* picture;  // plain, tinted, as an icon, as a tray icon
        const char* file;     // the file a warning names; null: told as not found
        const char* reason = "";
    };
    const Case cases[] = {
        {"good", "shown shown shown shown", nullptr},
        {"empty", "empty empty empty empty", "images/empty.png"},
        {"cut", "empty empty empty empty", "images/cut.png"},
        {"words", "empty empty empty empty", "images/words.png"},
        // gdk-pixbuf draws a document without a size at the size asked.
        {"nosize", "empty empty empty shown", "svg/nosize.svg"},
        {"broken", "empty empty empty empty", "svg/broken.svg"},
        {"folder", "empty empty empty empty", nullptr},
        {"absent", "empty empty empty empty", nullptr},
        {"bomb", "empty empty empty empty", "images/bomb.jpg", "it declares 8193 × 8193 pixels"},
        {"wide", "empty empty empty empty", "images/wide.gif", "it declares 8193 × 8193 pixels"},
        {"huge", "empty empty empty empty", "images/huge.svg", "it declares 9000 × 9000 pixels"},
        {"inlined", "empty empty empty empty", "svg/inlined.svg", "the image in a data: URL it refers to declares 8193 × 8193 pixels"},
        {"inlined_raster", "empty empty empty empty", "images/inlined_raster.svg",
         "the image in a data: URL it refers to declares 8193 × 8193 pixels"},
        {"fits", "shown shown shown shown", nullptr},
        {"canvas", "shown shown shown shown", nullptr},
        {"disguised", "empty empty empty empty", "svg/disguised.svg", "librsvg refuses it"},
    };
    std::vector<std::string> argv{VESK_GTK_CHILD, "pictures"};
    for (const Case& c : cases) argv.push_back(c.name);
    Child child(argv, {{"VESK_IMAGE_ROOT", (folders.root / "images").string()},
                       {"VESK_VECTOR_SVG_ROOT", (folders.root / "svg").string()},
                       {"VESK_VECTOR_RASTER_ROOT", (folders.root / "none").string()},
                       {"VESK_ASSET_ROOT", (folders.root / "none").string()}});
    const std::vector<std::string> lines = child.all_lines();
    ASSERT_EQ(child.wait(), 0);
    for (const Case& c : cases) {
        const Seen seen = seen_for(lines, c.name);
        EXPECT_EQ(seen.picture, c.picture) << c.name;
        const auto not_found = std::count_if(seen.warnings.begin(), seen.warnings.end(), [](const std::string& line) {
            return line.find("not found in") != std::string::npos;
        });
        const std::string shown_from =
            "LOG WARN vesk_toolkit_gtk image \"" + std::string(c.name) + "\" could not be shown from " +
            (c.file ? (folders.root / c.file).string() : std::string()) + ": " + c.reason;
        const auto told = std::count_if(seen.warnings.begin(), seen.warnings.end(), [&](const std::string& line) {
            return line.starts_with(shown_from) && line.size() > shown_from.size();
        });
        if (std::string_view(c.picture).starts_with("shown")) {
            EXPECT_TRUE(seen.warnings.empty()) << c.name;
        } else if (c.file) {
            EXPECT_EQ(told, 1) << c.name << ": once for all its loads, with a reason";
            EXPECT_EQ(not_found, 0) << c.name;
        } else {
            EXPECT_EQ(not_found, 1) << c.name;
        }
    }
}

// A program started from a folder whose name is not UTF-8 (written in a
// Latin-1 session, say) finds its vector images beside it but does not load
// them from such a path: the log says so, rather than giving no reason.
TEST(PictureFailures, AVectorImageOnAPathThatIsNotUtf8IsToldWithTheReason) {
    const fs::path folder = fs::path(VESK_GTK_CHILD).parent_path() /
                            ("latin1-" + std::to_string(::getpid())) / std::string("Pr\xe9sentation");
    fs::create_directories(folder / "vectors" / "svg");
    std::ofstream(folder / "vectors" / "svg" / "plain.svg", std::ios::binary)
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>)";
    // The program is found where it was started: a link to the child there.
    const fs::path program = folder / "child";
    std::error_code error;
    fs::create_hard_link(VESK_GTK_CHILD, program, error);
    if (error) fs::copy_file(VESK_GTK_CHILD, program, error);
    ASSERT_FALSE(error) << error.message();
    Child child({program.string(), "pictures", "plain"}, {},
                {"VESK_IMAGE_ROOT", "VESK_VECTOR_SVG_ROOT", "VESK_VECTOR_RASTER_ROOT", "VESK_ASSET_ROOT"});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    fs::remove_all(folder.parent_path(), error);
    const Seen seen = seen_for(lines, "plain");
    EXPECT_TRUE(seen.picture.starts_with("empty empty ")) << seen.picture;
    const auto told = std::count_if(seen.warnings.begin(), seen.warnings.end(), [](const std::string& line) {
        return line.find("could not be shown from ") != std::string::npos &&
               line.find("sentation/vectors/svg/plain.svg") != std::string::npos &&
               line.ends_with(": its path is not valid UTF-8");
    });
    EXPECT_EQ(told, 1) << ::testing::PrintToString(seen.warnings);
}

// Content without a name says what it was and why it shows nothing.
TEST(PictureFailures, DataAndIdsThatShowNothingAreTold) {
    ensure_gtk();
    const std::string png = small_png();
    struct Case {
        const char* what;
        vesk_core::ImageContent content;
        const char* told;  // part of the warning; null: shown, nothing told
    };
    // A GIF of 35 bytes declaring 8193 × 8193 pixels.
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x20, 0x01, 0x20, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF,
                                 0xFF, ',', 0, 0, 0, 0, 0x01, 0x20, 0x01, 0x20, 0, 2, 2, 0x44, 0x01, 0, ';'};
    const Case cases[] = {
        {"a PNG", {std::make_shared<const std::string>(png)}, nullptr},
        {"words", {std::make_shared<const std::string>("these words are no picture")}, "26 bytes of image data do not decode: "},
        {"half a PNG", {std::make_shared<const std::string>(png.substr(0, png.size() / 2))}, "bytes of image data do not decode: "},
        {"no bytes", {std::make_shared<const std::string>()}, "the image data is empty"},
        {"a bomb", {std::make_shared<const std::string>(reinterpret_cast<const char*>(gif), sizeof gif)},
         "35 bytes of image data declare more than 67108864 pixels"},
        {"an unknown id", {std::uint64_t{424242}}, "image 424242 is no decoded image"},
    };
    for (const Case& c : cases) {
        for (bool tinted : {false, true}) {
            LogCapture& log = capture_log();
            GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
            load_image_content(GTK_PICTURE(picture), c.content,
                               tinted ? std::optional(vesk_core::ThemeColor::fixed({1, 0, 0, 1})) : std::nullopt, false);
            const bool shown = gtk_picture_get_paintable(GTK_PICTURE(picture)) != nullptr;
            g_object_unref(picture);
            std::vector<LogCapture::Line> warnings;
            for (LogCapture::Line& line : log.take())
                if (line.level == vesk_process::Level::Warn) warnings.push_back(line);
            EXPECT_EQ(shown, c.told == nullptr) << c.what << (tinted ? " tinted" : "");
            if (c.told == nullptr) {
                EXPECT_TRUE(warnings.empty()) << c.what;
                continue;
            }
            ASSERT_EQ(warnings.size(), 1u) << c.what << (tinted ? " tinted" : "");
            EXPECT_EQ(warnings[0].target, "vesk_toolkit_gtk") << c.what;
            EXPECT_NE(warnings[0].message.find(c.told), std::string::npos) << c.what << ": " << warnings[0].message;
        }
    }
}

// Images an application bundles as resources pass the same checks as its
// files: one that is no picture, is cut short or declares more pixels than
// a raster may have shows nothing and is told once with its resource path,
// tinted or not, and the program goes on.
TEST(PictureFailures, ABundledImageThatIsNoPictureIsToldAndShowsNothing) {
    ensure_gtk();
    gchar* compiler = g_find_program_in_path("glib-compile-resources");
    if (compiler == nullptr) GTEST_SKIP() << "glib-compile-resources (libglib2.0-bin) is not installed";
    Folders folders;
    const std::string png = small_png();
    const std::pair<const char*, std::string> files[] = {
        {"bundled-good", png},
        {"bundled-words", "these words are no picture\n"},
        {"bundled-cut", png.substr(0, png.size() / 2)},
        {"bundled-bomb", jpeg_declaring(8193, 8193)},
    };
    std::string manifest = R"(<?xml version="1.0" encoding="UTF-8"?><gresources><gresource prefix="/vesk/images">)";
    for (const auto& [name, bytes] : files) {
        folders.write(std::string("images/") + name, bytes);
        manifest += std::string("<file>") + name + "</file>";
    }
    manifest += "</gresource></gresources>";
    const fs::path xml = folders.write("bundle.xml", manifest);
    const fs::path bundle = folders.root / "bundle.gresource";
    const std::string sources = "--sourcedir=" + (folders.root / "images").string();
    const std::string target = "--target=" + bundle.string();
    const gchar* argv[] = {compiler, sources.c_str(), target.c_str(), xml.c_str(), nullptr};
    gint status = 0;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  nullptr, nullptr, &status, nullptr);
    g_free(compiler);
    ASSERT_TRUE(ran && g_spawn_check_wait_status(status, nullptr));
    GResource* resource = g_resource_load(bundle.c_str(), nullptr);
    ASSERT_NE(resource, nullptr);
    g_resources_register(resource);

    struct Case {
        const char* name;
        const char* told;  // part of the warning; null: shown, nothing told
    };
    const Case cases[] = {
        {"bundled-good", nullptr},
        {"bundled-words", "27 bytes of image data do not decode: "},
        {"bundled-cut", "bytes of image data do not decode: "},
        {"bundled-bomb", "bytes of image data declare more than 67108864 pixels"},
    };
    for (const Case& c : cases) {
        std::vector<LogCapture::Line> warnings;
        for (bool tinted : {false, true}) {
            LogCapture& log = capture_log();
            GtkWidget* picture = g_object_ref_sink(gtk_picture_new());
            load_image_content(GTK_PICTURE(picture), {std::string(c.name)},
                               tinted ? std::optional(vesk_core::ThemeColor::fixed({1, 0, 0, 1})) : std::nullopt, false);
            const bool shown = gtk_picture_get_paintable(GTK_PICTURE(picture)) != nullptr;
            g_object_unref(picture);
            EXPECT_EQ(shown, c.told == nullptr) << c.name << (tinted ? " tinted" : "");
            for (LogCapture::Line& line : log.take())
                if (line.level == vesk_process::Level::Warn) warnings.push_back(line);
        }
        if (c.told == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u) << c.name;
        const std::string from =
            "image \"" + std::string(c.name) + "\" could not be shown from /vesk/images/" + c.name + ": ";
        EXPECT_TRUE(warnings[0].message.starts_with(from)) << warnings[0].message;
        EXPECT_NE(warnings[0].message.find(c.told), std::string::npos) << warnings[0].message;
    }
    g_resources_unregister(resource);
    g_resource_unref(resource);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
