#include "vesk/core/locale_environment.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "vesk/process/broken_pipe.h"
#include "vesk/process/utf8.h"

extern char** environ;

namespace vesk_core {

namespace {

// The C library's categories, each set by a variable of its name.
constexpr std::string_view kCategoryVariables[] = {
    "LANG",        "LC_ALL",   "LC_CTYPE", "LC_NUMERIC", "LC_TIME",      "LC_COLLATE",     "LC_MONETARY",
    "LC_MESSAGES", "LC_PAPER", "LC_NAME",  "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION",
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Consumes the longest run of characters `allowed` accepts; false when the
// run is empty.
template <typename Allowed>
bool take_run(std::string_view& rest, const Allowed& allowed) {
    std::size_t length = 0;
    while (length < rest.size() && allowed(rest[length])) ++length;
    rest.remove_prefix(length);
    return length > 0;
}

bool is_locale_variable(std::string_view name) { return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_"); }

// A variable's name as printable ASCII: an LC_* name may itself hold any byte.
std::string printable(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) out += c;
        else out += fmt::format("\\x{:02x}", byte);
    }
    return out;
}

}  // namespace

bool is_locale_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    std::string_view rest = name;
    // The language: two to eight letters, or the C locale's single "C".
    if (!take_run(rest, is_ascii_letter)) return false;
    const std::size_t language = name.size() - rest.size();
    if ((language < 2 && name[0] != 'C') || language > 8) return false;
    if (rest.starts_with('_')) {
        rest.remove_prefix(1);
        if (!take_run(rest, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); })) return false;
    }
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        if (!take_run(rest, [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; }))
            return false;
    }
    if (rest.starts_with('@')) {
        rest.remove_prefix(1);
        if (!take_run(rest, [](char c) {
                return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || c == '=' || c == ',';
            }))
            return false;
    }
    return rest.empty();
}

LocaleValueFault locale_value_fault(std::string_view name, std::string_view value) {
    if (!vesk_process::is_valid_utf8(value)) return LocaleValueFault::NotUtf8;
    if (value.empty()) return LocaleValueFault::None;
    if (name == "LANGUAGE") {
        std::string_view rest = value;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && !is_locale_name(entry)) return LocaleValueFault::NoLocale;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
        return LocaleValueFault::None;
    }
    for (std::string_view category : kCategoryVariables)
        if (name == category) return is_locale_name(value) ? LocaleValueFault::None : LocaleValueFault::NoLocale;
    return LocaleValueFault::None;
}

std::vector<std::string> drop_unusable_locale_variables(std::FILE* warnings) {
    // Collected first: unsetenv rearranges the array being walked.
    std::vector<std::pair<std::string, LocaleValueFault>> faulty;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = text.substr(0, equals);
        if (!is_locale_variable(name)) continue;
        const LocaleValueFault fault = locale_value_fault(name, text.substr(equals + 1));
        if (fault != LocaleValueFault::None) faulty.emplace_back(std::string(name), fault);
    }
    std::vector<std::string> dropped;
    // This runs before GTK ignores SIGPIPE: a reader of standard error that
    // has gone (`vesk-travel 2>&1 | grep -q ...`) would otherwise end the
    // program on its first warning. The warnings are lost instead.
    const vesk_process::BrokenPipeHeld held;
    for (auto& [name, fault] : faulty) {
        // A name given twice in the environment is one variable to drop.
        if (!dropped.empty() && std::find(dropped.begin(), dropped.end(), name) != dropped.end()) continue;
        ::unsetenv(name.c_str());
        if (warnings != nullptr) {
            const std::string line = fmt::format(
                "vesk: warning: the locale variable {} is ignored: its value {}; running in the fallback locale\n",
                printable(name), fault == LocaleValueFault::NotUtf8 ? "is not valid UTF-8" : "names no locale");
            std::fputs(line.c_str(), warnings);
        }
        dropped.push_back(std::move(name));
    }
    if (warnings != nullptr && !dropped.empty()) std::fflush(warnings);
    return dropped;
}

}  // namespace vesk_core
