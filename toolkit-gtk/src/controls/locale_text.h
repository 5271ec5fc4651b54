#pragma once
// Dates, times and numbers the backend shows itself (the date picker's
// button, the spin buttons of the time picker and the stepper), written in
// the interface's locale (the localization's current locale, not the C
// library's LC_TIME or LC_NUMERIC) with ICU, the locale's own digits
// included. Widgets that show such text register a relabel callable and
// are written again when the interface's locale changes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "vesk/core/local_date.h"

namespace vesk_toolkit_gtk::detail {

// The localization's current locale, read untracked.
std::string interface_locale();

// The date in the locale's medium style ("Jan 29, 2027", "29.01.2027").
// A tag ICU cannot read gives the ISO form.
std::string locale_date_text(const vesk_core::Date& date, std::string_view locale);

// `value` with exactly `fraction_digits` decimals and at least
// `integer_digits` integer digits, in the locale's digits and separators;
// grouping only when `grouped`.
std::string locale_number_text(double value, int fraction_digits, int integer_digits, bool grouped,
                               std::string_view locale);

// The number a person typed: the locale's form first, then the plain
// ASCII form; nothing for text that is neither.
std::optional<double> parse_locale_number(std::string_view text, std::string_view locale);

// Calls `relabel(widget, locale)` whenever the interface's locale changes,
// for as long as `widget` lives.
void relabel_on_locale_change(GtkWidget* widget, std::function<void(GtkWidget*, const std::string&)> relabel);
// The widgets on this thread that follow the interface's locale (for the
// tests).
std::size_t locale_follower_count();

// `value` rounded to the `digits` decimals a spin button shows of it.
double shown_precision(double value, unsigned digits);

// Makes the spin button show its value through `locale_number_text` and
// read typed text through `parse_locale_number`, following live switches.
void show_spin_in_interface_locale(GtkSpinButton* spin, int integer_digits, bool grouped);

}  // namespace vesk_toolkit_gtk::detail
