/*
 * Builds the saved-trip page from the state's saved signal. saved_screen sets up two opposite
 * branches and lets the signal choose: the summary while a trip is stored, a single line of text
 * while none is. saved_summary copies the trip once and turns it into a photograph, a column of
 * labels and an edit button inside a scroll view. It may run only while a trip is stored, which
 * the branch condition provides.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "screen_parts.h"
#include "vesk/app/cities.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/screens.h"
#include "vesk/app/trip_dates.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"

namespace vesk_app {

using detail::localized;
using vesk_core::ElementId;
using vesk_localization_ui::Tr;
using vesk_pieces::BoxedPiece;
using vesk_pieces::Label;

BoxedPiece saved_summary(const AppState& state) {
    // Read untracked, so building the summary does not subscribe to the signal; the conditions in
    // saved_screen do the following.
    const std::optional<SavedTrip> saved = vesk_reactive::untrack([&] { return state.saved.get(); });
    // Guards the dereference below, which would be undefined on an empty optional.
    if (!saved) vesk_process::fatal("saved trip is present in this branch");
    const SavedTrip trip = *saved;
    const std::string name = search_trim(trip.name);

    std::vector<BoxedPiece> column;
    column.push_back(vesk_pieces::box_piece(
        vesk_pieces::Image::content(vesk_core::ImageContent{photo_key(trip.city)})
            .aspect_ratio(16.0 / 9.0)
            .fit(1)
            .frame_height([] { return detail::photo_height(); })
            .fill(vesk_pieces::kFillHorizontal)
            .id(ElementId(ids::kSavedPhoto))));
    // Text and the button keep clear of the edges; the photograph runs to them.
    std::vector<BoxedPiece> details;
    details.push_back(vesk_pieces::box_piece(Label(localized("trip_saved"), 2).wrap().color(detail::accent_color())));
    details.push_back(vesk_pieces::box_piece(Label(localized(city_key(trip.city)), 1).wrap().id(ElementId(ids::kSavedCity))));
    // The hint fills the line when search_trim leaves nothing of the name. The name is wrapped
    // explicitly because both arms of the conditional must be a Source, and it is shown as it is,
    // not looked up as a key.
    details.push_back(vesk_pieces::box_piece(
        Label(name.empty() ? localized("trip_name_hint") : vesk_pieces::Source<std::string>(name), 6).wrap()
            .id(ElementId(ids::kSavedName))));
    details.push_back(vesk_pieces::box_piece(
        Label(localized(detail::request_with("departing_on", "date", iso_date_text(trip.departure))), 6).wrap()
            .id(ElementId(ids::kSavedDeparture))));
    // The return date is derived from departure and stay: 2025-03-30 with a stay of 3 gives
    // 2025-04-02. A one-way trip gets no such line.
    if (trip.round_trip) {
        details.push_back(vesk_pieces::box_piece(
            Label(localized(detail::request_with("return_on", "date", iso_date_text(return_date(trip.departure, trip.stay)))), 6).wrap()
                .id(ElementId(ids::kSavedReturn))));
    }
    details.push_back(vesk_pieces::box_piece(
        Label(localized(detail::request_with("stay_length", "count", trip.stay)), 6).wrap().id(ElementId(ids::kSavedStay))));
    details.push_back(vesk_pieces::box_piece(
        Label(localized(detail::request_with("traveler_count", "count", trip.travelers)), 6).wrap().id(ElementId(ids::kSavedTravelers))));
    details.push_back(
        vesk_pieces::box_piece(Label(localized(interest_key(trip.interest)), 6).wrap().id(ElementId(ids::kSavedInterest))));
    details.push_back(
        vesk_pieces::box_piece(Label(localized(ticket_key(trip.ticket)), 6).wrap().id(ElementId(ids::kSavedTicket))));
    details.push_back(vesk_pieces::box_piece(
        Label(localized(trip.round_trip ? "round_trip" : "one_way"), 6).wrap().id(ElementId(ids::kSavedTripType))));
    // The handler runs after this function has returned, so it holds its own copies of the state
    // and the city index. An index outside the city table opens city 0 instead.
    details.push_back(vesk_pieces::box_piece(
        vesk_pieces::Button(localized("edit_trip"))
            .on_press(std::make_shared<const std::function<void()>>(
                [state, city = trip.city] { open_city(state, city < kCityCount ? city : 0); }))
            .id(ElementId(ids::kEditTrip))));
    details.push_back(vesk_pieces::box_piece(Label(localized("saved_note"), 8).wrap()));
    // Only the last item carries the bottom inset: with 12 details, index 11 gets 16 and the
    // others 0. New lines must therefore be added before this loop.
    for (std::size_t i = 0; i < details.size(); ++i) {
        const double bottom = i + 1 == details.size() ? detail::kContentInset : 0;
        // The lambda is mutable because building moves the captured piece out, so each wrapper can
        // be built once.
        column.push_back(vesk_pieces::box_piece(
            vesk_pieces::FnPiece([piece = std::move(details[i])](vesk_core::NodeId parent) mutable {
                return vesk_pieces::build_boxed(std::move(piece), parent);
            }).padding(detail::content_insets(0, bottom))));
    }
    return vesk_pieces::box_piece(vesk_pieces::ScrollView(vesk_pieces::stack_of(8, 0, std::move(column)))
                                      .fill(vesk_pieces::kFillBoth));
}

BoxedPiece saved_screen(AppState state) {
    const auto saved = state.saved;
    // The second condition negates the first, so one region has content at a time. The closures
    // capture copies, as the parameter is gone by the time they run.
    std::vector<BoxedPiece> regions = detail::pieces_of(
        vesk_pieces::Dynamic::when([saved] { return saved.get().has_value(); },
                                   [state] { return saved_summary(state); }),
        vesk_pieces::Dynamic::when([saved] { return !saved.get().has_value(); }, [] {
            return vesk_pieces::box_piece(Label(localized("trip_empty"), 1).wrap().padding(detail::content_insets(16)));
        }));
    return vesk_pieces::box_piece(vesk_pieces::stack_of(0, 0, std::move(regions))
                                      .padding([] { return detail::top_safe_area_insets(); })
                                      .fill(vesk_pieces::kFillBoth)
                                      .id(ElementId(ids::kSavedScreen)));
}

}  // namespace vesk_app
