// Vesk Travel's own program (the real vesk-travel, under the private
// display and bus of testing/with-display-bus), walked over its 28 city pages
// and back to Discover through its automation port, round after round, with
// the resident size read after each round.
//
// - bundled_map: the bundled offline map, so every city page makes a map
//   view that loads, rasterizes and labels its tiles.
// - empty_style (the peer): the same walk over an empty map style, which
//   draws no tiles: what the pages cost without the map.
// Printed: the resident size per round of both and the growth from the first
// round to the last, which is meant to stay within 30 MiB.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../app/tests/display/automation_session.h"
#include "display_bus.h"

namespace {

using vesk_app_display::AutomationSession;
using vesk_app_display::Json;

constexpr int kRounds = 5;
constexpr int kCities = 28;

std::map<std::string, std::vector<double>> g_rounds;  // MiB after each round, per mode

void walk(benchmark::State& state, const char* mode, const char* style, const char* ready_id) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("vesk-travel-soak-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> env = vesk_app_display::home_environment(home, style);
    for (auto _ : state) {
        AutomationSession app(VESK_TRAVEL_PROGRAM, env);
        if (!app.connected() || !app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 15}})) {
            state.SkipWithError("the program did not start");
            break;
        }
        std::vector<double>& rounds = g_rounds[mode];
        for (int round = 0; round < kRounds; ++round) {
            for (int city = 1; city <= kCities; ++city) {
                app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", city}});
                app.ok({{"op", "wait_for"}, {"id", ready_id}, {"timeout_secs", 20}});
            }
            app.ok({{"op", "select"}, {"id", "nav_menu"}, {"index", 0}});
            app.ok({{"op", "wait_for"}, {"id", "home_screen"}, {"timeout_secs", 10}});
            if (const std::optional<std::uint64_t> bytes = app.resident_bytes())
                rounds.push_back(static_cast<double>(*bytes) / (1024.0 * 1024.0));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

void BM_bundled(benchmark::State& state) { walk(state, "bundled_map", "bundled", "city_map_ready"); }
void BM_empty(benchmark::State& state) {
    walk(state, "empty_style", R"({"version": 8, "sources": {}, "layers": []})", "travel_screen");
}
BENCHMARK(BM_bundled)->Name("bundled_map")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_empty)->Name("empty_style")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const int failed = vesk_bench::run_under_display_bus(argc, argv, "VESK_TRAVEL_SOAK_WRAPPED", "travel_soak");
    if (failed != 0) return failed;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    for (const char* mode : {"bundled_map", "empty_style"}) {
        const std::vector<double>& rounds = g_rounds[mode];
        if (rounds.empty()) continue;
        std::printf("%s: resident size after each round of %d cities:", mode, kCities);
        for (const double mib : rounds) std::printf(" %.1f", mib);
        std::printf(" MiB; growth from the first round to the last %+.1f MiB (meant to stay within 30)\n",
                    rounds.back() - rounds.front());
    }
    const std::vector<double>& map = g_rounds["bundled_map"];
    const std::vector<double>& peer = g_rounds["empty_style"];
    if (!map.empty() && !peer.empty())
        std::printf("last round: bundled map %.1f MiB, empty style %.1f MiB, ratio %.2f\n", map.back(), peer.back(),
                    map.back() / peer.back());
    benchmark::Shutdown();
    return 0;
}
