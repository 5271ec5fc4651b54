#include "vesk/core/main_tasks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <mutex>
#include <string>

#include "vesk/core/core_state.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
void register_for_window(NodeId node, NodeId window) {
    CoreState& state = core_state();
    if (state.window_registrations_guard != 0) {
        vesk_process::fatal("vesk: window registrations already in use (core/src/lib)");
    }
    state.window_registrations_guard = -1;
    std::erase_if(state.window_registrations, [&](const auto& e) { return e.second == node; });
    state.window_registrations.emplace_back(window, node);
    state.window_registrations_guard = 0;
}

void unregister_from_window(NodeId node) {
    CoreState* state = try_core_state();
    if (!state) return;
    std::erase_if(state->window_registrations, [&](const auto& e) { return e.second == node; });
}

std::optional<NodeId> last_registered_for_window(NodeId window) {
    CoreState& state = core_state();
    for (auto it = state.window_registrations.rbegin(); it != state.window_registrations.rend(); ++it) {
        if (it->first == window) return it->second;
    }
    return std::nullopt;
}

// --- Memory profile ---------------------------------------------------------------

namespace {

struct MemoryStats {
    std::uint8_t state = 2;  // 0 started without samples, 1 has samples, 2 off
    std::uint64_t min = 0;
    std::optional<std::uint64_t> max;
    unsigned __int128 sum = 0;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> end;
    bool finalised = false;

    void add(std::uint64_t sample) {
        ++count;
        sum += sample;
        min = state == 0 ? sample : std::min(min, sample);
        max = max ? std::max(*max, sample) : sample;
        state = 1;
    }
};

std::mutex& stats_mutex() {
    static std::mutex m;
    return m;
}
MemoryStats& stats() {
    static MemoryStats s;
    return s;
}

std::string megabytes(bool present, std::uint64_t bytes) {
    return present ? fmt::format("{:.2f}", static_cast<double>(bytes) / 1'000'000.0) : std::string("unknown");
}

}  // namespace

void start_memory_profile() {
    const char* flag = std::getenv("VESK_MEMORY_PROFILE");
    if (flag == nullptr || std::string_view(flag) != "1") return;
    restart_memory_profile();
}

void restart_memory_profile() {
    std::lock_guard lock(stats_mutex());
    stats() = MemoryStats{};
    stats().state = 0;
}

void add_memory_sample(std::uint64_t resident_bytes) {
    std::lock_guard lock(stats_mutex());
    if (stats().state != 2 && !stats().finalised) stats().add(resident_bytes);
}

std::optional<std::string> memory_profile_summary(std::optional<std::uint64_t> final_sample) {
    std::lock_guard lock(stats_mutex());
    MemoryStats& s = stats();
    if (s.state == 2) return std::nullopt;
    if (!s.finalised) {
        s.end = final_sample;
        if (final_sample) s.add(*final_sample);
        s.finalised = true;
    }
    const std::uint64_t average = s.count > 0 ? static_cast<std::uint64_t>(s.sum / s.count) : 0;
    return fmt::format("Memory profile: min {} MB, max {} MB, avg {} MB, end {} MB ({} samples; 1s interval)",
                       megabytes(s.state == 1, s.min), megabytes(s.max.has_value(), s.max.value_or(0)),
                       megabytes(s.count > 0, average), megabytes(s.end.has_value(), s.end.value_or(0)),
                       s.count);
}

}  // namespace vesk_core
