// Scroll state arithmetic, the visible-range machine, the scroll binding's
// synchronisation, and the scroll view's props and offset binding. What
// needs the posters (tasks, posted jobs) is in posters/.

#include <any>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/updates.h"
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

// Each test gets its own fresh state. The free functions and bindings under test write to its
// signals, and the checks read them back untracked, so no owner or effect is needed.
class Scrolling : public PieceTest {
protected:
    ScrollState state = ScrollState::create();
    // Dereferences the optional, so it may be called only once an offset has been stored; a fresh
    // state has none, as OffsetsBeforeTheFirstMeasurementAreDropped relies on.
    std::pair<double, double> offset() { return *state.position.get_untracked().offset; }
};

TEST_F(Scrolling, SetOffsetClampsAndSetsTheEdgeFlags) {
    struct Case {
        ScrollExtent extent;
        double x, y;
        std::pair<double, double> stored;
        bool at_start, at_end;
    };
    // An extent reads maximum, horizontal, mirrored. A vertical one clamps y to 0..maximum and
    // stores x as 0, so 50, 299.6 becomes 0, 299.6; a horizontal one keeps x and drops y, so 200,
    // 9 becomes 200, 0. Mirroring swaps which end raises which flag but leaves the stored number
    // alone.
    const std::vector<Case> cases = {
        {{300, false, 0}, 0, 450, {0, 300}, false, true},
        {{300, false, 0}, 0, -20, {0, 0}, true, false},
        {{300, false, 0}, 50, 299.6, {0, 299.6}, false, true},
        {{200, true, 1}, 200, 0, {200, 0}, true, false},  // mirrored: the right end is the start
        {{200, true, 0}, 200, 9, {200, 0}, false, true},
        // Half a pixel from an edge still counts as at it; just past that does not.
        {{300, false, 0}, 0, 0.5, {0, 0.5}, true, false},
        {{300, false, 0}, 0, 0.625, {0, 0.625}, false, false},
        {{300, false, 0}, 0, 299.5, {0, 299.5}, false, true},
        {{300, false, 0}, 0, 299.375, {0, 299.375}, false, false},
        {{200, true, 1}, 199.5, 0, {199.5, 0}, true, false},
        {{200, true, 1}, 199.375, 0, {199.375, 0}, false, false},
    };
    for (const Case& c : cases) {
        // The cases share one state, so each call has to write both flags afresh: the second row
        // must clear the at_end that the first one set.
        set_offset(state, c.extent, ScrollCause::Sync, c.x, c.y);
        EXPECT_EQ(offset(), c.stored);
        EXPECT_EQ(state.at_start.get_untracked(), c.at_start);
        EXPECT_EQ(state.at_end.get_untracked(), c.at_end);
    }
}

TEST_F(Scrolling, OnlyAUserMoveBeyondTwoToTheMinus52SetsTheDirection) {
    const ScrollExtent e{1000, false, 0};
    set_offset(state, e, ScrollCause::Sync, 0, 100);
    set_offset(state, e, ScrollCause::User, 0, 100 + 1e-17);
    EXPECT_FALSE(state.toward_start.get_untracked());
    // Going from 100 to 99 is a move toward the start, but its cause is Sync, so the flag stays
    // false. The same kind of step by User, 99 to 98, sets it, and 98 to 120 clears it again.
    set_offset(state, e, ScrollCause::Sync, 0, 99);
    EXPECT_FALSE(state.toward_start.get_untracked());
    set_offset(state, e, ScrollCause::User, 0, 98);
    EXPECT_TRUE(state.toward_start.get_untracked());
    set_offset(state, e, ScrollCause::User, 0, 120);
    EXPECT_FALSE(state.toward_start.get_untracked());
}

TEST_F(Scrolling, AnUncheckedRangeIsFatal) {
    // One pair per way a range can be bad: limits in the wrong order, a NaN minimum, a NaN
    // maximum. The value 3 is harmless in each, so the limits alone cause the failure.
    for (auto [lo, hi] : {std::pair{5.0, 1.0}, std::pair{std::nan(""), 1.0}, std::pair{0.0, std::nan("")}}) {
        try {
            clamp_checked(3, lo, hi);
            ADD_FAILURE() << "no failure";
        } catch (const vesk_process::FatalError& e) {
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test; the numbers that follow in the message are left free.
            EXPECT_EQ(std::string(e.what()).rfind("min > max, or either was NaN. min = ", 0), 0u);
        }
    }
    // A NaN value is no range error. With good limits it comes back as NaN instead of throwing, so
    // callers have to deal with it themselves.
    EXPECT_TRUE(std::isnan(clamp_checked(std::nan(""), 0, 1)));
}

TEST_F(Scrolling, TheVisibleRangeMachine) {
    // The list is built over the fixture's state, and what the machine writes through it shows up
    // in the signals that the checks read.
    ListScrollState list{state, RestorePending{}};
    // A pending restore has number 1. A report with true leaves it there; the same key and index
    // with false bring it to 0.
    on_visible_range(list, 9, 4, true, 50);
    EXPECT_EQ(restore_state_number(list.restore), 1);
    on_visible_range(list, 9, 4, false, 0);
    EXPECT_EQ(restore_state_number(list.restore), 0);
    EXPECT_FALSE(state.position.get_untracked().anchor);  // nothing written while waiting

    // Starts a second run with 12 as the target. Both reports show index 0: the first, with 300
    // left, leads to 3, and the second, with 0.3 left, ends at 4. The restore thus finishes
    // although index 12 never appears, as a list that fits on screen cannot scroll to it.
    list.restore = RestoreTo{12};
    on_visible_range(list, 1, 0, true, 300);  // the list before the scroll arrived
    EXPECT_EQ(restore_state_number(list.restore), 3);
    on_visible_range(list, 1, 0, true, 0.3);  // all of it is on screen
    EXPECT_EQ(restore_state_number(list.restore), 4);
    EXPECT_TRUE(state.at_end.get_untracked());

    // With the restore at 4, reports write the anchor and the direction. This one sets the base,
    // key 7 at index 7.
    on_visible_range(list, 7, 7, true, 100);
    on_visible_range(list, 7, 5, true, 100);  // same key, new index
    EXPECT_FALSE(state.toward_start.get_untracked());
    // Puts the index back to 7 so that the next report makes the same step, 7 to 5, but under a
    // new key. Only that one counts as a move toward the start; under an unchanged key the index
    // merely shifted.
    on_visible_range(list, 7, 7, true, 100);
    on_visible_range(list, 8, 5, true, 100);
    EXPECT_TRUE(state.toward_start.get_untracked());
    EXPECT_EQ(state.position.get_untracked().anchor, (std::pair<std::uint64_t, std::uint64_t>{8, 5}));
    // The 0.3 report had set at_end; a remaining distance of 100 has to clear it.
    EXPECT_FALSE(state.at_end.get_untracked());
    on_visible_range_reset(list);
    EXPECT_EQ(restore_state_number(list.restore), 4);
}

// A scroll node laid out by hand, its binding attached.
class ScrollSync : public Scrolling {
protected:
    NodeId scroll(std::shared_ptr<ScrollBinding>& binding, vesk_core::Rect frame, vesk_core::Size content) {
        // The binding works on the fixture's own state, so offset() and the edge flags show what a
        // sync did. It is handed back through the reference because the tests call sync
        // themselves.
        binding = ScrollBinding::create({}, 0, state);
        const NodeId s = tree().create_node("vesk.scroll", vesk_core::ScrollProps{}, binding, {}, true, true, {});
        tree().append_child(root(), s);
        // Takes the place of a layout pass. The frame is the viewport and the content size is what
        // scrolls in it; the range comes from the difference.
        tree().node(s)->frame = frame;
        tree().node(s)->content_size = content;
        binding->attach(s);
        return s;
    }
    // Gives the detail of the latest call only, and an empty string if there was none since the
    // calls were last cleared.
    std::string last_offset() {
        auto calls = mock().calls_named("scroll_to_offset");
        return calls.empty() ? "" : calls.back().detail;
    }
};

TEST_F(ScrollSync, SyncClampsAndFollowsItsAnchor) {
    std::shared_ptr<ScrollBinding> binding;
    const NodeId s = scroll(binding, {0, 0, 200, 100}, {200, 1000});
    const NodeId a = tree().create_node("vesk.box", {}, std::make_shared<vesk_core::DefaultLayout>(), {}, true, false, {});
    tree().append_child(s, a);
    tree().node(a)->frame = vesk_core::Rect{0, 300, 200, 50};
    tree().set_element_id(a, "a");
    // Offset 320 lies inside the child, which spans 300 to 350, and inside the range, so the first
    // sync has no reason to change it.
    state.position.set(ScrollPosition{std::make_pair(0.0, 320.0), std::nullopt});
    binding->sync();  // first run: remembers the anchors
    EXPECT_EQ(offset(), (std::pair<double, double>{0, 320}));
    ASSERT_EQ(state.anchors.get_untracked().size(), 1u);
    // Content height 1000 less viewport height 100.
    EXPECT_EQ(binding->extent().maximum, 900);
    tree().node(a)->frame = vesk_core::Rect{0, 340, 200, 50};  // the anchor moved down by 40
    // Without this, last_offset() could return a call made by the first sync.
    mock().clear_calls();
    binding->sync();
    // The offset moves by as much as the anchor did, 320 + 40 = 360, so the same content stays in
    // view.
    EXPECT_EQ(offset(), (std::pair<double, double>{0, 360}));
    EXPECT_EQ(last_offset(), "0 360 200 100");
    // Content of 50 in a viewport of 100 leaves nothing to scroll: the maximum becomes 0, not -50,
    // the offset falls from 360 to 0, and the view counts as being at its end.
    tree().node(s)->content_size = vesk_core::Size{200, 50};  // shrank below the viewport
    binding->sync();
    EXPECT_EQ(offset(), (std::pair<double, double>{0, 0}));
    EXPECT_TRUE(state.at_end.get_untracked());
}

TEST_F(ScrollSync, OffsetsBeforeTheFirstMeasurementAreDropped) {
    std::shared_ptr<ScrollBinding> binding;
    const NodeId s = scroll(binding, {0, 0, 200, 100}, {200, 500});
    // The same event is sent before and after the first sync. Only the second is stored, which
    // shows that the sync is what opens the binding to reported offsets.
    mock().emit(s.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, 40}));
    EXPECT_FALSE(state.position.get_untracked().offset);
    binding->sync();
    EXPECT_TRUE(mock().calls_named("scroll_to_offset").empty());  // already at its start
    mock().emit(s.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollOffsetChanged{0, 40}));
    EXPECT_EQ(offset(), (std::pair<double, double>{0, 40}));
}

// --- Scroll view -------------------------------------------------------------

class ScrollViewTest : public PieceTest {
protected:
    const vesk_core::ScrollProps& props(NodeId n) {
        // The cast throws for a widget made with other props, so this is for scroll nodes only.
        // The reference points into what the mock holds.
        return std::any_cast<const vesk_core::ScrollProps&>(mock().widget(tree().node(n)->native_view)->props);
    }
    std::vector<std::uint8_t> caps_asked() {
        std::vector<std::uint8_t> out;
        // Keeps the order of the queries and any repeats, so comparing the whole list also catches
        // an extra query.
        for (const auto& c : mock().calls_named("support")) out.push_back(static_cast<std::uint8_t>(c.other));
        return out;
    }
};

TEST_F(ScrollViewTest, APlainViewAsksOnlyForPhasesAndReportsNothing) {
    // Drops whatever was recorded before, leaving only the queries that the build makes.
    mock().clear_calls();
    const NodeId n = ScrollView(EmptyPiece()).build(root());
    EXPECT_EQ(caps_asked(), (std::vector<std::uint8_t>{93}));
    EXPECT_FALSE(props(n).report_offsets);
    EXPECT_FALSE(props(n).report_phases);
    EXPECT_TRUE(tree().handlers(n).empty());
}

TEST_F(ScrollViewTest, TheGtkAnswersWithAScrollingBinding) {
    // Has to come before build, which asks for capabilities while it runs.
    mock().set_support_answer(Cap::ScrollKeyboardDismiss, CapSupport::Unsupported);
    Signal<bool> scrolling(false);
    ScrollView view{EmptyPiece()};
    view.scrolling = vesk_reactive::Binding<bool>::from_signal(scrolling);
    view.keyboard_dismiss = true;
    const NodeId n = std::move(view).build(root());
    // The scrolling binding needs phases, not offsets: phase 1 writes true and phase 0 writes
    // false. The signal starts false, so phase 1 goes first to make both writes visible.
    EXPECT_TRUE(props(n).report_phases);
    EXPECT_FALSE(props(n).report_offsets);
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollPhaseChanged{1}));
    EXPECT_TRUE(scrolling.get_untracked());
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::ScrollPhaseChanged{0}));
    EXPECT_FALSE(scrolling.get_untracked());
}

// A content that sets its view's offset as it is built (a saved position
// put back) moves the view, clamped; the value the view was built with
// does not.
TEST_F(ScrollViewTest, AnOffsetTheContentSetsAsItIsBuiltMovesTheView) {
    for (const std::optional<double> written : {std::optional<double>(), std::optional<double>(140.0)}) {
        SCOPED_TRACE(written ? "the content sets 140" : "the content sets nothing");
        Signal<double> offset(30.0);
        ScrollView view{FnPiece([offset, written](NodeId parent) {
            // Runs inside the view's build, on a captured copy of the signal that shares its value
            // with the one bound below.
            if (written) offset.set(*written);
            return SizedPiece(100, 2000).build(parent);
        })};
        view.offset = vesk_reactive::Binding<double>::from_signal(offset);
        view.offset_range = std::make_pair(0.0, 100.0);
        const NodeId n = std::move(view).build(root());
        // Updates to the view go out in a turn, so reading them before this would find none.
        Runtime::run_turn();
        std::vector<double> sent;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            sent.push_back(std::any_cast<const vesk_core::ScrollUpdate&>(u).offset);
        }
        // The written 140 is clamped to the range's end, giving a single update of 100. With
        // nothing written, the initial 30 must produce no update.
        EXPECT_EQ(sent, written ? std::vector<double>{100.0} : std::vector<double>{});
    }
}

TEST_F(ScrollViewTest, AnOffsetBindingAloneAsksForOffsetsAndIgnoresItsOwnEcho) {
    Signal<double> offset(0);
    ScrollView view{EmptyPiece()};
    view.offset = vesk_reactive::Binding<double>::from_signal(offset);
    view.offset_range = std::make_pair(0.0, 100.0);
    const NodeId n = std::move(view).build(root());
    EXPECT_TRUE(props(n).report_offsets);
    auto sent = [&] {
        std::vector<double> out;
        for (const std::any& u : mock().updates_of(tree().node(n)->native_view)) {
            out.push_back(std::any_cast<const vesk_core::ScrollUpdate&>(u).offset);
        }
        return out;
    };
    // The application rounds the reported offset in the same dispatch: its
    // 120 arrives within 1e-9 of the report and must not move the view.
    vesk_core::register_event_handler(n, [offset](const vesk_core::NodeEvent& e) {
        if (const auto* along = e.get_if<vesk_core::event::Kind29>()) {
            // The condition keeps the rounding to the first report; the later 30 passes through
            // unchanged.
            if (along->value > 100) offset.set(120.0);
        }
    });
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Kind29{120.0 + 5e-10}));
    Runtime::run_turn();
    // The binding keeps 120 although the range ends at 100.
    EXPECT_EQ(offset.get_untracked(), 120.0);
    EXPECT_TRUE(sent().empty());
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::Kind29{30.0}));  // its own echo
    Runtime::run_turn();
    EXPECT_TRUE(sent().empty());
    offset.set(90.0);
    // A turn after each write lets each value reach the view by itself: 90 as it is, then 140
    // clamped to 100.
    Runtime::run_turn();
    offset.set(140.0);
    Runtime::run_turn();
    EXPECT_EQ(sent(), (std::vector<double>{90.0, 100.0}));
}

TEST_F(ScrollViewTest, OverflowModesPickTheirNodes) {
    struct Case {
        std::uint64_t mode;
        std::string kind;
    };
    // Modes 0 to 2 give a container holding the stack's two pieces directly. Mode 3 gives a scroll
    // node with one child, and so does 7, a value past the others.
    for (const Case& c : {Case{0, "vesk.container"}, Case{1, "vesk.container"}, Case{2, "vesk.container"},
                          Case{3, "vesk.scroll"}, Case{7, "vesk.scroll"}}) {
        OverflowRow row(stack(4, 0, EmptyPiece(), EmptyPiece()), c.mode);
        const NodeId n = std::move(row).build(root());
        EXPECT_EQ(*vesk_core::tree_kind(n), c.kind) << c.mode;
        const std::size_t expected = c.mode == 0 || c.mode == 1 || c.mode == 2 ? 2u : 1u;
        EXPECT_EQ(children(n).size(), expected) << c.mode;
        // props() casts to ScrollProps, so it may be asked only for the scroll nodes.
        if (c.kind == "vesk.scroll") {
            EXPECT_EQ(props(n).axis, 1);
            EXPECT_EQ(props(n).second_setting, 2);
            EXPECT_EQ(tree().node(n)->layout_params.fills_height, 0);
        }
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
