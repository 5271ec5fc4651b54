#pragma once
// Autodrive: a launch script's short command string (VESK_AUTODRIVE) that
// saves snapshots of the main window and feeds synthetic events to nodes
// found by element id, through the same path native events take.
//
// Commands are separated by ";" (empty ones skipped), words by ":" (at
// most three; the third keeps any further ":"). No whitespace is trimmed.
//   shot:PATH            save the main window as PNG at PATH
//   ID:tap               a tap at the centre of the node
//   ID:press             the activation event
//   ID:drag[:DX:DY]      began, changed and ended drag events
//   ID:text:TEXT         set the node's text, then post the text event
//   ID:value:NUMBER      the value event (0.0 when NUMBER does not parse)
//   ID:toggle:true|...   the toggle event (true only for "true")
//   ID:select:INDEX      the selection event (-1 when INDEX does not parse)
// Failures are logged under "vesk_core" and never stop later commands.
//
// A shot waits for the window to paint what the commands before it changed
// (a few frames at most, about four seconds when it never paints): the run
// then returns at that shot and goes on from it on the delayed poster, so
// later commands still run after it, in order.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk_core {

void run_autodrive(std::string_view commands);

// A signed decimal with one optional leading sign and digits only; none on
// anything else or on overflow.
std::optional<std::int64_t> parse_autodrive_index(std::string_view text);

}  // namespace vesk_core
