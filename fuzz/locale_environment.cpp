// The locale variables a session hands the program: the input split at its
// NUL bytes gives LANGUAGE, LC_ALL, LC_MESSAGES and LANG in that order (a
// missing part leaves the variable unset). The preferred languages read
// from them are tags without codesets, underscores, duplicates or the
// POSIX locale, and valid UTF-8; the locale negotiated from them against
// the framework's catalogues is one of them and is served by a catalogue
// (or is a pseudo-locale).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/localization/localization.h"
#include "vesk/platform_linux/preferred_languages.h"
#include "vesk/process/utf8.h"

namespace {

const vesk_localization::BundleMap& framework_bundles() {
    static const vesk_localization::BundleMap bundles =
        vesk_localization::build_bundles(vesk_localization::framework_catalogs());
    return bundles;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= input.size() && parts.size() < 4;) {
        std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) end = input.size();
        parts.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The variables go in by putenv over blocks this target owns: glibc's
    // setenv keeps every distinct value it was ever given for the life of
    // the process, so millions of runs grew the fuzzer past its memory
    // limit with nothing lost by the code under test. Each block is taken
    // out of the environment again below before it is written anew.
    static std::string entries[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (i < parts.size()) {
            entries[i] = std::string(names[i]) + "=" + parts[i].c_str();
            ::putenv(entries[i].data());
        } else {
            ::unsetenv(names[i]);
        }
    }

    const std::vector<std::string> languages = vesk_platform_linux::preferred_languages();
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::string& tag = languages[i];
        if (tag.empty() || tag == "C" || tag == "POSIX" || !vesk_process::is_valid_utf8(tag)) __builtin_trap();
        if (tag.find('.') != std::string::npos || tag.find('_') != std::string::npos) __builtin_trap();
        if (std::find(languages.begin() + static_cast<std::ptrdiff_t>(i) + 1, languages.end(), tag) != languages.end())
            __builtin_trap();
    }

    const vesk_localization::BundleMap none;
    if (const auto chosen = vesk_localization::negotiate_locale(languages, none, framework_bundles())) {
        if (std::find(languages.begin(), languages.end(), *chosen) == languages.end()) __builtin_trap();
        if (vesk_localization::resolve_catalog_tag(framework_bundles(), *chosen) == nullptr &&
            !chosen->ends_with("-XA"))
            __builtin_trap();
    }
    for (const char* name : names) ::unsetenv(name);
    return 0;
}
