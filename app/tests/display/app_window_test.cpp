// Vesk Travel on GTK, through app_main under the private display and bus:
// the window it opens, an unreachable map that leaves everything else
// working, and the bundled offline map with its pins. Each case is a child
// program (the launch runs once per process).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "vesk/testing/child_process.h"

namespace {

// The child's environment: a home of its own, animations off.
std::map<std::string, std::string> child_env(const std::filesystem::path& home) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"VESK_LOCALE", "en-US"},
            {"VESK_TEST_FAST", "1"}};
}

class AppWindow : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("vesk-app-display-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::filesystem::path home_;
};

// A loopback port nothing listens on: bound, never listened on, closed.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The two numbers after the word of a "WORD <w> <h>" line.
std::optional<std::pair<int, int>> size_of(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    std::istringstream in(*line);
    std::string word;
    std::pair<int, int> size;
    if (!(in >> word >> size.first >> size.second)) return std::nullopt;
    return size;
}

constexpr const char* kEmptyStyle = R"({"version": 8, "sources": {}, "layers": []})";

TEST_F(AppWindow, OpensAt1040By860WithItsTitle) {
    auto env = child_env(home_);
    env["VESK_MAP_STYLE"] = kEmptyStyle;
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "window"}, env, {"VESK_WINDOW", "VESKSCRIPT_PORT"});
    const auto title = child.wait_for("WINDOW ");
    ASSERT_TRUE(title) << "no window";
    EXPECT_EQ(*title, "WINDOW Vesk Travel");
    EXPECT_EQ(child.wait_for("DEFAULT "), "DEFAULT 1040 860");
    // The minimum holds the content at 320 x 400; the header bar above it
    // adds its own height.
    const auto minimum = size_of(child.wait_for("MINIMUM "));
    ASSERT_TRUE(minimum);
    EXPECT_EQ(minimum->first, 320);
    EXPECT_GE(minimum->second, 400);
    EXPECT_EQ(child.wait_for("SHOWN "), "SHOWN 1040 860");
    EXPECT_TRUE(child.wait_for("RETURNED"));
}

// Asked for less than its minimum (or exactly it), the window on the
// display is 320 wide and at least 400 high, never smaller.
TEST_F(AppWindow, NeverShowsSmallerThan320By400) {
    for (const char* asked : {"200x150", "320x400"}) {
        SCOPED_TRACE(asked);
        auto env = child_env(home_);
        env["VESK_MAP_STYLE"] = kEmptyStyle;
        env["VESK_WINDOW"] = asked;
        vesk_testing::ChildProcess child({VESK_APP_CHILD, "window"}, env, {"VESKSCRIPT_PORT"});
        const auto minimum = size_of(child.wait_for("MINIMUM "));
        const auto shown = size_of(child.wait_for("SHOWN "));
        ASSERT_TRUE(minimum && shown) << "the window never painted";
        EXPECT_EQ(shown->first, 320);
        EXPECT_GE(shown->second, 400);
        EXPECT_EQ(shown->second, minimum->second) << "the height stops at the minimum";
        EXPECT_TRUE(child.wait_for("RETURNED"));
    }
}

TEST_F(AppWindow, OfflineMapShowsItsFailureWhileNavigationAndSavingWork) {
    auto env = child_env(home_);
    env["VESK_MAP_STYLE"] = "http://127.0.0.1:" + std::to_string(closed_port()) + "/style.json";
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "offline"}, env, {"VESK_WINDOW", "VESKSCRIPT_PORT"});
    EXPECT_EQ(child.wait_for("UNAVAILABLE"), "UNAVAILABLE");
    EXPECT_EQ(child.wait_for("SETTINGS"), "SETTINGS");
    // Every control of Discover, Settings and the planner has its own
    // widget: the date picker and the stepper come from the backend's
    // renderers, which only a whole-archive link keeps.
    EXPECT_EQ(child.wait_for("PLACEHOLDERS "), "PLACEHOLDERS none");
    EXPECT_EQ(child.wait_for("PLANNER UNAVAILABLE"), "PLANNER UNAVAILABLE");
    EXPECT_EQ(child.wait_for("SAVED"), "SAVED");
    EXPECT_TRUE(child.wait_for("RETURNED"));
}

// A style that loads while its tile server cannot be reached leaves the
// load status Ready: the failed tiles alone must bring the failed text, or
// the map stands blank without a word.
TEST_F(AppWindow, TilesThatCannotLoadShowTheMapsFailure) {
    auto env = child_env(home_);
    env["VESK_MAP_STYLE"] = R"({"version": 8, "sources": {"v": {"type": "vector", "tiles": ["http://127.0.0.1:)" +
                            std::to_string(closed_port()) + R"(/{z}/{x}/{y}.pbf"]}}, "layers": [{"id": "water",
                            "type": "fill", "source": "v", "source-layer": "water"}]})";
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "offline"}, env, {"VESK_WINDOW", "VESKSCRIPT_PORT"});
    EXPECT_EQ(child.wait_for("UNAVAILABLE"), "UNAVAILABLE");
    EXPECT_EQ(child.wait_for("PLANNER UNAVAILABLE"), "PLANNER UNAVAILABLE");
    EXPECT_EQ(child.wait_for("SAVED"), "SAVED");
    EXPECT_TRUE(child.wait_for("RETURNED"));
}

// On the bundled map "map_ready" mounts once the tiles are drawn, and the
// world map's pin for Paris is drawn in the pin colour where Paris projects.
TEST_F(AppWindow, BundledMapGetsReadyWithParisPinnedInThePinColour) {
    auto env = child_env(home_);
    env["VESK_MAP_STYLE"] = "bundled";
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "map"}, env, {"VESK_WINDOW", "VESKSCRIPT_PORT"});
    ASSERT_EQ(child.wait_for("READY"), "READY");
    const auto pin = size_of(child.wait_for("PIN "));
    ASSERT_TRUE(pin);
    EXPECT_GT(pin->first, 0);
    EXPECT_GT(pin->second, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(child.wait_for("COLOUR "), "COLOUR 166c68") << "pixel " << i;
    EXPECT_TRUE(child.wait_for("RETURNED"));
}

TEST_F(AppWindow, BundledMapLoadsWithoutTheNetwork) {
    auto env = child_env(home_);
    env["VESK_MAP_STYLE"] = "bundled";
    vesk_testing::ChildProcess child({VESK_APP_CHILD, "bundled"}, env, {"VESK_WINDOW", "VESKSCRIPT_PORT"});
    EXPECT_EQ(child.wait_for("LOADED"), "LOADED");
    EXPECT_TRUE(child.wait_for("RETURNED"));
}

}  // namespace
