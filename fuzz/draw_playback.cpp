// Drawing-command streams reach the player from map tiles and application
// drawings: the path data and point lists of their side texts, and the
// records' numbers. The input is split at its first NUL byte: before it a
// side text, read as path data and as points (each answers a box whose
// size is never negative); after it, the numbers of a stream (eight bytes
// each), read as binary path and polygon geometry too, and played on a
// small surface with that text as its only side text and those numbers as
// its binary geometry.
// Playback must end, stay within its memory and leave the caller's saved
// state intact (past the Saves a plain stream leaves open).
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/process/numeric.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view text = input.substr(0, nul);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);

    const vesk_toolkit_gtk::PathBox box = vesk_toolkit_gtk::append_path_data(cr, text);
    if (box.width < 0 || box.height < 0) __builtin_trap();
    cairo_new_path(cr);
    if (auto points = vesk_toolkit_gtk::append_polygon_points(cr, text))
        if (points->width < 0 || points->height < 0) __builtin_trap();
    cairo_new_path(cr);

    std::vector<double> commands;
    if (nul != std::string_view::npos) {
        const std::string_view numbers = input.substr(nul + 1);
        commands.resize(numbers.size() / sizeof(double));
        // An empty vector's data() may be null, which memcpy may not take
        // even for no bytes.
        if (!commands.empty()) std::memcpy(commands.data(), numbers.data(), commands.size() * sizeof(double));
    }
    const vesk_toolkit_gtk::PathBox numbers_box = vesk_toolkit_gtk::append_path_numbers(cr, commands);
    if (numbers_box.width < 0 || numbers_box.height < 0) __builtin_trap();
    cairo_new_path(cr);
    if (auto points = vesk_toolkit_gtk::append_polygon_numbers(cr, commands))
        if (points->width < 0 || points->height < 0) __builtin_trap();
    cairo_new_path(cr);
    // A stream without a blend group leaves its unmatched Saves open, as
    // the player promises; they are closed here before the caller's own.
    constexpr std::size_t kSlots = 9;
    std::size_t open_saves = 0;
    bool blend_group = false;
    for (std::size_t k = 0; k + kSlots <= commands.size(); k += kSlots) {
        const auto op = vesk_process::saturating_cast<std::int32_t>(commands[k]);
        if (op == 8) ++open_saves;
        if (op == 9 && open_saves > 0) --open_saves;
        if (op == 25 && vesk_process::saturating_cast<std::int32_t>(commands[k + 1]) != 0) blend_group = true;
    }
    if (blend_group) open_saves = 0;
    const std::vector<std::string> strings{std::string(text)};
    cairo_translate(cr, 2, 3);
    cairo_save(cr);
    vesk_toolkit_gtk::play_draw_commands(cr, commands, strings, commands, 2);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        for (std::size_t i = 0; i < open_saves; ++i) cairo_restore(cr);
        cairo_restore(cr);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || m.x0 != 2 || m.y0 != 3) __builtin_trap();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
