// Display-frame callbacks over the mock toolkit's frame ticks.

#include <gtest/gtest.h>

#include <memory>

#include "tree_test_support.h"
#include "vesk/core/frame/frame_callbacks.h"

namespace vesk_core::testing {
namespace {

class FrameTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        canvas_ = native("vesk.canvas");
        tree().append_child(root(), canvas_);
        set_frame_request_hook(tree_frame_request_hook());
    }
    // A callback that records its frames and finishes on frame `finish_on`.
    std::uint64_t add(std::string name, int finish_on = 0) {
        return add_node_frame_callback(canvas_, [this, name, finish_on, count = 0](const FrameInfo& f) mutable {
            log_.push_back(name);
            infos_[name].push_back(f);
            return ++count == finish_on;
        });
    }
    NodeId canvas_;
    std::vector<std::string> log_;
    std::map<std::string, std::vector<FrameInfo>> infos_;
};

TEST_F(FrameTest, CallbacksRunInRegistrationOrderAndANewOneWaitsForTheNextTick) {
    add("a");
    add_node_frame_callback(canvas_, [this](const FrameInfo&) {
        log_.push_back("b");
        if (log_.size() == 2) add("c");
        return false;
    });
    request_frame(canvas_);
    request_frame(canvas_);
    EXPECT_EQ(mock().pending_frame_callbacks(), 1u);  // one tick per node
    mock().fire_frame(1.0);
    EXPECT_EQ(log_, (std::vector<std::string>{"a", "b"}));
    mock().fire_frame(1.5);
    EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "a", "b", "c"}));
    EXPECT_EQ(infos_["a"][1].delta, 0.5);
    EXPECT_EQ(infos_["c"][0].delta, 0.0);
}

TEST_F(FrameTest, AFinishedLastCallbackStopsTheTicks) {
    add("a", 3);
    request_frame(canvas_);
    for (double t = 1; t <= 5; t += 1) mock().fire_frame(t);
    EXPECT_EQ(infos_["a"].size(), 3u);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
}

TEST_F(FrameTest, AFinishedCallbackIsReleasedAndNotKeptForTheNodesLife) {
    // A map view asks for one frame per repaint it defers, over and over
    // while its node lives: what each callback holds must go when it
    // finishes, and the ticks must stop once none is left.
    const auto held = std::make_shared<int>(0);
    int runs = 0;
    for (int round = 0; round < 50; ++round) {
        add_node_frame_callback(canvas_, [held, &runs](const FrameInfo&) {
            ++runs;
            return true;
        });
        request_frame(canvas_);
        mock().fire_frame(1.0 + round);
    }
    EXPECT_EQ(runs, 50);
    EXPECT_EQ(held.use_count(), 1) << "finished callbacks still held by the frame service";
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
    // A finished callback's id is unknown now: removing it does nothing.
    const auto id = add_node_frame_callback(canvas_, [held](const FrameInfo&) { return true; });
    request_frame(canvas_);
    mock().fire_frame(100.0);
    remove_frame_callback(id);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
}

TEST_F(FrameTest, RemovingTheOnlyCallbackCancelsThePendingTick) {
    const auto id = add("a");
    request_frame(canvas_);
    ASSERT_EQ(mock().pending_frame_callbacks(), 1u);
    remove_frame_callback(id);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
    remove_frame_callback(id);  // unknown now: nothing
}

TEST_F(FrameTest, PausingCancelsTicksAndTheFirstFrameAfterResumingHasNoDelta) {
    add("a");
    request_frame(canvas_);
    mock().fire_frame(1.0);
    set_frames_paused(true);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
    request_frame(canvas_);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
    set_frames_paused(false);
    mock().fire_frame(9.0);
    ASSERT_EQ(infos_["a"].size(), 2u);
    EXPECT_EQ(infos_["a"][1].delta, 0.0);
}

// A callback that throws hands its failure to whoever delivered the tick
// (on GTK, the callback guard); the node must still get frames afterwards,
// for that callback and for every other animation on it.
TEST_F(FrameTest, AThrowingCallbackLeavesTheNodeFreeForLaterFrames) {
    int calls = 0;
    add_node_frame_callback(canvas_, [&](const FrameInfo&) -> bool {
        if (++calls == 1) throw std::runtime_error("the animation broke");
        return false;
    });
    add("b");
    request_frame(canvas_);
    EXPECT_THROW(mock().fire_frame(1.0), std::runtime_error);
    EXPECT_TRUE(log_.empty());
    request_frame(canvas_);
    EXPECT_EQ(mock().pending_frame_callbacks(), 1u);
    mock().fire_frame(2.0);
    mock().fire_frame(3.0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(log_, (std::vector<std::string>{"b", "b"}));
}

TEST_F(FrameTest, StaleTicksBadTimesAndEarlierTimes) {
    add("a");
    request_frame(canvas_);
    on_frame_tick(canvas_, 99, TickInfo{std::nullopt, 1.0});  // an older generation
    EXPECT_TRUE(log_.empty());
    mock().fire_frame(std::nan(""));  // delivers nothing, asks again
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(mock().pending_frame_callbacks(), 1u);
    mock().fire_frame(5.0);
    mock().fire_frame(4.0);  // earlier than the last: held at 5 with no delta
    ASSERT_EQ(infos_["a"].size(), 2u);
    EXPECT_EQ(infos_["a"][1].time, 5.0);
    EXPECT_EQ(infos_["a"][1].delta, 0.0);
}

TEST_F(FrameTest, ForgettingANodeDropsItsCallbacksAndTick) {
    add("a");
    request_frame(canvas_);
    forget_frame_node(canvas_);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
    request_frame(canvas_);
    EXPECT_EQ(mock().pending_frame_callbacks(), 0u);
}

TEST_F(FrameTest, TickCallbacksRunOnceByNumber) {
    int runs = 0;
    const auto first = register_tick_callback([&](const TickInfo&) { ++runs; });
    EXPECT_EQ(first, 1u);
    const auto second = register_tick_callback([&](const TickInfo&) { runs += 10; });
    run_tick_callback(first, {});
    run_tick_callback(first, {});
    remove_tick_callback(second);
    run_tick_callback(second, {});
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace vesk_core::testing
