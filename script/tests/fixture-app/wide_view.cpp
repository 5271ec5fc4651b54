// The wide view: one of each input the automation steps drive beyond a
// button and a field. A slider with an undo history, a switch, a drop-down
// picker, a list whose rows reorder, delete and swipe, a tree whose rows
// expand and move, an application menu bar, toolbar items (a toggle, three
// segments, a button), an in-content search field, a label with a context
// menu, a drag and pan surface and a disabled button. Every piece carries a
// declared id.
//
// What the pieces see is printed on standard output ("SLIDER 42", "ROWS
// Bravo Alpha Charlie", "MENU open", ...). After each change an idle
// callback prints what the GTK widgets show ("SCALE 42", "SWITCH 1",
// "DROPDOWN 2", "LIST Bravo Alpha Charlie", "TREE Europe Lisbon Porto Asia",
// "SEARCHENTRY lis"), so a test can compare the two.
#include <gtk/gtk.h>

#include <any>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixture_views.h"
#include "vesk/core/element_id/element_id.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/toolbar/search_fields.h"
#include "vesk/core/toolkit/transfer.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/inputs/picker.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/pieces/nav_toolbar/toolbar_scope.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/pieces/structure/tree_piece.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace {

using vesk_core::ElementId;
using vesk_core::ElementIdDeclaration;
using vesk_reactive::Signal;

// This has to stay constexpr, because the constexpr declarations below are initialised from it.
constexpr const char* kPackage = "vesk-script-fixture";
constexpr ElementIdDeclaration kSlider{"wide_slider", kPackage, "1.0"};
constexpr ElementIdDeclaration kToggle{"wide_toggle", kPackage, "1.0"};
constexpr ElementIdDeclaration kPicker{"wide_picker", kPackage, "1.0"};
constexpr ElementIdDeclaration kList{"wide_list", kPackage, "1.0"};
constexpr ElementIdDeclaration kTree{"wide_tree", kPackage, "1.0"};
constexpr ElementIdDeclaration kSearch{"wide_search", kPackage, "1.0"};
constexpr ElementIdDeclaration kNote{"wide_note", kPackage, "1.0"};
constexpr ElementIdDeclaration kSurface{"wide_surface", kPackage, "1.0"};
constexpr ElementIdDeclaration kDisabled{"wide_disabled", kPackage, "1.0"};
constexpr ElementIdDeclaration kDrop{"wide_drop", kPackage, "1.0"};
// A tree row's id is "wide_place:" and its key: the row steps name rows so.
constexpr ElementIdDeclaration kPlace{"wide_place", kPackage, "1.0", "", 0, true};
// Holds one entry for each of the eleven declarations above. They are constexpr, so they are
// complete before this array is built during static initialisation.
const vesk_core::DeclarationRegistration kRegistrations[] = {
    vesk_core::DeclarationRegistration{kSlider},  vesk_core::DeclarationRegistration{kToggle},
    vesk_core::DeclarationRegistration{kPicker},  vesk_core::DeclarationRegistration{kList},
    vesk_core::DeclarationRegistration{kTree},    vesk_core::DeclarationRegistration{kSearch},
    vesk_core::DeclarationRegistration{kNote},    vesk_core::DeclarationRegistration{kSurface},
    vesk_core::DeclarationRegistration{kDisabled}, vesk_core::DeclarationRegistration{kPlace},
    vesk_core::DeclarationRegistration{kDrop},
};

// %g keeps six significant digits and drops trailing zeros, so 42.0 becomes "42" and 2.50 becomes
// "2.5". The SLIDER line and the SCALE line both go through here, which lets their texts be
// compared directly. Even a negative value with a three-digit exponent fits well inside the 32
// bytes.
std::string number_text(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", value);
    return buffer;
}

// --- What the GTK widgets show -------------------------------------------------

GtkWidget* widget_for(const ElementIdDeclaration& declaration) {
    // Null means either that no node carries the id or that its node has no native view. Callers
    // pass the result straight on, so find_widget, rows_on_screen and has_native_drop_target each
    // accept null.
    const std::optional<vesk_core::NodeId> node = vesk_core::tree_find_by_element_id(declaration.name);
    if (!node) return nullptr;
    const vesk_core::ViewRef view =
        vesk_core::with_tree([&](vesk_core::ElementTree& tree) { return tree.native_view(*node); });
    return view ? vesk_toolkit_gtk::widget_of(view) : nullptr;
}

// Searches depth first and tests a widget before its children, so the outermost match wins, and
// among siblings the earliest branch. The search is needed because the widget behind an element id
// may be a wrapper around the control that print_native wants to read.
template <typename Test>
GtkWidget* find_widget(GtkWidget* widget, Test test) {
    if (!widget) return nullptr;
    if (test(widget)) return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GtkWidget* found = find_widget(child, test)) return found;
    }
    return nullptr;
}

// The texts of the mapped labels under `widget`, in widget order.
void label_texts(GtkWidget* widget, std::string& out) {
    // An unmapped widget ends its whole branch, which keeps the text of hidden recycled rows out
    // of the result. The widget must not be null here; rows_on_screen checks that before the first
    // call.
    if (!gtk_widget_get_mapped(widget)) return;
    if (GTK_IS_LABEL(widget)) {
        const char* text = gtk_label_get_text(GTK_LABEL(widget));
        // Each text brings its own leading space, so the result can follow a tag directly: " Bravo
        // Alpha" after "LIST" gives "LIST Bravo Alpha". Empty labels are skipped, or they would
        // leave double spaces.
        if (text && *text) out += std::string(" ") + text;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        label_texts(child, out);
    }
}

// The rows of a list view in their order on screen: GTK keeps row widgets
// in model order, but a recycled row may sit hidden among them.
std::string rows_on_screen(GtkWidget* widget) {
    // A null widget yields an empty string, so the printed line is then the bare tag, just as for
    // a list with no visible text.
    std::string out;
    if (widget) label_texts(widget, out);
    return out;
}

// Reads the widgets themselves and never the signals, so its lines are independent evidence next
// to what the effects print. A control that is not found loses its line, while LIST and TREE are
// printed on every run.
gboolean print_native(gpointer) {
    if (GtkWidget* scale = find_widget(widget_for(kSlider), [](GtkWidget* w) { return GTK_IS_RANGE(w); })) {
        fixture::print("SCALE " + number_text(gtk_range_get_value(GTK_RANGE(scale))));
    }
    if (GtkWidget* toggle = find_widget(widget_for(kToggle), [](GtkWidget* w) { return GTK_IS_SWITCH(w); })) {
        fixture::print(std::string("SWITCH ") + (gtk_switch_get_active(GTK_SWITCH(toggle)) ? "1" : "0"));
    }
    if (GtkWidget* drop = find_widget(widget_for(kPicker), [](GtkWidget* w) { return GTK_IS_DROP_DOWN(w); })) {
        // This is a position in the drop-down, not an option's value. With nothing selected GTK
        // returns GTK_INVALID_LIST_POSITION, which prints as 4294967295.
        fixture::print("DROPDOWN " + std::to_string(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop))));
    }
    fixture::print("LIST" + rows_on_screen(widget_for(kList)));
    fixture::print("TREE" + rows_on_screen(widget_for(kTree)));
    if (GtkWidget* drop = find_widget(widget_for(kDrop), [](GtkWidget* w) { return GTK_IS_LABEL(w); })) {
        fixture::print(std::string("DROPLABEL ") + gtk_label_get_text(GTK_LABEL(drop)));
    }
    // GTK's entry widgets are editable too but hand the editing to an inner GtkText. Asking for
    // both types makes the search go past such an outer widget to the GtkText that holds the
    // characters.
    if (GtkWidget* entry = find_widget(widget_for(kSearch), [](GtkWidget* w) { return GTK_IS_EDITABLE(w) && GTK_IS_TEXT(w); })) {
        fixture::print(std::string("SEARCHENTRY ") + gtk_editable_get_text(GTK_EDITABLE(entry)));
    }
    // Removing the source makes each timer fire once; print_native_later adds new timers for the
    // next change.
    return G_SOURCE_REMOVE;
}

// Once the backend has applied the turn's updates and GTK has laid out;
// again a little later, for a loaded machine where the next frame comes
// late (new rows of a list view appear only when it is laid out).
void print_native_later() {
    // Calls are not merged: each one adds two timers, so five effects calling this in one turn
    // give ten full reports. The earlier report may still show the old state, so a reader should
    // wait for the expected line instead of counting lines or trusting the first one.
    g_timeout_add(50, print_native, nullptr);
    g_timeout_add(250, print_native, nullptr);
}

// Whether GTK has a drop target on the widget: the backend attaches a
// GtkDropTargetAsync controller for the core's drop target.
bool has_native_drop_target(GtkWidget* widget) {
    if (!widget) return false;
    // GTK hands over a new reference to the list model, and g_list_model_get_item does the same
    // for each controller. Both are released here, on the early end of the loop as well.
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    bool found = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        // The type is tested before the unref below, while this function still holds its reference
        // to the controller.
        found = GTK_IS_DROP_TARGET_ASYNC(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// "text/plain hello" per representation, line ends written as \r and \n.
std::string payload_text(const vesk_core::TransferPayload& payload) {
    // Every representation adds a bracketed group with a leading space, so the result can follow
    // the drop coordinates directly. Line ends are escaped because a test reads the output line by
    // line: the two lines "a" and "b" separated by a newline come out as [text/plain a\nb] on one
    // line.
    std::string out;
    for (const vesk_core::TransferItem& item : payload.items) {
        for (const vesk_core::TransferRepresentation& representation : item.representations) {
            std::string data;
            for (char c : representation.data.text()) {
                if (c == '\r') data += "\\r";
                else if (c == '\n') data += "\\n";
                else data += c;
            }
            out += " [" + representation.mime + " " + data + "]";
        }
    }
    return out;
}

// --- The pieces ----------------------------------------------------------------

const std::map<std::uint64_t, std::string> kCityNames = {{1, "Alpha"}, {2, "Bravo"}, {3, "Charlie"}, {4, "Delta"}};

std::string names_of(const std::vector<std::uint64_t>& rows) {
    std::string out;
    // at() throws for a key that is not in kCityNames, so the rows signal may hold only the keys 1
    // to 4. The rows {2, 1, 3} give " Bravo Alpha Charlie".
    for (std::uint64_t row : rows) out += " " + kCityNames.at(row);
    return out;
}

// One row of the tree, kept in a flat vector. The parent is named by key, and no parent means a
// top-level row. The order of siblings is their relative order in the vector, which on_move in
// places_tree relies on.
struct Place {
    std::string key;
    std::optional<std::string> parent;
};

void print_places(const std::vector<Place>& places) {
    std::string out = "PLACES";
    // A child prints as "Lisbon<Europe" and a top-level row as "Europe<-", in vector order.
    for (const Place& place : places) out += " " + place.key + "<" + place.parent.value_or("-");
    fixture::print(out);
}

using Rows = vesk_pieces::List<std::uint64_t, std::uint64_t>;
using Places = vesk_pieces::TreePiece<Place>;

// Builds the list over the shared rows signal. A row is its own key, so the values must stay
// unique for a city to be recognised after a move. The callbacks receive positions, not keys, and
// change the order only by setting a whole new vector, which the ROWS effect in build then prints.
Rows rows_list(Signal<std::vector<std::uint64_t>> rows) {
    using namespace vesk_pieces;
    return Rows::of([rows] { return rows.get(); }, [](const std::uint64_t& row) { return row; },
                    [](const Rows::Handle& handle) {
                        return box_piece(Label(Source<std::string>::computed(
                            [handle] { return kCityNames.at(handle.get()); })));
                    })
        .row_height(vesk_core::RowHeight::fixed(32))
        .reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                [rows](std::uint64_t from, std::uint64_t to) mutable {
                                    std::vector<std::uint64_t> now = rows.get_untracked();
                                    // Both positions are checked against the size before the
                                    // removal. That is enough for the insert too: the largest
                                    // allowed target equals the size after the removal, which is
                                    // the end position.
                                    if (from >= now.size() || to >= now.size()) return;
                                    const std::uint64_t moved = now[from];
                                    now.erase(now.begin() + static_cast<std::ptrdiff_t>(from));
                                    // The target counts positions after the removal. Moving 0 to 2
                                    // in {1, 2, 3, 4} first leaves {2, 3, 4} and then gives {2, 3,
                                    // 1, 4}.
                                    now.insert(now.begin() + static_cast<std::ptrdiff_t>(to), moved);
                                    rows.set(now);
                                }),
                            nullptr, true})
        .deletion(RowDelete{Source<std::string>(std::string("Delete")),
                            std::make_shared<const std::function<void(std::uint64_t)>>([rows](std::uint64_t row) mutable {
                                std::vector<std::uint64_t> now = rows.get_untracked();
                                // The argument is a position: 1 in {1, 2, 3, 4} removes Bravo and
                                // leaves {1, 3, 4}. A position past the end changes nothing.
                                if (row >= now.size()) return;
                                now.erase(now.begin() + static_cast<std::ptrdiff_t>(row));
                                rows.set(now);
                            }),
                            nullptr, true})
        .swipe_trailing(std::make_shared<const std::function<std::vector<ListSwipeAction>(std::uint64_t)>>(
            [rows](std::uint64_t row) {
                ListSwipeAction archive;
                archive.label = std::string("Archive");
                // The position is fixed when the actions are built, but the city is looked up when
                // Archive is activated. The bounds check covers a list that has become shorter in
                // between. Archiving only prints; the rows stay as they are.
                archive.activate = std::make_shared<const std::function<void()>>([rows, row] {
                    const std::vector<std::uint64_t> now = rows.get_untracked();
                    if (row < now.size()) fixture::print("SWIPED " + kCityNames.at(now[row]) + " Archive");
                });
                return std::vector<ListSwipeAction>{archive};
            }));
}

// The tree receives the flat vector and learns its nesting from the key and parent functions. Of
// the callbacks here only on_move writes the signal.
Places places_tree(Signal<std::vector<Place>> places) {
    using namespace vesk_pieces;
    return Places(std::make_shared<const std::function<std::vector<Place>()>>([places] { return places.get(); }),
                  std::make_shared<const std::function<std::string(const Place&)>>([](const Place& p) { return p.key; }),
                  std::make_shared<const std::function<std::optional<std::string>(const Place&)>>(
                      [](const Place& p) { return p.parent; }),
                  std::make_shared<const std::function<BoxedPiece(const Places::Handle&)>>([](const Places::Handle& handle) {
                      return box_piece(Label(Source<std::string>::computed([handle] { return handle.key(); })));
                  }))
        .row_height(vesk_core::RowHeight::fixed(32))
        .element_id(std::make_shared<const std::function<ElementId(const std::string&)>>(
            [](const std::string& key) { return ElementId::keyed(kPlace, key); }))
        .reorderable(true)
        .on_expanded_changed(std::make_shared<const std::function<void(const std::string&, bool)>>(
            [](const std::string& key, bool expanded) {
                // Expansion is not part of the places signal, so no PLACES line follows. The
                // effect on the visible rows shows in the later TREE line.
                fixture::print("EXPANDED " + key + " " + (expanded ? "1" : "0"));
                print_native_later();
            }))
        .on_move(std::make_shared<const std::function<void(const TreeMove&)>>([places](const TreeMove& move) mutable {
            // Printed before the key is looked up, so even a move of an unknown key leaves a line.
            // A "-" stands for the top level in the parent's place and for no given index in the
            // last place, as in "MOVED Tokyo Europe 1".
            fixture::print("MOVED " + move.key + " " + move.parent.value_or("-") + " " +
                           (move.index ? std::to_string(*move.index) : std::string("-")));
            std::vector<Place> now = places.get_untracked();
            std::optional<Place> taken;
            for (auto it = now.begin(); it != now.end(); ++it) {
                if (it->key == move.key) {
                    // The row is copied out before erase destroys it, and the loop must stop right
                    // after, because erase invalidates the iterator.
                    taken = *it;
                    now.erase(it);
                    break;
                }
            }
            if (!taken) return;
            // Only the moved row changes. Its children name it by key, so a whole subtree follows:
            // putting Europe under Asia leaves Lisbon and Porto untouched.
            taken->parent = move.parent;
            // Among the new parent's children, the row goes to the asked index.
            std::size_t seen = 0;
            // Taken after the erase, which would have invalidated an earlier end iterator. It
            // stays the insertion point when no index is given or the index is past the last
            // sibling.
            auto at = now.end();
            for (auto it = now.begin(); it != now.end(); ++it) {
                // The counter advances only on rows with the new parent, and the moved row is
                // already gone. For Tokyo to Europe at index 1, Europe is skipped, Lisbon counts
                // as 0 and Porto matches 1, so Tokyo is inserted before Porto: Europe, Lisbon,
                // Tokyo, Porto, Asia.
                if (it->parent == move.parent && move.index && seen++ == *move.index) {
                    at = it;
                    break;
                }
            }
            now.insert(at, *taken);
            places.set(now);
            print_places(now);
            print_native_later();
        }));
}

// The menu bar's entries: "Open" under File and again under Recent, so a
// label alone is ambiguous; "Export" carries an item id.
std::vector<vesk_core::MenuItem> menu_entries() {
    using vesk_core::MenuItem;
    // Each entry's action prints the line given to it and changes nothing else. The two "Open"
    // entries get different lines, so the output tells which of them ran.
    auto item = [](std::string label, std::optional<std::string> id, std::string line) {
        MenuItem::Item entry;
        entry.label = std::move(label);
        entry.id = std::move(id);
        entry.action = vesk_core::register_scoped([line] { fixture::print(line); });
        return MenuItem(entry);
    };
    MenuItem::Submenu recent{"Recent", {item("Open", std::nullopt, "MENU open recent")}, std::nullopt};
    MenuItem::Submenu file{"File",
                           {item("Open", std::nullopt, "MENU open"), MenuItem(recent),
                            item("Export", std::string("wide_export"), "MENU export")},
                           std::nullopt};
    return {MenuItem(file)};
}

std::vector<vesk_pieces::PieceToolbarItem> toolbar_items(Signal<bool> pinned, Signal<std::uint64_t> mode) {
    using namespace vesk_pieces;
    std::vector<PieceToolbarItem> items;
    PieceToolbarItem pin;
    pin.id = "wide_pin";
    pin.label = Source<std::string>(std::string("Pin"));
    // The toggle gets a computed source for reading and the signal itself for writing. It is the
    // same signal that the PINNED effect in build reads.
    pin.kind = ToolbarBoundToggleKind{Source<bool>::computed([pinned] { return pinned.get(); }), pinned};
    items.push_back(std::move(pin));
    PieceToolbarItem segments;
    segments.id = "wide_mode";
    segments.label = Source<std::string>(std::string("Mode"));
    segments.kind = ToolbarSelectionKind{{ToolbarChoice{std::string("List"), std::nullopt}, ToolbarChoice{std::string("Grid"), std::nullopt},
                                          ToolbarChoice{std::string("Map"), std::nullopt}},
                                         vesk_reactive::Binding<std::uint64_t>::from_signal(mode)};
    items.push_back(std::move(segments));
    PieceToolbarItem refresh;
    refresh.id = "wide_refresh";
    refresh.label = Source<std::string>(std::string("Refresh"));
    refresh.handler = std::make_shared<const std::function<void()>>([] { fixture::print("REFRESHED"); });
    items.push_back(std::move(refresh));
    return items;
}

// The build is rvalue-qualified, so a root is used up by it. The order inside matters: signals
// first, then the effects that print them, then the tree, and only then the steps that look nodes
// up by id or need the root node.
class WideRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        using namespace vesk_pieces;
        Signal<double> level(10.0);
        Signal<bool> on(false);
        Signal<int> pick(0);
        Signal<std::vector<std::uint64_t>> rows(std::vector<std::uint64_t>{1, 2, 3, 4});
        Signal<std::vector<Place>> places(
            std::vector<Place>{{"Europe", std::nullopt}, {"Lisbon", "Europe"}, {"Porto", "Europe"}, {"Asia", std::nullopt},
                               {"Tokyo", "Asia"}});
        Signal<std::string> query(std::string{});
        Signal<bool> pinned(false);
        Signal<std::uint64_t> mode(0);
        Signal<std::string> dropped(std::string("Drop here"));

        // The slider's history: every committed value, undone and redone
        // through the core's history commands.
        auto history = std::make_shared<std::vector<double>>(std::vector<double>{10.0});
        // Index of the current value in the history. The effect and the command handler share both
        // through pointers. The history is never empty and the cursor always lies inside it, since
        // it starts at 0 with one value and each change below keeps that true.
        auto cursor = std::make_shared<std::size_t>(0);
        vesk_reactive::Effect::create([level, history, cursor] {
            const double value = level.get();
            fixture::print("SLIDER " + number_text(value));
            // Tells a new value from a restored one. Undo and redo move the cursor before they set
            // the level, so the values are equal then and nothing is recorded. The starting value
            // 10 equals the first entry and adds none either.
            if ((*history)[*cursor] != value) {
                // Cuts off what could still be redone. With {10, 42, 60} and the cursor back on
                // 42, a new value 50 gives {10, 42, 50} and the cursor 2.
                history->resize(*cursor + 1);
                history->push_back(value);
                *cursor = history->size() - 1;
            }
            print_native_later();
        });
        vesk_core::set_history_command_handler([level, history, cursor](std::uint8_t command) mutable {
            // Any command other than Redo is treated as an undo.
            const bool redo = command == static_cast<std::uint8_t>(vesk_core::HistoryCommand::Redo);
            // Redo stops at the newest entry and undo at the oldest. There the command prints
            // nothing and leaves the level alone.
            if (redo ? *cursor + 1 >= history->size() : *cursor == 0) return;
            *cursor = redo ? *cursor + 1 : *cursor - 1;
            fixture::print(std::string(redo ? "REDO " : "UNDO ") + number_text((*history)[*cursor]));
            // Must come after the cursor has moved, or the slider effect would record the restored
            // value as a new one and drop the redo entries.
            level.set((*history)[*cursor]);
        });
        vesk_reactive::Effect::create([on] {
            fixture::print(std::string("TOGGLE ") + (on.get() ? "1" : "0"));
            print_native_later();
        });
        vesk_reactive::Effect::create([pick] {
            fixture::print("PICKED " + std::to_string(pick.get()));
            print_native_later();
        });
        vesk_reactive::Effect::create([rows] {
            fixture::print("ROWS" + names_of(rows.get()));
            print_native_later();
        });
        vesk_reactive::Effect::create([query] {
            fixture::print("SEARCH " + query.get());
            print_native_later();
        });
        // This effect and the next schedule no native report, because print_native reads no
        // toolbar widget.
        vesk_reactive::Effect::create([pinned] { fixture::print(std::string("PINNED ") + (pinned.get() ? "1" : "0")); });
        vesk_reactive::Effect::create([mode] { fixture::print("MODE " + std::to_string(mode.get())); });

        // The values equal the positions in this list, so PICKED and DROPDOWN show the same number
        // for one choice, for example 2 for Train. Reordering the options without renumbering them
        // would break that.
        std::vector<PickerOption<int>> options{{0, std::string("Walk")}, {1, std::string("Bike")}, {2, std::string("Train")}};
        // Builds a fresh set of entries on each call and ignores the coordinates it is given.
        auto note_menu = std::make_shared<const std::function<std::vector<vesk_core::MenuItem>(double, double)>>(
            [](double, double) {
                vesk_core::MenuItem::Item rename;
                rename.label = "Rename";
                rename.action = vesk_core::register_scoped([] { fixture::print("CONTEXT rename"); });
                vesk_core::MenuItem::Item locked;
                locked.label = "Lock";
                locked.enabled = false;
                // The disabled entry still has an action that prints, so an activation that gets
                // through would show up in the output.
                locked.action = vesk_core::register_scoped([] { fixture::print("CONTEXT lock"); });
                return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem(rename), vesk_core::MenuItem(locked)};
            });
        // One handler serves both the drag and the pan registration on the surface and tells them
        // apart by the event's type. Other events are ignored, and for a pan only the horizontal
        // part is printed.
        auto on_drag = std::make_shared<const std::function<void(const vesk_core::NodeEvent&)>>(
            [](const vesk_core::NodeEvent& event) {
                if (const auto* drag = event.get_if<vesk_core::event::Drag>()) {
                    fixture::print("DRAG " + std::to_string(drag->phase) + " " + number_text(drag->dx) + " " +
                                   number_text(drag->dy));
                } else if (const auto* pan = event.get_if<vesk_core::event::Pan>()) {
                    fixture::print("PAN " + std::to_string(pan->phase) + " " + number_text(pan->dx));
                }
            });

        // Building must come before the id lookups below, which find the nodes made here. By row
        // height alone the four cities need 128 of the list's 140, while five fully expanded
        // places need 160, so the tree has to scroll.
        const vesk_core::NodeId root =
            stack(6, 0, Slider(level, 0, 100).step(1).id(ElementId(kSlider)), Toggle(on).id(ElementId(kToggle)),
                  Picker<int>(std::move(options), pick).id(ElementId(kPicker)),
                  rows_list(rows).frame_height(140).id(ElementId(kList)),
                  places_tree(places).frame_height(140).id(ElementId(kTree)),
                  TextField(query).id(ElementId(kSearch)),
                  Label(std::string("Notes")).context_menu(note_menu).id(ElementId(kNote)),
                  Label(std::string("Drag here"))
                      .on_drag(on_drag)
                      .on_gesture(on_drag, vesk_core::GestureKind::Pan)
                      .frame(200, 40)
                      .id(ElementId(kSurface)),
                  Button(std::string("Unavailable")).enabled(false).id(ElementId(kDisabled)),
                  Label(Source<std::string>::computed([dropped] { return dropped.get(); })).id(ElementId(kDrop)))
                .build(parent);

        // Files and text dropped on the label: what arrived is printed and
        // counted into the label.
        if (const auto zone = vesk_core::tree_find_by_element_id(kDrop.name)) {
            auto spec = std::make_shared<vesk_core::DropTargetSpec>();
            spec->accepted = {"text/uri-list", "text/plain"};
            spec->on_drop = [dropped](const vesk_core::DropEvent& event) mutable {
                // A drop of plain text gives a line such as "DROPPED at 10,5 [text/plain hello]".
                fixture::print("DROPPED at " + number_text(event.x) + "," + number_text(event.y) +
                               payload_text(event.payload));
                // Counts the items of this drop alone, with no running total. An item offered in
                // two representations prints two bracketed groups but counts once.
                dropped.set("Dropped " + std::to_string(event.payload.items.size()));
                print_native_later();
                return true;
            };
            spec->on_enter = [](const vesk_core::DropInfo&) { fixture::print("DROP ENTER"); };
            spec->on_leave = [] { fixture::print("DROP LEAVE"); };
            vesk_core::with_tree([&](vesk_core::ElementTree& tree) { tree.enable_drop_target(*zone, spec); });
            // Deferred to the main loop because build has not returned yet, so that the widget and
            // its controller can be in place when they are checked. The lambda captures nothing,
            // which is what lets it convert to a GLib callback.
            g_idle_add(
                [](gpointer) -> gboolean {
                    fixture::print(std::string("DROPTARGET ") + (has_native_drop_target(widget_for(kDrop)) ? "1" : "0"));
                    return G_SOURCE_REMOVE;
                },
                nullptr);
        }

        // The search field answers window-level search commands; what it
        // is told shows in the entry as typing would.
        if (const auto field = vesk_core::tree_find_by_element_id(kSearch.name)) {
            vesk_core::register_search_field(*field);
            // A changed search text is written to the signal the text field is bound to, so it
            // reaches the entry and the SEARCH effect by the same path as typing. A submitted
            // search is only printed and leaves the query as it is.
            vesk_core::register_event_handler(*field, [query](const vesk_core::NodeEvent& event) mutable {
                if (const auto* changed = event.get_if<vesk_core::event::SearchChanged>()) {
                    query.set(changed->text);
                } else if (const auto* submitted = event.get_if<vesk_core::event::SearchSubmitted>()) {
                    fixture::print("SEARCHED " + submitted->text);
                }
            });
        }
        // Needs the root node and so follows the build. The items get the same pinned and mode
        // signals that the effects above print.
        register_page_toolbar_items(toolbar_items(pinned, mode), root);
        vesk_core::set_app_menu_items(menu_entries());
        return root;
    }
};

// The name is the value VESK_FIXTURE_VIEW must have to select this view. Only the builder is
// stored at start-up; each call of it makes a new root, as build consumes the one it runs on.
const fixture::FixtureViewRegistration kWide{"wide", [] { return std::make_unique<WideRoot>(); }};

}  // namespace
