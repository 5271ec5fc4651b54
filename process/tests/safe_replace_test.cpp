#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/process/safe_replace.h"
#include "vesk/testing/file_size_limit.h"

namespace vesk_process {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vesk-safe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static void write_file(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read_file(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static mode_t mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Every name in the folder, to see that no temporary file is left over.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
};

TEST_F(SafeFileTest, ReaderRefusesAnythingButARegularFileWithinTheLimit) {
    const fs::path regular = dir_ / "regular";
    write_file(regular, "0123456789");
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir_ / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path to_fifo = dir_ / "to-fifo";
    fs::create_symlink(fifo, to_fifo);
    const fs::path to_regular = dir_ / "to-regular";
    fs::create_symlink(regular, to_regular);
    const fs::path dangling = dir_ / "dangling";
    fs::create_symlink(dir_ / "nowhere", dangling);
    const fs::path socket_path = dir_ / "socket";
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    struct Case {
        fs::path path;
        std::size_t limit;
        std::optional<FileErrorKind> error;  // none: the content is read
    };
    const Case cases[] = {
        {regular, 10, std::nullopt},
        {regular, 1 << 20, std::nullopt},
        // The widest limit there is: no size is refused, nothing is lost.
        {regular, std::numeric_limits<std::size_t>::max(), std::nullopt},
        {to_regular, 10, std::nullopt},
        {regular, 9, FileErrorKind::TooLarge},
        {regular, 0, FileErrorKind::TooLarge},
        {fifo, 1 << 20, FileErrorKind::NotRegular},
        {to_fifo, 1 << 20, FileErrorKind::NotRegular},
        {zero, 1 << 20, FileErrorKind::NotRegular},
        {"/dev/null", 1 << 20, FileErrorKind::NotRegular},
        {dir_, 1 << 20, FileErrorKind::NotRegular},
        {socket_path, 1 << 20, FileErrorKind::NotRegular},
        {dangling, 1 << 20, FileErrorKind::NotFound},
        {dir_ / "missing", 1 << 20, FileErrorKind::NotFound},
        {dir_ / "missing" / "deeper", 1 << 20, FileErrorKind::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
        // A blocking open of the FIFO would hang the test: run each read with
        // a bounded wait so that a regression fails instead.
        auto pending = std::async(std::launch::async, [&] { return read_regular_file(c.path, c.limit); });
        if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader stuck opening the FIFO, so the test fails
            // rather than hangs.
            int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the read blocked";
        }
        auto result = pending.get();
        if (!c.error) {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(*result, "0123456789");
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, *c.error) << result.error().message;
            EXPECT_NE(result.error().message.find(c.path.string()), std::string::npos)
                << result.error().message;
        }
    }
    ::close(sock);
    EXPECT_EQ(read_file(regular), "0123456789");
}

TEST_F(SafeFileTest, ReaderErrorsNameThePathAndTheReason) {
    const fs::path regular = dir_ / "big";
    write_file(regular, std::string(100, 'x'));
    auto large = read_regular_file(regular, 64);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().message, regular.string() + " is larger than 64 bytes");

    auto missing = read_regular_file(dir_ / "none", 64);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "no file at " + (dir_ / "none").string() + ": No such file or directory");
    EXPECT_EQ(missing.error().error_number, ENOENT);

    if (::geteuid() != 0) {  // root reads whatever the mode says
        ::chmod(regular.c_str(), 0);
        auto denied = read_regular_file(regular, 1000);
        ASSERT_FALSE(denied.ok());
        EXPECT_EQ(denied.error().kind, FileErrorKind::Io);
        EXPECT_EQ(denied.error().message, "cannot open " + regular.string() + ": Permission denied");
    }
}

TEST_F(SafeFileTest, ReplaceCreatesPrivateFilesAndKeepsTheModeOfReplacedOnes) {
    struct Case {
        std::optional<mode_t> existing;  // none: no file before
        mode_t expected;
    };
    const Case cases[] = {{std::nullopt, 0600}, {0640, 0640}, {0644, 0644}, {0600, 0600}, {0400, 0400}};
    int index = 0;
    for (const Case& c : cases) {
        const fs::path target = dir_ / ("target" + std::to_string(index++));
        SCOPED_TRACE(target.string());
        if (c.existing) {
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
        }
        auto written = safe_replace(target, "new content");
        ASSERT_TRUE(written.ok()) << written.error().message;
        EXPECT_EQ(read_file(target), "new content");
        EXPECT_EQ(mode_of(target), c.expected);
    }
    // Only the targets and their lock files: no temporary file is left.
    for (const std::string& name : names()) {
        EXPECT_TRUE(name.starts_with("target")) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST_F(SafeFileTest, ReplaceFollowsNoLinkPlantedBesideTheTarget) {
    const fs::path target = dir_ / "store";
    const fs::path victim = dir_ / "victim";
    write_file(victim, "precious");
    write_file(target, "old");
    // The names a naive writer would use for its temporary file.
    for (const char* suffix : {".tmp", ".store.tmp", "~", ".new"}) {
        fs::path planted = target;
        planted += suffix;
        fs::create_symlink(victim, planted);
    }
    fs::path planted_sibling = dir_ / "store.tmp";
    std::error_code exists;
    fs::create_symlink(victim, planted_sibling, exists);

    auto written = safe_replace(target, "new");
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(target));

    // A link planted as the lock file is refused, not followed.
    const fs::path other = dir_ / "other";
    fs::path lock = other;
    lock += ".lock";
    fs::create_symlink(victim, lock);
    auto refused = safe_replace(other, "x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, FileErrorKind::NotRegular);
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(SafeFileTest, ReplaceRefusesATargetThatIsNoRegularFileAndLeavesItAlone) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir_ / "folder";
    fs::create_directory(folder);
    const fs::path zero = dir_ / "zero";
    fs::create_symlink("/dev/zero", zero);
    const fs::path dangling = dir_ / "dangling";
    fs::create_symlink(dir_ / "nowhere", dangling);

    struct Case {
        fs::path path;
        FileErrorKind kind;
    };
    const Case cases[] = {
        {fifo, FileErrorKind::NotRegular},
        {folder, FileErrorKind::NotRegular},
        {zero, FileErrorKind::NotRegular},
        {dangling, FileErrorKind::NotRegular},
        {dir_ / "no-folder" / "target", FileErrorKind::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto written = safe_replace(c.path, "new");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().kind, c.kind) << written.error().message;
        EXPECT_NE(written.error().message.find(c.path.string()), std::string::npos) << written.error().message;
    }
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(fs::read_symlink(zero), "/dev/zero");
    EXPECT_EQ(fs::read_symlink(dangling), dir_ / "nowhere");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// A disk that fills under the write (here a file-size limit, so the write
// fails with EFBIG as it would with ENOSPC): the old file stays whole, no
// temporary file is left, and every attempt fails with the same message
// naming the target, so a caller that reports a cause once reports it once
// however often it retries.
TEST_F(SafeFileTest, AFullDiskKeepsTheOldFileAndFailsAlikeEveryTime) {
    const fs::path target = dir_ / "store";
    write_file(target, "old");
    ASSERT_TRUE(FileLock::acquire(target).ok());  // the lock file is there before the limit
    const std::vector<std::string> before = names();
    const std::string larger(4096, 'n');

    vesk_testing::FileSizeLimit full_disk(1024);
    ASSERT_TRUE(full_disk.active());
    std::vector<Status<FileError>> attempts;
    for (ReplaceFlush flush : {ReplaceFlush::Flush, ReplaceFlush::NoFlush, ReplaceFlush::Flush})
        attempts.push_back(safe_replace(target, larger, flush));
    full_disk.lift();

    for (const auto& written : attempts) {
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().kind, FileErrorKind::Io);
        EXPECT_EQ(written.error().error_number, EFBIG);
        EXPECT_EQ(written.error().message, attempts.front().error().message);
        EXPECT_NE(written.error().message.find(target.string()), std::string::npos) << written.error().message;
        EXPECT_NE(written.error().message.find(std::strerror(EFBIG)), std::string::npos) << written.error().message;
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names(), before);

    // Room again: the same content goes through.
    ASSERT_TRUE(safe_replace(target, larger).ok());
    EXPECT_EQ(read_file(target), larger);
}

TEST_F(SafeFileTest, ReplacingThroughALinkToARegularFileReplacesTheLinkOnly) {
    const fs::path real = dir_ / "real";
    write_file(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const fs::path link = dir_ / "link";
    fs::create_symlink(real, link);
    auto written = safe_replace(link, "new");
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_EQ(read_file(link), "new");
    EXPECT_EQ(mode_of(link), 0640u);
    EXPECT_EQ(read_file(real), "old");
}

// Each writer adds one line to what it read, under the lock; a lost update
// shows as a missing line.
Status<FileError> append_line(const fs::path& target, const std::string& line) {
    auto lock = FileLock::acquire(target);
    if (!lock) return Err(lock.error());
    auto old = read_regular_file(target, 1 << 20);
    if (!old && old.error().kind != FileErrorKind::NotFound) return Err(old.error());
    std::string text = old ? *old : std::string();
    text += line;
    text += '\n';
    return lock->replace(text);
}

std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(SafeFileTest, ConcurrentWritersInThreadsLoseNoUpdate) {
    const fs::path target = dir_ / "shared";
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (!append_line(target, std::to_string(t) + ":" + std::to_string(i)).ok()) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count_lines(read_file(target)), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(SafeFileTest, ConcurrentWritersInProcessesLoseNoUpdate) {
    const fs::path target = dir_ / "shared";
    constexpr int kProcesses = 4;
    constexpr int kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) failed += append_line(target, std::to_string(p)).ok() ? 0 : 1;
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(count_lines(read_file(target)), static_cast<std::size_t>(kProcesses * kEach));
}

TEST_F(SafeFileTest, TheLockWaitsForItsHolderAndMovesWithItsObject) {
    const fs::path target = dir_ / "held";
    auto lock = FileLock::acquire(target);
    ASSERT_TRUE(lock.ok()) << lock.error().message;
    FileLock moved = std::move(*lock);
    EXPECT_EQ(moved.target(), target);

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        auto second = FileLock::acquire(target);
        acquired = second.ok();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired.load());
    ASSERT_TRUE(moved.replace("by the holder").ok());
    {
        FileLock released = std::move(moved);
    }
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(read_file(target), "by the holder");
}

// Trying for a held lock answers none at once, whether a thread here or
// another process holds it, and takes it once its holder let go.
TEST_F(SafeFileTest, TryingForAHeldLockAnswersNoneWithoutWaiting) {
    const fs::path target = dir_ / "held";
    auto lock = FileLock::acquire(target);
    ASSERT_TRUE(lock.ok()) << lock.error().message;
    auto here = FileLock::try_acquire(target);
    ASSERT_TRUE(here.ok()) << here.error().message;
    EXPECT_FALSE(here->has_value());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The inherited descriptor shares the holder's lock: let it go.
        *lock = FileLock::acquire(dir_ / "other").value();
        auto there = FileLock::try_acquire(target);
        _exit(!there.ok() ? 2 : there->has_value() ? 1 : 0);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    *lock = FileLock::acquire(dir_ / "other").value();  // the holder lets go
    auto free = FileLock::try_acquire(target);
    ASSERT_TRUE(free.ok()) << free.error().message;
    ASSERT_TRUE(free->has_value());
    EXPECT_TRUE((*free)->replace("taken").ok());
    EXPECT_EQ(read_file(target), "taken");

    // A folder that is missing is an error, not a lock held elsewhere.
    auto missing = FileLock::try_acquire(dir_ / "missing" / "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("cannot open the lock file"), std::string::npos);
}

// A program that exits while one of its threads holds a file's lock and
// another waits for it ends all the same: the waiter is left behind, not
// waited for. The child reports the waiter's thread id, and exits once that
// thread sleeps in its wait.
TEST_F(SafeFileTest, AProcessExitsWhileAThreadWaitsForAFileLock) {
    const fs::path target = dir_ / "prefs.store";
    std::fflush(nullptr);  // the child's exit flushes what it inherited
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<int> held{0};  // 1 taken, 2 refused
        std::atomic<pid_t> waiter_tid{0};
        std::thread([&] {
            auto lock = FileLock::acquire(target);
            held = lock.ok() ? 1 : 2;
            ::pause();  // a write that never finishes
        }).detach();
        while (held == 0) std::this_thread::yield();
        if (held != 1) ::_exit(2);
        std::thread([&] {
            waiter_tid = static_cast<pid_t>(::syscall(SYS_gettid));
            auto lock = FileLock::acquire(target);
        }).detach();
        while (waiter_tid == 0) std::this_thread::yield();
        const std::string stat = "/proc/self/task/" + std::to_string(waiter_tid.load()) + "/stat";
        // The third field of the thread's stat is its state: S once it sleeps.
        while (true) {
            const std::string text = read_file(stat);
            const std::size_t paren = text.rfind(')');
            if (paren != std::string::npos && text.compare(paren + 1, 3, " S ") == 0) break;
            std::this_thread::yield();
        }
        std::exit(0);
    }
    // Bounded, so that a process that never ends fails the test instead of
    // holding it; the child normally ends at once.
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the process did not end while a thread waited for the lock";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A writer killed between creating its temporary file and renaming it
// leaves the file behind; the next holder of the lock removes exactly those.
TEST_F(SafeFileTest, TheLockHolderRemovesOnlyTemporariesOfItsOwnForm) {
    const fs::path target = dir_ / "app.store";
    write_file(target, "kept");
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"app.store.4242-0-0123456789abcdef.tmp", true},
        {"app.store.1-123456-fedcba9876543210.tmp", true},
        {"app.store.tmp", false},                            // no pid, counter or bits
        {"app.store.4242-0-0123456789abcde.tmp", false},     // 15 hex digits
        {"app.store.4242-0-0123456789abcdef0.tmp", false},   // 17
        {"app.store.4242-0-0123456789ABCDEF.tmp", false},    // upper case is not its form
        {"app.store.4242-0-0123456789abcdef.tmp.x", false},
        {"app.store.x-0-0123456789abcdef.tmp", false},
        {"app.store.-0-0123456789abcdef.tmp", false},
        {"app.store4242-0-0123456789abcdef.tmp", false},     // no dot after the file's name
        {"other.store.4242-0-0123456789abcdef.tmp", false},  // another file's
        {"xapp.store.4242-0-0123456789abcdef.tmp", false},
    };
    for (const Case& c : cases) write_file(dir_ / c.name, "left over");
    // A directory of the form is nobody's temporary file.
    fs::create_directory(dir_ / "app.store.7-7-aaaaaaaaaaaaaaaa.tmp");

    auto lock = FileLock::acquire(target);
    ASSERT_TRUE(lock.ok()) << lock.error().message;
    EXPECT_EQ(lock->remove_stale_temporaries(), 2u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir_ / "app.store.7-7-aaaaaaaaaaaaaaaa.tmp"));
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_EQ(lock->remove_stale_temporaries(), 0u);

    // A target whose folder is gone removes nothing and fails nothing.
    const fs::path gone = dir_ / "gone" / "x.store";
    fs::create_directory(dir_ / "gone");
    auto other = FileLock::acquire(gone);
    ASSERT_TRUE(other.ok()) << other.error().message;
    fs::remove_all(dir_ / "gone");
    EXPECT_EQ(other->remove_stale_temporaries(), 0u);
}

}  // namespace
}  // namespace vesk_process
