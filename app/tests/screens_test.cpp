// The four screens over the mock toolkit: what they show, in which order,
// what their controls write, and how they follow the state.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "vesk/app/app_state.h"
#include "vesk/app/cities.h"
#include "vesk/app/map_style.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/app/pins.h"
#include "vesk/app/screens.h"
#include "vesk/app/trip_dates.h"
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

// A case on a fresh thread with the locale, a tree of the given height and
// a state started on `start`.
template <typename F>
void with_screen(const char* locale, double height, F body, Date start = {2025, 1, 31}) {
    // The locale and the day are set before the screen and the state exist, because both may be
    // read while these are being built. The body receives references, so signals it captures
    // belong to objects that live until it returns.
    on_fresh_thread([&] {
        use_locale(locale);
        set_today_for_thread(start);
        ScreenTree screen(1040, height);
        AppState state = create_app_state(start);
        body(screen, state);
    });
}

double frame_height_of(ScreenTree& screen, std::string_view id) {
    // A node without a frame yields a default Frame, so the comparison in the test fails with a
    // readable value instead of reading an empty optional.
    return screen.tree().frame(screen.node(id)).value_or(vesk_core::Frame{}).height;
}

TEST(HomeScreen, ShowsItsItemsInOrderWithTheInlineSearchOff) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        screen.show(home_screen(state));
        const vesk_core::NodeId home = screen.node("home_screen");
        std::vector<std::string> texts;
        screen.collect_texts(home, texts);
        // The inline style is loaded at once, so no status text shows.
        EXPECT_EQ(texts, (std::vector<std::string>{"28 cities. A world of possibility.", "Where will you go?",
                                                   "Find somewhere that stays with you.", "My trip", "Settings",
                                                   "Explore the world", "World view", "Zoom in", "Zoom out"}));
        for (const char* id : {"home_photo", "open_trip", "open_settings", "destination_map", "map_world",
                               "map_zoom_in", "map_zoom_out"})
            EXPECT_TRUE(screen.has(id)) << id;
        // The search field and the list are separate pieces that this screen does not mount while
        // the inline search is off; the CityList tests show them on their own.
        EXPECT_FALSE(screen.has("city_search"));
        EXPECT_FALSE(screen.has("city_list"));
        // A loaded style is not enough for this text: the map must also have drawn tiles.
        EXPECT_FALSE(screen.has("map_ready"));
    });
}

// The world map takes the keyboard focus but shows no text of its own: a
// screen reader names it by its heading, in the language shown, on the
// widget that holds the map and its attribution.
TEST(HomeScreen, TheMapIsNamedByItsHeading) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        screen.show(home_screen(state));
        // The name is looked up afresh on each call, so the second call sees the record as it
        // stands after the locale change. The two bracketed results tell a failure apart: no
        // native widget to carry the name, or a widget without a label.
        const auto name = [&] {
            // The node with the id need not be the one that carries the accessibility record, so
            // the tree is asked which node describes it.
            const vesk_core::NodeId read = screen.tree().described_node(screen.node("destination_map"));
            const auto record = screen.tree().accessibility(read);
            if (!screen.tree().node(read)->native_view) return std::string("(no widget)");
            return record && record->label ? *record->label : std::string("(none)");
        };
        EXPECT_EQ(name(), "Explore the world");
        vesk_localization::locale_signal().set("fr");
        settle();
        EXPECT_EQ(name(), "Explorez le monde");
    });
}

TEST(HomeScreen, PhotographIs220HighInAShortWindow) {
    struct Case {
        double window_height;
        double photo;
    };
    // The switch lies exactly at 480: a window 479 high gets the 220 photograph and one 480 high
    // gets 300. Each case builds its own tree, since the height is given to the tree when it is
    // created.
    for (const Case c : {Case{860, 300}, Case{400, 220}, Case{479, 220}, Case{480, 300}}) {
        with_screen("en-US", c.window_height, [&](ScreenTree& screen, AppState& state) {
            screen.show(home_screen(state));
            EXPECT_EQ(frame_height_of(screen, "home_photo"), c.photo) << c.window_height;
        });
    }
}

TEST(HomeScreen, ButtonsNavigateAndMoveTheCamera) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        screen.show(home_screen(state));
        screen.press("open_trip");
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::trip()});
        screen.press("open_settings");
        // Settings replaces My trip from the press before it, so the stack holds one entry and not
        // two.
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::settings()});

        const vesk_piece_map::MapState& map = state.world_map;
        screen.press("map_zoom_in");
        // The zoom is computed in floating point, so it is compared with a tolerance. The limits
        // further down are compared exactly, because a clamped value has to equal its bound.
        EXPECT_DOUBLE_EQ(map.zoom.get(), 1.7);
        // At 22 a further step in changes nothing, and at 0 a further step out changes nothing.
        // The buttons clamp the value and do not rely on the map to do it.
        map.zoom.set(22);
        screen.press("map_zoom_in");
        EXPECT_EQ(map.zoom.get(), 22);
        map.zoom.set(0);
        screen.press("map_zoom_out");
        EXPECT_EQ(map.zoom.get(), 0);

        screen.press("map_world");
        // World view does not write the zoom itself. It leaves a camera request for the map to
        // carry out, and the ASSERTs guard the reads of its optional and its variant.
        const auto request = map.camera_request.get();
        ASSERT_TRUE(request);
        const auto* fit = std::get_if<vesk_piece_map::FitBounds>(&request->move);
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(*fit, (vesk_piece_map::FitBounds{24, -130, -40, 155, 65}));
        // A duration above zero means that the camera travels to the bounds instead of jumping.
        EXPECT_GT(request->duration, 0);
    });
}

TEST(HomeScreen, StatusTextsFollowTheLoadAndMapReadyOnlyOnceReady) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        const vesk_piece_map::MapState& map = state.world_map;
        screen.show(home_screen(state));
        // The status is overwritten after show(), because showing the screen loads the inline
        // style and would otherwise leave its own status in place.
        map.status.set(MapStatus::loading());
        settle();
        EXPECT_TRUE(screen.has("home_screen"));
        std::vector<std::string> texts;
        screen.collect_texts(screen.node("home_screen"), texts);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Loading the map…"), texts.end())
            << ::testing::PrintToString(texts);

        map.status.set(MapStatus::failed("style: offline"));
        settle();
        // collect_texts appends to the vector, so without this clear the loading text would still
        // be found among the new ones.
        texts.clear();
        screen.collect_texts(screen.node("home_screen"), texts);
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "The map is unavailable. You can still browse every city above."),
                  texts.end());
        EXPECT_FALSE(screen.has("map_ready"));
        // The camera buttons have no map to move; everything else still works.
        for (const char* id : {"map_world", "map_zoom_in", "map_zoom_out"}) EXPECT_FALSE(screen.enabled_of(id)) << id;
        // Only a failed map disables the camera buttons. Going back to loading enables them again,
        // before the map is ready.
        map.status.set(MapStatus::loading());
        settle();
        for (const char* id : {"map_world", "map_zoom_in", "map_zoom_out"}) EXPECT_TRUE(screen.enabled_of(id)) << id;
        screen.press("open_trip");
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::trip()});
    });
}

TEST(TravelMap, ReadyNeedsTheStyleNoPendingTilesAndDrawnTiles) {
    with_screen("zh-CN", 860, [](ScreenTree& screen, AppState& state) {
        TravelMap map = travel_map(state.world_map);
        // The labels take only the language part of the locale, so "zh-CN" asks for "zh".
        EXPECT_EQ(map.options.label_language.get(), std::optional<std::string>("zh"));
        // The memo is read outside any reactive scope, so the read is wrapped in untrack and
        // registers no dependency.
        const auto ready = [&] { return vesk_reactive::untrack([&] { return map.ready.get(); }); };
        state.world_map.status.set(MapStatus::loading());
        // Four bitmaps are drawn from here on, so the first two checks fail on the status and then
        // on the two pending tiles. Only when both are settled does the map count as ready, and
        // dropping the bitmaps to 0 takes that away again.
        map.options.stats.set({.bitmaps = 4});
        EXPECT_FALSE(ready());
        state.world_map.status.set(MapStatus::ready());
        map.options.pending_tiles.set(2);
        EXPECT_FALSE(ready());
        map.options.pending_tiles.set(0);
        EXPECT_TRUE(ready());
        map.options.stats.set({.bitmaps = 0});
        EXPECT_FALSE(ready());
        static_cast<void>(screen);
    });
}

// Tiles that fail leave the load status Ready: the map says it is
// unavailable while it draws nothing, and stops once tiles draw again.
TEST(TravelMap, UnavailableWhileFailedOrWhileFailedTilesLeaveNothingDrawn) {
    with_screen("de", 860, [](ScreenTree& screen, AppState& state) {
        TravelMap map = travel_map(state.world_map);
        // Follow failed_tiles through this test: it is set to 1 once and never lowered here. Every
        // later change in the answer therefore comes from the bitmaps or the load status.
        const auto unavailable = [&] { return vesk_reactive::untrack([&] { return map.unavailable.get(); }); };
        state.world_map.status.set(MapStatus::ready());
        map.options.pending_tiles.set(0);
        map.options.stats.set({.bitmaps = 0});
        EXPECT_FALSE(unavailable()) << "nothing failed yet";
        map.options.failed_tiles.set(1);
        EXPECT_TRUE(unavailable());
        map.options.pending_tiles.set(3);
        EXPECT_TRUE(unavailable()) << "a retry in flight has drawn nothing yet";
        map.options.stats.set({.bitmaps = 2});
        EXPECT_FALSE(unavailable()) << "tiles draw again";
        // Pending tiles fall to 0 and rise to 5 while two bitmaps remain drawn. With something on
        // the map, neither the old failure nor new loading may bring the message back.
        map.options.pending_tiles.set(0);
        map.options.pending_tiles.set(5);
        EXPECT_FALSE(unavailable()) << "tiles loading behind drawn ones";
        state.world_map.status.set(MapStatus::failed("source v: offline"));
        // A failed load counts at once, even though two bitmaps are still drawn.
        EXPECT_TRUE(unavailable());
        // A new load: the failures of the last one no longer count.
        map.options.stats.set({.bitmaps = 0});
        // With one failed tile and nothing drawn, these are the counts that meant unavailable
        // earlier. The answer is now no, because the load status has gone back to loading.
        state.world_map.status.set(MapStatus::loading());
        EXPECT_FALSE(unavailable());
        static_cast<void>(screen);
    });
    // The language is what comes before the first "-" or "_". A tag without either is returned
    // whole, and an empty tag gives an empty language.
    EXPECT_EQ(map_label_language("en-US"), "en");
    EXPECT_EQ(map_label_language("zh_CN"), "zh");
    EXPECT_EQ(map_label_language("ar"), "ar");
    EXPECT_EQ(map_label_language(""), "");
}

TEST(HomeScreen, MapReadyMountsOnlyWhileTheMapIsReady) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        const vesk_piece_map::MapState& map = state.world_map;
        // This signal takes the place of the tile counters, so the status piece can be tested
        // without a map. The memos capture copies of the handles, and those share their value with
        // the originals: the set() calls below reach them.
        vesk_reactive::Signal<bool> drawn(false);
        const vesk_reactive::Memo<bool> ready([map, drawn] { return map.status.get().is_ready() && drawn.get(); });
        const vesk_reactive::Memo<bool> unavailable([map] { return map.status.get().is_failed(); });
        screen.show(world_map_status(map, ready, unavailable));
        map.status.set(MapStatus::ready());
        settle();
        // The style is ready but nothing is drawn yet, so the text must not be mounted.
        EXPECT_FALSE(screen.has("map_ready"));
        drawn.set(true);
        settle();
        ASSERT_TRUE(screen.has("map_ready"));
        EXPECT_EQ(screen.text_of("map_ready"), "Choose a pin to plan your visit.");
        // "drawn" is still true here. The text goes because the status alone makes the ready memo
        // false.
        map.status.set(MapStatus::failed("tiles: gone"));
        settle();
        EXPECT_FALSE(screen.has("map_ready"));
    });
}

}  // namespace
}  // namespace vesk_app

namespace vesk_app {
namespace {

TEST(MapStyle, EnvironmentChoosesTheStyle) {
    struct Case {
        std::optional<std::string_view> value;
        std::string style;
        bool bundled;
    };
    // An unset variable and an empty one both give the default style. Only the exact lower-case
    // word "bundled" selects the bundled one; "Bundled" is passed on as a style like any other
    // text. Nothing is validated at this point, so "not a style" comes back unchanged and can fail
    // only when the map loads it.
    const Case cases[] = {
        {std::nullopt, std::string(kDefaultMapStyle), false},
        {"", std::string(kDefaultMapStyle), false},
        {"bundled", "https://map.vesk.invalid/style.json", true},
        {"Bundled", "Bundled", false},
        {"http://127.0.0.1:9/style.json", "http://127.0.0.1:9/style.json", false},
        {R"({"version": 8})", R"({"version": 8})", false},
        {"not a style", "not a style", false},
    };
    for (const Case& c : cases) {
        const MapStyleChoice choice = choose_map_style(c.value);
        EXPECT_EQ(choice.style, c.style) << c.value.value_or("(unset)");
        EXPECT_EQ(choice.bundled, c.bundled) << c.value.value_or("(unset)");
    }
    // These two checks hold the default address to its expected path and to having no query part.
    EXPECT_TRUE(std::string_view(kDefaultMapStyle).ends_with("/styles/liberty"));
    EXPECT_EQ(std::string_view(kDefaultMapStyle).find('?'), std::string_view::npos);
}

TEST(HomeScreen, AJunkStyleShowsTheFailedTextAndTheRestWorks) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        // The state was already created by with_screen, so the style has to be set before
        // home_screen builds the map, which is when it can still take effect.
        use_map_style("{ this is no style");
        screen.show(home_screen(state));
        settle();
        EXPECT_TRUE(state.world_map.status.get().is_failed());
        std::vector<std::string> texts;
        screen.collect_texts(screen.node("home_screen"), texts);
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "The map is unavailable. You can still browse every city above."),
                  texts.end());
        screen.press("open_settings");
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::settings()});
    });
}

TEST(CityList, RowsFollowTheSearchAndOpenTheirCity) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        std::vector<vesk_pieces::BoxedPiece> both;
        both.push_back(city_search_field(state));
        both.push_back(city_list(state));
        // The field and the list are joined only by state.search, so both are mounted on the same
        // state. The test then writes that signal directly instead of typing.
        screen.show(vesk_pieces::box_piece(vesk_pieces::stack_of(0, 0, std::move(both))));
        ASSERT_TRUE(screen.has("city_search"));
        const vesk_core::NodeId list = screen.node("city_list");
        // The configuration is fetched on each call, so the count is the current one and not that
        // of the first build.
        const auto rows = [&] { return vesk_core::tree_list_config(list)->row_count(); };
        EXPECT_EQ(rows(), 28u);
        // The search ignores surrounding spaces and letter case. Neither Sydney nor Melbourne
        // contains "aus": they match through their country, Australia.
        state.search.set("  aus ");
        settle();
        EXPECT_EQ(rows(), 2u);  // Sydney and Melbourne
        // The event carries a row number in the filtered list. Row 1 has to be translated to city
        // 15; used directly as a city number, it would open city 1.
        screen.mock().emit(list.packed(), vesk_core::NodeEvent(vesk_core::event::RowActivated{1}));
        settle();
        EXPECT_EQ(state.stack.get(), std::vector<Route>{Route::city(15)});
        // A search without a match leaves an empty list and not the full one.
        state.search.set("atlantis");
        settle();
        EXPECT_EQ(rows(), 0u);
    });
}

// The native list recycles a row's cell for another city as the person
// scrolls or types: the cell then shows that city, its name, country and
// element id, not the one it was built for.
TEST(CityList, ARecycledRowShowsTheCityItIsBoundTo) {
    with_screen("en-US", 860, [](ScreenTree& screen, AppState& state) {
        screen.show(city_list(state));
        const vesk_core::NodeId list = screen.node("city_list");
        const vesk_core::ViewRef view = screen.tree().node(list)->native_view;
        // The test makes one cell itself and binds it twice, which is what recycling amounts to.
        // Two cells would show correct texts even if rebinding did nothing.
        const vesk_core::ViewRef cell = screen.mock().create_view("vesk.row", {}, 0);
        // The title and subtitle of every list item under the cell, as shown
        // now: their props with every later update applied.
        const auto texts = [&] {
            std::vector<std::string> out;
            // The walk calls itself for the children, so it needs a named std::function.
            std::function<void(vesk_core::NodeId)> walk = [&](vesk_core::NodeId n) {
                const vesk_core::Node* record = screen.tree().node(n);
                if (record == nullptr) return;
                const vesk_core::MockWidget* widget =
                    record->native_view ? screen.mock().widget(record->native_view) : nullptr;
                // The props are held in a std::any. The pointer form of any_cast gives null for
                // another kind of widget, so those are passed over without an exception.
                if (const auto* item = widget ? std::any_cast<vesk_core::ListItemProps>(&widget->props) : nullptr) {
                    std::string title = item->title;
                    std::string subtitle = item->subtitle;
                    // The mock keeps the initial props and the updates separately. Applying the
                    // updates in order lets the last title and subtitle win, which is what a real
                    // widget would show.
                    for (const std::any& update : screen.mock().updates_of(record->native_view)) {
                        if (const auto* u = std::any_cast<vesk_core::ListItemUpdate>(&update)) {
                            if (const auto* t = std::get_if<vesk_core::ListItemUpdate::Title>(&u->value)) title = t->text;
                            if (const auto* t = std::get_if<vesk_core::ListItemUpdate::Subtitle>(&u->value))
                                subtitle = t->text;
                        }
                    }
                    // Invisible isolate marks are removed from the title, so that the texts
                    // compare as plain names.
                    out.push_back(vesk_localization::strip_bidi_isolates(title));
                    out.push_back(subtitle);
                }
                screen.collect_texts(n, out);
                for (vesk_core::NodeId child : record->children) walk(child);
            };
            for (auto& [node, host] : screen.tree().list_hosts()) {
                for (auto& c : host->cells()) {
                    // A cell's content is found by matching the native handle. The walk then
                    // starts at the cell's own root, so texts from elsewhere in the list cannot
                    // get in.
                    if (c.handle == cell) walk(c.root);
                }
            }
            return out;
        };
        screen.mock().list_callbacks(view)->bind(0, cell);
        settle();
        const std::vector<std::string> first = texts();
        // Without this check, an empty first reading would make the later "not equal" pass without
        // proving that the row had changed.
        ASSERT_FALSE(first.empty());
        EXPECT_TRUE(screen.has("city_row:0")) << "no row id for city 0";

        // The same cell is now bound to row 5. With no search set, rows and cities have the same
        // numbers, so this is city 5.
        screen.mock().list_callbacks(view)->bind(5, cell);
        settle();
        const std::vector<std::string> fifth = texts();
        EXPECT_NE(fifth, first);
        EXPECT_NE(std::find(fifth.begin(), fifth.end(), std::string(city_country(5))), fifth.end());
        EXPECT_TRUE(screen.has("city_row:5"));
        // The old id must go when the new one appears; otherwise a lookup for city 0 would find a
        // row that shows city 5.
        EXPECT_FALSE(screen.has("city_row:0"));
    });
}

}  // namespace
}  // namespace vesk_app
