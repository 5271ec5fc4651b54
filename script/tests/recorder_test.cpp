// The recorder of user actions over a mock tree and a real file: the
// steps each kind of event records, the merges and the route replacement,
// the file byte for byte, the lines on standard error, secure entries, the
// revision count, and a file that stays whole when the process is killed.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/core/core_state.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/toolkit/mock_tree.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/script/executor.h"
#include "vesk/script/record/recorder.h"
#include "vesk/testing/file_size_limit.h"

namespace vesk_script {
namespace {

namespace event = vesk_core::event;
namespace ops = vesk_script_protocol::ops;
using vesk_core::NodeEvent;
using vesk_core::NodeId;
using vesk_script_protocol::Step;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        vesk_core::reset_core_state();
        reset_recorder();
        const vesk_core::MockTreeHandles handles = vesk_core::install_mock_tree();
        mock_ = handles.mock;
        tree_ = handles.tree;
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("recorder-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = folder_ / "recording.yaml";
    }
    void TearDown() override {
        reset_recorder();
        vesk_core::reset_core_state();
        std::filesystem::remove_all(folder_);
    }

    // A node with an element id and, when given, an accessibility label.
    NodeId element(const std::string& id, std::optional<std::string> label = std::nullopt,
                   std::string_view kind = "vesk.box") {
        const NodeId node = vesk_core::add_native_node(tree_->main_root(), kind, {}, {});
        mock_->set_natural_size(tree_->native_view(node), vesk_core::Size{100, 40});
        vesk_core::tree_assign_element_id(node, id);
        if (label) {
            vesk_core::AccessibilityRecord record;
            record.label = label;
            tree_->set_accessibility(node, record);
        }
        tree_->request_layout();
        tree_->layout();
        return node;
    }

    static void post(NodeId node, NodeEvent e) { vesk_core::post_event(node, std::move(e)); }
    // What a person's press gives: the activation, then the tap gesture.
    static void press(NodeId node) {
        post(node, NodeEvent(event::Activated{}));
        post(node, NodeEvent(event::Tap{50, 20}));
    }

    std::string file() const { return read_file(path_); }

    vesk_core::MockToolkit* mock_ = nullptr;
    vesk_core::Tree* tree_ = nullptr;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

TEST_F(RecorderTest, InstallWritesTheEmptyDocumentAndCountsOneRevision) {
    EXPECT_FALSE(recording_signal().get_untracked());
    recorder_install(path_);
    EXPECT_EQ(file(), "flow: []\n");
    EXPECT_TRUE(recording_signal().get_untracked());
    EXPECT_EQ(recording_revision_signal().get_untracked(), 1u);
    // Nothing is left beside the file but its lock.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"recording.yaml", "recording.yaml.lock"}));
}

TEST_F(RecorderTest, AnAttachedTextSignalFollowsTheFile) {
    const NodeId button = element("b", "Book");
    const vesk_reactive::Signal<std::string> text(std::string("before"));
    recorder_install(path_);
    // Attached while recording: the steps stay, the file is written again.
    begin_recording(path_, text);
    EXPECT_EQ(text.get_untracked(), "flow: []\n");
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.get_untracked(), file());
    EXPECT_NE(file().find("id: b # \"Book\""), std::string::npos);
}

TEST_F(RecorderTest, TheExampleFileAndItsLines) {
    const NodeId name = element("trip_name", "Trip name");
    const NodeId save = element("save_trip", "Save my trip");
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    post(name, NodeEvent(event::TextChanged{"P"}));
    post(name, NodeEvent(event::TextChanged{"Paris weekend"}));
    press(save);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file(),
              "flow:\n"
              "- input:\n"
              "    id: trip_name # \"Trip name\"\n"
              "    text: Paris weekend\n"
              "- tap:\n"
              "    id: save_trip # \"Save my trip\"\n"
              "    if_present: false\n"
              "    modifiers: []\n");
    EXPECT_EQ(lines,
              "vesk record ▸ input trip_name = \"P\"  \"Trip name\"\n"
              "vesk record ▸ input trip_name = \"Paris weekend\"  \"Trip name\"\n"
              "vesk record ▸ tap save_trip  \"Save my trip\"\n");
    // One for the install and one per handled action; the dropped tap
    // gesture of the press is handled too.
    EXPECT_EQ(recording_revision_signal().get_untracked(), 5u);
}

TEST_F(RecorderTest, WhatEachEventRecords) {
    const NodeId button = element("b");
    const NodeId field = element("f");
    const NodeId other = element("g");
    const NodeId slider = element("s", "Volume");
    const NodeId picker = element("p");
    const NodeId list = element("l");
    const NodeId toggle = element("t");
    const NodeId anonymous = vesk_core::add_native_node(tree_->main_root(), "vesk.box", {}, {});
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Tap{1, 2}));   // a tap gesture first ...
    post(button, NodeEvent(event::Activated{}));  // ... then an activation: two steps
    post(button, NodeEvent(event::Activated{}));  // activation then tap gesture: one
    post(button, NodeEvent(event::Tap{1, 2}));
    post(field, NodeEvent(event::TextChanged{"a"}));
    post(other, NodeEvent(event::TextChanged{"b"}));
    post(field, NodeEvent(event::TextChanged{"c"}));
    post(slider, NodeEvent(event::ValueCommitted{7}));
    post(slider, NodeEvent(event::ValueCommitted{0.5}));
    post(picker, NodeEvent(event::Selected{2}));
    post(picker, NodeEvent(event::Selected{3}));  // merged: same id
    post(list, NodeEvent(event::RowActivated{4}));
    post(toggle, NodeEvent(event::Toggled{true}));
    post(anonymous, NodeEvent(event::Activated{}));  // no element id: no trace
    post(button, NodeEvent(event::Submitted{}));     // not a recorded kind
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "vesk record ▸ tap b\n"
              "vesk record ▸ tap b\n"
              "vesk record ▸ tap b\n"
              "vesk record ▸ input f = \"a\"\n"
              "vesk record ▸ input g = \"b\"\n"
              "vesk record ▸ input f = \"c\"\n"
              "vesk record ▸ set_value s = 7  \"Volume\"\n"
              "vesk record ▸ set_value s = 0.5  \"Volume\"\n"
              "vesk record ▸ select p = 2\n"
              "vesk record ▸ select p = 3\n"
              "vesk record ▸ activate l = 4\n"
              "vesk record ▸ toggle t = true\n");
    EXPECT_EQ(file(),
              "flow:\n"
              "- tap:\n    id: b\n    if_present: false\n    modifiers: []\n"
              "- tap:\n    id: b\n    if_present: false\n    modifiers: []\n"
              "- tap:\n    id: b\n    if_present: false\n    modifiers: []\n"
              "- input:\n    id: f\n    text: a\n"
              "- input:\n    id: g\n    text: b\n"
              "- input:\n    id: f\n    text: c\n"
              // set_value entries carry no comment, though their lines
              // name the label.
              "- set_value:\n    id: s\n    value: 7.0\n"
              "- set_value:\n    id: s\n    value: 0.5\n"
              "- select:\n    id: p\n    index: 3\n"
              "- activate:\n    id: l\n    index: 4\n"
              "- toggle:\n    id: t\n    value: true\n");
    // Two unrecorded events leave the revision alone; a dropped tap gesture
    // still counts.
    EXPECT_EQ(recording_revision_signal().get_untracked(), 1u + 13u);
}

// One navigation level whose shown segment the test sets, as a sidebar
// would when a person picks an entry.
std::shared_ptr<std::string> route_level() {
    auto shown = std::make_shared<std::string>();
    vesk_core::RouteHandler level;
    level.open = [shown](std::string_view segment) {
        *shown = std::string(segment);
        return true;
    };
    level.back = [] { return false; };
    level.current_segment = [shown] { return *shown; };
    level.push = [](std::string_view) { return false; };
    level.path = [shown] { return shown->empty() ? std::vector<std::string>{} : std::vector<std::string>{*shown}; };
    level.priority = [] { return std::uint64_t{0}; };
    level.is_active = [] { return true; };
    vesk_core::register_route_handler(std::make_shared<const vesk_core::RouteHandler>(std::move(level)));
    return shown;
}

void pick(std::string& shown, const std::string& route, std::string_view title) {
    shown = route;
    vesk_core::report_navigation(route, title);
}

// A sidebar row's selection, or a tap gesture (whose point the tap step
// does not keep), that navigates within the next pump cycle is recorded as
// the route change. A button that navigates is kept as the press: played
// back, it navigates again and does whatever else it did (a save button
// that shows the saved trip), which the route alone would lose.
TEST_F(RecorderTest, ARouteChangeRightAfterASelectionStandsForItAndAPressStays) {
    const NodeId sidebar = element("sidebar", "Places");
    const NodeId map = element("world_map", "Map");
    const NodeId save = element("save_trip", "Save my trip");
    const NodeId other = element("sidebar_map");
    const auto shown = route_level();
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    post(sidebar, NodeEvent(event::Selected{2}));
    pick(*shown, "trips", "My  trips\n\"all\"");
    post(map, NodeEvent(event::Tap{10, 30}));
    pick(*shown, "city-3", "Rome");
    post(save, NodeEvent(event::Activated{}));
    pick(*shown, "trip", "Your trip");
    // A tap whose route change comes later is kept, and so is the change.
    post(other, NodeEvent(event::Activated{}));
    for (int i = 0; i < 3; ++i) post(other, NodeEvent(event::Submitted{}));
    pick(*shown, "map", "Map");
    pick(*shown, "", "Home");  // route changes merge
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "vesk record ▸ select sidebar = 2  \"Places\"\n"
              "vesk record ▸ navigate → trips  \"My trips \"all\"\"\n"
              "vesk record ▸ tap world_map  \"Map\"\n"
              "vesk record ▸ navigate → city-3  \"Rome\"\n"
              "vesk record ▸ tap save_trip  \"Save my trip\"\n"
              "vesk record ▸ navigate → trip  \"Your trip\"\n"
              "vesk record ▸ tap sidebar_map\n"
              "vesk record ▸ navigate → map  \"Map\"\n"
              "vesk record ▸ navigate → /  \"Home\"\n");
    EXPECT_EQ(file(),
              "flow:\n"
              "- navigate:\n    route: trips # \"My trips all\"\n"
              "- navigate:\n    route: city-3 # \"Rome\"\n"
              "- tap:\n    id: save_trip # \"Save my trip\"\n    if_present: false\n    modifiers: []\n"
              "- tap:\n    id: sidebar_map\n    if_present: false\n    modifiers: []\n"
              "- navigate:\n    route: '' # \"Home\"\n");
}

TEST_F(RecorderTest, StepsOfTheAutomationServerAreRecordedLikeAPersonsActions) {
    element("b", "Book");
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    const auto step = Step::from_json_text(R"({"op":"tap","id":"b"})");
    ASSERT_TRUE(step);
    EXPECT_TRUE(run_step(step.value(), 1).ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vesk record ▸ tap b  \"Book\"\n");
}

// The native stepper and the date, time and colour pickers report what a
// person set as a named event with the value's text; the recording keeps
// it as typed text, which the control reads as its value when played back.
// Several changes in a row (a stepper's button pressed three times) keep
// the last. Named events that carry no value stay out.
TEST_F(RecorderTest, ValuesTheNativeControlsReportByNameArePlayedBack) {
    struct Case {
        const char* kind;
        const char* id;
        const char* name;
        std::vector<std::string> values;  // as the control reports them, in order
        const char* written;               // the last, as the file holds it
    };
    const std::vector<Case> cases = {
        {"vesk.piece.stepper", "travelers", "stepper:value", {"2", "3", "4"}, "'4'"},
        {"vesk.piece.stepper", "amount", "stepper:value", {"1.5"}, "'1.5'"},
        {"vesk.piece.datepicker", "departure", "datepicker:value", {"2026-03-07"}, "'2026-03-07'"},
        {"vesk.piece.timepicker", "alarm", "timepicker:value", {"23:00", "10:15:05"}, "'10:15:05'"},
        {"vesk.piece.colorpicker", "tint", "colorpicker:value", {"0 0.20000000298023224 0 1"}, "0 0.20000000298023224 0 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        reset_recorder();
        const NodeId node = element(c.id, std::nullopt, c.kind);
        // What the control takes as its value: the named value event or
        // typed text, as the pieces read them.
        auto taken = std::make_shared<std::vector<std::string>>();
        vesk_core::register_event_handler(node, [taken, name = std::string(c.name)](const NodeEvent& e) {
            if (const auto* named = e.get_if<event::Custom>(); named && named->name_view() == name) {
                taken->push_back(named->text);
            } else if (const auto* typed = e.get_if<event::TextChanged>()) {
                taken->push_back(typed->text);
            }
        });
        std::filesystem::remove(path_);
        recorder_install(path_);
        ::testing::internal::CaptureStderr();
        for (const std::string& value : c.values) post(node, NodeEvent(event::Custom{value, c.name, 0}));
        const std::string lines = ::testing::internal::GetCapturedStderr();
        const std::string& last = c.values.back();
        std::string expected_lines;
        for (const std::string& value : c.values) {
            expected_lines += fmt::format("vesk record ▸ input {} = \"{}\"\n", c.id, value);
        }
        EXPECT_EQ(lines, expected_lines);
        EXPECT_EQ(file(), fmt::format("flow:\n- input:\n    id: {}\n    text: {}\n", c.id, c.written));

        // Played back, the control takes the value that was set.
        taken->clear();
        const auto step = Step::from_json_text(
            nlohmann::json{{"op", "input"}, {"id", c.id}, {"text", last}}.dump());
        ASSERT_TRUE(step);
        ASSERT_TRUE(run_step(step.value(), 1).ok);
        ASSERT_FALSE(taken->empty());
        EXPECT_EQ(taken->back(), last);
    }

    reset_recorder();
    const NodeId tabs = element("tabs");
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    for (const char* name : {"pullrefresh:begin", "vesk:tab-close", "vesk:tab-move", "vesk:synthesized-text"}) {
        post(tabs, NodeEvent(event::Custom{"1", name, 0}));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file(), "flow: []\n");
}

TEST_F(RecorderTest, SecureTextIsNeitherStoredNorPrinted) {
    const NodeId password = element("password", std::nullopt, "vesk.text_field");
    vesk_core::tree_secure(password, vesk_core::TextInputOptions{true, {}});
    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    post(password, NodeEvent(event::TextChanged{"hunter2"}));
    post(password, NodeEvent(event::TextChanged{"hunter22"}));
    // Steps the server posts pass the same tap.
    const auto step = Step::from_json_text(R"({"op":"input","id":"password","text":"sw0rdfish"})");
    ASSERT_TRUE(step);
    (void)run_step(step.value(), 1);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    const std::string text = file();
    for (const char* secret : {"hunter", "sw0rdfish"}) {
        EXPECT_EQ(lines.find(secret), std::string::npos) << lines;
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    EXPECT_NE(lines.find("vesk record ▸ input password = (secure text not recorded)\n"), std::string::npos) << lines;
    // The step stays, so a replay shows where the secret goes.
    EXPECT_EQ(text, "flow:\n- input:\n    id: password\n");
}

TEST_F(RecorderTest, AnEchoedRouteFromALinkStaysOneLine) {
    // A deep link from another program decides the route; its escaped bytes
    // come back decoded in the route's path.
    struct Case { const char* name; const char* link; const char* shown; };
    const Case cases[] = {
        {"line feed forging an action", "trip%0Aveskscript%20%E2%96%B8%20tap%20pay",
         "trip\\x0aveskscript ▸ tap pay"},
        {"escape sequence clearing the screen", "trip%1B%5B2J", "trip\\x1b[2J"},
        {"C1 control sequence introducer", "trip%C2%9B2J", "trip\\u{009b}2J"},
        {"plain route", "trips", "trips"},
    };
    const auto shown = route_level();
    recorder_log_actions();
    for (const Case& c : cases) {
        vesk_core::open_url("");
        ::testing::internal::CaptureStderr();
        vesk_core::open_url(c.link);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("veskscript ▸ navigate → ") + c.shown + "\n")
            << c.name;
    }
}

TEST_F(RecorderTest, EchoOnlyPrintsWithItsOwnPrefixAndWritesNothing) {
    const NodeId button = element("b", "Book");
    post(button, NodeEvent(event::Activated{}));  // off: nothing at all
    recorder_log_actions();
    EXPECT_EQ(recording_revision_signal().get_untracked(), 0u);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    EXPECT_EQ(recording_revision_signal().get_untracked(), 1u);
    vesk_core::report_navigation("trips", "Trips");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "veskscript ▸ tap b  \"Book\"\n"
              "veskscript ▸ navigate → trips  \"Trips\"\n");
    EXPECT_EQ(recording_revision_signal().get_untracked(), 2u);
    EXPECT_FALSE(recording_signal().get_untracked());
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(RecorderTest, EchoingIntoAPipeNobodyReadsKeepsTheProgramRunning) {
    // "VESK_LOG_ACTIONS=1 vesk-travel 2>&1 | head": once head has left, the
    // lines are lost, but the person's next tap must not end the program.
    const NodeId button = element("b", "Book");
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        int ends[2];
        if (::pipe(ends) != 0) _exit(2);
        ::close(ends[0]);
        if (::dup2(ends[1], STDERR_FILENO) < 0) _exit(3);
        recorder_log_actions();
        post(button, NodeEvent(event::Activated{}));
        vesk_core::report_navigation("trips", "Trips");
        _exit(recording_revision_signal().get_untracked() == 2u ? 0 : 4);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RecorderTest, RenderingLabels) {
    ops::Tap tap;
    tap.id = "b";
    ops::Drag drag;
    drag.id = "d";
    ops::Tap other;
    other.id = "o";
    const std::vector<Step> steps = {Step(tap), Step(drag), Step(other)};
    // More labels than steps and fewer: only entries with both are read.
    EXPECT_EQ(render_recording(steps, std::vector<std::optional<std::string>>{"\tOne\u00a0 two ", "Drag"}),
              "flow:\n"
              "- tap:\n    id: b # \"One two\"\n    if_present: false\n    modifiers: []\n"
              "- drag:\n    from:\n    - 0.0\n    - 0.0\n    id: d\n    modifiers: []\n    to:\n    - 0.0\n    - 0.0\n"
              "- tap:\n    id: o\n    if_present: false\n    modifiers: []\n");
    EXPECT_EQ(join_words(" a \n\n b\u2003c "), "a b c");
}

// A label is the application's text, cut anywhere or holding control
// characters; the comment it becomes must leave the document UTF-8 and YAML
// (a client refuses a file that is not UTF-8 whole, a YAML reader one with a
// control character in a comment), and the line on standard error must not
// carry terminal escapes.
TEST_F(RecorderTest, LabelsBecomePrintableUtf8InTheFileAndTheLines) {
    struct Case {
        const char* name;
        std::string label;
        std::string shown;
    };
    const Case cases[] = {
        {"cut in a sequence", "Saint-\xC3", "Saint-\xEF\xBF\xBD"},
        {"stray bytes", "\xFF" "Book\x80", "\xEF\xBF\xBD" "Book\xEF\xBF\xBD"},
        {"terminal escape and bell", "\x1b[31mRed\x07 now", "[31mRed now"},
        {"other controls", std::string("a\x01\x7f" "b\xC2\x9B" "c\0d", 9), "abcd"},
        {"white space stays a space", "one\x0btwo\xC2\x85three", "one two three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_recorder();
        const NodeId button = element("b", c.label);
        recorder_install(path_);
        ::testing::internal::CaptureStderr();
        post(button, NodeEvent(event::Activated{}));
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(file(), "flow:\n- tap:\n    id: b # \"" + c.shown + "\"\n    if_present: false\n    modifiers: []\n");
        EXPECT_EQ(lines, "vesk record ▸ tap b  \"" + c.shown + "\"\n");
        vesk_core::reset_core_state();
        const vesk_core::MockTreeHandles handles = vesk_core::install_mock_tree();
        mock_ = handles.mock;
        tree_ = handles.tree;
    }
}

// A recording whose file cannot be written (its folder missing, a full
// disk) goes on in memory, and the next action that can write it writes it
// whole; the person recording is told once per cause, beside the lines of
// the actions, not left to find no file at the end.
TEST_F(RecorderTest, AFileThatCannotBeWrittenIsSaidOncePerCause) {
    const NodeId button = element("b", "Book");
    const std::filesystem::path missing = folder_ / "missing";
    const std::filesystem::path path = missing / "recording.yaml";
    const std::string refused = "vesk record ▸ the recording " + path.string() + " is not written: ";
    auto count = [&refused](const std::string& lines) {
        std::size_t n = 0;
        for (std::size_t at = lines.find(refused); at != std::string::npos; at = lines.find(refused, at + 1)) ++n;
        return n;
    };
    ::testing::internal::CaptureStderr();
    recorder_install(path);
    post(button, NodeEvent(event::Activated{}));
    post(button, NodeEvent(event::Activated{}));
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(lines), 1u) << lines;
    EXPECT_NE(lines.find(refused + "cannot open the lock file"), std::string::npos) << lines;
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::create_directory(missing);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(lines), 0u) << lines;
    ops::Tap tap;
    tap.id = "b";
    EXPECT_EQ(read_file(path), render_recording(std::vector<Step>(3, Step(tap)),
                                                std::vector<std::optional<std::string>>(3, std::string("Book"))));

    // Written once, refused again: said again.
    std::filesystem::remove_all(missing);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    post(button, NodeEvent(event::Activated{}));
    lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(lines), 1u) << lines;
}

// A disk that fills under a recording (a file-size limit here, so each
// rewrite fails with EFBIG as it would with ENOSPC): the document written
// last stays whole with nothing beside it, the person recording is told
// once however many actions follow, and every action is kept in memory for
// the first rewrite that has room.
TEST_F(RecorderTest, AFullDiskIsSaidOnceAndLosesNoAction) {
    const NodeId button = element("b", "Book");
    const std::filesystem::path path = folder_ / "recording.yaml";
    recorder_install(path);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    (void)::testing::internal::GetCapturedStderr();
    const std::string written = read_file(path);

    // Standard error into a pipe, which no file-size limit stops.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::fflush(stderr);
    const int saved_stderr = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(pipe_ends[1], STDERR_FILENO), 0);
    vesk_testing::FileSizeLimit full_disk(written.size());
    ASSERT_TRUE(full_disk.active());
    for (int i = 0; i < 3; ++i) post(button, NodeEvent(event::Activated{}));
    full_disk.lift();
    std::fflush(stderr);
    ASSERT_GE(::dup2(saved_stderr, STDERR_FILENO), 0);
    ::close(saved_stderr);
    ::close(pipe_ends[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);

    const std::string refused = "vesk record ▸ the recording " + path.string() + " is not written: ";
    std::size_t said = 0;
    for (std::size_t at = lines.find(refused); at != std::string::npos; at = lines.find(refused, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << lines;
    EXPECT_NE(lines.find("File too large"), std::string::npos) << lines;
    EXPECT_EQ(read_file(path), written);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"recording.yaml", "recording.yaml.lock"}));

    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    (void)::testing::internal::GetCapturedStderr();
    ops::Tap tap;
    tap.id = "b";
    EXPECT_EQ(read_file(path), render_recording(std::vector<Step>(5, Step(tap)),
                                                std::vector<std::optional<std::string>>(5, std::string("Book"))));
}

// A second copy of the program started with the same VESK_RECORD (a second
// terminal, which only hands its start to the running copy) records into the
// file the running copy records into. It must not empty that file: it says
// why it does not write it and only prints its actions, and the running copy
// goes on writing its own recording. Once that copy has ended, the next
// program records into the file again.
TEST_F(RecorderTest, ASecondProgramLeavesTheFileToTheOneRecordingIntoIt) {
    const NodeId button = element("b", "Book");
    ops::Tap tap;
    tap.id = "b";
    auto taps = [&tap](std::size_t count) {
        return render_recording(std::vector<Step>(count, Step(tap)),
                                std::vector<std::optional<std::string>>(count, std::string("Book")));
    };
    // Runs `actions` presses in a program of its own that starts recording
    // into the same file; answers what it wrote on standard error.
    auto second_program = [&](int actions) {
        const std::filesystem::path said = folder_ / "second.err";
        std::fflush(stderr);
        const pid_t child = fork();
        if (child == 0) {
            if (std::freopen(said.c_str(), "w", stderr) == nullptr) _exit(2);
            reset_recorder();  // a program of its own records nothing yet
            recorder_install(path_);
            for (int i = 0; i < actions; ++i) post(button, NodeEvent(event::Activated{}));
            std::fflush(stderr);
            _exit(0);
        }
        int status = -1;
        if (child > 0) waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return read_file(said);
    };

    recorder_install(path_);
    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(file(), taps(1));

    const std::string lines = second_program(2);
    EXPECT_EQ(file(), taps(1));
    const std::string refused = "vesk record ▸ the recording " + path_.string() +
                                " is not written: another running program records into it";
    const std::size_t at = lines.find(refused);
    EXPECT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.find(refused, at + 1), std::string::npos) << lines;
    EXPECT_NE(lines.find("vesk record ▸ tap b"), std::string::npos) << lines;

    ::testing::internal::CaptureStderr();
    post(button, NodeEvent(event::Activated{}));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file(), taps(2));

    reset_recorder();  // the first program ends
    EXPECT_EQ(second_program(1).find("is not written"), std::string::npos);
    EXPECT_EQ(file(), taps(1));
}

// A recorder killed between creating its temporary file and renaming it
// leaves that file beside the recording; the next one to record into the
// file removes it, and nothing else.
TEST_F(RecorderTest, TheNextRecordingRemovesTheTemporaryOfAKilledOne) {
    const std::filesystem::path left = folder_ / "recording.yaml.4242-7-0123456789abcdef.tmp";
    const std::filesystem::path other = folder_ / "recording.yaml.tmp";
    for (const auto& path : {left, other}) std::ofstream(path) << "flow:\n- tap:\n";
    recorder_install(path_);
    EXPECT_EQ(file(), "flow: []\n");
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(RecorderTest, AKilledProcessLeavesAWholeDocument) {
    const NodeId button = element("b", "Book");
    constexpr int kTaps = 1500;
    // The document of the first `count` presses.
    auto document = [](std::size_t count) {
        ops::Tap tap;
        tap.id = "b";
        const std::vector<Step> taps(count, Step(tap));
        const std::vector<std::optional<std::string>> labels(count, std::string("Book"));
        return render_recording(taps, labels);
    };
    for (const int delay_ms : {0, 2, 5, 11, 23, 47}) {
        const std::filesystem::path path = folder_ / ("killed-" + std::to_string(delay_ms) + ".yaml");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stderr);
            recorder_install(path);
            for (int i = 0; i < kTaps; ++i) post(button, NodeEvent(event::Activated{}));
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        if (!std::filesystem::exists(path)) continue;  // killed before the first write
        const std::string text = read_file(path);
        std::size_t count = 0;
        for (std::size_t at = text.find("\n- tap:"); at != std::string::npos; at = text.find("\n- tap:", at + 1)) ++count;
        EXPECT_EQ(text, document(count)) << "after " << delay_ms << " ms: " << text.size() << " bytes";
    }
}

}  // namespace
}  // namespace vesk_script
