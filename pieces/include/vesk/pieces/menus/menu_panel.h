#pragma once
// The context-menu panel: the pieces' own form of a node's context menu.
// When the target node reports a context-menu request (node event 21), the
// menu builder is called with the request's first point; a non-empty answer
// is stored with the second point and a floating panel of rows (labels,
// dividers, padding) is presented at that point, kept inside the host's
// frame. Tapping an enabled row with an action closes the panel and
// dispatches the action through the core's menu registry; tapping the
// backdrop closes it.
//
// Row ids: an entry's own element id, else "vesk_menu_item:{n}", where n
// counts the items (not headings or separators) of one presentation in
// display order from 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/core/menu/menu_item.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/layout/two_pane.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

using MenuPanelBuilder = std::shared_ptr<const std::function<std::vector<vesk_core::MenuItem>(double, double)>>;
using PresentedPage = vesk_reactive::Signal<std::optional<std::string>>;

inline constexpr std::string_view kMenuPage = "menu";
inline constexpr double kMenuRowWidth = 220.0;
inline constexpr double kMenuRowInset = 12.0;

// The prefixed title of an item: check state 1 with a check mark and an EN
// SPACE, 0 with two EN SPACEs, 2 unchanged.
std::string menu_row_title(const std::string& title, std::uint8_t checked);

// Appends one row piece per entry, recursing into submenus one inset
// further; `counter` hands out the item numbers.
void menu_rows(const std::vector<vesk_core::MenuItem>& entries, std::uint64_t& counter, PresentedPage page,
               std::vector<BoxedPiece>& rows, double inset);

struct MenuPanelContent {
    BoxedPiece backdrop;
    BoxedPiece panel;
    PanelPosition position;
};
MenuPanelContent menu_panel_content(const std::vector<vesk_core::MenuItem>& entries, std::uint64_t& counter,
                                    PresentedPage page, PanelPosition position);

// Installs the request handler on `target` and builds the panel's dynamic
// host under `parent`; answers the host's node.
NodeId attach_menu_panel(NodeId parent, NodeId target, MenuPanelBuilder builder);

}  // namespace vesk_pieces
