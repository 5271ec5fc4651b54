// What `run` reads once per process, each case in a child of its own.
#include <filesystem>
#include <fstream>

#include "display_support.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;

// What one finished child left behind: the lines it printed, in order, and its exit status. The
// status stays -1 until run_child fills it in, so a test can't mistake an unfilled record for a
// successful run.
struct ChildRun {
    std::vector<std::string> lines;
    int status = -1;

    // Returns the rest of the first line that starts with the prefix and one space: "MOUNT 480
    // 593" gives "480 593" for "MOUNT". The added space keeps "MOUNT" from matching "MOUNTS 1". A
    // prefix that no line carries gives nullopt, which compares unequal to every expected text, so
    // a missing line fails the check.
    std::optional<std::string> value(std::string_view prefix) const {
        for (const std::string& line : lines)
            if (line.rfind(std::string(prefix) + " ", 0) == 0) return line.substr(prefix.size() + 1);
        return std::nullopt;
    }
    // Unlike value(), this adds no space after the prefix, so "MOUNT" would count "MOUNTS 1" as
    // well. Tests that mean the one word pass "MOUNT " with the space, while "LOG WARN" or "LOG "
    // deliberately counts a whole family of lines.
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }
};

// Runs a child to its end and collects everything it said. It suits children that end by
// themselves; a test that needs an instance to stay up while others start creates a Child
// directly.
ChildRun run_child(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{VESK_GTK_CHILD, "run"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Some names in this list, such as VESK_THEME, are also set through `env` by the tests below,
    // and the value from `env` is the one the child has to see.
    Child child(argv, env, {"VESK_CAPTURE_SCALE", "VESK_APP_ID", "VESK_THEME", "VESK_SCRIPT", "VESK_GRESOURCE",
                            "VESK_FONT_ROOT"});
    ChildRun run;
    // The output is read to its end before the exit status is collected. The other way round, a
    // child that prints more than a pipe holds could block on its writing while the test waits for
    // it to exit.
    run.lines = child.all_lines();
    run.status = child.wait();
    return run;
}

// The baseline for the other cases: no arguments and no settings. It runs under the built-in id,
// so it needs that name to be free on the session bus; the tests that run two processes at once
// use ids of their own to stay out of its way.
TEST(RunChild, PlainStart) {
    ChildRun run = run_child({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.value("MOUNT"), "480 593");
    EXPECT_EQ(run.value("DEFAULT"), "480 640");
    EXPECT_EQ(run.value("MOUNTS"), "1") << "a second activation mounts nothing";
    EXPECT_EQ(run.value("APPID"), "dev.vesk.App");
    EXPECT_EQ(run.value("ANIMATIONS"), "1");
    EXPECT_EQ(run.count("EVENT app 50 7"), 1u) << "shutdown reports the final phase once";
    EXPECT_EQ(run.count("LOG DEBUG vesk_toolkit_gtk gtk: open request"), 0u);
    EXPECT_EQ(run.count("RETURNED"), 1u);
    EXPECT_EQ(run.count("LOG INFO vesk_toolkit_gtk dev.vesk.App is already running"), 0u);
    // The prefix stops at the level, so a warning from whatever source fails the plain start, not
    // just one from the toolkit.
    EXPECT_EQ(run.count("LOG WARN"), 0u);
    EXPECT_EQ(run.count("LOG ERROR"), 0u);
}

// The id an application configures is its bus name, its window's class and
// its windows' icon; VESK_APP_ID still wins, and an application that sets
// none (or an invalid one) keeps the built-in id, the program's class and
// no icon.
TEST(RunChild, ConfiguredIdNamesTheApplicationAndItsWindow) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* app_id;
        const char* icon;
        // Set when the class must match exactly. With nullopt the class is the program's own,
        // whose name depends on the build, so the test asks only that the application id does not
        // appear in it.
        std::optional<std::string> window_class;
    };
    const Case cases[] = {
        {{}, "dev.vesk.App", "NONE", std::nullopt},
        {{{"CHILD_CONFIGURED_APP_ID", "org.example.Own"}}, "org.example.Own", "org.example.Own",
         "org.example.Own org.example.Own"},
        {{{"CHILD_CONFIGURED_APP_ID", "org.example.Own"}, {"VESK_APP_ID", "dev.vesk.Tested"}}, "dev.vesk.Tested",
         "dev.vesk.Tested", "dev.vesk.Tested dev.vesk.Tested"},
        {{{"CHILD_CONFIGURED_APP_ID", "not an id!"}}, "dev.vesk.App", "NONE", std::nullopt},
    };
    for (const Case& c : cases) {
        ChildRun run = run_child({}, c.env);
        // The map is sorted by key, so begin() is CHILD_CONFIGURED_APP_ID even in the case that
        // sets VESK_APP_ID too; that case is labelled "org.example.Own" like the one before it.
        // The check for the refused id below relies on this label being the configured id.
        const std::string label = c.env.empty() ? "none" : c.env.begin()->second;
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.value("APPID"), c.app_id) << label;
        EXPECT_EQ(run.value("ICON"), c.icon) << label;
        const std::optional<std::string> window_class = run.value("WM_CLASS");
        ASSERT_TRUE(window_class) << label;
        // WM_CLASS holds two names, the instance and the class, and a configured id fills both,
        // hence the doubled text in the table.
        if (c.window_class) EXPECT_EQ(*window_class, *c.window_class) << label;
        else EXPECT_EQ(window_class->find(c.app_id), std::string::npos) << label << ": " << *window_class;
        // A configured id GApplication refuses is said so, once.
        const bool refused = label == "not an id!";
        // The total is checked as well as the wording below: together they show that the one
        // warning logged is the one about the id.
        EXPECT_EQ(run.count("LOG WARN"), refused ? 1u : 0u) << label;
        if (refused) {
            EXPECT_EQ(run.count("LOG WARN vesk_toolkit_gtk the application id \"not an id!\" is not a valid"), 1u)
                << label;
        }
    }
}

// A scale that is accepted changes the sizes from 480 593 and 480 640 to 480 640 and 480 687; one
// that is refused leaves those of a plain start. Blanks around the number are allowed, while 4.01,
// "nan" and "abc" are refused. The sizes show whether a scale was taken, not which: 2 and 0.5 give
// the same pair.
TEST(RunChild, CaptureScale) {
    struct Case {
        const char* value;
        const char* mount;
        const char* default_size;
    };
    const Case cases[] = {
        {"2", "480 640", "480 687"},
        {" 0.5 ", "480 640", "480 687"},
        {"4.01", "480 593", "480 640"},
        {"nan", "480 593", "480 640"},
        {"abc", "480 593", "480 640"},
    };
    for (const Case& c : cases) {
        ChildRun run = run_child({}, {{"VESK_CAPTURE_SCALE", c.value}});
        EXPECT_EQ(run.status, 0) << c.value;
        EXPECT_EQ(run.value("MOUNT"), c.mount) << c.value;
        EXPECT_EQ(run.value("DEFAULT"), c.default_size) << c.value;
    }
}

TEST(RunChild, CommandLineDocumentsReachOpen) {
    // The process id in the name keeps test programs that run at the same time from sharing, and
    // deleting, one file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("vesk-gtk-open-" + std::to_string(::getpid()) + ".txt");
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before the child starts.
    std::ofstream(file) << "x";
    ChildRun run = run_child({"--vesk-open-url", "https://example.invalid/a", file.string()});
    std::filesystem::remove(file);
    EXPECT_EQ(run.status, 0);
    auto opened = run.value("LOG DEBUG vesk_toolkit_gtk gtk: open request");
    ASSERT_TRUE(opened) << "GTK did not answer the documents with \"open\"";
    EXPECT_EQ(*opened, "[\"https://example.invalid/a\", \"file://" + file.string() + "\"]");
    EXPECT_EQ(run.value("MOUNTS"), "1");
}

// The open request's line shows what a link carries, one line however the
// link is made.
TEST(RunChild, OpenRequestLineEscapesControlCharacters) {
    // The newline, DEL and carriage return must come out as the visible text \x0a, \x7f and \x0d,
    // and the quotes with a backslash, so that the quotes around each entry still mark where it
    // ends.
    ChildRun run = run_child({"--vesk-open-url", "vesk://a\nWARN forged\x7f\r", "--vesk-open-url", "vesk://\"q\""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.value("LOG DEBUG vesk_toolkit_gtk gtk: open request"),
              "[\"vesk://a\\x0aWARN forged\\x7f\\x0d\", \"vesk://\\\"q\\\"\"]");
    // Had the newline been written raw, the rest of the link would have begun a line of its own,
    // and this prefix would have found it.
    EXPECT_EQ(run.count("WARN forged"), 0u);
}

// A file on another computer is not opened as the local file of that path.
TEST(RunChild, FileUrisOfOtherHostsAreNotOpenedHere) {
    // "localhost" names this machine, so that URI is kept and reaches "open" without its host. The
    // other one is dropped from the request with a warning, and the rest of the command line still
    // goes through. The test creates no such file: the host decides here.
    ChildRun run = run_child({"file://elsewhere.example/srv/report.txt", "file://localhost/srv/report.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.value("LOG DEBUG vesk_toolkit_gtk gtk: open request"), "[\"file:///srv/report.txt\"]");
    EXPECT_EQ(run.count("LOG WARN vesk_toolkit_gtk not opening file://elsewhere.example/srv/report.txt: it names a "
                        "file on another computer (elsewhere.example)"),
              1u);
    // With its sole document refused there is nothing to open, so no open request is made, yet the
    // application still starts and shows its window.
    ChildRun only_remote = run_child({"file://elsewhere.example/srv/report.txt"});
    EXPECT_EQ(only_remote.count("LOG DEBUG vesk_toolkit_gtk gtk: open request"), 0u);
    EXPECT_EQ(only_remote.value("MOUNTS"), "1");
}

// Relative names reach "open" as the files of the folder they were named
// in, whatever GLib would read into them.
TEST(RunChild, RelativeDocumentsOpenTheFilesOfTheStartingFolder) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and `dir` is
    // copied from it after the call.
    char pattern[] = "/tmp/vesk-gtk-relative-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Each name invites a misreading: "notes:" looks like a URL scheme, "-x" like an option, and
    // the space has to be written as %20 in a URI.
    for (const char* name : {"notes:draft.txt", "-x", "plain file.txt"}) std::ofstream(dir + "/" + name) << "x";
    const struct {
        std::vector<std::string> args;
        std::string opened;
    } cases[] = {
        {{"notes:draft.txt"}, "[\"file://" + dir + "/notes:draft.txt\"]"},
        {{"--vesk-open-files", "-x"}, "[\"file://" + dir + "/-x\"]"},
        {{"--vesk-open-file", "-x", "plain file.txt"},
         "[\"file://" + dir + "/-x\", \"file://" + dir + "/plain%20file.txt\"]"},
        {{"--vesk-open-file", "", "--vesk-open-files", "", "plain file.txt"},
         "[\"file://" + dir + "/plain%20file.txt\"]"},
    };
    for (const auto& c : cases) {
        ChildRun run = run_child(c.args, {{"CHILD_WORKING_DIRECTORY", dir}});
        EXPECT_EQ(run.status, 0) << c.args.front();
        EXPECT_EQ(run.value("LOG DEBUG vesk_toolkit_gtk gtk: open request"), c.opened) << c.args.front();
    }
    std::filesystem::remove_all(dir);
}

// A second start hands its documents to the running instance: files named
// relative to the second start's folder, not the first's, and links as they
// were given.
TEST(RunChild, ASecondStartHandsItsDocumentsToTheFirst) {
    char pattern[] = "/tmp/vesk-gtk-second-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Both folders get files of the same names. A name resolved against the wrong folder would
    // therefore still find a file, and the folder in the reported URI is what tells the two apart.
    std::filesystem::create_directory(dir + "/first");
    std::filesystem::create_directory(dir + "/second");
    // The byte \xe9 alone is not valid UTF-8, but a file name may hold it; it has to survive the
    // hand-over and come out as %E9.
    for (const char* name : {"notes:draft.txt", "plain file.txt", "caf\xe9.txt"}) {
        std::ofstream(dir + "/second/" + name) << "x";
        std::ofstream(dir + "/first/" + name) << "x";
    }
    const std::map<std::string, std::string> env{{"VESK_APP_ID", "dev.vesk.SecondStart"},
                                                 {"CHILD_KEEP_RUNNING", "1"},
                                                 {"CHILD_WORKING_DIRECTORY", dir + "/first"}};
    Child first({VESK_GTK_CHILD, "run"}, env, {"VESK_CAPTURE_SCALE", "VESK_THEME", "VESK_SCRIPT"});
    // Wait until the first instance has its window. Started earlier, the second could take the bus
    // name itself and become the instance that keeps running.
    ASSERT_TRUE(first.wait_for("MOUNT ")) << "the first instance did not start";
    const std::string second = "file://" + dir + "/second/";
    const struct {
        std::vector<std::string> args;
        std::string opened;
    } cases[] = {
        {{"plain file.txt", "caf\xe9.txt"}, "[\"" + second + "plain%20file.txt\", \"" + second + "caf%E9.txt\"]"},
        {{"notes:draft.txt"}, "[\"" + second + "notes:draft.txt\"]"},
        {{"--vesk-open-url", "vesk://trip?from=caf\xe9"}, "[\"vesk://trip?from=caf%E9\"]"},
        {{"vesk://city-3/#top"}, "[\"vesk://city-3/#top\"]"},
    };
    for (const auto& c : cases) {
        ChildRun run = run_child(c.args, {{"VESK_APP_ID", "dev.vesk.SecondStart"},
                                          {"CHILD_WORKING_DIRECTORY", dir + "/second"}});
        EXPECT_EQ(run.status, 0) << c.args.back();
        EXPECT_EQ(run.value("MOUNTS"), "0") << c.args.back() << ": the second start showed a window of its own";
        EXPECT_EQ(run.count("LOG INFO vesk_toolkit_gtk dev.vesk.SecondStart is already running: this start was "
                            "handed to it and ends here"),
                  1u)
            << c.args.back() << ": the second start ended without saying why";
        // The first instance is still running, so its output can't be read to the end; the test
        // waits for the one line this hand-over causes. The line comes back whole, and the prefix
        // is cut off before comparing.
        std::optional<std::string> line = first.wait_for("LOG DEBUG vesk_toolkit_gtk gtk: open request ");
        ASSERT_TRUE(line) << c.args.back() << ": the first instance heard of no documents";
        EXPECT_EQ(line->substr(std::string_view("LOG DEBUG vesk_toolkit_gtk gtk: open request ").size()), c.opened)
            << c.args.back();
    }
    // The first instance works inside `dir`, so it is stopped before the folder is removed.
    first.stop();
    std::filesystem::remove_all(dir);
}

// Where no display opens, the start says which display it had and ends as a
// failure before anything starts up; a start that only hands itself to a
// running copy needs none and still does.
TEST(RunChild, AStartWithoutADisplaySaysSoUnlessACopyRuns) {
    const std::string id = "dev.vesk.NoDisplay";
    // GDK_BACKEND limits GTK to X11, and DISPLAY names a server that is expected not to exist. The
    // error must repeat both values, so changing them here means changing the expected message.
    const std::map<std::string, std::string> no_display{
        {"VESK_APP_ID", id}, {"GDK_BACKEND", "x11"}, {"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}};
    ChildRun alone = run_child({}, no_display);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.count("LOG ERROR vesk_toolkit_gtk " + id +
                          " cannot start without a display: none could be opened (DISPLAY=:4093) with GDK_BACKEND=x11"),
              1u)
        << ::testing::PrintToString(alone.lines);
    // The error is the whole log: nothing else got far enough to write a line.
    EXPECT_EQ(alone.count("LOG "), 1u) << ::testing::PrintToString(alone.lines);
    EXPECT_EQ(alone.count("MOUNT "), 0u);
    EXPECT_EQ(alone.count("RETURNED"), 0u);

    // This copy has a display and the same id, so the start without one finds it on the bus, hands
    // itself over and ends with status 0.
    Child first({VESK_GTK_CHILD, "run"}, {{"VESK_APP_ID", id}, {"CHILD_KEEP_RUNNING", "1"}},
                {"VESK_CAPTURE_SCALE", "VESK_THEME", "VESK_SCRIPT"});
    ASSERT_TRUE(first.wait_for("MOUNT ")) << "the first instance did not start";
    ChildRun handed = run_child({}, no_display);
    first.stop();
    EXPECT_EQ(handed.status, 0) << ::testing::PrintToString(handed.lines);
    EXPECT_EQ(handed.count("LOG INFO vesk_toolkit_gtk " + id + " is already running"), 1u)
        << ::testing::PrintToString(handed.lines);
    EXPECT_EQ(handed.count("LOG ERROR"), 0u) << ::testing::PrintToString(handed.lines);
}

// A name on the bus held by a program that does not answer as a running
// copy of the application (a copy that hangs, another program with the same
// id): the start can neither run nor hand itself over, and says why instead
// of ending as if it had been handed over.
TEST(RunChild, AStartWhoseNameIsHeldByAnotherProgramSaysWhy) {
    // The test itself plays the other program: it owns the name on the session bus the child uses,
    // but exports no application object there, so the child's attempt to hand itself over gets no
    // proper answer.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    // Calls a method of the bus daemon that takes a name and answers with a number. A failed call
    // gives 0, which ReleaseName does not use as an answer, so it can't pass for a success. The
    // call takes over the floating arguments; the reply is released here.
    auto bus_daemon = [bus](const char* method) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            g_variant_new("(s)", "dev.vesk.Taken"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 code = 0;
        if (reply != nullptr) {
            g_variant_get(reply, "(u)", &code);
            g_variant_unref(reply);
        }
        return code;
    };
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "dev.vesk.Taken", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    g_variant_unref(owned);

    ChildRun run = run_child({}, {{"VESK_APP_ID", "dev.vesk.Taken"}});
    EXPECT_EQ(run.status, 1) << "a start that did not happen ended as a success";
    EXPECT_EQ(run.count("MOUNT "), 0u);
    EXPECT_EQ(run.count("LOG ERROR vesk_toolkit_gtk dev.vesk.Taken did not start: another program holds its "
                        "name on the session bus"),
              1u);
    EXPECT_EQ(run.count("LOG INFO vesk_toolkit_gtk dev.vesk.Taken is already running"), 0u);
    // The daemon answers 1 when the caller owned the name and gave it up, which also confirms that
    // the test still held it while the child tried to start.
    EXPECT_EQ(bus_daemon("ReleaseName"), 1u);
    g_object_unref(bus);
}

// Settings that can't be used must not stop the start: each case still ends with status 0 and
// mounts once. A missing or unreadable resource bundle and an absent font folder pass without a
// warning; a refused id and a broken font are each reported once.
TEST(RunChild, JunkEnvironmentFallsBack) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vesk-gtk-junk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "fonts");
    std::ofstream(dir / "fonts" / "Broken.ttf") << "not a font at all";
    std::ofstream(dir / "bundle.gresource") << "not a resource bundle";
    struct Case {
        std::map<std::string, std::string> env;
        const char* app_id;
        std::size_t warnings = 0;
    };
    const Case cases[] = {
        // An id GApplication refuses is said so, once.
        {{{"VESK_APP_ID", "not an id!"}}, "dev.vesk.App", 1},
        {{{"VESK_APP_ID", ""}}, "dev.vesk.App"},
        {{{"VESK_APP_ID", "dev.vesk.Tested"}}, "dev.vesk.Tested"},
        {{{"VESK_GRESOURCE", (dir / "missing.gresource").string()}}, "dev.vesk.App"},
        {{{"VESK_GRESOURCE", (dir / "bundle.gresource").string()}}, "dev.vesk.App"},
        // The broken font is handed to fontconfig, which refuses it.
        {{{"VESK_FONT_ROOT", (dir / "fonts").string()}}, "dev.vesk.App", 1},
        {{{"VESK_FONT_ROOT", (dir / "absent").string()}}, "dev.vesk.App"},
    };
    for (const Case& c : cases) {
        ChildRun run = run_child({}, c.env);
        // Each case sets a single variable, so the first entry is the whole setting and also tells
        // the checks below which warning to expect.
        const std::string label = c.env.begin()->first + "=" + c.env.begin()->second;
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.value("APPID"), c.app_id) << label;
        EXPECT_EQ(run.value("MOUNTS"), "1") << label;
        EXPECT_EQ(run.count("LOG WARN"), c.warnings) << label;
        if (c.env.begin()->first == "VESK_APP_ID" && c.warnings != 0) {
            EXPECT_EQ(run.count("LOG WARN vesk_toolkit_gtk VESK_APP_ID \"not an id!\" is not a valid application id"), 1u)
                << label;
        } else if (c.warnings != 0) {
            EXPECT_EQ(run.count("LOG WARN vesk_toolkit_gtk could not register bundled font " +
                                (dir / "fonts" / "Broken.ttf").string()),
                      1u)
                << label;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(RunChild, ThemeAndScriptedRuns) {
    ChildRun dark = run_child({}, {{"VESK_THEME", "dark"}});
    EXPECT_EQ(dark.value("DARK"), "1");
    ChildRun light = run_child({}, {{"VESK_THEME", "light"}});
    EXPECT_EQ(light.value("DARK"), "0");
    ChildRun capitalised = run_child({}, {{"VESK_THEME", "Dark"}});
    EXPECT_EQ(capitalised.value("DARK"), "0") << "only the exact \"dark\" forces the scheme";
    struct Case {
        const char* script;
        const char* animations;         // after start-up
        const char* system_animations;  // after the desktop turned them on
        const char* reduce;
    };
    // Both file-like and plain values of VESK_SCRIPT turn animations off, and they stay off when
    // the desktop turns them on afterwards. REDUCE is 0 throughout, so a scripted run is not taken
    // for a user's wish for less motion.
    for (const Case& c : {Case{"steps.json", "0", "0", "0"}, Case{"1", "0", "0", "0"}, Case{"", "1", "1", "0"}}) {
        ChildRun run = run_child({}, {{"VESK_SCRIPT", c.script}});
        EXPECT_EQ(run.value("ANIMATIONS"), c.animations) << c.script;
        EXPECT_EQ(run.value("SYSTEM_ANIMATIONS"), c.system_animations) << c.script;
        EXPECT_EQ(run.value("REDUCE"), c.reduce) << c.script;
        EXPECT_EQ(run.value("REFRESHES"), "1") << c.script;
    }
}

// Nothing stops this child: after its window has painted it has to end by itself with status 0, or
// wait() does not return a success.
TEST(RunChild, FrameworkWindowPaints) {
    Child child({VESK_GTK_CHILD, "framework"});
    auto painted = child.wait_for("PAINTED");
    ASSERT_TRUE(painted) << "the framework's window never painted";
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
