// Vesk Travel's pages at the window's smallest width and at its default
// one, read over the automation server: in a window too narrow for the
// sidebar GTK hides it, and the page's content is laid out across the
// whole window; in the wide window the sidebar stands beside the page.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "automation_session.h"
#include "vesk/testing/temp_home.h"

namespace {

using vesk_app_display::AutomationSession;
using vesk_app_display::Json;

std::map<std::string, std::string> program_env(const std::filesystem::path& home, const std::string& window) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"VESK_LOCALE", "en-US"},
            {"VESK_WINDOW", window},
            {"VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})"}};
}

// The window's frame edges (a few pixels of resize border without a
// compositor) come off the content's width.
constexpr double kFrameEdges = 12;

struct Window {
    const char* size;
    double width;
    double sidebar;  // the room the sidebar takes beside the page
};

class PageWidth : public ::testing::TestWithParam<Window> {
protected:
    vesk_testing::TempHome home_{"vesk-app-narrow"};
};

// Discover's photo spans the page less its padding of 16 on each side, and
// Tokyo's screen the whole page, in the core's layout and on GTK alike
// (the frame step compares both; where GTK puts each pane is its own, so
// the core's frames say nothing of x).
TEST_P(PageWidth, ThePageSpansWhatTheSidebarLeaves) {
    const Window window = GetParam();
    const double page = window.width - window.sidebar;
    AutomationSession app(VESK_TRAVEL_PROGRAM, program_env(home_.path(), window.size));
    ASSERT_TRUE(app.connected()) << "the automation server never listened";
    std::string error;
    ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}}, &error)) << error;
    // A failing frame step is asked again until the step's time runs out:
    // the backend reports a page's size from an idle callback.
    EXPECT_TRUE(app.ok({{"op", "assert_frame"}, {"id", "home_photo"}, {"width", page - 32}, {"tolerance", kFrameEdges}},
                       &error))
        << error;

    ASSERT_TRUE(app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", 2}}, &error)) << error;
    ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "travel_screen"}, {"timeout_secs", 10}}, &error)) << error;
    EXPECT_TRUE(
        app.ok({{"op", "assert_frame"}, {"id", "travel_screen"}, {"width", page}, {"tolerance", kFrameEdges}}, &error))
        << error;
}

INSTANTIATE_TEST_SUITE_P(NarrowAndWide, PageWidth,
                         ::testing::Values(Window{"320x400", 320, 0}, Window{"1040x860", 1040, 301}),
                         [](const ::testing::TestParamInfo<Window>& info) { return std::string(info.param.size); });

}  // namespace
