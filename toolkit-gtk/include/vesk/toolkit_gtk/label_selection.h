#pragma once
// Selection reports of selectable labels. GTK labels have no signal for a
// changed selection, so the events that can change it schedule a check on
// an idle; the check compares the selection (in bytes of the text the
// label was given) with the last one reported and reports a change once.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// Registers the label's record (a fresh one replaces an earlier) and
// connects the watchers.
void watch_label_selection(GtkWidget* label, std::uint64_t node);
// Keeps the text the program gave a watched label (nothing for another
// label): the reports count their bytes in it, not in the text GTK shows.
void note_label_text(GtkWidget* label, std::string_view given);
// Posts one check when the label is watched.
void schedule_selection_check(GtkWidget* label);
// Compares the label's selection with the last report and reports a change.
void check_label_selection(GtkWidget* label);

// Character bounds (either order) as byte offsets of `text`; a bound past
// the end is the text's length. Nothing for an empty selection.
std::optional<std::pair<std::uint64_t, std::uint64_t>> selection_bytes(std::string_view text, int start, int end);
// The same bounds as byte offsets of `given`, the text a label showing
// `shown` was given: GTK shows each byte of it that is no UTF-8 as U+FFFD,
// a NUL ends a plain text but is left out of markup (`markup`), and markup
// reads a CR, or a CR LF, as one line feed. The
// start is where the first selected character begins, the end where the
// last one ends. Nothing for an empty selection, and `selection_bytes` of
// `shown` when `shown` is not what `given` becomes.
std::optional<std::pair<std::uint64_t, std::uint64_t>> given_selection_bytes(std::string_view given, std::string_view shown,
                                                                             bool markup, int start, int end);

}  // namespace vesk_toolkit_gtk
