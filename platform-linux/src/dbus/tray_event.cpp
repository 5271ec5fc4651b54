/*
 * Formats a tray event as readable text by visiting whichever alternative it holds, so that
 * Activate with 3 and 4 gives "Activate { x: 3, y: 4 }".
 */
#include "vesk/platform_linux/dbus/tray_event.h"

#include <fmt/format.h>

namespace vesk_platform_linux {

std::string TrayEvent::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, Activate>) {
                return fmt::format("Activate {{ x: {}, y: {} }}", e.x, e.y);
            } else if constexpr (std::is_same_v<T, SecondaryActivate>) {
                return fmt::format("SecondaryActivate {{ x: {}, y: {} }}", e.x, e.y);
            } else if constexpr (std::is_same_v<T, ContextMenu>) {
                return fmt::format("ContextMenu {{ x: {}, y: {} }}", e.x, e.y);
            } else if constexpr (std::is_same_v<T, Scroll>) {
                return fmt::format("Scroll {{ delta: {}, horizontal: {} }}", e.delta, e.horizontal);
            } else {
                // Takes whatever alternative is not named above. A new event type without an id
                // member stops the build here until it gets a branch.
                return fmt::format("MenuItem {{ id: {} }}", e.id);
            }
        },
        value);
}

}  // namespace vesk_platform_linux
