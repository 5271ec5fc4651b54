/*
 * Puts a pin on the map for each city, labels the pins by language and zoom, and turns a tap on
 * one into navigation. The marker key carries the city's index as decimal text from city_pins to
 * the tap effect.
 */
#include "vesk/app/pins.h"

#include <algorithm>
#include <string>
#include <utility>

#include "vesk/app/cities.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_app {

using vesk_piece_map::MapEvent;
using vesk_piece_map::MarkerSpec;

// The range excludes last, which is cut to kCityCount; when first is not below it, the result is
// empty.
std::vector<std::uint64_t> city_pins(const vesk_piece_map::MapState& map, std::uint32_t first, std::uint32_t last) {
    last = std::min(last, kCityCount);
    std::vector<std::uint64_t> ids;
    for (std::uint32_t n = first; n < last; ++n) {
        const City& city = city_entry(n);
        ids.push_back(map.add_marker(MarkerSpec{
            .label = {}, .detail = {}, .key = std::to_string(n), .lon = city.lon, .lat = city.lat,
            .color = kPinCreatedFill}));
    }
    return ids;
}

// Position n in marker_ids is taken as city n, so the ids must come from a city_pins call that
// started at 0.
void install_pin_label_effect(const vesk_piece_map::MapState& map, std::vector<std::uint64_t> marker_ids) {
    vesk_reactive::Effect::create([map, ids = std::move(marker_ids)] {
        // Both reads subscribe: a locale switch or a zoom change relabels.
        static_cast<void>(vesk_localization::locale_signal().get());
        const bool labelled = map.zoom.get() >= kPinLabelZoom;
        for (std::size_t n = 0; n < ids.size(); ++n) {
            const City& city = city_entry(n);
            std::string label = labelled ? vesk_localization_ui::render_localized(city_key(n)) : std::string();
            vesk_reactive::untrack([&] {
                // The key is passed again with each update because the tap effect needs it to find
                // the city.
                static_cast<void>(map.update_marker(
                    ids[n], MarkerSpec{.label = std::move(label), .detail = {}, .key = std::to_string(n),
                                       .lon = city.lon, .lat = city.lat, .color = kWorldPinFill}));
            });
        }
    });
}

void install_pin_tap_effect(const vesk_piece_map::MapState& map, vesk_reactive::Signal<std::vector<Route>> stack) {
    vesk_reactive::Effect::create([map, stack] {
        const std::optional<MapEvent> event = map.event.get();
        if (!event || event->kind != MapEvent::Kind::MarkerTapped) return;
        vesk_reactive::untrack([&] {
            const std::optional<MarkerSpec> pin = map.marker(event->marker_id);
            if (!pin) return;
            const std::optional<std::uint32_t> city = parse_city_index(pin->key);
            if (!city) return;
            // Replaces the whole stack with this one page instead of pushing onto it.
            stack.set({Route::city(*city)});
        });
    });
}

}  // namespace vesk_app
