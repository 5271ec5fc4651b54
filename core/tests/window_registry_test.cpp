// The window registry over the mock toolkit: key windows, modes without
// echo, the two-step close, the quit decision and remembered frames applied.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "tree_test_support.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/frames/remembered_frames.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/status/status.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core::testing {
namespace {

using vesk_reactive::Owner;
using vesk_reactive::Runtime;

// Drives the registry's functions and window events over a mock toolkit, then compares the
// recorded toolkit calls with what the registry reports. The fixture mounts the root as the main
// window, runs one reactive turn and clears the recorded calls, so a test counts what it caused
// itself. Mode changes go out with a reactive turn, which is why Runtime::run_turn() stands
// between setting a mode and reading the requests. Table-driven tests start each case from
// fresh_tree() and mount again. The frame tests swap in a tree that reports window positions and
// read the saved file back.
std::uint64_t untrack_get(const vesk_reactive::Trigger& trigger) {
    return vesk_reactive::untrack([&] { return trigger.get(); });
}

class WindowRegistryTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        // Counts WillTerminate emissions, so a test can tell one termination from none or two.
        // fresh_tree() drops this listener, and a test that calls it has to register again.
        on_lifecycle(LifecyclePhase::WillTerminate, [this] { ++will_terminate_; });
        // Kept in a field so that tests can check that the content's owner dies with the window.
        main_owner_ = Owner::child_of(Owner::root());
        mount_main_window(root(), main_owner_);
        Runtime::run_turn();
        mock().clear_calls();
    }
    // Opening takes two steps: the tree makes the node, then the registry learns its id, whether
    // it is auxiliary, and the owner of its content. The id is "aux" or "second", so one window of
    // each sort can be open in a test without a clash.
    NodeId open_second(bool auxiliary = false) {
        AppConfig config;
        config.width = 300;
        config.height = 200;
        const NodeId node = tree().open_window(config, 0).node;
        EXPECT_FALSE(node.is_none());
        register_window(node, std::string(auxiliary ? "aux" : "second"), auxiliary, Owner::child_of(Owner::root()));
        return node;
    }
    // Turns the recorded set_window_state calls into "kind:value" strings, oldest first. In these
    // tests kind 0 carries a mode ("0:2" for Maximized, "0:0" for Normal) and kind 2 a packed
    // size.
    std::vector<std::string> state_requests() {
        std::vector<std::string> out;
        for (const MockCall& c : mock().calls_named("set_window_state")) {
            out.push_back(fmt::format("{}:{}", c.other, c.detail));
        }
        return out;
    }

    OwnerKey main_owner_;
    int will_terminate_ = 0;
};

TEST_F(WindowRegistryTest, TheNewestWindowIsKeyAndActivationMovesTheFlag) {
    EXPECT_EQ(main_window(), root());
    EXPECT_EQ(key_window(), root());
    const NodeId second = open_second();
    // Registering was enough to make the window key; no activation event has come yet.
    EXPECT_EQ(key_window(), second);
    EXPECT_EQ(find_window("second"), second);
    EXPECT_EQ(window_ids(), (std::vector<NodeId>{root(), second}));

    window_event(root(), NodeEvent(event::WindowActiveChanged{true}));
    EXPECT_EQ(key_window(), root());
    window_event(root(), NodeEvent(event::WindowActiveChanged{false}));
    EXPECT_EQ(key_window(), std::nullopt);
    // With no key window the fallback is the main root, so callers that need some window still get
    // one.
    EXPECT_EQ(key_window_or_main_root(), root());
}

TEST_F(WindowRegistryTest, AskingToCloseTwiceAsksTheBackendOnce) {
    const NodeId second = open_second();
    mock().clear_calls();
    // Read untracked and kept as a baseline, because opening the windows has already moved the
    // counter.
    const auto changes_before = untrack_get(registry_changed());
    request_window_close(second);
    request_window_close(second);
    EXPECT_EQ(mock().count("close_window"), 1u);
    // From the first request on, a lookup by id misses the window, although its entry stays until
    // close_window_now tears it down.
    EXPECT_EQ(find_window("second"), std::nullopt);
    EXPECT_EQ(key_window(), std::nullopt) << "the closing key window is no key window";
    EXPECT_EQ(window_ids().size(), 2u) << "listed until torn down";
    // Both requests notify, also the second one that asks the backend for nothing, hence plus 2.
    EXPECT_EQ(untrack_get(registry_changed()), changes_before + 2);

    // An unknown window only notifies.
    request_window_close(NodeId{9999, 1});
    EXPECT_EQ(mock().count("close_window"), 1u);
    EXPECT_EQ(untrack_get(registry_changed()), changes_before + 3);
}

TEST_F(WindowRegistryTest, ModesReachTheBackendOnceAndReportsNeverEcho) {
    set_window_mode(root(), WindowMode::Maximized);
    Runtime::run_turn();
    EXPECT_EQ(state_requests(), (std::vector<std::string>{"0:2"}));

    // The backend reports what it did, then the user makes it full screen.
    window_event(root(), NodeEvent(event::WindowStateChanged{2}));
    Runtime::run_turn();
    // State 3 differs from the mode that was asked for. It has to reach the signal without going
    // back out as a request, or the backend and the registry would answer each other.
    window_event(root(), NodeEvent(event::WindowStateChanged{3}));
    Runtime::run_turn();
    EXPECT_EQ(state_requests(), (std::vector<std::string>{"0:2"}));
    EXPECT_EQ(window_mode_signal(root()).get_untracked(), WindowMode::Fullscreen);

    set_window_mode(root(), WindowMode::Normal);
    Runtime::run_turn();
    // The new mode is compared with the last reported one, Fullscreen, so Normal is a change and
    // adds exactly one request.
    EXPECT_EQ(state_requests(), (std::vector<std::string>{"0:2", "0:0"}));

    // Unknown windows: a fresh signal nobody reads.
    set_window_mode(NodeId{9999, 1}, WindowMode::Minimized);
    Runtime::run_turn();
    EXPECT_EQ(state_requests().size(), 2u);
}

TEST_F(WindowRegistryTest, TheLastOrdinaryWindowQuitsOnceAfterTheAuxiliaryOnes) {
    const NodeId second = open_second();
    const NodeId aux = open_second(true);
    int closed = 0;
    add_close_callback(root(), [&] { ++closed; });

    // The main window is not special for quitting: "second" is still open and ordinary, so its
    // owner dies and its callback runs, but the application stays.
    close_window_now(root());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(mock().count("quit"), 0u) << "another ordinary window is open";
    EXPECT_EQ(will_terminate_, 0);
    EXPECT_FALSE(Owner::is_alive(main_owner_));
    EXPECT_EQ(main_window(), std::nullopt);

    // What remains is auxiliary and does not keep the application alive. This close therefore
    // quits and takes the auxiliary window down too.
    close_window_now(second);
    EXPECT_EQ(mock().count("quit"), 1u);
    EXPECT_EQ(will_terminate_, 1);
    EXPECT_TRUE(window_ids().empty()) << "the auxiliary window went too";
    (void)aux;

    close_window_now(second);  // gone: nothing more
    EXPECT_EQ(mock().count("quit"), 1u);
}

TEST_F(WindowRegistryTest, QuittingTearsEveryWindowDownAndTerminatesOnce) {
    open_second();
    open_second(true);
    quit_application();
    EXPECT_TRUE(window_ids().empty());
    // Three windows go down in one call, yet their teardown must not add quits of its own.
    EXPECT_EQ(mock().count("quit"), 1u);
    EXPECT_EQ(will_terminate_, 1);
}

// What the application runs as a window goes (its content's cleanups, its
// close callbacks) may throw. The failure goes on to the containment point
// that called, but only once the windows are down: none is left half torn
// down on screen, and closing the last one still quits.
TEST_F(WindowRegistryTest, AFailureWhileAWindowGoesStillTearsEverythingDownAndQuits) {
    // in_cleanup picks where the throw happens, an owner cleanup or a close callback; by_quitting
    // picks the way in, quit_application() or closing the windows one by one.
    const struct {
        const char* name;
        bool in_cleanup;
        bool by_quitting;
    } cases[] = {
        {"content cleanup, last window closed", true, false},
        {"close callback, last window closed", false, false},
        {"content cleanup, quitting", true, true},
        {"close callback, quitting", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_tree();
        // The count from the previous case has to go, and the listener has to be registered on the
        // fresh state, or the check for exactly one termination would fail.
        will_terminate_ = 0;
        on_lifecycle(LifecyclePhase::WillTerminate, [this] { ++will_terminate_; });
        const OwnerKey main_owner = Owner::child_of(Owner::root());
        mount_main_window(root(), main_owner);
        const NodeId content = add_native_node(root(), "vesk.label", LabelProps{{}, "page"}, {});
        const NodeId second = open_second();
        int later_callbacks = 0;
        const auto fail = [] { throw std::runtime_error("the page broke"); };
        // Two parts of the page, each with an owner of its own: the first
        // one's failure must not keep the second from its cleanup.
        const OwnerKey first_part = Owner::child_of(main_owner);
        const OwnerKey second_part = Owner::child_of(main_owner);
        if (c.in_cleanup) {
            vesk_reactive::on_cleanup(first_part, fail);
        } else {
            // Registered before the counting callback on the same window, so the test shows that a
            // throwing callback does not stop the next one.
            add_close_callback(root(), fail);
        }
        vesk_reactive::on_cleanup(second_part, [&] { ++later_callbacks; });
        add_close_callback(root(), [&] { ++later_callbacks; });
        add_close_callback(second, [&] { ++later_callbacks; });
        mock().clear_calls();
        if (c.by_quitting) {
            EXPECT_THROW(quit_application(), std::runtime_error);
        } else {
            // The second window closes first and without a failure, which makes the root the last
            // ordinary window: its close has to both throw and quit.
            close_window_now(second);
            EXPECT_THROW(close_window_now(root()), std::runtime_error);
        }
        EXPECT_FALSE(tree_contains(content));
        EXPECT_TRUE(window_ids().empty());
        // The three are the second part's cleanup, the root's counting callback and the second
        // window's callback. A lower number means the failure cut the teardown short.
        EXPECT_EQ(later_callbacks, 3);
        EXPECT_FALSE(Owner::is_alive(main_owner));
        EXPECT_FALSE(Owner::is_alive(second_part));
        EXPECT_EQ(will_terminate_, 1);
        EXPECT_EQ(mock().count("quit"), 1u);
    }
}

TEST_F(WindowRegistryTest, TheHoldPolicyDecidesWhetherTheLastWindowQuits) {
    const struct {
        const char* name;
        QuitPolicy policy;
        bool item;
        // Expected number of hold requests. In each row it is the opposite of quits: an
        // application that is held does not quit with its last window.
        std::size_t holds;
        std::size_t quits;
    } cases[] = {
        {"default", QuitPolicy::Automatic, false, 0, 1},
        {"automatic with an item", QuitPolicy::Automatic, true, 1, 0},
        {"keep running", QuitPolicy::KeepRunning, false, 1, 0},
        {"quit with last window", QuitPolicy::QuitWithLastWindow, true, 0, 1},
    };
    for (const auto& c : cases) {
        fresh_tree();
        StatusRecord& status = status_record();
        status.quit_policy = c.policy;
        // A status item makes the Automatic policy hold, but does not change QuitWithLastWindow.
        if (c.item) status.items.borrow_mut()->push_back(StatusItemEntry{"tray"});
        mount_main_window(root(), Owner::child_of(Owner::root()));
        mock().clear_calls();
        apply_hold_policy();
        EXPECT_EQ(mock().count("hold_application"), c.holds) << c.name;
        // The record keeps the decision as 1 for held and 2 for not held.
        EXPECT_EQ(status.held, c.holds ? 1 : 2) << c.name;
        close_window_now(root());
        EXPECT_EQ(mock().count("quit"), c.quits) << c.name;
    }
}

TEST_F(WindowRegistryTest, ResizesSetTheSizeAndTheSizeClasses) {
    window_event(root(), NodeEvent(event::WindowResized{1300, 950}));
    // No turn runs between the event and this read, so the size classes must be current as soon as
    // window_event returns.
    EXPECT_EQ(size_class_untracked(root()), (SizeClasses{2, 3}));
}

TEST_F(WindowRegistryTest, ARememberedFrameSetsTheSizeAndThenMaximizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        RememberedFrame frame;
        // A size travels as one number, width in the upper 32 bits and height in the lower: 800 by
        // 600 is 3435973837400. The size request comes before the maximize request. An infinite
        // height drops the size alone, and the maximize still goes out.
        std::vector<std::string> requests;
    } cases[] = {
        {"size then maximized", {10, 20, 800, 600, true}, {"2:" + std::to_string((800ull << 32) | 600), "0:2"}},
        {"off screen: size only", {5000, 20, 1024, 768, false}, {"2:" + std::to_string((1024ull << 32) | 768)}},
        {"nan size not applied", {10, 20, nan, 600, false}, {}},
        {"infinite size not applied", {10, 20, 800, inf, true}, {"0:2"}},
    };
    for (const auto& c : cases) {
        fresh_tree();
        mount_main_window(root(), Owner::child_of(Owner::root()));
        Runtime::run_turn();
        mock().clear_calls();
        apply_remembered_frame(root(), c.frame);
        Runtime::run_turn();
        EXPECT_EQ(state_requests(), c.requests) << c.name;
    }
}

// A platform that tells where its windows are, which the mock does not.
struct FramedTree final : Tree {
    using Tree::Tree;
    // The first entry for the window wins. A window without an entry has no frame, which is how a
    // test plays a window the platform cannot place.
    std::optional<Rect> window_frame(NodeId window) override {
        for (const auto& [node, frame] : frames)
            if (node == window) return frame;
        return std::nullopt;
    }
    std::vector<std::pair<NodeId, Rect>> frames;
};

// The frames file goes to VESK_DATA_DIR's config folder, a fresh one.
class FrameSaving : public WindowRegistryTest {
protected:
    void SetUp() override {
        WindowRegistryTest::SetUp();
        // mkdtemp writes the chosen name into its argument, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vesk-frame-saving-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        for (const char* name : {"VESK_DATA_DIR", "VESK_APP_ID"}) {
            const char* value = std::getenv(name);
            // Copied at once, since a later setenv may invalidate the pointer from getenv. An
            // unset variable is kept as nullopt, distinct from one set to an empty string.
            saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("VESK_DATA_DIR", dir_.c_str(), 1);
        ::unsetenv("VESK_APP_ID");

        reset_core_state();
        auto toolkit = std::make_unique<MockToolkit>();
        ViewRef window = toolkit->create_window_root();
        auto owned = std::make_unique<FramedTree>(std::move(toolkit), window, 400, 300);
        // Taken before the move below. The installed tree owns the object, so the pointer is good
        // until reset_core_state().
        framed_ = owned.get();
        install_tree(std::move(owned));
        mount_main_window(framed_->main_root(), Owner::child_of(Owner::root()));
        Runtime::run_turn();
    }
    void TearDown() override {
        // Runs while VESK_DATA_DIR still names the temporary folder, before the variables are
        // restored and the folder is deleted. framed_ must not be used after it.
        reset_core_state();
        for (const auto& [name, value] : saved_env_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        WindowRegistryTest::TearDown();
    }
    // The frame a window's key has in the file, as its line's fields.
    std::optional<RememberedFrame> saved(std::string_view key) const {
        return remembered_frame_in(dir_ / "config", key);
    }

    std::filesystem::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    FramedTree* framed_ = nullptr;
};

TEST_F(FrameSaving, AKeyedWindowSavesItsFrameWhenItCloses) {
    AppConfig config;
    config.width = 300;
    config.height = 200;
    const NodeId second = framed_->open_window(config, 0).node;
    ASSERT_FALSE(second.is_none());
    register_window(second, std::string("second"), false, Owner::child_of(Owner::root()));
    // The frame is filed under this key, not under the window's id "second".
    set_frame_key(second, "editor");
    framed_->frames.emplace_back(second, Rect{40, 30, 640, 480});
    Runtime::run_turn();
    // Read before the close, because the node and its layout go with the window.
    const auto laid_out = tree_frame(second);
    EXPECT_EQ(saved("editor"), std::nullopt);

    close_window_now(second);
    const std::optional<RememberedFrame> frame = saved("editor");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->x, 40);
    EXPECT_EQ(frame->y, 30);
    // The position comes from the platform's frame, while the size is the laid-out one when there
    // is a layout and the platform's 640 by 480 otherwise.
    EXPECT_EQ(frame->width, laid_out ? laid_out->width : 640);
    EXPECT_EQ(frame->height, laid_out ? laid_out->height : 480);
    EXPECT_FALSE(frame->maximized);
}

TEST_F(FrameSaving, EveryKeyedWindowSavesItsFrameAtTermination) {
    const NodeId main = framed_->main_root();
    set_frame_key(main, "main");
    framed_->frames.emplace_back(main, Rect{-20, 15, 1040, 860});
    set_window_mode(main, WindowMode::Maximized);
    // A window the platform cannot place saves nothing.
    const NodeId unplaced = framed_->open_window(AppConfig{}, 0).node;
    register_window(unplaced, std::string("unplaced"), false, Owner::child_of(Owner::root()));
    set_frame_key(unplaced, "unplaced");
    Runtime::run_turn();

    // Emitted directly instead of through quit_application(), so the windows are still open when
    // the saved frames are checked.
    emit_lifecycle(LifecyclePhase::WillTerminate);
    const std::optional<RememberedFrame> frame = saved("main");
    ASSERT_TRUE(frame);
    // A negative position is legitimate and must survive the trip through the file with its sign.
    EXPECT_EQ(frame->x, -20);
    EXPECT_EQ(frame->y, 15);
    EXPECT_TRUE(frame->maximized);
    EXPECT_EQ(saved("unplaced"), std::nullopt);
    EXPECT_EQ(window_ids().size(), 2u) << "terminating saves before anything closes";
}

}  // namespace
}  // namespace vesk_core::testing
