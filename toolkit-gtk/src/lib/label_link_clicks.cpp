#include "label_link_clicks.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/tree/node_event.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::detail {

namespace {

// One link of a label's markup, in bytes of the text GTK shows, with the
// target GTK reports for it.
struct LabelLinkSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string target;
};

struct SpanReader {
    std::vector<LabelLinkSpan> spans;
    std::size_t text_length = 0;
    bool in_link = false;
};

// GtkLabel takes the links out of the markup with GMarkup before Pango
// reads the rest, and places each at the length of the text read so far;
// the same reading gives the same places.
const GMarkupParser kSpanParser = {
    [](GMarkupParseContext*, const char* element, const char** names, const char** values, gpointer data,
       GError**) {
        auto* reader = static_cast<SpanReader*>(data);
        if (std::strcmp(element, "a") != 0) return;
        LabelLinkSpan span;
        span.start = reader->text_length;
        for (int i = 0; names[i] != nullptr; ++i)
            if (std::strcmp(names[i], "href") == 0) span.target = values[i];
        reader->spans.push_back(std::move(span));
        reader->in_link = true;
    },
    [](GMarkupParseContext*, const char* element, gpointer data, GError**) {
        auto* reader = static_cast<SpanReader*>(data);
        if (std::strcmp(element, "a") != 0 || !reader->in_link) return;
        reader->spans.back().end = reader->text_length;
        reader->in_link = false;
    },
    [](GMarkupParseContext*, const char*, gsize length, gpointer data, GError**) {
        static_cast<SpanReader*>(data)->text_length += length;
    },
    nullptr,
    nullptr,
};

struct Reading {
    std::vector<LabelLinkSpan> spans;
    std::size_t text_length = 0;
};

std::optional<Reading> read_markup(const char* markup) {
    if (markup == nullptr) return std::nullopt;
    SpanReader reader;
    GMarkupParseContext* context = g_markup_parse_context_new(&kSpanParser, GMarkupParseFlags(0), &reader, nullptr);
    const char* start = markup;
    while (g_ascii_isspace(*start)) ++start;
    const bool rooted = std::strncmp(start, "<markup>", 8) == 0;
    bool read = (rooted || g_markup_parse_context_parse(context, "<markup>", -1, nullptr)) &&
                g_markup_parse_context_parse(context, markup, -1, nullptr) &&
                (rooted || g_markup_parse_context_parse(context, "</markup>", -1, nullptr)) &&
                g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    if (!read) return std::nullopt;
    return Reading{std::move(reader.spans), reader.text_length};
}

// The link whose characters hold the point (x, y) of the label, or none;
// none also when the layout is not the text the links were placed in, or
// is cut short by an ellipsis, whose characters stand for others.
struct ExactLink {
    bool decided = false;
    std::optional<std::size_t> link;
    // The link GtkLabel takes the point to be on.
    std::optional<std::size_t> as_gtk_reads;
};

ExactLink exact_link_at(GtkLabel* label, double x, double y) {
    if (!gtk_label_get_use_markup(label)) return {};
    std::optional<Reading> reading = read_markup(gtk_label_get_label(label));
    if (!reading || reading->spans.empty()) return {};
    PangoLayout* layout = gtk_label_get_layout(label);
    const char* shown = pango_layout_get_text(layout);
    if (shown == nullptr || std::strlen(shown) != reading->text_length || pango_layout_is_ellipsized(layout))
        return {};
    int left = 0;
    int top = 0;
    gtk_label_get_layout_offsets(label, &left, &top);
    int index = 0;
    int trailing = 0;
    const bool inside = pango_layout_xy_to_index(layout, static_cast<int>((x - left) * PANGO_SCALE),
                                                 static_cast<int>((y - top) * PANGO_SCALE), &index, &trailing);
    ExactLink found{true, std::nullopt, std::nullopt};
    if (!inside) return found;
    std::size_t nearest = static_cast<std::size_t>(index);
    for (; trailing > 0 && shown[nearest] != '\0'; --trailing) nearest = g_utf8_next_char(shown + nearest) - shown;
    const auto link_holding = [&](std::size_t at) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < reading->spans.size(); ++i)
            if (reading->spans[i].start <= at && at < reading->spans[i].end) return i;
        return std::nullopt;
    };
    found.link = link_holding(static_cast<std::size_t>(index));
    found.as_gtk_reads = link_holding(nearest);
    return found;
}

// The pointer's shape over a label with links says what a click there
// does: GTK shows the hand where it takes the pointer to be on a link, half
// a character off. The shape is set here from the character under the
// pointer, as GTK would set it there, and set again when GTK changes it in
// its own motion handling (which runs after this one).
void show_link_cursor_exactly(GtkWidget* label) {
    // The shape wanted under the pointer while it is over a label with
    // links: a cursor name, or the empty name for the widget's default.
    auto wanted = std::make_shared<std::optional<std::string>>();
    const auto apply = [label, wanted] {
        if (!*wanted) return;
        GdkCursor* shown = gtk_widget_get_cursor(label);
        const std::string shown_name = shown != nullptr && gdk_cursor_get_name(shown) ? gdk_cursor_get_name(shown) : "";
        if (shown_name == **wanted) return;
        if ((*wanted)->empty())
            gtk_widget_set_cursor(label, nullptr);
        else
            gtk_widget_set_cursor_from_name(label, (*wanted)->c_str());
    };
    const auto follow = [label, wanted, apply](double x, double y) {
        const ExactLink at = exact_link_at(GTK_LABEL(label), x, y);
        if (!at.decided || !gtk_widget_is_sensitive(label)) {
            wanted->reset();
            return;
        }
        *wanted = at.link ? "pointer" : gtk_label_get_selectable(GTK_LABEL(label)) ? "text" : "";
        apply();
    };
    GtkEventController* motion = gtk_event_controller_motion_new();
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    connect_signal<GtkEventControllerMotion*, double, double>(
        motion, "enter", [follow](GtkEventControllerMotion*, double x, double y) { follow(x, y); });
    connect_signal<GtkEventControllerMotion*, double, double>(
        motion, "motion", [follow](GtkEventControllerMotion*, double x, double y) { follow(x, y); });
    connect_signal<GtkEventControllerMotion*>(motion, "leave", [wanted](GtkEventControllerMotion*) { wanted->reset(); });
    gtk_widget_add_controller(label, motion);
    connect_signal<GObject*, GParamSpec*>(label, "notify::cursor", [apply](GObject*, GParamSpec*) { apply(); });
}

}  // namespace

void follow_clicked_links_exactly(GtkWidget* label, std::uint64_t node) {
    if (label == nullptr || !GTK_IS_LABEL(label)) return;
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    // The link pressed on, when this handling took the press.
    auto pressed = std::make_shared<std::optional<std::size_t>>();
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "pressed", [label, pressed](GtkGestureClick* gesture, int presses, double x, double y) {
            pressed->reset();
            const ExactLink at = exact_link_at(GTK_LABEL(label), x, y);
            // Presses that are on no link either way stay the label's own
            // (a selection, a click through to the row below).
            if (presses != 1 || !at.decided || (!at.link && !at.as_gtk_reads)) return;
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
            *pressed = at.link;
        });
    connect_signal<GtkGestureClick*, int, double, double>(
        click, "released", [label, node, pressed](GtkGestureClick*, int presses, double x, double y) {
            const std::optional<std::size_t> link = std::exchange(*pressed, std::nullopt);
            if (presses != 1 || !link) return;
            if (exact_link_at(GTK_LABEL(label), x, y).link != link) return;
            std::optional<Reading> reading = read_markup(gtk_label_get_label(GTK_LABEL(label)));
            if (!reading || *link >= reading->spans.size()) return;
            emit_node_event(node, vesk_core::event::LinkActivated{reading->spans[*link].target});
        });
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(click));
    show_link_cursor_exactly(label);
}

}  // namespace vesk_toolkit_gtk::detail
