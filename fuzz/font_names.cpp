// Font files come from the application's font folder, which whoever ships
// or edits the application fills. The input is one font file; the names
// read from it must be valid UTF-8 (NUL characters allowed).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "vesk/toolkit_gtk/shell/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto names = vesk_toolkit_gtk::font_names(std::span<const std::uint8_t>(data, size));
    if (!names) return 0;
    if (!g_utf8_validate_len(names->family.data(), names->family.size(), nullptr)) __builtin_trap();
    if (names->postscript &&
        !g_utf8_validate_len(names->postscript->data(), names->postscript->size(), nullptr))
        __builtin_trap();
    return 0;
}
