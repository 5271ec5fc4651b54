/*
 * Creates the signals the screens share and expresses navigation as writes of one of them, the
 * stack. The planner's choices have their own signals, so moving between pages leaves them
 * untouched.
 */
#include "vesk/app/app_state.h"

#include <array>

#include "vesk/app/trip_dates.h"

namespace vesk_app {

namespace {
constexpr std::array<std::string_view, 3> kInterestKeys{"interest_mixed", "interest_culture", "interest_nature"};
constexpr std::array<std::string_view, 3> kTicketKeys{"ticket_economy", "ticket_business", "ticket_first_class"};
}  // namespace

AppState create_app_state(vesk_core::Date today) {
    using vesk_reactive::Signal;
    Signal<std::vector<Route>> stack(std::vector<Route>{});
    Signal<vesk_core::Date> departure(default_departure(today));
    Signal<double> stay(4.0);
    Signal<double> travelers(2.0);
    Signal<ChoiceIndex> interest(ChoiceIndex{0});
    Signal<ChoiceIndex> ticket(ChoiceIndex{0});
    Signal<std::string> trip_name(std::string{});
    Signal<bool> round_trip(true);
    Signal<std::optional<SavedTrip>> saved(std::optional<SavedTrip>{});
    Signal<std::string> search(std::string{});
    vesk_piece_map::MapState world_map = vesk_piece_map::MapState::create(kWorldLon, kWorldLat, kWorldZoom);
    // Follows the member order of AppState, not the creation order above. Stay and travelers share
    // a type, as do interest and ticket, so swapping either pair would still compile.
    return AppState{stack,    world_map, search,    departure, stay, travelers, interest,
                    ticket,   trip_name, round_trip, saved};
}

// Clamping comes before the array access: 1 gives the second key, 2 and 7 both give the third.
std::string_view interest_key(ChoiceIndex index) { return kInterestKeys[index < 2 ? index : 2]; }

std::string_view ticket_key(ChoiceIndex index) { return kTicketKeys[index < 2 ? index : 2]; }

void open_city(const AppState& state, std::uint32_t city) { state.stack.set({Route::city(city)}); }

void open_route(const AppState& state, Route route) { state.stack.set({route}); }

void push_trip(const AppState& state) {
    // Appends instead of replacing, so [City 7] becomes [City 7, Trip] and the planner stays
    // underneath.
    state.stack.update([](std::vector<Route>& stack) { stack.push_back(Route::trip()); });
}

}  // namespace vesk_app
