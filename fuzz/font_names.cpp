// Font files come from the application's font folder, which whoever ships
// or edits the application fills. The input is one font file; the names
// read from it must be valid UTF-8 (U+0000 included, which GLib's check
// refuses, so it is left out of the check).
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vesk/toolkit_gtk/shell/fonts.h"

namespace {

bool valid_utf8(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto names = vesk_toolkit_gtk::font_names(std::span<const std::uint8_t>(data, size));
    if (!names) return 0;
    if (!valid_utf8(names->family)) __builtin_trap();
    if (names->postscript && !valid_utf8(*names->postscript)) __builtin_trap();
    return 0;
}
