// Vesk Travel's program started with an automation port and token: its
// start-up opens the automation server before the backend, and steps sent
// over loopback drive the real screens.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "automation_session.h"

namespace {

using vesk_app_display::AutomationSession;
using vesk_app_display::Json;

std::map<std::string, std::string> program_env(const std::filesystem::path& home) {
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"VESK_LOCALE", "en-US"},
            {"VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})"}};
}

class Automation : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() / ("vesk-app-automation-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    std::filesystem::path home_;
};

TEST_F(Automation, StepsDriveTheProgramFromDiscoverToASavedTrip) {
    AutomationSession app(VESK_TRAVEL_PROGRAM, program_env(home_));
    ASSERT_TRUE(app.connected()) << "the automation server never listened";
    std::string error;
    ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}}, &error)) << error;

    const auto mounted = app.send({{"op", "id_mounted"}});
    ASSERT_TRUE(mounted && mounted->value("ok", false));
    const std::string ids = mounted->dump();
    for (const char* id : {"city_sidebar", "home_screen", "open_trip", "open_settings", "destination_map"})
        EXPECT_NE(ids.find(std::string("\"") + id + "\""), std::string::npos) << id << " in " << ids;

    // Tokyo is the third row of the sidebar's menu, after Discover and Paris.
    EXPECT_TRUE(app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", 2}}, &error)) << error;
    EXPECT_TRUE(app.ok({{"op", "wait_for"}, {"id", "travel_screen"}, {"timeout_secs", 10}}, &error)) << error;
    EXPECT_TRUE(app.ok({{"op", "tap"}, {"id", "save_trip"}}, &error)) << error;
    EXPECT_TRUE(app.ok({{"op", "wait_for"}, {"id", "saved_city"}, {"timeout_secs", 10}}, &error)) << error;

    // A step naming no element of the app is refused, and the app goes on.
    const auto bad = app.send({{"op", "tap"}, {"id", "no such id"}});
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->value("ok", true)) << bad->dump();
    EXPECT_TRUE(app.ok({{"op", "wait_for"}, {"id", "saved_city"}}, &error)) << error;
}

// Settings with the keyboard alone: the focus goes from the language
// picker to the appearance button and back, and each step sees where it
// is, so keys typed next go to the control the person sees focused.
TEST_F(Automation, TheKeyboardMovesTheFocusThroughSettingsAndTheStepsFollowIt) {
    AutomationSession app(VESK_TRAVEL_PROGRAM, program_env(home_));
    ASSERT_TRUE(app.connected()) << "the automation server never listened";
    std::string error;
    ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}}, &error)) << error;
    // Settings is the sidebar's last row.
    ASSERT_TRUE(app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", 30}}, &error)) << error;
    ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "language_picker"}, {"timeout_secs", 10}}, &error)) << error;
    const Json steps[] = {
        {{"op", "focus"}, {"id", "language_picker"}},
        {{"op", "assert_focused"}, {"id", "language_picker"}},
        {{"op", "key"}, {"key", "Tab"}},
        {{"op", "assert_focused"}, {"id", "theme_toggle"}},
        {{"op", "key"}, {"key", "Tab"}, {"modifiers", {"shift"}}},
        {{"op", "assert_focused"}, {"id", "language_picker"}},
    };
    for (const Json& step : steps) {
        const std::optional<Json> reply = app.send(step);
        ASSERT_TRUE(reply && reply->value("ok", false)) << step.dump() << " -> " << (reply ? reply->dump() : "no reply");
        EXPECT_FALSE(reply->contains("data") && (*reply)["data"].contains("unread")) << step.dump() << " -> " << reply->dump();
    }
}

// A locale variable that is not UTF-8 once ended the program inside the SVG
// renderer before its window showed; start-up drops it and the program
// runs in its fallback locale.
TEST_F(Automation, TheProgramStartsWhateverBytesItsLocaleVariablesHold) {
    const std::pair<const char*, const char*> variables[] = {
        {"LANG", "fr_FR.\xff"}, {"LC_ALL", "\xff\xfe"}, {"LANGUAGE", "\xc3\x28"}};
    for (const auto& [name, value] : variables) {
        SCOPED_TRACE(name);
        auto env = program_env(home_);
        env[name] = value;
        AutomationSession app(VESK_TRAVEL_PROGRAM, env);
        ASSERT_TRUE(app.connected()) << "the automation server never listened";
        std::string error;
        EXPECT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}}, &error)) << error;
    }
}

}  // namespace
