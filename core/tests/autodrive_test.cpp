// Autodrive commands over the mock toolkit.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "tree_test_support.h"
#include "vesk/core/tree/autodrive.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/testing/file_size_limit.h"

namespace vesk_core::testing {
namespace {

class AutodriveTest : public TreeTest {
protected:
    NodeId node_with_id(std::string id, std::string_view kind = "vesk.box") {
        const NodeId n = native(kind);
        tree().append_child(root(), n);
        tree().set_element_id(n, id);
        tree().node(n)->frame = Rect{50, 60, 100, 40};
        tree_add_handler(n, handler([this, id](const NodeEvent& e) { seen_.emplace_back(id, e); }));
        return n;
    }
    std::vector<std::pair<std::string, NodeEvent>> seen_;
};

TEST_F(AutodriveTest, CommandsPostEventsInOrder) {
    node_with_id("a");
    node_with_id("b");
    run_autodrive("a:tap;;b:tap;b:press;b;a:value:abc;a:value:2.5;a:toggle:True;a:toggle:true;"
                  "b:select:+2;b:select:-;b:select:99999999999999999999;b:unknown:x");
    const std::vector<std::pair<std::string, NodeEvent>> expected = {
        {"a", NodeEvent(event::Tap{50, 20})},
        {"b", NodeEvent(event::Tap{50, 20})},
        {"b", NodeEvent(event::Activated{})},
        {"a", NodeEvent(event::ValueChanging{0.0})},
        {"a", NodeEvent(event::ValueChanging{2.5})},
        {"a", NodeEvent(event::Toggled{false})},
        {"a", NodeEvent(event::Toggled{true})},
        {"b", NodeEvent(event::Selected{2})},
        {"b", NodeEvent(event::Selected{kNoIndex})},
        {"b", NodeEvent(event::Selected{kNoIndex})},
    };
    EXPECT_EQ(seen_, expected);
}

// A field that holds less than it was given (a native length limit): the
// change carries what it holds, so the application never keeps text its
// field does not show.
TEST_F(AutodriveTest, TextReportsWhatTheFieldHolds) {
    node_with_id("field", "vesk.text_field");
    mock().set_held_text_limit(4);
    run_autodrive("field:text:abcdefgh");
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].second, NodeEvent(event::TextChanged{"abcd"}));
}

TEST_F(AutodriveTest, TextKeepsFurtherColonsAndDragsDefaultToNoOffset) {
    const NodeId field = node_with_id("field", "vesk.text_field");
    run_autodrive("field:text:a:b;field:drag:10;field:drag:3:-4");
    ASSERT_EQ(seen_.size(), 7u);
    EXPECT_EQ(seen_[0].second, NodeEvent(event::TextChanged{"a:b"}));
    EXPECT_EQ(tree().widget_state(field)->text, "a:b");
    EXPECT_EQ(seen_[1].second, NodeEvent(event::Drag{50.0, 20.0, 0.0, 0.0, 0}));
    EXPECT_EQ(seen_[3].second, NodeEvent(event::Drag{50.0, 20.0, 0.0, 0.0, 2}));
    EXPECT_EQ(seen_[5].second, NodeEvent(event::Drag{53.0, 16.0, 3.0, -4.0, 1}));
}

// Numbers as a launch script writes them: a leading "+" and a value past
// the double range are numbers too, the same in a value and in a drag's
// offset; only what is no number at all falls back to the default.
TEST_F(AutodriveTest, NumbersReadAsAScriptWritesThem) {
    node_with_id("n");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* argument;
        double value;
        double dx, dy;  // a drag by "<argument>:<argument>"
    };
    const std::vector<Case> cases{
        {"+2.5", 2.5, 2.5, 2.5},
        {"-0.5", -0.5, -0.5, -0.5},
        {"1e400", inf, inf, inf},
        {"-1e400", -inf, -inf, -inf},
        {"1e-400", 0.0, 0.0, 0.0},
        {"abc", 0.0, 0.0, 0.0},
        {"", 0.0, 0.0, 0.0},
        {"+", 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        seen_.clear();
        run_autodrive(std::string("n:value:") + c.argument + ";n:drag:" + c.argument + ":" + c.argument);
        ASSERT_EQ(seen_.size(), 4u);
        EXPECT_EQ(seen_[0].second, NodeEvent(event::ValueChanging{c.value}));
        EXPECT_EQ(seen_[2].second, NodeEvent(event::Drag{50.0 + c.dx, 20.0 + c.dy, c.dx, c.dy, 1}));
    }
    // A mixed offset: each side is read on its own, and one side that is no
    // number drops the whole offset.
    seen_.clear();
    run_autodrive("n:drag:+3:-4;n:drag:-0:5;n:drag:3:x");
    ASSERT_EQ(seen_.size(), 9u);
    EXPECT_EQ(seen_[1].second, NodeEvent(event::Drag{53.0, 16.0, 3.0, -4.0, 1}));
    EXPECT_EQ(seen_[4].second, NodeEvent(event::Drag{50.0, 25.0, -0.0, 5.0, 1}));
    EXPECT_EQ(seen_[7].second, NodeEvent(event::Drag{50.0, 20.0, 0.0, 0.0, 1}));
}

TEST_F(AutodriveTest, MissingIdsAndSnapshots) {
    run_autodrive("ghost:tap");
    auto records = records_for("vesk_core");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "vesk autodrive: id ghost not found");

    const auto dir = std::filesystem::temp_directory_path() / ("vesk-autodrive-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "x:y.png").string();
    run_autodrive("shot:" + path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    EXPECT_TRUE(records_for("vesk_core").empty());

    run_autodrive("shot:" + (dir / "missing" / "x.png").string());
    records = records_for("vesk_core");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message.rfind("vesk autodrive: could not write snapshot ", 0), 0u);
    std::filesystem::remove_all(dir);
}

// A disk that fills while a snapshot is written (a file-size limit here, so
// the write fails with EFBIG as it would with ENOSPC) keeps the snapshot
// already at the path whole, leaves nothing else beside it, and says so.
TEST_F(AutodriveTest, ASnapshotThatCannotBeWrittenKeepsTheOneThere) {
    const auto dir = std::filesystem::temp_directory_path() / ("vesk-autodrive-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "shot.png";
    std::FILE* old = std::fopen(path.c_str(), "wb");
    ASSERT_NE(old, nullptr);
    std::fputs("the last snapshot", old);
    std::fclose(old);

    vesk_testing::FileSizeLimit full_disk(1);
    ASSERT_TRUE(full_disk.active());
    run_autodrive("shot:" + path.string());
    full_disk.lift();

    const auto records = records_for("vesk_core");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "vesk autodrive: could not write snapshot " + path.string() + ": File too large");
    std::FILE* kept = std::fopen(path.c_str(), "rb");
    ASSERT_NE(kept, nullptr);
    char text[64] = {};
    const std::size_t length = std::fread(text, 1, sizeof text, kept);
    std::fclose(kept);
    EXPECT_EQ(std::string(text, length), "the last snapshot");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"shot.png"});
    std::filesystem::remove_all(dir);
}

TEST(AutodriveIndex, SignsAndDigitsOnly) {
    EXPECT_EQ(parse_autodrive_index("+2"), 2);
    EXPECT_EQ(parse_autodrive_index("-7"), -7);
    EXPECT_EQ(parse_autodrive_index("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_autodrive_index("9223372036854775808"), std::nullopt);
    for (const char* bad : {"", "-", "+", "1.0", " 1", "1a", "--1"}) EXPECT_EQ(parse_autodrive_index(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vesk_core::testing
