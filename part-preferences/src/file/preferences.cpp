#include "vesk/part_preferences/file/preferences.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "vesk/core/app_dirs.h"
#include "vesk/core/nav_state_store.h"
#include "vesk/process/log.h"
#include "vesk/process/safe_replace.h"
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

constexpr std::string_view kTarget = "vesk_part_preferences";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNoFolder =
    "the preferences store was not written: it has no folder (VESK_PREFS_DIR, VESK_DATA_DIR, "
    "XDG_CONFIG_HOME and HOME give none)";

// Anything but a regular UTF-8 file within the size limit is unreadable: a
// FIFO or device at the store's path is never opened for reading, and a store
// that is unreadable is never replaced. `why` says what was wrong.
ReadOutcome read_store(const std::filesystem::path& path, std::string& out, std::string* why = nullptr) {
    auto text = vesk_process::read_regular_file(path, kMaxStoreBytes);
    if (!text) {
        if (text.error().kind == vesk_process::FileErrorKind::NotFound) return ReadOutcome::Missing;
        if (why) *why = text.error().message;
        return ReadOutcome::Unreadable;
    }
    out = std::move(*text);
    if (vesk_process::is_valid_utf8(out)) return ReadOutcome::Read;
    if (why) *why = path.string() + " is not valid UTF-8";
    return ReadOutcome::Unreadable;
}

ReadOutcome load_from(const std::filesystem::path& path, PreferenceMap& map, std::string* why = nullptr) {
    std::string text;
    ReadOutcome outcome = read_store(path, text, why);
    if (outcome == ReadOutcome::Read) map = parse_preferences(text);
    return outcome;
}

// The cause of the last refused write, so that a run of writes refused for
// one cause (a full disk under every navigation) warns once; a write that
// succeeds or fails otherwise warns anew.
struct RefusalLog {
    std::mutex mutex;
    std::string last;
};

// Never destroyed: a write refused while the process ends (a worker's last
// write, a static object saving in its destructor) would otherwise assign
// over a freed text.
RefusalLog& refusal_log() {
    static RefusalLog& log = *new RefusalLog;
    return log;
}

bool refuse(const std::string& warning) {
    RefusalLog& log = refusal_log();
    std::lock_guard guard(log.mutex);
    if (log.last != warning) VESK_WARN(kTarget, "{}", warning);
    log.last = warning;
    return false;
}

bool refuse_write(const std::filesystem::path& path, std::string_view cause) {
    return refuse(fmt::format("the preferences store {} was not written: {}", path.string(), cause));
}

bool written() {
    RefusalLog& log = refusal_log();
    std::lock_guard guard(log.mutex);
    log.last.clear();
    return true;
}

// Under the store's lock, the replacement itself: first the temporaries of
// writers killed before their rename, then the new content.
bool replace_store(const vesk_process::FileLock& lock, const PreferenceMap& map) {
    // A file the next read would refuse (bytes that are not UTF-8, a size over
    // the limit) would hide every stored value and refuse every later write:
    // such a map is not written, and the store stays as it was.
    std::string text = serialize_preferences(map);
    if (!vesk_process::is_valid_utf8(text)) return refuse_write(lock.target(), "a key or value is not valid UTF-8");
    if (text.size() > kMaxStoreBytes)
        return refuse_write(lock.target(), fmt::format("it would be larger than {} bytes", kMaxStoreBytes));
    (void)lock.remove_stale_temporaries();
    auto replaced = lock.replace(text);
    if (!replaced) return refuse_write(lock.target(), replaced.error().message);
    return written();
}

void create_parent(const std::filesystem::path& path) {
    // A failure shows as a failure to lock or write in the folder.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
}

}  // namespace

std::string escape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A reader takes a byte-order mark at the start of the file for the
    // editor's, not the first key's: a field that begins with one says so
    // with a backslash, which reads back as the mark itself.
    if (text.starts_with(kByteOrderMark)) out += '\\';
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
    // Editors that save UTF-8 with a byte-order mark put it before the first
    // key, whose setting would otherwise read under a name nobody asks for.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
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
    if (auto path = preferences_path()) (void)load_from(*path, map);
    return map;
}

bool preferences_save(const PreferenceMap& map) {
    auto path = preferences_path();
    if (!path) return refuse(std::string(kNoFolder));
    create_parent(*path);
    // The lock beside the store serialises writers of other processes; the
    // replacement keeps the store's permission bits and follows no link.
    auto lock = vesk_process::FileLock::acquire(*path);
    if (!lock) return refuse_write(*path, lock.error().message);
    return replace_store(*lock, map);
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
    if (!path) return refuse(std::string(kNoFolder));
    create_parent(*path);
    // The cross-process lock covers the read too, so a writer in another
    // process cannot slip in between our read and our rename.
    auto lock = vesk_process::FileLock::acquire(*path);
    if (!lock) return refuse_write(*path, lock.error().message);
    PreferenceMap map;
    std::string why;
    if (load_from(*path, map, &why) == ReadOutcome::Unreadable) {
        return refuse_write(*path, fmt::format("it cannot be read and is kept as it is ({})", why));
    }
    map.insert_or_assign(std::string(key), std::string(value));
    return replace_store(*lock, map);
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
