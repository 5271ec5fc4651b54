// Text that is ASCII by definition (URL schemes, accelerator key names, icon
// names) read and written the same way whatever the user's locale: GTK sets
// the C library's locale from the session, and under Turkish casing "I" has
// no lower case in UTF-8 and a non-ASCII one in ISO-8859-9. Each case runs
// in a child started with LC_ALL set to a locale compiled into the build
// folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "display_support.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A locale compiled from this machine's sources: LOCPATH and LC_ALL for a
// child.
struct CompiledLocale {
    fs::path folder;
    std::string name;
};

// The locale `source`.`charmap` ("tr_TR.UTF-8"), compiled into the build
// folder on first use; none when this machine cannot compile it. Each test
// program compiles into a folder of its own and renames it into place, so
// programs run at once never see half a locale.
std::optional<CompiledLocale> compiled_locale(const std::string& source, const std::string& charmap) {
    const fs::path root = fs::path(VESK_GTK_CHILD).parent_path() / "test-locales";
    const std::string name = source + "." + charmap;
    const fs::path done = root / name / name;
    std::error_code error;
    const CompiledLocale compiled{done.parent_path(), name};
    if (fs::exists(done / "LC_CTYPE", error)) return compiled;
    if (!fs::exists("/usr/share/i18n/locales/" + source, error)) return std::nullopt;
    const fs::path scratch = root / (name + "." + std::to_string(::getpid()));
    fs::remove_all(scratch, error);
    fs::create_directories(scratch, error);
    std::vector<std::string> args{"localedef", "-c", "-i", source, "-f", charmap, (scratch / name).string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = ::posix_spawnp(&pid, "localedef", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (started) ::waitpid(pid, &status, 0);
    if (!fs::exists(scratch / name / "LC_CTYPE", error)) {
        fs::remove_all(scratch, error);
        return std::nullopt;
    }
    fs::rename(scratch, done.parent_path(), error);
    if (error) fs::remove_all(scratch, error);
    if (!fs::exists(done / "LC_CTYPE", error)) return std::nullopt;
    return compiled;
}

// The child's "machine-text" lines under `locale`, keyed by their first
// two words ("URL MAILTO:x", "ACCEL I"). Launch handlers, the user's and
// the system's, are looked up in an empty folder, so a link the child lets
// through opens nothing on the machine that runs the test.
std::map<std::string, std::string> machine_text_under(const CompiledLocale& locale,
                                                      const std::vector<std::string>& arguments,
                                                      const std::map<std::string, std::string>& environment = {}) {
    const fs::path empty = locale.folder.parent_path() / ("empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);
    std::vector<std::string> argv{VESK_GTK_CHILD, "machine-text"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> env{{"LOCPATH", locale.folder.string()},
                                           {"LC_ALL", locale.name},
                                           {"XDG_DATA_HOME", empty.string()},
                                           {"XDG_CONFIG_HOME", empty.string()},
                                           {"XDG_CONFIG_DIRS", empty.string()},
                                           {"XDG_DATA_DIRS", empty.string()}};
    env.insert(environment.begin(), environment.end());
    Child child(argv, env, {"LANG", "LANGUAGE"});
    std::map<std::string, std::string> out;
    for (const std::string& line : child.all_lines()) {
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos) continue;
        out[line.substr(0, second)] = line.substr(second + 1);
    }
    EXPECT_EQ(child.wait(), 0) << locale.name;
    std::error_code error;
    fs::remove_all(empty, error);
    return out;
}

#define VESK_TURKISH_LOCALE(locale, charmap)                                                             \
    const std::optional<CompiledLocale> locale = compiled_locale("tr_TR", charmap);                     \
    if (!locale)                                                                                         \
        GTEST_SKIP() << "localedef or the locale sources (/usr/share/i18n/locales/tr_TR) are missing, " \
                        "so no Turkish locale can be compiled";

TEST(TurkishSession, WebAndMailLinksAreLaunchedWhateverTheirCase) {
    VESK_TURKISH_LOCALE(locale, "UTF-8");
    struct Case {
        const char* url;
        const char* outcome;
    };
    const Case cases[] = {
        {"MAILTO:someone@example.invalid", "launched"},
        {"Mailto:someone@example.invalid", "launched"},
        {"HTTPS://example.invalid/", "launched"},
        {"http://example.invalid/", "launched"},
        {"FILE:///etc/passwd", "refused"},
        {"javascrIpt:alert(1)", "refused"},
    };
    std::vector<std::string> arguments;
    for (const Case& c : cases) arguments.push_back(std::string("url=") + c.url);
    auto lines = machine_text_under(*locale, arguments);
    for (const Case& c : cases) EXPECT_EQ(lines[std::string("URL ") + c.url], c.outcome) << c.url;
}

// GTK reads an accelerator's key name in its own way; a byte the locale's
// casing put there instead of "i" leaves the menu item without a shortcut.
TEST(TurkishSession, AcceleratorLettersAreWrittenInAsciiLowerCase) {
    struct Case {
        const char* key;
        const char* accelerator;
    };
    const Case cases[] = {{"I", "<Primary>i"}, {"i", "<Primary>i"}, {"S", "<Primary>s"}, {"7", "<Primary>7"}};
    std::vector<std::string> arguments;
    for (const Case& c : cases) arguments.push_back(std::string("key=") + c.key);
    for (const char* charmap : {"UTF-8", "ISO-8859-9"}) {
        VESK_TURKISH_LOCALE(locale, charmap);
        auto lines = machine_text_under(*locale, arguments);
        for (const Case& c : cases)
            EXPECT_EQ(lines[std::string("ACCEL ") + c.key], c.accelerator) << locale->name << " " << c.key;
    }
}

// A symbol the icon theme lacks (GTK's own icons have no zoom) is drawn
// into the icon cache under a name of its own, the same in every session:
// icon and file names are UTF-8, and one locale's casing would put a
// Latin-5 byte in the name.
TEST(TurkishSession, GeneratedSymbolIconsHaveAsciiLowerCaseNames) {
    struct Case {
        const char* symbol;
        const char* icon;
    };
    const Case cases[] = {{"ZoomIn", "vesk-zoomin-symbolic"}, {"ZoomOut", "vesk-zoomout-symbolic"}};
    std::vector<std::string> arguments;
    for (const Case& c : cases) arguments.push_back(std::string("symbol=") + c.symbol);
    for (const char* charmap : {"UTF-8", "ISO-8859-9"}) {
        VESK_TURKISH_LOCALE(locale, charmap);
        const fs::path cache = locale->folder.parent_path() / ("cache-" + std::to_string(::getpid()));
        auto lines = machine_text_under(*locale, arguments, {{"XDG_CACHE_HOME", cache.string()}});
        std::error_code error;
        fs::remove_all(cache, error);
        for (const Case& c : cases)
            EXPECT_EQ(lines[std::string("SYMBOL ") + c.symbol], c.icon) << locale->name << " " << c.symbol;
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
