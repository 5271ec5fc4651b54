#pragma once
// The element ids the travel application declares (package "vesk-travel"
// 0.2.0), in declaration order. Only "city_row" is keyed, by the row's city
// index in decimal. "travel_stack" is declared but mounted nowhere.

#include <array>

#include "vesk/core/element_id/element_id.h"

namespace vesk_app::ids {

using vesk_core::ElementIdDeclaration;

inline constexpr const char* kPackage = "vesk-travel";
inline constexpr const char* kVersion = "0.2.0";

extern const ElementIdDeclaration kMapWorld;  // "map_world"
extern const ElementIdDeclaration kMapZoomOut;  // "map_zoom_out"
extern const ElementIdDeclaration kDestinationMap;  // "destination_map"
extern const ElementIdDeclaration kMapZoomIn;  // "map_zoom_in"
extern const ElementIdDeclaration kDepartureDate;  // "departure_date"
extern const ElementIdDeclaration kStayLength;  // "stay_length"
extern const ElementIdDeclaration kTravelersStepper;  // "travelers_stepper"
extern const ElementIdDeclaration kTicketPicker;  // "ticket_picker"
extern const ElementIdDeclaration kInterestPicker;  // "interest_picker"
extern const ElementIdDeclaration kRoundTripToggle;  // "round_trip_toggle"
extern const ElementIdDeclaration kTripName;  // "trip_name"
extern const ElementIdDeclaration kStaySlider;  // "stay_slider"
extern const ElementIdDeclaration kHomePhoto;  // "home_photo"
extern const ElementIdDeclaration kOpenSettings;  // "open_settings"
extern const ElementIdDeclaration kHomeScreen;  // "home_screen"
extern const ElementIdDeclaration kOpenTrip;  // "open_trip"
extern const ElementIdDeclaration kCitySidebar;  // "city_sidebar"
extern const ElementIdDeclaration kTravelStack;  // "travel_stack"
extern const ElementIdDeclaration kLanguagePicker;  // "language_picker"
extern const ElementIdDeclaration kThemeToggle;  // "theme_toggle"
extern const ElementIdDeclaration kDestinationPhoto;  // "destination_photo"
extern const ElementIdDeclaration kCityTagline;  // "city_tagline"
extern const ElementIdDeclaration kSaveTrip;  // "save_trip"
extern const ElementIdDeclaration kCityMap;  // "city_map"
extern const ElementIdDeclaration kTravelScreen;  // "travel_screen"
extern const ElementIdDeclaration kTripTitle;  // "trip_title"
extern const ElementIdDeclaration kSavedScreen;  // "saved_screen"
extern const ElementIdDeclaration kCityRow;  // "city_row" (keyed)
extern const ElementIdDeclaration kCityMapPending;  // "city_map_pending"
extern const ElementIdDeclaration kCityMapReady;  // "city_map_ready"
extern const ElementIdDeclaration kSavedReturn;  // "saved_return"
extern const ElementIdDeclaration kMapReady;  // "map_ready"
extern const ElementIdDeclaration kCitySearch;  // "city_search"
extern const ElementIdDeclaration kCityList;  // "city_list"
extern const ElementIdDeclaration kSavedPhoto;  // "saved_photo"
extern const ElementIdDeclaration kSavedCity;  // "saved_city"
extern const ElementIdDeclaration kSavedName;  // "saved_name"
extern const ElementIdDeclaration kSavedDeparture;  // "saved_departure"
extern const ElementIdDeclaration kSavedStay;  // "saved_stay"
extern const ElementIdDeclaration kSavedTravelers;  // "saved_travelers"
extern const ElementIdDeclaration kSavedInterest;  // "saved_interest"
extern const ElementIdDeclaration kSavedTicket;  // "saved_ticket"
extern const ElementIdDeclaration kSavedTripType;  // "saved_trip_type"
extern const ElementIdDeclaration kEditTrip;  // "edit_trip"

// All 44, in declaration order.
extern const std::array<const ElementIdDeclaration*, 44> kAll;

}  // namespace vesk_app::ids
