// Vesk Travel's screenshot tour: the script document app/screenshots/tour.yaml
// played against the program over its automation server, in English,
// German, Arabic (right to left) and Japanese, light and dark, at 1040 x 860
// and 320 x 400, on the bundled map. Every shot is written to
// build/screenshots/{locale}-{theme}-{size}-{name}.png and checked: the
// window's size, not blank, unlike the run's other shots, and in Arabic
// the sidebar on the right.

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "automation_session.h"

namespace {

using vesk_app_display::AutomationSession;
using vesk_app_display::Json;

// --- The document ----------------------------------------------------------

// A plain scalar as YAML reads it: null, a boolean, a number or a text; a
// quoted scalar is always a text.
Json scalar_json(const YAML::Node& node) {
    const std::string text = node.Scalar();
    if (node.Tag() == "!") return text;
    if (text == "null" || text == "~" || text.empty()) return nullptr;
    if (text == "true") return true;
    if (text == "false") return false;
    std::int64_t whole = 0;
    if (auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        error == std::errc() && end == text.data() + text.size())
        return whole;
    double real = 0;
    if (auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
        error == std::errc() && end == text.data() + text.size())
        return real;
    return text;
}

Json to_json(const YAML::Node& node) {
    if (node.IsScalar()) return scalar_json(node);
    if (node.IsSequence()) {
        Json array = Json::array();
        for (const YAML::Node& item : node) array.push_back(to_json(item));
        return array;
    }
    if (node.IsMap()) {
        Json object = Json::object();
        for (const auto& entry : node) object[entry.first.Scalar()] = to_json(entry.second);
        return object;
    }
    return nullptr;
}

struct TourStep {
    Json step;                       // as the server reads it: "op" and the fields
    std::vector<std::string> only;   // the extra key `only`: a word or a list of them
};

// Whether a step's `only` words admit a run: "wide" the 1040 x 860 window,
// "narrow" the 320 x 400 one, "ltr" and "rtl" the direction of the locale.
bool plays_in(const TourStep& step, bool wide, bool right_to_left) {
    for (const std::string& word : step.only) {
        if ((word == "wide" && !wide) || (word == "narrow" && wide) || (word == "rtl" && !right_to_left) ||
            (word == "ltr" && right_to_left))
            return false;
    }
    return true;
}

// The flow of the document: each entry one key, the op, mapped to its
// fields or to null.
std::vector<TourStep> read_tour(const std::filesystem::path& path, std::string& error) {
    std::vector<TourStep> steps;
    YAML::Node document;
    try {
        document = YAML::LoadFile(path.string());
    } catch (const YAML::Exception& e) {
        error = e.what();
        return {};
    }
    if (!document["flow"] || !document["flow"].IsSequence()) {
        error = "no flow";
        return {};
    }
    for (const YAML::Node& entry : document["flow"]) {
        if (!entry.IsMap() || entry.size() != 1) {
            error = "a flow entry is not one op";
            return {};
        }
        const auto first = *entry.begin();
        TourStep step;
        step.step = first.second.IsNull() ? Json::object() : to_json(first.second);
        if (!step.step.is_object()) {
            error = "the fields of " + first.first.Scalar() + " are not a map";
            return {};
        }
        if (step.step.contains("only")) {
            const Json& only = step.step["only"];
            if (only.is_string()) step.only.push_back(only.get<std::string>());
            if (only.is_array())
                for (const Json& word : only)
                    if (word.is_string()) step.only.push_back(word.get<std::string>());
            for (const std::string& word : step.only) {
                if (word != "wide" && word != "narrow" && word != "ltr" && word != "rtl") {
                    error = "unknown only: " + word;
                    return {};
                }
            }
            if (step.only.empty()) {
                error = "only names no run";
                return {};
            }
            step.step.erase("only");
        }
        step.step["op"] = first.first.Scalar();
        steps.push_back(std::move(step));
    }
    return steps;
}

// --- Images ----------------------------------------------------------------

struct Shot {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows packed

    // 0xRRGGBBAA.
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) | (std::uint32_t{rgba[i + 2]} << 8) |
               rgba[i + 3];
    }
};

std::optional<Shot> decode_png(const std::vector<std::uint8_t>& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<Shot> shot;
    if (pixbuf) {
        shot.emplace();
        shot->width = gdk_pixbuf_get_width(pixbuf);
        shot->height = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        shot->rgba.reserve(static_cast<std::size_t>(shot->width) * shot->height * 4);
        for (int y = 0; y < shot->height; ++y) {
            for (int x = 0; x < shot->width; ++x) {
                const guchar* p = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
                shot->rgba.insert(shot->rgba.end(), {p[0], p[1], p[2], alpha ? p[3] : guchar{255}});
            }
        }
    }
    g_object_unref(loader);
    return shot;
}

std::vector<std::uint8_t> base64_bytes(const std::string& text) {
    gsize size = 0;
    guchar* data = g_base64_decode(text.c_str(), &size);
    std::vector<std::uint8_t> bytes(data, data + size);
    g_free(data);
    return bytes;
}

// How many colours the shot holds, counting up to `enough`.
std::size_t colours_up_to(const Shot& shot, std::size_t enough) {
    std::set<std::uint32_t> seen;
    for (int y = 0; y < shot.height && seen.size() < enough; y += 3)
        for (int x = 0; x < shot.width && seen.size() < enough; x += 3) seen.insert(shot.at(x, y));
    return seen.size();
}

// The column of the split view's divider: the one whose pixels, down most
// of the shot's height, are one opaque colour unlike the pixels three
// columns to either side. None when no column is such a line.
std::optional<int> divider_column(const Shot& shot) {
    std::optional<int> best;
    int best_rows = 0;
    for (int x = 3; x + 3 < shot.width; ++x) {
        const std::uint32_t line = shot.at(x, shot.height / 2);
        if ((line & 0xff) != 0xff) continue;
        int rows = 0;
        for (int y = 0; y < shot.height; ++y) {
            const std::uint32_t here = shot.at(x, y);
            if (here == line && shot.at(x - 3, y) != here && shot.at(x + 3, y) != here) ++rows;
        }
        if (rows > best_rows) {
            best_rows = rows;
            best = x;
        }
    }
    if (best_rows < shot.height * 8 / 10) return std::nullopt;
    return best;
}

// --- The runs --------------------------------------------------------------

struct Size {
    int width;
    int height;
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

std::filesystem::path screenshot_dir() { return VESK_SCREENSHOT_DIR; }

class ScreenshotTour : public ::testing::TestWithParam<std::tuple<const char*, Size>> {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("vesk-app-tour-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::create_directories(home_);
        std::filesystem::create_directories(screenshot_dir());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // Plays the tour in one locale; answers its shots by name, after
    // checking each against the window and the run's other shots.
    std::map<std::string, Shot> play(const std::vector<TourStep>& steps, const std::string& locale,
                                     const std::string& theme, const Size& size) {
        SCOPED_TRACE(locale + " " + theme + " " + size.text());
        std::map<std::string, Shot> shots;
        const std::filesystem::path home = home_ / locale;
        std::filesystem::create_directories(home);
        AutomationSession app(VESK_TRAVEL_PROGRAM, {{"HOME", home.string()},
                                                    {"XDG_CONFIG_HOME", (home / "config").string()},
                                                    {"XDG_DATA_HOME", (home / "data").string()},
                                                    {"XDG_CACHE_HOME", (home / "cache").string()},
                                                    {"VESK_LOCALE", locale},
                                                    {"VESK_THEME", theme},
                                                    {"VESK_WINDOW", size.text()},
                                                    {"VESK_MAP_STYLE", "bundled"},
                                                    // Captures at scale 1 come on the window's
                                                    // backdrop instead of transparent.
                                                    {"VESK_CAPTURE_SCALE", "1"}});
        if (!app.connected()) {
            ADD_FAILURE() << "the automation server never listened";
            return shots;
        }
        const bool wide = size.width >= 1000;
        const bool right_to_left = locale == "ar";
        for (const TourStep& step : steps) {
            if (!plays_in(step, wide, right_to_left)) continue;
            const std::optional<Json> reply = app.send(step.step);
            if (!reply || !reply->value("ok", false)) {
                ADD_FAILURE() << step.step.dump() << " -> " << (reply ? reply->dump() : "no reply");
                return shots;
            }
            // The server answers a pause at once: the client does the
            // waiting (a focus ring fading in, a page coming in).
            if (step.step["op"] == "pause") {
                const double secs = step.step.value("secs", 0.0);
                if (secs > 0 && secs <= 5) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(secs * 1000)));
                continue;
            }
            if (step.step["op"] != "screenshot") continue;
            const std::string name = step.step.value("name", "");
            if (!reply->contains("png_base64") || !(*reply)["png_base64"].is_string()) {
                ADD_FAILURE() << name << ": no image in " << reply->dump().substr(0, 200);
                return shots;
            }
            const std::vector<std::uint8_t> png = base64_bytes((*reply)["png_base64"].get<std::string>());
            const std::filesystem::path file =
                screenshot_dir() / (locale + "-" + theme + "-" + size.text() + "-" + name + ".png");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                        static_cast<std::streamsize>(png.size()));
            std::optional<Shot> shot = decode_png(png);
            if (!shot) {
                ADD_FAILURE() << name << ": the image does not decode";
                return shots;
            }
            shot->name = name;
            // The window's content, which a capturing window sizes to the
            // asked size below its header bar; the frame's edges (a few
            // pixels of resize border without a compositor) come off it.
            EXPECT_LE(shot->width, size.width) << name;
            EXPECT_GE(shot->width, size.width - 12) << name;
            EXPECT_LE(shot->height, size.height) << name;
            EXPECT_GE(shot->height, size.height - 12) << name;
            EXPECT_GE(colours_up_to(*shot, 64), 64u) << name << " is blank or nearly so";
            for (const auto& [other_name, other] : shots)
                EXPECT_FALSE(other.width == shot->width && other.height == shot->height && other.rgba == shot->rgba)
                    << name << " shows the same as " << other_name;
            shots.emplace(name, std::move(*shot));
        }
        for (const char* name : {"discover", "tokyo", "trip-empty", "trip-saved", "settings"})
            EXPECT_TRUE(shots.contains(name)) << "no shot " << name;
        const std::vector<const char*> keyboard_shots =
            wide ? std::vector<const char*>{"keyboard-focus"}
                 : std::vector<const char*>{"narrow-sidebar", "narrow-city", "narrow-back"};
        for (const char* name : keyboard_shots) EXPECT_TRUE(shots.contains(name)) << "no shot " << name;
        return shots;
    }

    static inline int counter_ = 0;
    std::filesystem::path home_;
};

TEST_P(ScreenshotTour, EveryScreenInEveryLocale) {
    const auto& [theme, size] = GetParam();
    std::string error;
    const std::vector<TourStep> steps =
        read_tour(std::filesystem::path(VESK_SOURCE_DIR) / "app" / "screenshots" / "tour.yaml", error);
    ASSERT_FALSE(steps.empty()) << error;

    std::map<std::string, std::map<std::string, Shot>> runs;
    for (const char* locale : {"en", "de", "ar", "ja"}) runs[locale] = play(steps, locale, theme, size);

    // Right to left, the split view is mirrored: the sidebar's divider,
    // near the left edge in English, stands as far from the right edge in
    // Arabic. The narrow window shows no sidebar.
    if (size.width < 1000) return;
    for (const char* name : {"discover", "settings"}) {
        SCOPED_TRACE(name);
        const auto en = runs["en"].find(name);
        const auto ar = runs["ar"].find(name);
        ASSERT_TRUE(en != runs["en"].end() && ar != runs["ar"].end());
        ASSERT_EQ(en->second.width, ar->second.width);
        const std::optional<int> left_to_right = divider_column(en->second);
        const std::optional<int> right_to_left = divider_column(ar->second);
        ASSERT_TRUE(left_to_right && right_to_left) << "no divider between the sidebar and the page";
        EXPECT_LT(*left_to_right, en->second.width / 2) << "English: the sidebar at the left";
        EXPECT_GT(*right_to_left, ar->second.width / 2) << "Arabic: the sidebar at the right";
        EXPECT_NEAR(*right_to_left, en->second.width - 1 - *left_to_right, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(ThemesAndSizes, ScreenshotTour,
                         ::testing::Combine(::testing::Values("light", "dark"),
                                            ::testing::Values(Size{1040, 860}, Size{320, 400})),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Size>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).text();
                         });

}  // namespace
