// The planner, My trip and Settings over the mock toolkit.

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "vesk/app/app_state.h"
#include "vesk/app/cities.h"
#include "vesk/app/pins.h"
#include "vesk/app/root_view.h"
#include "vesk/app/screens.h"
#include "vesk/app/trip_dates.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/props.h"
#include "vesk/localization/localization.h"
#include "vesk/process/fatal.h"

namespace vesk_app {
namespace {

using testing::on_fresh_thread;
using testing::ScreenTree;
using testing::settle;
using testing::use_locale;
using vesk_core::Date;
using vesk_piece_map::MapStatus;

// Runs a test body on a fresh thread with its own tree and state. The locale and today's date are
// set before the state is created and any screen is built, so both start from them. The body gets
// references to locals of the thread's lambda, so it must not keep them after it returns.
template <typename F>
void with_screen(const char* locale, F body, Date start = {2025, 1, 31}) {
    on_fresh_thread([&] {
        use_locale(locale);
        set_today_for_thread(start);
        ScreenTree screen;
        AppState state = create_app_state(start);
        body(screen, state);
    });
}

// Goes from an element id to its node, to the native view and to the mock widget, whose props are
// held in a std::any. The id must be on the screen, since the node is dereferenced unchecked. The
// result points into the widget, so read it before anything replaces the widget or its props, and
// fetch it again after a new show.
template <typename Props>
const Props* props_of(ScreenTree& screen, std::string_view id) {
    const vesk_core::MockWidget* widget = screen.mock().widget(screen.tree().node(screen.node(id))->native_view);
    // The pointer form of any_cast gives null when the widget holds props of another type, where
    // the reference form would throw; callers assert on the null.
    return widget ? std::any_cast<Props>(&widget->props) : nullptr;
}

std::vector<std::string> texts_of(ScreenTree& screen, vesk_core::NodeId node) {
    std::vector<std::string> out;
    screen.collect_texts(node, out);
    return out;
}

// Shows city 1 with the untouched start state, then checks the texts, the order of the items down
// the column, and the limits given to the date field and the slider.
TEST(CityScreen, ShowsTheCityWithItsOwnMapAndPin) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(city_screen(state, 1));
        const vesk_core::NodeId page = screen.node("travel_screen");
        EXPECT_EQ(screen.text_of("trip_title"), "Tokyo");
        EXPECT_EQ(screen.text_of("city_tagline"), "Japan’s capital");
        EXPECT_EQ(screen.text_of("save_trip"), "Save my trip");
        EXPECT_EQ(screen.text_of("stay_length"), "4 nights");
        for (const char* id : {"destination_photo", "departure_date", "stay_slider", "travelers_stepper",
                               "ticket_picker", "interest_picker", "round_trip_toggle", "trip_name", "city_map"})
            EXPECT_TRUE(screen.has(id)) << id;
        // The ids of the whole planner, in column order.
        std::vector<std::string> order;
        for (const char* id : {"destination_photo", "trip_title", "city_tagline", "save_trip", "departure_date",
                               "stay_slider", "stay_length", "travelers_stepper", "ticket_picker",
                               "interest_picker", "round_trip_toggle", "trip_name", "city_map"}) {
            order.push_back(id);
        }
        // Starts below zero so that a first item at the very top, y = 0, still passes the strict
        // comparison.
        double last_y = -1;
        for (const std::string& id : order) {
            const auto frame = screen.tree().frame(screen.node(id));
            ASSERT_TRUE(frame) << id;
            // Each item starts below the previous one's top.
            double y = frame->y;
            // Frames are relative to the parent, so the offsets of all ancestors below the page
            // are added: an item at 10 in a row at 200 counts as 210. An ancestor without a frame
            // adds nothing, and the walk also ends at a null parent.
            for (vesk_core::NodeId n = screen.tree().node(screen.node(id))->parent; !n.is_null() && n != page;
                 n = screen.tree().node(n)->parent)
                y += screen.tree().frame(n).value_or(vesk_core::Frame{}).y;
            EXPECT_GT(y, last_y) << id;
            last_y = y;
        }
        const auto* date = props_of<vesk_core::DateProps>(screen, "departure_date");
        ASSERT_NE(date, nullptr);
        // The earliest departure is today as set by with_screen, and there is no latest one.
        EXPECT_EQ(date->min, (Date{2025, 1, 31}));
        EXPECT_EQ(date->max, std::nullopt);
        // The start value lies 30 days after today: January 31 plus 28 days is February 28, and
        // two more give March 2.
        EXPECT_EQ(date->value, (Date{2025, 3, 2}));
        const auto* slider = props_of<vesk_core::SliderProps>(screen, "stay_slider");
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->min, 2);
        EXPECT_EQ(slider->max, 14);
        EXPECT_EQ(slider->step, 1);
    });
}

TEST(CityScreen, OwnMapCentresOnTheCityWithOneLocalizedPin) {
    with_screen("en-US", [](ScreenTree&, AppState&) {
        const vesk_piece_map::MapState tokyo = city_map_state(1);
        EXPECT_NEAR(tokyo.center.get().lon, 139.6917, 1e-9);
        EXPECT_DOUBLE_EQ(tokyo.center.get().lat, 35.6895);
        EXPECT_EQ(tokyo.zoom.get(), 11.5);
        ASSERT_EQ(tokyo.markers.get().size(), 1u);
        // A copy, taken under the English locale; it does not follow the signal, which is why the
        // label is read from the markers again after the switch to Japanese.
        const vesk_piece_map::MarkerSpec pin = tokyo.markers.get().front().spec;
        EXPECT_EQ(pin.label, "Tokyo");
        EXPECT_EQ(pin.key, "");
        EXPECT_EQ(pin.color, kPinCreatedFill);
        vesk_localization::locale_signal().set("ja");
        settle();
        EXPECT_EQ(tokyo.markers.get().front().spec.label, "東京");
        // An index with no city does not fail: 99 falls back to a map centred on Paris.
        EXPECT_NEAR(city_map_state(99).center.get().lon, 2.3522, 1e-9);  // Paris
    });
}

TEST(CityScreen, StayCaptionFollowsTheStayAndTheLocale) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(city_screen(state, 4));
        // The stay changes after the screen is shown, so the caption has to follow the state
        // without the screen being built again; the locale change below tests the same for the
        // title and the plural form.
        state.stay.set(7);
        settle();
        EXPECT_EQ(screen.text_of("stay_length"), "7 nights");
        vesk_localization::locale_signal().set("de");
        settle();
        EXPECT_EQ(screen.text_of("trip_title"), "Rom");
        EXPECT_EQ(screen.text_of("stay_length"), "7 Nächte");
    });
}

// The planner's fields live in AppState and not in the screen, so values set while city 0 is shown
// appear again in the planner of city 1. The props are fetched only after the second show, from
// the widgets then on screen.
TEST(CityScreen, FieldsAreSharedAcrossCitiesAndTheLatestSaveWins) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(city_screen(state, 0));
        state.trip_name.set("Spring");
        state.ticket.set(1);
        state.interest.set(2);
        settle();
        screen.show(city_screen(state, 1));
        const auto* ticket = props_of<vesk_core::PickerProps>(screen, "ticket_picker");
        const auto* interest = props_of<vesk_core::PickerProps>(screen, "interest_picker");
        const auto* name = props_of<vesk_core::TextFieldProps>(screen, "trip_name");
        ASSERT_TRUE(ticket && interest && name);
        EXPECT_EQ(ticket->selected, 1u);
        EXPECT_EQ(ticket->options, (std::vector<std::string>{"Economy", "Business", "First-class"}));
        EXPECT_EQ(interest->selected, 2u);
        EXPECT_EQ(interest->options[2], "Outdoors & nature");
        EXPECT_EQ(name->text, "Spring");

        // Rome's save, then Lisbon's: only Lisbon is kept; each pushes Trip.
        state.stack.set({Route::city(4)});
        screen.show(city_screen(state, 4));
        screen.press("save_trip");
        EXPECT_EQ(state.saved.get()->city, 4u);
        EXPECT_EQ(state.stack.get(), (std::vector<Route>{Route::city(4), Route::trip()}));
        // Emptied so that the second save is seen alone: the stack then holds just the trip route,
        // where the first save left the city beneath it.
        state.stack.set({});
        screen.show(city_screen(state, 11));
        state.stay.set(9);
        screen.press("save_trip");
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::trip()});
        // The order here is name, city, departure, stay, travelers, interest, ticket, round trip.
        // Interest 2 therefore comes before ticket 1, although the test sets the ticket first;
        // swapping them would still compile.
        EXPECT_EQ(state.saved.get(), (SavedTrip{"Spring", 11, {2025, 3, 2}, 9, 2, 2, 1, true}));
    });
}

TEST(CityScreen, MapContainerIdFollowsReadinessAndFailureLeavesTheFormWorking) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(city_screen(state, 1));
        // The container's id carries the map's readiness. Nothing in this test makes the map
        // ready, so the pending id is present and the ready one is not.
        EXPECT_TRUE(screen.has("city_map_pending"));
        EXPECT_FALSE(screen.has("city_map_ready"));
        const vesk_core::NodeId container = screen.node("city_map_pending");
        // The planner's map is its own: the world map is untouched.
        EXPECT_TRUE(state.world_map.markers.get().empty());
        const auto map_node = screen.node("city_map");
        EXPECT_NE(map_node, container);
        static_cast<void>(map_node);
        std::vector<std::string> texts = texts_of(screen, screen.node("travel_screen"));
        // A map that is still pending must not show the notice for a failed one.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "The map is unavailable. You can still plan and save your trip."),
                  0);
        // Saving does not wait for the map: the container was still pending when the screen was
        // shown.
        screen.press("save_trip");
        EXPECT_EQ(state.saved.get()->city, 1u);
    });
}

// The page node is looked up once and used for both states, so saving a trip must swap the content
// inside the page and keep the page node itself.
TEST(SavedScreen, InvitesUntilATripIsSaved) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(saved_screen(state));
        const vesk_core::NodeId page = screen.node("saved_screen");
        EXPECT_EQ(texts_of(screen, page), std::vector<std::string>{"Your next chapter starts here."});
        // The spaces around the name are trimmed in the summary, and the return date crosses the
        // year: December 30 plus 4 nights is January 3, 2026. Interest 1 reads "Culture & food"
        // and ticket 2 "First-class".
        state.saved.set(SavedTrip{"  Winter sun ", 27, {2025, 12, 30}, 4, 3, 1, 2, true});
        settle();
        EXPECT_EQ(texts_of(screen, page),
                  (std::vector<std::string>{"Your trip, ready to dream about.", "Cairo", "Winter sun",
                                            "Departing December 30, 2025", "Return on January 3, 2026", "4 nights",
                                            "Travelers: 3", "Culture & food", "First-class", "Round-trip",
                                            "Keep exploring",
                                            "Saved for this session. This is a travel inspiration demo, not a booking "
                                            "service."}));
        screen.press("edit_trip");
        // Editing opens the planner of the saved trip's city, 27, and not of the city last looked
        // at.
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::city(27)});
    });
}

// The labels of a node and its descendants that would cut their text at
// the window's edge rather than wrap: their texts.
void unwrapped_labels(ScreenTree& screen, vesk_core::NodeId n, std::vector<std::string>& out) {
    const vesk_core::Node* record = screen.tree().node(n);
    if (record == nullptr) return;
    if (record->native_view) {
        const vesk_core::MockWidget* widget = screen.mock().widget(record->native_view);
        // The cast is null for widgets that are not labels, so only labels are judged; a wrap of 0
        // is the setting that cuts the text.
        if (const auto* label = widget ? std::any_cast<vesk_core::LabelProps>(&widget->props) : nullptr)
            if (label->wrap == 0) out.push_back(screen.text_of(n));
    }
    // Goes on below nodes without a native view as well, since their children may hold labels.
    for (vesk_core::NodeId child : record->children) unwrapped_labels(screen, child, out);
}

TEST(SavedScreen, EveryTextOfTheSummaryAndOfDiscoverWrapsInANarrowWindow) {
    // At 320 wide German and a long trip name run past the edge: each line
    // wraps rather than ending in an ellipsis.
    with_screen("de", [](ScreenTree& screen, AppState& state) {
        state.saved.set(SavedTrip{"Eine sehr lange Reise durch den ganzen Winter", 27, {2025, 12, 30}, 4, 3, 1, 2, true});
        screen.show(saved_screen(state));
        std::vector<std::string> cut;
        unwrapped_labels(screen, screen.node("saved_screen"), cut);
        EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    });
    with_screen("de", [](ScreenTree& screen, AppState& state) {
        screen.show(home_screen(state));
        std::vector<std::string> cut;
        unwrapped_labels(screen, screen.node("home_screen"), cut);
        EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    });
}

TEST(SavedScreen, SummaryEdgeCases) {
    struct Case {
        SavedTrip trip;
        const char* name;
        std::optional<const char*> return_line;
        const char* trip_type;
    };
    // The first name is only spaces and a no-break space, so it trims to nothing and gets the
    // default, as the empty one does. The half night in 4.5 rounds up: December 30 plus 5 is
    // January 4. The third case crosses into a leap day, February 25 plus 4 being February 29,
    // 2024, and has an interest and a ticket past the end of their lists.
    const Case cases[] = {
        {{" \u00a0 ", 0, {2025, 12, 30}, 4, 2, 0, 0, false}, "A little time away", std::nullopt, "One-way"},
        {{"Go", 0, {2025, 12, 30}, 4.5, 2, 0, 0, true}, "Go", "Return on January 4, 2026", "Round-trip"},
        {{"", 0, {2024, 2, 25}, 4, 2, 9, 9, true}, "A little time away", "Return on February 29, 2024",
         "Round-trip"},
    };
    for (const Case& c : cases) {
        with_screen("en-US", [&](ScreenTree& screen, AppState& state) {
            state.saved.set(c.trip);
            screen.show(saved_screen(state));
            EXPECT_EQ(screen.text_of("saved_name"), c.name);
            // A one-way trip has no return element at all, rather than an empty one.
            EXPECT_EQ(screen.has("saved_return"), c.return_line.has_value());
            if (c.return_line) {
                EXPECT_EQ(screen.text_of("saved_return"), *c.return_line);
            }
            EXPECT_EQ(screen.text_of("saved_trip_type"), c.trip_type);
            // Interests run from 0 to 2, so 9 is shown as the last of them.
            if (c.trip.interest > 2) {
                EXPECT_EQ(screen.text_of("saved_interest"), "Outdoors & nature");
            }
        });
    }
}

TEST(SavedScreen, SummaryWithoutASavedTripIsFatal) {
    with_screen("en-US", [](ScreenTree&, AppState& state) {
        try {
            // Called directly, because saved_screen shows the invitation while no trip is saved
            // and would not reach the summary. The failure on the next line is recorded only if
            // the call returns.
            static_cast<void>(saved_summary(state));
            ADD_FAILURE() << "no fatal error";
        } catch (const vesk_process::FatalError& error) {
            EXPECT_STREQ(error.what(), "saved trip is present in this branch");
        }
    });
}

TEST(SettingsScreen, LanguagePickerFollowsTheLocaleBothWays) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        screen.show(settings_screen(state));
        const auto* picker = props_of<vesk_core::PickerProps>(screen, "language_picker");
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->options,
                  (std::vector<std::string>{"English", "Français", "Deutsch", "日本語", "简体中文", "한국어", "العربية"}));
        EXPECT_EQ(picker->selected, 0u);
        // Sends the event the widget would send when the user picks index 2, German. The picker
        // pointer from above is not used after this, as the change of language may replace the
        // props.
        screen.mock().emit(screen.node("language_picker").packed(),
                           vesk_core::NodeEvent(vesk_core::event::Selected{2}));
        settle();
        EXPECT_EQ(vesk_localization::locale_signal().get(), "de");
        // The test does not set the appearance, so the expected label depends on the current one:
        // it names the mode the button would switch to.
        EXPECT_EQ(screen.text_of("theme_toggle"), vesk_core::is_dark() ? "Heller Modus" : "Dunkler Modus");
        // Choosing a language leaves the layout direction alone.
        EXPECT_FALSE(vesk_core::is_rtl());
        screen.mock().emit(screen.node("language_picker").packed(),
                           vesk_core::NodeEvent(vesk_core::event::Selected{6}));
        settle();
        EXPECT_EQ(vesk_localization::locale_signal().get(), "ar");
        // Arabic is written from right to left, yet the direction stays as it was at the start.
        EXPECT_FALSE(vesk_core::is_rtl());
    });
}

TEST(SettingsScreen, LanguagePickerShowsTheLanguageTheSystemLocaleStartedIn) {
    // What the session's locale gives at start-up, after the root view's
    // fix-up; a language without a catalogue selects no option (index 7).
    struct Case {
        const char* system;
        std::size_t selected;
    };
    // The region does not matter, and both separators are accepted: de-DE and de_AT both select 2.
    // The picker has seven options, 0 to 6, so 7 lies past the end and leaves none selected.
    for (const Case c : {Case{"en-GB", 0}, Case{"fr-FR", 1}, Case{"de-DE", 2}, Case{"de_AT", 2}, Case{"ja-JP", 3},
                         Case{"zh_CN", 4}, Case{"ko-KR", 5}, Case{"ar-EG", 6}, Case{"sv-SE", 7}}) {
        with_screen(c.system, [&](ScreenTree& screen, AppState& state) {
            // Has to run before the screen is shown: with_screen sets the locale as the system
            // gives it, and the picker is then read without a settle in between.
            fix_up_start_locale();
            screen.show(settings_screen(state));
            const auto* picker = props_of<vesk_core::PickerProps>(screen, "language_picker");
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->selected, c.selected) << c.system;
        });
    }
}

TEST(SettingsScreen, ThemeButtonAsksForTheOppositeAppearance) {
    with_screen("en-US", [](ScreenTree& screen, AppState& state) {
        // The mock's appearance is set first and then read into the theme by refresh_theme, both
        // before the screen is built, so the button starts from a known dark state whatever the
        // default is.
        screen.mock().set_dark(true);
        vesk_core::refresh_theme();
        screen.show(settings_screen(state));
        EXPECT_EQ(screen.text_of("theme_toggle"), "Light mode");
        screen.press("theme_toggle");
        // One press changes the theme itself as well as the label, which again names the opposite
        // mode.
        EXPECT_FALSE(vesk_core::is_dark());
        EXPECT_EQ(screen.text_of("theme_toggle"), "Dark mode");
    });
}

}  // namespace
}  // namespace vesk_app
