#pragma once
// The theme at start-up and while the application runs: GTK animations
// turned off for scripted runs and reduced motion (and kept off when the
// desktop turns them back on), the style manager and desktop settings
// watched, VESK_THEME, the viewport and list style sheets and the layout
// direction.
//
// While the shell keeps animations off it remembers what the desktop wants,
// and the reduced-motion answer follows that wish rather than the setting
// the shell wrote.

#include <cstdint>
#include <optional>

#include <adwaita.h>

namespace vesk_toolkit_gtk {

// The application's "startup": animations, the tint, the watchers,
// VESK_THEME ("light" or "dark"; anything else leaves the system's
// scheme), the viewport sheet and the default direction.
void theme_startup(AdwApplication* application);

// Sets GTK's default widget direction from the layout direction the core
// holds (`vesk_core::is_rtl`, which the interface's locale decides), in
// both directions.
void apply_layout_direction();

// What the desktop wants for "gtk-enable-animations" while the shell keeps
// animations off; none while the shell leaves them alone.
std::optional<bool> remembered_animation_setting();

// The "notify::gtk-enable-animations" watcher body: ignores the shell's
// own writes; while the shell manages animations remembers the desktop's
// wish and turns them off again; then has the core refresh reduced motion.
void animations_setting_changed();

// Queues one theme refresh on the idle queue (priority 200) unless one is
// queued; any number of changes in one main-loop iteration refresh once.
void schedule_theme_refresh();
// The number of theme refreshes run on this thread (for the tests).
std::uint64_t theme_refresh_count();

// The two list style sheets, each added to the default display once per
// thread; nothing without a display.
void install_list_rows_style_sheet();
void install_list_separators_style_sheet();

}  // namespace vesk_toolkit_gtk
