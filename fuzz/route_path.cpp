// A deep link may come from any other program. Routing it never fails:
// segments are always valid UTF-8, never empty and never longer than the
// link's own bytes three times over (one U+FFFD per byte at worst), and a
// segment encoded for the route path reads back as itself. The link is then
// routed through two levels that accept everything and refuse nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/process/utf8.h"

using namespace vesk_core;

namespace {

std::shared_ptr<RouteHandler> level(std::uint64_t depth, std::shared_ptr<std::vector<std::string>> shown) {
    auto h = std::make_shared<RouteHandler>();
    h->open = [shown](std::string_view s) {
        shown->clear();
        if (!s.empty()) shown->emplace_back(s);
        return true;
    };
    h->push = [shown](std::string_view s) {
        shown->emplace_back(s);
        return true;
    };
    h->current_segment = [shown] { return shown->empty() ? std::string() : shown->front(); };
    h->path = [shown] { return *shown; };
    h->is_active = [] { return true; };
    h->depth = depth;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> segments = route_segments(link);
    std::size_t total = 0;
    for (const std::string& s : segments) {
        if (s.empty() || !vesk_process::is_valid_utf8(s)) __builtin_trap();
        if (route_segments(encode_route_segment(s)) != std::vector<std::string>{s}) __builtin_trap();
        total += s.size();
    }
    if (total > 3 * size) __builtin_trap();

    reset_core_state();
    auto top = std::make_shared<std::vector<std::string>>();
    auto nested = std::make_shared<std::vector<std::string>>();
    register_route_handler(level(0, top));
    register_route_handler(level(1, nested));
    const bool taken = open_url(link);
    if (!taken) __builtin_trap();
    const auto path = current_route_path();
    if (!path || route_segments(*path) != segments) __builtin_trap();
    reset_core_state();
    return 0;
}
