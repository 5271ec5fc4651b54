// Input enablement: the continuous gesture recognisers (hover, pinch,
// rotation, pan), focusability with click-to-focus, programmatic focus,
// cursors, hit slop, the drag axis, selectable labels, enabled and visible
// states, tooltips, entry input options, button menus, pull-to-refresh and
// the side pane toggle.
#include "vesk/toolkit_gtk/input_state.h"
#include "vesk/toolkit_gtk/input/gestures.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control_builders.h"
#include "navigation_ops.h"
#include "toolkit_state.h"
#include "tooltips.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/split_views.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {

using vesk_core::Cursor;
using vesk_core::GestureKind;
using vesk_core::MenuBuilder;
using vesk_core::TextInputOptions;
using vesk_core::ViewRef;
using vesk_core::NodeEvent;
namespace ev = vesk_core::event;

namespace {

constexpr const char* kCursorNames[] = {
    "default",   "pointer",      "text",    "vertical-text", "crosshair", "move",        "grab",
    "grabbing",  "not-allowed",  "wait",    "progress",      "help",      "context-menu", "copy",
    "alias",     "cell",         "zoom-in", "zoom-out",      "none",      "ns-resize",   "ew-resize",
    "nesw-resize", "nwse-resize", "col-resize", "row-resize",
};

struct ContentType {
    GtkInputPurpose purpose;
    unsigned hints;
};

constexpr ContentType kContentTypes[] = {
    {GTK_INPUT_PURPOSE_FREE_FORM, 0},    {GTK_INPUT_PURPOSE_NAME, 34},      {GTK_INPUT_PURPOSE_EMAIL, 1034},
    {GTK_INPUT_PURPOSE_URL, 1034},       {GTK_INPUT_PURPOSE_PHONE, 1026},   {GTK_INPUT_PURPOSE_DIGITS, 1026},
    {GTK_INPUT_PURPOSE_NUMBER, 1026},    {GTK_INPUT_PURPOSE_FREE_FORM, 1026}, {GTK_INPUT_PURPOSE_PASSWORD, 3074},
    {GTK_INPUT_PURPOSE_PASSWORD, 3074},  {GTK_INPUT_PURPOSE_FREE_FORM, 1026},
};

detail::ToolkitState& state() { return detail::toolkit_state(); }

// Hover, pinch and rotation: the controller made here, its handlers those
// of the gesture controllers (they find the node in the widget's record).
void enable_hover(GtkWidget* widget) {
    GtkEventController* motion = gtk_event_controller_motion_new();
    connect_hover_handlers(motion, widget);
    gtk_widget_add_controller(widget, motion);
}

void enable_pinch(GtkWidget* widget) {
    GtkGesture* zoom = gtk_gesture_zoom_new();
    connect_pinch_handlers(zoom, widget);
    group_gesture(widget, zoom);
}

void enable_rotate(GtkWidget* widget) {
    GtkGesture* rotate = gtk_gesture_rotate_new();
    connect_rotate_handlers(rotate, widget);
    group_gesture(widget, rotate);
}

// Where the pointer last was over a widget, for the zooms of its scroll
// steps (a scroll event carries no position GTK hands out); the widget's
// centre until the pointer has moved over it.
struct PointerSpot {
    std::optional<graphene_point_t> last;
};

std::shared_ptr<PointerSpot> track_pointer(GtkWidget* widget) {
    auto spot = std::make_shared<PointerSpot>();
    GtkEventController* motion = gtk_event_controller_motion_new();
    const auto keep = [spot](GtkEventControllerMotion*, double x, double y) {
        spot->last = graphene_point_t{static_cast<float>(x), static_cast<float>(y)};
    };
    connect_signal<GtkEventControllerMotion*, double, double>(motion, "enter", keep);
    connect_signal<GtkEventControllerMotion*, double, double>(motion, "motion", keep);
    gtk_widget_add_controller(widget, motion);
    return spot;
}

graphene_point_t pointer_spot(const PointerSpot& spot, GtkWidget* widget) {
    if (spot.last) return *spot.last;
    return {static_cast<float>(gtk_widget_get_width(widget)) / 2, static_cast<float>(gtk_widget_get_height(widget)) / 2};
}

void enable_pan(GtkWidget* widget, std::uint64_t node) {
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    // Outside a canvas the controller sees scrolls before the widget's
    // descendants, and leaves vertical ones to the scrolled windows.
    const bool capture = !GTK_IS_DRAWING_AREA(widget);
    if (capture) gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    connect_pan_phase_handlers(scroll, widget);
    std::shared_ptr<PointerSpot> spot = capture ? nullptr : track_pointer(widget);
    connect_signal_result<GtkEventControllerScroll*, double, double>(
        scroll, "scroll", [node, capture, widget, spot](GtkEventControllerScroll* c, double dx, double dy) {
            if (capture && std::abs(dy) >= std::abs(dx)) return Propagation::Proceed;
            const bool wheel = gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL;
            if (!capture && dy != 0) {
                auto* controller = GTK_EVENT_CONTROLLER(c);
                const bool control =
                    (gtk_event_controller_get_current_event_state(controller) & GDK_CONTROL_MASK) != 0;
                const bool in_page = gtk_widget_get_ancestor(widget, GTK_TYPE_SCROLLED_WINDOW) != nullptr;
                const std::shared_ptr<GestureRecord> record = find_gesture_record(widget);
                const bool pinches = record && record->node_for(GestureKind::Pinch).has_value();
                switch (canvas_scroll_rule(control, wheel, in_page, pinches)) {
                    case CanvasScroll::LeaveToPage: return Propagation::Proceed;
                    case CanvasScroll::Zoom: {
                        const graphene_point_t at = pointer_spot(*spot, widget);
                        if (emit_scroll_zoom(widget, scroll_zoom_scale(dy, wheel), at.x, at.y)) return Propagation::Stop;
                        break;
                    }
                    case CanvasScroll::Pan: break;
                }
            }
            const double factor = wheel ? 40.0 : 1.0;
            emit_node_event(node, NodeEvent(ev::Pan{-dx * factor, -dy * factor, 0, 0, 1}));
            return Propagation::Stop;
        });
    gtk_widget_add_controller(widget, scroll);
}

// Focuses a canvas where it was pressed. A page would else scroll to show
// all of it, moving it under the press: its gestures measure the pointer
// in its own coordinates, so a click became a drag, and the second click
// of a double click landed too far from the first to zoom.
void grab_focus_in_place(GtkWidget* widget) {
    std::vector<GtkViewport*> held;
    for (GtkWidget* w = gtk_widget_get_parent(widget); w != nullptr; w = gtk_widget_get_parent(w)) {
        if (!GTK_IS_VIEWPORT(w) || !gtk_viewport_get_scroll_to_focus(GTK_VIEWPORT(w))) continue;
        held.push_back(GTK_VIEWPORT(w));
        gtk_viewport_set_scroll_to_focus(GTK_VIEWPORT(w), false);
    }
    gtk_widget_grab_focus(widget);
    for (GtkViewport* viewport : held) gtk_viewport_set_scroll_to_focus(viewport, true);
}

}  // namespace

// Click-to-focus: a press inside the focusable widget focuses it unless a
// focusable widget on the path from the picked one takes the focus itself.
void detail::add_click_to_focus(GtkWidget* widget) {
    GtkGesture* click = gtk_gesture_click_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    connect_signal<GtkGestureClick*, int, double, double>(click, "pressed", [widget](GtkGestureClick*, int, double x, double y) {
        GtkWidget* picked = gtk_widget_pick(widget, x, y, GTK_PICK_DEFAULT);
        for (GtkWidget* w = picked; w != nullptr && w != widget; w = gtk_widget_get_parent(w)) {
            if (gtk_widget_get_focusable(w)) return;
        }
        if (GTK_IS_DRAWING_AREA(widget))
            grab_focus_in_place(widget);
        else
            gtk_widget_grab_focus(widget);
    });
    // Beside the widget's gestures, not in their group: grouped, it shared
    // the claim a drag makes after 3 px of movement, and GTK then no longer
    // delivered the release to the widget's own click, so a click that
    // wandered a few pixels was no tap. This one has done its work at the
    // press; the drag's claim only denies it.
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

namespace {

// The one focus request waiting for its widget's map. Only one widget can
// have the focus: a newer request replaces the waiting one, and withdrawing
// it ends it, so a widget shown later does not take the focus from where
// it went since.
struct WaitingFocus {
    GWeakRef widget;
    gulong handler = 0;
    WaitingFocus() { g_weak_ref_init(&widget, nullptr); }
    ~WaitingFocus() { g_weak_ref_clear(&widget); }
    WaitingFocus(const WaitingFocus&) = delete;
    WaitingFocus& operator=(const WaitingFocus&) = delete;
};

WaitingFocus& waiting_focus() {
    thread_local WaitingFocus waiting;
    return waiting;
}

// Ends the waiting request: any, or only one for `only`.
void cancel_waiting_focus(GtkWidget* only) {
    WaitingFocus& waiting = waiting_focus();
    auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&waiting.widget));
    if (widget == nullptr) {
        waiting.handler = 0;
        return;
    }
    if (only == nullptr || only == widget) {
        const gulong id = std::exchange(waiting.handler, 0);
        g_weak_ref_set(&waiting.widget, nullptr);
        if (id != 0) g_signal_handler_disconnect(widget, id);
    }
    g_object_unref(widget);
}

// The focus reports under way (a report's handlers may cause another), and
// the focus requests their handlers made, in order, waiting for GTK to
// finish the focus change it reported.
struct FocusReports {
    int depth = 0;
    std::vector<std::pair<std::shared_ptr<GWeakRef>, bool>> put_off;
    guint idle = 0;
};

FocusReports& focus_reports() {
    thread_local FocusReports reports;
    return reports;
}

void apply_focus(GtkWidget* widget, bool focused) {
    if (!focused) {
        cancel_waiting_focus(widget);
        const GtkStateFlags flags = gtk_widget_get_state_flags(widget);
        if ((flags & (GTK_STATE_FLAG_FOCUSED | GTK_STATE_FLAG_FOCUS_WITHIN)) == 0) return;
        if (GtkRoot* root = gtk_widget_get_root(widget)) gtk_root_set_focus(root, nullptr);
        return;
    }
    cancel_waiting_focus(nullptr);
    if (gtk_widget_get_mapped(widget)) {
        gtk_widget_grab_focus(widget);
        return;
    }
    WaitingFocus& waiting = waiting_focus();
    g_weak_ref_set(&waiting.widget, widget);
    waiting.handler = connect_signal<GtkWidget*>(widget, "map", [](GtkWidget* w) {
        WaitingFocus& request = waiting_focus();
        const gulong id = std::exchange(request.handler, 0);
        g_weak_ref_set(&request.widget, nullptr);
        gtk_widget_grab_focus(w);
        // Disconnecting releases this closure: nothing of it is used after.
        if (id != 0) g_signal_handler_disconnect(w, id);
    });
}

std::shared_ptr<detail::NavContainerRecord> nav_record(GtkWidget* widget) {
    return state().containers.nav_containers.get(widget).value_or(nullptr);
}

}  // namespace

// Shows the button's menu in place of its activation; false when the
// button has none.
bool open_button_menu(GtkWidget* button) {
    detail::ToolkitState* s = detail::toolkit_state_if_alive();
    if (s == nullptr) return false;
    std::optional<std::shared_ptr<const vesk_core::MenuBuilder>> builder = s->button_menus.get(button);
    if (!builder || !*builder || !**builder) return false;
    const std::vector<vesk_core::MenuItem> entries = (**builder)(vesk_core::Point{0, 0});
    if (!menu_has_entries(entries)) return true;
    GtkWidget* popover = popover_menu_for(button, entries);
    const GdkRectangle area{0, 0, gtk_widget_get_width(button), gtk_widget_get_height(button)};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &area);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_popover_popup(GTK_POPOVER(popover));
    return true;
}

// --- The toolkit's operations -----------------------------------------------------------

void GtkToolkit::enable_gesture(const ViewRef& view, std::uint64_t node, std::uint8_t gesture) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || gesture > static_cast<std::uint8_t>(GestureKind::Pan)) return;
    const auto kind = static_cast<GestureKind>(gesture);
    if (!record_gesture_kind(widget, node, kind)) return;
    make_input_target(widget);
    switch (kind) {
        case GestureKind::Hover: enable_hover(widget); break;
        case GestureKind::Pinch: enable_pinch(widget); break;
        case GestureKind::Rotate: enable_rotate(widget); break;
        case GestureKind::Pan: enable_pan(widget, node); break;
        default: attach_gesture_controllers(widget, kind); break;
    }
}

void GtkToolkit::set_focusable(const ViewRef& view, std::uint64_t node, bool focusable) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    gtk_widget_set_focusable(widget, focusable);
    gtk_widget_set_can_focus(widget, focusable);
    if (!focusable) return;
    make_input_target(widget);
    if (GTK_IS_DRAWING_AREA(widget)) return;
    auto& s = state();
    if (s.focus_wired.contains(widget)) return;
    s.focus_wired.insert(widget, true);
    detail::purge_when_finalized(G_OBJECT(widget));
    connect_signal<GObject*, GParamSpec*>(widget, "notify::has-focus", [node](GObject* object, GParamSpec*) {
        detail::emit_focus_report(node, gtk_widget_has_focus(GTK_WIDGET(object)) != 0);
    });
    attach_text_input(widget, node);
    detail::add_click_to_focus(widget);
    install_focus_style_sheet();
    gtk_widget_add_css_class(widget, "vesk-focusable");
}

void detail::emit_focus_report(std::uint64_t node, bool focused) {
    FocusReports& reports = focus_reports();
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(reports.depth);
    emit_node_event(node, NodeEvent(ev::FocusChanged{focused}));
}

namespace {

// Makes the requests put off, in the order they came.
void apply_put_off_focus() {
    FocusReports& reports = focus_reports();
    if (reports.idle != 0) g_source_remove(std::exchange(reports.idle, 0));
    const auto requests = std::exchange(reports.put_off, {});
    for (const auto& [ref, focused] : requests) {
        auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(ref.get()));
        if (widget == nullptr) continue;
        apply_focus(widget, focused);
        g_object_unref(widget);
    }
}

}  // namespace

void GtkToolkit::focus_view(const ViewRef& view, bool focused) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    FocusReports& reports = focus_reports();
    if (reports.depth == 0) {
        // Requests put off before this one come first.
        if (!reports.put_off.empty()) apply_put_off_focus();
        apply_focus(widget, focused);
        return;
    }
    // Asked for by a handler of a focus report: GTK is handing the focus
    // over and, once the handlers return, finishes that, which would
    // overtake a move made now (the focus landing where GTK was taking it,
    // the asked-for widget still marked focused). The move is made after.
    reports.put_off.emplace_back(share_weak_ref(widget), focused);
    if (reports.idle == 0) {
        reports.idle = post_idle(G_PRIORITY_HIGH, [] {
            focus_reports().idle = 0;
            apply_put_off_focus();
        });
    }
}

void GtkToolkit::set_cursor(const ViewRef& view, std::optional<Cursor> cursor) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    const std::uint8_t* named = cursor ? std::get_if<std::uint8_t>(&cursor->shape) : nullptr;
    if (!cursor || (named && *named == 0)) {
        gtk_widget_set_cursor(widget, nullptr);
        return;
    }
    make_input_target(widget);
    std::string name;
    if (named)
        name = *named < std::size(kCursorNames) ? kCursorNames[*named] : "default";
    else
        name = std::get<std::string>(cursor->shape);
    GdkCursor* fallback = gdk_cursor_new_from_name("default", nullptr);
    GdkCursor* shown = gdk_cursor_new_from_name(name.c_str(), fallback);
    gtk_widget_set_cursor(widget, shown);
    if (shown) g_object_unref(shown);
    if (fallback) g_object_unref(fallback);
}

void GtkToolkit::set_input_option(const ViewRef& view, std::uint64_t, std::uint8_t option) {
    if (GtkWidget* widget = widget_of(view)) set_drag_axis(widget, option);
}

ViewRef GtkToolkit::set_selectable(const ViewRef& view, bool selectable) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !GTK_IS_LABEL(widget)) return nullptr;
    gtk_label_set_selectable(GTK_LABEL(widget), selectable);
    if (selectable) gtk_widget_set_can_target(widget, true);
    return nullptr;
}

namespace detail {
bool holds_keyboard_focus(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

void hand_focus_from(GtkWidget* leaving, GtkWidget* taker) {
    if (holds_keyboard_focus(leaving)) gtk_widget_grab_focus(taker);
}

void when_turned_off(GtkWidget* widget, void (*turned_off)(GtkWidget* widget)) {
    connect_signal<GtkWidget*, GtkStateFlags>(widget, "state-flags-changed",
                                              [turned_off](GtkWidget* changed, GtkStateFlags before) {
        const bool off = (gtk_widget_get_state_flags(changed) & GTK_STATE_FLAG_INSENSITIVE) != 0;
        if (off && (before & GTK_STATE_FLAG_INSENSITIVE) == 0) turned_off(changed);
    });
}

// A widget about to give up the focus it holds passes it on to the next
// control, as Tab would, while it can still be left that way; it refuses the
// focus meanwhile, so that a group's focus goes past all of it. With no
// other stop in the window the focus goes.
void pass_focus_on(GtkWidget* widget) {
    if (!holds_keyboard_focus(widget)) return;
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_visible(widget) || !gtk_widget_get_can_focus(widget)) return;
    gtk_widget_set_can_focus(widget, false);
    gtk_widget_child_focus(GTK_WIDGET(root), GTK_DIR_TAB_FORWARD);
    gtk_widget_set_can_focus(widget, true);
}

void set_sensitive_keeping_focus(GtkWidget* widget, bool sensitive) {
    if (!sensitive) pass_focus_on(widget);
    gtk_widget_set_sensitive(widget, sensitive);
}
}  // namespace detail

void GtkToolkit::set_enabled(const ViewRef& view, bool enabled) {
    if (GtkWidget* widget = widget_of(view)) detail::set_sensitive_keeping_focus(widget, enabled);
}

void GtkToolkit::set_visible(const ViewRef& view, bool visible) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return;
    // GTK hands the focus of a hidden widget to its nearest focusable
    // ancestor, which in a page of containers is the window's first control.
    if (!visible) detail::pass_focus_on(widget);
    gtk_widget_set_visible(widget, visible);
}

void GtkToolkit::set_tooltip(const ViewRef& view, std::string_view text) {
    GtkWidget* widget = widget_of(view);
    if (widget != nullptr) detail::set_widget_tooltip(widget, text);
}

ViewRef GtkToolkit::set_text_input_options(const ViewRef& view, const TextInputOptions& options) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !GTK_IS_ENTRY(widget)) return nullptr;
    GtkEntry* entry = GTK_ENTRY(widget);
    const ContentType type = kContentTypes[options.content_type < std::size(kContentTypes) ? options.content_type : 0];
    gtk_entry_set_visibility(entry, !options.secure);
    GtkInputPurpose purpose = type.purpose;
    if (options.secure) purpose = options.content_type == 5 ? GTK_INPUT_PURPOSE_PIN : GTK_INPUT_PURPOSE_PASSWORD;
    gtk_entry_set_input_purpose(entry, purpose);
    gtk_entry_set_input_hints(entry, static_cast<GtkInputHints>(options.secure ? 3074u : type.hints));
    gtk_editable_set_editable(GTK_EDITABLE(entry), !options.read_only);
    gtk_entry_set_max_length(entry, options.max_length ? static_cast<int>(std::min<std::uint32_t>(*options.max_length, 65535)) : 0);
    return nullptr;
}

std::optional<std::string> GtkToolkit::held_text(const ViewRef& view) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return std::nullopt;
    // Read whether the entry shows its text or hides it: a password's text
    // goes back only to its own field, which was just given it.
    if (GTK_IS_ENTRY(widget)) return std::string(gtk_editable_get_text(GTK_EDITABLE(widget)));
    return detail::text_area_text(widget);
}

void GtkToolkit::set_button_action(const ViewRef& view, MenuBuilder builder) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !GTK_IS_BUTTON(widget)) return;
    state().button_menus.insert(widget, std::make_shared<const MenuBuilder>(std::move(builder)));
    detail::purge_when_finalized(G_OBJECT(widget));
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
}

void GtkToolkit::enable_pull_refresh(const ViewRef& view, std::uint64_t node) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
    connect_signal<GtkScrolledWindow*, GtkPositionType>(widget, "edge-overshot", [node](GtkScrolledWindow*, GtkPositionType edge) {
        if (edge != GTK_POS_TOP) return;
        post_idle(G_PRIORITY_DEFAULT_IDLE, [node] {
            emit_node_event(node, NodeEvent(ev::Custom{std::string(), "pullrefresh:begin", 0}));
        });
    });
}

bool GtkToolkit::set_pane_visible(const ViewRef& view) {
    GtkWidget* widget = widget_of(view);
    if (widget == nullptr) return false;
    if (auto inspector = state().containers.inspectors.get(widget).value_or(nullptr)) {
        update_inspector(widget, std::any(vesk_core::InspectorUpdate{!inspector->pane_shown}));
        relayout_inspector(widget);
        return true;
    }
    std::shared_ptr<detail::NavContainerRecord> record = nav_record(widget);
    if (!record || !record->three_pane) return false;
    detail::toggle_three_pane_sidebar(record);
    return true;
}

}  // namespace vesk_toolkit_gtk
