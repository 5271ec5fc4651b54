#include "vesk/process/safe_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace vesk_process {

namespace {

FileError system_error(int code, std::string_view what, const std::filesystem::path& path) {
    FileErrorKind kind = code == ENOENT ? FileErrorKind::NotFound : FileErrorKind::Io;
    return FileError{kind, code,
                     fmt::format("{} {}: {}", what, path.string(), std::generic_category().message(code))};
}

// A failure on a replacement's temporary file names the target it was for:
// the temporary's name is new on every attempt and gone once the attempt
// fails, so naming it would say nothing the user can find, and a caller
// that reports one cause once would report every retry on a full disk anew.
FileError temporary_error(int code, std::string_view what, const std::filesystem::path& target) {
    return FileError{code == ENOENT ? FileErrorKind::NotFound : FileErrorKind::Io, code,
                     fmt::format("cannot {} the temporary file for {}: {}", what, target.string(),
                                 std::generic_category().message(code))};
}

FileError not_regular(const std::filesystem::path& path) {
    return FileError{FileErrorKind::NotRegular, 0, fmt::format("{} is not a regular file", path.string())};
}

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over: this no longer closes it.
    void release() { fd_ = -1; }
    // Closes now, answering the errno of a failed close (0 on success).
    int close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

FileError too_large(const std::filesystem::path& path, std::size_t max_bytes) {
    return FileError{FileErrorKind::TooLarge, 0, fmt::format("{} is larger than {} bytes", path.string(), max_bytes)};
}

int stat_retrying(const std::filesystem::path& path, struct stat& info) {
    while (::stat(path.c_str(), &info) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The per-path lock inside the process: the keys of the locks held now.
// flock alone would serialise threads too (each acquire opens its own file
// description), but a thread waiting here costs no descriptor and wakes
// without a system call.
struct HeldLocks {
    std::mutex mutex;
    std::condition_variable released;
    std::set<std::string> keys;
};

// Never destroyed: a thread still waiting here when the process exits (a
// write in another thread holds the file) would keep the condition
// variable's destructor, and with it the exit, waiting for good, and one
// arriving after it would find the set freed.
HeldLocks& held_locks() {
    static HeldLocks& held = *new HeldLocks;
    return held;
}

void enter_process_lock(const std::string& key) {
    HeldLocks& held = held_locks();
    std::unique_lock guard(held.mutex);
    held.released.wait(guard, [&] { return held.keys.count(key) == 0; });
    held.keys.insert(key);
}

// False, taking nothing, when a thread of this process holds the key.
bool try_enter_process_lock(const std::string& key) {
    HeldLocks& held = held_locks();
    std::lock_guard guard(held.mutex);
    return held.keys.insert(key).second;
}

void leave_process_lock(const std::string& key) {
    HeldLocks& held = held_locks();
    {
        std::lock_guard guard(held.mutex);
        held.keys.erase(key);
    }
    held.released.notify_all();
}

std::filesystem::path lock_path_of(const std::filesystem::path& target) {
    std::filesystem::path lock = target;
    lock += ".lock";
    return lock;
}

// A name no other writer uses: the process, a counter and random bits. The
// exclusive create makes a collision (or a planted file) a retry, never a
// shared file.
std::filesystem::path temporary_name(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 bits{std::random_device{}()};
    std::filesystem::path tmp = target;
    tmp += fmt::format(".{}-{}-{:016x}.tmp", static_cast<long>(::getpid()),
                       counter.fetch_add(1, std::memory_order_relaxed), bits());
    return tmp;
}

// Whether `name` is one temporary_name gives for the file `stem`.
bool is_temporary_name_of(std::string_view name, std::string_view stem) {
    if (!name.starts_with(stem) || !name.ends_with(".tmp")) return false;
    name.remove_prefix(stem.size());
    name.remove_suffix(4);
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    auto take_digits = [&name](std::string_view digits) {
        std::size_t length = 0;
        while (length < name.size() && digits.find(name[length]) != std::string_view::npos) ++length;
        std::string_view run = name.substr(0, length);
        name.remove_prefix(length);
        return run;
    };
    if (take_digits("0123456789").empty() || !name.starts_with('-')) return false;
    name.remove_prefix(1);
    if (take_digits("0123456789").empty() || !name.starts_with('-')) return false;
    name.remove_prefix(1);
    return take_digits("0123456789abcdef").size() == 16 && name.empty();
}

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<RegularFile, FileError> open_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // Look before opening: opening a FIFO can block and opening a device can
    // have effects of its own.
    struct stat before {};
    if (int code = stat_retrying(path, before); code != 0) {
        return Err(system_error(code, code == ENOENT ? "no file at" : "cannot inspect", path));
    }
    if (!S_ISREG(before.st_mode)) return Err(not_regular(path));

    int raw = -1;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return Err(system_error(errno, "cannot open", path));
    Descriptor fd(raw);

    // The path may have been swapped between the look and the open.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return Err(system_error(errno, "cannot inspect", path));
    if (!S_ISREG(info.st_mode)) return Err(not_regular(path));
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return Err(too_large(path, max_bytes));
    RegularFile file(fd.get(), static_cast<std::uint64_t>(info.st_size));
    fd.release();
    return file;
}

Result<std::string, FileError> read_regular_file(const std::filesystem::path& path,
                                                 std::size_t max_bytes) {
    auto file = open_regular_file(path, max_bytes);
    if (!file) return Err(std::move(file).error());
    const int fd = file->descriptor();

    std::string out;
    out.reserve(static_cast<std::size_t>(file->size()));
    char buffer[16384];
    while (true) {
        // One byte past the limit tells a file that grew from one that fits
        // (added only below the buffer's size: the largest limit plus one
        // would wrap to a read of nothing, an empty file to the caller).
        const std::size_t room = max_bytes - std::min(out.size(), max_bytes);
        ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Err(system_error(errno, "cannot read", path));
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return Err(too_large(path, max_bytes));
    }
    return out;
}

FileLock::FileLock(std::filesystem::path target, std::string key, int fd)
    : target_(std::move(target)), key_(std::move(key)), fd_(fd) {}

FileLock::FileLock(FileLock&& other) noexcept
    : target_(std::move(other.target_)), key_(std::move(other.key_)), fd_(other.fd_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        target_ = std::move(other.target_);
        key_ = std::move(other.key_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the description releases the flock
    fd_ = -1;
    leave_process_lock(key_);
}

Result<std::optional<FileLock>, FileError> FileLock::take(const std::filesystem::path& target, bool wait) {
    const std::filesystem::path lock_path = lock_path_of(target);
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(lock_path, ignored);
    std::string key = (absolute.empty() ? lock_path : absolute).lexically_normal().string();

    if (wait) {
        enter_process_lock(key);
    } else if (!try_enter_process_lock(key)) {
        return std::optional<FileLock>();
    }
    auto fail = [&](FileError error) {
        leave_process_lock(key);
        return Err(std::move(error));
    };

    int raw = -1;
    do {
        // No link is followed and no FIFO can block the open.
        raw = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     0600);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ELOOP) return fail(not_regular(lock_path));
        return fail(system_error(errno, "cannot open the lock file", lock_path));
    }
    struct stat info {};
    if (::fstat(raw, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(raw);
        return fail(not_regular(lock_path));
    }
    while (::flock(raw, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        ::close(raw);
        if (!wait && code == EWOULDBLOCK) {
            leave_process_lock(key);
            return std::optional<FileLock>();
        }
        return fail(system_error(code, "cannot lock", lock_path));
    }
    return std::optional<FileLock>(FileLock(target, std::move(key), raw));
}

Result<FileLock, FileError> FileLock::acquire(const std::filesystem::path& target) {
    auto taken = take(target, true);
    if (!taken) return Err(std::move(taken).error());
    return std::move(**taken);
}

Result<std::optional<FileLock>, FileError> FileLock::try_acquire(const std::filesystem::path& target) {
    return take(target, false);
}

Status<FileError> FileLock::replace(std::string_view contents, ReplaceFlush flush) const {
    if (fd_ < 0) fatal("vesk: replace() called on a released file lock");
    const std::filesystem::path& target = target_;

    // Keep the permission bits of what is replaced; a new file is private.
    mode_t mode = 0600;
    struct stat existing {};
    if (int code = stat_retrying(target, existing); code == 0) {
        if (!S_ISREG(existing.st_mode)) return Err(not_regular(target));
        mode = existing.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    } else if (code != ENOENT) {
        return Err(system_error(code, "cannot inspect", target));
    } else {
        // Missing, or a link whose target is missing: replacing a dangling
        // link would drop it silently.
        struct stat link {};
        if (::lstat(target.c_str(), &link) == 0) return Err(not_regular(target));
    }

    std::filesystem::path tmp;
    int raw = -1;
    for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
        tmp = temporary_name(target);
        raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (raw < 0 && errno != EEXIST && errno != EINTR) {
            return Err(temporary_error(errno, "create", target));
        }
    }
    if (raw < 0) return Err(temporary_error(EEXIST, "create", target));
    Descriptor fd(raw);
    auto discard = [&](FileError error) {
        ::unlink(tmp.c_str());
        return Err(std::move(error));
    };

    if (int code = write_all(fd.get(), contents); code != 0) {
        return discard(temporary_error(code, "write", target));
    }
    if (::fchmod(fd.get(), mode) != 0) return discard(temporary_error(errno, "set the mode of", target));
    // The data must be on disk before the rename makes it the target, or a
    // crash could leave an empty file under the target's name.
    if (flush == ReplaceFlush::Flush && ::fsync(fd.get()) != 0) {
        return discard(temporary_error(errno, "flush", target));
    }
    if (int code = fd.close(); code != 0) return discard(temporary_error(code, "write", target));
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int code = errno;
        return discard(system_error(code, "cannot rename the temporary file over", target));
    }

    if (flush == ReplaceFlush::NoFlush) return Unit{};
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Err(system_error(errno, "cannot open the folder", folder));
    Descriptor dir_fd(dir);
    // Some file systems cannot flush a folder (EINVAL); the rename stands.
    if (::fsync(dir_fd.get()) != 0 && errno != EINVAL) {
        return Err(system_error(errno, "cannot flush the folder", folder));
    }
    return Unit{};
}

std::size_t FileLock::remove_stale_temporaries() const {
    if (fd_ < 0) fatal("vesk: remove_stale_temporaries() called on a released file lock");
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    const std::string stem = target_.filename().string();
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (is_temporary_name_of(entry->d_name, stem)) stale.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    // Relative to the folder that was listed; a directory of that name is
    // nobody's temporary file and stays (unlinkat refuses it).
    for (const std::string& name : stale) {
        if (::unlinkat(::dirfd(listing), name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

Status<FileError> safe_replace(const std::filesystem::path& target, std::string_view contents,
                               ReplaceFlush flush) {
    auto lock = FileLock::acquire(target);
    if (!lock) return Err(lock.error());
    return lock->replace(contents, flush);
}

}  // namespace vesk_process
