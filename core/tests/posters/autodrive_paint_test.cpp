// Autodrive shots wait for the window to paint what the commands before
// them changed. The wait goes through the delayed poster, which is set once
// per process: this program's poster keeps the handles in a queue that the
// tests fire themselves, so no time passes.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "tree_test_support.h"
#include "vesk/core/tree/autodrive.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/poster.h"

namespace vesk_core::testing {
namespace {

std::deque<vesk_reactive::DelayedTaskHandle>& delayed_handles() {
    static auto* handles = new std::deque<vesk_reactive::DelayedTaskHandle>();  // lives until the process ends
    return *handles;
}

void install_queued_delayed_poster() {
    static const bool installed = vesk_reactive::install_delayed_poster(
        [](std::uint32_t, vesk_reactive::DelayedTaskHandle handle) { delayed_handles().push_back(std::move(handle)); });
    ASSERT_TRUE(installed);
}

// Fires the queued handles, those they queue included, up to `limit`;
// how many were fired.
std::size_t fire_delayed(std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    std::size_t fired = 0;
    while (fired < limit && !delayed_handles().empty()) {
        vesk_reactive::DelayedTaskHandle handle = std::move(delayed_handles().front());
        delayed_handles().pop_front();
        handle();
        ++fired;
    }
    return fired;
}

class AutodrivePaint : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        install_queued_delayed_poster();
        delayed_handles().clear();
        dir_ = std::filesystem::temp_directory_path() / ("vesk-autodrive-paint-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        delayed_handles().clear();
        std::filesystem::remove_all(dir_);
        TreeTest::TearDown();
    }
    // A button whose press is noted together with whether the snapshot
    // was on disk by then.
    void button(const std::string& id) {
        const NodeId n = native("vesk.button");
        tree().append_child(root(), n);
        tree().set_element_id(n, id);
        tree_add_handler(n, handler([this, id](const NodeEvent&) {
            pressed_.push_back(id + (std::filesystem::exists(shot_path()) ? " after the shot" : " before the shot"));
        }));
    }
    std::filesystem::path shot_path() const { return dir_ / "shot.png"; }
    // GTK has no picture of a window that changed until it paints again.
    void window_not_painted() {
        mock().set_checkpoint_pending(std::numeric_limits<std::uint32_t>::max());
        mock().set_window_image_answer(vesk_process::Err(std::string("empty render node")));
    }
    void window_painted() {
        mock().set_checkpoint_pending(0);
        mock().set_window_image_answer(std::nullopt);
    }

    std::filesystem::path dir_;
    std::vector<std::string> pressed_;
};

// The usual launch script: act, then save what the window shows. The shot
// is taken once the window has painted, and the commands after it run
// after it.
TEST_F(AutodrivePaint, AShotWaitsForThePaintAndTheCommandsAfterItWaitToo) {
    button("a");
    button("b");
    window_not_painted();
    run_autodrive("a:press;shot:" + shot_path().string() + ";b:press");
    EXPECT_EQ(pressed_, std::vector<std::string>{"a before the shot"});
    EXPECT_EQ(fire_delayed(3), 3u);  // frames go by without the paint
    EXPECT_FALSE(std::filesystem::exists(shot_path()));
    EXPECT_EQ(pressed_.size(), 1u);

    window_painted();
    fire_delayed();
    EXPECT_TRUE(std::filesystem::exists(shot_path()));
    EXPECT_EQ(pressed_, (std::vector<std::string>{"a before the shot", "b after the shot"}));
    EXPECT_TRUE(records_for("vesk_core").empty());
    // One render checkpoint, asked with the same request number each time.
    const std::vector<MockCall> checks = mock().calls_named("capture_after_paint");
    ASSERT_GE(checks.size(), 2u);
    for (const MockCall& check : checks) EXPECT_EQ(check.other, checks.front().other);
}

// A window still drawing (a map taking in its tiles) may change again
// between the paint and the shot: the shot waits for the next paint, with
// a new render checkpoint, rather than failing.
TEST_F(AutodrivePaint, AWindowThatChangesAgainAfterItsPaintIsShotAtTheNextPaint) {
    button("b");
    mock().set_window_image_answer(vesk_process::Err(std::string("empty render node")));  // painted, then changed
    run_autodrive("shot:" + shot_path().string() + ";b:press");
    EXPECT_TRUE(pressed_.empty());
    ASSERT_EQ(mock().calls_named("window_image").size(), 1u);
    window_painted();
    fire_delayed();
    EXPECT_EQ(pressed_, std::vector<std::string>{"b after the shot"});
    EXPECT_TRUE(records_for("vesk_core").empty());
    const std::vector<MockCall> checks = mock().calls_named("capture_after_paint");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_NE(checks[0].other, checks[1].other);
}

// The ways a wait ends without a picture: the window never paints, or the
// application's tree is gone. Neither hangs nor loses the order.
TEST_F(AutodrivePaint, AWaitThatEndsWithoutAPaint) {
    struct Case {
        const char* name;
        bool tree_removed;
        std::vector<std::string> pressed;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases{
        {"a window that never paints", false, {"a before the shot", "b before the shot"},
         {"vesk autodrive: snapshot failed: empty render node"}},
        {"the tree removed while waiting", true, {"a before the shot"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        pressed_.clear();
        button("a");
        button("b");
        window_not_painted();
        run_autodrive("a:press;shot:" + shot_path().string() + ";b:press");
        if (c.tree_removed) uninstall_tree();
        // Bounded: a few seconds' worth of frames, never an endless wait.
        EXPECT_LT(fire_delayed(100000), 100000u);
        EXPECT_EQ(pressed_, c.pressed);
        EXPECT_FALSE(std::filesystem::exists(shot_path()));
        std::vector<std::string> warnings;
        for (const LogRecord& record : records_for("vesk_core")) warnings.push_back(record.message);
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Shots one after another, the second replacing the first, and errors of
// the path: each waits for its own paint and is reported alone.
TEST_F(AutodrivePaint, ShotsInARowEachWaitForAPaint) {
    button("b");
    window_not_painted();
    const std::string missing = (dir_ / "missing" / "x.png").string();
    run_autodrive("shot:" + shot_path().string() + ";shot:" + missing + ";shot:" + shot_path().string() + ";b:press");
    EXPECT_TRUE(pressed_.empty());
    window_painted();
    fire_delayed();
    EXPECT_EQ(pressed_, std::vector<std::string>{"b after the shot"});
    const auto records = records_for("vesk_core");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "vesk autodrive: could not write snapshot " + missing + ": No such file or directory");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"shot.png"});
    // Three shots, three render checkpoints.
    std::vector<std::uint64_t> requests;
    for (const MockCall& check : mock().calls_named("capture_after_paint")) {
        if (requests.empty() || requests.back() != check.other) requests.push_back(check.other);
    }
    EXPECT_EQ(requests.size(), 3u);
}

}  // namespace
}  // namespace vesk_core::testing
