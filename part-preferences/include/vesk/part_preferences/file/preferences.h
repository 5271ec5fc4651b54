#pragma once
// The preferences store: small string settings of an application in one text
// file, "preferences.store" in its configuration directory (or the
// application identifier with ".store" under VESK_PREFS_DIR).
//
// Every call reads the whole file; a write replaces it through a temporary
// file and a rename, so the file on disk is always a complete old or new
// version. Safe to call from any thread; writers in other processes are
// serialised by an advisory lock on a lock file beside the store.
//
// Only a regular file (or a link to one) of at most kMaxStoreBytes is read;
// anything else at the store's path (a FIFO, a device, a larger file) reads as
// unreadable and is never replaced. A replaced store keeps its permission
// bits; a new one is private to its owner (0600).
//
// Each writer, under the store's lock, first removes the temporary files of
// earlier writers that were killed before their rename. A refused write (no
// folder, a folder that cannot be written, a full disk, an unreadable store,
// a FIFO or directory at its path) answers false and logs a warning on
// "vesk_part_preferences" naming the store's path and the cause; a run of
// writes refused for the same cause warns once.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_part_preferences {

using PreferenceMap = std::map<std::string, std::string>;

// The largest store file read. The store is meant for a handful of small
// settings; a larger file is not read into memory.
inline constexpr std::size_t kMaxStoreBytes = std::size_t{16} << 20;

std::optional<std::string> preferences_get(std::string_view key);
// True when the file was written. A store file that exists but cannot be read
// is never replaced: the write is refused. So is a write the next read would
// refuse: a key or value that is not UTF-8, a store over kMaxStoreBytes.
bool preferences_set(std::string_view key, std::string_view value);

std::optional<std::filesystem::path> preferences_path();
// The stored map; empty when there is no path or the file cannot be read.
PreferenceMap preferences_load();
bool preferences_save(const PreferenceMap& map);

// The escaped form of one key or value, and back.
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);
// The file text of a map, and the map of a file text. A byte-order mark that
// an editor put at the start of the file is no part of the first key.
std::string serialize_preferences(const PreferenceMap& map);
PreferenceMap parse_preferences(std::string_view text);

// The navigation-state store over the preferences, keys under "vesk.nav.".
std::optional<std::string> nav_store_load(std::string_view key);
void nav_store_save(std::string_view key, std::string_view value);

// Installs the preferences-backed navigation-state store into the core.
// Start-up calls it only when no store is installed yet, so an application
// may install its own first.
void nav_state_store();

}  // namespace vesk_part_preferences
