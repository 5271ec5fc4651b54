#include "vesk/core/rtl_language.h"

#include <array>

namespace vesk_core {

bool is_rtl_language(std::string_view tag) {
    std::string_view language = tag.substr(0, tag.find_first_of("_-"));
    if (language.size() != 2) return false;  // three-letter codes are never right to left here
    char lower[2];
    for (int i = 0; i < 2; ++i) {
        char c = language[static_cast<std::size_t>(i)];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr std::array<std::string_view, 11> kRtl = {"ar", "he", "iw", "fa", "ur", "ps",
                                                              "sd", "ug", "yi", "dv", "ku"};
    std::string_view code(lower, 2);
    for (std::string_view rtl : kRtl)
        if (code == rtl) return true;
    return false;
}

}  // namespace vesk_core
