#pragma once
// The screen of a route, apart from the screens themselves (screens.h):
// the navigation view only picks a screen, and its file need not parse the
// map piece's options and values that the screens' declarations bring.

#include "vesk/app/app_state.h"
#include "vesk/app/route.h"
#include "vesk/pieces/decorators/piece.h"

namespace vesk_app {

// The screen of a route.
vesk_pieces::BoxedPiece app_screen_for_route(const Route& route, AppState state);

}  // namespace vesk_app
