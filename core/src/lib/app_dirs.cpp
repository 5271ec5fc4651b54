#include "vesk/core/app_dirs.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <mutex>

namespace vesk_core {

namespace {

bool is_valid_utf8(std::string_view s) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(s.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// A variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// Set once at start-up, read from any thread. Never destroyed: what runs
// while the process ends (a worker's last write, a static object's
// destructor saving its settings) would otherwise find the id gone and
// read or replace the built-in id's files in place of this application's.
struct ConfiguredId {
    std::mutex lock;
    std::optional<std::string> id;
};
ConfiguredId& configured() {
    static ConfiguredId& cell = *new ConfiguredId;
    return cell;
}

}  // namespace

void use_app_id(std::string_view id) {
    ConfiguredId& cell = configured();
    std::lock_guard guard(cell.lock);
    if (id.empty() || !is_valid_utf8(id)) cell.id.reset();
    else cell.id = std::string(id);
}

std::optional<std::string> configured_app_id() {
    ConfiguredId& cell = configured();
    std::lock_guard guard(cell.lock);
    return cell.id;
}

std::string app_id() {
    const char* value = std::getenv("VESK_APP_ID");
    if (value != nullptr && *value != '\0' && is_valid_utf8(value)) return value;
    if (std::optional<std::string> id = configured_app_id()) return *id;
    return std::string(kBuiltinAppId);
}

std::string app_dir_name(std::string_view id) {
    // Work on code points so multi-byte characters (and the C1 controls) are
    // judged whole; invalid bytes are replaced as controls would be.
    std::u32string chars;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(id.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(id.data()), i, length, c);
        if (c < 0) c = '_';
        switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            c = '_';
            break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = '_';
        }
        chars.push_back(static_cast<char32_t>(c));
    }
    std::size_t begin = 0, end = chars.size();
    while (begin < end && u_isUWhiteSpace(static_cast<UChar32>(chars[begin]))) ++begin;
    while (end > begin && u_isUWhiteSpace(static_cast<UChar32>(chars[end - 1]))) --end;
    std::string out;
    for (std::size_t k = begin; k < end; ++k) {
        char buf[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, static_cast<UChar32>(chars[k]));
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (out.empty() || out == "." || out == "..") return "vesk-app";
    return out;
}

std::optional<std::filesystem::path> app_dir(AppDirKind kind, std::string_view name) {
    if (kind == AppDirKind::Cache)
        if (auto dir = absolute_env("VESK_CACHE_DIR")) return dir;
    if (auto data = absolute_env("VESK_DATA_DIR")) {
        switch (kind) {
        case AppDirKind::Data: return data;
        case AppDirKind::Cache: return *data / "cache";
        case AppDirKind::Config: return *data / "config";
        }
    }
    const char* xdg = kind == AppDirKind::Data ? "XDG_DATA_HOME" : kind == AppDirKind::Cache ? "XDG_CACHE_HOME" : "XDG_CONFIG_HOME";
    std::optional<std::filesystem::path> base = absolute_env(xdg);
    if (!base) {
        auto home = absolute_env("HOME");
        if (!home) return std::nullopt;
        base = *home / (kind == AppDirKind::Data ? ".local/share" : kind == AppDirKind::Cache ? ".cache" : ".config");
    }
    return *base / std::string(name);
}

std::optional<std::filesystem::path> app_config_dir() { return app_dir(AppDirKind::Config, app_dir_name(app_id())); }

}  // namespace vesk_core
