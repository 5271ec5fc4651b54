/*
 * Writes to a uniquely named temporary file in the target's directory, flushes it, then renames it
 * over the target, so readers see the old content or the new, never a part.
 */
#include "shell/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

namespace vesk_toolkit_gtk::detail {

bool write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
    // With the process id, this keeps two threads writing the same target from sharing a temporary
    // name.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temporary =
        file.parent_path() / fmt::format(".{}.{}-{}.tmp", file.filename().string(), static_cast<long>(::getpid()),
                                         counter.fetch_add(1, std::memory_order_relaxed));
    // One a killed process of the same id left would refuse the exclusive
    // create; no live writer uses this name.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool whole = true;
    while (whole && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            whole = false;
        else
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    whole = whole && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after a failed write.
    whole = ::close(fd) == 0 && whole;
    if (!whole || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vesk_toolkit_gtk::detail
