// The input, value, row, menu and toolbar steps end to end: the fixture
// application's wide view under the real run and GTK backend, driven by the
// command-line client. Each test plays its steps in one launch and then
// checks both what the pieces saw and what the GTK widgets show (the view
// prints both on standard output); a step expected to fail comes last, as
// playing stops at the first failure.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client_support.h"

namespace {

using client_support::Outcome;

// Plays the steps against a fresh wide view; the first step waits for the
// view to be on screen, the last pause lets its idle prints arrive.
Outcome play(std::vector<std::string> steps) {
    // The wait goes in front of the caller's steps, so none of the tests has to open with its own.
    steps.insert(steps.begin(), R"({"op":"wait_for","id":"wide_slider","timeout_secs":10})");
    // A run that ends in a failing step does not get this far, so tests that need late prints put
    // a pause of their own before that last step.
    steps.push_back(R"({"op":"pause","secs":0.3})");
    return client_support::launch_and_send("wide", steps);
}

// Newlines on both sides make this a whole-line match: "SCALE 4" would not be found in "SCALE 42".
// Each line is searched for from the start, so the order of the list proves nothing about the
// order of printing.
void expect_lines(const Outcome& run, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        EXPECT_NE(run.output.find("\n" + line + "\n"), std::string::npos) << line << "\n" << run.output;
    }
}

// Undo comes after the toggle and the selection, yet it is the slider that goes back, from 42 to
// 10, and redo returns it to 42.
TEST(WideView, ValueStepsReachThePiecesAndTheWidgets) {
    const Outcome run = play({
        R"({"op":"set_value","id":"wide_slider","value":42})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"toggle","id":"wide_toggle"})",
        R"({"op":"select","id":"wide_picker","index":2})",
        R"({"op":"undo"})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"redo"})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"select","id":"wide_picker","index":3})",
    });
    EXPECT_EQ(run.status, 1) << run.output;
    expect_lines(run, {"SLIDER 42", "SCALE 42", "TOGGLE 1", "SWITCH 1", "PICKED 2", "DROPDOWN 2", "UNDO 10", "SCALE 10",
                       "REDO 42"});
    // Indices count from zero, so three options end at 2. The raw string keeps its backslashes
    // because the error is matched inside a JSON reply, where quotes are escaped.
    EXPECT_NE(run.output.find(R"(select \"wide_picker\": index 3 is out of range for 3 options)"), std::string::npos)
        << run.output;
}

// Row numbers refer to the list as the steps before left it: moving row 0 to 1 puts Bravo first,
// deleting row 3 drops Delta, and the swipe on row 0 then hits Bravo.
TEST(WideView, RowStepsChangeTheListAndTheTree) {
    const Outcome run = play({
        R"({"op":"reorder","id":"wide_list","from":0,"to":1})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"delete_row","id":"wide_list","row":3})",
        R"({"op":"swipe_row","id":"wide_list","row":0,"label":"Archive"})",
        R"({"op":"expand","id":"wide_tree","row":"wide_place:Europe","expanded":true})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"tree_move","id":"wide_tree","row":"wide_place:Porto","parent":"wide_place:Asia","index":0})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"reorder","id":"wide_list","from":0,"to":9})",
    });
    EXPECT_EQ(run.status, 1) << run.output;
    // Asia stays collapsed, so Porto leaves the shown TREE when it moves there, while PLACES lists
    // it under Asia, ahead of Tokyo, as index 0 asks.
    expect_lines(run, {"ROWS Bravo Alpha Charlie Delta", "LIST Bravo Alpha Charlie Delta", "ROWS Bravo Alpha Charlie",
                       "SWIPED Bravo Archive", "EXPANDED Europe 1", "TREE Europe Lisbon Porto Asia",
                       "MOVED Porto Asia 0", "PLACES Europe<- Lisbon<Europe Asia<- Porto<Asia Tokyo<Asia",
                       "TREE Europe Lisbon Asia"});
    EXPECT_NE(run.output.find(R"(reorder \"wide_list\" 0->9: row index out of bounds)"), std::string::npos) << run.output;
}

// Two items are called "Open", one in File and one in its Recent submenu; the path picks the
// second, and the last step leaves it out to provoke the error.
TEST(WideView, MenuStepsRunTheBarsActions) {
    const Outcome run = play({
        R"({"op":"menu","item":"Open","path":["Recent"]})",
        R"({"op":"menu","id":"wide_export"})",
        R"({"op":"context_menu","id":"wide_note","item":"Rename"})",
        R"({"op":"menu","item":"Open"})",
    });
    EXPECT_EQ(run.status, 1) << run.output;
    expect_lines(run, {"MENU open recent", "MENU export", "CONTEXT rename"});
    // The ambiguous step must run neither item. The closing newline keeps "MENU open recent" from
    // matching here.
    EXPECT_EQ(run.output.find("\nMENU open\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(R"(menu: \"Open\" is ambiguous \u2014 disambiguate with path: [\"File\", \"File \u25b8 Recent\"])"),
              std::string::npos)
        << run.output;
}

// The fields beside the item say what is done to it: on for the pin, index for the mode, text and
// submit for the search, nothing more for refresh.
TEST(WideView, ToolbarStepsReachItemsAndTheSearchField) {
    const Outcome run = play({
        R"({"op":"toolbar","item":"wide_pin","on":true})",
        R"({"op":"toolbar","item":"wide_mode","index":2})",
        R"({"op":"toolbar","item":"wide_refresh"})",
        R"({"op":"toolbar","item":"vesk::search","text":"lis","submit":true})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"toolbar","item":"wide_mode","index":3})",
    });
    EXPECT_EQ(run.status, 1) << run.output;
    expect_lines(run, {"PINNED 1", "MODE 2", "REFRESHED", "SEARCH lis", "SEARCHED lis", "SEARCHENTRY lis"});
    EXPECT_NE(run.output.find(R"(toolbar: \"wide_mode\" has 3 segments, asked for 3)"), std::string::npos) << run.output;
}

// Drag lines carry the distance so far (25, then 100), pan lines the movement of one step: 40 over
// 4 steps gives 10. The first number goes from 0 at the start through 1 to 2 at the end.
TEST(WideView, GesturesReachTheSurface) {
    const Outcome run = play({
        R"({"op":"drag","id":"wide_surface","from":[0,0],"to":[100,0]})",
        R"({"op":"pan","id":"wide_surface","by":[40,0],"steps":4})",
    });
    EXPECT_EQ(run.status, 0) << run.output;
    expect_lines(run, {"DRAG 0 0 0", "DRAG 1 25 0", "DRAG 1 100 0", "DRAG 2 100 0", "PAN 0 0", "PAN 1 10", "PAN 2 0"});
}

// A drop step without a phase delivers its content; with enter or leave it only moves over the
// target.
TEST(WideView, DropHandsFilesAndTextToTheTarget) {
    const Outcome run = play({
        R"({"op":"drop","id":"wide_drop","text":"hi","phase":"enter"})",
        R"({"op":"drop","id":"wide_drop","phase":"leave"})",
        R"({"op":"drop","id":"wide_drop","files":["/a b","/c"],"text":"hi"})",
        R"({"op":"pause","secs":0.2})",
        R"({"op":"drop","id":"wide_drop","phase":"over"})",
    });
    EXPECT_EQ(run.status, 1) << run.output;
    // GTK carries a drop target for the core's, so a real drag lands the same.
    expect_lines(run, {"DROPTARGET 1", "DROP ENTER", "DROP LEAVE", "DROPLABEL Dropped 2"});
    // Paths become file URIs, each ended by CR LF, with the space in "/a b" kept as it is.
    EXPECT_NE(run.output.find(R"( [text/uri-list file:///a b\r\nfile:///c\r\n] [text/plain hi])"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(R"(unknown drop phase \"over\" (enter, leave or drop))"), std::string::npos) << run.output;
}

TEST(WideView, ATapOnADisabledButtonIsRetriedUntilItsTimeout) {
    const auto started = std::chrono::steady_clock::now();
    const Outcome run = play({R"({"op":"tap","id":"wide_disabled"})"});
    // The time includes the launch, so only a lower bound is checked: a tap that gave up at once
    // would fall short of it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(R"(\"wide_disabled\" is disabled)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(R"("retryable":true)"), std::string::npos) << run.output;
    EXPECT_GE(seconds, 5.0) << run.output;
}

}  // namespace
