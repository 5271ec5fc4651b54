// Vesk Travel over its bundled map, walked through every city page and
// back to Discover three times through its automation port: each city page
// makes a map view of its own, and what a gone view kept would add up visit
// after visit. The bound is on memory, not on time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation_session.h"

namespace {

using vesk_app_display::AutomationSession;
using vesk_app_display::Json;

constexpr int kCities = 28;
constexpr int kRounds = 3;
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(MemorySoak, VisitingEveryCityAgainAndAgainKeepsTheResidentSizeLevel) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in its quarantine, so the resident size says nothing here";
#endif
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vesk-app-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // The bundled offline map: the whole map path runs with no network.
    const std::map<std::string, std::string> env = vesk_app_display::home_environment(home, "bundled");
    std::vector<std::uint64_t> rounds;
    {
        AutomationSession app(VESK_TRAVEL_PROGRAM, env);
        ASSERT_TRUE(app.connected()) << "the automation server never listened";
        std::string error;
        ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}}, &error)) << error;
        for (int round = 0; round < kRounds; ++round) {
            // Row 0 is Discover; the cities follow it in the sidebar's menu.
            for (int city = 1; city <= kCities; ++city) {
                ASSERT_TRUE(app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", city}}, &error)) << error;
                ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "travel_screen"}, {"timeout_secs", 10}}, &error))
                    << error;
                // The city's own map drawn: its tiles rasterized, its labels placed.
                ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "city_map_ready"}, {"timeout_secs", 20}}, &error))
                    << error;
            }
            ASSERT_TRUE(app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", 0}}, &error)) << error;
            ASSERT_TRUE(app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 10}}, &error)) << error;
            ASSERT_TRUE(app.ok({{"op", "wait_idle"}}, &error)) << error;
            const std::optional<std::uint64_t> bytes = app.resident_bytes();
            ASSERT_TRUE(bytes) << "the program could not tell its resident size";
            rounds.push_back(*bytes);
            std::printf("round %d: %.1f MiB resident\n", round + 1, static_cast<double>(*bytes) / kMiB);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    ASSERT_EQ(rounds.size(), static_cast<std::size_t>(kRounds));
    EXPECT_LE(rounds.back(), rounds.front() + 30 * kMiB)
        << "after the first round " << rounds.front() / kMiB << " MiB, after the last " << rounds.back() / kMiB
        << " MiB";
}

}  // namespace
