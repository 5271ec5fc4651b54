// The travel application on GTK driven as a person would, from inside its
// own process: keys and pointer buttons go out through XTest to the private
// X server and come back as real input. After each step it prints what is
// on screen, one line per reading:
//
//   STATE route=<path> sidebar=<0|1> sidebar_width=<px> back=<0|1>
//         back_tip=<the back button's tooltip, blanks as "_"; "-" for none>
//         page=<id>:<core width>:<shown width> focus=<sidebar|page|header|none>
//         ring=<0|1>
//
//   app_input_child narrow    F9 shows the sidebar, Down Down Enter opens
//                             the third row, Alt+Left goes back, F9 and
//                             Escape, then F9 Down Enter and the mouse's
//                             back button
//   app_input_child reveal    "ROW index=<n> shown=<0|1> offset=<px>" for the
//                             sidebar's selected row, before and after
//                             Settings opens from Discover's button, and
//                             after Discover and a city far down open
//   app_input_child keyboard  Tab until the focus is in the page (printing
//                             "TAB <where>" after each), Shift+Tab until it
//                             is in the sidebar, then Down Down Enter
//   app_input_child arrows    from the focus the window starts with, Down,
//                             Down, Up, Down and Enter, printing "ARROW
//                             focus=<where>:<the focused widget's type>
//                             row=<the focused row's index, or -1>
//                             ring=<0|1> route=<path>" before and after each
//   app_input_child fold      the window resized across the width at which
//                             the split folds and back with the focus in the
//                             sidebar (Down from the header, F9 when folded),
//                             ten times quickly at the end, printing "FOCUS
//                             <step> at=<where>:<the focused widget's type>
//                             mapped=<0|1> route=<path>" after each step
//   app_input_child divider   F8 (the divider takes the focus) then Tab or
//                             Shift+Tab, from sidebar rows that are not the
//                             selected one and from the page, printing
//                             "DIVIDER <step> at=<where>:<the focused
//                             widget's type> row=<the focused row's index,
//                             or -1> route=<path>" after each step
//   app_input_child commit    on Paris's planner, 7 typed over the
//                             travellers' 2 and, without Enter or Tab, a
//                             click on Tokyo's sidebar row; there 5 typed
//                             and Alt+Left (Alt+Right right to left), then
//                             London's planner; there 4 typed and the
//                             mouse's back button, then Rome's planner;
//                             printing "STEPPER <step> route=<path>
//                             text=<the field's text> value=<its value>"
//                             after each
//
// A second argument "script" sends the keys as the automation's key steps
// (run in this process, as the automation server runs them) instead of
// through XTest; the mouse's back button stays real.
//
// Anything unexpected prints "ERROR <what>" and quits.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/app/app_main.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/executor.h"
#include "vesk/script_protocol/step.h"
#include "vesk/testing/child_output.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

// Last: Xlib's macros (Status, None, Bool) would clash with the names in
// the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

namespace {

using vesk_testing::print;

// Xlib's macros stay out of the names below.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;

GtkWindow* main_window() {
    GApplication* app = g_application_get_default();
    return app ? gtk_application_get_active_window(GTK_APPLICATION(app)) : nullptr;
}

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

GtkWidget* widget_of_id(std::string_view id) {
    const auto node = vesk_core::tree_find_by_element_id(id);
    if (!node) return nullptr;
    return vesk_toolkit_gtk::widget_of(
        vesk_core::with_tree([&](vesk_core::ElementTree& tree) { return tree.native_view(*node); }));
}

double core_width(std::string_view id) {
    const auto node = vesk_core::tree_find_by_element_id(id);
    if (!node) return -1;
    const auto frame = vesk_core::tree_frame(*node);
    return frame ? frame->width : -1;
}

void focus_window() {
    Display* x = x_display();
    GtkWindow* window = main_window();
    if (x == nullptr || window == nullptr) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    // No window manager runs on the private server: focus is given by hand.
    XRaiseWindow(x, gdk_x11_surface_get_xid(surface));
    XSetInputFocus(x, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    XSync(x, False);
}

// Whether keys go as automation key steps, which GTK's own handling
// takes as it takes a person's key press, instead of through XTest.
bool g_scripted_keys = false;

// The key step's name of the keys these steps press.
const char* key_name(unsigned long keysym) {
    switch (keysym) {
        case XK_F9: return "F9";
        case XK_F8: return "F8";
        case XK_Down: return "ArrowDown";
        case XK_Up: return "ArrowUp";
        case XK_Left: return "ArrowLeft";
        case XK_Right: return "ArrowRight";
        case XK_Return: return "Enter";
        case XK_Escape: return "Escape";
        case XK_Tab: return "Tab";
        default: return nullptr;
    }
}

void scripted_key(unsigned long keysym, unsigned modifiers) {
    const char* name = key_name(keysym);
    if (name == nullptr) {
        print("ERROR no key step for a key");
        return;
    }
    std::string modifier_list;
    if (modifiers & kShift) modifier_list += "\"shift\"";
    if (modifiers & kAlt) modifier_list += std::string(modifier_list.empty() ? "" : ",") + "\"alt\"";
    const std::string text =
        std::string(R"({"op":"key","key":")") + name + R"(","modifiers":[)" + modifier_list + "]}";
    auto step = vesk_script_protocol::Step::from_json_text(text);
    if (!step) {
        print("ERROR the key step does not read");
        return;
    }
    const vesk_script_protocol::Response answer = vesk_script::run_step(std::move(*step), 0);
    if (!answer.ok) print("ERROR key " + std::string(name) + ": " + answer.error.value_or("failed"));
}

void key(unsigned long keysym, unsigned modifiers = 0) {
    if (g_scripted_keys) {
        scripted_key(keysym, modifiers);
        return;
    }
    Display* x = x_display();
    if (x == nullptr) return;
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    const KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
    const KeyCode code = XKeysymToKeycode(x, static_cast<KeySym>(keysym));
    if (modifiers & kShift) XTestFakeKeyEvent(x, shift, True, CurrentTime);
    if (modifiers & kAlt) XTestFakeKeyEvent(x, alt, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (modifiers & kAlt) XTestFakeKeyEvent(x, alt, False, CurrentTime);
    if (modifiers & kShift) XTestFakeKeyEvent(x, shift, False, CurrentTime);
    XSync(x, False);
}

// A press and release of `button` over the middle of the window's content.
void pointer_button(unsigned button) {
    Display* x = x_display();
    GtkWindow* window = main_window();
    if (x == nullptr || window == nullptr) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(x, gdk_x11_surface_get_xid(surface), DefaultRootWindow(x),
                          gdk_surface_get_width(surface) / 2, gdk_surface_get_height(surface) * 2 / 3, &root_x,
                          &root_y, &child);
    XTestFakeMotionEvent(x, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
    XSync(x, False);
}

// The page on screen: the first of the app's screens that has a node.
std::string shown_page() {
    for (std::string_view id : {"home_screen", "travel_screen", "trip_screen", "settings_screen"})
        if (vesk_core::tree_find_by_element_id(id)) return std::string(id);
    return "none";
}

bool inside(GtkWidget* widget, GtkWidget* ancestor) {
    return widget != nullptr && ancestor != nullptr && (widget == ancestor || gtk_widget_is_ancestor(widget, ancestor));
}

std::string focus_place() {
    GtkWindow* window = main_window();
    GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    if (focus == nullptr) return "none";
    if (inside(focus, widget_of_id("nav_menu"))) return "sidebar";
    if (inside(focus, widget_of_id(shown_page()))) return "page";
    if (gtk_widget_get_ancestor(focus, ADW_TYPE_HEADER_BAR) != nullptr) return "header";
    return std::string("other:") + G_OBJECT_TYPE_NAME(focus);
}

// The mapped button in the window's header bar that goes back, or null.
GtkWidget* back_button_shown(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget)) {
        const char* icon = gtk_button_get_icon_name(GTK_BUTTON(widget));
        if (icon != nullptr && std::string_view(icon) == "go-previous-symbolic" &&
            gtk_widget_get_ancestor(widget, ADW_TYPE_HEADER_BAR) != nullptr)
            return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* back = back_button_shown(child)) return back;
    return nullptr;
}

// The back button's tooltip with its blanks as "_", or "-" when none shows.
std::string back_tip(GtkWidget* back) {
    const char* tip = back ? gtk_widget_get_tooltip_text(back) : nullptr;
    if (tip == nullptr) return "-";
    std::string text(tip);
    for (char& c : text)
        if (c == ' ') c = '_';
    return text;
}

void print_state() {
    GtkWindow* window = main_window();
    GtkWidget* menu = widget_of_id("nav_menu");
    const std::string page = shown_page();
    GtkWidget* page_widget = widget_of_id(page);
    const bool sidebar = menu != nullptr && gtk_widget_get_mapped(menu);
    const double core = core_width(page);
    GtkWidget* back = window ? back_button_shown(GTK_WIDGET(window)) : nullptr;
    print("STATE route=" + vesk_core::current_route_path().value_or("-") + " sidebar=" + (sidebar ? "1" : "0") +
          " sidebar_width=" + std::to_string(sidebar ? gtk_widget_get_width(menu) : 0) +
          " back=" + (back ? "1" : "0") + " back_tip=" + back_tip(back) + " page=" + page + ":" +
          std::to_string(static_cast<int>(std::lround(core))) + ":" +
          std::to_string(page_widget && gtk_widget_get_mapped(page_widget) ? gtk_widget_get_width(page_widget) : 0) +
          " focus=" + focus_place() + " ring=" + (window && gtk_window_get_focus_visible(window) ? "1" : "0"));
}

// The steps run one after another, 400 ms apart, so that GTK takes in each
// key and the core lays the page out before the next reading.
using Step = std::function<void()>;

void run_steps(std::shared_ptr<std::deque<Step>> steps) {
    if (steps->empty()) {
        vesk_core::quit_application();
        return;
    }
    Step step = std::move(steps->front());
    steps->pop_front();
    step();
    vesk_reactive::post_delayed(400, [steps] { run_steps(steps); });
}

void narrow_steps(std::deque<Step>& s) {
    s.push_back(print_state);
    s.push_back([] { key(XK_F9); });
    s.push_back(print_state);
    s.push_back([] { key(XK_Down); });
    s.push_back([] { key(XK_Down); });
    s.push_back(print_state);
    s.push_back([] { key(XK_Return); });
    s.push_back(print_state);
    s.push_back([] {
        const bool rtl = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL;
        key(rtl ? XK_Right : XK_Left, kAlt);
    });
    s.push_back(print_state);
    s.push_back([] { key(XK_F9); });
    s.push_back([] { key(XK_Escape); });
    s.push_back(print_state);
    s.push_back([] { key(XK_F9); });
    s.push_back([] { key(XK_Down); });
    s.push_back([] { key(XK_Return); });
    s.push_back(print_state);
    s.push_back([] { pointer_button(8); });
    s.push_back(print_state);
}

// Presses `keysym` until the focus is at `where`, at most 12 times,
// printing where the focus is after each press.
void press_until(std::deque<Step>& s, unsigned long keysym, unsigned modifiers, std::string where) {
    auto done = std::make_shared<bool>(false);
    for (int i = 0; i < 12; ++i) {
        s.push_back([keysym, modifiers, done] {
            if (!*done) key(keysym, modifiers);
        });
        s.push_back([where, done] {
            if (*done) return;
            const std::string place = focus_place();
            print("TAB " + place + " route=" + vesk_core::current_route_path().value_or("-"));
            if (place == where) *done = true;
        });
    }
}

void keyboard_steps(std::deque<Step>& s) {
    s.push_back(print_state);
    press_until(s, XK_Tab, 0, "page");
    s.push_back(print_state);
    press_until(s, XK_Tab, kShift, "sidebar");
    s.push_back(print_state);
    s.push_back([] { key(XK_Down); });
    s.push_back([] { key(XK_Down); });
    s.push_back(print_state);
    s.push_back([] { key(XK_Return); });
    s.push_back(print_state);
}

void print_arrow() {
    GtkWindow* window = main_window();
    GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    const int row = focus && GTK_IS_LIST_BOX_ROW(focus) ? gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(focus)) : -1;
    print("ARROW focus=" + focus_place() + ":" + (focus ? G_OBJECT_TYPE_NAME(focus) : "-") +
          " row=" + std::to_string(row) + " ring=" + (window && gtk_window_get_focus_visible(window) ? "1" : "0") +
          " route=" + vesk_core::current_route_path().value_or("-"));
}

void arrow_steps(std::deque<Step>& s) {
    s.push_back(print_arrow);
    for (unsigned long keysym : {XK_Down, XK_Down, XK_Up, XK_Down, XK_Return}) {
        s.push_back([keysym] { key(keysym); });
        s.push_back(print_arrow);
    }
}

// Whether the sidebar's selected row lies wholly inside its scrolled
// window, and the scrolled offset.
void print_selected_row() {
    GtkWidget* menu = widget_of_id("nav_menu");
    GtkWidget* list = menu && GTK_IS_SCROLLED_WINDOW(menu) ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(menu))
                                                           : nullptr;
    if (list != nullptr && GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
    GtkListBoxRow* row = list && GTK_IS_LIST_BOX(list) ? gtk_list_box_get_selected_row(GTK_LIST_BOX(list)) : nullptr;
    graphene_rect_t bounds;
    if (row == nullptr || !gtk_widget_compute_bounds(GTK_WIDGET(row), menu, &bounds)) {
        print("ROW none");
        return;
    }
    const bool shown = bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= gtk_widget_get_height(menu);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(menu));
    print("ROW index=" + std::to_string(gtk_list_box_row_get_index(row)) + " shown=" + (shown ? "1" : "0") +
          " offset=" + std::to_string(static_cast<int>(gtk_adjustment_get_value(adjustment))) + " y=" +
          std::to_string(static_cast<int>(bounds.origin.y)) + " h=" + std::to_string(static_cast<int>(bounds.size.height)) +
          " view=" + std::to_string(gtk_widget_get_height(menu)) + " page=" +
          std::to_string(static_cast<int>(gtk_adjustment_get_page_size(adjustment))));
}

void press(std::string_view id) {
    if (const auto node = vesk_core::tree_find_by_element_id(id))
        vesk_core::dispatch_event(node->packed(), vesk_core::NodeEvent(vesk_core::event::Activated{}));
    else
        print("ERROR no " + std::string(id));
}

// Settings through Discover's button, then a city far down the list and
// Discover again through the navigation's own route dispatch.
void reveal_steps(std::deque<Step>& s) {
    s.push_back(print_selected_row);
    s.push_back([] { press("open_settings"); });
    s.push_back(print_selected_row);
    s.push_back([] { static_cast<void>(vesk_core::open_url("discover")); });
    s.push_back(print_selected_row);
    s.push_back([] { static_cast<void>(vesk_core::open_url("city-27")); });
    s.push_back(print_selected_row);
}


// The window resized as a window manager would: the X window takes the
// new size and GTK hears of it through its configure event.
void resize_window(int width, int height) {
    Display* x = x_display();
    GtkWindow* window = main_window();
    if (x == nullptr || window == nullptr) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    XResizeWindow(x, gdk_x11_surface_get_xid(surface), static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(x, False);
}

// What the focus is on, with its widget type.
void print_focus(const std::string& tag) {
    GtkWindow* window = main_window();
    GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    print("FOCUS " + tag + " at=" + focus_place() + ":" + (focus ? G_OBJECT_TYPE_NAME(focus) : "-") + " mapped=" +
          (focus && gtk_widget_get_mapped(focus) ? "1" : "0") + " route=" +
          vesk_core::current_route_path().value_or("-"));
}

// Resizes the window wide and back `times` times, 40 ms apart, as a
// person dragging its edge back and forth would, ending narrow.
void cross_quickly(int times) {
    auto done = std::make_shared<int>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [times, done, next] {
        const bool wide = *done % 2 == 0;
        resize_window(wide ? 1040 : 400, wide ? 860 : 700);
        if (++*done < times * 2) vesk_reactive::post_delayed(40, [next] { (*next)(); });
        else *next = nullptr;
    };
    (*next)();
}

void fold_steps(std::deque<Step>& s) {
    const auto narrow = [] { resize_window(400, 700); };
    const auto wide = [] { resize_window(1040, 860); };
    s.push_back([] { print_focus("start"); });
    s.push_back([] { key(XK_Down); });
    s.push_back([] { print_focus("row"); });
    s.push_back(narrow);
    s.push_back([] { print_focus("folded"); });
    s.push_back(wide);
    s.push_back([] { print_focus("unfolded"); });
    s.push_back([] { key(XK_Tab); });
    s.push_back([] { print_focus("tab"); });
    s.push_back(narrow);
    s.push_back([] { key(XK_F9); });
    s.push_back([] { print_focus("shown"); });
    s.push_back(wide);
    s.push_back([] { print_focus("beside"); });
    s.push_back(narrow);
    s.push_back([] { print_focus("folded_again"); });
    s.push_back([] { key(XK_F9); });
    s.push_back([] { print_focus("shown_again"); });
    s.push_back([] { cross_quickly(10); });
    s.push_back([] {});
    s.push_back([] {});
    s.push_back([] { print_focus("crossed"); });
    s.push_back([] { key(XK_Tab); });
    s.push_back([] { print_focus("tab_again"); });
}

// Where the focus is, with its widget type and, on a row, the row's index.
void print_divider(const std::string& tag) {
    GtkWindow* window = main_window();
    GtkWidget* focus = window ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
    const int row = focus && GTK_IS_LIST_BOX_ROW(focus) ? gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(focus)) : -1;
    print("DIVIDER " + tag + " at=" + focus_place() + ":" + (focus ? G_OBJECT_TYPE_NAME(focus) : "-") +
          " row=" + std::to_string(row) + " route=" + vesk_core::current_route_path().value_or("-"));
}

void divider_steps(std::deque<Step>& s) {
    struct Press {
        const char* tag;
        std::vector<std::pair<unsigned long, unsigned>> keys;
    };
    // Down from the header lands on the selected first row; two more move
    // the focus two rows on without choosing one.
    const std::vector<std::pair<unsigned long, unsigned>> down3 = {{XK_Down, 0}, {XK_Down, 0}, {XK_Down, 0}};
    const Press presses[] = {
        {"down", down3},
        {"f8", {{XK_F8, 0}}},
        {"tab", {{XK_Tab, 0}}},
        {"shift_tab_in", {{XK_Tab, kShift}}},
        {"down_again", {{XK_Down, 0}, {XK_Down, 0}}},
        {"f8_again", {{XK_F8, 0}}},
        {"shift_tab", {{XK_Tab, kShift}}},
        {"down_once_more", down3},
        {"f8_f8", {{XK_F8, 0}, {XK_F8, 0}}},
        {"tab_from_inner", {{XK_Tab, 0}}},
        {"f8_in_page", {{XK_F8, 0}}},
        {"tab_in_page", {{XK_Tab, 0}}},
    };
    s.push_back([] { print_divider("start"); });
    for (const Press& press : presses) {
        for (auto [keysym, modifiers] : press.keys)
            s.push_back([keysym = keysym, modifiers = modifiers] { key(keysym, modifiers); });
        s.push_back([tag = std::string(press.tag)] { print_divider(tag); });
    }
}

// The travellers' spin button on the page shown, or null.
GtkSpinButton* travelers_spin() {
    GtkWidget* widget = widget_of_id("travelers_stepper");
    return widget && GTK_IS_SPIN_BUTTON(widget) ? GTK_SPIN_BUTTON(widget) : nullptr;
}

void print_stepper(const std::string& tag) {
    GtkSpinButton* spin = travelers_spin();
    print("STEPPER " + tag + " route=" + vesk_core::current_route_path().value_or("-") + " text=" +
          (spin ? gtk_editable_get_text(GTK_EDITABLE(spin)) : "-") + " value=" +
          (spin ? std::to_string(static_cast<int>(gtk_spin_button_get_value(spin))) : "-"));
}

// A press and release of the first button over the middle of the sidebar's
// row `index`.
void click_sidebar_row(int index) {
    Display* x = x_display();
    GtkWindow* window = main_window();
    GtkWidget* menu = widget_of_id("nav_menu");
    GtkWidget* list = menu && GTK_IS_SCROLLED_WINDOW(menu) ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(menu))
                                                           : nullptr;
    if (list != nullptr && GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
    GtkListBoxRow* row = list && GTK_IS_LIST_BOX(list) ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), index) : nullptr;
    graphene_point_t middle;
    graphene_point_t at;
    if (row != nullptr)
        graphene_point_init(&middle, static_cast<float>(gtk_widget_get_width(GTK_WIDGET(row))) / 2,
                            static_cast<float>(gtk_widget_get_height(GTK_WIDGET(row))) / 2);
    if (x == nullptr || window == nullptr || row == nullptr ||
        !gtk_widget_compute_point(GTK_WIDGET(row), GTK_WIDGET(window), &middle, &at)) {
        print("ERROR no sidebar row " + std::to_string(index));
        return;
    }
    // Widget coordinates start inside the surface's frame.
    double frame_x = 0;
    double frame_y = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window), &frame_x, &frame_y);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(x, gdk_x11_surface_get_xid(surface), DefaultRootWindow(x),
                          static_cast<int>(std::lround(at.x + frame_x)), static_cast<int>(std::lround(at.y + frame_y)),
                          &root_x, &root_y, &child);
    XTestFakeMotionEvent(x, -1, root_x, root_y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
}

// The travellers' field focused with its text selected, so that a key
// typed replaces it.
void select_travelers() {
    GtkSpinButton* spin = travelers_spin();
    if (spin == nullptr) {
        print("ERROR no travellers' stepper");
        return;
    }
    gtk_widget_grab_focus(GTK_WIDGET(spin));
    gtk_editable_select_region(GTK_EDITABLE(spin), 0, -1);
}

void commit_steps(std::deque<Step>& s) {
    s.push_back([] { static_cast<void>(vesk_core::open_url("city-0")); });
    s.push_back(select_travelers);
    s.push_back([] { print_stepper("focused"); });
    s.push_back([] { key(XK_7); });
    s.push_back([] { print_stepper("typed"); });
    s.push_back([] { click_sidebar_row(2); });
    s.push_back([] { print_stepper("clicked"); });
    s.push_back(select_travelers);
    s.push_back([] { key(XK_5); });
    s.push_back([] {
        const bool rtl = gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL;
        key(rtl ? XK_Right : XK_Left, kAlt);
    });
    s.push_back([] { print_stepper("back_key"); });
    s.push_back([] { static_cast<void>(vesk_core::open_url("city-3")); });
    s.push_back([] { print_stepper("after_back_key"); });
    s.push_back(select_travelers);
    s.push_back([] { key(XK_4); });
    s.push_back([] { pointer_button(8); });
    s.push_back([] { print_stepper("back_button"); });
    s.push_back([] { static_cast<void>(vesk_core::open_url("city-4")); });
    s.push_back([] { print_stepper("after_back_button"); });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    g_scripted_keys = argc > 2 && std::string_view(argv[2]) == "script";
    if (mode != "narrow" && mode != "keyboard" && mode != "reveal" && mode != "arrows" && mode != "fold" &&
        mode != "divider" && mode != "commit") {
        print("ERROR unknown mode");
        return 2;
    }
    vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [mode] {
        // The window first settles at its size and paints its first page.
        vesk_reactive::post_delayed(1500, [mode] {
            if (main_window() == nullptr || x_display() == nullptr) {
                print("ERROR no window on X");
                vesk_core::quit_application();
                return;
            }
            focus_window();
            auto steps = std::make_shared<std::deque<Step>>();
            if (mode == "narrow") narrow_steps(*steps);
            if (mode == "keyboard") keyboard_steps(*steps);
            if (mode == "reveal") reveal_steps(*steps);
            if (mode == "arrows") arrow_steps(*steps);
            if (mode == "fold") fold_steps(*steps);
            if (mode == "divider") divider_steps(*steps);
            if (mode == "commit") commit_steps(*steps);
            vesk_reactive::post_delayed(400, [steps] { run_steps(steps); });
        });
    });
    vesk_app::app_main([] { return vesk_toolkit_gtk::GtkToolkit::create(); });
    print("RETURNED");
    return 0;
}
