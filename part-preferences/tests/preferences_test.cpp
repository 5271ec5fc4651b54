#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <future>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/part_preferences/file/preferences.h"
#include "vesk/process/log.h"
#include "vesk/testing/file_size_limit.h"

namespace vesk_part_preferences {
namespace {

namespace fs = std::filesystem;

// The process's logger in these tests: the store's warnings, as lines.
class WarningLog : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard guard(mutex_);
        lines_.push_back(std::string(vesk_process::level_name(level)) + " " + std::string(target) + ": " +
                         std::string(message));
    }
    void flush() override {}
    std::vector<std::string> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

WarningLog& warnings() {
    static WarningLog* log = [] {
        auto* made = new WarningLog;
        vesk_process::set_logger(made);
        vesk_process::set_max_level(vesk_process::Level::Warn);
        return made;
    }();
    return *log;
}

// The names in `dir` of the temporary files a writer makes beside a store.
std::vector<std::string> temporaries_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
}

// Each test gets a fresh VESK_PREFS_DIR and no VESK_APP_ID.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vesk-prefs-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("VESK_PREFS_DIR", dir_.c_str(), 1);
        ::unsetenv("VESK_APP_ID");
    }
    void TearDown() override {
        ::unsetenv("VESK_PREFS_DIR");
        fs::remove_all(dir_);
    }
    fs::path store() const { return *preferences_path(); }
    std::string file_text() const {
        std::ifstream in(store(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write_file(const std::string& text) const {
        std::ofstream out(store(), std::ios::binary);
        out << text;
    }
    fs::path dir_;
};

TEST_F(PreferencesTest, PathUsesTheBuiltinIdentifierAndASafeName) {
    EXPECT_EQ(store().parent_path(), dir_);
    EXPECT_EQ(store().filename().string(), "org.vesk.Travel.store");
    ::setenv("VESK_APP_ID", "../../etc/evil", 1);
    EXPECT_EQ(preferences_path()->parent_path(), dir_);
    EXPECT_EQ(preferences_path()->filename().string(), ".._.._etc_evil.store");
    ::unsetenv("VESK_APP_ID");
}

TEST_F(PreferencesTest, EscapesRoundTripEveryMap) {
    ASSERT_TRUE(preferences_set("a=b", "x\ny"));
    EXPECT_EQ(file_text(), "a\\eb=x\\ny\n");
    EXPECT_EQ(preferences_get("a=b"), "x\ny");

    ASSERT_TRUE(preferences_set("slash", "\\n"));
    EXPECT_NE(file_text().find("slash=\\\\n\n"), std::string::npos);
    EXPECT_EQ(preferences_get("slash"), "\\n");

    const PreferenceMap tricky = {{"", "empty key"}, {"cr\r", "\r\n"}, {"tab\t", "ünïcødé ="}, {"\\", "\\\\e"}};
    ASSERT_TRUE(preferences_save(tricky));
    EXPECT_EQ(preferences_load(), tricky);
    EXPECT_EQ(parse_preferences(serialize_preferences(tricky)), tricky);
}

TEST_F(PreferencesTest, ReadsHandWrittenFilesLeniently) {
    write_file("b=2\r\n\r\njunk\r\nk=v=w\r\nd=1\nd=2\nlast=no newline\r");
    PreferenceMap expected = {{"b", "2"}, {"k", "v=w"}, {"d", "2"}, {"last", "no newline\r"}};
    EXPECT_EQ(preferences_load(), expected);
    ASSERT_TRUE(preferences_set("a", "1"));
    EXPECT_EQ(file_text(), "a=1\nb=2\nd=2\nk=v\\ew\nlast=no newline\\r\n");
    EXPECT_EQ(unescape_field("a\\qb\\"), "aqb");
}

// Editors that save UTF-8 with a byte-order mark put it before the first
// key. The mark is no part of that key: the setting reads under its own name,
// and the next write keeps it there rather than under a marked twin.
TEST_F(PreferencesTest, AByteOrderMarkBeforeTheFirstKeyIsNoPartOfIt) {
    const std::string bom = "\xEF\xBB\xBF";
    write_file(bom + "language=de\r\nunits=metric\r\n");
    EXPECT_EQ(preferences_get("language"), "de");
    ASSERT_TRUE(preferences_set("theme", "dark"));
    EXPECT_EQ(preferences_load(), (PreferenceMap{{"language", "de"}, {"theme", "dark"}, {"units", "metric"}}));
    EXPECT_EQ(file_text(), "language=de\ntheme=dark\nunits=metric\n");

    // A key that does begin with the mark, written first, still reads back.
    const PreferenceMap marked = {{bom + "k", "v"}, {bom, bom + "x"}};
    ASSERT_TRUE(preferences_save(marked));
    EXPECT_EQ(preferences_load(), marked);
    EXPECT_EQ(parse_preferences(serialize_preferences(marked)), marked);
}

TEST_F(PreferencesTest, UnreadableStoreIsNeverReplaced) {
    const std::string not_utf8 = "keep=\xff\xfe\n";
    write_file(not_utf8);
    EXPECT_EQ(preferences_get("keep"), std::nullopt);
    EXPECT_FALSE(preferences_set("new", "value"));
    EXPECT_EQ(file_text(), not_utf8);
    EXPECT_FALSE(fs::exists(fs::path(store()).replace_extension("store.tmp")));
}

// A write whose file the store could not read back (bytes that are not
// UTF-8, a file over the size limit) would hide every other value from the
// next read and refuse every later write: it is refused, and the store stays
// as it was.
TEST_F(PreferencesTest, AWriteTheStoreCouldNotReadBackIsRefused) {
    struct Case {
        const char* name;
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {"value that is not UTF-8", "path", "/home/\xff\xfe"},
        {"key that is not UTF-8", "k\xc3", "v"},
        {"value over the size limit", "big", std::string(kMaxStoreBytes, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        ASSERT_TRUE(preferences_set("keep", "1"));
        const std::string before = file_text();
        EXPECT_FALSE(preferences_set(c.key, c.value));
        EXPECT_FALSE(preferences_save({{"keep", "1"}, {c.key, c.value}}));
        EXPECT_EQ(file_text(), before);
        EXPECT_EQ(preferences_get("keep"), "1");
        EXPECT_TRUE(preferences_set("other", "2"));
        EXPECT_EQ(preferences_load(), (PreferenceMap{{"keep", "1"}, {"other", "2"}}));
    }
}

// A write refused while the process ends (a static settings object saving
// in its destructor, a worker's last write) is refused like any other. The
// child runs this test alone, so the store's first refusal comes after the
// exit hook and its records are gone by the time the hook runs.
TEST_F(PreferencesTest, AWriteRefusedWhileTheProcessEndsIsRefusedLikeAnyOther) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                const bool refused = !preferences_set("big", std::string(kMaxStoreBytes, 'x'));
                std::_Exit(refused ? 3 : 4);
            });
            (void)preferences_set("path", "/home/\xff");
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// What another program may have put at the store's path. Each is refused
// within a bounded wait and left as it was.
TEST_F(PreferencesTest, AnythingButASmallRegularStoreIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::function<void(const fs::path&)> check;  // after the calls: still as planted
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { EXPECT_EQ(fs::symlink_status(p).type(), fs::file_type::fifo); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& p) { EXPECT_EQ(fs::read_symlink(p), "/dev/zero"); }},
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p)); }},
        {"file over the size limit",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << "k=v\n";
             fs::resize_file(p, kMaxStoreBytes + 1);  // sparse: costs no disk
         },
         [](const fs::path& p) { EXPECT_EQ(fs::file_size(p), kMaxStoreBytes + 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(store(), ignored);
        c.plant(store());
        auto calls = std::async(std::launch::async, [] {
            return std::pair{preferences_get("k"), preferences_set("k", "new")};
        });
        if (calls.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader stuck opening the FIFO so the test fails, not hangs.
            for (int i = 0; i < 2; ++i) {
                int writer = ::open(store().c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ADD_FAILURE() << "the store's calls blocked";
        }
        auto [got, set] = calls.get();
        EXPECT_EQ(got, std::nullopt);
        EXPECT_FALSE(set);
        EXPECT_TRUE(preferences_load().empty());
        c.check(store());
    }
}

TEST_F(PreferencesTest, WritesFollowNoPlantedLinkAndKeepTheStoresMode) {
    // A link where a careless writer would put its temporary file.
    const fs::path victim = dir_ / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, fs::path(store()).replace_extension("store.tmp"));

    ASSERT_TRUE(preferences_set("a", "1"));
    struct stat info {};
    ASSERT_EQ(::stat(store().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // a new store is private

    ASSERT_EQ(::chmod(store().c_str(), 0640), 0);
    ASSERT_TRUE(preferences_set("b", "2"));
    ASSERT_TRUE(preferences_save({{"c", "3"}}));
    ASSERT_EQ(::stat(store().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(file_text(), "c=3\n");

    std::ifstream in(victim);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "precious");
    EXPECT_TRUE(fs::is_symlink(fs::path(store()).replace_extension("store.tmp")));
}

TEST_F(PreferencesTest, MissingDirectoryReadsEmptyAndCreatesNothing) {
    fs::path nested = dir_ / "not" / "there";
    ::setenv("VESK_PREFS_DIR", nested.c_str(), 1);
    EXPECT_EQ(preferences_get("x"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_ / "not"));
    EXPECT_TRUE(preferences_set("x", "1"));
    EXPECT_EQ(preferences_get("x"), "1");
}

TEST_F(PreferencesTest, NoDirectoryMeansNoStore) {
    ::unsetenv("VESK_PREFS_DIR");
    const char* home = std::getenv("HOME");
    std::string saved = home ? home : "";
    ::unsetenv("HOME");
    for (const char* v : {"VESK_DATA_DIR", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    EXPECT_EQ(preferences_path(), std::nullopt);
    EXPECT_FALSE(preferences_set("k", "v"));
    EXPECT_EQ(preferences_get("k"), std::nullopt);
    if (home) ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(PreferencesTest, NavigationStateUsesItsPrefix) {
    nav_store_save("main", "/home");
    EXPECT_EQ(preferences_get("vesk.nav.main"), "/home");
    EXPECT_EQ(nav_store_load("main"), "/home");
    EXPECT_EQ(nav_store_load("other"), std::nullopt);
}

TEST_F(PreferencesTest, ConcurrentWritersLoseNoUpdate) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) ASSERT_TRUE(preferences_set("t" + std::to_string(t) + "." + std::to_string(i), "v"));
        });
    for (auto& th : threads) th.join();
    // And a second process writing at the same time.
    EXPECT_EQ(preferences_load().size(), 40u);
    pid_t child = ::fork();
    if (child == 0) {
        for (int i = 0; i < 20; ++i) (void)preferences_set("child." + std::to_string(i), "c");
        ::_exit(0);
    }
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(preferences_set("parent." + std::to_string(i), "p"));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(preferences_load().size(), 80u);
}

TEST_F(PreferencesTest, TheNextWriterRemovesTheTemporariesOfKilledWriters) {
    const std::string stale = store().filename().string() + ".31337-5-00000000deadbeef.tmp";
    const std::string other = "notes.txt.31337-5-00000000deadbeef.tmp";  // not the store's
    std::ofstream(dir_ / stale) << std::string(20000, 'x');
    std::ofstream(dir_ / other) << "mine";
    EXPECT_EQ(preferences_get("k"), std::nullopt);  // readers leave them
    EXPECT_TRUE(fs::exists(dir_ / stale));

    ASSERT_TRUE(preferences_set("k", "v"));
    EXPECT_FALSE(fs::exists(dir_ / stale));
    EXPECT_TRUE(fs::exists(dir_ / other));

    std::ofstream(dir_ / stale) << "again";
    ASSERT_TRUE(preferences_save({{"k", "w"}}));
    EXPECT_FALSE(fs::exists(dir_ / stale));
    EXPECT_EQ(file_text(), "k=w\n");
}

// What refuses a write even for root, each with one warning naming the
// store's path; the same cause again adds none, another cause warns anew.
TEST_F(PreferencesTest, EveryRefusedWriteWarnsOncePerCauseNamingTheStore) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& store)> plant;
        const char* cause;  // a part of the warning
        bool save_refused;  // a whole-map save needs no readable store
    };
    std::vector<Case> cases = {
        {"directory at the store's path", [](const fs::path& p) { fs::create_directory(p); },
         "is not a regular file", true},
        {"fifo at the store's path", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file", true},
        {"store that is not UTF-8", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "k=\xff\n"; },
         "is not valid UTF-8", false},
        {"store over the size limit",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary) << "k=v\n";
             fs::resize_file(p, kMaxStoreBytes + 1);
         },
         "is larger than", false},
        {"lock file that is a directory", [](const fs::path& p) { fs::create_directory(p.string() + ".lock"); },
         ".lock", true},
        {"folder under a regular file",
         [this](const fs::path&) {
             std::ofstream(dir_ / "plain") << "a file";
             ::setenv("VESK_PREFS_DIR", (dir_ / "plain" / "prefs").c_str(), 1);
         },
         "Not a directory", true},
    };
    if (::geteuid() != 0) {
        cases.push_back({"folder without write permission",
                         [](const fs::path& p) { ASSERT_EQ(::chmod(p.parent_path().c_str(), 0500), 0); },
                         "Permission denied", true});
    }
    warnings().take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("VESK_PREFS_DIR", dir_.c_str(), 1);
        ::chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        c.plant(store());
        const std::string prefix = "WARN vesk_part_preferences: the preferences store " + store().string() +
                                   " was not written: ";
        EXPECT_FALSE(preferences_set("k", "new"));
        EXPECT_FALSE(preferences_set("k", "newer"));
        std::vector<std::string> lines = warnings().take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
        EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
        if (!c.save_refused) continue;
        EXPECT_FALSE(preferences_save({{"k", "new"}}));
        EXPECT_FALSE(preferences_save({{"k", "newer"}}));
        lines = warnings().take();
        ASSERT_LE(lines.size(), 1u);  // none when its cause reads as the set's
        for (const std::string& line : lines) EXPECT_TRUE(line.starts_with(prefix)) << line;
    }
    ::chmod(dir_.c_str(), 0700);
    ::setenv("VESK_PREFS_DIR", dir_.c_str(), 1);

    // A write that goes through ends the run: the next refusal warns again.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::create_directory(store());
    EXPECT_FALSE(preferences_set("k", "v"));
    fs::remove(store());
    EXPECT_TRUE(preferences_set("k", "v"));
    fs::remove(store());
    fs::create_directory(store());
    EXPECT_FALSE(preferences_set("k", "v"));
    EXPECT_EQ(warnings().take().size(), 2u);

    // No folder at all: refused with a warning that says so.
    ::unsetenv("VESK_PREFS_DIR");
    const char* home = std::getenv("HOME");
    const std::string saved = home ? home : "";
    for (const char* v : {"HOME", "VESK_DATA_DIR", "XDG_CONFIG_HOME"}) ::unsetenv(v);
    EXPECT_FALSE(preferences_set("k", "v"));
    const std::vector<std::string> lines = warnings().take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("has no folder"), std::string::npos) << lines[0];
    if (home) ::setenv("HOME", saved.c_str(), 1);
}

// A disk that fills while the store is written (a file-size limit here, so
// the write fails with EFBIG as it would with ENOSPC): every write is
// refused, the old store stays whole with no temporary file beside it, and
// the run of refusals, one per change the user makes, warns once.
TEST_F(PreferencesTest, AFullDiskKeepsTheOldStoreAndWarnsOnce) {
    ASSERT_TRUE(preferences_set("k", "old"));
    const std::string larger(4096, 'n');
    warnings().take();

    vesk_testing::FileSizeLimit full_disk(1024);
    ASSERT_TRUE(full_disk.active());
    std::vector<bool> results;
    for (int keystroke = 0; keystroke < 4; ++keystroke)
        results.push_back(preferences_set("k", larger + std::to_string(keystroke)));
    full_disk.lift();

    EXPECT_EQ(results, std::vector<bool>(4, false));
    const std::vector<std::string> lines = warnings().take();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("WARN vesk_part_preferences: the preferences store " + store().string() +
                                     " was not written: "))
        << lines[0];
    EXPECT_NE(lines[0].find("File too large"), std::string::npos) << lines[0];
    EXPECT_EQ(file_text(), "k=old\n");
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});

    // Room again: the next change is stored.
    EXPECT_TRUE(preferences_set("k", larger));
    EXPECT_EQ(preferences_get("k"), larger);
}

TEST_F(PreferencesTest, KilledWriterLeavesACompleteOldOrNewFile) {
    const std::string big(200000, 'x');
    ASSERT_TRUE(preferences_set("stable", "old"));
    const PreferenceMap old_map = preferences_load();
    for (int round = 0; round < 12; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0;; ++i) (void)preferences_set("stable", big + std::to_string(i % 2));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 + round * 700));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        PreferenceMap now = preferences_load();
        ASSERT_EQ(now.size(), 1u);
        const std::string& value = now.at("stable");
        EXPECT_TRUE(value == "old" || value == big + "0" || value == big + "1") << "torn value of " << value.size() << " bytes";
        // A later writer is not blocked by the killed one's lock.
        ASSERT_TRUE(preferences_set("stable", "old"));
    }
    EXPECT_EQ(preferences_load(), old_map);
    // What the killed writers left was removed by the writes after them.
    EXPECT_EQ(temporaries_in(dir_), std::vector<std::string>{});
}

}  // namespace
}  // namespace vesk_part_preferences
