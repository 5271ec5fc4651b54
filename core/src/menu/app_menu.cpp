// The application menu bar: what the backend shows and what automation's
// menu step searches come from the same entries.

#include <utility>
#include <vector>

#include "vesk/core/core_state.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

void set_app_menu_items(std::vector<MenuItem> entries) {
    // The backend composes the bar with the same layout; the model keeps
    // that composition so role items of the standard menus are found too.
    *core_state().menus.app_menu.borrow_mut() = compose_menu_bar(MenuLayout::Layout1, entries);
    with_tree([&](ElementTree& tree) { tree.set_app_menu(entries); });
}

}  // namespace vesk_core
