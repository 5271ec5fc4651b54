#include "vesk/toolkit_gtk/label_selection.h"

#include <algorithm>
#include <memory>

#include "toolkit_state.h"
#include "vesk/spec/side_table.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk {

namespace {

struct SelectionRecord {
    std::uint64_t node = 0;
    std::shared_ptr<std::optional<std::pair<std::uint64_t, std::uint64_t>>> last =
        std::make_shared<std::optional<std::pair<std::uint64_t, std::uint64_t>>>();
};

vesk_spec::SideTable<SelectionRecord>& selection_records() {
    thread_local vesk_spec::SideTable<SelectionRecord> table = vesk_spec::SideTable<SelectionRecord>::create();
    return table;
}

// Byte offset of character `index`, walking the UTF-8 text.
std::uint64_t byte_offset(std::string_view text, int index) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* at = begin;
    for (int i = 0; i < index && at < end; ++i) {
        const char* next = g_utf8_find_next_char(at, end);
        at = next != nullptr ? next : end;
    }
    return static_cast<std::uint64_t>(std::min(at, end) - begin);
}

bool is_selection_event(GdkEventType type) {
    switch (type) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END: return true;
        default: return false;
    }
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> selection_bytes(std::string_view text, int start, int end) {
    const int low = std::max(0, std::min(start, end));
    const int high = std::max(0, std::max(start, end));
    const std::uint64_t s = byte_offset(text, low);
    const std::uint64_t e = byte_offset(text, high);
    if (s >= e) return std::nullopt;
    return std::make_pair(s, e);
}

void watch_label_selection(GtkWidget* label, std::uint64_t node) {
    if (label == nullptr || !GTK_IS_LABEL(label)) return;
    detail::purge_when_finalized(G_OBJECT(label));
    const bool watched = selection_records().contains(label);
    SelectionRecord record;
    record.node = node;
    selection_records().insert(label, std::move(record));
    if (watched) return;  // the watchers are connected already
    GtkEventController* legacy = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
    connect_signal_result<GtkEventControllerLegacy*, GdkEvent*>(
        legacy, "event", [](GtkEventControllerLegacy* controller, GdkEvent* event) {
            GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
            if (widget != nullptr && GTK_IS_LABEL(widget) && is_selection_event(gdk_event_get_event_type(event)))
                schedule_selection_check(widget);
            return Propagation::Proceed;
        });
    gtk_widget_add_controller(label, legacy);
    connect_signal<GObject*, GParamSpec*>(label, "notify::has-focus",
                                          [](GObject* object, GParamSpec*) { schedule_selection_check(GTK_WIDGET(object)); });
    connect_signal<GObject*, GParamSpec*>(label, "notify::label",
                                          [](GObject* object, GParamSpec*) { schedule_selection_check(GTK_WIDGET(object)); });
    connect_signal<GtkLabel*, GtkMovementStep, int, gboolean>(
        label, "move-cursor",
        [](GtkLabel* moved, GtkMovementStep, int, gboolean) { schedule_selection_check(GTK_WIDGET(moved)); });
    // A selection made elsewhere (another label, an entry, another program)
    // takes the primary selection, and GTK then clears this label's
    // selection with no event of the label's own. The connection ends with
    // the label.
    g_signal_connect_object(gtk_widget_get_primary_clipboard(label), "changed",
                            G_CALLBACK(+[](GdkClipboard*, gpointer watched) {
                                schedule_selection_check(GTK_WIDGET(watched));
                            }),
                            label, GConnectFlags{});
}

void schedule_selection_check(GtkWidget* label) {
    if (label == nullptr || !selection_records().contains(label)) return;
    post_idle_while_alive(G_PRIORITY_DEFAULT_IDLE, label, [](gpointer widget) {
        check_label_selection(GTK_WIDGET(widget));
    });
}

void check_label_selection(GtkWidget* label) {
    if (label == nullptr || !GTK_IS_LABEL(label)) return;
    std::optional<SelectionRecord> record = selection_records().get(label);
    if (!record) return;
    const char* shown = gtk_label_get_text(GTK_LABEL(label));
    const std::string_view text = shown ? shown : "";
    int start = 0;
    int end = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> now;
    if (gtk_label_get_selection_bounds(GTK_LABEL(label), &start, &end)) now = selection_bytes(text, start, end);
    if (now) {
        if (*record->last == now) return;
        *record->last = now;
        emit_node_event(record->node, vesk_core::event::TextSelectionChanged{now->first, now->second});
        return;
    }
    if (!record->last->has_value()) return;
    record->last->reset();
    emit_node_event(record->node, vesk_core::event::TextSelectionChanged{0, 0});
}

}  // namespace vesk_toolkit_gtk
