#include "vesk/toolkit_gtk/label_selection.h"

#include <algorithm>
#include <memory>
#include <string>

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
    // The text the program gave the label, which its selection is a slice
    // of; none until the label's builder or an update says.
    std::shared_ptr<std::optional<std::string>> given = std::make_shared<std::optional<std::string>>();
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

std::optional<std::pair<std::uint64_t, std::uint64_t>> given_selection_bytes(std::string_view given, std::string_view shown,
                                                                             bool markup, int start, int end) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const int low = std::max(0, std::min(start, end));
    const int high = std::max(0, std::max(start, end));
    std::size_t at = 0;    // bytes of `given` passed
    std::size_t seen = 0;  // bytes of `shown` passed
    int index = 0;         // characters of `shown` passed
    std::optional<std::size_t> s;
    std::optional<std::size_t> e;
    while (at < given.size()) {
        if (given[at] == '\0') {
            if (!markup) break;  // GTK took the text as a C string
            ++at;
            continue;
        }
        // Validated as the shown text was made: a character whole, or one
        // byte that is none.
        const gchar* valid_end = nullptr;
        g_utf8_validate_len(given.data() + at, std::min<std::size_t>(given.size() - at, 4), &valid_end);
        const bool valid = valid_end != given.data() + at;
        std::size_t width = valid ? g_utf8_skip[static_cast<guchar>(given[at])] : 1;
        std::string_view looks = valid ? given.substr(at, width) : kReplacement;
        if (markup && given[at] == '\r') {
            // Markup reads a CR as a line feed, and CR LF as one; GTK's
            // link pass writes the text out again before Pango reads it,
            // so not even a character reference keeps the CR.
            width = at + 1 < given.size() && given[at + 1] == '\n' ? 2 : 1;
            looks = "\n";
        }
        // A text GTK got some other way is not a copy of this one.
        if (shown.substr(seen, looks.size()) != looks) return selection_bytes(shown, start, end);
        if (index == low) s = at;
        at += width;
        seen += looks.size();
        ++index;
        if (index == high) e = at;
    }
    if (seen != shown.size()) return selection_bytes(shown, start, end);
    const std::size_t first = s.value_or(at);
    const std::size_t last = e.value_or(at);
    if (first >= last) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last));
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

void note_label_text(GtkWidget* label, std::string_view given) {
    if (label == nullptr) return;
    if (std::optional<SelectionRecord> record = selection_records().get(label)) *record->given = std::string(given);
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
    if (gtk_label_get_selection_bounds(GTK_LABEL(label), &start, &end)) {
        now = *record->given ? given_selection_bytes(**record->given, text, gtk_label_get_use_markup(GTK_LABEL(label)),
                                                     start, end)
                             : selection_bytes(text, start, end);
    }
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
