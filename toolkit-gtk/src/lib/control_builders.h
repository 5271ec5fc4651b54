#pragma once
// The builders and shared operations of the control widgets: buttons and
// toggles, text fields, sliders, dividers, images, progress indicators,
// pickers and multi-line text areas. Creation dispatch calls the builders
// once it has matched the props type (pickers and text areas test it
// themselves); property updates call the operations again.

#include <any>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtk/gtk.h>

#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk {

class GtkToolkit;

namespace detail {

struct AppearanceImage;

// --- Buttons and toggles ----------------------------------------------------

GtkWidget* build_button_widget(const vesk_core::ButtonProps& props, std::uint64_t node);
GtkWidget* build_toggle_widget(const vesk_core::ToggleProps& props, std::uint64_t node);

// Replaces the button's style classes by those of `style`, installs the tint
// rule when needed and records the content colour and the style.
void apply_button_style(GtkWidget* button, const vesk_core::ButtonStyle& style);

// The button's content: its title, or its icon (alone, or before the
// title), drawn in the content colour its style recorded; the tooltip is the
// title when only the icon shows. Recorded for the next style change.
void apply_button_icon(GtkWidget* button, const std::string& title, const vesk_core::ListItemIcon& icon,
                       bool icon_only);

// Lets every label within the widget (a button's title, beside its icon
// or alone; a header item's texts) give way with an ellipsis at the end,
// so that the widget fits the width its frame gives it.
void ellipsize_labels(GtkWidget* widget);

// The CHECKED state flag and the accessible PRESSED state; clearing a flag
// that was never set announces nothing.
void set_button_checked(GtkWidget* button, bool checked);

// The tint class of a colour: six lowercase hexadecimal digits for an
// opaque colour, eight (with alpha) below alpha 1; channels clamped to 0..1,
// times 255, truncated.
std::string tint_hex(const vesk_core::Color& color);
// The rule installed for one tint class.
std::string tint_rule(const std::string& class_name, const vesk_core::Color& tint);

// The appearance changed: every live button's style applied again (its
// content colour follows the appearance), and every live image whose
// colour may follow it loaded again.
void reapply_button_styles();
void reload_tinted_images();

// Keeps an image made by symbol_image, or by asset_image without a colour,
// from `source` in the appearance's own colour: the theme refresh draws it
// again after a switch. For images that nothing else builds again (the
// header bar's items); a list row's or a sidebar row's image comes anew
// with its row.
void follow_appearance(GtkWidget* image, std::variant<std::uint8_t, std::string> source);
// Draws a kept image again in the colour of the dark (or light)
// appearance: an SVG only takes the new colour, a raster is tinted anew.
// False when its source no longer makes an image (it is left as it was).
bool redraw_for_appearance(GtkWidget* image, const AppearanceImage& kept, bool dark);

// The focus controller every control gets: NodeEvent 11 true on "enter",
// false on "leave".
void add_focus_reporter(GtkWidget* widget, std::uint64_t node);
// A press inside the widget gives it the focus, unless a focusable widget
// inside it was pressed; the press goes on to the widget's other gestures.
void add_click_to_focus(GtkWidget* widget);
// Reports a focus change GTK is making (NodeEvent 11). GTK finishes the
// change after the report's handlers return, so a focus they move
// meanwhile is moved once it has.
void emit_focus_report(std::uint64_t node, bool focused);

// --- Text fields, sliders, dividers, images, progress ----------------------

GtkWidget* build_text_field_widget(const vesk_core::TextFieldProps& props, std::uint64_t node);
GtkWidget* build_slider_widget(const vesk_core::SliderProps& props, std::uint64_t node);
// The step a slider gets: the explicit one, else a thousandth of the range;
// never below 1e-9 (NaN becomes 1e-9 too).
double slider_step(const vesk_core::SliderProps& props);
GtkWidget* build_divider_widget(const vesk_core::DividerProps& props);
// The fallback divider: horizontal, not a pointer target.
GtkWidget* build_fallback_divider();
GtkWidget* build_image_widget(const vesk_core::ImageProps& props);
GtkWidget* build_progress_widget(const vesk_core::ProgressProps& props);

// A picture without an image record shows `source` as it is: bytes
// decoded, an image id's texture, a named image as its SVG, its resource
// "/vesk/images/<name>" or its file under the image roots. Nothing changes
// when none of them loads.
void set_image_source(GtkWidget* picture, const vesk_core::ImageContent& source);

// --- Pickers and text areas -------------------------------------------------

// A drop-down, a linked row of toggle buttons or a column of check buttons
// by the props' style; props of another type give the placeholder label.
GtkWidget* build_picker(GtkToolkit& toolkit, std::string_view kind, const std::any& props,
                        std::uint64_t node);
// Replaces the choices of a picker, keeping its selection where it can,
// without reporting the changes. False when the widget is no picker.
bool picker_apply_choices(GtkWidget* picker, const std::vector<std::string>& choices, std::uint64_t node);

// The multi-line text view; props of another type give the placeholder
// label.
GtkWidget* build_text_area(GtkToolkit& toolkit, std::string_view kind, const std::any& props,
                           std::uint64_t node);
// The text area's whole text without hidden characters; none for a widget
// that is no text area.
std::optional<std::string> text_area_text(GtkWidget* widget);

// The node a control was built for.
std::optional<std::uint64_t> control_node(GtkWidget* widget);

}  // namespace detail
}  // namespace vesk_toolkit_gtk
