// The multi-line text view of "vesk.text_area" nodes: it reports the whole
// text on every change the user makes (NodeEvent 1) and keeps its record for
// updates and snapshots.
#include <algorithm>
#include <cmath>
#include <limits>

#include "control_builders.h"
#include "control_records.h"
#include "vesk/spec/placeholder.h"
#include "vesk/toolkit_gtk/main_loop.h"
#include "vesk/toolkit_gtk/native_kind.h"
#include "vesk/toolkit_gtk/node_events.h"

namespace vesk_toolkit_gtk::detail {

namespace {

// The FALSE leaves text hidden by an invisible tag out of the result. GTK hands over a newly
// allocated string, so it is copied and then freed here.
std::string whole_text(GtkTextBuffer* buffer) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out(text ? text : "");
    g_free(text);
    return out;
}

// Rounds up so that no line is cut off: 3 lines of 19.5 give 58.5, then 59. Zero, negative and NaN
// products fail the test for h > 0 and give -1, GTK's value for no size request. The limit is
// checked before the cast, because casting a double outside int's range is undefined.
int saturated_height(double lines, double line_height) {
    const double h = std::ceil(lines * line_height);
    if (!(h > 0)) return -1;
    return h >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int>(h);
}

}  // namespace

GtkWidget* build_text_area(GtkToolkit&, std::string_view kind, const std::any& props, std::uint64_t node) {
    // The pointer form of any_cast gives null on another type instead of throwing. The label
    // returned then is not entered in the tables below.
    const auto* area = std::any_cast<vesk_core::TextAreaProps>(&props);
    if (area == nullptr) {
        vesk_spec::placeholder_record(g_intern_string(std::string(kind).c_str()), "gtk");
        return gtk_label_new(placeholder_text(kind).c_str());
    }
    GtkWidget* view = gtk_text_view_new();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
    auto record = std::make_shared<TextAreaRecord>();
    record->view = GTK_TEXT_VIEW(view);
    record->buffer = buffer;
    // A NaN becomes 0, which makes the height below -1 and leaves the widget's own minimum in
    // force.
    record->line_height = std::isnan(area->line_height) ? 0.0 : area->line_height;
    record->min_lines = area->min_lines;
    record->max_lines = area->max_lines;
    {
        FlagScope quiet(*record->programmatic);
        // GTK takes the length as an int, where a negative one means zero-terminated text, so a
        // longer size is capped rather than left to wrap.
        gtk_text_buffer_set_text(buffer, area->text.data(),
                                 static_cast<int>(std::min<std::size_t>(area->text.size(), G_MAXINT)));
    }
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), area->editable);
    const int height = saturated_height(static_cast<double>(area->min_lines), record->line_height);
    if (height > 0) gtk_widget_set_size_request(view, -1, height);
    record->selectable = area->selectable;
    if (!area->selectable) gtk_widget_action_set_enabled(view, "menu.popup", FALSE);
    // The handler holds its own copy of the flag cell, not the record, which is moved away below.
    connect_signal<GtkTextBuffer*>(buffer, "changed", [flag = record->programmatic, node](GtkTextBuffer* b) {
        if (*flag) return;
        emit_node_event(node, vesk_core::event::TextChanged{whole_text(b)});
    });
    add_focus_reporter(view, node);
    control_state().text_areas.insert(view, std::move(record));
    control_state().nodes.insert(view, node);
    return view;
}

// Reads the live buffer, so edits are included. An empty text area gives an empty string, a widget
// with no record gives nullopt.
std::optional<std::string> text_area_text(GtkWidget* widget) {
    const auto record = control_state().text_areas.get(widget);
    if (!record || !*record) return std::nullopt;
    return whole_text((*record)->buffer);
}

}  // namespace vesk_toolkit_gtk::detail
