// The search rule under English and French, and the world map's pins with
// their label and tap effects.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "vesk/app/app_state.h"
#include "vesk/app/cities.h"
#include "vesk/app/pins.h"
#include "vesk/localization/localization.h"

namespace vesk_app {
namespace {

using testing::on_fresh_thread;
using testing::turn;
using testing::use_locale;
using vesk_piece_map::MapEvent;
using vesk_piece_map::Marker;

// Folds the query once, then asks about each city in turn, so the result is ascending and free of
// duplicates and the expected lists must be written the same way. The locale has to be set before
// the call, because the city names tested depend on it.
std::vector<std::uint32_t> matches(std::string_view text) {
    const std::string query = search_query(text);
    std::vector<std::uint32_t> out;
    for (std::uint32_t n = 0; n < kCityCount; ++n)
        if (city_matches_search(query, n)) out.push_back(n);
    return out;
}

// Each row gives a locale, the raw text as typed and the catalogue indices that must match. City
// names are searched in the current locale while countries stay English, which is why "uk" still
// finds city 3 under French although "london" does not.
TEST(CitySearch, MatchesNamesInTheLocaleAndEnglishCountries) {
    struct Case {
        const char* locale;
        const char* text;
        std::vector<std::uint32_t> cities;
    };
    // An empty or blank query filters nothing, so those rows expect the whole catalogue, indices 0
    // to 27.
    std::vector<std::uint32_t> all;
    for (std::uint32_t n = 0; n < kCityCount; ++n) all.push_back(n);
    const Case cases[] = {
        {"en-US", "  PARIS \t", {0}},
        {"en-US", "aus", {6, 15}},       // Australia
        {"en-US", "usa", {2, 25}},
        {"en-US", "city", {23}},         // Mexico City, by name only
        {"en-US", "\u3000lisbon\u00a0", {11}},  // ideographic and no-break spaces
        {"en-US", "são", {20}},
        {"en-US", "SÃO", {20}},
        {"en-US", "sao", {}},            // no accent folding
        {"en-US", "", all},
        {"en-US", " \n ", all},
        {"en-US", "tagline", {}},        // captions are not searched
        {"en-US", "\xff\xfe", {}},       // ill-formed input matches nothing
        {"fr", "londres", {3}},
        {"fr", "uk", {3}},
        {"fr", "london", {}},            // the English name is not searched in French
        {"fr", "LE CAIRE", {27}},
    };
    for (const Case& c : cases) {
        // Each case sets its locale on a thread of its own, and the text is printed on failure
        // because several rows share a locale.
        on_fresh_thread([&] {
            use_locale(c.locale);
            EXPECT_EQ(matches(c.text), c.cities) << c.locale << " \"" << c.text << '"';
        });
    }
}

TEST(CitySearch, FoldsInTheRootLocaleNeverTheUsers) {
    // Turkish folding would map "I" to dotless "ı"; the root locale gives
    // "i", and a dotted capital "İ" its full mapping "i̇".
    EXPECT_EQ(search_fold("ISTANBUL"), "istanbul");
    // The folded text is one code point longer than the input: the capital becomes a plain "i"
    // followed by the combining dot U+0307, so it differs from the "istanbul" folded from an ASCII
    // "I".
    EXPECT_EQ(search_fold("\u0130stanbul"), "i\u0307stanbul");
    // search_query trims as well as folds, whereas search_fold above is given text with nothing to
    // trim.
    EXPECT_EQ(search_query(" ΣΟΦΙΑ "), "σοφια");
    on_fresh_thread([] {
        use_locale("en-US");
        EXPECT_EQ(matches("ISTANBUL"), std::vector<std::uint32_t>{22});
    });
}

// The catalogue ends at index 27, so 28 is the first index to fall back, and the far larger ones
// must behave the same way. Index 27 itself still has to give its own city.
TEST(CityCatalogue, LookupsFallBackToParis) {
    EXPECT_EQ(city_key(1).key, "city_tokyo");
    EXPECT_EQ(city_key(28).key, "city_paris");
    EXPECT_EQ(photo_key(27), "photo_cairo");
    EXPECT_EQ(photo_key(1000), "photo_paris");
    EXPECT_EQ(caption_key(0), "caption_paris");
    EXPECT_EQ(caption_key(28), "caption_paris");
    EXPECT_EQ(city_country(12), "UAE");
    EXPECT_EQ(city_country(UINT64_MAX), "France");
    // EXPECT_EQ compares doubles exactly, so the coordinate must reach the caller at full
    // precision; a detour through float would already fail here.
    EXPECT_EQ(city_entry(99).lon, 2.3522);
    EXPECT_EQ(city_entry(12).lat, 25.276987);
}

class WorldPins {
public:
    // Creates the pins first and hands their ids to the label effect; the tap effect needs only
    // the map and the stack it changes. Tests set the locale before building this object and call
    // turn() after a signal write before reading what the effects did.
    WorldPins()
        : state(create_app_state({2025, 1, 31})), ids(city_pins(state.world_map, 0, kCityCount)) {
        install_pin_label_effect(state.world_map, ids);
        install_pin_tap_effect(state.world_map, state.stack);
    }
    // Reads the labels in marker order, so position n belongs to city n as long as the catalogue
    // pins are the only markers.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const Marker& m : state.world_map.markers.get()) out.push_back(m.spec.label);
        return out;
    }
    // Gives every event a turn of its own, so the effect has handled it before the caller reads
    // the stack. Passing nullopt clears the event.
    void tap(std::optional<MapEvent> event) {
        state.world_map.event.set(event);
        turn();
    }

    // Must stay declared before ids: members are initialised in declaration order, and the
    // initialiser of ids adds its pins to state.world_map.
    AppState state;
    std::vector<std::uint64_t> ids;
};

TEST(WorldPins, CreatedInCatalogueOrderThenRecoloured) {
    on_fresh_thread([] {
        use_locale("en-US");
        AppState state = create_app_state({2025, 1, 31});
        const std::vector<std::uint64_t> ids = city_pins(state.world_map, 0, kCityCount);
        ASSERT_EQ(ids.size(), 28u);
        const std::vector<Marker> created = state.world_map.markers.get();
        // The key ties a pin to its city: pin n carries the decimal text of n, which is what a
        // later tap is resolved by. Label and colour still have their creation values, since no
        // effect is installed yet.
        for (std::uint32_t n = 0; n < kCityCount; ++n) {
            EXPECT_EQ(created[n].id, ids[n]);
            EXPECT_EQ(created[n].spec.key, std::to_string(n));
            EXPECT_EQ(created[n].spec.lon, city_entry(n).lon);
            EXPECT_EQ(created[n].spec.lat, city_entry(n).lat);
            EXPECT_EQ(created[n].spec.label, "");
            EXPECT_EQ(created[n].spec.color, kPinCreatedFill);
        }
        // Asks for cities 27 up to 40, which leaves city 27 alone. This adds a second marker for
        // that city, whose id is not in ids.
        EXPECT_EQ(city_pins(state.world_map, 27, 40).size(), 1u);  // clamped to the catalogue
        install_pin_label_effect(state.world_map, ids);
        // No turn() comes before this check, so installing the effect must already recolour the
        // pins. The id test leaves out the extra marker made above, relying on later markers
        // getting higher ids.
        for (const Marker& m : state.world_map.markers.get())
            if (m.id <= ids.back()) {
                EXPECT_EQ(m.spec.color, kWorldPinFill) << m.id;
            }
    });
}

// The threshold is inclusive: 2.9 shows no label, 3.0 shows them all. Labels are absent before any
// zoom change too, as the map starts at 0.7.
TEST(WorldPins, LabelsFromZoomThreeAndFollowTheLocale) {
    on_fresh_thread([] {
        use_locale("en-US");
        WorldPins pins;
        const std::vector<std::string> none(28, "");
        EXPECT_EQ(pins.labels(), none);
        pins.state.world_map.zoom.set(2.9);
        turn();
        EXPECT_EQ(pins.labels(), none);
        pins.state.world_map.zoom.set(3.0);
        turn();
        EXPECT_EQ(pins.labels()[0], "Paris");
        EXPECT_EQ(pins.labels()[3], "London");
        EXPECT_EQ(pins.labels()[27], "Cairo");
        // The zoom stays at 3.0 here, so the new label can only come from the effect reacting to
        // the locale itself.
        vesk_localization::locale_signal().set("fr");
        turn();
        EXPECT_EQ(pins.labels()[3], "Londres");
        pins.state.world_map.zoom.set(2.0);
        turn();
        EXPECT_EQ(pins.labels(), none);
    });
}

TEST(WorldPins, OnlyATapOnAKnownCityPinOpensItsPlanner) {
    on_fresh_thread([] {
        use_locale("en-US");
        WorldPins pins;
        const auto tapped = [](std::uint64_t id) {
            MapEvent event;
            event.kind = MapEvent::Kind::MarkerTapped;
            event.marker_id = id;
            return event;
        };
        pins.tap(tapped(pins.ids[12]));
        EXPECT_EQ(pins.state.stack.get(), std::vector<Route>{Route::city(12)});  // Dubai

        // None of these navigates: the stack stays as it is.
        pins.state.stack.set({Route::settings()});
        const auto pin_with_key = [](std::string key) {
            vesk_piece_map::MarkerSpec spec;
            spec.key = std::move(key);
            return spec;
        };
        // By the number rule this key reads as 28, one past the last city. It must be refused, not
        // fall back to Paris as the catalogue lookups do.
        const std::uint64_t foreign = pins.state.world_map.add_marker(pin_with_key("+028"));
        // Contains a digit but is not a number as a whole, so city 3 must not open.
        const std::uint64_t junk = pins.state.world_map.add_marker(pin_with_key("city-3"));
        pins.tap(tapped(9999));
        pins.tap(tapped(foreign));
        pins.tap(tapped(junk));
        pins.tap(MapEvent{});  // a tap beside every pin
        pins.tap(std::nullopt);
        EXPECT_EQ(pins.state.stack.get(), std::vector<Route>{Route::settings()});

        // The number rule of routes: "+05" is city 5.
        const std::uint64_t signed_key = pins.state.world_map.add_marker(pin_with_key("+05"));
        // This marker was added after the tap effect was installed and is not in ids, so the
        // effect has to find the marker and read its key at the time of the tap.
        pins.tap(tapped(signed_key));
        // The settings route is gone: opening a planner replaces the stack instead of pushing onto
        // it.
        EXPECT_EQ(pins.state.stack.get(), std::vector<Route>{Route::city(5)});
    });
}

}  // namespace
}  // namespace vesk_app
