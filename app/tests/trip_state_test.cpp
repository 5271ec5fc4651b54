// The state's initial values, the departure arithmetic, the return of a
// round trip and the ISO texts the catalogues format; the configuration.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app_test_support.h"
#include "vesk/app/app_config.h"
#include "vesk/app/app_state.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/trip_dates.h"
#include "vesk/core/element_id/element_id.h"

namespace vesk_app {
namespace {

using vesk_core::Date;

// Days are counted on the calendar, not by adding a month: from 31 January 2025, 28 days reach 28
// February and the other 2 give 2 March, while leap year 2024 ends a day earlier, on 1 March.
// Results outside the 32-bit year range stop at its first or last day, so even the extreme day
// counts must not overflow.
TEST(TripDates, AddsCalendarDatesAcrossMonthsYearsAndLeapDays) {
    struct Case {
        Date from;
        std::int64_t days;
        Date to;
    };
    const Case cases[] = {
        {{2025, 1, 31}, 30, {2025, 3, 2}},
        {{2024, 1, 31}, 30, {2024, 3, 1}},     // leap year
        {{2100, 1, 31}, 30, {2100, 3, 2}},     // divisible by 100: no leap day
        {{2000, 1, 31}, 30, {2000, 3, 1}},     // divisible by 400: leap day
        {{2025, 12, 30}, 4, {2026, 1, 3}},
        {{2025, 12, 15}, 30, {2026, 1, 14}},
        {{2024, 2, 29}, 365, {2025, 2, 28}},
        {{2025, 3, 1}, -1, {2025, 2, 28}},
        {{1970, 1, 1}, -1, {1969, 12, 31}},
        {{2025, 6, 15}, 0, {2025, 6, 15}},
        {{2147483647, 12, 31}, 1, {2147483647, 12, 31}},  // clamped at the last year
        {{2025, 6, 15}, std::numeric_limits<std::int64_t>::max(), {2147483647, 12, 31}},
        {{2025, 6, 15}, std::numeric_limits<std::int64_t>::min(), {std::numeric_limits<std::int32_t>::min(), 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add_days(c.from, c.days), c.to) << iso_date_text(c.from) << " + " << c.days;
    }
    // The default departure is 30 days after the given day, the same sum as the first row. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(default_departure({2025, 1, 31}), (Date{2025, 3, 2}));
}

// A stay of 4.5 counts as 5 days and gives 4 January; rounding half to even would give 4 days and
// 3 January. A stay that is NaN or infinite counts as 0 days, so the return falls on the departure
// day.
TEST(TripDates, ReturnRoundsTheStayHalfAwayFromZero) {
    struct Case {
        double stay;
        Date to;
    };
    // Two days before the year's end, so every finite stay in the table also has to carry into the
    // next year.
    const Date departure{2025, 12, 30};
    const Case cases[] = {
        {4, {2026, 1, 3}},
        {4.5, {2026, 1, 4}},
        {4.49, {2026, 1, 3}},
        {2, {2026, 1, 1}},
        {std::numeric_limits<double>::quiet_NaN(), {2025, 12, 30}},
        {std::numeric_limits<double>::infinity(), {2025, 12, 30}},
    };
    for (const Case& c : cases) EXPECT_EQ(return_date(departure, c.stay), c.to) << c.stay;
}

// Years below 1000 are padded to four digits as well, and the last check reads the text back to
// show that parse_date accepts what iso_date_text writes.
TEST(TripDates, IsoTextIsZeroPadded) {
    EXPECT_EQ(iso_date_text({2025, 3, 2}), "2025-03-02");
    EXPECT_EQ(iso_date_text({987, 11, 30}), "0987-11-30");
    EXPECT_EQ(vesk_core::parse_date(iso_date_text({2026, 1, 3})), (Date{2026, 1, 3}));
}

TEST(AppState, StartsFromTheInitialValues) {
    testing::on_fresh_thread([] {
        const AppState state = create_app_state({2025, 1, 31});
        EXPECT_TRUE(state.stack.get().empty());
        EXPECT_EQ(state.search.get(), "");
        // Derived from the date passed in, 30 days on, so the test does not depend on today's
        // date.
        EXPECT_EQ(state.departure.get(), (Date{2025, 3, 2}));
        EXPECT_EQ(state.stay.get(), 4.0);
        EXPECT_EQ(state.travelers.get(), 2.0);
        // Interest and ticket hold choice indices, not keys; 0 stands for "interest_mixed" and
        // "ticket_economy".
        EXPECT_EQ(state.interest.get(), 0u);
        EXPECT_EQ(state.ticket.get(), 0u);
        EXPECT_EQ(state.trip_name.get(), "");
        EXPECT_TRUE(state.round_trip.get());
        EXPECT_FALSE(state.saved.get().has_value());
        EXPECT_EQ(state.world_map.center.get().lon, 15.0);
        EXPECT_EQ(state.world_map.center.get().lat, 22.0);
        EXPECT_EQ(state.world_map.zoom.get(), 0.7);
        // Creating the state places no pins; city_pins adds them in a separate step.
        EXPECT_TRUE(state.world_map.markers.get().empty());
        // The state's signals are created in the order the navigation needs
        // them, the map's after them.
        EXPECT_LT(state.stack.key().index, state.departure.key().index);
        // A key's index reflects creation order, so moving one of these signals across another in
        // create_app_state breaks the checks even when its value stays the same.
        EXPECT_LT(state.saved.key().index, state.search.key().index);
        EXPECT_LT(state.search.key().index, state.world_map.center.key().index);
    });
}

// Out-of-range indices give the last choice here, unlike the city lookups, which fall back to the
// first entry.
TEST(AppState, ChoiceKeysFallBackToTheLastChoice) {
    EXPECT_EQ(interest_key(0), "interest_mixed");
    EXPECT_EQ(interest_key(1), "interest_culture");
    EXPECT_EQ(interest_key(2), "interest_nature");
    EXPECT_EQ(interest_key(9), "interest_nature");
    EXPECT_EQ(ticket_key(0), "ticket_economy");
    EXPECT_EQ(ticket_key(1), "ticket_business");
    EXPECT_EQ(ticket_key(7), "ticket_first_class");
}

TEST(AppConfig, SetsTheApplicationsValues) {
    const vesk_core::AppConfig config = app_config();
    EXPECT_EQ(config.name, "Vesk");  // until start-up calls the name function
    EXPECT_EQ(config.default_locale, std::optional<std::string_view>("en"));
    EXPECT_EQ(config.width, 1040);
    EXPECT_EQ(config.height, 860);
    EXPECT_EQ(config.min_size, (std::pair<double, double>{320, 400}));
    EXPECT_EQ(config.version, std::optional<std::string>("0.2.0"));
    // Fatal on purpose: front() and back() below are undefined on an empty list.
    ASSERT_EQ(config.catalogs.size(), 7u);
    EXPECT_EQ(config.catalogs.front().tag, "ar");
    EXPECT_EQ(config.catalogs.back().tag, "zh-CN");
    // The provider's name is looked up when it is called, so it needs a locale set first, unlike
    // the fixed config.name above.
    testing::on_fresh_thread([&] {
        testing::use_locale("fr");
        ASSERT_TRUE(config.name_provider);
        EXPECT_EQ(config.name_provider(), "Vesk Travel");
    });
}

// Checks the application's own list against the declarations table. A new element id changes both
// counts, and one placed before "city_sidebar" also shifts index 16.
TEST(ElementIds, FortyFourDeclarationsOfTheApplicationOnlyCityRowKeyed) {
    ASSERT_EQ(ids::kAll.size(), 44u);
    EXPECT_STREQ(ids::kAll.front()->name, "map_world");
    EXPECT_STREQ(ids::kAll[16]->name, "city_sidebar");
    EXPECT_STREQ(ids::kAll.back()->name, "edit_trip");
    const auto& table = vesk_core::declarations();
    // The table may hold an error instead of declarations, so value() is read only after this
    // check has passed.
    ASSERT_TRUE(table.ok()) << table.error();
    int ours = 0;
    for (const auto& entry : table.value()) {
        // The table can also hold declarations of other packages, which must not enter the count.
        if (entry.package != "vesk-travel") continue;
        ++ours;
        EXPECT_EQ(entry.version, "0.2.0");
        // Checks both directions: city_row must be keyed and every other id of the application
        // must not be.
        EXPECT_EQ(entry.keyed, entry.name == "city_row") << entry.name;
    }
    EXPECT_EQ(ours, 44);
}

}  // namespace
}  // namespace vesk_app
