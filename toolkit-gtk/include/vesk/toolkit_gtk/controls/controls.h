#pragma once
// The custom controls the GTK backend draws through its renderer registry:
// stepper, combo box, search field, date and time pickers, colour picker and
// disclosure. Each is one registered `vesk_spec::Renderer`; the records they
// return are also reachable here, for programs that build a registry of
// their own. Beside them, the pure rules the controls share.
//
// How every control behaves:
// - props of another type stop the program ("vesk renderer: props are not
//   StepperProps", ...); updates of another type, widgets of another class
//   and widgets without a record are ignored;
// - a per-widget guard flag is set while the control changes its own widget,
//   and every value handler reports nothing while it is set, so only the
//   user's changes become node events;
// - measurement raises the natural size to the control's minimum.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/local_date.h"
#include "vesk/spec/renderer.h"

namespace vesk_toolkit_gtk {

vesk_spec::Renderer stepper_renderer();
vesk_spec::Renderer combo_box_renderer();
vesk_spec::Renderer search_field_renderer();
vesk_spec::Renderer date_picker_renderer();
vesk_spec::Renderer time_picker_renderer();
vesk_spec::Renderer color_picker_renderer();
vesk_spec::Renderer disclosure_renderer();

// (max(width, minimum width), max(height, minimum height)).
vesk_spec::MeasuredSize raise_to_minimum(vesk_spec::MeasuredSize natural, vesk_spec::MeasuredSize minimum);

// How the controls write a number in their events: the shortest decimal
// text that reads back as the same double, never with an exponent and
// without a fraction for whole numbers (3, 2.5, 0.1, -4).
std::string control_number_text(double value);

// The time text of three spin-button values: each truncated to a whole
// number (NaN as 0, saturating), the total seconds taken modulo a day,
// written "HH:MM" or "HH:MM:SS" when the seconds are not 0.
std::string time_text_of(double hours, double minutes, double seconds);

// The colour text of single-precision components, each widened to double:
// "1 0 0 1" for opaque red.
std::string color_text_of(float red, float green, float blue, float alpha);

// "YYYY-MM-DD", the year zero-padded to four digits.
std::string date_text_of(const vesk_core::Date& date);

// What a menu button shows for a date: the date in the medium style of
// `locale` (a language tag), written by ICU in that locale's digits; the
// date text for a day that does not exist.
std::string date_label_of(const vesk_core::Date& date, std::string_view locale);

}  // namespace vesk_toolkit_gtk
