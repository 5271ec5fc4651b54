#include "vesk/part_preferences/file/preferences.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "vesk/core/app_dirs.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/process/utf8.h"

namespace vesk_part_preferences {

namespace {

// One lock for the process. std::mutex has no poisoning: a writer that failed
// while holding it released it on unwinding, so later calls go on.
std::mutex& preferences_lock() {
    static std::mutex mutex;
    return mutex;
}

enum class ReadOutcome { Read, Missing, Unreadable };

ReadOutcome read_file(const std::filesystem::path& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Unreadable;
    char buf[8192];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ReadOutcome::Unreadable;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return vesk_process::is_valid_utf8(out) ? ReadOutcome::Read : ReadOutcome::Unreadable;
}

ReadOutcome load_into(PreferenceMap& map) {
    auto path = preferences_path();
    if (!path) return ReadOutcome::Missing;
    std::string text;
    ReadOutcome outcome = read_file(*path, text);
    if (outcome == ReadOutcome::Read) map = parse_preferences(text);
    return outcome;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("store.tmp");
    return tmp;
}

// Serialises writers of other processes. The lock file stays beside the store
// and is never renamed, so every writer locks the same inode.
class CrossProcessLock {
public:
    explicit CrossProcessLock(const std::filesystem::path& store) {
        std::filesystem::path lock = store;
        lock += ".lock";
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CrossProcessLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    CrossProcessLock(const CrossProcessLock&) = delete;
    CrossProcessLock& operator=(const CrossProcessLock&) = delete;

private:
    int fd_ = -1;
};

bool save_unlocked(const std::filesystem::path& path, const PreferenceMap& map) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::string text = serialize_preferences(map);
    const std::filesystem::path tmp = temporary_path(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data must be on disk before the rename makes it the store, or a
    // crash could leave an empty file under the store's name.
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written) return false;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace

std::string escape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '=': out += "\\e"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) break;  // a trailing backslash is dropped
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'e': out += '='; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += text[i];
        }
    }
    return out;
}

std::string serialize_preferences(const PreferenceMap& map) {
    std::string text;
    for (const auto& [key, value] : map) {
        text += escape_field(key);
        text += '=';
        text += escape_field(value);
        text += '\n';
    }
    return text;
}

PreferenceMap parse_preferences(std::string_view text) {
    PreferenceMap map;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(start);  // a last line is taken whole
            start = text.size();
        } else {
            line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            start = end + 1;
        }
        if (line.empty()) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        map.insert_or_assign(unescape_field(line.substr(0, eq)), unescape_field(line.substr(eq + 1)));
    }
    return map;
}

std::optional<std::filesystem::path> preferences_path() {
    const char* dir = std::getenv("VESK_PREFS_DIR");
    if (dir != nullptr && *dir != '\0') {
        // The identifier is made a safe file name, so VESK_APP_ID cannot steer
        // the store out of its directory.
        return std::filesystem::path(dir) / (vesk_core::app_dir_name(vesk_core::app_id()) + ".store");
    }
    if (auto config = vesk_core::app_config_dir()) return *config / "preferences.store";
    return std::nullopt;
}

PreferenceMap preferences_load() {
    PreferenceMap map;
    (void)load_into(map);
    return map;
}

bool preferences_save(const PreferenceMap& map) {
    auto path = preferences_path();
    if (!path) return false;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    CrossProcessLock lock(*path);
    return save_unlocked(*path, map);
}

std::optional<std::string> preferences_get(std::string_view key) {
    std::lock_guard guard(preferences_lock());
    PreferenceMap map = preferences_load();
    auto it = map.find(std::string(key));
    if (it == map.end()) return std::nullopt;
    return it->second;
}

bool preferences_set(std::string_view key, std::string_view value) {
    std::lock_guard guard(preferences_lock());
    auto path = preferences_path();
    if (!path) return false;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    // The cross-process lock covers the read too, so a writer in another
    // process cannot slip in between our read and our rename.
    CrossProcessLock lock(*path);
    PreferenceMap map;
    if (load_into(map) == ReadOutcome::Unreadable) return false;
    map.insert_or_assign(std::string(key), std::string(value));
    return save_unlocked(*path, map);
}

std::optional<std::string> nav_store_load(std::string_view key) {
    return preferences_get("vesk.nav." + std::string(key));
}

void nav_store_save(std::string_view key, std::string_view value) {
    (void)preferences_set("vesk.nav." + std::string(key), value);
}

namespace {

// Stateless: every call reads and writes the store file.
class PreferencesNavStateStore final : public vesk_core::NavStateStore {
public:
    std::optional<std::string> load(std::string_view key) override { return nav_store_load(key); }
    void save(std::string_view key, std::string_view value) override { nav_store_save(key, value); }
};

}  // namespace

void nav_state_store() { vesk_core::install_nav_state_store(std::make_shared<PreferencesNavStateStore>()); }

}  // namespace vesk_part_preferences
