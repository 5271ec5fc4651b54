#pragma once
// The planner's trip form, built apart from the planner's screen: its
// controls' templates are the larger half of what the screen compiles.

#include "vesk/app/app_state.h"
#include "vesk/pieces/decorators/piece.h"

namespace vesk_app::detail {

// Departure, stay, travellers, ticket class, interests, round trip and the
// trip's name over the state's signals, in one form with the content's insets.
vesk_pieces::BoxedPiece trip_form(const AppState& state);

}  // namespace vesk_app::detail
