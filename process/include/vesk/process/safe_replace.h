#pragma once
// Reading and replacing the small files an application keeps for itself (the
// preferences store, the cookie jar, saved window frames, recordings).
//
// Those files sit in folders other programs can write to, so nothing here
// trusts what it finds at a path:
//
// - `read_regular_file` reads only a regular file (a symbolic link to one is
//   fine) of at most the size the caller gives. A FIFO, a device, a socket or
//   a directory is refused before it is opened, so a FIFO never blocks and
//   /dev/zero is never read; the file is left as it is.
// - `safe_replace` never writes into an existing file. It writes a temporary
//   file created afresh and exclusively in the target's folder (a unique name,
//   O_EXCL|O_NOFOLLOW, so no link planted there is followed), flushes it to
//   disk, renames it over the target and flushes the folder. The target is
//   always a complete old or new version, even after a crash. A new target
//   gets mode 0600; a replaced one keeps its permission bits.
// - `FileLock` serialises writers: an exclusive flock on "<target>.lock"
//   beside the target (other processes) and a per-path lock inside this
//   process (other threads). A read-modify-write caller takes the lock before
//   reading the old file and replaces through the lock it holds:
//
//     auto lock = vesk_process::FileLock::acquire(path);
//     if (!lock) return Err(lock.error());
//     auto old = vesk_process::read_regular_file(path, kLimit);
//     if (!old && old.error().kind != vesk_process::FileErrorKind::NotFound)
//         return Err(old.error());
//     std::string text = update(old ? *old : std::string());
//     auto written = lock->replace(text);
//
// Every function is safe from any thread. Errors are values whose message says
// what failed, with the path and the system's error text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/process/result.h"

namespace vesk_process {

enum class FileErrorKind {
    NotFound,    // nothing at the path (or its folder is missing)
    NotRegular,  // a FIFO, device, socket or directory (to a replace, also a dangling link)
    TooLarge,    // a regular file over the caller's limit
    Io,          // any other failure of the system (permissions, disk full, ...)
};

struct FileError {
    FileErrorKind kind = FileErrorKind::Io;
    int error_number = 0;  // errno of the failed call; 0 when no call failed
    std::string message;   // e.g. "cannot open /home/a/x.store: Permission denied"

    friend bool operator==(const FileError&, const FileError&) = default;
};

// A regular file open for reading, closed when this goes. Reading through
// the descriptor keeps reading the file that was opened even when its name
// is given to another one later.
class RegularFile {
public:
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int descriptor() const { return fd_; }
    // Its size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    friend Result<RegularFile, FileError> open_regular_file(const std::filesystem::path&, std::size_t);
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_;
    std::uint64_t size_;
};

// Opens the regular file at `path` (a symbolic link to one is fine) when it
// holds at most `max_bytes` bytes, under the rules `read_regular_file` reads
// by: what is no regular file is refused before it is opened.
Result<RegularFile, FileError> open_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// The whole content of the regular file at `path`, when it holds at most
// `max_bytes` bytes. Never blocks on what is at the path and never reads more
// than `max_bytes + 1` bytes, even from a file that grows while it is read.
Result<std::string, FileError> read_regular_file(const std::filesystem::path& path,
                                                 std::size_t max_bytes);

// Whether a replacement is flushed to disk (the temporary file before the
// rename, the folder after it). Without the flush the target is still a
// whole old or new version for every reader and after the program crashes;
// only a crash of the whole system may lose the newest version. For files
// rewritten on every user action (recordings), where a flush each time
// would cost more than the version it protects.
enum class ReplaceFlush : std::uint8_t { Flush = 0, NoFlush = 1 };

// The exclusive right to replace one target file, held until destroyed.
// Acquiring waits for the holder in this process or another one. Taking the
// same target's lock twice on one thread deadlocks: replace through the lock
// already held.
class FileLock {
public:
    // Creates "<target>.lock" beside the target when missing (mode 0600) and
    // never removes it, so every writer locks the same file. The target's
    // folder must exist.
    static Result<FileLock, FileError> acquire(const std::filesystem::path& target);
    // The same without waiting: none when a writer in this process or
    // another one holds the lock now, for one that keeps a file as its own
    // for as long as it runs.
    static Result<std::optional<FileLock>, FileError> try_acquire(const std::filesystem::path& target);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    const std::filesystem::path& target() const { return target_; }

    // Replaces the target's content with `contents` as described above.
    // Refused, leaving everything as it was, when something other than a
    // regular file (or a link to one) is at the target path.
    Status<FileError> replace(std::string_view contents, ReplaceFlush flush = ReplaceFlush::Flush) const;

    // Removes the temporary files a writer of this target left when it was
    // killed between creating and renaming one: names of replace's own form
    // ("<file>.<pid>-<n>-<16 hex digits>.tmp") beside the target, and
    // nothing else. Every replacement runs under this lock, so while it is
    // held no such file belongs to a writer still at work. Answers how many
    // were removed; a folder that cannot be listed removes none.
    std::size_t remove_stale_temporaries() const;

private:
    FileLock(std::filesystem::path target, std::string key, int fd);
    // Waits for the lock, or answers none when it is held.
    static Result<std::optional<FileLock>, FileError> take(const std::filesystem::path& target, bool wait);
    void release() noexcept;

    std::filesystem::path target_;
    std::string key_;  // the in-process lock's key: the lock file's absolute path
    int fd_ = -1;
};

// Takes the target's lock, replaces its content, releases the lock.
Status<FileError> safe_replace(const std::filesystem::path& target, std::string_view contents,
                               ReplaceFlush flush = ReplaceFlush::Flush);

}  // namespace vesk_process
