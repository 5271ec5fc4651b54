#pragma once
// The jar file on disk.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/process/result.h"

namespace vesk_part_http::detail {

// The largest file read back: 3000 cookies of at most 4096 bytes each, with
// room to spare. A larger file is refused whole, so no write may exceed it.
inline constexpr std::size_t kMaxCookieFileBytes = 16u << 20;

// The whole file (empty when there is none), or why it cannot be read.
vesk_process::Result<std::string, std::string> read_cookie_file(const std::string& path);

// The sibling the content is written to before it replaces the file: the
// last extension becomes "partial" ("jar.txt" -> "jar.partial", "jar" ->
// "jar.partial"); a path that already ends in ".partial" gets another
// ".partial", so the file is never written in place.
std::string partial_path(std::string_view path);

// Replaces the file with `content`: missing directories are created 0700;
// the temporary sibling is written by the process's safe writer (0600
// whatever the umask, never through a symbolic link, flushed to disk) and
// then renamed over the file, and the folder flushed after. Writers of one
// path are serialised within the process and across processes by the
// process module's file lock ("<file>.lock"), and writers of one sibling by
// its own ("<sibling>.lock", held from clearing the sibling to its rename;
// files that differ only in their extension share a sibling). Returns
// false on any error; the caller ignores it and the next write starts
// afresh.
bool write_cookie_file(const std::string& path, std::string_view content);

// Tests: called by a jar's write once it has taken the jar's content and
// before it writes the file (none: nothing is called).
void set_cookie_snapshot_probe_for_testing(std::function<void()> probe);

// Tests: called by a write once the temporary sibling holds the content and
// before it is renamed over the file (none: nothing is called).
void set_cookie_rename_probe_for_testing(std::function<void()> probe);

}  // namespace vesk_part_http::detail
