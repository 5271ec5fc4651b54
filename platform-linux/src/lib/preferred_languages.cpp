#include "vesk/platform_linux/preferred_languages.h"

#include <algorithm>
#include <cstdlib>

namespace vesk_platform_linux {

namespace {

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

const char* usable_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && is_valid_utf8(value) ? value : nullptr;
}

}  // namespace

void add_preferred_language(std::vector<std::string>& list, std::string_view value) {
    // The codeset and whatever follows it go; a modifier without a codeset
    // ("sr_RS@latin") is kept, as it names a different language form.
    std::string tag(value.substr(0, value.find('.')));
    if (tag.empty()) return;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (tag == "C" || tag == "POSIX") return;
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
