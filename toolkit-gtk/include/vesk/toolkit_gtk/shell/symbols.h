#pragma once
// The framework's built-in symbols on GTK: the rows of the shared table
// (vesk/spec/symbols.h: 59 small pictures drawn as one filled path on a
// 24 × 24 grid, each with a name and the standard freedesktop icon names
// that may stand in for it) as an enum, their icon names, files and theme
// lookups. Four symbols (Text, Tabs, Book, History) carry no drawing of
// their own.
//
// A symbol's file is written into a folder only this user can reach
// ("$XDG_RUNTIME_DIR/vesk-symbols", else "vesk-symbols-<uid>" in the
// temporary directory) and is trusted only while that folder and the file
// are this user's own and nobody else can write the folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk_toolkit_gtk {

enum class Symbol : std::uint8_t {
    Add, Remove, Delete, Edit, New, Open, Save, Print, Refresh, Search, Share, Settings, Info, Star,
    Bookmark, Back, Forward, Up, Down, Home, Sidebar, Filter, Sort, More, Play, Pause, Stop, Camera,
    Code, Light, Dark, Auto, ZoomIn, ZoomOut, ZoomReset, Undo, Redo, Copy, Cut, Paste, Mail, Folder,
    Document, Check, Close, Warning, Rectangle, Oval, Circle, CircleFilled, Line, Group, Ungroup,
    Text, Location, Tabs, Book, History, OpenExternal,
};
inline constexpr std::size_t kSymbolCount = 59;

// The symbol of a wire index; none past the last one.
std::optional<Symbol> symbol_from_index(std::uint8_t index);

// "ZoomIn" for Symbol::ZoomIn.
std::string_view symbol_name(Symbol symbol);
// SVG path data on the 24 × 24 grid; empty for the four without a drawing.
std::string_view symbol_path_data(Symbol symbol);
// "vesk_symbol" followed by the name with every capital turned into "_"
// and its lower case: vesk_symbol_zoom_in.
std::string symbol_icon_name_of(Symbol symbol);
// The standard icon names that show the same thing, best first; may be
// empty.
std::span<const std::string_view> symbol_candidate_icon_names(Symbol symbol);

// The symbol's SVG document (one path, even-odd fill, in a 0 0 24 24 view
// box); none without a drawing.
std::optional<std::string> symbol_svg(Symbol symbol);

// The folder symbol files go to: "$XDG_RUNTIME_DIR/vesk-symbols" when that
// variable is an absolute path, else "vesk-symbols-<uid>" in TMPDIR (else
// /tmp).
std::filesystem::path symbol_folder();
// The symbol's file "<name>.svg" in `folder`: an existing file is reused
// when it is this user's regular file; otherwise the folder is made (mode
// 0700) and the document written to a fresh temporary name (never through
// a link) and renamed into place. None without a drawing, or when the
// folder is not a directory of this user's that nobody else may write.
std::optional<std::filesystem::path> symbol_file_in(Symbol symbol, const std::filesystem::path& folder);
// symbol_file_in(symbol, symbol_folder()), else, when the runtime
// directory's folder cannot be used, the temporary directory's.
std::optional<std::filesystem::path> symbol_file(Symbol symbol);

// The first candidate icon name the default display's icon theme has;
// none without candidates, a display or a match.
std::optional<std::string> themed_symbol_icon_name(Symbol symbol);

}  // namespace vesk_toolkit_gtk
