#pragma once
// Tree access functions for windows, monitors and the application.

#include <optional>
#include <vector>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

struct MenuItem;

bool tree_toggle_pane(NodeId node);
bool tree_native_back();
// A scripted key press handed to the backend's own keyboard handling
// (ElementTree::deliver_key); whether the backend took it.
bool tree_deliver_key(std::optional<NodeId> node, const KeyInput& key);
void tree_window_resized(NodeId node, double width, double height);
void tree_set_window_state(NodeId node, WindowStateRequest request);
void tree_close_window(NodeId node);
// Hands the rebuilt application menu model to the tree.
void tree_set_menu_model(const std::vector<MenuItem>& menus);
void tree_hold_application(bool hold);
void tree_quit();
void tree_remove_window(NodeId node);
// Forgets the window and removes its root node, in one access.
void tree_detach_window(NodeId node);
std::vector<MonitorRecord> tree_monitors();
bool tree_lifecycle_supported(std::uint8_t phase);
CapSupport tree_support(Cap cap);
// The backend's monitors, or one monitor "0" sized like the main root.
std::vector<MonitorRecord> monitors_or_fallback();

}  // namespace vesk_core
