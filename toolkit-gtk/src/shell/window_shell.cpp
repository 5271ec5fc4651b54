#include "vesk/toolkit_gtk/shell/window_shell.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>

#include "../lib/toolkit_state.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/numeric.h"

namespace vesk_toolkit_gtk {

namespace {

// One entry per window: the window (weakly), its header bar, whether the
// bar sits above the content, and the window-control flags.
struct WindowSetup {
    std::unique_ptr<GWeakRef> window;
    GtkWidget* header_bar = nullptr;
    bool header_above = false;
    bool control_a = true;
    bool control_b = true;

    WindowSetup() : window(std::make_unique<GWeakRef>()) { g_weak_ref_init(window.get(), nullptr); }
    WindowSetup(WindowSetup&&) = default;
    WindowSetup& operator=(WindowSetup&&) = default;
    ~WindowSetup() {
        if (window) g_weak_ref_clear(window.get());
    }
    bool is(GtkWindow* candidate) const {
        GObject* live = G_OBJECT(g_weak_ref_get(window.get()));
        const bool same = live == G_OBJECT(candidate);
        if (live) g_object_unref(live);
        return same;
    }
    bool gone() const {
        GObject* live = G_OBJECT(g_weak_ref_get(window.get()));
        if (live) g_object_unref(live);
        return live == nullptr;
    }
};

vesk_process::BorrowCell<std::vector<WindowSetup>>& window_setup_list() {
    thread_local vesk_process::BorrowCell<std::vector<WindowSetup>> list;
    return list;
}

std::optional<std::pair<GtkWidget*, bool>> setup_of(GtkWindow* window) {
    auto list = window_setup_list().borrow();
    for (const WindowSetup& entry : *list)
        if (entry.is(window)) return std::pair{entry.header_bar, entry.header_above};
    return std::nullopt;
}

// Newer than GTK 4.8: looked up by name, with the model as the fallback.
using DescriptionFn = const char* (*)(GdkMonitor*);

int size_side(double value) { return vesk_process::saturating_cast<int>(value); }

}  // namespace

void install_window_frame(GtkWindow* window, GtkWidget* header_bar, GtkWidget* toast_overlay,
                          const vesk_core::AppConfig& description) {
    GtkWidget* content_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(content_area), header_bar);
    gtk_widget_set_vexpand(toast_overlay, true);
    gtk_widget_set_hexpand(toast_overlay, true);
    gtk_box_append(GTK_BOX(content_area), toast_overlay);
    const bool header_above = description.title_bar == 0;
    if (!header_above) gtk_widget_set_visible(header_bar, false);
    if (ADW_IS_APPLICATION_WINDOW(window))
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content_area);
    else if (ADW_IS_WINDOW(window))
        adw_window_set_content(ADW_WINDOW(window), content_area);
    else
        gtk_window_set_child(window, content_area);

    auto& state = detail::toolkit_state();
    state.header_bars.insert(window, header_bar);
    state.content_areas.insert(window, content_area);
    detail::purge_when_finalized(G_OBJECT(window));

    WindowSetup entry;
    g_weak_ref_set(entry.window.get(), window);
    entry.header_bar = header_bar;
    entry.header_above = header_above;
    auto list = window_setup_list().borrow_mut();
    std::erase_if(*list, [](const WindowSetup& e) { return e.gone(); });
    list->push_back(std::move(entry));
}

GtkWidget* header_bar_of(GtkWindow* window) {
    return detail::toolkit_state().header_bars.get(window).value_or(nullptr);
}

GtkWidget* content_area_of(GtkWindow* window) {
    return detail::toolkit_state().content_areas.get(window).value_or(nullptr);
}

std::pair<bool, double> natural_window_height(GtkWindow* window) {
    auto setup = setup_of(window);
    if (!setup) return {false, 0.0};
    auto [header_bar, header_above] = *setup;
    if (!header_above || header_bar == nullptr) return {true, 0.0};
    int height = gtk_widget_get_height(header_bar);
    if (height < 1) {
        int natural = 0;
        gtk_widget_measure(header_bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
        height = natural < 1 ? 0 : natural;
    }
    return {true, static_cast<double>(height)};
}

void apply_window_setting(GtkWindow* window, vesk_core::WindowStateRequest change) {
    const double title_bar = natural_window_height(window).second;
    const auto width = static_cast<std::uint32_t>(change.value >> 32);
    const auto height = static_cast<std::uint32_t>(change.value & 0xFFFFFFFFu);
    switch (change.variant) {
        case 2: {
            int current_width = 0;
            int current_height = 0;
            gtk_window_get_default_size(window, &current_width, &current_height);
            gtk_window_set_default_size(
                window, width != 0 ? size_side(static_cast<double>(width)) : current_width,
                height != 0 ? size_side(static_cast<double>(height) + title_bar) : current_height);
            break;
        }
        case 3:
            if (width == 0 && height == 0)
                gtk_widget_set_size_request(GTK_WIDGET(window), -1, -1);
            else
                gtk_widget_set_size_request(GTK_WIDGET(window), width != 0 ? size_side(static_cast<double>(width)) : -1,
                                            height != 0 ? size_side(static_cast<double>(height) + title_bar) : -1);
            break;
        case 7: gtk_window_set_resizable(window, change.value != 0); break;
        case 8:
        case 9: {
            auto list = window_setup_list().borrow_mut();
            for (WindowSetup& entry : *list) {
                if (!entry.is(window)) continue;
                (change.variant == 8 ? entry.control_a : entry.control_b) = change.value != 0;
            }
            break;
        }
        case 10: gtk_window_set_deletable(window, change.value != 0); break;
        case 11:
            if (change.value != 0)
                gtk_window_present(window);
            else
                gtk_widget_set_visible(GTK_WIDGET(window), false);
            break;
        default: break;
    }
}

std::pair<bool, bool> window_control_flags(GtkWindow* window) {
    auto list = window_setup_list().borrow();
    for (const WindowSetup& entry : *list)
        if (entry.is(window)) return {entry.control_a, entry.control_b};
    return {true, true};
}

std::vector<MonitorInfo> monitor_query() {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    GListModel* monitors = gdk_display_get_monitors(display);
    const guint count = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < count; ++i) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        MonitorInfo info;
        info.x = geometry.x;
        info.y = geometry.y;
        info.width = geometry.width;
        info.height = geometry.height;
        const char* description = nullptr;
        if (auto describe = reinterpret_cast<DescriptionFn>(dlsym(RTLD_DEFAULT, "gdk_monitor_get_description")))
            description = describe(monitor);
        const char* model = gdk_monitor_get_model(monitor);
        info.name = description ? description : (model ? model : "");
        const char* connector = gdk_monitor_get_connector(monitor);
        info.connector = connector ? connector : "";
        info.scale = gdk_monitor_get_scale_factor(monitor);
        out.push_back(std::move(info));
        g_object_unref(monitor);
    }
    return out;
}

}  // namespace vesk_toolkit_gtk
