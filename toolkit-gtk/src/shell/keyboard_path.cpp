/*
 * Keeps the codes of held keys in a shared list and sends key events to a node. A press adds its
 * code once, a repeat leaves the list alone, and a release is sent only for a code still listed.
 */
#include "vesk/toolkit_gtk/shell/keyboard_path.h"

#include <algorithm>

#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

using vesk_core::KeyInput;

bool keyboard_path_holds(const PressedKeys& keys, std::uint32_t code) {
    return keys && std::find(keys->begin(), keys->end(), code) != keys->end();
}

void keyboard_path_press(const PressedKeys& keys, std::uint64_t node, std::uint32_t code, KeyInput input,
                         bool repeat) {
    if (repeat) {
        input.set_phase(KeyInput::kRepeated);
    } else {
        // Without a list the press is still sent, but keyboard_path_release then sends nothing.
        if (keys && !keyboard_path_holds(keys, code)) keys->push_back(code);
        input.set_phase(KeyInput::kPressed);
    }
    emit_node_event(node, vesk_core::event::Key{std::move(input)});
}

bool keyboard_path_release(const PressedKeys& keys, std::uint64_t node, std::uint32_t code, std::uint64_t key,
                           std::uint8_t modifiers) {
    if (!keys) return false;
    auto it = std::find(keys->begin(), keys->end(), code);
    if (it == keys->end()) return false;
    // Erased before the event goes out, so handlers see the key as up.
    keys->erase(it);
    emit_node_event(node, vesk_core::event::Key{KeyInput(std::nullopt, key, KeyInput::kReleased, modifiers)});
    return true;
}

}  // namespace vesk_toolkit_gtk
