/*
 * Defines the constant declarations from which the screens make their element ids, collects their
 * addresses in one table and registers them with vesk_core during static initialization. A screen
 * wraps a declaration in an ElementId and attaches it to a piece. Each name therefore stands three
 * times below: as a definition, in the table and in the registrations, and a new id has to be
 * added to all three. The declarations share package, version and the two fields after them, so
 * the leading string is what tells them apart.
 */
#include "vesk/app/element_ids.h"

namespace vesk_app::ids {

// Other files reach these names through element_ids.h. A constexpr variable at namespace scope has
// internal linkage unless an earlier declaration makes it extern, so a name defined here alone
// could not be used elsewhere.
constexpr ElementIdDeclaration kMapWorld{"map_world", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kMapZoomOut{"map_zoom_out", kPackage, kVersion, "", 0, false};
// The world map of the home screen. The map on a city's page has a separate id, kCityMap, so the
// two can be told apart.
constexpr ElementIdDeclaration kDestinationMap{"destination_map", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kMapZoomIn{"map_zoom_in", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kDepartureDate{"departure_date", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kStayLength{"stay_length", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kTravelersStepper{"travelers_stepper", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kTicketPicker{"ticket_picker", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kInterestPicker{"interest_picker", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kRoundTripToggle{"round_trip_toggle", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kTripName{"trip_name", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kStaySlider{"stay_slider", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kHomePhoto{"home_photo", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kOpenSettings{"open_settings", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kHomeScreen{"home_screen", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kOpenTrip{"open_trip", kPackage, kVersion, "", 0, false};
// Despite the name, this id is attached to the whole navigation in app_root_view, pages included,
// and not to the sidebar alone.
constexpr ElementIdDeclaration kCitySidebar{"city_sidebar", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kTravelStack{"travel_stack", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kLanguagePicker{"language_picker", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kThemeToggle{"theme_toggle", kPackage, kVersion, "", 0, false};
// The photo on a city's page; the one on the home screen uses kHomePhoto.
constexpr ElementIdDeclaration kDestinationPhoto{"destination_photo", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kCityTagline{"city_tagline", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSaveTrip{"save_trip", kPackage, kVersion, "", 0, false};
// Stays on the map piece in every state of the map. The loading state shows in the id of the stack
// around it, which is kCityMapPending or kCityMapReady.
constexpr ElementIdDeclaration kCityMap{"city_map", kPackage, kVersion, "", 0, false};
// The scrolling page of one city, built by city_screen.
constexpr ElementIdDeclaration kTravelScreen{"travel_screen", kPackage, kVersion, "", 0, false};
// Sits on the label with the city's name on the city page; the name a user gives the trip is not
// what it shows.
constexpr ElementIdDeclaration kTripTitle{"trip_title", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedScreen{"saved_screen", kPackage, kVersion, "", 0, false};
// The one declaration whose last field is true. The list puts this id on many rows at once and
// pairs it with the row's key in decimal, so city 3 gets the key "3". The key is read through the
// row's handle, since a recycled row moves on to another city.
constexpr ElementIdDeclaration kCityRow{"city_row", kPackage, kVersion, "", 0, true};
// Shares one element with kCityMapReady: the frame of the city map carries this id while its ready
// memo is false and switches to the other once it is true, so the two are not on the same frame
// together.
constexpr ElementIdDeclaration kCityMapPending{"city_map_pending", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kCityMapReady{"city_map_ready", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedReturn{"saved_return", kPackage, kVersion, "", 0, false};
// Belongs to the hint text below the world map, which is built only while that map is ready.
// Finding the element thus means that the map is ready; it is not an id of the map itself.
constexpr ElementIdDeclaration kMapReady{"map_ready", kPackage, kVersion, "", 0, false};
// Present only when kInlineCitySearch is true, as is kCityList; otherwise the home screen builds
// neither element.
constexpr ElementIdDeclaration kCitySearch{"city_search", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kCityList{"city_list", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedPhoto{"saved_photo", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedCity{"saved_city", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedName{"saved_name", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedDeparture{"saved_departure", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedStay{"saved_stay", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedTravelers{"saved_travelers", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedInterest{"saved_interest", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedTicket{"saved_ticket", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kSavedTripType{"saved_trip_type", kPackage, kVersion, "", 0, false};
constexpr ElementIdDeclaration kEditTrip{"edit_trip", kPackage, kVersion, "", 0, false};

// The size is written by hand and must grow with the list. One initializer too many does not
// compile, but a size larger than the list compiles and leaves null pointers at the end, which a
// loop over the table would then dereference.
constexpr std::array<const ElementIdDeclaration*, 44> kAll{{
    &kMapWorld,
    &kMapZoomOut,
    &kDestinationMap,
    &kMapZoomIn,
    &kDepartureDate,
    &kStayLength,
    &kTravelersStepper,
    &kTicketPicker,
    &kInterestPicker,
    &kRoundTripToggle,
    &kTripName,
    &kStaySlider,
    &kHomePhoto,
    &kOpenSettings,
    &kHomeScreen,
    &kOpenTrip,
    &kCitySidebar,
    &kTravelStack,
    &kLanguagePicker,
    &kThemeToggle,
    &kDestinationPhoto,
    &kCityTagline,
    &kSaveTrip,
    &kCityMap,
    &kTravelScreen,
    &kTripTitle,
    &kSavedScreen,
    &kCityRow,
    &kCityMapPending,
    &kCityMapReady,
    &kSavedReturn,
    &kMapReady,
    &kCitySearch,
    &kCityList,
    &kSavedPhoto,
    &kSavedCity,
    &kSavedName,
    &kSavedDeparture,
    &kSavedStay,
    &kSavedTravelers,
    &kSavedInterest,
    &kSavedTicket,
    &kSavedTripType,
    &kEditTrip,
}};

namespace {

// Nothing reads this array; it exists for what its constructors do. The declarations are constexpr
// and have static storage, so they are complete before any dynamic initialization and remain valid
// until the program ends. Being in the same source file as the ids, the registrations are linked
// in whenever an id defined here is used, even from a static library.
const vesk_core::DeclarationRegistration kRegistrations[] = {
    vesk_core::DeclarationRegistration{kMapWorld},
    vesk_core::DeclarationRegistration{kMapZoomOut},
    vesk_core::DeclarationRegistration{kDestinationMap},
    vesk_core::DeclarationRegistration{kMapZoomIn},
    vesk_core::DeclarationRegistration{kDepartureDate},
    vesk_core::DeclarationRegistration{kStayLength},
    vesk_core::DeclarationRegistration{kTravelersStepper},
    vesk_core::DeclarationRegistration{kTicketPicker},
    vesk_core::DeclarationRegistration{kInterestPicker},
    vesk_core::DeclarationRegistration{kRoundTripToggle},
    vesk_core::DeclarationRegistration{kTripName},
    vesk_core::DeclarationRegistration{kStaySlider},
    vesk_core::DeclarationRegistration{kHomePhoto},
    vesk_core::DeclarationRegistration{kOpenSettings},
    vesk_core::DeclarationRegistration{kHomeScreen},
    vesk_core::DeclarationRegistration{kOpenTrip},
    vesk_core::DeclarationRegistration{kCitySidebar},
    vesk_core::DeclarationRegistration{kTravelStack},
    vesk_core::DeclarationRegistration{kLanguagePicker},
    vesk_core::DeclarationRegistration{kThemeToggle},
    vesk_core::DeclarationRegistration{kDestinationPhoto},
    vesk_core::DeclarationRegistration{kCityTagline},
    vesk_core::DeclarationRegistration{kSaveTrip},
    vesk_core::DeclarationRegistration{kCityMap},
    vesk_core::DeclarationRegistration{kTravelScreen},
    vesk_core::DeclarationRegistration{kTripTitle},
    vesk_core::DeclarationRegistration{kSavedScreen},
    vesk_core::DeclarationRegistration{kCityRow},
    vesk_core::DeclarationRegistration{kCityMapPending},
    vesk_core::DeclarationRegistration{kCityMapReady},
    vesk_core::DeclarationRegistration{kSavedReturn},
    vesk_core::DeclarationRegistration{kMapReady},
    vesk_core::DeclarationRegistration{kCitySearch},
    vesk_core::DeclarationRegistration{kCityList},
    vesk_core::DeclarationRegistration{kSavedPhoto},
    vesk_core::DeclarationRegistration{kSavedCity},
    vesk_core::DeclarationRegistration{kSavedName},
    vesk_core::DeclarationRegistration{kSavedDeparture},
    vesk_core::DeclarationRegistration{kSavedStay},
    vesk_core::DeclarationRegistration{kSavedTravelers},
    vesk_core::DeclarationRegistration{kSavedInterest},
    vesk_core::DeclarationRegistration{kSavedTicket},
    vesk_core::DeclarationRegistration{kSavedTripType},
    vesk_core::DeclarationRegistration{kEditTrip},
};

}  // namespace

}  // namespace vesk_app::ids
