/*
 * Builds the user's list of preferred languages from the environment: the colon-separated entries
 * of LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG, each cleaned into a hyphenated tag and
 * added unless already there.
 */
#include "vesk/platform_linux/preferred_languages.h"
#include "vesk/process/utf8.h"

#include <algorithm>
#include <cstdlib>

namespace vesk_platform_linux {

namespace {

const char* usable_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && vesk_process::is_valid_utf8(value) ? value : nullptr;
}

}  // namespace

void add_preferred_language(std::vector<std::string>& list, std::string_view value) {
    // The codeset and whatever follows it go; a modifier without a codeset
    // ("sr_RS@latin") is kept, as it names a different language form.
    std::string tag(value.substr(0, value.find('.')));
    // An unset codeset is no matter, but an empty entry, as in "de::en", or a bare ".UTF-8" leaves
    // nothing to add.
    if (tag.empty()) return;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (tag == "C" || tag == "POSIX") return;
    // Compared after the cleaning, so "de_DE.UTF-8" and "de_DE" both become "de-DE" and the
    // earlier place in the list wins.
    if (std::find(list.begin(), list.end(), tag) != list.end()) return;
    list.push_back(std::move(tag));
}

std::vector<std::string> preferred_languages() {
    std::vector<std::string> list;
    if (const char* language = usable_env("LANGUAGE")) {
        std::string_view rest(language);
        while (true) {
            std::size_t colon = rest.find(':');
            add_preferred_language(list, rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = usable_env(name)) add_preferred_language(list, value);
    return list;
}

}  // namespace vesk_platform_linux
