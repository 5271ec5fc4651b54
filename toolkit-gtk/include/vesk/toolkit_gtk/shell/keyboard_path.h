#pragma once
// The keyboard path of views that report keys themselves (text fields'
// arrows and Escape, the canvas's text input): a press is remembered in the
// view's list of held keys and reported once, the keyboard's repeats are
// reported as repeats, and a release is reported only for a key whose press
// was reported, so a view never sees a release without its press.

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk/core/tree/node_event.h"

namespace vesk_toolkit_gtk {

// The hardware codes of the keys a view reported as pressed and not yet as
// released; shared by the view's key and focus controllers.
using PressedKeys = std::shared_ptr<std::vector<std::uint32_t>>;

inline PressedKeys make_pressed_keys() { return std::make_shared<std::vector<std::uint32_t>>(); }

// Reports a press of `code` to `node` (NodeEvent 35). A new press joins the
// list and is reported with the pressed phase; a repeat is reported with the
// repeated phase and leaves the list alone.
void keyboard_path_press(const PressedKeys& keys, std::uint64_t node, std::uint32_t code,
                         vesk_core::KeyInput input, bool repeat);

// Reports the release of `code` with `modifiers` when the key is in the
// list, and takes it out; any other release reports nothing. Answers
// whether it reported.
bool keyboard_path_release(const PressedKeys& keys, std::uint64_t node, std::uint32_t code,
                           std::uint64_t key, std::uint8_t modifiers);

// Whether `code` is held according to the list.
bool keyboard_path_holds(const PressedKeys& keys, std::uint32_t code);

}  // namespace vesk_toolkit_gtk
