// Vesk Travel's texts as GTK draws them on Discover, My trip (empty and
// with a trip saved), Tokyo's planner and Settings, in the smallest window
// and the default one, light and dark, left to right and right to left:
// no label of the page is cut (ends in an ellipsis, gets less room than
// its text or runs past the window's sides) in the 320 x 400 window, every
// text the page shows stands out from what it is drawn on by at least 4.5:1
// (measured on the content's pixels; the header bar is not captured), and
// the accent texts are drawn in the accent colour itself. The child
// program `app_child labels` reports what it sees.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "vesk/testing/child_process.h"
#include "vesk/testing/temp_home.h"

namespace {

struct Window {
    const char* size;
    bool narrow;
};

using Param = std::tuple<const char*, const char*, Window>;  // theme, locale, window

class PageText : public ::testing::TestWithParam<Param> {
protected:
    vesk_testing::TempHome home_{"vesk-app-page-text"};
};

// Channels of an "rrggbb" text, or none.
std::vector<int> channels(const std::string& hex) {
    if (hex.size() != 6) return {};
    std::vector<int> out;
    for (int i = 0; i < 3; ++i) out.push_back(std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16));
    return out;
}

TEST_P(PageText, NoLabelIsCutAndEveryTextStandsOut) {
    const auto& [theme, locale, window] = GetParam();
    std::map<std::string, std::string> env{{"HOME", home_.path().string()},
                                           {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                                           {"XDG_DATA_HOME", (home_.path() / "data").string()},
                                           {"XDG_CACHE_HOME", (home_.path() / "cache").string()},
                                           {"VESK_LOCALE", locale},
                                           {"VESK_THEME", theme},
                                           {"VESK_WINDOW", window.size},
                                           {"VESK_CAPTURE_SCALE", "1"},
                                           {"VESK_TEST_FAST", "1"},
                                           {"VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})"}};
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "labels"}, env, {"VESKSCRIPT_PORT"});

    // #166C68 light, #8DD2C5 dark.
    const std::vector<int> accent = std::string(theme) == "dark" ? std::vector<int>{141, 210, 197}
                                                                 : std::vector<int>{22, 108, 104};
    std::set<std::string> screens;
    std::map<std::string, int> accents;  // per screen
    std::map<std::string, int> measured;  // labels whose contrast was measured, per screen
    bool finished = false;
    while (auto line = child.read_line(std::chrono::seconds(20))) {
        std::istringstream in(*line);
        std::string word;
        in >> word;
        if (word == "ERROR") ADD_FAILURE() << *line;
        if (word == "FINISHED") {
            finished = true;
            break;
        }
        if (word == "SCREEN") {
            std::string screen;
            in >> screen;
            screens.insert(screen);
        }
        if (word == "LABEL") {
            std::string screen, region;
            int cut = 0;
            int contrast = 0;
            in >> screen >> region >> cut >> contrast;
            std::string text;
            std::getline(in, text);
            // The header bar's title is the window's: beside three window
            // buttons it is shortened at 320 whatever the page does.
            if (window.narrow && region == "page") {
                EXPECT_EQ(cut, 0) << screen << ": ellipsized or clipped:" << text;
            }
            if (contrast >= 0) {
                ++measured[screen];
                EXPECT_GE(contrast, 450) << screen << ": " << contrast / 100.0 << ":1 for" << text;
            }
        }
        if (word == "ACCENT") {
            std::string screen, hex;
            in >> screen >> hex;
            ++accents[screen];
            const std::vector<int> drawn = channels(hex);
            ASSERT_EQ(drawn.size(), 3u) << *line;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(drawn[i], accent[i], 2) << screen << " drawn #" << hex;
        }
    }
    ASSERT_TRUE(finished) << "the child never finished its round";
    EXPECT_EQ(screens, (std::set<std::string>{"discover", "trip-empty", "city", "trip-saved", "settings"}));
    // The collection line on Discover and the saved trip's heading.
    EXPECT_EQ(accents["discover"], 1);
    EXPECT_EQ(accents["trip-saved"], 1);
    for (const char* screen : {"discover", "trip-empty", "city", "trip-saved", "settings"})
        EXPECT_GE(measured[screen], 1) << "no text of " << screen << " was measured";
}

INSTANTIATE_TEST_SUITE_P(
    ThemesLocalesAndSizes, PageText,
    ::testing::Combine(::testing::Values("light", "dark"), ::testing::Values("de", "ar"),
                       ::testing::Values(Window{"320x400", true}, Window{"1040x860", false})),
    [](const ::testing::TestParamInfo<Param>& info) {
        return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param) + "_" + std::get<2>(info.param).size;
    });

}  // namespace
