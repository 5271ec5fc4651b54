#pragma once
// The desktop settings the framework asks the backend for, in forms that
// can be checked without a toolkit instance.

#include <cstdint>
#include <string>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk {

// gtk-xft-dpi counts 1024ths of a dot per inch; below 1 (unset) is 96.
double dpi_from_xft(int xft_dpi);
// The default settings' dpi, 96 without settings.
double screen_dpi();

// A Pango weight (100..900, clamped) as the index 0..8, halves rounded up.
std::uint8_t weight_index(int pango_weight);
// "Ultra Light" .. "Black"; an index above 8 is fatal.
const char* weight_name(std::uint8_t index);

// The face's own name, or when it has none one made from its weight and
// slant ("Bold Italic").
std::string face_name(const char* own_name, std::uint8_t weight, bool italic);

// Kinds that hold other nodes' widgets in a structure of their own; a
// direction change is left to their children's own calls. A scroll view is
// not one: its viewport holds its content by its own direction.
bool keeps_own_direction(std::string_view kind);

// Sets `widget`'s direction and its descendants', not descending into a
// fixed container, whose children are nodes with their own calls, nor into
// a widget made for a node, which has its own calls too.
void apply_direction(GtkWidget* widget, bool right_to_left);

}  // namespace vesk_toolkit_gtk
