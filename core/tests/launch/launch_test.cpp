// The launch, run once in this program as an application would: `run` over
// the mock toolkit, whose main loop is GLib's default context. `run` sets
// process-wide cells once, so the program has a main of its own: it sets the
// environment the launch reads (before any thread exists), runs the launch,
// and runs the tests from a job on the loop once the launch has settled, so
// they can post input and drain the loop themselves.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vesk/async/future.h"
#include "vesk/async/task.h"
#include "vesk/core/ambient/ambient.h"
#include "vesk/core/documents/open_documents.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/menu/edit_commands.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/platform_names.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/core/windows/windows.h"
#include "vesk/process/log.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_core::testing {
namespace {

struct Record {
    vesk_process::Level level;
    std::string target;
    std::string message;
    std::int64_t at_us = 0;  // on the loop's clock
};

// Every record from the start, stamped with the loop's clock. Installed
// before `run`, so run's install_logger keeps it (the first logger wins).
class StampingLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        records_.push_back(Record{level, std::string(target), std::string(message), g_get_monotonic_time()});
    }
    void flush() override {}
    std::vector<Record> matching(std::string_view target, std::string_view start) {
        std::lock_guard lock(mutex_);
        std::vector<Record> out;
        for (const Record& r : records_) {
            if (r.target == target && std::string_view(r.message).starts_with(start)) out.push_back(r);
        }
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Record> records_;
};

StampingLogger& logger() {
    static auto* instance = new StampingLogger;
    return *instance;
}

// What the launch did, in order, as its observers saw it.
struct Observed {
    std::vector<std::string> steps;
    std::int64_t did_launch_us = 0;
    MockToolkit* mock = nullptr;
    NodeId root;
    std::vector<std::string> routed;
    std::string shown;  // the route level's segment
};

Observed& observed() {
    static Observed o;
    return o;
}

void step(std::string text) { observed().steps.push_back(std::move(text)); }

// Logs its first placement: the launch's first layout.
class FirstLayoutProbe final : public LayoutBehaviour {
public:
    Size measure(LayoutContext&, const std::vector<NodeId>&, SizeProposal) override { return {10, 10}; }
    void place(LayoutContext&, const std::vector<NodeId>&, Frame) override {
        if (placed_) return;
        placed_ = true;
        step("first layout");
    }

private:
    bool placed_ = false;
};

// One navigation level: it shows any segment except those starting with
// "nowhere".
void register_level() {
    auto level = std::make_shared<RouteHandler>();
    level->open = [](std::string_view segment) {
        observed().routed.emplace_back(segment);
        step("route " + std::string(segment));
        if (segment.starts_with("nowhere")) return false;
        observed().shown = std::string(segment);
        return true;
    };
    level->current_segment = [] { return observed().shown; };
    level->path = [] {
        const std::string& shown = observed().shown;
        return shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{shown};
    };
    level->is_active = [] { return true; };
    level->push = [](std::string_view) { return false; };
    register_route_handler(level);
}

class ProbeRoot final : public RootPiece {
public:
    NodeId build(NodeId parent) && override {
        step("mount");
        observed().root = parent;
        register_level();
        const NodeId probe = tree_create_layout_node(std::make_shared<FirstLayoutProbe>(), LayoutParams{}, false);
        tree_append_child(parent, probe);
        return probe;
    }
};

// Runs everything the loop has ready now, and what that posts.
void drain() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

Tree& installed_tree() {
    Tree* tree = with_tree([](ElementTree& t) { return &dynamic_cast<Tree&>(t); });
    return *tree;
}

// --- The launch as it happened -------------------------------------------------

TEST(Launch, StepsRunInOrder) {
    const std::vector<std::string>& steps = observed().steps;
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 4),
              (std::vector<std::string>{"will-launch", "mount", "first layout", "did-launch"}));
}

TEST(Launch, QueuedWorkRunsInPostingOrderAndBothLinksAreRouted) {
    const std::vector<std::string>& steps = observed().steps;
    ASSERT_GE(steps.size(), 4u);
    // Documents, then the URL (which no handler takes, so it becomes the
    // pending link), then the launch job routes VESK_DEEPLINK, and the
    // pending-link job routes the URL after it instead of losing it.
    EXPECT_EQ(std::vector<std::string>(steps.begin() + 4, steps.end()),
              (std::vector<std::string>{"documents notes.txt", "url vesk://trips", "route nowhere\x01next",
                                        "route trips"}));
    EXPECT_EQ(observed().routed, (std::vector<std::string>{"nowhere\x01next", "trips"}));
    EXPECT_EQ(take_pending_deep_link(), std::nullopt);
    EXPECT_EQ(current_route_path(), "trips");
}

TEST(Launch, AnUnmatchedLaunchLinkIsWarnedOnceWithItsControlCharactersEscaped) {
    const auto lines = logger().matching("vesk_core", "launch deep link");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, vesk_process::Level::Warn);
    EXPECT_EQ(lines[0].message, "launch deep link nowhere\\x01next did not match a route");
}

TEST(Launch, TheWindowSizeComesFromTheEnvironmentAndTheTitleFromTheName) {
    const std::optional<AppConfig> config = stored_app_config();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->width, 1024);
    EXPECT_EQ(config->height, 768);
    EXPECT_EQ(config->title, "Launch probe");
    const auto runs = observed().mock->calls_named("run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].detail, "1024x768");
    // The tree was created at that size, so its size classes are those of
    // 1024 × 768 until the window reports otherwise.
    EXPECT_EQ(size_class_untracked(observed().root), (SizeClasses{1, 2}));
}

TEST(Launch, TheNamesStoredFirstWin) {
    EXPECT_EQ(platform_name(), "linux-gtk");
    EXPECT_EQ(toolkit_name(), "mock");
    EXPECT_FALSE(store_toolkit_name("gtk"));
    EXPECT_EQ(toolkit_name(), "mock");
}

TEST(Launch, AutodriveRunsOnTheDelayedPosterAfterDidLaunch) {
    const auto lines = logger().matching("vesk_core", "vesk autodrive: id no-such-node not found");
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_GT(observed().did_launch_us, 0);
    EXPECT_GE(lines[0].at_us - observed().did_launch_us, 800 * 1000 - 1000);
}

// --- The root handler ----------------------------------------------------------

TEST(RootHandler, AResizeMovesTheSizeClasses) {
    observed().mock->emit(observed().root.packed(), NodeEvent(event::WindowResized{700, 500}));
    drain();
    EXPECT_EQ(size_class_untracked(observed().root), (SizeClasses{1, 1}));  // height 1, width 1
    observed().mock->emit(observed().root.packed(), NodeEvent(event::WindowResized{1300, 950}));
    drain();
    EXPECT_EQ(size_class_untracked(observed().root), (SizeClasses{2, 3}));
}

TEST(RootHandler, CommandsAndPathsReachTheirServicesAndOtherKindsAreIgnored) {
    std::vector<std::string> seen;
    set_history_command_handler([&](std::uint8_t c) { seen.push_back("history " + std::to_string(c)); });
    set_edit_command_handler([&](std::uint8_t c) { seen.push_back("edit " + std::to_string(c)); });
    observed().routed.clear();
    struct Case {
        NodeEvent event;
        std::vector<std::string> seen;
        std::vector<std::string> routed;
    };
    const std::vector<Case> cases = {
        {NodeEvent(event::HistoryCommand{1}), {"history 1"}, {}},
        {NodeEvent(event::EditCommand{4}), {"edit 4"}, {}},
        {NodeEvent(event::NavigatePath{"settings"}), {}, {"settings"}},
        // The path shown already is not routed again.
        {NodeEvent(event::NavigatePath{"settings"}), {}, {}},
        {NodeEvent(event::Activated{}), {}, {}},
    };
    for (const Case& c : cases) {
        seen.clear();
        observed().routed.clear();
        observed().mock->emit(observed().root.packed(), c.event.clone());
        drain();
        EXPECT_EQ(seen, c.seen) << "kind " << int(c.event.kind());
        EXPECT_EQ(observed().routed, c.routed) << "kind " << int(c.event.kind());
    }
    clear_history_command_handler();
    clear_edit_command_handler();
}

// --- The hooks over the loop -----------------------------------------------------

TEST(Hooks, TheSamePathAfterTwoTurnsReachesTheTreeOnce) {
    ASSERT_TRUE(open_url("trip"));
    Tree& tree = installed_tree();
    const std::uint64_t before = tree.launch_hint_count();
    vesk_reactive::Signal<int> nudge(0);
    for (int turn = 1; turn <= 3; ++turn) {
        nudge.set(turn);  // asks the turn scheduler for a turn on the loop
        drain();
    }
    EXPECT_EQ(tree.launch_hint_count(), before + 1);
    EXPECT_EQ(tree.launch_path(), "trip");
}

TEST(Hooks, APanickingJobIsContainedAndTheNextStillRuns) {
    struct NotText {};
    bool later_ran = false;
    vesk_reactive::post_main([] { throw std::runtime_error("the job broke"); });
    vesk_reactive::post_main([] { throw NotText{}; });
    vesk_reactive::post_main([&] { later_ran = true; });
    drain();
    EXPECT_TRUE(later_ran);
    const auto lines = logger().matching("vesk_core", "a posted main-thread task panicked");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::string_view(lines[0].message).ends_with("Cause: the job broke")) << lines[0].message;
    EXPECT_TRUE(std::string_view(lines[1].message).ends_with("Cause: unknown panic")) << lines[1].message;
}

TEST(Hooks, ADelayedJobWaitsForItsDelay) {
    const std::int64_t posted = g_get_monotonic_time();
    std::int64_t ran = 0;
    vesk_reactive::post_delayed(30, [&] { ran = g_get_monotonic_time(); });
    while (ran == 0) g_main_context_iteration(nullptr, TRUE);
    EXPECT_GE(ran - posted, 30 * 1000 - 1000);
}

// Pending until `release` is set; counts its polls.
struct Gate {
    using Output = vesk_async::Unit;
    std::shared_ptr<bool> release;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker&) {
        if (*release) return vesk_async::Unit{};
        return vesk_async::kPending;
    }
};

vesk_async::Task<void> wait_at(Gate gate, std::shared_ptr<int> finished) {
    co_await gate;
    ++*finished;
}

TEST(Hooks, SpawnedTasksRunOnTheExecutorAndTheirHandleCancelsThem) {
    auto finished = std::make_shared<int>(0);
    auto open = std::make_shared<bool>(true);
    const std::size_t before = pending_task_count();
    (void)vesk_reactive::Runtime::spawn_task(wait_at(Gate{open}, finished));
    EXPECT_EQ(*finished, 1);  // polled once at once, and ready
    EXPECT_EQ(pending_task_count(), before);

    auto shut = std::make_shared<bool>(false);
    vesk_reactive::TaskCancel cancel = vesk_reactive::Runtime::spawn_task(wait_at(Gate{shut}, finished));
    EXPECT_EQ(pending_task_count(), before + 1);
    cancel();
    EXPECT_EQ(pending_task_count(), before);
    EXPECT_EQ(*finished, 1);
}

TEST(Hooks, FrameRequestsGoThroughTheTreeToTheBackend) {
    int frames = 0;
    const std::uint64_t id = add_node_frame_callback(observed().root, [&](const FrameInfo&) {
        ++frames;
        return frames == 2;
    });
    request_frame(observed().root);
    drain();
    EXPECT_EQ(observed().mock->pending_frame_callbacks(), 1u);
    observed().mock->fire_frame(1.0);
    drain();
    observed().mock->fire_frame(1.016);
    drain();
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(observed().mock->pending_frame_callbacks(), 0u);
    remove_frame_callback(id);
}

// --- VESK_WINDOW's parse -----------------------------------------------------------

TEST(WindowSize, ParsesFiniteSidesWithinTheWindowSystemsLimit) {
    using Size2 = std::optional<std::pair<double, double>>;
    struct Case {
        const char* text;
        Size2 expected;
    };
    const std::vector<Case> cases = {
        {"1024x768", std::pair{1024.0, 768.0}},
        {" 800 x 600 ", std::pair{800.0, 600.0}},
        {"\t640.5x\n480", std::pair{640.5, 480.0}},
        {"32767x1", std::pair{32767.0, 1.0}},
        {"+800x+600", std::pair{800.0, 600.0}},
        {".5x1e3", std::pair{0.5, 1000.0}},
        {"1024X768", std::nullopt},
        {"1024x", std::nullopt},
        {"x768", std::nullopt},
        {"1024", std::nullopt},
        {"0x600", std::nullopt},
        {"-5x600", std::nullopt},
        {"infx600", std::nullopt},
        {"1e999x600", std::nullopt},
        {"nanx600", std::nullopt},
        {"600xnan", std::nullopt},
        {"32768x600", std::nullopt},
        {"800x600x2", std::nullopt},
        {"0x10x600", std::nullopt},
        {"++800x600", std::nullopt},
        {"0x1p4x600", std::nullopt},
        {"800 600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_window_size(c.text), c.expected) << "'" << c.text << "'";
}

}  // namespace
}  // namespace vesk_core::testing

int main(int argc, char** argv) {
    using namespace vesk_core;
    using namespace vesk_core::testing;
    ::testing::InitGoogleTest(&argc, argv);
    // No other thread exists yet: the environment the launch reads.
    setenv("VESK_WINDOW", "1024x768", 1);
    setenv("VESK_OPEN_URL", "vesk://trips", 1);
    setenv("VESK_DEEPLINK", "nowhere\x01next", 1);
    setenv("VESK_AUTODRIVE", "no-such-node:press", 1);
    setenv("VESK_LOG", "info", 1);
    vesk_process::set_logger(&logger());
    store_toolkit_name("mock");

    // A batch waiting before the launch: the activation's first job
    // delivers it.
    set_open_documents_handler([](std::vector<std::string> batch) {
        for (const std::string& document : batch) step("documents " + document);
    });
    queue_open_documents({"notes.txt"});
    add_open_url_handler([](std::string_view url) {
        step("url " + std::string(url));
        return false;
    });
    int status = 1;
    on_lifecycle(LifecyclePhase::WillLaunch, [] { step("will-launch"); });
    on_lifecycle(LifecyclePhase::DidLaunch, [&status] {
        step("did-launch");
        observed().did_launch_us = g_get_monotonic_time();
        // The tests run once the launch's jobs and the autodrive have run.
        vesk_reactive::post_delayed(1000, [&status] {
            status = RUN_ALL_TESTS();
            observed().mock->quit();
        });
    });

    auto mock = std::make_unique<MockToolkit>();
    observed().mock = mock.get();
    AppConfig config;
    config.name = "Launch probe";
    run(std::move(mock), std::move(config), [] { return std::make_unique<ProbeRoot>(); });
    return status;
}
