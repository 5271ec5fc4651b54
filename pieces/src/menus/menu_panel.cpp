/*
 * Shows a menu as a floating panel built from ordinary pieces, opened by an event on a target
 * node. The event handler asks the builder for entries, stores them with a position in a shared
 * cell, and only then raises a request counter and sets the presented page. A dynamic value under
 * the parent node watches the counter and the page, and builds the panel from a copy of the cell.
 * A tap on an enabled row or on the backdrop clears the page, which leaves the dynamic value
 * without content.
 */
#include "vesk/pieces/menus/menu_panel.h"

#include <bit>
#include <utility>

#include "vesk/core/menu/menus.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/progress.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {
namespace {

constexpr std::uint64_t kRowStyle = 6;
constexpr std::string_view kCheckPrefix = "\xE2\x9C\x93\xE2\x80\x82";    // U+2713 U+2002
// An en space stands where the check mark would be, so that unchecked titles line up roughly with
// checked ones.
constexpr std::string_view kUncheckedPrefix = "\xE2\x80\x82\xE2\x80\x82";  // U+2002 U+2002

const vesk_core::ThemeColor kTransparent = vesk_core::ThemeColor::fixed(vesk_core::Color{0, 0, 0, 0});

// What the latest accepted request asked for. The event handler replaces both fields together, and
// the panel's builder copies them out.
struct PanelState {
    std::vector<vesk_core::MenuItem> entries;
    PanelPosition position;
};

// The id is moved out on the first call, so the callback serves one node only.
NodeCallback element_id_of(std::string id) {
    return [id = std::move(id)](NodeId node) mutable { vesk_core::tree_set_element_id(node, std::move(id)); };
}

// A wrapped row label, padded by 5 above and below and `inset` at both
// ends, 220 wide.
auto row_label(std::string text, double inset) {
    return Label(std::move(text), kRowStyle).wrap().padding(EdgeInsets{5.0, inset, 5.0, inset}).frame_width(kMenuRowWidth);
}

// Closing only empties the page. The entries stay in the panel's state until the next request
// replaces them.
void close_panel(const PresentedPage& page) { page.set(std::nullopt); }

}  // namespace

// A value other than 0 or 1 leaves the title bare, for an item that has no check state: "Wrap"
// becomes a check mark, an en space and "Wrap" for 1, two en spaces and "Wrap" for 0, and stays
// "Wrap" for 2.
std::string menu_row_title(const std::string& title, std::uint8_t checked) {
    if (checked == 1) return std::string(kCheckPrefix) + title;
    if (checked == 0) return std::string(kUncheckedPrefix) + title;
    return title;
}

// Appends the rows depth first, so a submenu appears opened out below its title instead of as a
// second panel. The counter goes by reference through the recursion, which keeps the numbers in
// the ids distinct: item A, a submenu holding B, then item C get 0, 1 and 2.
void menu_rows(const std::vector<vesk_core::MenuItem>& entries, std::uint64_t& counter, PresentedPage page,
               std::vector<BoxedPiece>& rows, double inset) {
    for (const vesk_core::MenuItem& entry : entries) {
        if (const vesk_core::MenuItem::Item* item = entry.item()) {
            // The number is used up even when the item brings its own id, so the generated ids
            // depend on an item's place and not on which of its neighbours are named.
            const std::uint64_t number = counter++;
            std::string id = item->id ? *item->id
                                      : std::string(vesk_core::ElementId::keyed(ids::kVeskMenuItem, std::to_string(number)).text());
            auto row = row_label(menu_row_title(item->label, item->checked), inset);
            if (item->enabled && item->action != 0) {
                // Copied out because the tap handler outlives the entries, which the panel's
                // builder holds only while it builds.
                const std::uint64_t action = item->action;
                rows.push_back(box_piece(std::move(row)
                                             .background(kTransparent)
                                             .on_tap([page, action] {
                                                 // Closing comes first: if the action sets the page
                                                 // again, a later close would undo it.
                                                 close_panel(page);
                                                 vesk_core::dispatch_menu_action(action);
                                             })
                                             .with_on_built(element_id_of(std::move(id)))));
            } else {
                // A disabled item, or one whose action is 0, is faded and gets no tap handler, but
                // it still has its id.
                rows.push_back(box_piece(std::move(row).opacity(0.45).with_on_built(element_id_of(std::move(id)))));
            }
        } else if (const vesk_core::MenuItem::Submenu* submenu = entry.submenu()) {
            rows.push_back(box_piece(row_label(submenu->title, inset).opacity(0.55)));
            // Each level adds one kMenuRowInset at both ends: top rows have one, rows of a submenu
            // two. The submenu's title takes no number.
            menu_rows(submenu->entries, counter, page, rows, inset + kMenuRowInset);
        } else {
            rows.push_back(box_piece(Divider(DividerAxis::Horizontal).padding(EdgeInsets{4.0, 0.0, 4.0, 0.0})));
        }
    }
}

MenuPanelContent menu_panel_content(const std::vector<vesk_core::MenuItem>& entries, std::uint64_t& counter,
                                    PresentedPage page, PanelPosition position) {
    std::vector<BoxedPiece> rows;
    menu_rows(entries, counter, page, rows, kMenuRowInset);
    BoxedPiece panel = box_piece(Container<std::vector<BoxedPiece>>(std::move(rows), 0.0, 0)
                                     .padding(EdgeInsets{5.0, 0.0, 5.0, 0.0})
                                     .background([] {
                                         // A function instead of a fixed paint, so that dark or
                                         // light is decided when it runs.
                                         return vesk_core::Paint::solid(vesk_core::ThemeColor::fixed(
                                             vesk_core::is_dark() ? vesk_core::Color{0.22, 0.22, 0.24, 1.0}
                                                                  : vesk_core::Color{0.97, 0.97, 0.97, 1.0}));
                                     })
                                     .style(8.0));
    // A tap here closes the panel without dispatching an action.
    BoxedPiece backdrop = box_piece(EmptyPiece().background(kTransparent).on_tap([page] { close_panel(page); }));
    return MenuPanelContent{std::move(backdrop), std::move(panel), position};
}

NodeId attach_menu_panel(NodeId parent, NodeId target, MenuPanelBuilder builder) {
    const vesk_reactive::Signal<bool> opened(false);
    const PresentedPage page(std::nullopt);
    // Counts the requests, so that one made while the panel is open builds
    // the panel again with its own entries and place.
    const vesk_reactive::Signal<std::uint64_t> requests(std::uint64_t{0});
    auto state = std::make_shared<vesk_process::BorrowCell<PanelState>>();

    vesk_core::register_event_handler(target, [builder, state, opened, page, requests](const vesk_core::NodeEvent& event) {
        const auto* request = event.get_if<vesk_core::event::Kind21>();
        if (!request) return;
        // Two points as the bits of four doubles: the builder's arguments,
        // then where the panel goes.
        const auto at = [&](std::size_t i) { return std::bit_cast<double>(request->values[i]); };
        std::vector<vesk_core::MenuItem> entries = (*builder)(at(0), at(1));
        // An empty menu changes nothing: a closed panel stays closed, and an open one keeps its
        // entries and place.
        if (entries.empty()) return;
        {
            // The block ends the mutable borrow before the signals are set, since setting them can
            // run the builder below, which borrows the same cell.
            auto held = state->borrow_mut();
            held->entries = std::move(entries);
            held->position = PanelPosition{at(2), at(3)};
        }
        opened.set(true);
        requests.update([](std::uint64_t& n) { ++n; });
        page.set(std::string(kMenuPage));
    });

    // The request shown while the page is the menu's; none while closed.
    return DynamicValue<std::uint64_t>::of(
               [page, requests]() -> std::optional<std::uint64_t> {
                   // Read ahead of the page test, so that both signals are tracked even when the
                   // result is empty.
                   const std::uint64_t request = requests.get();
                   if (page.get() != std::optional<std::string>(std::string(kMenuPage))) return std::nullopt;
                   return request;
               },
               [state, page](const std::uint64_t&) -> BoxedPiece {
                   // The borrow ends with this statement, so the cell is free while the pieces are
                   // built.
                   PanelState copy = *state->borrow();
                   // Numbering starts again at 0 for each build, so the same entries get the same
                   // generated ids.
                   std::uint64_t counter = 0;
                   MenuPanelContent content = menu_panel_content(copy.entries, counter, page, copy.position);
                   return box_piece(FloatingPanel(std::move(content.backdrop), std::move(content.panel),
                                                  std::make_shared<PanelPosition>(content.position)));
               })
        .build(parent);
}

}  // namespace vesk_pieces
