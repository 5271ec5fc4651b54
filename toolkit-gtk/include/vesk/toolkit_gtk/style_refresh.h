#pragma once
// Re-applying widget records when the appearance (dark, high contrast) or
// the screen's font resolution changes, so that every live widget takes
// the new colours and sizes without the element tree doing anything.
//
// Every step has a built-in body (surfaces, labels, images, buttons, list
// item rows, navigation-menu rows); a test may replace one. The image step
// also draws again the header bar items' images that have no colour of
// their own, when the switch changed the appearance's content colour. The
// theme refresh runs the core's theme refresh and then the steps in the
// order of StyleRefreshStep. A step
// collects its live widgets and copies of their records first, releases the
// records, and only then applies them, so an apply may use the records.

#include <cstdint>
#include <functional>
#include <optional>

#include "vesk/core/theme.h"
#include "vesk/toolkit_gtk/surface_decoration.h"

namespace vesk_toolkit_gtk {

enum class StyleRefreshStep : std::uint8_t { Surfaces, Labels, Images, Buttons, ListItems, NavigationMenus };
inline constexpr std::size_t kStyleRefreshSteps = 6;

using StyleRefresher = std::function<void()>;

// Replaces the step's body; an empty function restores the built-in one.
void set_style_refresher(StyleRefreshStep step, StyleRefresher refresher);
// Replaces the font-resolution refresh (by default every live label record
// applied again); an empty function restores it.
void set_font_refresher(StyleRefresher refresher);

// The core's theme refresh, then every registered step in order.
void refresh_styled_widgets();
void refresh_labels();

// Connects the style manager's dark and high-contrast notifications and
// the settings' "gtk-xft-dpi" to the two refreshes, each scheduled once
// per notification on the default idle queue; "gtk-xft-dpi" and
// "gtk-font-name" also have the core measure and lay out again. Once per
// thread; nothing without a display.
void install_appearance_watcher();

// Adaptive pairs and palette roles follow the appearance; fixed colours
// and absent ones do not.
bool is_theme_dependent(const vesk_core::ThemeColor& color);
bool is_theme_dependent(const std::optional<vesk_core::ThemeColor>& color);
// The fill (a colour or any gradient stop), the border or the shadow.
bool is_theme_dependent(const SurfaceDecoration& decoration);

}  // namespace vesk_toolkit_gtk
