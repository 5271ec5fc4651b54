#pragma once
// Per-user directories of the application, named after its identifier with
// the XDG base-directory conventions. Only paths are computed; writers create
// what they need.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk_core {

// The built-in reverse-DNS identifier, used when VESK_APP_ID is not set.
inline constexpr std::string_view kBuiltinAppId = "org.vesk.Travel";

enum class AppDirKind { Data, Cache, Config };

// VESK_APP_ID when set, valid UTF-8 and not empty; else the one the
// application configured (use_app_id, which run calls with AppConfig's
// app_id); else the built-in one.
std::string app_id();

// The id the application configured, once `run` has it; an empty or
// invalid UTF-8 text clears it.
void use_app_id(std::string_view id);
std::optional<std::string> configured_app_id();

// A directory name safe to join onto a path: characters that are not allowed
// in file names elsewhere and control characters become "_"; surrounding
// white space goes; an empty result, "." and ".." become "vesk-app".
std::string app_dir_name(std::string_view id);

std::optional<std::filesystem::path> app_dir(AppDirKind kind, std::string_view name);

std::optional<std::filesystem::path> app_config_dir();

}  // namespace vesk_core
