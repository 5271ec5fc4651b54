// The application's start-up, run once in this program through app_main
// over the mock toolkit, whose main loop is GLib's default context. The
// launch sets process-wide cells once, so the program has a main of its
// own: it sets the environment (before any thread exists), runs app_main
// and runs the tests from a job on the loop once the launch has settled.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vesk/app/app_main.h"
#include "vesk/app/map_style.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/poster.h"

namespace vesk_app {

vesk_core::MockToolkit* g_mock = nullptr;

namespace {

TEST(Launch, ConfiguresTheWindowAndNamesItInTheStartLocale) {
    const std::optional<vesk_core::AppConfig> config = vesk_core::stored_app_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->name, "Vesk Travel");
    EXPECT_EQ(config->width, 1040);
    EXPECT_EQ(config->height, 860);
    EXPECT_EQ(config->min_size, (std::pair<double, double>{320, 400}));
    EXPECT_EQ(config->version, std::optional<std::string>("0.2.0"));
    bool ran = false;
    for (const vesk_core::MockCall& call : g_mock->calls())
        if (call.op == "run") ran = call.detail == "1040x860";
    EXPECT_TRUE(ran);
}

TEST(Launch, EnglishStartLocaleReadsEnUsAndDiscoverIsShown) {
    EXPECT_EQ(vesk_localization::locale_signal().get_untracked(), "en-US");  // started as en-GB
    EXPECT_TRUE(vesk_core::tree_find_by_element_id("home_screen").has_value());
    EXPECT_TRUE(vesk_core::nav_state_store_installed());
    EXPECT_EQ(current_map_style(), std::getenv("VESK_MAP_STYLE"));
}

}  // namespace
}  // namespace vesk_app

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No other thread exists yet: the environment the launch reads. The
    // preferences go to a folder of this run; the map needs no network.
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("vesk-app-launch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("VESK_LOCALE", "en-GB", 1);
    setenv("VESK_MAP_STYLE", R"({"version": 8, "sources": {}, "layers": []})", 1);
    for (const char* name : {"VESKSCRIPT_PORT", "VESKSCRIPT_TOKEN", "VESK_WINDOW"}) unsetenv(name);

    int status = 1;
    vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [&status] {
        vesk_reactive::post_delayed(300, [&status] {
            status = RUN_ALL_TESTS();
            vesk_app::g_mock->quit();
        });
    });
    vesk_app::app_main([] {
        auto mock = std::make_unique<vesk_core::MockToolkit>();
        vesk_app::g_mock = mock.get();
        return mock;
    });
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
