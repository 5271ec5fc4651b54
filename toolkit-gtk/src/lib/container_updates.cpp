#include "vesk/toolkit_gtk/container_updates.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "container_records.h"
#include "navigation_ops.h"
#include "split_ops.h"
#include "shown_text.h"
#include "toolkit_state.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/updates.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/split_views.h"
#include "vesk/toolkit_gtk/view_animations.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using namespace vesk_core;
using namespace detail;

namespace {

template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

int saturated(double v) { return std::isnan(v) ? 0 : vesk_process::saturating_cast<int>(std::round(v)); }

// --- Containers --------------------------------------------------------------------

// --- Navigation ----------------------------------------------------------------------

std::shared_ptr<NavContainerRecord> nav_record_of(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    return container_tables().nav_containers.get(widget).value_or(nullptr);
}

void select_page(NavContainerRecord& record, std::uint64_t index) {
    if (record.kind == NavKind::TabView && record.tab && record.tab->tab_view) {
        const int count = adw_tab_view_get_n_pages(record.tab->tab_view);
        if (index >= static_cast<std::uint64_t>(std::max(count, 0))) return;
        // The index counts the node's pages; a tab the user dragged no
        // longer stands at its page's place.
        AdwTabPage* page = index < record.pages.size()
                               ? tab_page_of_child(*record.tab, record.pages[static_cast<std::size_t>(index)].child)
                               : nullptr;
        if (page == nullptr) page = adw_tab_view_get_nth_page(record.tab->tab_view, static_cast<int>(index));
        *record.tab->programmatic = true;
        adw_tab_view_set_selected_page(record.tab->tab_view, page);
        *record.tab->programmatic = false;
    } else if (record.kind == NavKind::ViewStack && record.view_stack && record.view_stack->stack) {
        if (index == std::numeric_limits<std::uint64_t>::max()) return;
        const std::string name = fmt::format("p{}", index + 1);
        GtkWidget* child = adw_view_stack_get_child_by_name(record.view_stack->stack, name.c_str());
        if (child == nullptr) return;
        *record.programmatic = true;
        adw_view_stack_set_visible_child(record.view_stack->stack, child);
        *record.programmatic = false;
    }
}

void reorder_pages(NavContainerRecord& record, const std::vector<std::uint64_t>& positions) {
    std::vector<NavPage> reordered;
    for (std::uint64_t position : positions)
        if (position < record.pages.size()) reordered.push_back(record.pages[static_cast<std::size_t>(position)]);
    record.pages = reordered;
    if (record.kind != NavKind::TabView || !record.tab || !record.tab->tab_view) return;
    TabRecord& tab = *record.tab;
    // The order asked for is the menu's row order, so each tab now stands
    // for the row at its place. A tab added for a new row took the key at
    // its place among the pages when it came (the end), which is another
    // row's: its reports would have named that row, and its title with it.
    std::vector<std::pair<AdwTabPage*, std::string>> retitled;
    end_tab_drags(tab);
    *tab.programmatic = true;
    {
        const auto keys = tab.keys.borrow();
        const auto titles = tab.titles.borrow();
        for (std::size_t i = 0; i < reordered.size(); ++i) {
            AdwTabPage* page = tab_page_of_child(tab, reordered[i].child);
            if (page == nullptr) continue;
            adw_tab_view_reorder_page(tab.tab_view, page, static_cast<int>(i));
            if (i < keys->size()) (*tab.page_keys->borrow_mut())[adw_tab_page_get_child(page)] = (*keys)[i];
            if (i < titles->size()) retitled.emplace_back(page, (*titles)[i]);
        }
    }
    // Outside the borrows: a title set notifies GTK, whose handlers may
    // read the keys again.
    for (auto& [page, title] : retitled) set_tab_title(page, title);
    *tab.programmatic = false;
}

void show_content_column(NavContainerRecord& record, bool shown) {
    if (record.kind != NavKind::ThreePane || !record.three_pane) return;
    ThreePaneRecord& panes = *record.three_pane;
    panes.content_shown = shown;
    if (gtk_widget_get_visible(panes.content_cell) != shown) gtk_widget_set_visible(panes.content_cell, shown);
    if (shown) gtk_paned_set_position(GTK_PANED(panes.inner_paned), panes.content_width);
}

// --- Navigation menus -------------------------------------------------------------------

bool row_has_extras(const NavMenuRows& rows, std::size_t i) {
    const auto present = [i](const auto& list) { return i < list.size() && list[i].has_value(); };
    return present(rows.leading_images) || present(rows.trailing_texts) || present(rows.trailing_images);
}

// Updates the named rows in place; false when a row is missing or is not
// built the way its new contents need, so the menu must be built afresh.
bool update_rows_in_place(GtkListBox* list_box, const NavMenuRows& rows, const std::vector<std::uint32_t>& changed) {
    for (std::uint32_t index : changed) {
        if (index >= rows.titles.size()) return false;
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, static_cast<int>(std::min<std::uint32_t>(index, G_MAXINT)));
        if (row == nullptr) return false;
        GtkWidget* child = gtk_list_box_row_get_child(row);
        // A row with extras is a box of the menu rows' builder; these rows
        // are title labels, so such a row needs the whole menu built again.
        if (row_has_extras(rows, index) || child == nullptr || !GTK_IS_LABEL(child)) return false;
        gtk_label_set_text(GTK_LABEL(child), detail::shown_text(rows.titles[index]).c_str());
    }
    return true;
}

// The index of the menu's row that holds the keyboard focus, if one does.
std::optional<int> focused_row_index(GtkListBox* list_box) {
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(list_box));
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    for (GtkWidget* w = focus; w != nullptr && w != GTK_WIDGET(list_box); w = gtk_widget_get_parent(w)) {
        if (GTK_IS_LIST_BOX_ROW(w) && gtk_widget_get_parent(w) == GTK_WIDGET(list_box))
            return gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(w));
    }
    return std::nullopt;
}

// Where the focus goes after the rows were built again: the row with the
// focused row's entry key, else the row now at its index (the last row when
// the menu grew shorter).
int refocused_row_index(int focused, const std::vector<std::string>& old_keys, const std::vector<std::string>& new_keys,
                        std::size_t rows) {
    if (focused >= 0 && static_cast<std::size_t>(focused) < old_keys.size()) {
        const auto it = std::find(new_keys.begin(), new_keys.end(), old_keys[static_cast<std::size_t>(focused)]);
        if (it != new_keys.end() && static_cast<std::size_t>(it - new_keys.begin()) < rows)
            return static_cast<int>(it - new_keys.begin());
    }
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(focused), rows - 1));
}

// Builds every row again. The keyboard may be on a row of the menu (moving
// through it without choosing): the focus would fall off the removed row to
// the menu's first one, and the menu scroll back to show it; it is put on
// the same entry's new row instead, and the scroll offset kept.
void rebuild_menu(NavMenuRecord& record, const NavMenuRows& rows, std::optional<std::uint32_t> selected,
                  const std::vector<std::string>& old_keys, const std::vector<std::string>& new_keys) {
    auto* list_box = GTK_LIST_BOX(record.list_box);
    const std::optional<int> focused = focused_row_index(list_box);
    GtkWidget* scrolled = gtk_widget_get_ancestor(record.list_box, GTK_TYPE_SCROLLED_WINDOW);
    GtkAdjustment* v = scrolled != nullptr ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)) : nullptr;
    const double offset = v != nullptr ? gtk_adjustment_get_value(v) : 0;
    for (GtkWidget* extra : std::exchange(record.extra_widgets, {})) {
        if (gtk_widget_get_parent(extra) != nullptr) gtk_widget_unparent(extra);
        g_object_unref(extra);
    }
    while (GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, 0)) gtk_list_box_remove(list_box, GTK_WIDGET(row));
    nav_menu_fill_rows(list_box, rows);
    if (focused && !rows.titles.empty()) {
        const int index = refocused_row_index(*focused, old_keys, new_keys, rows.titles.size());
        if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(list_box, index)) gtk_widget_grab_focus(GTK_WIDGET(row));
        if (v != nullptr) gtk_adjustment_set_value(v, offset);
    }
    GtkListBoxRow* row =
        selected ? gtk_list_box_get_row_at_index(list_box, static_cast<int>(std::min<std::uint32_t>(*selected, G_MAXINT)))
                 : nullptr;
    if (row)
        gtk_list_box_select_row(list_box, row);
    else
        gtk_list_box_unselect_all(list_box);
    *record.selection = selected;
}

// The nearest navigation container around the menu takes its titles: a tab
// view for its tabs, a view stack for its switcher and pages.
void hand_titles_up(GtkWidget* menu, const NavMenuRecord& record, const std::vector<std::string>& keys) {
    const NavMenuRowLists& rows = record.rows;
    for (GtkWidget* ancestor = gtk_widget_get_parent(menu); ancestor != nullptr;
         ancestor = gtk_widget_get_parent(ancestor)) {
        auto nav = nav_record_of(ancestor);
        if (!nav) continue;
        if (nav->kind == NavKind::TabView && nav->tab) {
            set_tab_titles(*nav->tab, rows.node, keys, rows.titles);
            return;
        }
        if (nav->kind == NavKind::ViewStack && nav->view_stack) {
            ViewStackData& stack = *nav->view_stack;
            std::vector<std::string> icons;
            for (const auto& icon : rows.icons) icons.push_back(icon.value_or(std::string()));
            *stack.titles->borrow_mut() = rows.titles;
            *stack.icons->borrow_mut() = icons;
            *stack.menu_node = rows.node;
            for (std::size_t i = 0; i < rows.titles.size() && stack.stack; ++i) {
                const std::string name = fmt::format("p{}", i + 1);
                GtkWidget* child = adw_view_stack_get_child_by_name(stack.stack, name.c_str());
                if (child == nullptr) continue;
                AdwViewStackPage* page = adw_view_stack_get_page(stack.stack, child);
                adw_view_stack_page_set_title(page, detail::shown_text(rows.titles[i]).c_str());
                adw_view_stack_page_set_icon_name(page, i < icons.size() && !icons[i].empty() ? icons[i].c_str() : nullptr);
            }
            return;
        }
    }
}

void apply_menu_model(GtkWidget* widget, NavMenuRecord& record, const NavMenuModel& model,
                      std::optional<std::uint32_t> selected) {
    auto& tables = container_tables();
    const std::vector<std::string> old_keys = tables.nav_menu_keys.get(widget).value_or(std::vector<std::string>{});
    tables.nav_menu_keys.insert(widget, model.entry_keys);
    *record.programmatic = true;
    record.rows.titles = model.rows.titles;
    record.rows.icons = model.rows.leading_images;
    const bool done = model.changed_rows &&
                      update_rows_in_place(GTK_LIST_BOX(record.list_box), model.rows, *model.changed_rows);
    if (!done) rebuild_menu(record, model.rows, selected, old_keys, model.entry_keys);
    *record.programmatic = false;
    tables.nav_menu_rows.insert(widget, record.rows);
    hand_titles_up(widget, record, model.entry_keys);
}

// --- Input beneath covers -------------------------------------------------------------

// A widget known only weakly: it may go while a cover is up.
class WeakWidget {
public:
    explicit WeakWidget(GtkWidget* widget) { g_weak_ref_init(&ref_, widget); }
    ~WeakWidget() { g_weak_ref_clear(&ref_); }
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    // A new reference, or null once the widget is gone.
    GtkWidget* get() { return static_cast<GtkWidget*>(g_weak_ref_get(&ref_)); }

private:
    GWeakRef ref_;
};

// The widgets that gave up the focus because a cover lies over them.
thread_local std::vector<std::unique_ptr<WeakWidget>> t_beneath_covers;
// The widgets a cover hides from assistive technology: a screen reader
// walking the window would otherwise read out, and offer, the page the
// cover lies over, whose controls the keys can no longer reach.
thread_local std::vector<std::unique_ptr<WeakWidget>> t_unseen_under_covers;

void show_to_readers_again(GtkWidget* widget) {
    if (g_object_get_data(G_OBJECT(widget), kHiddenByItsNode) != nullptr) return;
    // As GTK keeps it for a widget's visibility.
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_HIDDEN, !gtk_widget_get_visible(widget),
                                -1);
}

constexpr const char* kFocusBeforeCover = "vesk-focus-before-cover";

bool holds_focus(GtkWidget* widget, GtkWidget* focus) {
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

void remember_focus_before(GtkWidget* cover) {
    // Shown again over itself, it keeps what it opened over, wherever the
    // focus went meanwhile (the header bar above it stays in reach).
    {
        auto stack = toolkit_state().overlay_stack.borrow();
        if (std::any_of(stack->begin(), stack->end(), [cover](const auto& entry) { return entry.first == cover; }))
            return;
    }
    GtkRoot* root = gtk_widget_get_root(cover);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    if (focus == nullptr || holds_focus(cover, focus)) return;
    g_object_set_data_full(G_OBJECT(cover), kFocusBeforeCover, new WeakWidget(focus),
                           [](gpointer data) { delete static_cast<WeakWidget*>(data); });
}

// The focus goes back where it was when the cover opened, when that widget
// is still there to take it.
void restore_focus_before(GtkWidget* cover) {
    auto* before = static_cast<WeakWidget*>(g_object_get_data(G_OBJECT(cover), kFocusBeforeCover));
    if (before == nullptr) return;
    if (GtkWidget* widget = before->get()) {
        if (gtk_widget_get_root(widget) != nullptr) gtk_widget_grab_focus(widget);
        g_object_unref(widget);
    }
    g_object_set_data(G_OBJECT(cover), kFocusBeforeCover, nullptr);
}

// A cover that goes while covers shown over it stay up: those that it
// opened remember a control inside it as the place to give the focus back
// to, which goes with it. They give the focus back where it was before this
// cover opened instead.
void pass_focus_target_on(GtkWidget* cover, const std::vector<GtkWidget*>& above) {
    auto* before = static_cast<WeakWidget*>(g_object_get_data(G_OBJECT(cover), kFocusBeforeCover));
    for (GtkWidget* other : above) {
        auto* theirs = static_cast<WeakWidget*>(g_object_get_data(G_OBJECT(other), kFocusBeforeCover));
        GtkWidget* target = theirs ? theirs->get() : nullptr;
        const bool inside = target != nullptr && holds_focus(cover, target);
        if (target) g_object_unref(target);
        if (!inside) continue;
        GtkWidget* mine = before ? before->get() : nullptr;
        if (mine == nullptr) {
            g_object_set_data(G_OBJECT(other), kFocusBeforeCover, nullptr);
            continue;
        }
        g_object_set_data_full(G_OBJECT(other), kFocusBeforeCover, new WeakWidget(mine),
                               [](gpointer data) { delete static_cast<WeakWidget*>(data); });
        g_object_unref(mine);
    }
}

// Takes a cover off the stack of shown covers; whether it was there. The
// focus goes back where it was before it only when it was the topmost: a
// cover beneath another leaves the keys with the one above.
bool leave_overlay_stack(GtkWidget* cover) {
    std::vector<GtkWidget*> above;
    bool shown = false;
    {
        auto stack = toolkit_state().overlay_stack.borrow_mut();
        for (const auto& [widget, node] : *stack) {
            if (widget == cover)
                shown = true;
            else if (shown)
                above.push_back(widget);
        }
        std::erase_if(*stack, [cover](const auto& entry) { return entry.first == cover; });
    }
    if (!shown) return false;
    pass_focus_target_on(cover, above);
    hold_focus_under_covers();
    if (above.empty()) restore_focus_before(cover);
    return true;
}

}  // namespace

// Everything beside the topmost cover in the window's content lies under it:
// it gives up the keyboard focus (Tab skips it, keys cannot reach it) and is
// hidden from assistive technology while the cover is up, and takes both
// back once no cover is over it.
namespace detail {
void hold_focus_under_covers() {
    GtkWidget* top = nullptr;
    {
        auto stack = toolkit_state().overlay_stack.borrow();
        if (!stack->empty()) top = stack->back().first;
    }
    GtkWidget* content = top ? gtk_widget_get_parent(top) : nullptr;
    const auto beneath = [&](GtkWidget* widget) {
        return content != nullptr && widget != top && gtk_widget_get_parent(widget) == content;
    };
    std::erase_if(t_beneath_covers, [&](const std::unique_ptr<WeakWidget>& weak) {
        GtkWidget* widget = weak->get();
        if (widget == nullptr) return true;
        const bool still = beneath(widget);
        if (!still) gtk_widget_set_can_focus(widget, true);
        g_object_unref(widget);
        return !still;
    });
    std::erase_if(t_unseen_under_covers, [&](const std::unique_ptr<WeakWidget>& weak) {
        GtkWidget* widget = weak->get();
        if (widget == nullptr) return true;
        const bool still = beneath(widget);
        if (!still) show_to_readers_again(widget);
        g_object_unref(widget);
        return !still;
    });
    if (content == nullptr) return;
    for (GtkWidget* child = gtk_widget_get_first_child(content); child; child = gtk_widget_get_next_sibling(child)) {
        if (child == top) continue;
        const bool unseen = std::any_of(t_unseen_under_covers.begin(), t_unseen_under_covers.end(),
                                        [child](const std::unique_ptr<WeakWidget>& weak) {
                                            GtkWidget* widget = weak->get();
                                            if (widget != nullptr) g_object_unref(widget);
                                            return widget == child;
                                        });
        if (!unseen) {
            gtk_accessible_update_state(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
            t_unseen_under_covers.push_back(std::make_unique<WeakWidget>(child));
        }
        if (!gtk_widget_get_can_focus(child)) continue;
        gtk_widget_set_can_focus(child, false);
        t_beneath_covers.push_back(std::make_unique<WeakWidget>(child));
    }
}

void drop_shown_cover(GtkWidget* cover) { leave_overlay_stack(cover); }
}  // namespace detail

// A container whose shadow must not be cut off opens the overflow of the
// containers around it, up to the first that is no container or already open.
void open_shadow_ancestors(GtkWidget* widget) {
    auto& state = detail::toolkit_state();
    for (GtkWidget* ancestor = gtk_widget_get_parent(widget); ancestor != nullptr;
         ancestor = gtk_widget_get_parent(ancestor)) {
        std::optional<bool> entry = state.shadow_containers.get(ancestor);
        if (!entry || *entry) return;
        state.shadow_containers.insert(ancestor, true);
        gtk_widget_set_overflow(ancestor, GTK_OVERFLOW_VISIBLE);
    }
}


void update_container(GtkWidget* widget, const std::any& update, const vesk_core::AnimationRef& animation) {
    const auto* u = std::any_cast<ContainerUpdate>(&update);
    if (u == nullptr || !is_vesk_fixed(widget)) return;
    // The background goes through the fill animation, which runs a plain
    // colour from the one shown to the new one when an animation is in
    // effect and the container is on screen, and applies it at once
    // otherwise.
    auto fill = [&](const std::optional<vesk_core::Paint>& paint) {
        animate_fill(widget, paint, animation,
                     [](GtkWidget* filled, const std::optional<SurfaceFill>& sample) { set_container_fill(filled, sample); });
    };
    std::visit(Overloaded{
                   [&](const ContainerUpdate::Background& b) { fill(b.paint); },
                   [&](const ContainerUpdate::Props& p) {
                       auto& state = detail::toolkit_state();
                       if (p.props.shadow && !state.shadow_containers.get(widget).value_or(false)) {
                           state.shadow_containers.insert(widget, true);
                           open_shadow_ancestors(widget);
                       }
                       // The rest of the style changes at once; the
                       // background keeps the one shown until the fill
                       // takes it over, so it does not flash to the new
                       // colour for a frame before running towards it.
                       ContainerProps style = p.props;
                       if (state.backgrounds.contains(widget)) style.background = shown_background(widget);
                       apply_container_style(widget, style);
                       fill(p.props.background);
                   },
               },
               u->value);
}

void update_cover(GtkToolkit& toolkit, GtkWidget* widget, const std::any& update) {
    const auto* u = std::any_cast<CoverUpdate>(&update);
    if (u == nullptr || !GTK_IS_FIXED(widget)) return;
    auto& state = detail::toolkit_state();
    const std::uint64_t node = state.cover_nodes.get(widget).value_or(kApplicationNode);
    if (std::holds_alternative<CoverUpdate::Dismiss>(u->value)) {
        gtk_widget_set_visible(widget, false);
        state.escape_overlays.remove(widget);
        if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_FIXED(parent))
            gtk_fixed_remove(GTK_FIXED(parent), widget);
        if (!leave_overlay_stack(widget)) hold_focus_under_covers();
        emit_node_event(node, NodeEvent(event::Kind60{}));
        return;
    }
    const auto* present = std::get_if<CoverUpdate::Present>(&u->value);
    if (present == nullptr) return;
    if (present->background) {
        gtk_widget_remove_css_class(widget, "background");
        apply_corner_style(widget, present->background, false, 0);
    } else {
        if (state.surfaces.contains(widget)) apply_corner_style(widget, std::nullopt, false, 0);
        gtk_widget_add_css_class(widget, "background");
    }
    GtkWidget* content = toolkit.content();
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_FIXED(parent)) {
        g_object_ref(widget);
        gtk_fixed_remove(GTK_FIXED(parent), widget);
        if (content == nullptr) {
            g_object_unref(widget);
            return;
        }
        gtk_fixed_put(GTK_FIXED(content), widget, 0, 0);
        g_object_unref(widget);
    } else {
        if (content == nullptr || !GTK_IS_FIXED(content)) return;
        gtk_fixed_put(GTK_FIXED(content), widget, 0, 0);
    }
    GtkWidget* measured = gtk_widget_get_parent(content) ? gtk_widget_get_parent(content) : content;
    const double w = gtk_widget_get_width(measured);
    const double h = gtk_widget_get_height(measured);
    double height = h;
    double y = 0;
    if (state.half_height_overlays.contains(widget)) {
        height = std::floor(0.5 * h);
        y = h - height;
    }
    gtk_fixed_move(GTK_FIXED(content), widget, 0, y);
    gtk_widget_set_size_request(widget, saturated(w), saturated(height));
    remember_focus_before(widget);
    gtk_widget_set_visible(widget, true);
    state.overlay_stack.borrow_mut()->emplace_back(widget, node);
    hold_focus_under_covers();
    // The keys go to the cover from now on: to its first control, or to
    // nothing under it when it has none.
    if (GtkRoot* root = gtk_widget_get_root(widget); root && !holds_focus(widget, gtk_root_get_focus(root)))
        if (!gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD)) gtk_root_set_focus(root, nullptr);
    // Escape over the window asks the cover to go, whatever has the focus
    // under it; the cover itself judges whether it may (its shield).
    state.escape_overlays.insert(widget, true);
    emit_node_event(node, NodeEvent(event::Resized{w, height}));
}

void update_nav(GtkWidget* widget, const std::any& update) {
    if (const auto* visible = std::any_cast<NavTabBarVisible>(&update)) {
        auto record = nav_record_of(widget);
        if (record && record->kind == NavKind::TabView && record->tab && record->tab->tab_bar)
            gtk_widget_set_visible(GTK_WIDGET(record->tab->tab_bar), visible->visible);
        return;
    }
    if (const auto* search = std::any_cast<vesk_core::SearchFieldUpdate>(&update)) {
        if (auto record = nav_record_of(widget)) update_nav_search(*record, *search);
        return;
    }
    const auto* u = std::any_cast<NavUpdate>(&update);
    if (u == nullptr) return;
    auto record = nav_record_of(widget);
    if (!record) return;
    std::visit(Overloaded{
                   [&](const NavUpdate::Pop&) {
                       if (record->kind == NavKind::NavigationView) page_stack_pop(*record);
                   },
                   [&](const NavUpdate::PopAllowed& c) {
                       if (record->kind == NavKind::NavigationView) page_stack_set_can_pop(*record, c.allowed);
                   },
                   [&](const NavUpdate::SelectPage& s) { select_page(*record, s.index); },
                   [&](const NavUpdate::PageOrder& o) { reorder_pages(*record, o.order); },
                   [&](const NavUpdate::ContentList& c) { show_content_column(*record, c.shown); },
                   [&](const NavUpdate::AwayFromDefault& a) { set_three_pane_away(*record, a.away); },
                   [](const auto&) {},
               },
               u->value);
}

void update_nav_menu(GtkWidget* widget, const std::any& update) {
    const auto* u = std::any_cast<NavMenuUpdate>(&update);
    if (u == nullptr || widget == nullptr) return;
    auto record = container_tables().nav_menus.get(widget).value_or(nullptr);
    if (!record || record->list_box == nullptr) return;
    std::visit(Overloaded{
                   [&](const NavMenuUpdate::Model& m) { apply_menu_model(widget, *record, m.model, std::nullopt); },
                   [&](const NavMenuUpdate::SelectedModel& m) {
                       apply_menu_model(widget, *record, m.model, m.selected);
                   },
                   [&](const NavMenuUpdate::Selection& s) { nav_menu_select(*record, s.index); },
                   [](const auto&) {},
               },
               u->value);
}

void update_split(GtkWidget* widget, const std::any& update) {
    const auto* u = std::any_cast<SplitUpdate>(&update);
    if (u == nullptr) return;
    auto record = split_record_of(widget);
    if (!record) return;
    if (const auto* o = std::get_if<SplitUpdate::Orientation>(&u->value)) {
        const bool vertical = o->orientation == 1;
        gtk_orientable_set_orientation(GTK_ORIENTABLE(record->paned),
                                       vertical ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL);
        const int minimum = saturated(record->minimum_pane);
        for (GtkWidget* cell : {record->start_cell, record->end_cell}) {
            if (vertical)
                gtk_widget_set_size_request(cell, -1, minimum);
            else
                gtk_widget_set_size_request(cell, minimum, -1);
        }
    } else if (const auto* p = std::get_if<SplitUpdate::Position>(&u->value)) {
        if (std::isnan(p->fraction)) return;
        record->fraction = std::clamp(p->fraction, 0.0, 1.0);
    }
    if (record->position_applied) reapply_split_position(widget);
}

void update_inspector(GtkWidget* widget, const std::any& update) {
    const auto* u = std::any_cast<InspectorUpdate>(&update);
    if (u == nullptr) return;
    auto record = inspector_record_of(widget);
    if (!record) return;
    record->pane_shown = u->shown;
    gtk_widget_set_visible(record->pane_cell, u->shown);
    if (u->shown) {
        const int pane = saturated(record->pane_width);
        if (!record->pane_at_end) {
            gtk_paned_set_position(GTK_PANED(record->paned), pane);
        } else if (const int width = gtk_widget_get_width(widget); width >= 1) {
            gtk_paned_set_position(GTK_PANED(record->paned), std::max(0, width - pane - 1));
        }
    }
    post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, widget,
                          [](gpointer target) { relayout_inspector(GTK_WIDGET(target)); });
}

// --- Canvas ---------------------------------------------------------------------------

void GtkToolkit::draw_canvas(const ViewRef& view, std::shared_ptr<const DrawCommandStream> commands) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !commands) return;
    auto& state = detail::toolkit_state();
    detail::purge_when_finalized(G_OBJECT(widget));
    // The previous stream is released here, outside the table's borrow.
    std::shared_ptr<const DrawCommandStream> previous;
    const bool replaced = state.canvas_streams.with_mut(widget, [&](std::shared_ptr<const DrawCommandStream>& slot) {
        previous = std::exchange(slot, commands);
    });
    if (!replaced) {
        auto displaced = state.canvas_streams.insert(widget, commands);
        if (displaced) previous = std::move(*displaced);
    }
    gtk_widget_queue_draw(widget);
}

}  // namespace vesk_toolkit_gtk
