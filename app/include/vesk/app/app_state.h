#pragma once
// The application's state: signals created once by the root view and handed
// to every screen as one record, copied by value (copies name the same
// signals). Nothing here is persisted: a restart begins again from the
// initial values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk/app/route.h"
#include "vesk/core/local_date.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/reactive/signal.h"

namespace vesk_app {

// Interest and ticket-class choices, by index.
using ChoiceIndex = std::uint32_t;

// What "Save my trip" keeps, in memory until the application exits.
struct SavedTrip {
    std::string name;  // as typed, untrimmed
    std::uint32_t city = 0;
    vesk_core::Date departure;
    double stay = 0;
    double travelers = 0;
    ChoiceIndex interest = 0;
    ChoiceIndex ticket = 0;
    bool round_trip = true;
    friend bool operator==(const SavedTrip&, const SavedTrip&) = default;
};

struct AppState {
    vesk_reactive::Signal<std::vector<Route>> stack;
    vesk_piece_map::MapState world_map;
    vesk_reactive::Signal<std::string> search;
    vesk_reactive::Signal<vesk_core::Date> departure;
    vesk_reactive::Signal<double> stay;       // nights
    vesk_reactive::Signal<double> travelers;
    vesk_reactive::Signal<ChoiceIndex> interest;
    vesk_reactive::Signal<ChoiceIndex> ticket;
    vesk_reactive::Signal<std::string> trip_name;
    vesk_reactive::Signal<bool> round_trip;
    vesk_reactive::Signal<std::optional<SavedTrip>> saved;
};

// The world map's camera before anyone moves it.
inline constexpr double kWorldLon = 15;
inline constexpr double kWorldLat = 22;
inline constexpr double kWorldZoom = 0.7;

// Creates the signals under the current owner in the order navigation
// stack, departure, stay, travellers, interest, ticket class, trip name,
// round trip, saved trip, search text, then the world-map controller
// (without pins). The departure starts 30 calendar dates after `today`.
AppState create_app_state(vesk_core::Date today);

// The interest and ticket-class message keys of an index; any index above
// 2 counts as the last choice.
std::string_view interest_key(ChoiceIndex index);
std::string_view ticket_key(ChoiceIndex index);

// The navigation actions, all writes of the stack signal.
void open_city(const AppState& state, std::uint32_t city);  // [City n]
void open_route(const AppState& state, Route route);         // [route]
void push_trip(const AppState& state);                       // ... + [Trip]

}  // namespace vesk_app
