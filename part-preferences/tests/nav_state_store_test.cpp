/*
 * Checks that navigation state saved and loaded through the core's functions is dropped while no
 * store is installed, reaches the preferences file once the file-backed one is, and goes to a
 * replacement installed later.
 */
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "vesk/core/core_state.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/part_preferences/file/preferences.h"

namespace vesk_part_preferences {
namespace {

TEST(NavStateStore, TheSlotRoutesToTheInstalledStore) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vesk-nav-XXXXXX";
    std::filesystem::path dir = ::mkdtemp(tmpl);
    ::setenv("VESK_PREFS_DIR", dir.c_str(), 1);
    // Joining before the variable is unset and the directory removed keeps both in place for all
    // the store calls.
    std::thread([] {
        EXPECT_FALSE(vesk_core::nav_state_store_installed());
        EXPECT_EQ(vesk_core::load_nav_state("main"), std::nullopt);
        vesk_core::save_nav_state("main", "/lost");  // no store: nothing happens
        nav_state_store();
        EXPECT_TRUE(vesk_core::nav_state_store_installed());
        vesk_core::save_nav_state("main", "/home");
        EXPECT_EQ(preferences_get("vesk.nav.main"), "/home");
        EXPECT_EQ(vesk_core::load_nav_state("main"), "/home");

        struct Recording : vesk_core::NavStateStore {
            std::optional<std::string> load(std::string_view key) override { return "mine:" + std::string(key); }
            void save(std::string_view, std::string_view) override {}
        };
        vesk_core::install_nav_state_store(std::make_shared<Recording>());
        EXPECT_EQ(vesk_core::load_nav_state("main"), "mine:main");
        vesk_core::reset_core_state();
    }).join();
    ::unsetenv("VESK_PREFS_DIR");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk_part_preferences
