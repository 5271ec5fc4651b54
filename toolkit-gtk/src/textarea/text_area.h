#pragma once
// The multi-line text area's operations beside its builder (declared with
// the other control builders): the selectable switch, the update from a
// whole props record, and the font class its font is styled through.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "../lib/control_records.h"
#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk::detail {

// No effect when the value is unchanged. Otherwise enables or disables the
// view's "menu.popup" action; disabling saves the extra menu aside, clears
// it and drops any selection, enabling puts the saved menu back.
void set_selectable(TextAreaRecord& record, bool selectable);

// Replaces the buffer's text with `text` up to its first byte that is no
// valid UTF-8, a NUL included: the buffer refuses such a text whole after
// emptying itself, and a one-line entry likewise stops at a NUL.
void set_whole_text(GtkTextBuffer* buffer, const std::string& text);

// Whether the buffer holds exactly `text` (hidden characters excluded).
bool text_area_shows(const TextAreaRecord& record, std::string_view text);

// Shows the program's `text` without reporting it as an edit, unless the
// area shows it already. Given while the user's edit is being handled, it
// is written as soon as GTK has finished handling that edit.
void write_program_text(TextAreaRecord& record, const std::string& text);

// The update with a whole props record: the text is written only when it
// differs from the buffer's (without reporting it), then editable and
// selectable are applied. Nothing for a widget that is no text area.
void update_text_area_props(GtkWidget* widget, const vesk_core::TextAreaProps& props);

// The font of a text style: its size in pixels at scale 1 (13 for a custom
// size that is not finite and positive, kLargestWidgetTextSize for one
// beyond it) and its weight, 600 for style 4 and 400 otherwise.
struct TextAreaFont {
    double size = 13;
    int weight = 400;
};
TextAreaFont text_area_font(const vesk_core::TextStyle& style);
// "vesk-text-area-{size × 100 rounded}-{weight}".
std::string text_area_font_class(const TextAreaFont& font);
// The rule of the class: ".{class} { font-size: {size}px; font-weight: {weight}; }".
std::string text_area_font_rule(const TextAreaFont& font);
// The provider installed on the default display for a class, or null.
GtkCssProvider* text_area_font_provider(const std::string& class_name);

}  // namespace vesk_toolkit_gtk::detail
