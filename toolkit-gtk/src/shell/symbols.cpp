/*
 * Turns a Symbol into something GTK can show: its row in the shared table, an SVG file in a folder
 * of this user's, or the name of an icon the current theme has. A file request goes from
 * symbol_file to symbol_file_in, which returns a file already in place or creates the folder and
 * writes one, first under the runtime directory and then under the temporary one. No result is
 * kept in memory, so a later call reads the environment and the file system again.
 */
#include "vesk/toolkit_gtk/shell/symbols.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shell/whole_file.h"
#include "vesk/spec/symbols.h"
#include "vesk/toolkit_gtk/shell/icon_theme_preload.h"

namespace vesk_toolkit_gtk {

namespace fs = std::filesystem;

namespace {

static_assert(kSymbolCount == vesk_spec::kSymbolCount, "the enum names every row of the shared symbol table");

// Every Symbol value is an index of the shared table.
const vesk_spec::SymbolData& row(Symbol symbol) { return *vesk_spec::symbol_data(static_cast<std::uint8_t>(symbol)); }

// An empty or relative value counts as unset.
std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// A directory of this user's that nobody else may write, seen without
// following a final link.
bool trusted_folder(const fs::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return false;
    // Others may read the folder but not write it: 0755 passes, while 0775 fails on the group's
    // write bit.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// With lstat a symbolic link is not a regular file, so symbol_file_in does not return one found
// under the symbol's name.
bool own_regular_file(const fs::path& file) {
    struct stat info {};
    return lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

}  // namespace

std::optional<Symbol> symbol_from_index(std::uint8_t index) {
    // The range is tested before the cast because row() dereferences the table entry without a
    // check.
    if (index >= kSymbolCount) return std::nullopt;
    return static_cast<Symbol>(index);
}

std::string_view symbol_name(Symbol symbol) { return row(symbol).name; }

std::string_view symbol_path_data(Symbol symbol) { return row(symbol).path; }

// Each ASCII capital becomes an underscore and its small letter, so a name ArrowUp gives
// vesk_symbol_arrow_up; the first underscore after "symbol" comes from the leading capital.
std::string symbol_icon_name_of(Symbol symbol) {
    std::string out = "vesk_symbol";
    for (char c : row(symbol).name) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::span<const std::string_view> symbol_candidate_icon_names(Symbol symbol) {
    const auto& icons = row(symbol).icons;
    std::size_t count = 0;
    while (count < icons.size() && !icons[count].empty()) ++count;
    // The names end at the first empty slot, and the span points into the table's row instead of
    // copying it.
    return {icons.data(), count};
}

std::optional<std::string> symbol_svg(Symbol symbol) {
    return vesk_spec::symbol_svg_document(static_cast<std::uint8_t>(symbol));
}

namespace {

fs::path temporary_symbol_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the folder would land in the working directory.
    const fs::path base = tmp != nullptr && tmp[0] != '\0' ? fs::path(tmp) : fs::path("/tmp");
    return base / fmt::format("vesk-symbols-{}", geteuid());
}

}  // namespace

fs::path symbol_folder() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / "vesk-symbols";
    return temporary_symbol_folder();
}

std::optional<fs::path> symbol_file_in(Symbol symbol, const fs::path& folder) {
    const std::optional<std::string> svg = symbol_svg(symbol);
    if (!svg) return std::nullopt;
    const fs::path file = folder / (std::string(symbol_name(symbol)) + ".svg");
    if (trusted_folder(folder) && own_regular_file(file)) return file;
    if (folder.has_parent_path()) g_mkdir_with_parents(folder.parent_path().c_str(), 0777);
    // EEXIST is no failure: an earlier run or another process may have made the folder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // EEXIST also covers a link, a plain file or another user's folder, so the check runs again
    // before anything is written.
    if (!trusted_folder(folder)) return std::nullopt;
    if (!detail::write_whole_file(file, *svg)) return std::nullopt;
    return file;
}

std::optional<fs::path> symbol_file(Symbol symbol) {
    const fs::path folder = symbol_folder();
    if (auto file = symbol_file_in(symbol, folder)) return file;
    // A runtime directory that cannot hold our folder (another user's, kept
    // in the environment across su; one that is gone or read-only) would
    // leave every drawn symbol blank wherever the icon theme lacks it. The
    // temporary directory's folder of this user, under the same checks,
    // serves instead.
    const fs::path fallback = temporary_symbol_folder();
    // A second try is pointless in the same folder, or for a symbol that has no document to write.
    if (fallback == folder || !symbol_svg(symbol)) return std::nullopt;
    return symbol_file_in(symbol, fallback);
}

std::optional<std::string> themed_symbol_icon_name(Symbol symbol) {
    GtkIconTheme* theme = display_icon_theme(gdk_display_get_default());
    if (theme == nullptr) return std::nullopt;
    for (std::string_view name : symbol_candidate_icon_names(symbol)) {
        const std::string text(name);
        if (gtk_icon_theme_has_icon(theme, text.c_str())) return text;
    }
    return std::nullopt;
}

}  // namespace vesk_toolkit_gtk
