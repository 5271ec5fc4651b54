// Remembered window frames: the file's lines, validity, the save that keeps
// other lines, the atomic replace, refused keys and the restore plan.

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "child_process.h"
#include "tree_test_support.h"
#include "vesk/core/frames/remembered_frames.h"

namespace vesk_core::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under /tmp and a capturing logger, so a save can be judged both by
// the bytes it leaves in the folder and by the records it logs. The logger and the level belong to
// the whole process, so TearDown puts them back for the tests that follow.
class FramesFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vesk-frames-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Drops whatever earlier tests logged, because the tests count records exactly.
        capture_logger().take();
        capture_logger().set_capturing(true);
        saved_level_ = vesk_process::max_level();
        // The tests of a failed write look for a Debug record, which a stricter level could hold
        // back.
        vesk_process::set_max_level(vesk_process::Level::Debug);
    }
    void TearDown() override {
        capture_logger().set_capturing(false);
        vesk_process::set_max_level(saved_level_);
        std::error_code ec;
        // A test may have taken the write permission from the folder and stopped before giving it
        // back; without it the entries inside could not be removed. The error_code forms keep a
        // failed cleanup from throwing.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / "vesk-windows.txt"; }
    void write(const std::string& text) {
        // Binary mode keeps carriage returns and stray bytes exactly as the test gives them.
        // Opening also empties an existing file, and the stream closes on return, so the text is
        // on disk before the next call reads it.
        std::ofstream out(file(), std::ios::binary);
        out << text;
    }
    std::string read() const { return read_file(file().string()); }

    fs::path dir_;
    vesk_process::Level saved_level_ = vesk_process::Level::Off;
};

// A line feed ends a line instead of separating two: "a\n" is one line, not "a" and an empty one.
// Text after the last line feed still counts as a line and keeps its carriage return, and of two
// carriage returns before a line feed one stays.
TEST(FrameLines, SplitKeepsEveryCarriageReturnButTheOneBeforeALineFeed) {
    const struct {
        const char* text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a\n", {"a"}},
        {"a\r\nb\n", {"a", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"a\nlast\r", {"a", "last\r"}},
        {"\n\nx", {"", "", "x"}},
        {"a\r\r\n", {"a\r"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_frame_lines(c.text), c.lines) << c.text;
}

// A line needs at least six tab-separated fields; further ones are ignored. Width and height must
// not be zero or negative, "-0" included, yet "nan" and "INF" pass here and are left for the
// restore plan to drop. A number may start with a plus but not with a blank. The maximized flag is
// set by the exact text "1", and other text there means false without spoiling the line.
TEST(FrameLines, ValidityRules) {
    const struct {
        const char* line;
        bool valid;
        bool maximized;
    } cases[] = {
        {"main\t10\t20\t800\t600\t1", true, true},
        {"main\t10\t20\t800\t600\t", true, false},
        {"main\t10\t20\t800\t600\t1\textra\tfields", true, true},
        {"main\t10\t20\t800\t600", false, false},   // five fields
        {"main\t10\t20\t800\t600\t1\r", true, false},  // "1\r" is not "1"
        {"main\t10\t20\t0\t600\t1", false, false},
        {"main\t10\t20\t-5\t600\t1", false, false},
        {"main\t10\t20\t800\t-0\t1", false, false},
        {"main\tnan\tNaN\tnan\tINF\t0", true, false},
        {"main\t+10\t20\t800\t600\t0", true, false},
        {"main\t 10\t20\t800\t600\t0", false, false},
        {"main\t10\t20\tx\t600\t0", false, false},
        {"main", false, false},
        {"", false, false},
        {"\t1\t2\t3\t4\t0", true, false},  // an empty key is a key
    };
    for (const auto& c : cases) {
        const auto parsed = parse_frame_line(c.line);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.line;
        // EXPECT_EQ does not stop the test, so a line that wrongly failed to parse must not be
        // dereferenced here.
        if (parsed) {
            EXPECT_EQ(parsed->frame.maximized, c.maximized) << c.line;
        }
    }
}

TEST(FrameLines, WrittenLineAndReadBack) {
    EXPECT_EQ(frame_line("main", RememberedFrame{10, 20, 1040, 860, false}), "main\t10\t20\t1040\t860\t0");
    // Numbers are written as plain decimals, without an exponent even at 1e21, and as briefly as
    // they can be: 0.1 stays "0.1" and 860 gets no decimal point.
    EXPECT_EQ(frame_line("w", RememberedFrame{-8, 20.5, 1e21, 0.1, true}),
              "w\t-8\t20.5\t1000000000000000000000\t0.1\t1");
    // These values have no short decimal form: 0.1 + 0.2 is 0.30000000000000004 as a double. The
    // frames are compared exactly, so a writer that rounded to a fixed number of digits would fail
    // here.
    const RememberedFrame odd{0.1 + 0.2, -1e-7, 1234.5678, 1.0 / 3.0, true};
    const auto back = parse_frame_line(frame_line("k", odd));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame, odd);
}

// The first `main` line has width 0 and is passed over, the second is valid and wins, and the
// later valid duplicate has no say. The lookup of "mai" shows that a key must match whole, not as
// a prefix.
TEST_F(FramesFile, RestoresTheFirstValidLineOfTheKey) {
    write("other\t1\t2\t3\t4\t0\nmain\t10\t20\t0\t600\t1\nmain\t10\t20\t800\t600\t1\nmain\t1\t1\t1\t1\t0\n");
    // The parentheses around the frame are needed: the preprocessor would take the commas inside
    // the braces as separators between macro arguments.
    EXPECT_EQ(remembered_frame_in(dir_, "main"), (RememberedFrame{10, 20, 800, 600, true}));
    EXPECT_EQ(remembered_frame_in(dir_, "mai"), std::nullopt);
    EXPECT_EQ(remembered_frame_in(dir_ / "missing", "main"), std::nullopt);
    // No line feed follows, so the carriage return stays in the last field. "1\r" is not "1", and
    // the same frame comes back not maximized.
    write("main\t10\t20\t800\t600\t1\r");
    EXPECT_EQ(remembered_frame_in(dir_, "main"), (RememberedFrame{10, 20, 800, 600, false}));
    write("main\t10\t20\t800\t600\t1\n\xff\n");
    EXPECT_EQ(remembered_frame_in(dir_, "main"), std::nullopt) << "not UTF-8: no lines";
}

// A save drops each valid line of its key, keeps all others in their order and puts the new line
// last. Lines that do not parse are kept even under the same key, since they are not recognised as
// that key's frame. In "both duplicates go", the two `main` lines leave, "x\ty" stays and the new
// line follows it. Line endings come out as a single line feed, also after a last line that had
// none.
TEST_F(FramesFile, SaveKeepsOtherLinesAndReplacesTheKeys) {
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"no file", "", "main\t10\t20\t1040\t860\t0\n"},
        {"five fields stay", "main\t10\t20\t800\t600\n", "main\t10\t20\t800\t600\nmain\t10\t20\t1040\t860\t0\n"},
        {"both duplicates go", "main\t1\t1\t1\t1\t1\nx\ty\nmain\t2\t2\t2\t2\t0\n",
         "x\ty\nmain\t10\t20\t1040\t860\t0\n"},
        {"CRLF rewritten", "a\t1\t2\t3\t4\t0\r\nmain\t1\t1\t1\t1\t1\r\n",
         "a\t1\t2\t3\t4\t0\nmain\t10\t20\t1040\t860\t0\n"},
        {"invalid width kept", "main\t1\t1\t0\t1\t1\n", "main\t1\t1\t0\t1\t1\nmain\t10\t20\t1040\t860\t0\n"},
        {"last line without LF", "b\t1\t2\t3\t4\t1", "b\t1\t2\t3\t4\t1\nmain\t10\t20\t1040\t860\t0\n"},
        {"stray CR stays", "a\rb\n\n", "a\rb\n\nmain\t10\t20\t1040\t860\t0\n"},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        // Removes what the previous case left, so that an empty `before` means no file at all and
        // not an empty file.
        fs::remove(file(), ec);
        if (!c.before.empty()) write(c.before);
        save_window_frame_in(dir_, "main", RememberedFrame{10, 20, 1040, 860, false});
        EXPECT_EQ(read(), c.after) << c.name;
    }
}

// A window laid out at no size (or a caller's frame of a negative one) writes
// a line no read accepts: it would push out the key's last good frame, and as
// such lines are kept, every later save of it would add one more. A size no
// restore applies (not a number, too large) would push it out just the same.
TEST_F(FramesFile, AFrameWithoutASizeLeavesTheFileAsItIs) {
    const std::string before = "main\t10\t20\t800\t600\t1\nother\t1\t2\t3\t4\t0\n";
    // Two cases slip past a careless check: -0.0 compares equal to zero, so testing the sign is
    // not enough, and NaN makes every ordered comparison false, so a test for "zero or less" alone
    // would let it through.
    const struct {
        const char* name;
        RememberedFrame frame;
    } cases[] = {
        {"zero width", {10, 20, 0, 600, false}},
        {"zero height", {10, 20, 800, 0, false}},
        {"negative zero height", {10, 20, 800, -0.0, true}},
        {"negative width", {10, 20, -800, 600, false}},
        {"both zero", {0, 0, 0, 0, false}},
        {"width not a number", {10, 20, std::numeric_limits<double>::quiet_NaN(), 600, false}},
        {"infinite height", {10, 20, 800, std::numeric_limits<double>::infinity(), false}},
        {"wider than any window", {10, 20, kLargestWindowSide + 1, 600, false}},
    };
    for (const auto& c : cases) {
        write(before);
        // Repeating the save would also reveal a file that grows by one line each time, which a
        // single save could not tell from a one-off.
        for (int save = 0; save < 3; ++save) save_window_frame_in(dir_, "main", c.frame);
        EXPECT_EQ(read(), before) << c.name;
        EXPECT_EQ(remembered_frame_in(dir_, "main"), (RememberedFrame{10, 20, 800, 600, true})) << c.name;
    }
}

TEST_F(FramesFile, SaveCreatesTheFolderWithItsParents) {
    // Neither `a` nor `b` exists yet, so the save has to create both levels before it can write.
    const fs::path nested = dir_ / "a" / "b";
    save_window_frame_in(nested, "main", RememberedFrame{1, 2, 3, 4, true});
    EXPECT_EQ(read_file((nested / "vesk-windows.txt").string()), "main\t1\t2\t3\t4\t1\n");
    EXPECT_EQ(remembered_frame_in(nested, "main"), (RememberedFrame{1, 2, 3, 4, true}));
}

// Runs `attempt` where the folder's permissions hold: in this process, or,
// for root (whom no permission stops), in a child that first gives up root
// for the unprivileged user and group 65534, which then owns the folder.
// Answers what `attempt` found wrong, empty when nothing.
std::string without_root(const fs::path& folder, const std::function<std::string()>& attempt) {
    if (::geteuid() != 0) return attempt();
    constexpr uid_t kNobody = 65534;
    // The iterator visits what is inside the folder but not the folder itself, which is why that
    // gets its own chown afterwards. lchown changes a symbolic link and not the file it points to,
    // so nothing outside the folder changes owner.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return "cannot hand the folder over";
    if (::chown(folder.c_str(), kNobody, kNobody) != 0) return "cannot hand the folder over";
    // After fork the child works on its own copy of memory, so its answer has to travel through a
    // pipe. The log records it causes exist in the child alone too, which is why `attempt` must
    // check them itself and return its findings as text.
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child ends with _exit, so it neither returns into the running test nor runs the exit
    // handlers it inherited from the parent.
    if (child == 0) {
        ::close(out[0]);
        // The failure text stands until all three calls have worked. Their order matters: the
        // groups go first, while the process is still root, and the user last, because an
        // unprivileged user may no longer change groups. Setting the real, effective and saved ids
        // together leaves no way back to root.
        std::string found = "cannot give up root";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
            ::setresuid(kNobody, kNobody, kNobody) == 0)
            found = attempt();
        (void)!::write(out[1], found.data(), found.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string found;
    char chunk[512];
    // The parent has closed its own write end above, so read returns 0 once the child is gone.
    // With that end still open the loop would wait forever.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) found.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Waiting comes after reading: a child whose answer overfilled the pipe would block in write,
    // and a parent already waiting for its exit would never empty it.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that crashed may have written nothing, and an empty answer means success, so its
    // exit has to be checked separately.
    if (!WIFEXITED(status)) return "the unprivileged attempt did not finish";
    (void)::chown(folder.c_str(), 0, 0);
    return found;
}

TEST_F(FramesFile, AnUnwritableFolderKeepsTheOldFileAndLogsAtDebug) {
    write("main\t1\t1\t1\t1\t0\n");
    // Read and execute leave the old file reachable and readable; what fails is creating anything
    // new beside it.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    capture_logger().take();
    const std::string found = without_root(dir_, [this] {
        save_window_frame_in(dir_, "main", RememberedFrame{10, 20, 30, 40, false});
        const auto records = records_for("vesk_core::frames");
        if (records.size() != 1) return "records: " + std::to_string(records.size());
        // A lambda without a declared return type needs the same type from every return, so the
        // literals are wrapped in std::string.
        if (records[0].level != vesk_process::Level::Debug) return std::string("not at debug");
        // rfind with position 0 can match at the very start only, which makes this a test for a
        // prefix.
        if (records[0].message.rfind("remembered window frame not saved: ", 0) != 0) return records[0].message;
        if (records[0].message.find("Permission denied") == std::string::npos) return records[0].message;
        return std::string();
    });
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(found, "");
    EXPECT_EQ(read(), "main\t1\t1\t1\t1\t0\n");
}

TEST_F(FramesFile, AFailedReplaceKeepsTheOldFileAndLogsAtDebug) {
    // The lock beside the file cannot be taken when a folder stands there.
    write("main\t1\t1\t1\t1\t0\n");
    // Unlike a missing permission, this obstacle stops root as well, so the save can run in this
    // process and its records can be read here directly.
    fs::create_directory(dir_ / "vesk-windows.txt.lock");
    capture_logger().take();
    save_window_frame_in(dir_, "main", RememberedFrame{10, 20, 30, 40, false});
    EXPECT_EQ(read(), "main\t1\t1\t1\t1\t0\n");
    const auto records = records_for("vesk_core::frames");
    // ASSERT rather than EXPECT, because the next lines index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, vesk_process::Level::Debug);
    EXPECT_EQ(records[0].message.rfind("remembered window frame not saved: ", 0), 0u) << records[0].message;
}

// What is at the file's place but cannot be read still holds every other
// window's frame (a line an older version wrote, a stray byte): a save keeps
// it whole instead of replacing it with its one line, and both the save and
// the restore say why in one warn line.
TEST_F(FramesFile, AFileThatCannotBeReadIsKeptAndReported) {
    // The byte \xe9 opens a three-byte UTF-8 sequence, and the dot after it cannot continue one,
    // so the text is invalid although the lines around it are well formed.
    const std::string lines = "main\t1\t1\t1\t1\t0\ncaf\xe9.txt\t2\t2\t2\t2\t0\nother\t3\t3\t3\t3\t1\n";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string cause;
    } cases[] = {
        {"not UTF-8", [&] { write(lines); }, "is not valid UTF-8"},
        {"over 16 MiB",
         [&] {
             // The resize pads with zero bytes to 16777217, one more than 16 MiB. The text still
             // holds the bad byte, yet the expected cause is the size, so the size has to be
             // judged before the encoding.
             write(lines);
             fs::resize_file(file(), (16u << 20) + 1);
         },
         "is larger than"},
        {"a folder", [&] { fs::create_directory(file()); }, "is not a regular file"},
    };
    // Answers an empty string when there is exactly one record, at warn, that starts with `prefix`
    // and names both the file and the cause. Otherwise it returns what it found instead, so the
    // failed comparison prints it.
    auto one_warning = [&](const std::string& prefix, const std::string& cause) {
        const auto records = records_for("vesk_core::frames");
        if (records.size() != 1) return "records: " + std::to_string(records.size());
        const std::string& message = records[0].message;
        if (records[0].level != vesk_process::Level::Warn) return "not at warn: " + message;
        if (message.rfind(prefix, 0) != 0 || message.find(file().string()) == std::string::npos ||
            message.find(cause) == std::string::npos)
            return message;
        return std::string();
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove_all(file(), ec);
        c.make();
        const bool folder = fs::is_directory(file());
        // A folder has no meaningful file size and cannot be read as text, so for that case the
        // later check is simply that the folder still stands.
        const std::uintmax_t size = folder ? 0 : fs::file_size(file());
        // Comparing the first bytes is enough for the padded file, whose total size is checked
        // separately.
        const std::string head = folder ? std::string() : read().substr(0, lines.size());

        capture_logger().take();
        save_window_frame_in(dir_, "main", RememberedFrame{10, 20, 30, 40, false});
        EXPECT_EQ(one_warning("remembered window frame not saved: ", c.cause), "") << c.name;
        if (folder) {
            EXPECT_TRUE(fs::is_directory(file())) << c.name;
        } else {
            EXPECT_EQ(fs::file_size(file()), size) << c.name;
            EXPECT_EQ(read().substr(0, lines.size()), head) << c.name;
        }

        EXPECT_EQ(remembered_frame_in(dir_, "other"), std::nullopt) << c.name;
        // Exactly one record is expected again with no take() in between, so this relies on
        // records_for emptying the log as it reads.
        EXPECT_EQ(one_warning("remembered window frames not read: ", c.cause), "") << c.name;
    }

    // A file its owner may not read is kept too.
    std::error_code ec;
    // The last case left a folder at the file's place, which must go before a file can be written
    // there.
    fs::remove_all(file(), ec);
    write("main\t1\t1\t1\t1\t0\nother\t3\t3\t3\t3\t1\n");
    // The folder stays writable, so replacing the file would still succeed. What has to hold the
    // save back is the failed read.
    fs::permissions(file(), fs::perms::none);
    capture_logger().take();
    const std::string found = without_root(dir_, [&] {
        save_window_frame_in(dir_, "main", RememberedFrame{10, 20, 30, 40, false});
        return one_warning("remembered window frame not saved: ", "Permission denied");
    });
    // Without this, an ordinary user's read() below could not open the file to compare it.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(found, "");
    EXPECT_EQ(read(), "main\t1\t1\t1\t1\t0\nother\t3\t3\t3\t3\t1\n");
}

// A file its owner saved in an editor that writes a byte-order mark: the
// mark stood before the first key, so that window never found its frame.
TEST_F(FramesFile, AByteOrderMarkBeforeTheFirstKeyIsNoPartOfIt) {
    write("\xEF\xBB\xBFmain\t10\t20\t300\t400\t1\r\nother\t3\t3\t3\t3\t0\r\n");
    EXPECT_EQ(remembered_frame_in(dir_, "main"), (RememberedFrame{10, 20, 300, 400, true}));
    EXPECT_EQ(remembered_frame_in(dir_, "other"), (RememberedFrame{3, 3, 3, 3, false}));
    // The save must recognise the marked first line as `main` and drop it. The mark goes with it,
    // and the kept line loses its carriage return.
    save_window_frame_in(dir_, "main", RememberedFrame{1, 2, 30, 40, false});
    EXPECT_EQ(read(), "other\t3\t3\t3\t3\t0\nmain\t1\t2\t30\t40\t0\n");
}

TEST_F(FramesFile, KeysThatCouldNotBeReadBackAreRefused) {
    // A key that is not UTF-8 (a document's file name, say) is refused too:
    // its line would make the whole file unreadable, every other window
    // would forget its frame and the next save would drop their lines. So
    // is one that begins with a byte-order mark, which the reader takes for
    // an editor's on the first line.
    write("main\t1\t1\t1\t1\t0\n");
    // The long key contains a complete valid line: written as it stands, it would add one more
    // frame for `main`. "\xc3" is the first byte of a two-byte sequence with nothing after it.
    for (const char* key :
         {"a\tb", "a\nb", "a\rb", "main\t1\t1\t1\t1\t0\nmain", "caf\xe9.txt", "\xc3", "\xEF\xBB\xBFmain"}) {
        capture_logger().take();
        save_window_frame_in(dir_, key, RememberedFrame{5, 5, 5, 5, false});
        EXPECT_EQ(read(), "main\t1\t1\t1\t1\t0\n") << "nothing written";
        EXPECT_EQ(remembered_frame_in(dir_, key), std::nullopt);
        EXPECT_EQ(remembered_frame_in(dir_, "main"), (RememberedFrame{1, 1, 1, 1, false}));
        const auto records = records_for("vesk_core::frames");
        // One record comes from the save and one from the lookup of the refused key; the lookup of
        // "main" in between adds none.
        ASSERT_EQ(records.size(), 2u) << "one per call";
        EXPECT_EQ(records[0].level, vesk_process::Level::Warn);
    }
}

// A writer killed at any moment leaves the old or the new file, whole.
TEST_F(FramesFile, AKilledWriterLeavesACompleteFile) {
    std::string old_text;
    for (int i = 0; i < 300; ++i) old_text += fmt::format("key{}\t{}\t2\t3\t4\t0\n", i, i);
    // Drops the first line, which is that of key0, and puts its replacement last, as a save does.
    // Saving again removes that line and appends the same one, so however many saves the child
    // completes, two texts are possible in all.
    const std::string new_text = old_text.substr(old_text.find('\n') + 1) + "key0\t7\t8\t9\t10\t1\n";
    for (int round = 0; round < 12; ++round) {
        write(old_text);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child has no way out of this loop; the parent's SIGKILL ends it.
            for (;;) save_window_frame_in(dir_, "key0", RememberedFrame{7, 8, 9, 10, true});
        }
        // The delay grows from 0 to 7700 microseconds over the twelve rounds, so the kill falls at
        // different points of the child's work.
        usleep(static_cast<useconds_t>(round * 700));
        kill(child, SIGKILL);
        int status = 0;
        // The file is read once the child is really gone, so no save can still be changing it.
        waitpid(child, &status, 0);
        const std::string text = read();
        EXPECT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size() << " bytes";
    }
}

TEST(FrameRestorePlan, OverlapAndSafeValues) {
    const std::vector<Rect> one{{0, 0, 1920, 1080}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Origin and size are judged separately, so a bad one does not cost the other. The origin
    // needs enough of the window on a monitor: at x 1880, 1920 - 1880 = 40 is too little, while
    // 1856 leaves 64 and is kept; at y 1049, 1080 - 1049 = 31 is too little and 32 is enough.
    // Without monitors, or with edges that are not numbers, there is nothing to compare with and
    // the origin stays. Each side may be 32767 at most.
    const struct {
        const char* name;
        RememberedFrame frame;
        std::vector<Rect> monitors;
        std::optional<Point> origin;
        std::optional<Size> size;
    } cases[] = {
        {"on screen", {10, 20, 800, 600, true}, one, Point{10, 20}, Size{800, 600}},
        {"overlap 40", {1880, 20, 800, 600, false}, one, std::nullopt, Size{800, 600}},
        {"overlap 64", {1856, 20, 800, 600, false}, one, Point{1856, 20}, Size{800, 600}},
        {"vertical 31", {10, 1049, 800, 600, false}, one, std::nullopt, Size{800, 600}},
        {"vertical 32", {10, 1048, 800, 600, false}, one, Point{10, 1048}, Size{800, 600}},
        {"no monitor", {-5000, -5000, 800, 600, false}, {}, Point{-5000, -5000}, Size{800, 600}},
        {"second monitor", {2000, 0, 800, 600, false}, {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}},
         Point{2000, 0}, Size{800, 600}},
        {"monitor edges not numbers", {10, 20, 800, 600, false}, {{nan, nan, nan, nan}}, Point{10, 20},
         Size{800, 600}},
        {"nan size", {10, 20, nan, 600, false}, {}, Point{10, 20}, std::nullopt},
        {"huge size", {10, 20, inf, 600, false}, {}, Point{10, 20}, std::nullopt},
        {"32767 allowed", {10, 20, 32767, 32767, false}, {}, Point{10, 20}, Size{32767, 32767}},
        {"32768 refused", {10, 20, 32768, 600, false}, {}, Point{10, 20}, std::nullopt},
        {"nan origin", {nan, 20, 800, 600, false}, {}, std::nullopt, Size{800, 600}},
    };
    for (const auto& c : cases) {
        const FrameRestore plan = plan_frame_restore(c.frame, c.monitors);
        EXPECT_EQ(plan.origin, c.origin) << c.name;
        EXPECT_EQ(plan.size, c.size) << c.name;
        EXPECT_EQ(plan.maximized, c.frame.maximized) << c.name;
    }
}

}  // namespace
}  // namespace vesk_core::testing
