/*
 * Builds the page of one city: a photo, title, tagline and save button, then the trip form, then a
 * map centred on the city with notes about its loading state. The map is created here for the
 * page, wrapped by travel_map, and its readiness drives both the notes and the id of the map's
 * frame. The form's values live in signals of the shared AppState; pressing the save button copies
 * them into one SavedTrip and moves on to the trip.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "trip_form.h"
#include "vesk/app/cities.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/pins.h"
#include "vesk/app/screens.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_localization_ui::Tr;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Button;
using vesk_pieces::FnPiece;
using vesk_pieces::Label;

namespace {

// The map's zoom at creation; nothing here holds the map to it afterwards.
constexpr double kCityZoom = 11.5;

// Takes the city from the page and everything else from the form's signals as they stand at the
// press. A later edit of the form does not reach the saved trip until this runs again.
void save_trip(const AppState& state, std::uint32_t city) {
    // Untracked, so that a computation this might run inside does not come to depend on every form
    // field.
    SavedTrip trip = vesk_reactive::untrack([&] {
        // The values are matched to SavedTrip by position, so a change to its order of fields must
        // be repeated here.
        return SavedTrip{state.trip_name.get(), city,          state.departure.get(),
                         state.stay.get(),      state.travelers.get(), state.interest.get(),
                         state.ticket.get(),    state.round_trip.get()};
    });
    // Stored before push_trip, so that the trip is already in place for whatever that call opens.
    state.saved.set(std::move(trip));
    push_trip(state);
}

}  // namespace

// Passes the index on to city_entry without a range check: the caller must hand in a valid city,
// as city_screen does after its own check.
vesk_piece_map::MapState city_map_state(std::uint32_t city) {
    const City& entry = city_entry(city);
    const vesk_piece_map::MapState map = vesk_piece_map::MapState::create(entry.lon, entry.lat, kCityZoom);
    // The marker starts without a label. Its id is kept so that the effect below can name this
    // same marker in the current language.
    const std::uint64_t pin =
        map.add_marker({.label = {}, .detail = {}, .key = {}, .lon = entry.lon, .lat = entry.lat, .color = kPinCreatedFill});
    // entry is a reference, but capturing it by value copies the City, so the effect holds its own
    // coordinates.
    vesk_reactive::Effect::create([map, pin, city, entry] {
        // The value is dropped; the read makes the effect run again when the language changes.
        static_cast<void>(vesk_localization::locale_signal().get());
        std::string label = vesk_localization_ui::render_localized(city_key(city));
        // Keeps signals read inside update_marker from becoming further triggers of this effect.
        vesk_reactive::untrack([&] {
            static_cast<void>(map.update_marker(pin, {.label = std::move(label), .detail = {}, .key = {},
                                                      .lon = entry.lon, .lat = entry.lat, .color = kPinCreatedFill}));
        });
    });
    return map;
}

// An index out of range falls back to city 0 here, whereas Route::city ends the program for the
// same input.
BoxedPiece city_screen(AppState state, std::uint32_t city) {
    if (city >= kCityCount) city = 0;

    const vesk_piece_map::MapState map = city_map_state(city);
    TravelMap planner_map = travel_map(map);
    // Both memos are copied out so that the lambdas below can hold them alone, without the
    // TravelMap whose piece is moved away.
    const vesk_reactive::Memo<bool> ready = planner_map.ready;
    const vesk_reactive::Memo<bool> unavailable = planner_map.unavailable;

    std::vector<BoxedPiece> header = detail::pieces_of(
        vesk_pieces::Image::content(vesk_core::ImageContent{photo_key(city)})
            .aspect_ratio(16.0 / 9.0)
            .fit(1)
            .frame_height([] { return detail::photo_height(); })
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kDestinationPhoto)),
        Label(localized(city_key(city)), 0).wrap().id(ElementId(ids::kTripTitle)).padding(detail::content_insets()),
        Label(localized(caption_key(city)), 6).wrap().id(ElementId(ids::kCityTagline)).padding(detail::content_insets()),
        Button(localized("save_trip"))
            .on_press(std::make_shared<const std::function<void()>>([state, city] { save_trip(state, city); }))
            .id(ElementId(ids::kSaveTrip))
            .padding(detail::content_insets()));

    // The label is rendered in two steps: first the city's name, then the sentence that takes this
    // name as its "city" argument.
    vesk_pieces::AccessibilityDescription map_label;
    map_label.label = vesk_core::Text::reactive([city] {
        return vesk_localization_ui::render_localized(
            detail::request_with("city_map_label", "city", vesk_localization_ui::render_localized(city_key(city))));
    });
    BoxedPiece map_piece = vesk_pieces::box_piece(
        FnPiece([piece = std::move(planner_map.piece)](vesk_core::NodeId parent) mutable {
            // Gives the captured piece away, which is why the lambda is mutable and why this piece
            // can be built only once.
            return vesk_pieces::build_boxed(std::move(piece), parent);
        })
            .frame_height(320)
            .fill(vesk_pieces::kFillHorizontal)
            .accessibility(std::move(map_label))
            .id(ElementId(ids::kCityMap)));

    std::vector<BoxedPiece> column;
    column.push_back(vesk_pieces::box_piece(vesk_pieces::stack_of(8, 0, std::move(header))));
    column.push_back(detail::trip_form(state));
    // The map keeps its own fixed id, so the changing pending or ready id needs this extra stack
    // around it.
    column.push_back(vesk_pieces::box_piece(
        vesk_pieces::stack_of(0, 0, std::move(map_piece))
            .fill(vesk_pieces::kFillHorizontal)
            .reactive_id([ready] { return ElementId(ready.get() ? ids::kCityMapReady : ids::kCityMapPending); })));
    // This note follows the map's own status, while the next one follows the memo from travel_map;
    // the two conditions are evaluated separately.
    column.push_back(vesk_pieces::box_piece(
        vesk_pieces::Dynamic::when([status = map.status] { return status.get().is_loading(); },
                                   [] { return vesk_pieces::box_piece(Label(localized("map_loading"), 6).wrap().padding(detail::content_insets(0, 16))); })));
    column.push_back(vesk_pieces::box_piece(vesk_pieces::Dynamic::when(
        [unavailable] { return unavailable.get(); },
        [] { return vesk_pieces::box_piece(Label(localized("city_map_unavailable"), 6).wrap().padding(detail::content_insets(0, 16))); })));

    // The planner is taller than most windows: the page scrolls.
    return vesk_pieces::box_piece(
        vesk_pieces::ScrollView(vesk_pieces::stack_of(16, 0, std::move(column))
                                    .padding([] { return vesk_pieces::EdgeInsets{}; })
                                    .fill(vesk_pieces::kFillHorizontal))
            .fill(vesk_pieces::kFillBoth)
            .id(ElementId(ids::kTravelScreen)));
}

}  // namespace vesk_app
