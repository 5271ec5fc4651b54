// Routes: the path of every route, the number rule of city paths, titles,
// and the navigation writes of the stack.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "vesk/app/app_state.h"
#include "vesk/app/route.h"
#include "vesk/core/local_date.h"

namespace vesk_app {
namespace {

using testing::on_fresh_thread;
using testing::use_locale;

TEST(Route, ParsesByTheNumberRule) {
    struct Case {
        const char* text;
        std::optional<Route> route;
    };
    // After "city-" the rule takes at most one "+", then decimal digits only, with a value below
    // 28. Leading zeros do not count, so the long run of zeros ending in 27 is city 27: the limit
    // is on the value and not on the length. Spaces, a second sign or trailing letters reject the
    // whole text.
    const Case cases[] = {
        {"discover", Route::discover()},
        {"trip", Route::trip()},
        {"settings", Route::settings()},
        {"city-0", Route::city(0)},
        {"city-5", Route::city(5)},
        {"city-+5", Route::city(5)},
        {"city-05", Route::city(5)},
        {"city-0000000000000000000000027", Route::city(27)},
        {"city-27", Route::city(27)},
        {"city-28", std::nullopt},
        {"city-", std::nullopt},
        {"city-+", std::nullopt},
        {"city--1", std::nullopt},
        {"city-++1", std::nullopt},
        {"city- 1", std::nullopt},
        {"city-1 ", std::nullopt},
        {"city-1a", std::nullopt},
        {"city-99999999999999999999", std::nullopt},  // beyond 64 bits
        {"city-18446744073709551615", std::nullopt},  // fits, but no city
        {"city-\xd9\xa3", std::nullopt},              // an Arabic-Indic digit
        {"Discover", std::nullopt},
        {"discover/", std::nullopt},
        {"", std::nullopt},
        {"city", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Route::parse(c.text), c.route) << '"' << c.text << '"';
}

TEST(Route, NumberRuleBoundsAtSixtyFourBits) {
    // 18446744073709551615 is 2^64 - 1, the largest value that fits. One more must be refused: if
    // it wrapped to 0, an absurdly long path would open city 0. This function checks only the
    // 64-bit range; the limit of 28 cities is applied by Route::parse.
    EXPECT_EQ(parse_decimal_index("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(parse_decimal_index("+018446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(parse_decimal_index("18446744073709551616"), std::nullopt);
    // A minus sign is refused even where the value would be zero.
    EXPECT_EQ(parse_decimal_index("-0"), std::nullopt);
}

TEST(Route, PathsRoundTrip) {
    std::vector<Route> all{Route::discover(), Route::trip(), Route::settings()};
    for (std::uint32_t n = 0; n < kCityCount; ++n) all.push_back(Route::city(n));
    for (const Route& route : all) EXPECT_EQ(Route::parse(route.path()), route) << route.path();
    EXPECT_EQ(Route::city(0).path(), "city-0");
    EXPECT_EQ(Route::city(7).path(), "city-7");
    // A default-constructed route is Discover.
    EXPECT_EQ(Route().path(), "discover");
}

TEST(Route, TitlesFollowTheLocale) {
    on_fresh_thread([] {
        use_locale("en-US");
        // The titles are taken once and resolved again after the locale changes below, so they
        // must hold a key and not a finished string.
        const std::optional<vesk_core::Text> trip = Route::trip().title();
        const std::optional<vesk_core::Text> settings = Route::settings().title();
        ASSERT_TRUE(trip && settings);
        EXPECT_EQ(trip->resolve(), "My trip");
        EXPECT_EQ(settings->resolve(), "Settings");
        // Discover and the cities do have a title, but it resolves to an empty string. Callers
        // therefore cannot use the optional alone to decide whether there is text to show.
        for (const Route& route : {Route::discover(), Route::city(3)}) {
            ASSERT_TRUE(route.title()) << route.path();
            EXPECT_EQ(route.title()->resolve(), "");
        }
        vesk_localization::locale_signal().set("de");
        EXPECT_EQ(trip->resolve(), "Meine Reise");
    });
}

TEST(NavigationActions, WriteTheStack) {
    on_fresh_thread([] {
        const AppState state = create_app_state(vesk_core::Date{2025, 1, 31});
        EXPECT_TRUE(state.stack.get().empty());
        push_trip(state);
        EXPECT_EQ(state.stack.get(), (std::vector<Route>{Route::trip()}));
        // The stack holds My trip at this point. open_city replaces it, so the next push gives
        // city 3 and My trip; appending would have left three entries.
        open_city(state, 3);
        push_trip(state);
        EXPECT_EQ(state.stack.get(), (std::vector<Route>{Route::city(3), Route::trip()}));
        // open_route also drops whatever was there: two entries become Settings alone.
        open_route(state, Route::settings());
        EXPECT_EQ(state.stack.get(), (std::vector<Route>{Route::settings()}));
    });
}

}  // namespace
}  // namespace vesk_app
