#pragma once
// The one way a text of the program's becomes a widget's tooltip.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace vesk_toolkit_gtk::detail {

// Gives `widget` the tooltip `text`, shown as written: "<" and "&" as
// such, each byte that is no UTF-8 as U+FFFD, and a text of many
// kilobytes or lines cut short with an ellipsis. An empty text removes
// the tooltip.
void set_widget_tooltip(GtkWidget* widget, std::string_view text);

// The markup that shows `text` so, for the widgets that take a tooltip as
// markup of their own (a tab page's).
std::string tooltip_markup(std::string_view text);

}  // namespace vesk_toolkit_gtk::detail
