#pragma once
// Ambient values pieces adapt to: per window root, the size classes, the
// safe-area insets and the window-controls record, each a signal created
// under the runtime's root owner on first use; per process or thread, the
// reduced-motion preference and the layout direction.
//
// Width levels: 0 below 600, 1 below 840, 2 below 1200, 3 below 1600, else
// 4. Height levels: 0 below 480, 1 below 900, else 2. NaN is level 0; 255
// means not computed yet.

#include <cstdint>
#include <optional>

#include "vesk/core/core_state.h"
#include "vesk/core/rtl_language.h"

namespace vesk_core {

std::uint8_t width_level(double width);
std::uint8_t height_level(double height);

// The size classes a window root of this size has; the height counts the
// extra height of the first matching height adjustment.
SizeClasses compute_size_class(NodeId root, double width, double height);
// Stores the root's natural size classes; unless forced, makes them the
// effective ones and lays out when they changed. Answers whether the
// effective value changed (true while forced).
bool set_size_class(NodeId root, SizeClasses classes);
// The root's effective size classes, tracked or not.
SizeClasses size_class(NodeId root);
SizeClasses size_class_untracked(NodeId root);
// The effective size classes of the current root (the toolbar's root
// override, else the main root), tracked; 255 levels without a tree.
SizeClasses window_size_class();
// For the main root: forcing keeps the natural value and lays out when the
// effective one changed. Unforcing answers 255 while no natural value is
// known, 0 when it equals the effective one, 1 when it was restored.
bool force_size_class(SizeClasses classes);
std::uint8_t unforce_size_class();
// A closed window's entry and height adjustments.
void forget_ambient_entry(NodeId root);

// The one-shot override when one is pending (it is consumed), else
// VESK_SAFE_AREA_TOP as the top inset, else zero.
SafeArea initial_safe_area();
void set_pending_safe_area(SafeArea insets);
void set_safe_area(NodeId root, SafeArea insets);
SafeArea window_safe_area();
// Never set in this system.
std::optional<SafeArea> safe_area_override();
// Always the empty record (state 2) here; tracked.
WindowControls window_controls(NodeId root);

// True when VESK_TEST_FAST or else VESK_REDUCE_MOTION is exactly "1" (read
// once per process), else the backend's answer last refreshed.
bool reduce_motion();
// Caches the backend's reduced-motion setting; nothing without a tree.
void refresh_reduce_motion();

// The layout direction: the cached one, else VESK_LOCALE's language.
bool is_rtl();
void set_rtl(bool right_to_left);

}  // namespace vesk_core
