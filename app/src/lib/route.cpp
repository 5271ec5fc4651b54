/*
 * Converts routes to text and back, and checks city indexes on the way. Text from outside goes
 * through parse, which answers a bad index with nullopt, while Route::city treats one as a fatal
 * error.
 */
#include "vesk/app/route.h"

#include <fmt/format.h>

#include "vesk/localization_ui/tr.h"
#include "vesk/process/fatal.h"

namespace vesk_app {

namespace {
constexpr std::string_view kCityPrefix = "city-";
}  // namespace

// Accepts one leading plus and leading zeros: "+7" and "007" both give 7, a lone "+" gives
// nothing.
std::optional<std::uint64_t> parse_decimal_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161, digit 5 just fits UINT64_MAX and digit 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_city_index(std::string_view text) {
    const std::optional<std::uint64_t> value = parse_decimal_index(text);
    if (!value || *value >= kCityCount) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

Route Route::city(std::uint32_t city) {
    if (city >= kCityCount) vesk_process::fatal(fmt::format("vesk-travel: no city {}", city));
    return Route(Kind::City, city);
}

std::string Route::path() const {
    switch (kind_) {
        case Kind::Discover:
            return "discover";
        case Kind::City:
            return fmt::format("{}{}", kCityPrefix, city_);
        case Kind::Trip:
            return "trip";
        case Kind::Settings:
            return "settings";
    }
    return "discover";
}

// Accepts more than path writes: "city-+3" parses, but its path is "city-3".
std::optional<Route> Route::parse(std::string_view text) {
    if (text == "discover") return discover();
    if (text == "trip") return trip();
    if (text == "settings") return settings();
    if (!text.starts_with(kCityPrefix)) return std::nullopt;
    const std::optional<std::uint32_t> city = parse_city_index(text.substr(kCityPrefix.size()));
    if (!city) return std::nullopt;
    return Route(Kind::City, *city);
}

std::optional<vesk_core::Text> Route::title() const {
    using vesk_localization_ui::Tr;
    switch (kind_) {
        case Kind::Trip:
            return vesk_core::Text::localized(Tr("my_trip"));
        case Kind::Settings:
            return vesk_core::Text::localized(Tr("preferences"));
        case Kind::Discover:
        case Kind::City:
            break;
    }
    // Discover and City get an empty Text inside a filled optional, not nullopt.
    return vesk_core::Text();
}

}  // namespace vesk_app
