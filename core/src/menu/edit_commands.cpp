#include "vesk/core/menu/edit_commands.h"

#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"

namespace vesk_core {
namespace {

CommandHandler copy_handler(vesk_process::BorrowCell<CommandHandler>& cell) { return *cell.borrow(); }

// The copy keeps the handler alive while it runs, even if it replaces
// itself; the cell is free again before it is called.
bool dispatch(vesk_process::BorrowCell<CommandHandler>& cell, std::uint8_t command) {
    CommandHandler handler = copy_handler(cell);
    if (!handler) return false;
    core_state().reactive.batch([&] { (*handler)(command); });
    return true;
}

// The old handler is moved out and goes only once the cell is free again:
// what it holds may install or clear a handler as it is destroyed.
void replace_handler(vesk_process::BorrowCell<CommandHandler>& cell, CommandHandler handler) {
    CommandHandler old = std::exchange(*cell.borrow_mut(), std::move(handler));
}

}  // namespace

std::uint64_t edit_action_id(EditCommand command) {
    const auto index = static_cast<std::size_t>(command);
    CoreState& state = core_state();
    if (state.commands.edit_action_ids[index] == 0) {
        state.commands.edit_action_ids[index] =
            register_menu_action([byte = static_cast<std::uint8_t>(command)] { dispatch_edit_command(byte); });
    }
    return state.commands.edit_action_ids[index];
}

std::uint64_t history_action_id(HistoryCommand command) {
    const auto index = static_cast<std::size_t>(command);
    CoreState& state = core_state();
    if (state.commands.history_action_ids[index] == 0) {
        state.commands.history_action_ids[index] =
            register_menu_action([byte = static_cast<std::uint8_t>(command)] { dispatch_history_command(byte); });
    }
    return state.commands.history_action_ids[index];
}

void dispatch_edit_command(std::uint8_t command) { dispatch(core_state().commands.edit_handler, command); }

bool dispatch_history_command(std::uint8_t command) {
    return dispatch(core_state().commands.history_handler, command);
}

void set_edit_command_handler(std::function<void(std::uint8_t)> handler) {
    replace_handler(core_state().commands.edit_handler,
                    std::make_shared<const std::function<void(std::uint8_t)>>(std::move(handler)));
}
void clear_edit_command_handler() { replace_handler(core_state().commands.edit_handler, nullptr); }

void set_history_command_handler(std::function<void(std::uint8_t)> handler) {
    replace_handler(core_state().commands.history_handler,
                    std::make_shared<const std::function<void(std::uint8_t)>>(std::move(handler)));
}
void clear_history_command_handler() { replace_handler(core_state().commands.history_handler, nullptr); }

}  // namespace vesk_core
