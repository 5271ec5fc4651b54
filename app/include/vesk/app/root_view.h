#pragma once
// The root view: the application's state, the world map with its 28 pins,
// and the split-view navigation whose pages are the screens.

#include <vector>

#include "vesk/app/app_state.h"
#include "vesk/app/route.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/pieces/nav/nav.h"

namespace vesk_app {

// English start-up locales ("en", "en-GB", "en-US", ...) become "en-US", the
// value under which the language picker lists English; another locale becomes
// the tag of the catalogue that serves it ("de-DE" gives "de", "zh_CN"
// "zh-CN"), and one that no catalogue serves stays as it is.
void fix_up_start_locale();

// The state with the world map's pins and their two effects installed: the
// root view's steps before the navigation.
AppState create_root_state();

// The sidebar, flat: Discover ("discover"), the 28 cities by their
// localized names, My trip ("my_trip") and Settings ("preferences").
std::vector<vesk_pieces::NavItem<Route>> app_sidebar_items();

// The navigation over the state's stack: titled by "app_title", Discover,
// the 28 cities, My trip and Settings as flat sidebar entries, every page
// the screen of its route.
vesk_pieces::Nav<Route> app_navigation(const AppState& state);

// The root piece, built once at activation under the root owner.
vesk_pieces::BoxedPiece app_root_view();

}  // namespace vesk_app

// Building the view boxes the application's routes and route callables:
// over a hundred functions and shared blocks, compiled once in
// root_view_boxing.cpp rather than in every file that builds or shows the
// navigation (each would spend seconds of its compile on them).
extern template vesk_pieces::NavBuilt<vesk_app::Route> vesk_pieces::Nav<vesk_app::Route>::build_view(
    vesk_core::NodeId) &&;
