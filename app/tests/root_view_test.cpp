// The root view over the mock: the English fix-up, the sidebar's entries,
// the navigation showing the stack's top and the world map's pins.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "vesk/app/cities.h"
#include "vesk/app/root_view.h"
#include "vesk/app/trip_dates.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/nav/nav_model.h"

namespace vesk_app {
namespace {

using testing::on_fresh_thread;
using testing::use_locale;

// Building the locale signal by hand and then calling the fix-up directly keeps this case free of
// any view. The expected tag is the catalogue's own name, not the start tag cleaned up: "en-GB"
// has to read "en-US" afterwards, while "fr-CA" loses its region and reads "fr".
TEST(RootView, StartLocalesBecomeTheTagOfTheCatalogueThatServesThem) {
    struct Case {
        const char* start;
        const char* after;
    };
    // Both "-" and "_" separate subtags, so "de_AT" and "zh_CN" match like their hyphenated forms,
    // and a Unicode extension such as "-u-ca-gregory" does not hinder a match. Chinese is stricter
    // than the rest: "zh-Hans" leads to "zh-CN", but bare "zh" and "zh-TW" stay untouched.
    for (const Case c : {Case{"en", "en-US"}, Case{"en-GB", "en-US"}, Case{"en-US", "en-US"}, Case{"eng", "en-US"},
                         Case{"fr", "fr"}, Case{"fr-FR", "fr"}, Case{"fr-CA", "fr"}, Case{"de", "de"},
                         Case{"de-DE", "de"}, Case{"de_AT", "de"}, Case{"ja", "ja"}, Case{"ja-JP", "ja"},
                         Case{"zh-CN", "zh-CN"}, Case{"zh_CN", "zh-CN"}, Case{"zh-Hans", "zh-CN"},
                         Case{"ko", "ko"}, Case{"ko-KR", "ko"}, Case{"ar", "ar"}, Case{"ar-EG", "ar"},
                         Case{"de-DE-u-ca-gregory", "de"},
                         // No catalogue of their own: left as they are.
                         Case{"e", "e"}, Case{"sv-SE", "sv-SE"}, Case{"zh-TW", "zh-TW"}, Case{"zh", "zh"}}) {
        on_fresh_thread([&] {
            use_locale(c.start);
            fix_up_start_locale();
            EXPECT_EQ(vesk_localization::locale_signal().get(), c.after) << c.start;
        });
    }
}

TEST(RootView, SidebarListsThirtyOneFlatEntriesInOrder) {
    on_fresh_thread([] {
        use_locale("en-US");
        const std::vector<vesk_pieces::NavItem<Route>> items = app_sidebar_items();
        // 31 is Discover, the 28 cities, My trip and Settings. This has to be an ASSERT because
        // the checks below index up to items[30].
        ASSERT_EQ(items.size(), 31u);
        EXPECT_EQ(items.front().route, Route::discover());
        EXPECT_EQ(items.front().title.resolve(), "Discover");
        // Discover takes index 0, so city n sits at n + 1; city 27 ends at index 28 and My trip
        // follows at 29.
        for (std::uint32_t n = 0; n < kCityCount; ++n) {
            EXPECT_EQ(items[n + 1].route, Route::city(n));
            EXPECT_EQ(items[n + 1].title.resolve(), vesk_localization_ui::render_localized(city_key(n)));
        }
        EXPECT_EQ(items[29].route, Route::trip());
        EXPECT_EQ(items[29].title.resolve(), "My trip");
        EXPECT_EQ(items[30].route, Route::settings());
        EXPECT_EQ(items[30].title.resolve(), "Settings");
        // The entries are flat: no icon, badge or section heading. The key that identifies an
        // entry is its route's path, so two entries with the same path could not be told apart.
        for (const auto& item : items) {
            EXPECT_FALSE(item.icon_name || item.badge || item.section) << item.route.path();
            EXPECT_EQ(vesk_pieces::route_key(item.route), item.route.path());
        }
        // The items were built under "en-US" and are not rebuilt here. A title is resolved on each
        // call, so entry 4, which is city 3, turns from London to Londres. Storing finished
        // strings in the items would break this.
        vesk_localization::locale_signal().set("fr");
        EXPECT_EQ(items[4].title.resolve(), "Londres");
    });
}

TEST(RootView, ShowsDiscoverForAnEmptyStackAndTheTappedPinsCity) {
    on_fresh_thread([] {
        use_locale("en-GB");
        set_today_for_thread(vesk_core::Date{2024, 1, 31});
        testing::ScreenTree screen;
        screen.show(app_root_view());
        // Nothing in this test calls fix_up_start_locale itself, so the change from "en-GB" to
        // "en-US" shows that bringing up the root view applies it.
        EXPECT_EQ(vesk_localization::locale_signal().get(), "en-US");
        EXPECT_TRUE(screen.has("city_sidebar"));
        EXPECT_TRUE(screen.has("home_screen"));
        EXPECT_FALSE(screen.has("travel_screen"));
    });
}

TEST(RootView, PinTwelveOpensDubaiAndSavingPushesMyTrip) {
    on_fresh_thread([] {
        use_locale("en-US");
        set_today_for_thread(vesk_core::Date{2025, 1, 31});
        testing::ScreenTree screen;
        // The state is created here instead of through app_root_view so that the test can read the
        // stack and write the map's signals directly.
        const AppState state = create_root_state();
        screen.show(vesk_pieces::box_piece(app_navigation(state)));
        const std::vector<vesk_piece_map::Marker> pins = state.world_map.markers.get();
        ASSERT_EQ(pins.size(), 28u);
        // A tap is imitated by writing the event signal that the map reports through. The stack
        // changes in reaction to that write, so settle() has to run before it is read.
        vesk_piece_map::MapEvent tap;
        tap.kind = vesk_piece_map::MapEvent::Kind::MarkerTapped;
        tap.marker_id = pins[12].id;
        state.world_map.event.set(tap);
        testing::settle();
        // Marker 12 opens city 12, so the markers must keep the order of the city table.
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::city(12)});
        ASSERT_TRUE(screen.has("trip_title"));
        EXPECT_EQ(screen.text_of("trip_title"), "Dubai");
        screen.press("save_trip");
        // Saving puts My trip on top and leaves the city beneath it, so going back from the saved
        // trip returns to Dubai.
        EXPECT_EQ(state.stack.get(), (std::vector<Route>{Route::city(12), Route::trip()}));
        EXPECT_TRUE(screen.has("saved_screen"));
        EXPECT_EQ(screen.text_of("saved_city"), "Dubai");
    });
}

TEST(RootView, UnknownRoutesAndAForeignLocaleChangeNothing) {
    on_fresh_thread([] {
        use_locale("sv-SE");  // no catalogue of its own: English texts
        set_today_for_thread(vesk_core::Date{2025, 1, 31});
        testing::ScreenTree screen;
        const AppState state = create_root_state();
        screen.show(vesk_pieces::box_piece(app_navigation(state)));
        EXPECT_EQ(vesk_localization::locale_signal().get(), "sv-SE");
        // Each of these fails to parse as a route: 28 is one past the last city, "city-" has no
        // digits, "city--1" has a minus sign, and names are case-sensitive. The stack is checked
        // after each path, so a failure names the path that caused it.
        for (const char* path : {"city-28", "city-", "city--1", "Discover", "trips", ""}) {
            static_cast<void>(vesk_core::open_url(path));
            testing::settle();
            EXPECT_TRUE(state.stack.get().empty()) << path;
        }
        testing::settle();
        EXPECT_TRUE(state.stack.get().empty());
        EXPECT_TRUE(screen.has("home_screen"));
        // The locale tag stays "sv-SE" while the texts fall back to English, so the tag alone does
        // not tell which catalogue is shown.
        EXPECT_EQ(screen.text_of("open_trip"), "My trip");
        // A valid path still works after the rejected ones, which shows that the empty stack above
        // came from the paths and not from a missing URL handler.
        EXPECT_TRUE(vesk_core::open_url("city-3"));
        testing::settle();
        EXPECT_EQ(screen.text_of("trip_title"), "London");
    });
}

}  // namespace
}  // namespace vesk_app
