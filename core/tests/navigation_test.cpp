// Route paths, routing through registered levels, the route observer, back
// handlers and the system back, and the split-view widths.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "tree_test_support.h"
#include "vesk/core/nav/navigation.h"

namespace vesk_core::testing {
namespace {

// One navigation level: a first segment it shows and the levels pushed
// below it. Every call is logged as "name.op(arg)".
struct Level : std::enable_shared_from_this<Level> {
    std::string name;
    // Not owned. The levels made by the fixture all point at the same log, so one list shows the
    // order of calls across levels.
    std::vector<std::string>* log;
    std::set<std::string> opens;   // segments `open` accepts besides ""
    std::set<std::string> pushes;  // segments `push` accepts
    // Read through a callback whenever the core asks, so a test may change it after registering.
    // The same holds for `active`.
    std::uint64_t priority = 0;
    // Copied into the handler when `handler()` runs, unlike the priority. It has to be set before
    // the level is added.
    std::uint64_t depth = 0;
    bool active = true;
    // The first segment now shown. Empty means the level is at its root.
    std::string current;
    std::vector<std::string> stack;
    // Optional hook that runs inside `open`, which lets a test register further levels while a
    // route is being worked through.
    std::function<void()> on_open;

    // The callbacks hold the level by shared pointer, so it lives as long as its handler does.
    // `shared_from_this` requires that the level is already owned by a shared pointer, which
    // `level()` in the fixture provides.
    RouteHandlerRef handler() {
        auto self = shared_from_this();
        auto h = std::make_shared<RouteHandler>();
        h->open = [self](std::string_view s) {
            // Logged before the decision, so refused attempts show up in the log as well.
            self->log->push_back(self->name + ".open(" + std::string(s) + ")");
            if (self->on_open) self->on_open();
            // An empty segment is accepted by every level, since it means a return to the root.
            // Anything else has to be listed in `opens`.
            if (!s.empty() && !self->opens.contains(std::string(s))) return false;
            self->current = std::string(s);
            // Opening drops what was pushed below: a level showing trips/paris that opens "trips"
            // shows just trips.
            self->stack.clear();
            return true;
        };
        h->push = [self](std::string_view s) {
            self->log->push_back(self->name + ".push(" + std::string(s) + ")");
            if (!self->pushes.contains(std::string(s))) return false;
            self->stack.emplace_back(s);
            return true;
        };
        h->back = [self] {
            self->log->push_back(self->name + ".back()");
            if (!self->stack.empty()) {
                self->stack.pop_back();
                return true;
            }
            // With nothing pushed the level declines, and the caller goes on to the next one that
            // might take the step back. The current segment stays as it is.
            return false;
        };
        h->current_segment = [self] { return self->current; };
        h->path = [self] {
            std::vector<std::string> p;
            // A level at its root adds no segment, so it leaves no empty part in the joined path.
            if (!self->current.empty()) p.push_back(self->current);
            p.insert(p.end(), self->stack.begin(), self->stack.end());
            return p;
        };
        h->priority = [self] { return self->priority; };
        h->is_active = [self] { return self->active; };
        h->depth = depth;
        return h;
    }
};

class Navigation : public TreeTest {
protected:
    // Creates a level without registering it, which leaves room to change its priority or state
    // before `add`.
    std::shared_ptr<Level> level(std::string name, std::set<std::string> opens = {},
                                 std::set<std::string> pushes = {}, std::uint64_t depth = 0) {
        auto l = std::make_shared<Level>();
        l->name = std::move(name);
        l->log = &log_;
        l->opens = std::move(opens);
        l->pushes = std::move(pushes);
        l->depth = depth;
        return l;
    }
    std::uint64_t add(const std::shared_ptr<Level>& l) { return register_route_handler(l->handler()); }
    std::vector<std::string> log_;
};

// The order of steps matters. The query is cut off first, then the path is split at slashes and
// empty parts are dropped, and each part is decoded last. That is why "a%2Fb" remains one segment
// with a slash in it, while "a//b/" gives two. Incomplete or invalid escapes such as "%zz" and
// "50%" stay as written, and a plus sign is not turned into a space.
TEST(RoutePaths, SegmentsAreCutSplitAndDecoded) {
    // The UTF-8 form of U+FFFD, which takes the place of decoded bytes that are not valid UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string url;
        std::vector<std::string> segments;
    } cases[] = {
        {"/", {}},
        {"", {}},
        {"?q", {}},
        {"?a/b", {}},
        {"a//b/", {"a", "b"}},
        {"/trips/paris?tab=map/x", {"trips", "paris"}},
        {"a%2Fb", {"a/b"}},
        {"a%2fb", {"a/b"}},
        {"%zz", {"%zz"}},
        {"a+b", {"a+b"}},
        {"50%", {"50%"}},
        {"%4", {"%4"}},
        {"%41%3f", {"A?"}},
        {"caf%C3%A9", {"caf\xC3\xA9"}},
        {"%FF", {replacement}},
        // A truncated sequence is one maximal subpart, hence one replacement.
        {"%E2%82x", {replacement + "x"}},
        {"%F0%9F%98", {replacement}},
        // Surrogates and overlong forms are no subpart of anything valid.
        {"%ED%A0%80", {replacement + replacement + replacement}},
        {"%C0%AF", {replacement + replacement}},
        {"%F4%90%80%80", {replacement + replacement + replacement + replacement}},
    };
    for (const auto& c : cases) EXPECT_EQ(route_segments(c.url), c.segments) << c.url;
}

TEST(RoutePaths, EncodingTouchesOnlyTheFiveCharacters) {
    EXPECT_EQ(encode_route_segment("%&/=?"), "%25%26%2F%3D%3F");
    EXPECT_EQ(encode_route_segment("a+b c#d:\xC3\xA9"), "a+b c#d:\xC3\xA9");
    // What the path shows routes back to the same segment.
    for (const std::string segment : {"a/b", "100%", "x=1&y?"}) {
        // For example "a/b" is written as "a%2Fb", which contains no slash to split at and decodes
        // to the single segment "a/b". The percent sign must be encoded too, or "100%25" and
        // "100%" could not be told apart.
        EXPECT_EQ(route_segments(encode_route_segment(segment)), std::vector<std::string>{segment});
    }
}

TEST_F(Navigation, APathWithoutSegmentsReturnsTheFirstActiveLevelToItsRoot) {
    for (const std::string url : {"/", "", "?q"}) {
        fresh_tree();
        log_.clear();
        auto hidden = level("hidden");
        hidden->active = false;
        // The hidden level has the highest priority and is added last, so it would come first if
        // inactive levels were not skipped.
        hidden->priority = 9;
        auto older = level("older");
        auto newer = level("newer");
        add(older);
        add(newer);
        add(hidden);
        EXPECT_TRUE(open_url(url)) << url;
        // Equal priority and depth leave the decision to age, so the newer level is reset. The
        // older one is not called at all.
        EXPECT_EQ(log_, (std::vector<std::string>{"newer.open()"})) << url;
    }
}

TEST_F(Navigation, ActiveOrderIsPriorityThenDepthThenNewestFirst) {
    auto low = level("low", {"x"});
    auto shallow = level("shallow", {"x"}, {}, 0);
    auto deep = level("deep", {"x"}, {}, 1);
    low->priority = 0;
    // Three levels accept "x". The deep and the shallow one share priority 5, so depth decides
    // between them. The low one was registered after both, which shows that priority outranks age.
    shallow->priority = deep->priority = 5;
    add(shallow);
    add(deep);
    add(low);
    auto declines = level("declines");
    // Comes first with priority 7 but opens nothing. A refusal passes the segment on to the next
    // level in order.
    declines->priority = 7;
    add(declines);
    EXPECT_TRUE(open_url("x"));
    // The walk ends at the first level that accepts, so neither the shallow nor the low level is
    // asked.
    EXPECT_EQ(log_, (std::vector<std::string>{"declines.open(x)", "deep.open(x)"}));
}

TEST_F(Navigation, ALevelAlreadyShowingTheFirstSegmentResetsNestedLevelsAndPushesTheRest) {
    auto top = level("top", {"trips"});
    auto middle = level("middle", {}, {"paris", "louvre"}, 1);
    auto bottom = level("bottom", {}, {}, 2);
    // The level already shows the first segment, which is why the log has no open call for it.
    top->current = "trips";
    // A leftover from an earlier route. The reset has to clear it, or the path would end up as
    // trips/rome/paris/louvre.
    middle->stack = {"rome"};
    // The levels are added out of depth order, so the order seen in the log cannot come from
    // registration.
    add(bottom);
    add(top);
    add(middle);
    EXPECT_TRUE(open_url("trips/paris/louvre"));
    // The nested levels are reset from the deepest upwards. The pushes then go to the middle
    // level, the nearest one below the top, and the bottom level is not asked for them.
    EXPECT_EQ(log_, (std::vector<std::string>{"bottom.open()", "middle.open()", "middle.push(paris)",
                                              "middle.push(louvre)"}));
    EXPECT_EQ(current_route_path(), "trips/paris/louvre");
}

TEST_F(Navigation, ASecondLevelRegisteringLaterGetsThePendingSegments) {
    auto top = level("top", {"trips"});
    add(top);
    // The result is already true although two segments have no level yet. They are kept as pending
    // until one registers.
    EXPECT_TRUE(open_url("trips/paris/day-2"));
    EXPECT_EQ(log_, (std::vector<std::string>{"top.open(trips)"}));
    log_.clear();
    // The first level navigated; its nested level is built only now.
    auto detail = level("detail", {}, {"paris"}, 1);
    add(detail);
    // On registering, the new level is first reset and then offered the pending segments in order.
    // It takes "paris" and refuses "day-2", so only the taken one leaves the pending list.
    EXPECT_EQ(log_, (std::vector<std::string>{"detail.open()", "detail.push(paris)", "detail.push(day-2)"}));
    EXPECT_EQ(current_route_path(), "trips/paris");
    // The refused segment still waits for a level that takes it.
    log_.clear();
    auto third = level("third", {}, {"day-2"}, 2);
    add(third);
    EXPECT_EQ(log_, (std::vector<std::string>{"third.open()", "third.push(day-2)"}));
    EXPECT_EQ(current_route_path(), "trips/paris/day-2");
    log_.clear();
    // Nothing is pending any more, so a new level is neither reset nor offered a segment.
    add(level("fourth"));
    EXPECT_TRUE(log_.empty());
}

TEST_F(Navigation, ALevelOpeningTheFirstSegmentResetsActiveNestedLevelsBeforePushing) {
    auto top = level("top", {"trips"});
    auto nested = level("nested", {}, {"paris"}, 1);
    auto hidden = level("hidden", {}, {"paris"}, 1);
    // It accepts "paris", has the same depth and is registered last, so it would be chosen before
    // the nested level if it were active.
    hidden->active = false;
    add(top);
    add(nested);
    add(hidden);
    EXPECT_TRUE(open_url("trips/paris"));
    // The reset comes between the opening and the push. In the other order it would throw away the
    // segment just pushed.
    EXPECT_EQ(log_, (std::vector<std::string>{"top.open(trips)", "nested.open()", "nested.push(paris)"}));
}

TEST_F(Navigation, FallbackLevelsTakeWhatNoLevelTakes) {
    auto top = level("top", {"trips"});
    auto help = level("help", {"help"}, {"faq", "refunds"});
    auto idle = level("idle", {"help"});
    idle->active = false;
    add(top);
    // Fallbacks follow the same rule as levels: an inactive one is passed over, even though it
    // accepts the segment and was registered first.
    register_fallback_route_handler(idle->handler());
    register_fallback_route_handler(help->handler());
    EXPECT_TRUE(open_url("help/faq/refunds/extra"));
    // The regular level is asked first, and the fallback is opened after it refuses. The last
    // segment is pushed and refused, yet the route as a whole still counts as taken.
    EXPECT_EQ(log_, (std::vector<std::string>{"top.open(help)", "help.open(help)", "help.push(faq)",
                                              "help.push(refunds)", "help.push(extra)"}));
    log_.clear();
    // The fallback already shows "help" but is opened again, which also drops the segments pushed
    // below it by the previous route.
    EXPECT_TRUE(open_url("help"));
    EXPECT_EQ(log_, (std::vector<std::string>{"top.open(help)", "help.open(help)"}));
}

TEST_F(Navigation, AnUnroutedPathLeavesNothingPending) {
    add(level("top", {"trips"}));
    EXPECT_FALSE(open_url("nowhere/x"));
    log_.clear();
    // This level would accept "x" if the remainder of the failed route had been kept. The empty
    // log shows that it was dropped.
    add(level("late", {}, {"x"}, 1));
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(open_url("nowhere"));
}

TEST_F(Navigation, HandlersMayRegisterAndNavigateFromInsideTheirOperations) {
    auto top = level("top", {"trips"});
    std::uint64_t added = 0;
    top->on_open = [&] {
        // The level is registered while `open_url` is still in the middle of its work, so the list
        // of handlers grows during the walk. The condition keeps later calls of the hook from
        // adding more levels.
        if (added == 0) added = add(level("child", {}, {"paris"}, 1));
    };
    add(top);
    EXPECT_TRUE(open_url("trips/paris"));
    // Ids count up from 1, and the top level took the first.
    EXPECT_EQ(added, 2u);
    EXPECT_EQ(current_route_path(), "trips/paris");
}

TEST_F(Navigation, TheRoutePathJoinsActiveLevelsInDepthOrder) {
    // Without any registered level there is no path at all, which is different from the empty path
    // further down.
    EXPECT_EQ(current_route_path(), std::nullopt);
    auto inner = level("inner", {}, {}, 1);
    auto outer = level("outer");
    // The slash belongs to the segment, so it has to appear encoded in the joined path.
    inner->current = "a/b";
    add(inner);
    add(outer);
    outer->active = false;
    EXPECT_EQ(current_route_path(), "a%2Fb");
    inner->active = false;
    // Levels are registered but none is active, and that gives an empty path and not a missing
    // one.
    EXPECT_EQ(current_route_path(), "");
    outer->active = inner->active = true;
    outer->current = "trips";
    // The inner level was registered first but comes second, because depth decides the order.
    EXPECT_EQ(current_route_path(), "trips/a%2Fb");
}

TEST_F(Navigation, TheObserverHearsOfChangesOnly) {
    auto top = level("top", {"trips", "settings"});
    add(top);
    std::vector<std::pair<std::string, std::optional<std::string>>> heard;
    // Set before the observer is installed. The path at that moment counts as known, so the
    // notification that follows has nothing new to tell.
    top->current = "trips";
    set_route_observer([&](std::string_view path, std::optional<std::string_view> detail) {
        heard.emplace_back(path, detail ? std::optional<std::string>(*detail) : std::nullopt);
    });
    notify_route_change();
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(open_url("settings"));
    // Opening the route has just reported this path, so the same path is not passed on again, even
    // with a detail.
    report_navigation("settings", "Settings");
    // The level still shows "settings", but the reported path becomes the last known one. Opening
    // "settings" afterwards is therefore a change again and is heard a third time.
    report_navigation("trips", "Trips");
    EXPECT_TRUE(open_url("settings"));
    using Heard = std::vector<std::pair<std::string, std::optional<std::string>>>;
    EXPECT_EQ(heard, (Heard{{"settings", std::nullopt}, {"trips", "Trips"}, {"settings", std::nullopt}}));
    // An empty optional removes the observer, so the next route leaves the count at three.
    set_route_observer(std::nullopt);
    EXPECT_TRUE(open_url("trips"));
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(Navigation, UnregisteringAndResettingEmptyTheLists) {
    auto a = level("a", {"x"});
    auto b = level("b", {"x"});
    const auto id_a = add(a);
    const auto id_back = register_back_handler(std::make_shared<BackHandler>());
    const auto id_b = add(b);
    // Route handlers and back handlers draw their ids from one sequence, so an id is enough to
    // unregister either kind.
    EXPECT_EQ((std::vector<std::uint64_t>{id_a, id_back, id_b}), (std::vector<std::uint64_t>{1, 2, 3}));
    // Being the newer of two equal levels, it would have taken "x". An unknown id, as in the next
    // call, is ignored.
    unregister_nav_handler(id_b);
    unregister_nav_handler(99);
    EXPECT_TRUE(open_url("x"));
    EXPECT_EQ(log_, (std::vector<std::string>{"a.open(x)"}));
    add(level("top", {"trips"}));
    // Leaves a segment pending on purpose, so that the reset has something to discard.
    EXPECT_TRUE(open_url("trips/left-pending"));
    reset_navigation();
    EXPECT_EQ(current_route_path(), std::nullopt);
    log_.clear();
    // The id sequence starts again at 1 after a reset.
    EXPECT_EQ(add(level("fresh")), 1u);
    EXPECT_TRUE(log_.empty());  // nothing pending after a reset
}

// --- Back ---------------------------------------------------------------

// Records what the core tells the tree about the system back.
class BackRecordingTree : public Tree {
public:
    using Tree::Tree;
    void set_back_enabled(bool on) override { told.push_back(on); }
    // One entry per call and not just the latest value, so the tests can also see that a call was
    // left out or repeated.
    std::vector<bool> told;
};

class Back : public Navigation {
protected:
    // The base class has already set up a tree, so the core is reset before the recording tree is
    // installed in its place. The raw pointers are taken before ownership moves on: the mock goes
    // to the tree and the tree goes to the core, and the fixture merely refers to them.
    void SetUp() override {
        Navigation::SetUp();
        reset_core_state();
        auto mock = std::make_unique<MockToolkit>();
        mock_ = mock.get();
        root_view_ = mock_->create_window_root();
        auto tree = std::make_unique<BackRecordingTree>(std::move(mock), root_view_, 400, 300);
        tree_ = back_tree_ = tree.get();
        install_tree(std::move(tree));
        // Connects the mock's events to the core, as a backend would do.
        mock_->set_event_sink(&event_sink);
    }
    // The node gives the handler its depth in the tree. The action writes to the same log as the
    // levels, so a test can compare the order of both kinds.
    BackHandlerRef handler(std::string name, NodeId node, std::uint64_t priority = 0, bool available = true) {
        auto h = std::make_shared<BackHandler>();
        h->node = node;
        h->priority = [priority] { return priority; };
        h->enabled = [] { return true; };
        h->available = [available] { return available; };
        h->action = [this, name] { log_.push_back(name); };
        return h;
    }
    BackRecordingTree* back_tree_ = nullptr;
};

TEST_F(Back, ABackNobodyTakesIsLoggedAndReleasedEachTime) {
    for (int round = 1; round <= 2; ++round) {
        post_event(kAppTarget, event::BackRequested{});
        const auto lines = records_for("vesk_core::nav");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, vesk_process::Level::Debug);
        EXPECT_EQ(lines[0].message, "vesk: system back with no enabled handler; releasing it");
        // The release is sent again in the second round although nothing has changed since the
        // first, so `told` holds {false, false} then.
        EXPECT_EQ(back_tree_->told, std::vector<bool>(static_cast<std::size_t>(round), false));
    }
}

TEST_F(Back, PriorityThenDepthThenNewestWins) {
    const NodeId outer = wrapper();
    const NodeId inner = wrapper();
    tree().append_child(root(), outer);
    tree().append_child(outer, inner);
    register_back_handler(handler("deep", inner));
    register_back_handler(handler("shallow", outer));
    // The deeper handler wins although the shallow one was registered later.
    EXPECT_TRUE(dispatch_back_handlers());
    register_back_handler(handler("deep-newer", inner));
    EXPECT_TRUE(dispatch_back_handlers());
    // It sits on the root, the shallowest place, and still wins, because priority is compared
    // before depth.
    register_back_handler(handler("urgent", root(), 3));
    EXPECT_TRUE(dispatch_back_handlers());
    EXPECT_EQ(log_, (std::vector<std::string>{"deep", "deep-newer", "urgent"}));
}

TEST_F(Back, WhileTheTreeIsTakenDepthsCountAsZero) {
    const NodeId outer = wrapper();
    const NodeId inner = wrapper();
    tree().append_child(root(), outer);
    tree().append_child(outer, inner);
    register_back_handler(handler("deep", inner));
    register_back_handler(handler("shallow", outer));
    // The same arrangement as in the test before, where the deeper handler ran. While the callback
    // holds the tree, depths cannot be read, so both handlers tie and the newer one is chosen.
    with_tree([](ElementTree&) { EXPECT_TRUE(dispatch_back_handlers()); });
    EXPECT_EQ(log_, (std::vector<std::string>{"shallow"}));
}

TEST_F(Back, AnUnavailableHandlerNeitherRunsNorEnablesTheSystemBack) {
    register_back_handler(handler("unavailable", root(), 5, false));
    sync_system_back();
    // The system back counts as off at the start, and an unavailable handler does not change that.
    // No call is made, not even one that repeats the false.
    EXPECT_TRUE(back_tree_->told.empty());
    EXPECT_FALSE(dispatch_back_handlers());
    const auto id = register_back_handler(handler("plain", root()));
    sync_system_back();
    system_back();
    EXPECT_EQ(log_, (std::vector<std::string>{"plain"}));
    unregister_nav_handler(id);
    // The true comes from the first synchronisation with a usable handler and is not repeated by
    // `system_back`. The false follows from unregistering alone, without a further call to
    // synchronise.
    EXPECT_EQ(back_tree_->told, (std::vector<bool>{true, false}));
}

TEST_F(Back, EveryPassOfThePumpSynchronises) {
    bool enabled = true;
    auto h = handler("plain", root());
    // The reference type points to a const handler, so the cast is needed to swap the callback. It
    // reads the local flag each time, and the test can switch the handler off without registering
    // it anew.
    std::const_pointer_cast<BackHandler>(h)->enabled = [&] { return enabled; };
    register_back_handler(h);
    // The event itself does not matter here. Posting it makes the pump run, and that pass picks up
    // the new state.
    post_event(root(), event::Toggled{true});
    enabled = false;
    post_event(root(), event::Toggled{false});
    EXPECT_EQ(back_tree_->told, (std::vector<bool>{true, false}));
}

TEST_F(Back, SynchronisingWhileTheTreeIsTakenWaitsForItToBeFree) {
    register_back_handler(handler("plain", root()));
    with_tree([&](ElementTree&) {
        sync_system_back();
        EXPECT_TRUE(back_tree_->told.empty());
    });
    // No second call to synchronise is made. The one requested inside the callback is carried out
    // once the tree is free again.
    EXPECT_EQ(back_tree_->told, (std::vector<bool>{true}));
}

TEST_F(Back, NavigatingBackTriesLevelsThenFallbacksThenBackHandlers) {
    auto top = level("top", {"trips"}, {"paris"});
    auto help = level("help", {}, {});
    top->current = "trips";
    top->stack = {"paris"};
    add(top);
    register_fallback_route_handler(help->handler());
    EXPECT_TRUE(navigate_back());
    EXPECT_EQ(current_route_path(), "trips");
    register_back_handler(handler("sheet", root()));
    EXPECT_TRUE(navigate_back());
    // The first step is taken by the level, which drops "paris". At the second, the level has
    // nothing left to drop, the fallback declines too, and the back handler gets its turn.
    EXPECT_EQ(log_, (std::vector<std::string>{"top.back()", "top.back()", "help.back()", "sheet"}));
}

TEST_F(Back, NavigatingBackWithNothingToTakeItStillReportsTheRoute) {
    auto top = level("top");
    add(top);
    std::vector<std::string> heard;
    set_route_observer([&](std::string_view path, std::optional<std::string_view>) { heard.emplace_back(path); });
    // Changed directly on the level, so the core has not been told and the observer still has the
    // empty path as its last one.
    top->current = "changed-quietly";
    top->active = false;
    // With the level inactive the path is empty, which equals the last known one, so nothing is
    // heard. Once it is active again, the next attempt finds the changed path and reports it,
    // although nobody took the step back.
    EXPECT_FALSE(navigate_back());
    top->active = true;
    EXPECT_FALSE(navigate_back());
    EXPECT_EQ(heard, (std::vector<std::string>{"changed-quietly"}));
}

// --- Split widths -------------------------------------------------------

TEST(SplitWidths, TheDividerAndAFixedSidebarAreBoundedByTheWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a fixed sidebar the space beside the divider is halved: (1000 - 1) / 2 is 499.5, and
    // the content starts one further at 500.5. A fixed 300 in a width of 200 is cut to 200 - 1 =
    // 199. A divider of 20 in a width of 10 is itself cut to 10 and leaves nothing for the
    // sidebar.
    const struct {
        double width;
        double divider;
        std::optional<double> fixed;
        double sidebar;
        double content_start;
    } cases[] = {
        {1000, 1, std::nullopt, 499.5, 500.5},
        {1000, 1, 300, 300, 301},
        {200, 1, 300, 199, 200},
        {10, 20, std::nullopt, 0, 10},
        {10, 20, 300, 0, 10},
        {0, 1, std::nullopt, 0, 0},
    };
    int placements = 0;
    // Counts its calls, because none of these settings should need a placement to find the widths.
    const SplitPlacement placement = [&](NodeId, Frame) { ++placements; };
    for (const auto& c : cases) {
        const auto [sidebar, start] = split_widths(SplitSettings{c.fixed, NodeId{}, c.divider}, c.width, placement);
        EXPECT_EQ(sidebar, c.sidebar) << c.width << " " << c.divider;
        EXPECT_EQ(start, c.content_start) << c.width << " " << c.divider;
    }
    // An unknown width keeps the divider and the fixed sidebar whole.
    const auto [sidebar, start] = split_widths(SplitSettings{300.0, NodeId{}, 1}, nan, placement);
    EXPECT_EQ(sidebar, 300);
    EXPECT_EQ(start, 301);
    EXPECT_EQ(placements, 0);
}

// Settings no split can honour (a negative or NaN sidebar or divider) still give panes of no negative width that add up to the width:
// a NaN sidebar is taken as none given, negative sizes as 0.
TEST(SplitWidths, IllFormedSettingsStillDivideTheWidth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN sidebar in a width of 321 is halved like a missing one: (321 - 1) / 2 is 160, and the
    // content starts at 161. A sidebar of -50 becomes 0, so the content starts right after the
    // divider at 1. A NaN divider counts as 0, which splits 320 into twice 160.
    const struct {
        std::optional<double> fixed;
        double divider;
        double width;
        double sidebar;
        double content_start;
    } cases[] = {
        {-50, 1, 320, 0, 1},
        {-50, 1, 0, 0, 0},
        {-1e300, 1, 10000, 0, 1},
        {nan, 1, 321, 160, 161},
        {nan, 1, 1, 0, 1},
        {300, -5, 1000, 300, 300},
        {std::nullopt, -5, 360, 180, 180},
        {-50, -5, 319, 0, 0},
        {std::nullopt, nan, 320, 160, 160},
    };
    const SplitPlacement placement = [](NodeId, Frame) {};
    for (const auto& c : cases) {
        const auto [sidebar, start] = split_widths(SplitSettings{c.fixed, NodeId{}, c.divider}, c.width, placement);
        EXPECT_EQ(sidebar, c.sidebar) << c.width << " " << c.divider;
        // In each row the start is at least the sidebar and at most the width, so the rest left
        // for the content is not negative. At width 0 even the divider of 1 shrinks to nothing.
        EXPECT_EQ(start, c.content_start) << c.width << " " << c.divider;
    }
}

}  // namespace
}  // namespace vesk_core::testing
