#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/cities.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/map_style.h"
#include "vesk/app/screens.h"
#include "vesk/localization/localization.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/pieces/structure/list_item.h"
#include "vesk/reactive/batch.h"

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_localization_ui::Tr;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Button;
using vesk_pieces::Dynamic;
using vesk_pieces::FnPiece;
using vesk_pieces::Label;

namespace {

constexpr double kMapHeight = 320;

Button::PressFn press(std::function<void()> action) {
    return std::make_shared<const std::function<void()>>(std::move(action));
}

// The world view's band: 130° W to 155° E, 40° S to 65° N.
void show_world(const vesk_piece_map::MapState& map) { map.fit_bounds(-130, -40, 155, 65, 24); }

BoxedPiece status_text(std::string_view key) { return vesk_pieces::box_piece(Label(localized(key), 6).wrap()); }

}  // namespace

std::string map_label_language(std::string_view locale) {
    return std::string(locale.substr(0, locale.find_first_of("-_")));
}

TravelMap travel_map(const vesk_piece_map::MapState& map) {
    vesk_reactive::Memo<bool> style_ready([status = map.status] { return status.get().is_ready(); });
    vesk_piece_map_canvas::MapViewOptions options = vesk_piece_map_canvas::MapViewOptions::create(map);
    options.set_language(map_label_language(vesk_localization::locale_signal().get_untracked()));
    // The further signals are read only while the style is ready, so a
    // loading map follows nothing but its status.
    vesk_reactive::Memo<bool> ready([style_ready, pending = options.pending_tiles, stats = options.stats] {
        if (!style_ready.get()) return false;
        if (pending.get() != 0) return false;
        return stats.get().bitmaps != 0;
    });
    BoxedPiece piece = vesk_piece_map_canvas::map_view(current_map_style(), options);
    return TravelMap{std::move(piece), ready, options};
}

BoxedPiece city_search_field(const AppState& state) {
    return vesk_pieces::box_piece(vesk_pieces::TextField(state.search)
                                      .placeholder(localized("search_cities"))
                                      .id(ElementId(ids::kCitySearch)));
}

BoxedPiece city_list(const AppState& state) {
    using CityList = vesk_pieces::List<std::uint32_t, std::uint32_t>;
    const auto open = std::make_shared<const std::function<void(const std::uint32_t&)>>(
        [state](const std::uint32_t& city) { open_city(state, city); });
    auto rows = [search = state.search] {
        const std::string query = search_query(search.get());
        std::vector<std::uint32_t> out;
        for (std::uint32_t n = 0; n < kCityCount; ++n)
            if (city_matches_search(query, n)) out.push_back(n);
        return out;
    };
    auto row = [](const CityList::Handle& handle) -> BoxedPiece {
        const std::uint32_t city = vesk_reactive::untrack([&] { return handle.get(); });
        vesk_pieces::ListItem item(localized(city_key(city)));
        item.subtitle = vesk_pieces::Source<std::string>(std::string(city_country(city)));
        return vesk_pieces::box_piece(
            std::move(item).id(ElementId::keyed(ids::kCityRow, std::to_string(city))));
    };
    const vesk_pieces::ViewBuilder empty = std::make_shared<const std::function<BoxedPiece()>>(
        [] { return vesk_pieces::box_piece(Label(localized("no_cities")).padding(12)); });
    return vesk_pieces::box_piece(
        CityList::of(std::move(rows), [](const std::uint32_t& city) { return city; }, std::move(row))
            .on_activate(open)
            .on_select(open)
            .empty_view(empty)
            .frame_height(kMapHeight)
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kCityList)));
}

BoxedPiece world_map_status(const vesk_piece_map::MapState& map, vesk_reactive::Memo<bool> ready) {
    return vesk_pieces::box_piece(vesk_pieces::stack_of(
        4, 0,
        detail::pieces_of(Dynamic::when([status = map.status] { return status.get().is_loading(); },
                                        [] { return status_text("map_loading"); }),
                          Dynamic::when([status = map.status] { return status.get().is_failed(); },
                                        [] { return status_text("map_unavailable"); }),
                          Dynamic::when([ready] { return ready.get(); }, [] {
                              return vesk_pieces::box_piece(
                                  Label(localized("map_hint"), 6).wrap().id(ElementId(ids::kMapReady)));
                          }))));
}

BoxedPiece home_screen(AppState state) {
    const vesk_piece_map::MapState map = state.world_map;
    TravelMap world = travel_map(map);
    const vesk_reactive::Memo<bool> ready = world.ready;

    std::vector<BoxedPiece> column;
    column.push_back(vesk_pieces::box_piece(
        vesk_pieces::Image::content(vesk_core::ImageContent{std::string("photo_paris")})
            .aspect_ratio(16.0 / 9.0)
            .fit(1)
            .frame_height([] { return detail::photo_height(); })
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kHomePhoto))));
    column.push_back(vesk_pieces::box_piece(
        Label(localized(detail::request_with("collection", "count", 28.0)), 7).wrap().color(detail::accent_color())));
    column.push_back(vesk_pieces::box_piece(Label(localized("choose_city"), 1).wrap()));
    column.push_back(vesk_pieces::box_piece(Label(localized("escape_caption"), 6).wrap()));
    column.push_back(vesk_pieces::box_piece(detail::Row(
        8, detail::pieces_of(Button(localized("my_trip"))
                                 .on_press(press([state] { open_route(state, Route::trip()); }))
                                 .id(ElementId(ids::kOpenTrip)),
                             Button(localized("preferences"))
                                 .on_press(press([state] { open_route(state, Route::settings()); }))
                                 .id(ElementId(ids::kOpenSettings))))));
    column.push_back(vesk_pieces::box_piece(vesk_pieces::stack_of(
        8, 0,
        detail::pieces_of(
            Dynamic::when([] { return kInlineCitySearch; }, [state] { return city_search_field(state); }),
            Dynamic::when([] { return kInlineCitySearch; }, [state] { return city_list(state); })))));
    column.push_back(vesk_pieces::box_piece(Label(localized("map_heading"), 3).wrap()));
    column.push_back(vesk_pieces::box_piece(
        FnPiece([piece = std::move(world.piece)](vesk_core::NodeId parent) mutable {
            return vesk_pieces::build_boxed(std::move(piece), parent);
        })
            .frame_height(kMapHeight)
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kDestinationMap))));
    column.push_back(world_map_status(map, ready));
    // A map that failed has no camera to move: its buttons say so.
    const auto usable = [status = map.status] { return !status.get().is_failed(); };
    column.push_back(vesk_pieces::box_piece(detail::Row(
        8, detail::pieces_of(Button(localized("map_world"))
                                 .on_press(press([map] { show_world(map); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapWorld)),
                             Button(localized("map_zoom_in"))
                                 .on_press(press([map] { map.zoom_by(1); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapZoomIn)),
                             Button(localized("map_zoom_out"))
                                 .on_press(press([map] { map.zoom_by(-1); }))
                                 .enabled(vesk_pieces::Source<bool>::computed(usable))
                                 .id(ElementId(ids::kMapZoomOut))))));

    // The column is taller than most windows: the page scrolls.
    return vesk_pieces::box_piece(
        vesk_pieces::ScrollView(vesk_pieces::stack_of(12, 0, std::move(column)).padding(16).fill(vesk_pieces::kFillHorizontal))
            .fill(vesk_pieces::kFillBoth)
            .id(ElementId(ids::kHomeScreen)));
}

}  // namespace vesk_app
