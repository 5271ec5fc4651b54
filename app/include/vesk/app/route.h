#pragma once
// The application's routes: Discover, the planner of one of the 28 cities,
// My trip and Settings. The navigation stack is a list of them; the split
// view shows its last route and Discover for an empty stack.
//
// A route's text form is its path ("discover", "city-7", "trip",
// "settings"): the sidebar keys its rows by it and deep links name it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/text.h"

namespace vesk_app {

inline constexpr std::uint32_t kCityCount = 28;

// The number rule of city paths and pin keys: one optional leading "+",
// then one or more ASCII digits (leading zeros allowed) whose value fits an
// unsigned 64-bit integer. Anything else, a sign "-" or a space included,
// gives none.
std::optional<std::uint64_t> parse_decimal_index(std::string_view text);

// The same number when it names a city (below kCityCount).
std::optional<std::uint32_t> parse_city_index(std::string_view text);

class Route {
public:
    enum class Kind : std::uint8_t { Discover = 0, City = 1, Trip = 2, Settings = 3 };

    Route() = default;
    static Route discover() { return Route(Kind::Discover, 0); }
    // `city` must be below kCityCount; anything else is a broken invariant.
    static Route city(std::uint32_t city);
    static Route trip() { return Route(Kind::Trip, 0); }
    static Route settings() { return Route(Kind::Settings, 0); }

    Kind kind() const { return kind_; }
    // The city of a City route; 0 for the others.
    std::uint32_t city_index() const { return city_; }

    std::string path() const;
    static std::optional<Route> parse(std::string_view text);
    // The page title: empty for Discover and the cities (their pages name
    // the city themselves), "my_trip" and "preferences" translated in the
    // current locale for the other two.
    std::optional<vesk_core::Text> title() const;

    friend bool operator==(const Route&, const Route&) = default;

private:
    Route(Kind kind, std::uint32_t city) : kind_(kind), city_(city) {}

    Kind kind_ = Kind::Discover;
    std::uint32_t city_ = 0;
};

}  // namespace vesk_app
