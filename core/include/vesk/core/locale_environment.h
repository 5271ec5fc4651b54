#pragma once
// The locale variables of the process environment, made safe before anything
// reads them.
//
// GTK, GLib and the libraries under them read LANG, LANGUAGE, LC_ALL and the
// other LC_* variables as text and assume it is UTF-8; one of them (the SVG
// renderer) ends the process when it is not. Start-up therefore drops, before
// any library or thread reads the environment, every locale variable whose
// value is not valid UTF-8, and every C-library locale variable (and every
// LANGUAGE entry) that cannot be a locale name at all: the program then runs
// in its fallback locale. A well-formed name of a locale this machine does not
// have ("de_DE.UTF-8" where only C.UTF-8 is installed) is kept, since the
// application's own catalogues may still serve its language.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_core {

enum class LocaleValueFault {
    None,      // usable as it is
    NotUtf8,   // not valid UTF-8
    NoLocale,  // not a locale name: "C", "POSIX" or language[_territory][.codeset][@modifier]
};

// Whether a locale name is well formed: ASCII letters for the language
// (2 to 8 of them, or "C"/"POSIX"), then optionally "_" and a territory of
// letters and digits, "." and a codeset of letters, digits, "-" and "_", "@"
// and a modifier of letters, digits, "-", "_", "=" and ",", at most 255 bytes.
bool is_locale_name(std::string_view name);

// What is wrong with `value` for the variable `name`. An empty value means
// "unset" to every reader and is fine. LANGUAGE is a colon-separated list of
// names (empty entries are skipped by its readers); LANG, LC_ALL and the
// C library's categories are one name each; any other LC_* variable is
// checked for UTF-8 only, as it is no locale name (terminals set some).
LocaleValueFault locale_value_fault(std::string_view name, std::string_view value);

// Removes from the process environment every locale variable (LANG,
// LANGUAGE, LC_*) with a fault, writing one warning line naming the
// variable (never its value) to `warnings` for each, and answers the names
// removed. Call it first thing in a program, while no other thread runs:
// changing the environment is not safe beside a reader.
std::vector<std::string> drop_unusable_locale_variables(std::FILE* warnings = stderr);

}  // namespace vesk_core
