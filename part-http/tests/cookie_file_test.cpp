// The jar file on real files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "client/cookie_file_writer.h"
#include "vesk/async/blocking.h"
#include "vesk/part_http/client/cookie_jar.h"

namespace vesk_part_http {
namespace {

namespace fs = std::filesystem;

const WallTime kNow{1'700'000'000, 0};

Url url(const char* text) { return Url::parse(text).value(); }

class CookieFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-jar-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void write_file(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    static void store(CookieJar& jar, const char* at, std::initializer_list<const char*> values,
                      WallTime now = kNow) {
        Headers headers;
        for (const char* value : values) headers.emplace_back("Set-Cookie", value);
        jar.store_response_cookies(url(at), headers, now);
    }

    fs::path dir_;
};

TEST_F(CookieFileTest, WritesLastingCookiesAsTabSeparatedLines) {
    const fs::path path = dir_ / "cookies.txt";
    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "https://www.example.com/a/b",
          {"session=1", "plain=v; Max-Age=100", "tabbed=x\ty; Max-Age=100",
           "wide=w; Domain=example.com; Secure; HttpOnly; Max-Age=100; Path=/",
           "locked=l; Secure; Max-Age=100", "open=o; Domain=example.com; Max-Age=100"});
    jar->persist();
    const std::string expiry = std::to_string(kNow.seconds + 100);
    EXPECT_EQ(read_file(path), "plain\tv\twww.example.com\t/a\t" + expiry + "\to\n" +
                                   "wide\tw\texample.com\t/\t" + expiry + "\tsh\n" +
                                   "locked\tl\twww.example.com\t/a\t" + expiry + "\tso\n" +
                                   // No flag: a tab, then the line feed.
                                   "open\to\texample.com\t/a\t" + expiry + "\t\n");
}

TEST_F(CookieFileTest, SessionCookiesOnlyGiveAnEmptyFile) {
    const fs::path path = dir_ / "jar";
    write_file(path, "stale contents\n");
    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "http://a.example/", {"a=1", "b=2"});
    jar->persist();
    EXPECT_EQ(read_file(path), "");
}

TEST_F(CookieFileTest, DropsTheSubSecondPart) {
    const fs::path path = dir_ / "jar";
    auto jar = CookieJar::open_file(path).jar;
    jar->store_response_cookies(url("http://a.example/"), {{"Set-Cookie", "a=1; Max-Age=1"}},
                                WallTime{0, 900'000'000});
    jar->persist();
    EXPECT_EQ(read_file(path), "a\t1\ta.example\t/\t1\to\n");
}

TEST_F(CookieFileTest, CreatesPrivateDirectoriesAndFileWhateverTheUmask) {
    const mode_t old_mask = ::umask(0);
    const fs::path path = dir_ / "new" / "deeper" / "jar.txt";
    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    jar->persist();
    ::umask(old_mask);
    EXPECT_EQ(read_file(path), "a\t1\ta.example\t/\t" + std::to_string(kNow.seconds + 60) + "\to\n");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(dir_ / "new"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "new" / "deeper"), 0700u);
    EXPECT_FALSE(fs::exists(dir_ / "new" / "deeper" / "jar.partial"));
}

TEST_F(CookieFileTest, TemporarySiblingNames) {
    struct Case { const char* path; const char* partial; };
    for (const Case& c : {Case{"/d/jar.txt", "/d/jar.partial"}, Case{"/d/jar", "/d/jar.partial"},
                          Case{"/d/jar.tar.gz", "/d/jar.tar.partial"}, Case{"/d.x/jar", "/d.x/jar.partial"},
                          Case{"/d/.jar", "/d/.jar.partial"}, Case{"/d/jar.partial", "/d/jar.partial.partial"},
                          Case{"jar", "jar.partial"}})
        EXPECT_EQ(detail::partial_path(c.path), c.partial) << c.path;

    // A jar whose own name ends in ".partial" is still replaced, not
    // written in place.
    const fs::path path = dir_ / "jar.partial";
    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    jar->persist();
    EXPECT_FALSE(read_file(path).empty());
    EXPECT_FALSE(fs::exists(dir_ / "jar.partial.partial"));
}

TEST_F(CookieFileTest, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    const fs::path victim = dir_ / "victim";
    write_file(victim, "keep me");
    fs::create_symlink(victim, dir_ / "jar.partial");
    auto jar = CookieJar::open_file(dir_ / "jar.txt").jar;
    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    jar->persist();
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(read_file(dir_ / "jar.txt").empty());
}

TEST_F(CookieFileTest, LoadsWhatItWroteAndNamesBadLines) {
    const fs::path path = dir_ / "jar.txt";
    const WallTime now = WallTime::now();
    {
        auto jar = CookieJar::open_file(path).jar;
        store(*jar, "https://www.example.com/p/q",
              {"a=1; Max-Age=600", "b=2; Domain=example.com; Secure; HttpOnly; Max-Age=600; Path=/"}, now);
        jar->persist();
    }
    auto opened = CookieJar::open_file(path);
    EXPECT_TRUE(opened.problems.empty());
    const auto cookies = opened.jar->cookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].cookie, (Cookie{"a", "1", "www.example.com", "/p", WallTime{now.seconds + 600, 0},
                                         false, false, true}));
    EXPECT_EQ(cookies[1].cookie, (Cookie{"b", "2", "example.com", "/", WallTime{now.seconds + 600, 0}, true,
                                         true, false}));
    EXPECT_EQ(opened.jar->cookie_header_for(url("https://www.example.com/p/x")), "a=1; b=2");

    const std::string good = "g\tv\ta.example\t/\t99999999999\t\n";
    write_file(path, good + "only\tthree\tfields\n" + good + "x\tv\ta.example\t/\t-5\t\n" +
                         "y\tv\ta.example\t/\t12\tos\n" + "\tv\ta.example\t/\t12\t\n" +
                         "z\tv\ta.example\tnoslash\t12\t\n" + "r\tb\rX-Injected: 1\ta.example\t/\t99999999999\t\n" +
                         "n\x7f\tv\ta.example\t/\t99999999999\t\n" + "old\tv\ta.example\t/\t12\t\n" +
                         "cut\tv\ta.example\t/\t99999999999\t");
    const auto reread = CookieJar::open_file(path);
    EXPECT_EQ(reread.problems,
              (std::vector<CookieFileProblem>{{2, "expected 6 tab-separated fields"},
                                              {4, "expiry is not a number of seconds"},
                                              {5, "flags other than \"s\", \"h\" and \"o\" in that order"},
                                              {6, "empty cookie name"},
                                              {7, "path does not begin with \"/\""},
                                              {8, "control byte in the cookie name or value"},
                                              {9, "control byte in the cookie name or value"},
                                              {11, "line not ended by a line feed: the file was cut short"}}));
    // The two good lines are one cookie; the expired line and the cut last
    // line are dropped.
    ASSERT_EQ(reread.jar->cookies().size(), 1u);
    EXPECT_EQ(reread.jar->cookies()[0].cookie.name, "g");

    // No file is an empty jar; a path that is no regular file is named.
    EXPECT_TRUE(CookieJar::open_file(dir_ / "absent").problems.empty());
    fs::create_directory(dir_ / "folder");
    const auto folder = CookieJar::open_file(dir_ / "folder");
    ASSERT_EQ(folder.problems.size(), 1u);
    EXPECT_EQ(folder.problems[0].line, 0u);
    EXPECT_NE(folder.problems[0].reason.find("folder"), std::string::npos) << folder.problems[0].reason;
}

// A jar file an editor saved with CR LF line ends: every line's flags ended
// in a carriage return, so every cookie was refused and the next write put
// only the new one in the file.
TEST_F(CookieFileTest, AFileSavedByAnEditorKeepsItsCookies) {
    const fs::path path = dir_ / "jar.txt";
    write_file(path, "g\tv\ta.example\t/\t99999999999\t\r\n"
                     "s\tw\ta.example\t/\t99999999999\tsho\r\n"
                     "cut\tv\ta.example\t/\t99999999999\t\r");
    auto opened = CookieJar::open_file(path);
    EXPECT_EQ(opened.problems,
              (std::vector<CookieFileProblem>{{3, "line not ended by a line feed: the file was cut short"}}));
    const auto cookies = opened.jar->cookies();
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_EQ(cookies[0].cookie, (Cookie{"g", "v", "a.example", "/", WallTime{99999999999, 0}, false, false, false}));
    EXPECT_EQ(cookies[1].cookie, (Cookie{"s", "w", "a.example", "/", WallTime{99999999999, 0}, true, true, true}));

    store(*opened.jar, "http://a.example/", {"a=1; Max-Age=600"});
    opened.jar->persist();
    const CookieFileContent written = parse_cookie_file(read_file(path));
    EXPECT_TRUE(written.problems.empty());
    ASSERT_EQ(written.cookies.size(), 3u);
    EXPECT_EQ(written.cookies[0].name, "g");
    EXPECT_EQ(written.cookies[1].name, "s");
    EXPECT_EQ(written.cookies[2].name, "a");
}

// A file cut short (copied to a full disk, restored in part) ends inside a
// line. Read as it stood, a line cut in its flags lost the last of them: a
// host-only cookie went to every host below, a Secure one over plain http.
// Wherever the cut falls, only whole cookies come back and the cut line is
// named.
TEST(CookieFileCut, OnlyWholeLinesComeBack) {
    auto jar = CookieJar::create();
    jar->store_response_cookies(url("https://www.example.com/a/b"),
                                {{"Set-Cookie", "locked=l; Secure; Max-Age=100"},
                                 {"Set-Cookie", "wide=w; Domain=example.com; Secure; HttpOnly; Max-Age=100"},
                                 {"Set-Cookie", "host=h; HttpOnly; Max-Age=100"},
                                 {"Set-Cookie", "plain=p; Max-Age=100"}},
                                kNow);
    const std::string text = jar->file_content();
    const std::vector<Cookie> whole = parse_cookie_file(text).cookies;
    ASSERT_EQ(whole.size(), 4u);
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        const CookieFileContent read = parse_cookie_file(text.substr(0, cut));
        const std::size_t lines_whole = static_cast<std::size_t>(std::count(text.begin(), text.begin() + cut, '\n'));
        ASSERT_LE(read.cookies.size(), lines_whole) << "cut at " << cut;
        for (std::size_t i = 0; i < read.cookies.size(); ++i)
            EXPECT_EQ(read.cookies[i], whole[i]) << "cut at " << cut;
        if (cut > 0 && text[cut - 1] != '\n') {
            ASSERT_EQ(read.problems.size(), 1u) << "cut at " << cut;
            EXPECT_EQ(read.problems[0].line, lines_whole + 1) << "cut at " << cut;
        }
    }
}

// Paths have no length limit, so a jar full of long-path cookies has more
// text than a file the jar reads back. Written whole, that file was refused
// at the next start: every cookie was lost and the jar never wrote it again.
TEST_F(CookieFileTest, AFullJarOfLongPathsStillGivesAFileItReadsBack) {
    const fs::path path = dir_ / "jar.txt";
    // Filled without a file, so that no write is left running, then
    // written as a persisting jar writes it.
    auto jar = CookieJar::create();
    const std::string long_path = "/" + std::string(6000, 'p');
    for (std::size_t d = 0; d < kMaxCookiesPerJar / kMaxCookiesPerDomain; ++d) {
        Headers headers;
        for (std::size_t i = 0; i < kMaxCookiesPerDomain; ++i)
            headers.emplace_back("Set-Cookie", fmt::format("c{}=v; Max-Age=600; Path={}", i, long_path));
        jar->store_response_cookies(url(fmt::format("http://d{}.example/", d).c_str()), headers, WallTime::now());
    }
    write_file(path, jar->file_content());

    auto reopened = CookieJar::open_file(path);
    EXPECT_TRUE(reopened.problems.empty()) << reopened.problems.at(0).reason;
    // The most recently stored cookies are the ones kept, in their order.
    auto names = [](const std::vector<StoredCookie>& cookies) {
        std::vector<std::string> out;
        for (const StoredCookie& stored : cookies) out.push_back(stored.cookie.domain + " " + stored.cookie.name);
        return out;
    };
    const std::vector<std::string> kept = names(reopened.jar->cookies());
    const std::vector<std::string> stored = names(jar->cookies());
    ASSERT_FALSE(kept.empty());
    ASSERT_LT(kept.size(), stored.size());
    EXPECT_EQ(kept, std::vector<std::string>(stored.end() - static_cast<std::ptrdiff_t>(kept.size()), stored.end()));

    // The reopened jar writes its file again.
    store(*reopened.jar, "http://new.example/", {"fresh=1; Max-Age=600"}, WallTime::now());
    reopened.jar->persist();
    EXPECT_NE(read_file(path).find("fresh\t1\tnew.example"), std::string::npos);
}

// A file that is there but cannot be read may hold every cookie of the
// user's sessions: the jar names the problem, serves what it is given from
// memory, and never writes over the file.
TEST_F(CookieFileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    const std::string line = "g\tv\ta.example\t/\t99999999999\t\n";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    } cases[] = {
        {"over 16 MiB",
         [&](const fs::path& path) {
             write_file(path, line);
             fs::resize_file(path, (16u << 20) + 1);
         },
         "is larger than"},
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir_ / "jar.txt";
        std::error_code ignored;
        fs::remove(path, ignored);
        c.make(path);
        const fs::file_status before = fs::symlink_status(path);
        const std::uintmax_t size = fs::is_regular_file(before) ? fs::file_size(path) : 0;

        auto opened = CookieJar::open_file(path);
        ASSERT_EQ(opened.problems.size(), 1u) << c.name;
        EXPECT_EQ(opened.problems[0].line, 0u) << c.name;
        EXPECT_NE(opened.problems[0].reason.find(c.reason), std::string::npos) << opened.problems[0].reason;
        store(*opened.jar, "http://a.example/", {"a=1; Max-Age=600"});
        opened.jar->persist();

        EXPECT_EQ(opened.jar->cookie_header_for(url("http://a.example/"), kNow), "a=1") << c.name;
        EXPECT_EQ(fs::symlink_status(path).type(), before.type()) << c.name;
        if (fs::is_regular_file(before)) {
            EXPECT_EQ(fs::file_size(path), size) << c.name;
            EXPECT_EQ(read_file(path).substr(0, line.size()), line) << c.name;
        }
    }
}

TEST_F(CookieFileTest, StoringSchedulesTheWrite) {
    const fs::path path = dir_ / "jar.txt";
    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(path).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(read_file(path), "a\t1\ta.example\t/\t" + std::to_string(kNow.seconds + 60) + "\to\n");
    // Waits for the scheduled write before writing again.
    jar->persist();
}

// The write a store schedules waits on the blocking pool behind other work.
// A jar dropped before the write starts (its client's last reference gone
// as the application quits) still leaves its cookies in the file: the
// scheduled write finds no jar any more and would write nothing.
TEST_F(CookieFileTest, AJarDroppedBeforeItsScheduledWriteStillWritesItsCookies) {
    const fs::path path = dir_ / "jar.txt";
    // Every worker the pool may start is kept busy, so the write stays queued.
    struct Busy {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t started = 0;
        bool released = false;
        void let_go() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    auto busy = std::make_shared<Busy>();
    struct Release {
        std::shared_ptr<Busy> busy;
        ~Release() { busy->let_go(); }
    } release{busy};
    vesk_async::BlockingPool& pool = vesk_async::BlockingPool::global();
    const std::size_t workers = vesk_async::BlockingPool::max_threads_for(std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < workers; ++i) {
        pool.submit([busy] {
            std::unique_lock lock(busy->mutex);
            ++busy->started;
            busy->changed.notify_all();
            busy->changed.wait(lock, [&] { return busy->released; });
        });
    }
    {
        std::unique_lock lock(busy->mutex);
        ASSERT_TRUE(busy->changed.wait_for(lock, std::chrono::seconds(10), [&] { return busy->started == workers; }))
            << "the pool did not start all its workers";
    }

    auto jar = CookieJar::open_file(path).jar;
    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    ASSERT_EQ(pool.stats().queued, 1u) << "the store scheduled no write";
    jar.reset();
    EXPECT_EQ(read_file(path), "a\t1\ta.example\t/\t" + std::to_string(kNow.seconds + 60) + "\to\n");
}

// A store made while an earlier write holds the jar's older content is
// written after that write, never before it: a second write that took its
// content and renamed its file first was then replaced by the first, and
// the file lost the newer cookie.
TEST_F(CookieFileTest, AWriteOfOlderCookiesNeverLandsAfterANewerOne) {
    const fs::path path = dir_ / "jar.txt";
    auto jar = CookieJar::open_file(path).jar;
    // The first write is held once it has the jar's content.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        int taken = 0;
        bool released = false;
        void let_go() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };
    auto hold = std::make_shared<Hold>();
    detail::set_cookie_snapshot_probe_for_testing([hold] {
        std::unique_lock lock(hold->mutex);
        const int taken = ++hold->taken;
        hold->changed.notify_all();
        if (taken == 1) hold->changed.wait(lock, [&] { return hold->released; });
    });
    struct Restore {
        std::shared_ptr<Hold> hold;
        ~Restore() {
            hold->let_go();
            detail::set_cookie_snapshot_probe_for_testing(nullptr);
        }
    } restore{hold};

    store(*jar, "http://a.example/", {"a=1; Max-Age=60"});
    {
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(10), [&] { return hold->taken == 1; }))
            << "the store scheduled no write";
    }
    store(*jar, "http://a.example/", {"b=2; Max-Age=60"});
    bool overtook = false;
    {
        // Time for the second write to take the newer content, were it
        // allowed to while the first is held.
        std::unique_lock lock(hold->mutex);
        overtook = hold->changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return hold->taken >= 2; });
    }
    EXPECT_FALSE(overtook) << "a second write took the jar's content while the first had still to write";
    hold->let_go();
    jar->persist();
    const std::string expiry = std::to_string(kNow.seconds + 60);
    EXPECT_EQ(read_file(path), "a\t1\ta.example\t/\t" + expiry + "\to\nb\t2\ta.example\t/\t" + expiry + "\to\n");
}

// Two jar files that differ only in their extension write through one
// temporary sibling. Each write held only its own file's lock, so a second
// file's write could clear the sibling and put its own content there while
// the first was about to rename it: the first write then failed, or gave
// its file the other jar's cookies.
TEST_F(CookieFileTest, FilesSharingATemporarySiblingKeepTheirOwnCookies) {
    const fs::path alice = dir_ / "cookies.alice";
    const fs::path bob = dir_ / "cookies.bob";
    ASSERT_EQ(detail::partial_path(alice.string()), detail::partial_path(bob.string()));
    const std::string alice_content = "who\talice\talice.example\t/\t99999999999\to\n";
    const std::string bob_content = "who\tbob\tbob.example\t/\t99999999999\to\n";

    // Bob's file is written while Alice's write is about to rename.
    std::promise<bool> bob_written;
    std::future<bool> bob_done = bob_written.get_future();
    std::thread bob_writer;
    detail::set_cookie_rename_probe_for_testing([&] {
        detail::set_cookie_rename_probe_for_testing(nullptr);
        bob_writer = std::thread([&] { bob_written.set_value(detail::write_cookie_file(bob.string(), bob_content)); });
        // Long enough for Bob's write to finish, were it let through.
        (void)bob_done.wait_for(std::chrono::milliseconds(500));
    });
    struct Restore {
        ~Restore() { detail::set_cookie_rename_probe_for_testing(nullptr); }
    } restore;

    EXPECT_TRUE(detail::write_cookie_file(alice.string(), alice_content));
    ASSERT_TRUE(bob_writer.joinable()) << "the write never reached its rename";
    bob_writer.join();
    EXPECT_TRUE(bob_done.get());
    EXPECT_EQ(read_file(alice), alice_content);
    EXPECT_EQ(read_file(bob), bob_content);
}

// Threads of this process and a second process persist one file while a
// reader loops: every read is a whole file one of the writers produced.
TEST_F(CookieFileTest, ConcurrentWritersNeverShowAPartialFile) {
    const fs::path path = dir_ / "shared.txt";
    auto jar_with = [&](int writer) {
        auto jar = CookieJar::open_file(path).jar;
        Headers headers;
        for (int i = 0; i < 40; ++i)
            headers.emplace_back("Set-Cookie", fmt::format("w{}c{}={}; Max-Age=600", writer, i, std::string(50, 'x')));
        jar->store_response_cookies(url("http://a.example/"), headers, kNow);
        return jar;
    };
    // The second process starts before this test schedules any write, so
    // it inherits no lock that a pool thread holds.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has no pool threads: it writes through the file writer
        // itself rather than through a jar's scheduled write.
        auto jar = CookieJar::create();
        Headers headers;
        for (int i = 0; i < 40; ++i)
            headers.emplace_back("Set-Cookie", fmt::format("w3c{}={}; Max-Age=600", i, std::string(50, 'x')));
        jar->store_response_cookies(url("http://a.example/"), headers, kNow);
        const std::string content = jar->file_content();
        bool ok = true;
        for (int i = 0; i < 60; ++i) ok = detail::write_cookie_file(path.string(), content) && ok;
        ::_exit(ok ? 0 : 1);
    }
    std::set<std::string> produced;
    for (int writer = 0; writer < 4; ++writer) {
        auto jar = jar_with(writer);
        produced.insert(jar->file_content());
        jar->persist();
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 3; ++writer) {
        writers.emplace_back([&, writer] {
            auto jar = jar_with(writer);
            for (int i = 0; i < 60; ++i) jar->persist();
        });
    }
    std::size_t reads = 0, bad = 0;
    std::thread reader([&] {
        while (!done) {
            if (!fs::exists(path)) continue;
            ++reads;
            if (!produced.count(read_file(path))) ++bad;
        }
    });
    for (auto& writer : writers) writer.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    done = true;
    reader.join();
    EXPECT_GT(reads, 0u);
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(fs::exists(dir_ / "shared.partial"));
}

}  // namespace
}  // namespace vesk_part_http
