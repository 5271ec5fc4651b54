/*
 * Builds a window's frame and keeps the per-window and per-widget state behind it.
 * build_window_frame runs first for a window: it lays out the header bar or overlay controls and
 * files a WindowChrome record in a thread-local list, which the later queries and
 * apply_window_change look up by window. A window that was never framed yields empty answers. Drag
 * regions live in a second list of the same kind. Both lists hold weak references, so they don't
 * keep windows or widgets alive, and dead records are dropped when a new one is added. Button
 * layout and edge hit tests are plain functions without GTK state.
 */
#include "vesk/toolkit_gtk/shell/window_shell.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "../lib/toolkit_state.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/main_loop.h"

namespace vesk_toolkit_gtk {

namespace {

constexpr const char* kTarget = "vesk_toolkit_gtk::shell";
// Strip height in pixels for overlay controls when the header bar measures less than 1.
constexpr int kFallbackStripHeight = 47;
// Width in pixels of the band along each window edge that starts a resize.
constexpr double kEdgeBand = 6;
// Used when GTK has no decoration layout setting to offer; the colon parts the start side from the
// end side.
constexpr const char* kDefaultLayout = "menu:minimize,maximize,close";

// What is remembered about one framed window. It owns references to the header bar and overlay
// controls, so those pointers stay valid even when the widgets are outside the window's tree, and
// it is not copyable because its destructor releases them.
struct WindowChrome {
    // Set just when the controls float over the content (title_bar 1); holds the strip's height.
    std::optional<double> overlay_inset;
    std::vector<GtkWidget*> window_controls;  // one reference each
    // On the heap because GObject remembers a weak reference's address, which must not change
    // while it is set.
    std::unique_ptr<GWeakRef> window = std::make_unique<GWeakRef>();
    GtkWidget* header_bar = nullptr;  // one reference
    bool has_top_bar = false;
    bool minimizable = true;
    bool maximizable = true;
    std::string layout;

    WindowChrome() { g_weak_ref_init(window.get(), nullptr); }
    WindowChrome(const WindowChrome&) = delete;
    WindowChrome& operator=(const WindowChrome&) = delete;
    ~WindowChrome() {
        g_weak_ref_clear(window.get());
        for (GtkWidget* controls : window_controls) g_object_unref(controls);
        if (header_bar) g_object_unref(header_bar);
    }
    // The window, or null once it is being destroyed. The pointer returned carries no reference,
    // so use it for comparing or while something else holds the window.
    GtkWindow* live() const {
        GObject* object = G_OBJECT(g_weak_ref_get(window.get()));
        if (object == nullptr) return nullptr;
        g_object_unref(object);  // the caller holds the window
        return GTK_WINDOW(object);
    }
};

using ChromeList = std::vector<std::shared_ptr<WindowChrome>>;

vesk_process::BorrowCell<ChromeList>& chrome_list() {
    thread_local vesk_process::BorrowCell<ChromeList> list;
    return list;
}

// Finds the record by window identity. The shared pointer lets a caller go on using the record
// after the list borrow has ended, so it can call into GTK without holding the list.
std::shared_ptr<WindowChrome> chrome_of(GtkWindow* window) {
    if (window == nullptr) return nullptr;
    auto list = chrome_list().borrow();
    for (const auto& chrome : *list)
        if (chrome->live() == window) return chrome;
    return nullptr;
}

struct DragRegion {
    // On the heap so that the weak reference keeps its address when the vector moves regions
    // around.
    std::unique_ptr<GWeakRef> widget = std::make_unique<GWeakRef>();
    std::vector<GtkEventController*> controllers;  // owned by the widget
    DragRegion() { g_weak_ref_init(widget.get(), nullptr); }
    DragRegion(DragRegion&&) = default;
    DragRegion& operator=(DragRegion&&) = default;
    ~DragRegion() {
        // A region that has been moved from has a null pointer here and nothing to clear.
        if (widget) g_weak_ref_clear(widget.get());
    }
};

vesk_process::BorrowCell<std::vector<DragRegion>>& drag_regions() {
    thread_local vesk_process::BorrowCell<std::vector<DragRegion>> list;
    return list;
}

thread_local bool t_transparent_sheet_added = false;

// NaN is made 0 first, as it has no integer value to convert to.
int size_side(double value) { return vesk_process::saturating_cast<int>(std::isnan(value) ? 0.0 : value); }

// Height the widget would like when its width is unconstrained (-1). It works before the widget
// has been laid out.
int natural_height(GtkWidget* widget) {
    int natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    return natural;
}

// Libadwaita's window classes manage their own child and do not support gtk_window_set_child, so
// each has to get its content through its own setter.
void set_window_content(GtkWindow* window, GtkWidget* content) {
    if (ADW_IS_APPLICATION_WINDOW(window))
        adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), content);
    else if (ADW_IS_WINDOW(window))
        adw_window_set_content(ADW_WINDOW(window), content);
    else
        gtk_window_set_child(window, content);
}

// Reads a GtkSettings property by name; empty when there are no settings or the value is null. The
// property must be a string, because g_object_get writes it through a gchar pointer. The copy it
// hands out is freed here.
std::string setting_text(const char* name) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return {};
    gchar* value = nullptr;
    g_object_get(settings, name, &value, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

// Works out the button layout from the desktop setting and the window's three flags, then gives it
// to the header bar and any overlay controls alike. Call it after changing a flag, since it reads
// them at that moment.
void apply_decoration_layout(GtkWindow* window) {
    std::shared_ptr<WindowChrome> chrome = chrome_of(window);
    if (!chrome) return;
    std::string layout = setting_text("gtk-decoration-layout");
    if (layout.empty()) layout = kDefaultLayout;
    chrome->layout = decoration_layout(layout, gtk_window_get_deletable(window) != FALSE, chrome->minimizable,
                                       chrome->maximizable);
    adw_header_bar_set_decoration_layout(ADW_HEADER_BAR(chrome->header_bar), chrome->layout.c_str());
    for (GtkWidget* controls : chrome->window_controls)
        gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), chrome->layout.c_str());
}

// Null when the widget is not in a window yet, when its surface does not exist yet, or when the
// surface is a popup and not a toplevel.
GdkToplevel* toplevel_of(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) return nullptr;
    GdkSurface* surface = gtk_native_get_surface(native);
    return surface != nullptr && GDK_IS_TOPLEVEL(surface) ? GDK_TOPLEVEL(surface) : nullptr;
}

void show_window_menu(GtkWidget* widget, GtkEventController* controller) {
    GdkToplevel* toplevel = toplevel_of(widget);
    // The window system wants the event that caused the menu, so this must run inside the
    // controller's signal handler; elsewhere the event is null and nothing happens.
    GdkEvent* event = gtk_event_controller_get_current_event(controller);
    if (toplevel != nullptr && event != nullptr) gdk_toplevel_show_window_menu(toplevel, event);
}

// Follows the desktop's title bar setting, with toggle-maximize when it is empty. Any other value,
// such as "none", does nothing.
void title_bar_double_click(GtkWindow* window, GtkEventController* controller) {
    std::string action = setting_text("gtk-titlebar-double-click");
    if (action.empty()) action = "toggle-maximize";
    if (action == "menu") {
        show_window_menu(GTK_WIDGET(window), controller);
    } else if (action == "minimize") {
        gtk_window_minimize(window);
    } else if (action == "toggle-maximize") {
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
        else gtk_window_maximize(window);
    }
}

// Starts a window move once the pointer has travelled past the drag threshold, so a slightly shaky
// click stays a click. x and y are offsets from the press, which is why the check starts at 0, 0.
void drag_update(GtkGestureDrag* gesture, double x, double y) {
    GtkEventController* controller = GTK_EVENT_CONTROLLER(gesture);
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    if (!gtk_drag_check_threshold(widget, 0, 0, size_side(x), size_side(y))) return;
    double start_x = 0, start_y = 0;
    gtk_gesture_drag_get_start_point(gesture, &start_x, &start_y);
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    GtkNative* native = gtk_widget_get_native(widget);
    GdkDevice* device = gtk_gesture_get_device(GTK_GESTURE(gesture));
    GdkToplevel* toplevel = toplevel_of(widget);
    if (native == nullptr || toplevel == nullptr || device == nullptr) return;
    // The move begins at the point of the press, not at the current pointer. It is taken from
    // widget to native coordinates and then shifted by the surface transform, which covers the
    // shadow area around the window.
    double nx = start_x, ny = start_y;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), start_x, start_y, &nx, &ny);
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    VESK_DEBUG(kTarget, "gtk: drag region starts a window move");
    gdk_toplevel_begin_move(toplevel, device, static_cast<int>(button), nx + sx, ny + sy,
                            gtk_event_controller_get_current_event_time(controller));
    // The window system now owns the pointer and GTK may never see the release, so the gesture is
    // reset to keep it from staying half done.
    gtk_event_controller_reset(controller);
}

// Double primary click runs the title bar action and a secondary click opens the window menu; both
// claim the sequence. A single primary press is left unclaimed, so the drag gesture on the same
// widget can still turn it into a move.
void drag_region_pressed(GtkGestureClick* gesture, int presses) {
    GtkEventController* controller = GTK_EVENT_CONTROLLER(gesture);
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button == 1 && presses == 2) {
        title_bar_double_click(GTK_WINDOW(root), controller);
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    } else if (button == 3) {
        show_window_menu(GTK_WIDGET(root), controller);
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    }
}

// Starts a resize when the press falls in the edge band. Windows that cannot be resized, or are
// maximized or fullscreen, let the press through to their content.
void edge_pressed(GtkGestureClick* gesture, double x, double y) {
    GtkEventController* controller = GTK_EVENT_CONTROLLER(gesture);
    GtkWidget* widget = gtk_event_controller_get_widget(controller);
    if (!GTK_IS_WINDOW(widget)) return;
    GtkWindow* window = GTK_WINDOW(widget);
    if (!gtk_window_get_resizable(window) || gtk_window_is_maximized(window) || gtk_window_is_fullscreen(window))
        return;
    const auto edge = resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    if (!edge) return;
    GdkToplevel* toplevel = toplevel_of(widget);
    if (toplevel == nullptr) return;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(widget), &sx, &sy);
    gdk_toplevel_begin_resize(toplevel, *edge, gtk_gesture_get_device(GTK_GESTURE(gesture)),
                              static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
                              x + sx, y + sy, gtk_event_controller_get_current_event_time(controller));
    // Claimed only after the resize has begun, so that a press elsewhere still reaches the widgets
    // below.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

// Shows the resize cursor in the edge band. cursor_shown records that the cursor was set here, so
// it is cleared once on leaving the band and not on every motion, which would wipe a cursor set by
// other code.
void edge_motion(GtkEventControllerMotion* motion, double x, double y, bool& cursor_shown) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(motion));
    if (!GTK_IS_WINDOW(widget)) return;
    GtkWindow* window = GTK_WINDOW(widget);
    std::optional<GdkSurfaceEdge> edge;
    if (gtk_window_get_resizable(window) && !gtk_window_is_maximized(window))
        edge = resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    if (edge) {
        gtk_widget_set_cursor_from_name(widget, resize_cursor_name(*edge));
        cursor_shown = true;
    } else if (cursor_shown) {
        gtk_widget_set_cursor_from_name(widget, nullptr);
        cursor_shown = false;
    }
}

// Gives an undecorated window the resize edges its missing frame would have offered. The window
// owns both controllers after they are added.
void add_edge_controllers(GtkWindow* window) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 1);
    // The capture phase runs from the window down to the child, so the edge gets the press before
    // a button or list lying under it.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "pressed", [](GtkGestureClick* g, int, double x, double y) { edge_pressed(g, x, y); });
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));
    GtkEventController* motion = gtk_event_controller_motion_new();
    // Shared so that the flag lives as long as the signal handler, beyond the end of this
    // function.
    auto cursor_shown = std::make_shared<bool>(false);
    connect_signal<GtkEventControllerMotion*, double, double>(
        motion, "motion",
        [cursor_shown](GtkEventControllerMotion* m, double x, double y) { edge_motion(m, x, y, *cursor_shown); });
    gtk_widget_add_controller(GTK_WIDGET(window), motion);
}

void add_transparent_sheet_once() {
    if (t_transparent_sheet_added) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    // Set only once a display exists, so a call made too early leaves the next one free to try
    // again.
    t_transparent_sheet_added = true;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        provider, "window.vesk-transparent, window.vesk-transparent > * { background: none; box-shadow: none; }", -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display holds its own reference to the provider, so the local one can go.
    g_object_unref(provider);
}

// The reference g_weak_ref_get hands out must be dropped again, or asking would keep the object
// alive.
bool weak_gone(GWeakRef* ref) {
    GObject* live = G_OBJECT(g_weak_ref_get(ref));
    if (live) g_object_unref(live);
    return live == nullptr;
}

using DescriptionFn = const char* (*)(GdkMonitor*);

}  // namespace

// Assembles the frame, applies the config and files the chrome record. Returns whether the header
// bar sits above the content. title_bar 0 puts the header bar in the box, 1 floats window controls
// over the content, and other values give neither.
bool build_window_frame(GtkWindow* window, GtkWidget* header_bar, GtkWidget* content,
                        const vesk_core::AppConfig& config) {
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(content, true);
    gtk_widget_set_hexpand(content, true);
    auto chrome = std::make_shared<WindowChrome>();
    // Sinks the floating reference, which matters for the modes where the header bar never enters
    // the tree: the record is then what keeps it alive.
    chrome->header_bar = GTK_WIDGET(g_object_ref_sink(header_bar));
    chrome->has_top_bar = config.title_bar == 0;
    if (chrome->has_top_bar) gtk_box_append(GTK_BOX(area), header_bar);
    gtk_box_append(GTK_BOX(area), content);
    GtkWidget* top = area;
    if (config.title_bar == 1) {
        // The header bar is not shown in this mode, but its natural height still sets the strip,
        // so floating controls line up with a normal title bar.
        int strip = natural_height(header_bar);
        if (strip < 1) strip = kFallbackStripHeight;
        GtkWidget* overlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(overlay), area);
        // One set of controls per side, since the layout can place buttons on either. Each box
        // hugs its top corner.
        for (GtkPackType side : {GTK_PACK_START, GTK_PACK_END}) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            g_object_set(box, "height-request", strip, nullptr);
            gtk_widget_set_halign(box, side == GTK_PACK_START ? GTK_ALIGN_START : GTK_ALIGN_END);
            gtk_widget_set_valign(box, GTK_ALIGN_START);
            GtkWidget* controls = gtk_window_controls_new(side);
            gtk_widget_set_valign(controls, GTK_ALIGN_CENTER);
            gtk_widget_set_margin_start(controls, 6);
            gtk_widget_set_margin_end(controls, 6);
            gtk_box_append(GTK_BOX(box), controls);
            gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
            chrome->window_controls.push_back(GTK_WIDGET(g_object_ref(controls)));
        }
        top = overlay;
        chrome->overlay_inset = strip;
    }
    set_window_content(window, top);

    gtk_window_set_resizable(window, config.resizable);
    if (!config.decorated) gtk_window_set_decorated(window, false);
    if (config.backdrop == 4) {
        add_transparent_sheet_once();
        gtk_widget_add_css_class(GTK_WIDGET(window), "vesk-transparent");
    }
    // Asks the window instead of the config, so a window that was already undecorated gets the
    // edges too.
    if (!gtk_window_get_decorated(window)) add_edge_controllers(window);
    if (config.min_size) {
        // The minimum size is meant for the content, so a header bar above it is added: 400 by 300
        // with a 47 pixel bar requests 400 by 347.
        int extra = chrome->has_top_bar ? natural_height(header_bar) : 0;
        if (extra < 1) extra = 0;
        gtk_widget_set_size_request(GTK_WIDGET(window), size_side(config.min_size->first),
                                    size_side(config.min_size->second + extra));
    }

    auto& state = detail::toolkit_state();
    // The header bar is filed whichever mode was chosen, so header_bar_of can return one that is
    // not on screen.
    state.header_bars.insert(window, header_bar);
    state.content_areas.insert(window, area);
    detail::purge_when_finalized(G_OBJECT(window));
    g_weak_ref_set(chrome->window.get(), window);
    // Read before the record is moved into the list, after which chrome is null.
    const bool has_top_bar = chrome->has_top_bar;
    {
        auto list = chrome_list().borrow_mut();
        std::erase_if(*list, [](const std::shared_ptr<WindowChrome>& c) { return c->live() == nullptr; });
        list->push_back(std::move(chrome));
    }
    return has_top_bar;
}

// Null for a window that build_window_frame has not framed.
GtkWidget* header_bar_of(GtkWindow* window) {
    return detail::toolkit_state().header_bars.get(window).value_or(nullptr);
}

// The box holding the content, and the header bar if there is one; in overlay mode it is the
// overlay's child, not the window's.
GtkWidget* content_area_of(GtkWindow* window) {
    return detail::toolkit_state().content_areas.get(window).value_or(nullptr);
}

// A snapshot by value, so later changes to the window do not show up in it.
std::optional<WindowChromeView> window_chrome(GtkWindow* window) {
    std::shared_ptr<WindowChrome> chrome = chrome_of(window);
    if (!chrome) return std::nullopt;
    return WindowChromeView{chrome->overlay_inset, chrome->window_controls.size(), chrome->has_top_bar,
                            chrome->minimizable, chrome->maximizable};
}

// Asks the header bar itself and not the stored string, so it is empty until a layout has been
// applied.
std::string applied_decoration_layout(GtkWindow* window) {
    std::shared_ptr<WindowChrome> chrome = chrome_of(window);
    if (!chrome) return {};
    const char* layout = adw_header_bar_get_decoration_layout(ADW_HEADER_BAR(chrome->header_bar));
    return layout ? layout : "";
}

// Height the title bar takes from the window: nothing for an unknown window, 0 when no bar sits
// above the content. Before the first layout the allocated height is 0, so the natural height
// stands in.
std::optional<double> title_bar_height(GtkWindow* window) {
    std::shared_ptr<WindowChrome> chrome = chrome_of(window);
    if (!chrome) return std::nullopt;
    if (!chrome->has_top_bar) return 0.0;
    int height = gtk_widget_get_height(chrome->header_bar);
    if (height < 1) height = std::max(natural_height(chrome->header_bar), 0);
    return static_cast<double>(height);
}

// Applies one change request. Sizes come packed into one 64-bit value, width in the upper half and
// height in the lower: 800 by 600 is 800 * 2^32 + 600. They describe the content, so the title bar
// is added to the height. An unknown variant is ignored.
void apply_window_change(GtkWindow* window, vesk_core::WindowStateRequest change) {
    const double title_bar = title_bar_height(window).value_or(0.0);
    const auto width = static_cast<std::uint32_t>(change.value >> 32);
    const auto height = static_cast<std::uint32_t>(change.value & 0xFFFFFFFFu);
    switch (change.variant) {
        // New default size. A side given as 0 keeps its current value, so one side can be changed
        // alone.
        case 2: {
            int current_width = 0;
            int current_height = 0;
            gtk_window_get_default_size(window, &current_width, &current_height);
            gtk_window_set_default_size(window, width != 0 ? size_side(width) : current_width,
                                        height != 0 ? size_side(height + title_bar) : current_height);
            break;
        }
        // New minimum size. A side given as 0 becomes -1, which to GTK means no request.
        case 3:
            if (width == 0 && height == 0)
                gtk_widget_set_size_request(GTK_WIDGET(window), -1, -1);
            else
                gtk_widget_set_size_request(GTK_WIDGET(window), width != 0 ? size_side(width) : -1,
                                            height != 0 ? size_side(height + title_bar) : -1);
            break;
        case 7: gtk_window_set_resizable(window, change.value != 0); break;
        // Both flags live in the chrome record, as they affect nothing but the buttons shown; a
        // window without a record is left as it is.
        case 8:
        case 9: {
            std::shared_ptr<WindowChrome> chrome = chrome_of(window);
            if (!chrome) break;
            (change.variant == 8 ? chrome->minimizable : chrome->maximizable) = change.value != 0;
            apply_decoration_layout(window);
            break;
        }
        case 10:
            // Changed before the layout is applied, because apply_decoration_layout reads the flag
            // back from the window to decide on the close button.
            gtk_window_set_deletable(window, change.value != 0);
            apply_decoration_layout(window);
            break;
        case 11:
            if (change.value != 0)
                gtk_window_present(window);
            else
                gtk_widget_set_visible(GTK_WIDGET(window), false);
            break;
        default: break;
    }
}

// Makes a widget move the window like a title bar, or stops it from doing so. Old controllers are
// taken off first in either case, so enabling twice does not leave two sets that both react.
void set_drag_region(GtkWidget* widget, bool enabled) {
    if (widget == nullptr) return;
    std::vector<GtkEventController*> old;
    {
        auto list = drag_regions().borrow_mut();
        for (auto it = list->begin(); it != list->end();) {
            GObject* live = G_OBJECT(g_weak_ref_get(it->widget.get()));
            const bool same = live == G_OBJECT(widget);
            if (live) g_object_unref(live);
            // Controllers are kept just for this widget. Those of a dead widget went with it, so
            // its record is dropped without touching them.
            if (same) old = std::move(it->controllers);
            if (same || live == nullptr) it = list->erase(it);
            else ++it;
        }
    }
    // Done after the borrow has ended, so the list is not locked while GTK code runs.
    for (GtkEventController* controller : old) gtk_widget_remove_controller(widget, controller);
    if (!enabled) return;
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), 1);
    connect_signal<GtkGestureDrag*, double, double>(drag, "drag-update", [](GtkGestureDrag* g, double x, double y) {
        drag_update(g, x, y);
    });
    GtkGesture* click = gtk_gesture_click_new();
    // 0 listens to every button; drag_region_pressed then sorts out the primary and secondary
    // ones.
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "pressed", [](GtkGestureClick* g, int presses, double, double) { drag_region_pressed(g, presses); });
    // The widget takes ownership of both controllers. The region keeps plain pointers, used later
    // to remove them from the same widget while it lives.
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
    DragRegion region;
    g_weak_ref_set(region.widget.get(), widget);
    region.controllers = {GTK_EVENT_CONTROLLER(drag), GTK_EVENT_CONTROLLER(click)};
    auto list = drag_regions().borrow_mut();
    std::erase_if(*list, [](DragRegion& r) { return weak_gone(r.widget.get()); });
    list->push_back(std::move(region));
}

// True when translucent windows can really show what is behind them: it takes both a compositor
// and an alpha channel.
bool display_is_composited() {
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && gdk_display_is_composited(display) && gdk_display_is_rgba(display);
}

// Describes the monitors in GDK's order; empty without a display. Every item taken from the model
// is a new reference, so each path through the loop releases it, after the strings have been
// copied.
std::vector<vesk_core::MonitorRecord> list_monitors() {
    std::vector<vesk_core::MonitorRecord> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    GListModel* monitors = gdk_display_get_monitors(display);
    const guint count = g_list_model_get_n_items(monitors);
    // Looked up at run time, so the program also starts with a GTK that lacks this function; the
    // model name is used then.
    const auto describe = reinterpret_cast<DescriptionFn>(dlsym(RTLD_DEFAULT, "gdk_monitor_get_description"));
    for (guint i = 0; i < count; ++i) {
        GObject* item = G_OBJECT(g_list_model_get_item(monitors, i));
        if (item == nullptr) continue;
        if (!GDK_IS_MONITOR(item)) {
            g_object_unref(item);
            continue;
        }
        GdkMonitor* monitor = GDK_MONITOR(item);
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(monitor, &geometry);
        vesk_core::MonitorRecord record;
        const char* connector = gdk_monitor_get_connector(monitor);
        // Without a connector name the position serves as id, so such an id can change when
        // monitors come or go.
        record.id = connector ? connector : std::to_string(i);
        const char* description = describe ? describe(monitor) : nullptr;
        const char* model = gdk_monitor_get_model(monitor);
        record.name = description ? description : (model ? model : "");
        record.frame = vesk_core::Rect{static_cast<double>(geometry.x), static_cast<double>(geometry.y),
                                       static_cast<double>(geometry.width), static_cast<double>(geometry.height)};
        record.visible_frame = record.frame;
        record.scale = gdk_monitor_get_scale_factor(monitor);
        // GDK 4 names no primary monitor, so the first in the list is taken.
        record.primary = i == 0;
        out.push_back(std::move(record));
        g_object_unref(item);
    }
    return out;
}

// Drops the buttons a window must not show and keeps other names, order and colons.
// "menu:minimize,maximize,close" with minimizable false gives "menu:maximize,close"; with all
// three false it gives "menu:".
std::string decoration_layout(std::string_view layout, bool deletable, bool minimizable, bool maximizable) {
    std::string out;
    std::size_t side_start = 0;
    while (true) {
        const std::size_t side_end = layout.find(':', side_start);
        const std::string_view side =
            layout.substr(side_start, side_end == std::string_view::npos ? std::string_view::npos : side_end - side_start);
        std::string kept;
        std::size_t name_start = 0;
        while (true) {
            const std::size_t name_end = side.find(',', name_start);
            const std::string_view name = side.substr(
                name_start, name_end == std::string_view::npos ? std::string_view::npos : name_end - name_start);
            const bool keep = name == "close" ? deletable : name == "minimize" ? minimizable
                              : name == "maximize" ? maximizable : true;
            if (keep) {
                // The comma is added before a kept name and only if one precedes it on this side,
                // so a dropped button leaves no stray comma.
                if (!kept.empty()) kept += ',';
                kept += name;
            }
            if (name_end == std::string_view::npos) break;
            name_start = name_end + 1;
        }
        out += kept;
        if (side_end == std::string_view::npos) break;
        // Written even when the side came out empty, because the colon's place tells the start
        // side from the end side.
        out += ':';
        side_start = side_end + 1;
    }
    return out;
}

// Sorts the point into a 3 by 3 grid and returns nothing for the middle. In an 800 by 600 window,
// (797, 2) is column 2, row 0, the north-east corner, and (3, 300) is the west edge. The bounds
// are strict, so x = 6 and x = 794 already belong to the middle column.
std::optional<GdkSurfaceEdge> resize_edge(double x, double y, double width, double height) {
    // The near side is tested first, so in a window narrower than two bands the left edge wins.
    const int column = x < kEdgeBand ? 0 : x > width - kEdgeBand ? 2 : 1;
    const int row = y < kEdgeBand ? 0 : y > height - kEdgeBand ? 2 : 1;
    static constexpr GdkSurfaceEdge kEdges[3][3] = {
        {GDK_SURFACE_EDGE_NORTH_WEST, GDK_SURFACE_EDGE_NORTH, GDK_SURFACE_EDGE_NORTH_EAST},
        {GDK_SURFACE_EDGE_WEST, GDK_SURFACE_EDGE_NORTH /* unused */, GDK_SURFACE_EDGE_EAST},
        {GDK_SURFACE_EDGE_SOUTH_WEST, GDK_SURFACE_EDGE_SOUTH, GDK_SURFACE_EDGE_SOUTH_EAST},
    };
    if (row == 1 && column == 1) return std::nullopt;
    return kEdges[row][column];
}

// CSS cursor names for the eight edges; the switch has no default label, and a value outside the
// enum falls through to "default".
const char* resize_cursor_name(GdkSurfaceEdge edge) {
    switch (edge) {
        case GDK_SURFACE_EDGE_NORTH_WEST: return "nw-resize";
        case GDK_SURFACE_EDGE_NORTH: return "n-resize";
        case GDK_SURFACE_EDGE_NORTH_EAST: return "ne-resize";
        case GDK_SURFACE_EDGE_WEST: return "w-resize";
        case GDK_SURFACE_EDGE_EAST: return "e-resize";
        case GDK_SURFACE_EDGE_SOUTH_WEST: return "sw-resize";
        case GDK_SURFACE_EDGE_SOUTH: return "s-resize";
        case GDK_SURFACE_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

}  // namespace vesk_toolkit_gtk
