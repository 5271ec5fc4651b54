// The map piece on the GTK backend under the private display and bus: the
// bundled world served over real libcurl by the loopback Python server,
// drawn in a 1024 x 768 window by the shell's player, its frames
// rasterized through the image service and compared with stored PNGs; the
// same world through the simulated network's offline route; and hostile
// sources and labels that must leave the frames going.
//
// Each case runs the map in a child program (the launch runs once per
// process). A frame that does not match writes the actual image and a
// difference image into the build folder's display-output/.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../loopback_server.h"
#include "vesk/piece_map_canvas/source/bundled_map.h"
#include "vesk/testing/child_process.h"

namespace vesk_piece_map_canvas {
namespace {

namespace fs = std::filesystem;

const fs::path kExpected = fs::path(VESK_SOURCE_DIR) / "piece-map-canvas/tests/display/expected";

// An image as straight 8-bit RGBA rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

std::optional<Picture> read_png(const fs::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    // Convert whatever format cairo read into ARGB32.
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(argb);
    Picture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    const unsigned char* data = cairo_image_surface_get_data(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t px = 0;
            std::memcpy(&px, data + y * stride + x * 4, 4);
            const std::uint8_t a = px >> 24;
            auto straight = [a](std::uint32_t c) {
                return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
            };
            std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = straight((px >> 16) & 0xFF);
            out[1] = straight((px >> 8) & 0xFF);
            out[2] = straight(px & 0xFF);
            out[3] = a;
        }
    }
    cairo_surface_destroy(argb);
    cairo_surface_destroy(surface);
    return picture;
}

void write_png(const Picture& picture, const fs::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* in = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            const std::uint32_t a = in[3];
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            const std::uint32_t px = a << 24 | pre(in[0]) << 16 | pre(in[1]) << 8 | pre(in[2]);
            std::memcpy(data + y * stride + x * 4, &px, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

// How far two images lie apart: the share of pixels with some channel off
// by more than 32, and the mean difference over every channel.
struct Difference {
    bool same_size = false;
    double share_over = 1;
    double mean = 255;
    bool passes() const { return same_size && share_over <= 0.005 && mean <= 2; }
};

std::ostream& operator<<(std::ostream& out, const Difference& d) {
    if (!d.same_size) return out << "the images differ in size";
    return out << d.share_over * 100 << "% of pixels off by more than 32, mean difference " << d.mean;
}

Difference compare(const Picture& a, const Picture& b) {
    Difference d;
    if (a.width != b.width || a.height != b.height || a.width == 0 || a.height == 0) return d;
    d.same_size = true;
    std::uint64_t over = 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            const int delta = std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]));
            total += static_cast<std::uint64_t>(delta);
            worst = std::max(worst, delta);
        }
        if (worst > 32) ++over;
    }
    const double pixels = static_cast<double>(a.rgba.size() / 4);
    d.share_over = static_cast<double>(over) / pixels;
    d.mean = static_cast<double>(total) / static_cast<double>(a.rgba.size());
    return d;
}

// Each channel's difference, four times as strong, on an opaque ground.
Picture difference_image(const Picture& a, const Picture& b) {
    Picture out{a.width, a.height, std::vector<std::uint8_t>(a.rgba.size())};
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c)
            out.rgba[i + c] = static_cast<std::uint8_t>(std::min(255, 4 * std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c]))));
        out.rgba[i + 3] = 255;
    }
    return out;
}

// Compares a frame with its expected image; on a failure keeps the actual
// frame and the difference image for a look.
void expect_matches(const fs::path& actual_path, const std::string& expected_name) {
    const std::optional<Picture> actual = read_png(actual_path);
    ASSERT_TRUE(actual) << "unreadable frame " << actual_path;
    const std::optional<Picture> expected = read_png(kExpected / expected_name);
    const fs::path output = fs::path(VESK_MAP_DISPLAY_OUTPUT);
    fs::create_directories(output);
    const std::string stem = fs::path(expected_name).stem().string();
    if (!expected) {
        fs::copy_file(actual_path, output / (stem + "-actual.png"), fs::copy_options::overwrite_existing);
        FAIL() << "no expected image " << (kExpected / expected_name) << "; the frame is in "
               << (output / (stem + "-actual.png"));
    }
    const Difference d = compare(*actual, *expected);
    if (!d.passes()) {
        fs::copy_file(actual_path, output / (stem + "-actual.png"), fs::copy_options::overwrite_existing);
        if (d.same_size) write_png(difference_image(*actual, *expected), output / (stem + "-difference.png"));
    }
    EXPECT_TRUE(d.passes()) << expected_name << ": " << d << "; actual and difference images in " << output;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class MapOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kProxiesCleared);
        ASSERT_GT(server_.port(), 0) << "the loopback server did not start";
        dir_ = fs::temp_directory_path() / ("vesk-map-display-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The child's environment: a home of its own, the style inline.
    std::map<std::string, std::string> child_env(const std::string& style) const {
        return {{"HOME", dir_.string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"VESK_LOG", "info"},
                {"VESK_MAP_TEST_STYLE", style}};
    }
    static std::vector<std::string> unset() {
        return {"VESK_WINDOW", "VESKSCRIPT_PORT", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                "all_proxy", "ALL_PROXY"};
    }

    // The bundled style with its archive on the loopback server.
    std::string served_style() const {
        return replaced(read_text(bundled_map_folder(VESK_SOURCE_DIR) / "style.json"),
                        "pmtiles://" + std::string(kBundledArchiveUrl),
                        "pmtiles://" + server_.url("ranges", "world.pmtiles"));
    }

    // Every line up to the child's "RETURNED" (40 s at most per line).
    static std::vector<std::string> lines_of(vesk_testing::ChildProcess& child) {
        std::vector<std::string> lines;
        while (auto line = child.read_line(std::chrono::seconds(40))) {
            lines.push_back(*line);
            if (*line == "RETURNED") break;
        }
        return lines;
    }
    static std::optional<std::string> line_after(const std::vector<std::string>& lines, const std::string& word) {
        for (const std::string& line : lines)
            if (line.starts_with(word + " ")) return line.substr(word.size() + 1);
        return std::nullopt;
    }
    static std::vector<std::string> containing(const std::vector<std::string>& lines, const std::string& part) {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& line : lines) out += line + "\n";
        return out;
    }

    LoopbackServer server_{bundled_map_folder(VESK_SOURCE_DIR).string()};
    fs::path dir_;
};

constexpr const char* kViewWarn = "LOG WARN vesk_piece_map_canvas::view ";

TEST_F(MapOnScreen, WorldAtZoomOneAndParisAtZoomTenMatchTheirImages) {
    vesk_testing::ChildProcess child({VESK_MAP_CHILD, "frames", dir_.string()}, child_env(served_style()), unset());
    const std::vector<std::string> lines = lines_of(child);
    const std::string all = joined(lines);
    ASSERT_TRUE(containing(lines, "ERROR").empty()) << all;
    const auto world = line_after(lines, "FRAME world");
    const auto paris = line_after(lines, "FRAME paris");
    ASSERT_TRUE(world && paris) << all;
    // The private display has no compositor, so GTK keeps a 5 px resize
    // border inside the 1024 x 768 window around the content.
    EXPECT_EQ(*world, (dir_ / "world.png").string() + " 1014x758");
    EXPECT_EQ(*paris, (dir_ / "paris.png").string() + " 1014x758");
    EXPECT_TRUE(containing(lines, kViewWarn).empty()) << all;
    expect_matches(dir_ / "world.png", "world-zoom-1.png");
    expect_matches(dir_ / "paris.png", "paris-zoom-10.png");
}

TEST_F(MapOnScreen, TheTwoExpectedImagesTellEachOtherApart) {
    const auto world = read_png(kExpected / "world-zoom-1.png");
    const auto paris = read_png(kExpected / "paris-zoom-10.png");
    ASSERT_TRUE(world && paris);
    const Difference d = compare(*world, *paris);
    EXPECT_TRUE(d.same_size);
    EXPECT_FALSE(d.passes()) << d;
    // Each passes against itself.
    EXPECT_TRUE(compare(*world, *world).passes());
    EXPECT_EQ(compare(*paris, *paris).mean, 0);
}

TEST_F(MapOnScreen, TheOfflineRouteDrawsTheSameWorld) {
    vesk_testing::ChildProcess child({VESK_MAP_CHILD, "bundled", dir_.string()}, child_env(""), unset());
    const std::vector<std::string> lines = lines_of(child);
    const std::string all = joined(lines);
    ASSERT_TRUE(containing(lines, "ERROR").empty()) << all;
    ASSERT_TRUE(line_after(lines, "FRAME bundled")) << all;
    EXPECT_TRUE(containing(lines, kViewWarn).empty()) << all;
    expect_matches(dir_ / "bundled.png", "world-zoom-1.png");
}

// One argument of a desktop entry's Exec line, whatever the path holds (the
// build folder may sit under "My Projects" or a folder with a quote or a
// "$"): in double quotes, with '"', '`', '$' and '\\' escaped, then every
// backslash doubled for the entry's string value, and '%' written as "%%".
std::string exec_argument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
        if (c == '\\') quoted += '\\';
    }
    return quoted + "\"";
}

// A source whose minimum zoom lies beyond any grid, tile servers answering
// 500 and noise behind addresses with credentials, and labels of size 1e9:
// the frames go on, the map is Ready, failures are logged with the
// addresses redacted, and the high source is never asked for.
// The bundled archive's credit in the map's corner is a link on GTK: a
// person's click opens it through the backend's URL opener, which hands it
// to the desktop's handler for https (here a recorder this test installs
// for the child's own data and configuration folders).
TEST_F(MapOnScreen, TheAttributionsCreditIsALinkAClickOpens) {
    const fs::path opened = dir_ / "opened.txt";
    fs::create_directories(dir_ / "data" / "applications");
    fs::create_directories(dir_ / "config");
    {
        std::ofstream entry(dir_ / "data" / "applications" / "vesk-link-recorder.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\n"
              << "Exec=" << exec_argument(VESK_MAP_CHILD) << " opened " << exec_argument(opened.string()) << " %u\n"
              << "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
        std::ofstream defaults(dir_ / "config" / "mimeapps.list");
        defaults << "[Default Applications]\nx-scheme-handler/https=vesk-link-recorder.desktop\n"
                 << "x-scheme-handler/http=vesk-link-recorder.desktop\n";
    }
    vesk_testing::ChildProcess child({VESK_MAP_CHILD, "links", opened.string()}, child_env(""), unset());
    const std::vector<std::string> lines = lines_of(child);
    const std::string all = joined(lines);
    ASSERT_TRUE(containing(lines, "ERROR").empty()) << all;
    EXPECT_EQ(line_after(lines, "LINK"), "Made with Natural Earth") << all;
    const auto markup = line_after(lines, "MARKUP");
    ASSERT_TRUE(markup) << all;
    EXPECT_NE(markup->find("<a href=\"https://www.naturalearthdata.com/\""), std::string::npos) << *markup;
    EXPECT_EQ(line_after(lines, "OPENED"), "https://www.naturalearthdata.com/") << all;
}

// Credits longer than the window's width, plain and linked: each wraps onto
// further lines of the badge and shows all of its words; none ends in an
// ellipsis or runs past the window's side. (The source's tiles lie beyond
// any zoom, so none is asked for.)
TEST_F(MapOnScreen, LongCreditsWrapAndShowWhole) {
    std::string plain = "Tiles by";
    std::string linked = "Imagery from";
    for (int i = 0; i < 40; ++i) {
        plain += " Provider" + std::to_string(i);
        linked += " Survey" + std::to_string(i);
    }
    const std::string style = R"({"version": 8, "sources": {"credits": {"type": "vector", "minzoom": 30,
        "tiles": ["http://127.0.0.1:)" + std::to_string(server_.port()) + R"(/500/{z}/{x}/{y}.pbf"],
        "attribution": ")" + plain + R"( <a href=\"https://imagery.example/\">)" + linked + R"(</a>"}},
      "layers": [{"id": "sea", "type": "background", "paint": {"background-color": "#a9cbe0"}}]})";
    vesk_testing::ChildProcess child({VESK_MAP_CHILD, "credits"}, child_env(style), unset());
    const std::vector<std::string> lines = lines_of(child);
    const std::string all = joined(lines);
    ASSERT_TRUE(containing(lines, "ERROR").empty()) << all;
    EXPECT_EQ(containing(lines, "CREDIT "), (std::vector<std::string>{"CREDIT 0 " + plain, "CREDIT 0 " + linked}))
        << all;
}

TEST_F(MapOnScreen, HostileSourcesAndLabelsLeaveTheFramesGoing) {
    const std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
    const std::string credentialed = "http://reader:secret-word@127.0.0.1:" + std::to_string(server_.port());
    const std::string style = R"({"version": 8, "sources": {
        "world": {"type": "vector", "url": "pmtiles://)" + server_.url("ranges", "world.pmtiles") + R"("},
        "high": {"type": "vector", "minzoom": 30, "tiles": [")" + base + R"(/500/high/{z}/{x}/{y}.pbf"]},
        "errors": {"type": "vector", "maxzoom": 3, "tiles": [")" + credentialed + R"(/500/{z}/{x}/{y}.pbf?key=secret-word"]},
        "noise": {"type": "vector", "maxzoom": 3, "tiles": [")" + base + R"(/noise/{z}/{x}/{y}.pbf?key=secret-word#part"]}},
      "layers": [
        {"id": "sea", "type": "background", "paint": {"background-color": "#a9cbe0"}},
        {"id": "land", "type": "fill", "source": "world", "source-layer": "land", "paint": {"fill-color": "#f3efe4"}},
        {"id": "bad", "type": "fill", "source": "errors", "source-layer": "land"},
        {"id": "loud", "type": "fill", "source": "noise", "source-layer": "land"},
        {"id": "high", "type": "fill", "source": "high", "source-layer": "land"},
        {"id": "huge", "type": "symbol", "source": "world", "source-layer": "places",
         "layout": {"text-field": ["get", "name"], "text-size": 1e9}}]})";
    vesk_testing::ChildProcess child({VESK_MAP_CHILD, "bad"}, child_env(style), unset());
    const std::vector<std::string> lines = lines_of(child);
    const std::string all = joined(lines);
    ASSERT_TRUE(containing(lines, "ERROR").empty()) << all;
    ASSERT_TRUE(line_after(lines, "STATUS")) << all;
    EXPECT_EQ(*line_after(lines, "STATUS"), "Ready ");
    EXPECT_GE(std::stoull(line_after(lines, "FRAMES").value_or("0")), 20u) << all;
    EXPECT_EQ(line_after(lines, "PENDING"), "0") << all;
    EXPECT_EQ(line_after(lines, "LABELS"), "1") << all;

    const auto failed = containing(lines, std::string(kViewWarn) + "vesk-piece-map: tile errors ");
    ASSERT_FALSE(failed.empty()) << all;
    for (const std::string& line : failed) {
        EXPECT_NE(line.find(": " + base + "/500/"), std::string::npos) << line;
        EXPECT_NE(line.find(".pbf?\u2026 answered 500"), std::string::npos) << line;
    }
    const auto noisy = containing(lines, std::string(kViewWarn) + "vesk-piece-map: tile noise ");
    ASSERT_FALSE(noisy.empty()) << all;
    for (const std::string& line : noisy) EXPECT_NE(line.find(": mvt: "), std::string::npos) << line;
    EXPECT_TRUE(containing(lines, "tile high").empty()) << all;
    EXPECT_TRUE(containing(lines, "secret-word").empty()) << all;
    EXPECT_TRUE(containing(lines, "reader").empty()) << all;
}

}  // namespace
}  // namespace vesk_piece_map_canvas
