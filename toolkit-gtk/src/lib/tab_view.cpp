// The tab view of a "vesk.nav" node with tabs. Closing is never done
// natively: a close is refused at once and reported, and the page goes
// only when the element tree removes it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "container_records.h"
#include "navigation_ops.h"
#include "shown_text.h"
#include "tooltips.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::detail {

using vesk_core::NodeEvent;

namespace {

std::optional<std::string> key_of(const TabRecord& record, AdwTabPage* page) {
    GtkWidget* container = adw_tab_page_get_child(page);
    auto keys = record.page_keys->borrow();
    auto it = keys->find(container);
    if (it == keys->end()) return std::nullopt;
    return it->second;
}

// Where the tree has the page of `page` among the view's pages: the tab's
// place no longer tells once the user dragged it.
std::optional<std::uint64_t> tree_index_of(const TabRecord& record, AdwTabPage* page) {
    for (GtkWidget* at = gtk_widget_get_parent(GTK_WIDGET(record.tab_view)); at != nullptr;
         at = gtk_widget_get_parent(at)) {
        auto nav = container_tables().nav_containers.get(at);
        if (!nav || !*nav || (*nav)->tab.get() != &record) continue;
        const std::vector<NavPage>& pages = (*nav)->pages;
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (tab_page_of_child(record, pages[i].child) == page) return i;
        return std::nullopt;
    }
    return std::nullopt;
}

// The strips of the bar that hold its tabs (libadwaita's tab boxes: one for
// pinned tabs, one for the rest), or the bar itself when it has none.
std::vector<GtkWidget*> tab_strips(GtkWidget* bar) {
    std::vector<GtkWidget*> strips;
    std::vector<GtkWidget*> pending{bar};
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (std::string_view(G_OBJECT_TYPE_NAME(at)) == "AdwTabBox") {
            strips.push_back(at);
            continue;
        }
        for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    if (strips.empty()) strips.push_back(bar);
    return strips;
}

// Whether the point of a pointer or touch event lies on one of the strips.
bool on_a_strip(GtkWidget* bar, const std::vector<GtkWidget*>& strips, GdkEvent* event) {
    GtkNative* native = gtk_widget_get_native(bar);
    double x = 0;
    double y = 0;
    if (native == nullptr || !gdk_event_get_position(event, &x, &y)) return false;
    double sx = 0;
    double sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    const graphene_point_t in_native = GRAPHENE_POINT_INIT(static_cast<float>(x - sx), static_cast<float>(y - sy));
    for (GtkWidget* strip : strips) {
        graphene_point_t at;
        if (!gtk_widget_compute_point(GTK_WIDGET(native), strip, &in_native, &at)) continue;
        if (at.x >= 0 && at.y >= 0 && at.x < gtk_widget_get_width(strip) && at.y < gtk_widget_get_height(strip))
            return true;
    }
    return false;
}

// A tab dragged past the edge of its strip would leave the bar as a
// drag-and-drop of its page: into another tab view, which took the page
// natively while the tree kept it here, onto the desktop, where the page
// was dropped and gone, or back to the end of its own bar with no move
// reported. The pages of a tab view are the tree's, so a held tab stays on
// its strip: the bar does not see the pointer once it has left the strip,
// and the tab stays where it was dragged to until the pointer comes back.
void keep_dragged_tabs_on_the_bar(GtkWidget* bar) {
    auto strips = std::make_shared<std::vector<GtkWidget*>>(tab_strips(bar));
    auto held = std::make_shared<bool>(false);
    GtkEventController* watch = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(watch, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        watch, "event", [bar, strips, held](GtkEventControllerLegacy*, GdkEvent* event) {
            switch (gdk_event_get_event_type(event)) {
                case GDK_BUTTON_PRESS:
                case GDK_TOUCH_BEGIN: *held = on_a_strip(bar, *strips, event); break;
                case GDK_BUTTON_RELEASE:
                case GDK_TOUCH_END:
                case GDK_TOUCH_CANCEL: *held = false; break;
                case GDK_MOTION_NOTIFY:
                case GDK_TOUCH_UPDATE:
                    if (*held && !on_a_strip(bar, *strips, event)) return Propagation::Stop;
                    break;
                default: break;
            }
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(bar, watch);
}

NodeEvent keyed(std::string text, const char* name, std::uint64_t number) {
    vesk_core::event::Custom custom;
    custom.text = std::move(text);
    custom.name = name;
    custom.number = number;
    return NodeEvent(std::move(custom));
}

}  // namespace

TabContainer build_tab_container(std::uint64_t node, const vesk_core::NavTabConfig& config, FlagCell programmatic) {
    auto record = std::make_shared<TabRecord>();
    record->tab_view = ADW_TAB_VIEW(adw_tab_view_new());
    gtk_widget_set_vexpand(GTK_WIDGET(record->tab_view), true);
    record->tab_bar = ADW_TAB_BAR(adw_tab_bar_new());
    adw_tab_bar_set_view(record->tab_bar, record->tab_view);
    adw_tab_bar_set_autohide(record->tab_bar, false);
    keep_dragged_tabs_on_the_bar(GTK_WIDGET(record->tab_bar));
    GtkWidget* container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    record->side_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_visible(record->side_box, false);
    gtk_box_append(GTK_BOX(container), record->side_box);
    gtk_box_append(GTK_BOX(container), GTK_WIDGET(record->tab_bar));
    gtk_box_append(GTK_BOX(container), GTK_WIDGET(record->tab_view));
    record->programmatic = std::move(programmatic);

    if (config.show_new_tab) {
        GtkWidget* button = gtk_button_new_from_icon_name("list-add-symbolic");
        set_widget_tooltip(button, config.new_tab_label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       shown_text(config.new_tab_label).c_str(), -1);
        connect_signal<GtkButton*>(button, "clicked", [node](GtkButton*) {
            emit_node_event(node, keyed(std::string(), "vesk:tab-new", 0));
        });
        adw_tab_bar_set_end_action_widget(record->tab_bar, button);
    }

    std::weak_ptr<TabRecord> weak = record;
    connect_signal<GObject*, GParamSpec*>(record->tab_view, "notify::selected-page", [weak](GObject*, GParamSpec*) {
        auto r = weak.lock();
        if (!r || *r->programmatic) return;
        const std::uint64_t target = *r->node;
        if (target == 0) return;
        AdwTabPage* page = adw_tab_view_get_selected_page(r->tab_view);
        if (page == nullptr) return;
        const int position = adw_tab_view_get_page_position(r->tab_view, page);
        if (position < 0) return;
        // The menu counts rows, and a tab the user dragged stands where its
        // row does not: a tab with a key reports its row, one without the
        // place of its page among the tree's, which follow the rows.
        std::uint64_t row = tree_index_of(*r, page).value_or(static_cast<std::uint64_t>(position));
        if (auto key = key_of(*r, page)) {
            auto keys = r->keys.borrow();
            if (auto at = std::find(keys->begin(), keys->end(), *key); at != keys->end())
                row = static_cast<std::uint64_t>(at - keys->begin());
        }
        emit_node_event(target, NodeEvent(vesk_core::event::Selected{row}));
    });
    connect_signal_result<AdwTabView*, AdwTabPage*>(
        record->tab_view, "close-page", [weak, node](AdwTabView* view, AdwTabPage* page) {
            auto r = weak.lock();
            // The backend's own removals close natively.
            if (!r || *r->programmatic) return Propagation::Proceed;
            adw_tab_view_close_page_finish(view, page, false);
            if (!*r->programmatic)
                if (auto key = key_of(*r, page)) emit_node_event(node, keyed(*key, "vesk:tab-close", 0));
            return Propagation::Stop;
        });
    connect_signal<AdwTabView*, AdwTabPage*, int>(
        record->tab_view, "page-reordered", [weak, node](AdwTabView*, AdwTabPage* page, int position) {
            auto r = weak.lock();
            if (!r || *r->programmatic) return;
            if (auto key = key_of(*r, page))
                emit_node_event(node, keyed(*key, "vesk:tab-move", static_cast<std::uint64_t>(std::max(position, 0))));
        });
    return {container, record};
}

void end_tab_drags(const TabRecord& record) {
    if (record.tab_bar == nullptr) return;
    std::vector<GtkEventController*> active;
    std::vector<GtkWidget*> pending{GTK_WIDGET(record.tab_bar)};
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        GListModel* controllers = gtk_widget_observe_controllers(at);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE(controller) && gtk_gesture_is_active(GTK_GESTURE(controller)))
                active.push_back(controller);
            else
                g_object_unref(controller);
        }
        g_object_unref(controllers);
        for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    // Collected first: a gesture's end may change the bar's tabs.
    for (GtkEventController* controller : active) {
        gtk_event_controller_reset(controller);
        g_object_unref(controller);
    }
}

AdwTabPage* tab_page_of_child(const TabRecord& record, GtkWidget* child) {
    if (record.tab_view == nullptr) return nullptr;
    const int count = adw_tab_view_get_n_pages(record.tab_view);
    for (int i = 0; i < count; ++i) {
        AdwTabPage* page = adw_tab_view_get_nth_page(record.tab_view, i);
        GtkWidget* container = adw_tab_page_get_child(page);
        if (container == child || gtk_widget_get_first_child(container) == child) return page;
    }
    return nullptr;
}

}  // namespace vesk_toolkit_gtk::detail
