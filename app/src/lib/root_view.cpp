#include "vesk/app/root_view.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/app/cities.h"
#include "vesk/app/element_ids.h"
#include "vesk/app/pins.h"
#include "vesk/app/screen_for_route.h"
#include "vesk/app/trip_dates.h"
#include "vesk/localization/localization.h"
#include "vesk/localization_ui/tr.h"
#include "vesk/reactive/batch.h"

namespace vesk_app {

using vesk_localization_ui::Tr;
using vesk_pieces::BoxedPiece;

void fix_up_start_locale() {
    const vesk_reactive::Signal<std::string> locale = vesk_localization::locale_signal();
    const std::string tag = locale.get_untracked();
    if (tag.size() >= 2 && tag.starts_with("en")) {
        locale.set("en-US");
        return;
    }
    // The start-up locale is what the system asked for ("de-DE", "zh_CN"),
    // while the language picker lists the catalogues' own tags: name the
    // catalogue that serves it, so the picker shows the language in use. A
    // tag no catalogue serves stays, and the picker then shows no language.
    if (std::optional<std::string> served = vesk_localization::app_catalog_tag(tag); served && *served != tag)
        locale.set(*served);
}

AppState create_root_state() {
    AppState state = create_app_state(today());
    std::vector<std::uint64_t> ids = city_pins(state.world_map, 0, kCityCount);
    install_pin_label_effect(state.world_map, std::move(ids));
    install_pin_tap_effect(state.world_map, state.stack);
    return state;
}

std::vector<vesk_pieces::NavItem<Route>> app_sidebar_items() {
    std::vector<vesk_pieces::NavItem<Route>> items;
    items.emplace_back(Route::discover(), vesk_core::Text::localized(Tr("discover")));
    for (std::uint32_t n = 0; n < kCityCount; ++n) {
        items.emplace_back(Route::city(n), vesk_core::Text::localized(city_key(n)));
    }
    items.emplace_back(Route::trip(), vesk_core::Text::localized(Tr("my_trip")));
    items.emplace_back(Route::settings(), vesk_core::Text::localized(Tr("preferences")));
    return items;
}

// GCC 12 reports the sidebar entries' variant, moved in Nav::items, as
// maybe uninitialized when it inlines the move here (a false positive: the
// entry is constructed from a complete item just before).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
vesk_pieces::Nav<Route> app_navigation(const AppState& state) {
    return vesk_pieces::Nav<Route>(state.stack)
        .with_title(vesk_core::Text::localized(Tr("app_title")))
        .with_sidebar_width(300)
        .items(app_sidebar_items())
        .page_builder([state](const Route& route) { return app_screen_for_route(route, state); });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

BoxedPiece app_root_view() {
    fix_up_start_locale();
    AppState state = create_root_state();
    return vesk_pieces::box_piece(app_navigation(state).id(vesk_core::ElementId(ids::kCitySidebar)));
}

}  // namespace vesk_app
