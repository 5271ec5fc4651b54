#include "client/cookie_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "vesk/process/safe_replace.h"

namespace vesk_part_http::detail {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

void create_directories(const std::string& directory) {
    if (directory.empty() || directory == "/" || directory == ".") return;
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) return;
    create_directories(parent_of(directory));
    ::mkdir(directory.c_str(), 0700);
}

std::mutex& rename_probe_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& rename_probe() {
    static std::function<void()> probe;
    return probe;
}

}  // namespace

void set_cookie_rename_probe_for_testing(std::function<void()> probe) {
    std::lock_guard lock(rename_probe_mutex());
    rename_probe() = std::move(probe);
}

vesk_process::Result<std::string, std::string> read_cookie_file(const std::string& path) {
    auto text = vesk_process::read_regular_file(path, kMaxCookieFileBytes);
    if (text) return std::move(*text);
    if (text.error().kind == vesk_process::FileErrorKind::NotFound) return std::string();
    return vesk_process::Err(text.error().message);
}

std::string partial_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    if (path.ends_with(".partial")) return std::string(path) + ".partial";
    const std::size_t dot = path.rfind('.');
    // A leading dot ("/x/.jar") starts a name, not an extension.
    if (dot == std::string_view::npos || dot <= name_start) return std::string(path) + ".partial";
    return std::string(path.substr(0, dot)) + ".partial";
}

bool write_cookie_file(const std::string& path, std::string_view content) {
    const std::string directory = parent_of(path);
    create_directories(directory);
    // The process's lock for this file: threads of this process wait for
    // each other, other processes for the flock on "<file>.lock".
    auto lock = vesk_process::FileLock::acquire(path);
    if (!lock) return false;

    // The content reaches the file by way of its ".partial" sibling. Whatever
    // stands at that name (a leftover of a failed write, or something
    // planted) goes first, so the process's safe writer creates it afresh:
    // 0600, never through a link, flushed before it is renamed.
    // Files that differ only in their extension share that sibling, and
    // each write holds only its own file's lock: the sibling's lock is held
    // from clearing it to renaming it, or another file's write could clear
    // this content or put its own there for this rename.
    const std::string temporary = partial_path(path);
    auto partial_lock = vesk_process::FileLock::acquire(temporary);
    if (!partial_lock) return false;
    ::unlink(temporary.c_str());
    if (!partial_lock->replace(content).ok()) return false;
    std::function<void()> probe;
    {
        std::lock_guard probe_lock(rename_probe_mutex());
        probe = rename_probe();
    }
    if (probe) probe();
    if (::rename(temporary.c_str(), path.c_str()) != 0) return false;
    Fd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return true;
}

}  // namespace vesk_part_http::detail
