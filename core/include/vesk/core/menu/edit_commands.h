#pragma once
// The standard edit commands (cut, copy, paste, select all) and history
// commands (undo, redo), routed to two handlers the application installs.
// Commands arrive as menu actions, as application-level events and from
// automation. User-interface thread only.

#include <cstdint>
#include <functional>

namespace vesk_core {

enum class EditCommand : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };
enum class HistoryCommand : std::uint8_t { Undo = 0, Redo = 1 };

// The menu action id of a command, registered on the first request.
std::uint64_t edit_action_id(EditCommand command);
std::uint64_t history_action_id(HistoryCommand command);

// Calls the installed handler with the command byte in a reactive batch;
// nothing without one. The history form answers whether there was one.
void dispatch_edit_command(std::uint8_t command);
bool dispatch_history_command(std::uint8_t command);

// Installing replaces the earlier handler; a handler may replace itself
// while it runs.
void set_edit_command_handler(std::function<void(std::uint8_t)> handler);
void clear_edit_command_handler();
void set_history_command_handler(std::function<void(std::uint8_t)> handler);
void clear_history_command_handler();

}  // namespace vesk_core
