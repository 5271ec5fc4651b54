#pragma once
// Files the backend renders once and every later run reuses as they are
// (generated icons, symbol drawings).

#include <filesystem>
#include <string_view>

namespace vesk_toolkit_gtk::detail {

// Puts `bytes` at `file` by way of a temporary file beside it, renamed into
// place once it is whole and on disk. A file found under its name is taken
// as rendered, so a cut one (a full disk, a kill mid-write) must never stand
// there, nor a half-written one be seen by a second instance writing the
// same file. The temporary's name starts with a dot and ends in ".tmp",
// which no icon theme takes for an icon. False, with nothing left behind,
// when any step fails.
bool write_whole_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vesk_toolkit_gtk::detail
