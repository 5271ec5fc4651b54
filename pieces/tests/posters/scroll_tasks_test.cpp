// The scroll view's scroll-end task and scroll requests, the scroll
// binding's synchronisation task and the list restore task, over the
// program's posters.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poster_support.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/scroll_state/scroll_state.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::Cap;
using vesk_core::CapSupport;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// The fixture adds nothing to PosterTest but a name for the group. Posted jobs run only when a
// test drains or advances the fake loop, and time moves only by advance, so the delays below are
// exact to the millisecond. A task still asleep when a test ends falls due in the ten seconds that
// the base TearDown advances before it takes the tree down.
class ScrollTasks : public PosterTest {};

// Each report starts the 150 ms wait again. The reports come at 0, 50 and 100 ms, and the last
// pass of the loop ends at 150 ms, where a wait counted from the first report would already have
// cleared the flag. The flag has to hold until 249 ms and fall at 250.
TEST_F(ScrollTasks, WithoutNativePhasesOffsetReportsKeepScrollingUntil150msAfterTheLast) {
    // The answer is set before the view exists, so the view finds it whenever it asks.
    mock().set_support_answer(Cap::ScrollPhases, CapSupport::Unsupported);
    Signal<bool> scrolling(false);
    ScrollView view{EmptyPiece()};
    view.scrolling = vesk_reactive::Binding<bool>::from_signal(scrolling);
    const NodeId n = std::move(view).build(root());
    for (int report = 0; report < 3; ++report) {
        // The offsets are 0, 10 and 20: even the first report, whose offset is zero, has to turn
        // the flag on.
        mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, 10.0 * report}));
        EXPECT_TRUE(scrolling.get_untracked());
        loop().advance(50);
        EXPECT_TRUE(scrolling.get_untracked()) << report;
    }
    loop().advance(99);  // 149 ms after the third report
    EXPECT_TRUE(scrolling.get_untracked());
    loop().advance(1);
    EXPECT_FALSE(scrolling.get_untracked());
}

// The signal lives outside the page in both cases, so it can be read after the page has gone and
// shows whether the late task wrote to it.
TEST_F(ScrollTasks, AScrollEndDueAfterTheViewWentWritesOnlyToABindingThatIsStillThere) {
    // The page that built the view goes while the scroll-end task sleeps;
    // the binding went with it, or was made outside it and stays.
    mock().set_support_answer(Cap::ScrollPhases, CapSupport::Unsupported);
    for (const bool binding_outlives_view : {false, true}) {
        Signal<bool> scrolling(false);
        std::optional<vesk_reactive::Binding<bool>> outside;
        // Made before the page's owner exists, this binding does not belong to the page and
        // survives its disposal. In the other case from_signal runs inside with_owner, so the
        // binding is disposed with the page.
        if (binding_outlives_view) outside = vesk_reactive::Binding<bool>::from_signal(scrolling);
        const vesk_reactive::OwnerKey page = vesk_reactive::Owner::create();
        NodeId n;
        vesk_reactive::with_owner(page, [&] {
            ScrollView view{EmptyPiece()};
            view.scrolling = outside ? *outside : vesk_reactive::Binding<bool>::from_signal(scrolling);
            n = std::move(view).build(root());
        });
        // The report has to come before the disposal: it sets the flag and puts the scroll-end
        // task to sleep, which then wakes to find the page gone.
        mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, 10.0}));
        EXPECT_TRUE(scrolling.get_untracked());
        vesk_reactive::Owner::dispose(page);
        EXPECT_NO_THROW(loop().advance(150)) << binding_outlives_view;
        // With the binding gone the flag keeps the true written before the disposal; with the
        // binding still there the task writes false as usual.
        EXPECT_EQ(scrolling.get_untracked(), !binding_outlives_view) << binding_outlives_view;
    }
}

// A request passes through two stages: the turn clears the binding and posts a job, and the job
// does the scrolling when the loop drains. The test looks between the two.
TEST_F(ScrollTasks, AScrollRequestIsPostedAndTheBindingCleared) {
    Signal<std::optional<vesk_core::ScrollTarget>> request(vesk_core::ScrollTarget{vesk_core::ScrollTarget::Bottom{}});
    ScrollView view{EmptyPiece()};
    view.scroll_request = vesk_reactive::Binding<std::optional<vesk_core::ScrollTarget>>::from_signal(request);
    const NodeId n = std::move(view).build(root());
    vesk_core::tree_relayout();
    loop().drain();
    EXPECT_TRUE(request.get_untracked().has_value());  // present at build: not acted on
    // Forgets what the build and the first drain called, so that the count below is of the new
    // request alone.
    mock().clear_calls();
    request.set(vesk_core::ScrollTarget{vesk_core::ScrollTarget::Point{0, 40}});
    Runtime::run_turn();
    // The binding is already empty while the scroll is still to come, so the posted job has to
    // carry its target with it and cannot read it back from the binding.
    EXPECT_FALSE(request.get_untracked().has_value());
    EXPECT_TRUE(mock().calls_named("scroll_to_offset").empty());  // not before the job runs
    loop().drain();
    const auto calls = mock().calls_named("scroll_to_offset");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].widget, vesk_core::MockToolkit::id_of(tree().node(n)->native_view));
}

// A content that asks its own view to scroll as it is built (a page that
// opens at its end) is followed, whether or not a request was left from
// before the view was built.
TEST_F(ScrollTasks, ARequestTheContentWritesAsItIsBuiltIsActedOn) {
    for (const bool left_from_before : {false, true}) {
        SCOPED_TRACE(left_from_before ? "a request present at build" : "no request at build");
        mock().clear_calls();
        Signal<std::optional<vesk_core::ScrollTarget>> request(std::nullopt);
        // Top differs from the Bottom that the content writes, so in this round the content
        // replaces a waiting request while the view is being built.
        if (left_from_before) request.set(vesk_core::ScrollTarget{vesk_core::ScrollTarget::Top{}});
        // The lambda holds a copy of the signal handle, which still refers to the same signal, so
        // this write reaches the request that the view is bound to.
        ScrollView view{FnPiece([request](NodeId parent) {
            request.set(vesk_core::ScrollTarget{vesk_core::ScrollTarget::Bottom{}});
            return SizedPiece(100, 2000).build(parent);
        })};
        view.scroll_request = vesk_reactive::Binding<std::optional<vesk_core::ScrollTarget>>::from_signal(request);
        const NodeId n = std::move(view).build(root());
        vesk_core::tree_relayout();
        Runtime::run_turn();
        loop().drain();
        EXPECT_FALSE(request.get_untracked().has_value());
        const auto calls = mock().calls_named("scroll_to_offset");
        // One call in both rounds: the Top left from before the build must not add a scroll of its
        // own.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].widget, vesk_core::MockToolkit::id_of(tree().node(n)->native_view));
    }
}

TEST_F(ScrollTasks, EachPlacementSchedulesOneSynchronisation) {
    ScrollState state = ScrollState::create();
    // The offset is remembered before the view is built, so the first placement has a position to
    // bring back.
    state.position.set(ScrollPosition{std::make_pair(0.0, 50.0), std::nullopt});
    ScrollView view{SizedPiece(100, 2000)};
    view.state = state;
    const NodeId n = std::move(view).build(root());
    auto binding = std::dynamic_pointer_cast<ScrollBinding>(tree().node(n)->behaviour);
    // The cast gives null if the node's behaviour is of another type; stopping here keeps the
    // lines below from using a null pointer.
    ASSERT_TRUE(binding);
    vesk_core::tree_relayout();
    EXPECT_TRUE(binding->sync_pending());
    EXPECT_EQ(binding->extent().mirrored, 2);
    mock().clear_calls();
    // No time passes, yet tasks with no delay left to wait run now. Until this call the
    // synchronisation is only pending, which is what lets the test see the state before and after
    // it.
    loop().advance(0);
    EXPECT_FALSE(binding->sync_pending());
    EXPECT_EQ(binding->extent().mirrored, 0);
    EXPECT_EQ(mock().calls_named("scroll_to_offset").size(), 1u);  // back to the remembered 50
    // With the synchronisation over, an offset reported by the toolkit goes into the state: (0,
    // 70) takes the place of the remembered (0, 50).
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, 70}));
    EXPECT_EQ(state.position.get_untracked().offset, (std::pair<double, double>{0, 70}));
}

TEST_F(ScrollTasks, TheRestoreTaskFindsItsRowOrFallsBackToTheIndex) {
    struct Case {
        std::vector<std::uint64_t> keys;
        // The key decides and the index is only the fallback. The first case saves key 7 with
        // index 0, but 7 now stands at index 2, so the target is 2. With key 9 gone, index 1 is
        // used as it is, and index 12 in a list of two rows is cut to 1.
        std::uint64_t anchor_key, anchor_index;
        // A visible range that arrives before the task runs. Index 2 is the target itself, and
        // index 1 with 0.25 remaining also ends the restore; with 9.0 remaining the list still has
        // to go to row 2.
        std::optional<RestoreRecorded> reported;
        std::uint8_t state_after;
        std::optional<std::uint64_t> target;
    };
    const std::vector<Case> cases = {
        {{5, 6, 7}, 7, 0, std::nullopt, 3, 2},      // found by key
        {{5, 6, 7}, 9, 1, std::nullopt, 3, 1},      // gone: the saved index
        {{5, 6}, 9, 12, std::nullopt, 3, 1},        // gone, shorter: the last row
        {{}, 9, 1, std::nullopt, 4, std::nullopt},  // no rows: live
        {{5, 6, 7}, 7, 0, RestoreRecorded{2, std::nullopt}, 4, 2},  // the range already shows it
        {{5, 6, 7}, 7, 0, RestoreRecorded{1, 0.25}, 4, 2},          // above it, all on screen
        {{5, 6, 7}, 7, 0, RestoreRecorded{1, 9.0}, 3, 2},
    };
    for (const Case& c : cases) {
        ScrollState state = ScrollState::create();
        state.position.set(ScrollPosition{std::nullopt, std::make_pair(c.anchor_key, c.anchor_index)});
        const NodeId list = EmptyPiece().build(root());
        std::vector<std::uint64_t> keys = c.keys;
        // The three functions hold their own copies of the keys, and the last answers 0 past the
        // end instead of reading outside the vector.
        ListRows rows{[keys] { return static_cast<std::uint64_t>(keys.size()); }, [keys] { return keys; },
                      [keys](std::uint64_t i) { return i < keys.size() ? keys[i] : 0; }};
        auto shared = attach_list_scroll_state(state, rows, list);
        // Attaching only schedules the restore. A range reported between here and the advance
        // below is therefore seen by the task when it runs.
        EXPECT_EQ(restore_state_number(shared->restore), 2);
        if (c.reported) {
            on_visible_range(*shared, 0, c.reported->index, c.reported->remaining.has_value(),
                             c.reported->remaining.value_or(0));
        }
        loop().advance(0);
        EXPECT_EQ(restore_state_number(shared->restore), c.state_after);
        // The target is compared only where the state holds a RestoreTo; the state number above is
        // checked in every case.
        if (const auto* to = std::get_if<RestoreTo>(&shared->restore)) {
            EXPECT_EQ(to->target, c.target);
        }
    }
}

TEST_F(ScrollTasks, ARestoreAfterItsOwnerWentLeavesTheSignalsAlone) {
    ScrollState state = ScrollState::create();
    state.position.set(ScrollPosition{std::nullopt, std::make_pair(std::uint64_t{7}, std::uint64_t{2})});
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    std::shared_ptr<ListScrollState> shared;
    vesk_reactive::with_owner(owner, [&] {
        // Key 7 is at index 2 of these rows, so with its owner alive the task would find a target.
        // Ending in state 4 shows that it stopped instead.
        shared = attach_list_scroll_state(state, ListRows{[] { return std::uint64_t{3}; },
                                                          [] { return std::vector<std::uint64_t>{5, 6, 7}; },
                                                          [](std::uint64_t) { return std::uint64_t{0}; }},
                                          EmptyPiece().build(root()));
    });
    // The task is already scheduled and still runs after this. The test keeps its own shared
    // pointer, so the restore state can be read afterwards.
    vesk_reactive::Owner::dispose(owner);
    loop().advance(0);
    EXPECT_EQ(restore_state_number(shared->restore), 4);
}

// Rows that cannot be read when the restore task runs leave nothing to
// restore to: the list goes live, so its scroll state follows it again,
// rather than only recording its ranges for a restore that never comes.
TEST_F(ScrollTasks, ARestoreWhoseRowsThrowLeavesTheListLive) {
    struct Case {
        const char* name;
        bool len_throws;
    };
    for (const Case c : {Case{"the row count", true}, Case{"the keys", false}}) {
        SCOPED_TRACE(c.name);
        ScrollState state = ScrollState::create();
        state.position.set(ScrollPosition{std::nullopt, std::make_pair(std::uint64_t{7}, std::uint64_t{2})});
        // In the first case the count itself throws. In the second it answers 3, so the rows do
        // not look empty and it is the reading of the keys that fails.
        ListRows rows{[c]() -> std::uint64_t {
                          if (c.len_throws) throw std::runtime_error("the rows could not be counted");
                          return 3;
                      },
                      []() -> std::vector<std::uint64_t> { throw std::runtime_error("the rows could not be read"); },
                      [](std::uint64_t) { return std::uint64_t{0}; }};
        auto shared = attach_list_scroll_state(state, rows, EmptyPiece().build(root()));
        // The exception comes out through the loop, so the task has no later step in which to go
        // live: the state has to be right by the time the exception leaves it.
        EXPECT_THROW(loop().advance(0), std::runtime_error);
        Runtime::recover_after_panic();  // as the containment point would
        EXPECT_EQ(restore_state_number(shared->restore), 4);
        // The position moves from (7, 2) to (9, 4), the key and index of this range, which shows
        // that the list records into its state again.
        on_visible_range(*shared, 9, 4, true, 50);
        EXPECT_EQ(state.position.get_untracked().anchor, (std::pair<std::uint64_t, std::uint64_t>{9, 4}));
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
