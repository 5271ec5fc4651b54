#pragma once
// The backend's fixed capability answers and its run-time probes.

#include "vesk/core/toolkit/cap.h"

namespace vesk_toolkit_gtk {

// The table without the probes: Announce, TransparentWindow and StatusItem
// answer Unsupported here.
vesk_core::CapSupport fixed_support(std::uint8_t code);

// Whether the running GTK exports gtk_accessible_announce.
bool announce_available();
// The status-item answer is status_item_supported (shell/tray.h).

}  // namespace vesk_toolkit_gtk
