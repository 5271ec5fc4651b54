// Navigation containers, their pages and the navigation menu's list.
#include "vesk/toolkit_gtk/navigation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "controls/locale_text.h"
#include "key_routing.h"
#include "navigation_ops.h"
#include "paned_handles.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "windows.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/process/numeric.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::NodeEvent;
using namespace detail;

namespace detail {
namespace {
void focus_past_list(GtkWidget* list, GtkDirectionType direction);
}  // namespace
}  // namespace detail

namespace {

constexpr int kSidebarMinimum = 160;
constexpr int kDetailMinimum = 200;
constexpr int kSidebarLimit = 400;
constexpr int kContentLimit = 560;

GtkWidget* pane_cell() {
    GtkWidget* cell = vesk_cell_new();
    vesk_cell_set_pane_mode(cell, true);
    return cell;
}

int minimum_width(GtkWidget* widget) {
    int minimum = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    return minimum;
}

int request_width(GtkWidget* widget) {
    int width = 0;
    gtk_widget_get_size_request(widget, &width, nullptr);
    return std::max(width, 0);
}

// "p" and a decimal n of 1 or more, with an optional "+" after the "p".
std::optional<std::uint64_t> page_number(const char* name) {
    if (name == nullptr) return std::nullopt;
    std::string_view text(name);
    if (text.empty() || text.front() != 'p') return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
    return n;
}

// --- Three-pane split ---------------------------------------------------------------

// Whether the focus has no place a person chose: none, a pane divider (GTK
// hands the focus to the nearest focusable ancestor of a widget it hides)
// or the hidden sidebar.
bool focus_is_stray(const ThreePaneRecord& p, GtkWidget* focus) {
    if (focus == nullptr || focus == p.outer_paned || focus == p.inner_paned) return true;
    return gtk_widget_is_ancestor(focus, p.sidebar_cell) && !gtk_widget_get_visible(p.sidebar_cell);
}

struct ContentFocus {
    std::weak_ptr<NavContainerRecord> record;
    int frames = 0;
};

// After a row of the folded sidebar was chosen, or the sidebar hidden, a
// focus left astray goes into the page: its first control in focus order. The chosen page comes in
// on later frames (and may replace the page that was there), so for a few
// frames a focus left astray is moved in again.
void focus_page_content(const std::shared_ptr<NavContainerRecord>& record) {
    GtkWidget* cell = record->three_pane->detail_cell;
    gtk_widget_add_tick_callback(
        cell,
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            return vesk_process::ffi_guard(gboolean(G_SOURCE_REMOVE), [&]() -> gboolean {
                auto* state = static_cast<ContentFocus*>(data);
                auto r = state->record.lock();
                if (!r || !r->three_pane || r->three_pane->sidebar_revealed) return G_SOURCE_REMOVE;
                const ThreePaneRecord& p = *r->three_pane;
                GtkRoot* root = gtk_widget_get_root(widget);
                if (root == nullptr) return G_SOURCE_REMOVE;
                if (focus_is_stray(p, gtk_root_get_focus(root)) && !gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD) &&
                    state->frames >= 11)
                    gtk_root_set_focus(root, nullptr);
                return ++state->frames < 12 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            });
        },
        new ContentFocus{record, 0}, [](gpointer data) { delete static_cast<ContentFocus*>(data); });
}


// Every page attached to a column hears of the column's new size.
void report_column(const std::shared_ptr<NavContainerRecord>& record, std::uint8_t column, int width, int height) {
    std::vector<NavPage> pages = record->pages;
    auto& tables = container_tables();
    for (const NavPage& page : pages) {
        if (tables.page_columns.get(page.child).value_or(2) != column) continue;
        emit_node_event(page.node, NodeEvent(vesk_core::event::Resized{double(width), double(height)}));
    }
}

// The room the content column (and a shown middle column) needs beside
// the sidebar; read from the requests, since a hidden column measures 0.
int beside_sidebar_minimum(const ThreePaneRecord& p) {
    return kDetailMinimum + (p.content_shown ? request_width(p.content_cell) + 1 : 0);
}

// A narrow window squeezes the content column below its width (which is
// then not remembered); GTK keeps that column's size as the window grows
// or the sidebar folds away, so after each allocation the column gets back
// as much of its remembered width as leaves the detail column its minimum.
// It is never narrowed here.
void restore_content_width(const std::shared_ptr<NavContainerRecord>& record) {
    if (!record->three_pane || record->three_pane->content_restore_posted) return;
    record->three_pane->content_restore_posted = true;
    std::weak_ptr<NavContainerRecord> weak = record;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        auto r = weak.lock();
        if (!r || !r->three_pane) return;
        ThreePaneRecord& p = *r->three_pane;
        p.content_restore_posted = false;
        if (!p.content_shown || !gtk_widget_get_visible(p.content_cell) || !gtk_widget_get_visible(p.inner_paned))
            return;
        const int room = gtk_widget_get_width(p.inner_paned) - kDetailMinimum - 1;
        const int wanted = std::min(p.content_width, room);
        if (wanted > gtk_paned_get_position(GTK_PANED(p.inner_paned)))
            gtk_paned_set_position(GTK_PANED(p.inner_paned), wanted);
    });
}

// The header bar nearest above `widget`: the first child of the vertical
// box a window frame (or a pushed page) puts it in.
GtkWidget* header_bar_above(GtkWidget* widget) {
    for (GtkWidget* at = gtk_widget_get_parent(widget); at != nullptr; at = gtk_widget_get_parent(at)) {
        if (!GTK_IS_BOX(at)) continue;
        GtkWidget* first = gtk_widget_get_first_child(at);
        if (first != nullptr && ADW_IS_HEADER_BAR(first)) return first;
    }
    return nullptr;
}

// A back button's tooltip and accessible name, in the interface's language
// and again after each switch.
void label_back_button(GtkWidget* back) {
    const auto label = [](GtkWidget* button, const std::string& locale) {
        const std::string text = vesk_localization::tr_args(locale, "vesk_back", {});
        gtk_widget_set_tooltip_text(button, text.c_str());
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
    };
    label(back, interface_locale());
    relabel_on_locale_change(back, label);
}

// A user's back: the newest back handler that takes it, else one level
// back anywhere in the navigation. On an idle, outside GTK's handler.
// A spin button takes the number typed into it only as it loses the focus
// (or on Enter); the back keys and the mouse's back button move no focus,
// and the page gone back from goes with the typed number unreported. The
// focused spin button of `within`'s window takes it first.
void go_back_later(GtkWidget* within) {
    GtkRoot* root = within != nullptr ? gtk_widget_get_root(within) : nullptr;
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    if (GtkWidget* spin = focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_SPIN_BUTTON) : nullptr)
        gtk_spin_button_update(GTK_SPIN_BUTTON(spin));
    post_idle(G_PRIORITY_DEFAULT_IDLE, [] {
        if (!vesk_core::dispatch_back_handlers()) (void)vesk_core::navigate_back();
    });
}

std::shared_ptr<NavContainerRecord> three_pane_of(GtkWidget* outer) {
    if (toolkit_state_if_alive() == nullptr || outer == nullptr) return nullptr;
    auto record = container_tables().nav_containers.get(outer).value_or(nullptr);
    return record && record->three_pane ? record : nullptr;
}

bool hidden_by_cover(GtkWidget* widget);

gboolean toggle_shortcut(GtkWidget* outer, GVariant*, gpointer) {
    return vesk_process::ffi_guard(false, [&] {
        auto record = three_pane_of(outer);
        // Under a cover the sidebar would flip unseen, and the cover close
        // onto a split laid out otherwise than it was left.
        if (!record || hidden_by_cover(outer)) return false;
        // Held down, F9 shows or hides the sidebar once: each repeat would
        // flip it again, and where it ended would be chance.
        constexpr const char* kToggledKey = "vesk-sidebar-toggled-by";
        const std::uint64_t press = key_press_of(outer);
        if (press != 0 && GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(outer), kToggledKey)) == press) return true;
        g_object_set_data(G_OBJECT(outer), kToggledKey, GSIZE_TO_POINTER(press));
        toggle_three_pane_sidebar(record);
        return true;
    });
}

// Escape closes a sidebar shown instead of the content; otherwise the key
// goes on to whoever else wants it.
gboolean escape_shortcut(GtkWidget* outer, GVariant*, gpointer) {
    return vesk_process::ffi_guard(false, [&] {
        auto record = three_pane_of(outer);
        if (!record || !record->three_pane->sidebar_collapsed || !record->three_pane->sidebar_revealed) return false;
        toggle_three_pane_sidebar(record);
        return true;
    });
}

// Whether a cover shown over the widget's window hides the widget: it is
// neither the topmost cover nor inside it. A widget in another window is
// not hidden.
bool hidden_by_cover(GtkWidget* widget) {
    GtkWidget* top = nullptr;
    {
        auto stack = toolkit_state().overlay_stack.borrow();
        if (!stack->empty()) top = stack->back().first;
    }
    if (top == nullptr || top == widget || gtk_widget_is_ancestor(widget, top)) return false;
    return gtk_widget_get_root(top) == gtk_widget_get_root(widget);
}

gboolean back_shortcut(GtkWidget* outer, GVariant*, gpointer) {
    // The keys reach the split wherever the focus is in its window; under a
    // cover a back would move a page nobody sees, and the cover would close
    // onto another page than the one it opened over.
    if (vesk_process::ffi_guard(false, [&] { return hidden_by_cover(outer); })) return false;
    vesk_process::ffi_guard([&] {
        go_back_later(outer);
        // The page gone back from takes the focus with it.
        if (auto record = three_pane_of(outer); record && record->three_pane->sidebar_collapsed)
            focus_page_content(record);
    });
    return true;
}

void add_shortcut(GtkShortcutController* controller, guint key, GdkModifierType modifiers, GtkShortcutFunc action) {
    gtk_shortcut_controller_add_shortcut(
        controller, gtk_shortcut_new(gtk_keyval_trigger_new(key, modifiers), gtk_callback_action_new(action, nullptr, nullptr)));
}

// The menu's list box that holds `focus`, or null.
GtkWidget* menu_list_holding(GtkWidget* focus) {
    GtkWidget* list = focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_LIST_BOX) : nullptr;
    GtkWidget* scrolled = list != nullptr ? gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
    auto menu = scrolled != nullptr ? container_tables().nav_menus.get(scrolled).value_or(nullptr) : nullptr;
    return menu && menu->list_box == list ? list : nullptr;
}

// Tab and Shift+Tab on a divider (F8 puts the focus there) give the focus
// back to where it was, as GTK does, and move on from there. From a
// sidebar row that is past the list, as from the row itself: GTK would move
// to the neighbouring row and select it, opening a page nobody chose.
bool divider_tab(GtkWidget* outer, guint keyval, GdkModifierType state) {
    if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_KP_Tab && keyval != GDK_KEY_ISO_Left_Tab) return false;
    if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0) return false;
    auto record = three_pane_of(outer);
    GtkRoot* root = gtk_widget_get_root(outer);
    if (!record || root == nullptr) return false;
    const ThreePaneRecord& p = *record->three_pane;
    GtkWidget* divider = gtk_root_get_focus(root);
    if (divider == nullptr || (divider != p.outer_paned && divider != p.inner_paned)) return false;
    gboolean unused = FALSE;
    g_signal_emit_by_name(divider, "accept-position", &unused);
    GtkWidget* list = menu_list_holding(gtk_root_get_focus(root));
    // Elsewhere GTK's own Tab moves on from the focus given back.
    if (list == nullptr) return false;
    const bool back = keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0;
    focus_past_list(list, back ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
    return true;
}

// The split's keys, wherever the focus is in its window: F9 shows or hides
// the sidebar, Escape closes a sidebar shown over the content, Alt+Left
// (Alt+Right right to left) and the keyboard's Back key go back; so does
// the mouse's back button over the split.
void install_split_keys(GtkWidget* outer) {
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    auto* controller = GTK_SHORTCUT_CONTROLLER(shortcuts);
    gtk_shortcut_controller_set_scope(controller, GTK_SHORTCUT_SCOPE_GLOBAL);
    add_shortcut(controller, GDK_KEY_F9, GdkModifierType(0), &toggle_shortcut);
    add_shortcut(controller, GDK_KEY_Escape, GdkModifierType(0), &escape_shortcut);
    add_shortcut(controller, gtk_widget_get_direction(outer) == GTK_TEXT_DIR_RTL ? GDK_KEY_Right : GDK_KEY_Left,
                 GDK_ALT_MASK, &back_shortcut);
    add_shortcut(controller, GDK_KEY_Back, GdkModifierType(0), &back_shortcut);
    gtk_widget_add_controller(outer, shortcuts);

    GtkGesture* back_button = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back_button), 8);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back_button), GTK_PHASE_CAPTURE);
    connect_signal<GtkGestureClick*, int, double, double>(back_button, "pressed",
                                                          [](GtkGestureClick* gesture, int, double, double) {
        // A half-height cover leaves part of the split in view; a press
        // there leaves the page under the cover as the back keys do.
        if (hidden_by_cover(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)))) return;
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        go_back_later(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture)));
    });
    gtk_widget_add_controller(outer, GTK_EVENT_CONTROLLER(back_button));
    add_key_handler(outer, GTK_PHASE_CAPTURE,
                    [outer](guint keyval, GdkModifierType state) { return divider_tab(outer, keyval, state); });
}

// Once the split is in a window: the back button of a folded split, first
// in the header bar above it, hidden until a page other than the default
// one shows folded. It leaves the header bar with the split.
void add_folded_back_button(const std::shared_ptr<NavContainerRecord>& record, GtkWidget* outer) {
    ThreePaneRecord& p = *record->three_pane;
    if (p.back_button != nullptr) return;
    GtkWidget* header = header_bar_above(outer);
    if (header == nullptr) return;
    GtkWidget* back = gtk_button_new_from_icon_name("go-previous-symbolic");
    label_back_button(back);
    std::weak_ptr<NavContainerRecord> weak = record;
    std::shared_ptr<GWeakRef> split = share_weak_ref(outer);
    connect_signal<GtkButton*>(back, "clicked", [weak, split](GtkButton*) {
        // The header bar stays in view above a cover, the split under it
        // does not: as with the back keys, a page nobody sees stays.
        auto* shown = static_cast<GtkWidget*>(g_weak_ref_get(split.get()));
        if (shown == nullptr) return;
        const bool hidden = hidden_by_cover(shown);
        if (!hidden) go_back_later(shown);
        g_object_unref(shown);
        if (hidden) return;
        // The button hides on the default page, taking the focus with it.
        if (auto r = weak.lock(); r && r->three_pane) focus_page_content(r);
    });
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), back);
    if (GtkWidget* box = gtk_widget_get_parent(back); box != nullptr && GTK_IS_BOX(box))
        gtk_box_reorder_child_after(GTK_BOX(box), back, nullptr);
    p.back_button = GTK_WIDGET(g_object_ref(back));
    apply_three_pane_sidebar(*record);
}

void remove_folded_back_button(ThreePaneRecord& p) {
    GtkWidget* back = std::exchange(p.back_button, nullptr);
    if (back == nullptr) return;
    for (GtkWidget* at = gtk_widget_get_parent(back); at != nullptr; at = gtk_widget_get_parent(at)) {
        if (ADW_IS_HEADER_BAR(at)) {
            adw_header_bar_remove(ADW_HEADER_BAR(at), back);
            break;
        }
    }
    g_object_unref(back);
}

// The navigation's search field in the content: a search entry above the
// sidebar whose typing reports event 46 and whose Enter reports event 49 on
// the navigation node, as the toolbar's search field reports its own.
GtkWidget* build_search_column(ThreePaneRecord& panes, const vesk_core::NavSearchField& field, std::uint64_t node) {
    GtkWidget* entry = gtk_search_entry_new();
    set_program_text(GTK_EDITABLE(entry), field.text.c_str());
    if (!field.placeholder.empty())
        g_object_set(entry, "placeholder-text", detail::shown_text(field.placeholder).c_str(), nullptr);
    gtk_widget_set_margin_start(entry, 6);
    gtk_widget_set_margin_end(entry, 6);
    gtk_widget_set_margin_top(entry, 6);
    gtk_widget_set_margin_bottom(entry, 6);
    std::shared_ptr<bool> quiet = panes.search_quiet;
    connect_signal<GtkEditable*>(entry, "changed", [quiet, node](GtkEditable* e) {
        if (*quiet) return;
        emit_node_event(node, NodeEvent(vesk_core::event::SearchChanged{gtk_editable_get_text(e)}));
    });
    connect_signal<GtkSearchEntry*>(entry, "activate", [node](GtkSearchEntry* e) {
        emit_node_event(node, NodeEvent(vesk_core::event::SearchSubmitted{gtk_editable_get_text(GTK_EDITABLE(e))}));
    });
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(column), entry);
    gtk_widget_set_vexpand(panes.sidebar_cell, true);
    gtk_box_append(GTK_BOX(column), panes.sidebar_cell);
    panes.search_entry = entry;
    panes.sidebar_column = column;
    return column;
}

GtkWidget* build_three_pane(const std::shared_ptr<NavContainerRecord>& record, const vesk_core::NavProps& props) {
    auto panes = std::make_shared<ThreePaneRecord>();
    if (props.sidebar_width && std::isfinite(*props.sidebar_width) && *props.sidebar_width >= 1)
        panes->sidebar_width = std::min(vesk_process::saturating_cast<int>(std::round(*props.sidebar_width)), kSidebarLimit);
    panes->sidebar_cell = pane_cell();
    gtk_widget_set_overflow(panes->sidebar_cell, GTK_OVERFLOW_HIDDEN);
    gtk_widget_add_css_class(panes->sidebar_cell, "sidebar-pane");
    gtk_widget_set_size_request(panes->sidebar_cell, std::min(kSidebarMinimum, int(panes->sidebar_width)), -1);

    panes->content_cell = pane_cell();
    const double content_minimum = props.content_list ? std::min(props.content_list_width, 220.0) : 220.0;
    gtk_widget_set_size_request(panes->content_cell,
                                std::isnan(content_minimum) ? 0 : vesk_process::saturating_cast<int>(content_minimum), -1);
    panes->content_shown = props.content_list && props.content_shown;
    gtk_widget_set_visible(panes->content_cell, panes->content_shown);

    panes->detail_cell = pane_cell();
    gtk_widget_set_size_request(panes->detail_cell, kDetailMinimum, -1);

    panes->inner_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    auto* inner = GTK_PANED(panes->inner_paned);
    gtk_paned_set_start_child(inner, panes->content_cell);
    gtk_paned_set_end_child(inner, panes->detail_cell);
    gtk_paned_set_resize_start_child(inner, false);
    gtk_paned_set_resize_end_child(inner, true);
    gtk_paned_set_shrink_start_child(inner, false);
    gtk_paned_set_shrink_end_child(inner, false);
    const double width = props.content_list_width;
    const int inner_position =
        props.content_list ? (std::isnan(width) ? 0 : vesk_process::saturating_cast<int>(std::trunc(width))) : 300;
    gtk_paned_set_position(inner, inner_position);
    drag_divider_only_while_shown(panes->inner_paned);
    focus_shown_side_when_hidden(panes->inner_paned);

    panes->outer_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    auto* outer_paned = GTK_PANED(panes->outer_paned);
    GtkWidget* sidebar_side = panes->sidebar_cell;
    if (const auto* search = std::any_cast<vesk_core::NavSearchField>(&props.search))
        sidebar_side = build_search_column(*panes, *search, record->node_id);
    gtk_paned_set_start_child(outer_paned, sidebar_side);
    gtk_paned_set_end_child(outer_paned, panes->inner_paned);
    gtk_paned_set_resize_start_child(outer_paned, false);
    gtk_paned_set_resize_end_child(outer_paned, true);
    gtk_paned_set_shrink_start_child(outer_paned, false);
    gtk_paned_set_shrink_end_child(outer_paned, false);
    gtk_paned_set_position(outer_paned, panes->sidebar_width);
    drag_divider_only_while_shown(panes->outer_paned);
    panes->content_width = inner_position;
    record->three_pane = panes;

    GtkWidget* outer = pane_cell();
    gtk_widget_set_parent(panes->outer_paned, outer);

    std::weak_ptr<NavContainerRecord> weak = record;
    // Folded exactly while the sidebar at its width and the content at its
    // minimum do not fit side by side; a change of either way starts with
    // the content shown.
    vesk_cell_set_size_hook(outer, [weak](int w, int) {
        auto r = weak.lock();
        if (!r || !r->three_pane || w <= 0) return;
        ThreePaneRecord& p = *r->three_pane;
        if (p.content_shown) restore_content_width(r);
        const bool collapsed = w < beside_sidebar_minimum(p) + p.sidebar_width + 1;
        if (collapsed == p.sidebar_collapsed) return;
        // A sidebar shown instead of the content (by the toggle, F9 or the
        // search) stays when the window widens, beside the content, whatever
        // hid it before the split folded: it is what the person last asked
        // for, and it may hold the keyboard focus.
        if (!collapsed && p.sidebar_revealed) p.sidebar_hidden = false;
        p.sidebar_collapsed = collapsed;
        p.sidebar_revealed = false;
        schedule_sidebar_refresh(r);
        // A focus in the sidebar that folds away goes into the page, as when
        // the sidebar is hidden by hand: GTK would leave it on the divider,
        // where no ring shows and the next Tab lands on a row that opens. So
        // does a focus on the divider itself (F8), which folds away with it.
        if (!collapsed) return;
        GtkRoot* root = gtk_widget_get_root(p.outer_paned);
        GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
        GtkWidget* side = gtk_paned_get_start_child(GTK_PANED(p.outer_paned));
        if (focus != nullptr && side != nullptr &&
            (focus == side || focus == p.outer_paned || gtk_widget_is_ancestor(focus, side)))
            focus_page_content(r);
    });
    install_split_keys(outer);
    connect_signal<GtkWidget*>(outer, "map", [weak](GtkWidget* widget) {
        if (auto r = weak.lock(); r && r->three_pane) add_folded_back_button(r, widget);
    });
    connect_signal<GtkWidget*>(outer, "destroy", [weak](GtkWidget*) {
        if (auto r = weak.lock(); r && r->three_pane) remove_folded_back_button(*r->three_pane);
    });
    const std::pair<GtkWidget*, std::uint8_t> columns[] = {
        {panes->sidebar_cell, 0}, {panes->content_cell, 1}, {panes->detail_cell, 2}};
    for (auto [cell, column] : columns) {
        auto last = std::make_shared<std::pair<int, int>>(0, 0);
        vesk_cell_set_size_hook(cell, [weak, column = column, last](int w, int h) {
            if (w <= 0 || h <= 0 || *last == std::pair{w, h}) return;
            *last = {w, h};
            if (auto r = weak.lock()) report_column(r, column, w, h);
        });
    }

    connect_signal<GObject*, GParamSpec*>(panes->outer_paned, "notify::position", [weak](GObject* object, GParamSpec*) {
        auto r = weak.lock();
        if (!r || !r->three_pane) return;
        ThreePaneRecord& p = *r->three_pane;
        const int position = gtk_paned_get_position(GTK_PANED(object));
        if (position > kSidebarLimit) {
            std::weak_ptr<NavContainerRecord> later = r;
            post_idle(G_PRIORITY_DEFAULT_IDLE, [later] {
                if (auto again = later.lock(); again && again->three_pane)
                    gtk_paned_set_position(GTK_PANED(again->three_pane->outer_paned), kSidebarLimit);
            });
            return;
        }
        if (position < kSidebarMinimum || p.sidebar_hidden || p.sidebar_collapsed) return;
        if (position + minimum_width(p.inner_paned) + 1 < gtk_widget_get_width(p.outer_paned))
            p.sidebar_width = position;
    });
    connect_signal<GObject*, GParamSpec*>(panes->inner_paned, "notify::position", [weak](GObject* object, GParamSpec*) {
        auto r = weak.lock();
        if (!r || !r->three_pane) return;
        ThreePaneRecord& p = *r->three_pane;
        const int position = gtk_paned_get_position(GTK_PANED(object));
        const int limit = std::max(p.content_width, kContentLimit);
        if (position > limit) {
            std::weak_ptr<NavContainerRecord> later = r;
            post_idle(G_PRIORITY_DEFAULT_IDLE, [later, limit] {
                if (auto again = later.lock(); again && again->three_pane)
                    gtk_paned_set_position(GTK_PANED(again->three_pane->inner_paned), limit);
            });
            return;
        }
        if (!p.content_shown || position < request_width(p.content_cell)) return;
        if (position + kDetailMinimum + 1 < gtk_widget_get_width(p.inner_paned)) p.content_width = position;
    });
    record->kind = NavKind::ThreePane;
    record->sidebar_shown = true;
    return outer;
}

// --- View stack ---------------------------------------------------------------------------

GtkWidget* build_view_stack(const std::shared_ptr<NavContainerRecord>& record) {
    ViewStackData stack;
    stack.stack = ADW_VIEW_STACK(adw_view_stack_new());
    gtk_widget_set_vexpand(GTK_WIDGET(stack.stack), true);
    GtkWidget* switcher = adw_view_switcher_new();
    adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
    adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), stack.stack);
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(switcher, 6);
    gtk_widget_set_margin_bottom(switcher, 6);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), switcher);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(stack.stack));
    FlagCell flag = record->programmatic;
    NodeCell menu_node = stack.menu_node;
    connect_signal<GObject*, GParamSpec*>(stack.stack, "notify::visible-child-name",
                                          [flag, menu_node](GObject* object, GParamSpec*) {
        if (*flag) return;
        const std::uint64_t target = *menu_node;
        if (target == 0) return;
        auto n = page_number(adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(object)));
        if (!n) return;
        emit_node_event(target, NodeEvent(vesk_core::event::Selected{*n - 1}));
    });
    record->view_stack = std::move(stack);
    record->kind = NavKind::ViewStack;
    return box;
}

// --- Page stack -------------------------------------------------------------------------------

bool is_leaving(const PageStackState& stack, GtkWidget* page) {
    return std::find(stack.leaving.begin(), stack.leaving.end(), page) != stack.leaving.end();
}

// The pages still on the stack (those no back navigation left), bottom first.
std::vector<GtkWidget*> staying_pages(const NavContainerRecord& record, const PageStackState& stack) {
    std::vector<GtkWidget*> out;
    for (const NavPage& page : record.pages)
        if (page.navigation_page && !is_leaving(stack, page.navigation_page)) out.push_back(page.navigation_page);
    return out;
}

void update_back_navigation(const NavContainerRecord& record, PageStackState& stack) {
    const std::vector<GtkWidget*> pages = staying_pages(record, stack);
    const bool can = pages.size() > 1 && !stack.blocked[pages.back()];
    adw_leaflet_set_can_navigate_back(stack.leaflet, can);
}

// Drops the pages a back navigation left, once no transition shows them.
// A dropped page leaves the record too, with the page container parenting
// keeps for its child, so that the child's later detach finds nothing of
// what was destroyed here.
void drop_leaving_pages(PageStackState& stack) {
    std::vector<GtkWidget*> leaving = std::exchange(stack.leaving, {});
    auto record = stack.record.lock();
    auto& tables = container_tables();
    for (GtkWidget* page : leaving) {
        stack.blocked.erase(page);
        if (gtk_widget_get_parent(page) != GTK_WIDGET(stack.leaflet)) continue;
        std::vector<void*> held;
        tables.navigation_view_pages.for_each([&](void* child, GtkWidget* container) {
            if (container != nullptr && (container == page || gtk_widget_is_ancestor(container, page)))
                held.push_back(child);
        });
        for (void* child : held) (void)tables.navigation_view_pages.take(child);
        if (record)
            std::erase_if(record->pages, [page](const NavPage& p) { return p.navigation_page == page; });
        adw_leaflet_remove(stack.leaflet, page);
    }
}

void drop_when_settled(const std::shared_ptr<PageStackState>& stack) {
    if (adw_leaflet_get_child_transition_running(stack->leaflet)) return;
    std::weak_ptr<PageStackState> weak = stack;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto s = weak.lock(); s && !adw_leaflet_get_child_transition_running(s->leaflet)) drop_leaving_pages(*s);
    });
}

// A later page's header gets the back button.
void add_back_button(GtkWidget* page, AdwLeaflet* leaflet) {
    if (!GTK_IS_BOX(page)) return;
    GtkWidget* header = gtk_widget_get_first_child(page);
    if (header == nullptr || !ADW_IS_HEADER_BAR(header)) return;
    GtkWidget* back = gtk_button_new_from_icon_name("go-previous-symbolic");
    label_back_button(back);
    connect_signal<GtkButton*>(back, "clicked", [leaflet](GtkButton*) {
        // A half-height cover leaves the page's header bar in view; the
        // page under the cover stays, as with the back keys.
        if (hidden_by_cover(GTK_WIDGET(leaflet))) return;
        if (adw_leaflet_get_can_navigate_back(leaflet)) adw_leaflet_navigate(leaflet, ADW_NAVIGATION_DIRECTION_BACK);
    });
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), back);
}

GtkWidget* build_page_stack(const std::shared_ptr<NavContainerRecord>& record) {
    auto stack = std::make_shared<PageStackState>();
    stack->record = record;
    stack->leaflet = ADW_LEAFLET(adw_leaflet_new());
    adw_leaflet_set_can_unfold(stack->leaflet, false);
    adw_leaflet_set_can_navigate_back(stack->leaflet, false);
    GtkWidget* view = GTK_WIDGET(stack->leaflet);
    std::weak_ptr<NavContainerRecord> weak = record;
    std::weak_ptr<PageStackState> weak_stack = stack;
    // Parenting pushes with the programmatic flag raised and records the
    // page afterwards.
    record->navigation.view = view;
    record->navigation.push = [weak, weak_stack](GtkWidget* page, const std::string&) -> GtkWidget* {
        auto r = weak.lock();
        auto s = weak_stack.lock();
        if (!r || !s || page == nullptr) return nullptr;
        if (!staying_pages(*r, *s).empty()) add_back_button(page, s->leaflet);
        adw_leaflet_append(s->leaflet, page);
        adw_leaflet_set_visible_child(s->leaflet, page);
        // The page joins the record after this returns: count it already.
        const std::vector<GtkWidget*> below = staying_pages(*r, *s);
        adw_leaflet_set_can_navigate_back(s->leaflet, !below.empty());
        return page;
    };
    connect_signal<GObject*, GParamSpec*>(view, "notify::visible-child", [weak, weak_stack](GObject*, GParamSpec*) {
        auto r = weak.lock();
        auto s = weak_stack.lock();
        if (!r || !s || *r->programmatic) return;
        GtkWidget* visible = adw_leaflet_get_visible_child(s->leaflet);
        const std::vector<GtkWidget*> pages = staying_pages(*r, *s);
        auto at = std::find(pages.begin(), pages.end(), visible);
        if (at == pages.end() || std::next(at) == pages.end()) return;
        for (auto it = std::next(at); it != pages.end(); ++it) s->leaving.push_back(*it);
        update_back_navigation(*r, *s);
        drop_when_settled(s);
        emit_node_event(r->node_id, NodeEvent(vesk_core::event::BackRequested{true}));
    });
    // The focus may stay in a page when a cover comes over the stack; the
    // keys the stack goes back with then stay off it, so that the cover
    // closes onto the page it was opened over.
    add_key_handler(view, GTK_PHASE_CAPTURE, [view](guint keyval, GdkModifierType state) {
        const bool alt_arrow = (keyval == GDK_KEY_Left || keyval == GDK_KEY_Right) && (state & GDK_ALT_MASK) != 0;
        if (!alt_arrow && keyval != GDK_KEY_Back) return false;
        return hidden_by_cover(view);
    });
    // The mouse's back button likewise: a half-height cover leaves the top
    // of the page in view. Claimed here, the press does not reach the
    // stack's own handling of it, which is also why the stack goes back
    // here itself: that handling lets presses go that follow another soon
    // (a second back, a back right after a click in the page), so every
    // other back was lost. Each press goes back once, as a user's back; on
    // the root page, or a top page that may not be left, the press goes on.
    GtkGesture* back_press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(back_press), 8);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(back_press), GTK_PHASE_CAPTURE);
    connect_signal<GtkGestureClick*, int, double, double>(
        back_press, "pressed", [view, weak_stack](GtkGestureClick* gesture, int, double, double) {
            if (hidden_by_cover(view)) {
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                return;
            }
            auto s = weak_stack.lock();
            if (!s || !adw_leaflet_get_can_navigate_back(s->leaflet)) return;
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            adw_leaflet_navigate(s->leaflet, ADW_NAVIGATION_DIRECTION_BACK);
        });
    gtk_widget_add_controller(view, GTK_EVENT_CONTROLLER(back_press));
    // Escape over a stack that can go back asks the view to go back. The
    // view answers with its own pop, so the stack does not move here; on
    // the root page, or a top page that may not be left, the key goes on.
    // Held down, the key goes back once: its repeats would leave every page
    // down to the root and then reach whatever is around the stack.
    const auto went_back = std::make_shared<std::uint64_t>(0);
    add_key_handler(view, GTK_PHASE_BUBBLE, [weak, weak_stack, view, went_back](guint keyval, GdkModifierType state) {
        constexpr auto held = GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);
        if (keyval != GDK_KEY_Escape || (state & held) != 0) return false;
        const std::uint64_t press = key_press_of(view);
        if (press != 0 && press == *went_back) return true;
        auto r = weak.lock();
        auto s = weak_stack.lock();
        if (!r || !s || !adw_leaflet_get_can_navigate_back(s->leaflet)) return false;
        *went_back = press;
        emit_node_event(r->node_id, NodeEvent(vesk_core::event::BackRequested{false}));
        return true;
    });
    connect_signal<GObject*, GParamSpec*>(view, "notify::child-transition-running", [weak_stack](GObject*, GParamSpec*) {
        auto s = weak_stack.lock();
        if (s && !adw_leaflet_get_child_transition_running(s->leaflet)) drop_leaving_pages(*s);
    });
    auto& state = toolkit_state();
    purge_when_finalized(G_OBJECT(view));
    state.page_stacks.insert(view, stack);
    record->kind = NavKind::NavigationView;
    return view;
}

}  // namespace

namespace detail {

std::shared_ptr<PageStackState> page_stack_state_of(GtkWidget* leaflet) {
    auto* state = toolkit_state_if_alive();
    if (state == nullptr || leaflet == nullptr) return nullptr;
    return state->page_stacks.get(leaflet).value_or(nullptr);
}

void page_stack_pop(NavContainerRecord& record) {
    auto stack = page_stack_state_of(record.navigation.view);
    if (!stack) return;
    // A top page a user's back already left is not popped twice.
    const std::vector<GtkWidget*> pages = staying_pages(record, *stack);
    if (pages.size() < 2) return;
    stack->leaving.push_back(pages.back());
    {
        *record.programmatic = true;
        adw_leaflet_set_visible_child(stack->leaflet, pages[pages.size() - 2]);
        *record.programmatic = false;
    }
    update_back_navigation(record, *stack);
    if (!adw_leaflet_get_child_transition_running(stack->leaflet)) drop_leaving_pages(*stack);
}

void page_stack_set_can_pop(NavContainerRecord& record, bool can_pop) {
    auto stack = page_stack_state_of(record.navigation.view);
    if (!stack || record.pages.empty() || record.pages.back().navigation_page == nullptr) return;
    stack->blocked[record.pages.back().navigation_page] = !can_pop;
    update_back_navigation(record, *stack);
}

void page_stack_drop_closed(NavContainerRecord& record, GtkWidget* page) {
    auto stack = page_stack_state_of(record.navigation.view);
    // A page a back navigation left goes once its transition ended.
    if (!stack || page == nullptr || is_leaving(*stack, page)) return;
    if (gtk_widget_get_parent(page) != GTK_WIDGET(stack->leaflet)) return;
    stack->blocked.erase(page);
    *record.programmatic = true;
    adw_leaflet_remove(stack->leaflet, page);
    *record.programmatic = false;
    update_back_navigation(record, *stack);
}

bool page_stacks_sliding() {
    auto* state = toolkit_state_if_alive();
    if (state == nullptr) return false;
    bool sliding = false;
    state->page_stacks.for_each([&](vesk_spec::NativeHandle, const std::shared_ptr<PageStackState>& stack) {
        if (sliding || !stack || stack->leaflet == nullptr) return;
        sliding = gtk_widget_get_mapped(GTK_WIDGET(stack->leaflet)) &&
                  adw_leaflet_get_child_transition_running(stack->leaflet);
    });
    return sliding;
}

void schedule_sidebar_refresh(const std::shared_ptr<NavContainerRecord>& record) {
    std::weak_ptr<NavContainerRecord> weak = record;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        if (auto r = weak.lock(); r && r->three_pane) apply_three_pane_sidebar(*r);
    });
}

void apply_three_pane_sidebar(NavContainerRecord& record) {
    const ThreePaneRecord& p = *record.three_pane;
    const bool folded_open = p.sidebar_collapsed && p.sidebar_revealed;
    const bool sidebar = p.sidebar_collapsed ? p.sidebar_revealed : !p.sidebar_hidden;
    const bool was_shown = gtk_widget_get_visible(p.sidebar_cell);
    gtk_widget_set_visible(p.inner_paned, !folded_open);
    gtk_widget_set_visible(p.sidebar_cell, sidebar);
    if (p.sidebar_column != nullptr) gtk_widget_set_visible(p.sidebar_column, sidebar);
    if (sidebar && !folded_open) gtk_paned_set_position(GTK_PANED(p.outer_paned), p.sidebar_width);
    if (p.back_button != nullptr)
        gtk_widget_set_visible(p.back_button, p.sidebar_collapsed && !p.sidebar_revealed && p.away_from_default);
    if (!sidebar || was_shown) return;
    // A sidebar that comes into view shows its selected row, and one shown
    // instead of the content takes the keyboard focus there.
    bool take_focus = folded_open;
    for (const std::shared_ptr<NavMenuRecord>& menu : nav_menus_in(p.sidebar_cell)) {
        reveal_selected_row(menu->list_box);
        if (!take_focus) continue;
        if (GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(menu->list_box))) {
            gtk_widget_grab_focus(GTK_WIDGET(row));
            take_focus = false;
        }
    }
}

void toggle_three_pane_sidebar(const std::shared_ptr<NavContainerRecord>& record) {
    ThreePaneRecord& p = *record->three_pane;
    if (p.sidebar_collapsed)
        p.sidebar_revealed = !p.sidebar_revealed;
    else
        p.sidebar_hidden = !p.sidebar_hidden;
    apply_three_pane_sidebar(*record);
    // A sidebar that goes (shown instead of the content and closed by a row
    // chosen, Escape or F9; or hidden from beside the content by F9 or the
    // toggle) leaves the keyboard focus in the page: GTK would hand a focus
    // it held to the hidden divider, where no ring shows.
    if (p.sidebar_collapsed ? !p.sidebar_revealed : p.sidebar_hidden) focus_page_content(record);
    // Every page hears of its column's new size.
    std::weak_ptr<NavContainerRecord> weak = record;
    post_idle(G_PRIORITY_DEFAULT_IDLE, [weak] {
        auto r = weak.lock();
        if (!r || !r->three_pane) return;
        const ThreePaneRecord& panes = *r->three_pane;
        GtkWidget* cells[] = {panes.sidebar_cell, panes.content_cell, panes.detail_cell};
        const std::vector<NavPage> pages = r->pages;
        for (const NavPage& page : pages) {
            const std::uint8_t column = container_tables().page_columns.get(page.child).value_or(2);
            GtkWidget* cell = cells[std::min<std::uint8_t>(column, 2)];
            if (cell == nullptr || gtk_widget_get_width(cell) < 1) continue;
            emit_node_event(page.node, NodeEvent(vesk_core::event::Resized{double(gtk_widget_get_width(cell)),
                                                                           double(gtk_widget_get_height(cell))}));
        }
    });
}

void update_nav_search(NavContainerRecord& record, const vesk_core::SearchFieldUpdate& update) {
    if (!record.three_pane || record.three_pane->search_entry == nullptr) return;
    ThreePaneRecord& p = *record.three_pane;
    GtkWidget* entry = p.search_entry;
    if (const auto* text = std::get_if<vesk_core::SearchFieldUpdate::Text>(&update.value)) {
        if (shows_program_text(GTK_EDITABLE(entry), text->text)) return;
        // The application's own text: shown, not reported back.
        *p.search_quiet = true;
        set_program_text(GTK_EDITABLE(entry), text->text.c_str());
        *p.search_quiet = false;
    } else if (std::holds_alternative<vesk_core::SearchFieldUpdate::Integer>(update.value)) {
        // The search's trigger: the field takes the keyboard focus, with its
        // sidebar brought into view when folded away.
        if (!gtk_widget_get_mapped(entry) && p.sidebar_collapsed && !p.sidebar_revealed) {
            p.sidebar_revealed = true;
            apply_three_pane_sidebar(record);
        }
        gtk_widget_grab_focus(entry);
    }
}

void set_three_pane_away(NavContainerRecord& record, bool away) {
    if (!record.three_pane || record.three_pane->away_from_default == away) return;
    record.three_pane->away_from_default = away;
    apply_three_pane_sidebar(record);
}

std::vector<std::shared_ptr<NavMenuRecord>> nav_menus_in(GtkWidget* root) {
    std::vector<std::shared_ptr<NavMenuRecord>> out;
    std::vector<GtkWidget*> pending{root};
    auto& tables = container_tables();
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (auto menu = tables.nav_menus.get(at).value_or(nullptr); menu && menu->list_box) {
            out.push_back(std::move(menu));
            continue;
        }
        for (GtkWidget* child = gtk_widget_get_last_child(at); child; child = gtk_widget_get_prev_sibling(child))
            pending.push_back(child);
    }
    return out;
}

namespace {

// Scrolls the menu's scrolled window the least that shows all of `row`;
// false while the row has no place on screen yet.
bool scroll_row_into_view(GtkWidget* list, GtkWidget* row) {
    if (!gtk_widget_get_mapped(row) || gtk_widget_get_height(row) < 1) return false;
    GtkWidget* scrolled = gtk_widget_get_ancestor(list, GTK_TYPE_SCROLLED_WINDOW);
    if (scrolled == nullptr) return true;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    // The row's place in the scrolled window's view.
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(row, scrolled, &bounds)) return false;
    const double value = gtk_adjustment_get_value(adjustment);
    const double view = gtk_widget_get_height(scrolled);
    const double top = bounds.origin.y;
    const double bottom = top + bounds.size.height;
    if (top < 0)
        gtk_adjustment_set_value(adjustment, value + top);
    else if (bottom > view)
        gtk_adjustment_set_value(adjustment, value + std::min(top, bottom - view));
    return true;
}

// The row that has (or holds) the keyboard focus in the list, or null.
GtkListBoxRow* focused_row(GtkWidget* list) {
    GtkWidget* child = gtk_widget_get_focus_child(list);
    return child != nullptr && GTK_IS_LIST_BOX_ROW(child) ? GTK_LIST_BOX_ROW(child) : nullptr;
}

// The next row in `step` direction from `from` that can take the focus.
GtkListBoxRow* next_focusable_row(GtkListBox* list, GtkListBoxRow* from, int step) {
    int index = from ? gtk_list_box_row_get_index(from) : (step > 0 ? -1 : 0);
    if (from == nullptr && step < 0) {
        while (gtk_list_box_get_row_at_index(list, index) != nullptr) ++index;
    }
    for (index += step; index >= 0; index += step) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, index);
        if (row == nullptr) return nullptr;
        GtkWidget* widget = GTK_WIDGET(row);
        if (gtk_widget_get_visible(widget) && gtk_widget_is_sensitive(widget) && gtk_widget_get_focusable(widget))
            return row;
    }
    return nullptr;
}

// The focusable row about a view's height from `from` in `step` direction,
// for Page Up and Page Down; past either end the last row that way. Without
// a focused row, the first (down) or last (up), as the arrows give.
GtkListBoxRow* row_a_page_away(GtkListBox* list, GtkListBoxRow* from, int step) {
    GtkWidget* scrolled = gtk_widget_get_ancestor(GTK_WIDGET(list), GTK_TYPE_SCROLLED_WINDOW);
    graphene_rect_t bounds;
    if (from == nullptr || scrolled == nullptr || !gtk_widget_compute_bounds(GTK_WIDGET(from), GTK_WIDGET(list), &bounds))
        return next_focusable_row(list, from, step);
    const double middle = bounds.origin.y + bounds.size.height / 2;
    const double y = middle + step * std::max(gtk_widget_get_height(scrolled), 1);
    GtkListBoxRow* there = gtk_list_box_get_row_at_y(list, static_cast<int>(std::lround(y)));
    if (there == nullptr) return next_focusable_row(list, nullptr, -step);
    GtkWidget* widget = GTK_WIDGET(there);
    if (there != from && gtk_widget_get_visible(widget) && gtk_widget_is_sensitive(widget) && gtk_widget_get_focusable(widget))
        return there;
    if (GtkListBoxRow* next = next_focusable_row(list, there, step)) return next;
    return there == from ? nullptr : next_focusable_row(list, there, -step);
}

// Tab and Shift+Tab leave the list for the next focus stop around it: the
// list refuses the focus while the window moves it on.
void focus_past_list(GtkWidget* list, GtkDirectionType direction) {
    GtkRoot* root = gtk_widget_get_root(list);
    if (root == nullptr) return;
    gtk_widget_set_can_focus(list, false);
    const bool moved = gtk_widget_child_focus(GTK_WIDGET(root), direction);
    gtk_widget_set_can_focus(list, true);
    if (!moved) gtk_widget_grab_focus(list);
    // Moved by the keyboard: the focus ring shows, as after GTK's own Tab.
    if (GTK_IS_WINDOW(root)) show_focus_ring(GTK_WINDOW(root));
}

// Hides a sidebar shown instead of the content of the folded split the
// list is in.
void close_folded_sidebar_around(GtkWidget* list) {
    auto& tables = container_tables();
    for (GtkWidget* at = gtk_widget_get_parent(list); at != nullptr; at = gtk_widget_get_parent(at)) {
        auto record = tables.nav_containers.get(at).value_or(nullptr);
        if (!record || !record->three_pane) continue;
        ThreePaneRecord& p = *record->three_pane;
        if (p.sidebar_collapsed && p.sidebar_revealed) toggle_three_pane_sidebar(record);
        return;
    }
}

// The sidebar is one focus stop: the arrow keys, Home, End, Page Up and
// Page Down move the focus between rows without choosing one; Enter and Space choose the
// focused row; Tab and Shift+Tab leave the list.
Propagation menu_key(GtkWidget* list, guint keyval, GdkModifierType state) {
    auto* list_box = GTK_LIST_BOX(list);
    const GdkModifierType held = GdkModifierType(state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK));
    switch (keyval) {
        case GDK_KEY_Tab: case GDK_KEY_KP_Tab:
            if (held != 0) return Propagation::Proceed;
            focus_past_list(list, (state & GDK_SHIFT_MASK) ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
            return Propagation::Stop;
        case GDK_KEY_ISO_Left_Tab:
            if (held != 0) return Propagation::Proceed;
            focus_past_list(list, GTK_DIR_TAB_BACKWARD);
            return Propagation::Stop;
        default:
            break;
    }
    if (held != 0) return Propagation::Proceed;
    GtkListBoxRow* focused = focused_row(list);
    GtkListBoxRow* target = nullptr;
    switch (keyval) {
        case GDK_KEY_Up: case GDK_KEY_KP_Up: target = next_focusable_row(list_box, focused, -1); break;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: target = next_focusable_row(list_box, focused, 1); break;
        case GDK_KEY_Home: case GDK_KEY_KP_Home: target = next_focusable_row(list_box, nullptr, 1); break;
        case GDK_KEY_End: case GDK_KEY_KP_End: target = next_focusable_row(list_box, nullptr, -1); break;
        // GTK's own paging would select, and so open, the row it reaches.
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: target = row_a_page_away(list_box, focused, -1); break;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: target = row_a_page_away(list_box, focused, 1); break;
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: case GDK_KEY_space: case GDK_KEY_KP_Space:
            if (focused == nullptr) return Propagation::Proceed;
            if (gtk_list_box_get_selected_row(list_box) != focused) gtk_list_box_select_row(list_box, focused);
            g_signal_emit_by_name(list, "row-activated", focused);
            return Propagation::Stop;
        default:
            return Propagation::Proceed;
    }
    // At either end the focus stays where it is.
    if (target != nullptr) {
        gtk_widget_grab_focus(GTK_WIDGET(target));
        if (GtkRoot* root = gtk_widget_get_root(list); root != nullptr && GTK_IS_WINDOW(root))
            show_focus_ring(GTK_WINDOW(root));
        scroll_row_into_view(list, GTK_WIDGET(target));
    }
    return Propagation::Stop;
}

// The focus that lands on the scrolled window itself (an arrow key from
// the header, a request to focus the menu) goes on to the selected row, else
// the first row that can take it: the rows' keys and focus ring are there,
// and the scrolled window would hold a focus that shows nothing and that
// no key moves on. Handed on once the window's focus change is over.
void pass_focus_to_row(GtkWidget* scrolled) {
    connect_signal<GObject*, GParamSpec*>(scrolled, "notify::has-focus", [](GObject* object, GParamSpec*) {
        if (!gtk_widget_has_focus(GTK_WIDGET(object))) return;
        post_idle_while_alive(G_PRIORITY_DEFAULT, object, [](gpointer alive) {
            GtkWidget* self = GTK_WIDGET(alive);
            // A focus left in a hidden sidebar is moved into the page
            // instead, not onto a row no one sees.
            if (!gtk_widget_has_focus(self) || !gtk_widget_get_mapped(self)) return;
            // The list sits in the viewport GTK puts around a child that
            // does not scroll itself.
            GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(self));
            if (list != nullptr && GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
            if (list == nullptr || !GTK_IS_LIST_BOX(list)) return;
            auto* list_box = GTK_LIST_BOX(list);
            GtkListBoxRow* row = gtk_list_box_get_selected_row(list_box);
            if (row == nullptr || !gtk_widget_get_visible(GTK_WIDGET(row)) || !gtk_widget_is_sensitive(GTK_WIDGET(row)) ||
                !gtk_widget_get_focusable(GTK_WIDGET(row)))
                row = next_focusable_row(list_box, nullptr, 1);
            if (row == nullptr || !gtk_widget_grab_focus(GTK_WIDGET(row))) return;
            scroll_row_into_view(list, GTK_WIDGET(row));
        });
    });
}

}  // namespace

void reveal_selected_row(GtkWidget* list) {
    // The row gets its place at the next frames' layout: a few frames are
    // tried, and the list jumps there without animating.
    post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, list, [](gpointer object) {
        auto* tries = new int(0);
        gtk_widget_add_tick_callback(
            GTK_WIDGET(object),
            [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
                return vesk_process::ffi_guard(gboolean(G_SOURCE_REMOVE), [&]() -> gboolean {
                    int& tried = *static_cast<int*>(data);
                    GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(widget));
                    if (row == nullptr || scroll_row_into_view(widget, GTK_WIDGET(row)) || ++tried > 8)
                        return G_SOURCE_REMOVE;
                    return G_SOURCE_CONTINUE;
                });
            },
            tries, [](gpointer data) { delete static_cast<int*>(data); });
    });
}

void nav_menu_select(NavMenuRecord& record, std::optional<std::uint32_t> index) {
    auto* list_box = GTK_LIST_BOX(record.list_box);
    *record.programmatic = true;
    GtkListBoxRow* row =
        index ? gtk_list_box_get_row_at_index(list_box, static_cast<int>(std::min<std::uint32_t>(*index, G_MAXINT)))
              : nullptr;
    if (row != nullptr)
        gtk_list_box_select_row(list_box, row);
    else
        gtk_list_box_unselect_all(list_box);
    *record.programmatic = false;
    *record.selection = index;
    if (row != nullptr) reveal_selected_row(record.list_box);
}

}  // namespace detail

GtkWidget* build_nav(const std::any& props, std::uint64_t node) {
    const auto* nav = std::any_cast<vesk_core::NavProps>(&props);
    auto record = std::make_shared<NavContainerRecord>();
    record->node_id = node;
    GtkWidget* widget = nullptr;
    if (nav && nav->tabs) {
        TabContainer tabs = build_tab_container(node, *nav->tabs, record->programmatic);
        record->tab = std::move(tabs.record);
        record->kind = NavKind::TabView;
        widget = tabs.container;
    } else if (nav && nav->style >= 2) {
        widget = build_view_stack(record);
    } else if (nav && nav->style == 1) {
        widget = build_page_stack(record);
    } else {
        widget = build_three_pane(record, nav ? *nav : vesk_core::NavProps{});
    }
    purge_when_finalized(G_OBJECT(widget));
    container_tables().nav_containers.insert(widget, record);
    return widget;
}

GtkWidget* build_nav_page(const std::any& props, std::uint64_t node) {
    const auto* page = std::any_cast<vesk_core::NavPageProps>(&props);
    GtkWidget* fixed = gtk_fixed_new();
    auto& tables = container_tables();
    purge_when_finalized(G_OBJECT(fixed));
    tables.nav_page_nodes.insert(fixed, node);
    tables.page_titles.insert(fixed, page ? page->title : std::string());
    tables.page_columns.insert(fixed, page ? page->column : std::uint8_t{2});
    return fixed;
}

// --- Navigation menu -------------------------------------------------------------------------

namespace {

void section_header(GtkListBoxRow* row, GtkListBoxRow*, gpointer data) {
    vesk_process::ffi_guard([&] {
        auto* list_box = static_cast<GtkListBox*>(data);
        auto* state = toolkit_state_if_alive();
        if (state == nullptr) return;
        const int index = gtk_list_box_row_get_index(row);
        std::optional<std::string> title;
        if (auto sections = state->nav_menu_sections.get(list_box);
            sections && index >= 0 && static_cast<std::size_t>(index) < sections->size())
            title = (*sections)[static_cast<std::size_t>(index)];
        if (!title) {
            gtk_list_box_row_set_header(row, nullptr);
            return;
        }
        GtkWidget* header = gtk_list_box_row_get_header(row);
        if (header == nullptr || !GTK_IS_LABEL(header)) {
            header = gtk_label_new(nullptr);
            gtk_widget_add_css_class(header, "heading");
            gtk_widget_add_css_class(header, "dim-label");
            gtk_label_set_xalign(GTK_LABEL(header), 0);
            gtk_widget_set_margin_bottom(header, 2);
            gtk_widget_set_margin_start(header, 4);
            gtk_list_box_row_set_header(row, header);
        }
        gtk_widget_set_margin_top(header, index == 0 ? 2 : 10);
        gtk_label_set_text(GTK_LABEL(header), detail::shown_text(*title).c_str());
    });
}

}  // namespace

GtkWidget* build_nav_menu(const std::any& props, std::uint64_t node) {
    const auto* menu = std::any_cast<vesk_core::NavMenuProps>(&props);
    if (menu == nullptr) return nullptr;
    auto record = std::make_shared<NavMenuRecord>();
    GtkWidget* list = gtk_list_box_new();
    auto* list_box = GTK_LIST_BOX(list);
    record->list_box = list;
    gtk_widget_add_css_class(list, "navigation-sidebar");
    gtk_widget_set_margin_top(list, 4);
    gtk_widget_set_margin_bottom(list, 4);
    gtk_list_box_set_selection_mode(list_box, GTK_SELECTION_SINGLE);
    gtk_list_box_set_header_func(list_box, &section_header, list_box, nullptr);
    record->rows = NavMenuRowLists{node, menu->rows.titles, menu->rows.leading_images};
    *record->selection = menu->selected;
    nav_menu_fill_rows(list_box, menu->rows);

    std::weak_ptr<NavMenuRecord> weak = record;
    connect_signal<GtkListBox*, GtkListBoxRow*>(list_box, "row-selected", [weak, node](GtkListBox*, GtkListBoxRow* row) {
        auto r = weak.lock();
        if (!r || *r->programmatic || row == nullptr) return;
        const int index = gtk_list_box_row_get_index(row);
        if (index < 0) return;
        const auto chosen = static_cast<std::uint32_t>(index);
        // The record's cell is the only memory of the selection: updates
        // write it too, so choosing again the row chosen before a
        // programmatic selection still reports.
        if (*r->selection == chosen) return;
        *r->selection = chosen;
        // A click selects the row before GTK moves the focus onto it, and
        // the page the selection opens replaces the one holding the focus:
        // an edit that a field commits as it loses the focus (a number typed
        // into a stepper) would go with that page unreported. The row takes
        // the focus first, as it would a moment later.
        GtkWidget* chosen_row = GTK_WIDGET(row);
        if (!gtk_widget_has_focus(chosen_row) && gtk_widget_get_focusable(chosen_row))
            static_cast<void>(gtk_widget_grab_focus(chosen_row));
        emit_node_event(node, NodeEvent(vesk_core::event::Selected{chosen}));
    });
    // Choosing a row (again) closes a folded split's sidebar shown instead
    // of the content.
    connect_signal<GtkListBox*, GtkListBoxRow*>(list_box, "row-activated", [](GtkListBox* box, GtkListBoxRow*) {
        close_folded_sidebar_around(GTK_WIDGET(box));
    });
    add_key_handler(list, GTK_PHASE_CAPTURE,
                    [list](guint keyval, GdkModifierType state) { return menu_key(list, keyval, state) == Propagation::Stop; });
    if (menu->selected) nav_menu_select(*record, menu->selected);

    GtkWidget* scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
    pass_focus_to_row(scrolled);
    auto& tables = container_tables();
    purge_when_finalized(G_OBJECT(scrolled));
    tables.nav_menu_keys.insert(scrolled, menu->entry_keys);
    tables.nav_menu_rows.insert(scrolled, record->rows);
    tables.nav_menus.insert(scrolled, record);
    return scrolled;
}

}  // namespace vesk_toolkit_gtk
