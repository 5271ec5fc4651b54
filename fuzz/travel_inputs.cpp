// Texts the travel application takes from outside: a route path (deep links
// and the navigation store), a pin key, a search text and VESK_MAP_STYLE.
// A path that parses prints back to a path that parses to the same route;
// the number rule agrees with its own decimal print; the search query is
// valid UTF-8 and never grows beyond the full lower-case mapping's bound
// (three UTF-16 units per code unit, each at most three UTF-8 bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/app/cities.h"
#include "vesk/app/map_style.h"
#include "vesk/app/route.h"
#include "vesk/process/utf8.h"

using namespace vesk_app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto route = Route::parse(text)) {
        if (Route::parse(route->path()) != route) __builtin_trap();
        if (route->kind() == Route::Kind::City && route->city_index() >= kCityCount) __builtin_trap();
    }
    if (const auto number = parse_decimal_index(text)) {
        if (parse_decimal_index(std::to_string(*number)) != number) __builtin_trap();
        if (parse_city_index(text).has_value() != (*number < kCityCount)) __builtin_trap();
    }
    const std::string trimmed = search_trim(text);
    if (text.find(trimmed) == std::string_view::npos) __builtin_trap();
    const std::string query = search_query(text);
    if (!vesk_process::is_valid_utf8(query)) __builtin_trap();
    if (query.size() > 9 * size + 3) __builtin_trap();
    const MapStyleChoice choice = choose_map_style(text);
    if (!text.empty() && text != "bundled" && choice.style != text) __builtin_trap();
    return 0;
}
