/*
 * Checks which folders a process gets for its config, cache and data from the environment
 * variables and the app id set in code. Each test that asks for a folder first builds a
 * ScopedDirEnv, which clears the variables involved and sets only its own, so the real HOME cannot
 * leak in. The id given to use_app_id lives outside the environment and outlasts that guard, so
 * the test that sets it also clears it at its end.
 */
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vesk/core/app_dirs.h"

namespace vesk_core {
namespace {

// Sets the directory variables for one case and restores them afterwards.
class ScopedDirEnv {
public:
    explicit ScopedDirEnv(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // Unset and set-but-empty stay apart: nullopt makes the destructor unset the name, an
            // empty string is set back as empty. The value is copied because the pointer from
            // getenv may not survive the unsetenv below.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedDirEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    // A variable used by a case must be listed here; otherwise it is neither cleared beforehand
    // nor restored, and reaches later tests.
    static constexpr const char* kNames[] = {"VESK_APP_ID", "VESK_DATA_DIR", "VESK_CACHE_DIR", "XDG_DATA_HOME",
                                             "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "HOME"};
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppDirs, ConfigDirectoryFollowsTheVariables) {
    const std::string builtin(kBuiltinAppId);
    struct Case { const char* name; std::map<std::string, std::string> env; std::optional<std::string> expected; };
    const Case cases[] = {
        {"home only", {{"HOME", "/home/u"}}, "/home/u/.config/" + builtin},
        {"xdg", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x"}}, "/x/" + builtin},
        {"relative xdg ignored", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}}, "/home/u/.config/" + builtin},
        {"data dir", {{"HOME", "/home/u"}, {"VESK_DATA_DIR", "/tmp/x"}}, "/tmp/x/config"},
        {"app id sanitised", {{"HOME", "/h"}, {"VESK_APP_ID", "a/b:c"}}, "/h/.config/a_b_c"},
        {"app id of blanks and a dot", {{"HOME", "/h"}, {"VESK_APP_ID", "  . "}}, "/h/.config/vesk-app"},
        {"app id climbing up", {{"HOME", "/h"}, {"VESK_APP_ID", ".."}}, "/h/.config/vesk-app"},
        {"nothing set", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedDirEnv env(c.env);
        auto dir = app_config_dir();
        EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected) << c.name;
    }
}

// The id an application configures names its folders unless VESK_APP_ID
// says otherwise; clearing it (empty or not UTF-8) brings the built-in back.
TEST(AppDirs, ConfiguredIdNamesTheFoldersUnderTheVariable) {
    const std::string builtin(kBuiltinAppId);
    struct Case {
        const char* name;
        std::optional<std::string> configured;
        std::map<std::string, std::string> env;
        std::string id;
    };
    const Case cases[] = {
        {"none configured", std::nullopt, {{"HOME", "/h"}}, builtin},
        {"configured", "org.example.Own", {{"HOME", "/h"}}, "org.example.Own"},
        {"variable over configured", "org.example.Own", {{"HOME", "/h"}, {"VESK_APP_ID", "org.example.Env"}},
         "org.example.Env"},
        {"empty clears", "", {{"HOME", "/h"}}, builtin},
        {"invalid UTF-8 clears", "org.\xff", {{"HOME", "/h"}}, builtin},
    };
    for (const Case& c : cases) {
        ScopedDirEnv env(c.env);
        // Gives the clearing cases something to clear; otherwise an id that was never set would
        // pass for a cleared one.
        use_app_id("org.example.Before");
        if (c.configured) use_app_id(*c.configured);
        else use_app_id("");
        EXPECT_EQ(app_id(), c.id) << c.name;
        EXPECT_EQ(app_config_dir(), std::filesystem::path("/h/.config/" + c.id)) << c.name;
    }
    use_app_id("");
    EXPECT_EQ(configured_app_id(), std::nullopt);
}

TEST(AppDirs, DirNameReplacesUnsafeCharacters) {
    EXPECT_EQ(app_dir_name("org.example.App"), "org.example.App");
    EXPECT_EQ(app_dir_name("a\"*<>?\\|b"), "a_______b");
    EXPECT_EQ(app_dir_name("tab\there\x7f"), "tab_here_");
    // U+0085 is one control character in two bytes and becomes one underscore, so replacement goes
    // by code point, not by byte.
    EXPECT_EQ(app_dir_name("c1\xc2\x85x"), "c1_x");
    EXPECT_EQ(app_dir_name("\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab"), "\xe3\x83\x88\xe3\x83\xa9\xe3\x83\x99\xe3\x83\xab");
    // The ideographic space counts as blank too, so nothing is left and the fallback name steps
    // in.
    EXPECT_EQ(app_dir_name("\u3000 "), "vesk-app");
}

TEST(AppDirs, CacheAndDataKinds) {
    ScopedDirEnv env({{"HOME", "/h"}, {"VESK_CACHE_DIR", "/c"}});
    // The variable names the cache folder itself, so "n" is not appended; data has no variable
    // here and falls back to HOME.
    EXPECT_EQ(app_dir(AppDirKind::Cache, "n")->string(), "/c");
    EXPECT_EQ(app_dir(AppDirKind::Data, "n")->string(), "/h/.local/share/n");
}

}  // namespace
}  // namespace vesk_core
