// The list piece over the mock toolkit: props, events and selection, the
// rows synchronisation, cells, the tree callables and automation's row
// actions. Selection pushes and scroll requests go through the program's
// queue-backed main poster.

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "poster_support.h"
#include "target_warnings.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/structure/list.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

namespace vesk_pieces::testing {
namespace {

using vesk_core::ListUpdate;
using vesk_core::NodeEvent;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;
using Items = std::vector<std::uint64_t>;
using U64List = List<std::uint64_t, std::uint64_t>;
using Handle = U64List::Handle;
namespace event = vesk_core::event;

// Holds the warnings logged under the structure target. A test calls take() once beforehand to
// discard what earlier code logged, and again after each step to see just that step's warnings.
TargetWarnings& structure_warnings() { return TargetWarnings::installed("vesk_pieces::structure"); }

// Fixture for a list of integers in which the item is its own key: rows 0, 1 and 2 show 10, 11 and
// 12 unless a test writes other items. The helpers all work on the list that build() made last,
// through node_, so a test that builds in a loop looks at a new view in each round.
class Lists : public PosterTest {
protected:
    void SetUp() override {
        PosterTest::SetUp();
        // The signal is made only once the base set-up has run; the optional lets the member exist
        // before that without holding a signal.
        items_.emplace(Items{10, 11, 12});
    }

    // A list with no options, still unbuilt, so that a test can chain its options onto it. The row
    // builder stores a copy of each handle it is given, which makes the size of handles_ the
    // number of rows built, as opposed to rebound.
    U64List make() {
        Signal<Items> items = *items_;
        // The source reads the signal with get(), so the list follows later writes to items_. The
        // key function returns the item itself, and items written twice therefore give repeated
        // keys.
        return U64List::of([items] { return items.get(); }, [](const std::uint64_t& v) { return v; },
                           [this](const Handle& h) {
                               handles_.push_back(h);
                               return box_piece(EmptyPiece());
                           });
    }
    // Each build lives under an owner of its own; the next build disposes
    // the one before, so only one list reacts at a time.
    NodeId build(U64List list) {
        if (owner_) vesk_reactive::Owner::dispose(*owner_);
        owner_ = vesk_reactive::Owner::create();
        // Building under the owner ties the effects the list creates to it; disposing of that
        // owner in the next call is what stops the old list from reacting to items_.
        node_ = vesk_reactive::with_owner(*owner_, [&] { return std::move(list).build(root()); });
        // Delivers what the build itself posted, such as the first selection, so that tests can
        // look at it without a turn.
        loop().drain();
        return node_;
    }
    vesk_core::ViewRef view() const { return tree_->native_view(node_); }
    std::shared_ptr<vesk_core::ListCallbacks> callbacks() { return mock().list_callbacks(view()); }
    void post(NodeEvent e) { vesk_core::post_event(node_, std::move(e)); }
    // Runs the pending effects first and the posted work second. The order matters: the effects
    // queue their selection pushes and scroll requests on the main poster, and draining first
    // would leave those in the queue when the test looks.
    void turn() {
        Runtime::run_turn();
        loop().drain();
    }
    // The updates of one kind sent to the current view, in the order they were sent. The pointer
    // forms of any_cast and get_if answer null for another type or alternative, so other updates
    // are skipped and nothing throws.
    template <typename T>
    std::vector<T> updates() {
        std::vector<T> out;
        for (const std::any& u : mock().updates_of(view())) {
            if (const auto* lu = std::any_cast<ListUpdate>(&u)) {
                if (const auto* v = std::get_if<T>(&lu->value)) out.push_back(*v);
            }
        }
        return out;
    }
    // One entry for each selection sent. An empty inner vector is a selection that was cleared,
    // which differs from no entry at all, where nothing was sent.
    std::vector<std::vector<std::uint64_t>> selections() {
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& s : updates<ListUpdate::SetSelection>()) out.push_back(s.rows);
        return out;
    }
    // "row:detail" of each scroll request the list made.
    std::vector<std::string> scrolls() {
        std::vector<std::string> out;
        for (const auto& c : mock().calls_named("scroll_list")) out.push_back(std::to_string(c.other) + ":" + c.detail);
        return out;
    }
    // Each call makes a new, empty row view that stands for a cell of the native list. To imitate
    // recycling, a test keeps one result and binds it more than once.
    vesk_core::ViewRef cell() { return mock().create_view("vesk.row", {}, 0); }

    std::optional<Signal<Items>> items_;
    std::vector<Handle> handles_;
    NodeId node_;
    // Empty until the first build, so that the first call to build() has nothing to dispose of.
    std::optional<vesk_reactive::OwnerKey> owner_;
};

// Each case applies its options to a fresh list and reads props() without building it, so neither
// a node nor a view takes part.
TEST_F(Lists, PropsFollowTheOptions) {
    auto noop_key = std::make_shared<const std::function<void(const std::uint64_t&)>>([](const std::uint64_t&) {});
    struct Case {
        const char* name;
        std::function<U64List(U64List)> configure;
        vesk_core::ListProps expected;
    };
    vesk_core::ListProps plain;
    vesk_core::ListProps activatable = plain;
    activatable.activatable = true;
    // Set although no selection callback is given: on_activate alone makes the rows selectable.
    activatable.selectable = true;
    vesk_core::ListProps deletable = plain;
    deletable.deletable = true;
    deletable.delete_label = "Remove";
    // With sections the delete label still goes into the props while deletable stays false, so the
    // expected value carries the one without the other.
    vesk_core::ListProps sectioned_delete = plain;
    sectioned_delete.sectioned = true;
    sectioned_delete.delete_label = "Remove";
    vesk_core::ListProps shaped = plain;
    shaped.row_height = RowHeight::fixed(36);
    shaped.reorderable = true;
    shaped.swipeable = true;
    shaped.refreshing = true;
    // The option is a bool but the prop is a number whose default means unset; separators(true) is
    // expected to arrive as 1.
    shaped.separators = 1;
    shaped.option_byte_1 = 4;
    // The label, the callback and a null guard; without a guard no row is refused.
    RowDelete remove{Source<std::string>(std::string("Remove")), std::make_shared<const std::function<void(std::uint64_t)>>([](std::uint64_t) {}), nullptr, true};
    ListSections<Handle> sections{std::make_shared<const std::function<std::uint64_t(std::uint64_t)>>([](std::uint64_t) { return 1; }),
                                  std::make_shared<const std::function<BoxedPiece(const Handle&)>>([](const Handle&) { return box_piece(EmptyPiece()); })};
    const Case cases[] = {
        {"no options: every flag false, separators unset", [](U64List l) { return l; }, plain},
        {"activation makes it selectable", [&](U64List l) { return std::move(l).on_activate(noop_key); }, activatable},
        {"delete with its label", [&](U64List l) { return std::move(l).deletion(remove); }, deletable},
        {"delete with sections is not deletable",
         [&](U64List l) { return std::move(l).deletion(remove).sections(sections); }, sectioned_delete},
        {"height, reorder, swipe, refreshing, separators, option byte",
         [&](U64List l) {
             return std::move(l)
                 .row_height(RowHeight::fixed(36))
                 .reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                         [](std::uint64_t, std::uint64_t) {}),
                                     nullptr, true})
                 .swipe_trailing(std::make_shared<const std::function<std::vector<ListSwipeAction>(std::uint64_t)>>(
                     [](std::uint64_t) { return std::vector<ListSwipeAction>{}; }))
                 .refreshing(Source<bool>::computed([on = true] { return on; }))
                 .separators(true)
                 .option_byte_1(4);
         },
         shaped},
    };
    for (const Case& c : cases) {
        const vesk_core::ListProps props = c.configure(make()).props();
        EXPECT_EQ(props, c.expected) << c.name;
    }
}

// The piece is built directly here because the fixture's build() takes its list by value: two
// calls to it would build two objects, while this test needs the same object built twice.
TEST_F(Lists, ASecondBuildOfTheSameValueStopsAndTheFirstStands) {
    U64List list = make();
    const NodeId first = std::move(list).build(root());
    try {
        (void)std::move(list).build(root());
        // Reached only if the second build returns. The fatal stop arrives as a FatalError
        // exception, so the test can go on and check the tree afterwards.
        ADD_FAILURE() << "the second build went through";
    } catch (const vesk_process::FatalError& e) {
        EXPECT_STREQ(e.what(), "List built once");
    }
    // No empty list stays beside the first.
    EXPECT_EQ(children(root()), std::vector<NodeId>{first});
    EXPECT_TRUE(vesk_core::tree_list_config(first));
    // The first list still knows its three rows, so the failed second build took nothing away from
    // it.
    EXPECT_EQ(vesk_core::tree_list_config(first)->row_count(), 3u);
}

// The native list reports row indexes, and the callbacks must get keys. The list looks each row up
// in its current items and leaves out the rows that do not exist.
TEST_F(Lists, SelectionEventsReachTheCallbacksAsKeys) {
    std::vector<std::string> log;
    auto one = std::make_shared<const std::function<void(const std::uint64_t&)>>(
        [&](const std::uint64_t& k) { log.push_back("one " + std::to_string(k)); });
    auto many = std::make_shared<const std::function<void(const std::vector<std::uint64_t>&)>>(
        [&](const std::vector<std::uint64_t>& keys) {
            std::string s = "many";
            for (auto k : keys) s += " " + std::to_string(k);
            log.push_back(s);
        });
    auto activate = std::make_shared<const std::function<void(const std::uint64_t&)>>(
        [&](const std::uint64_t& k) { log.push_back("activate " + std::to_string(k)); });
    build(make().on_select(one).on_select_many(many).on_activate(activate));
    struct Case {
        NodeEvent event;
        std::vector<std::string> expected;
    };
    // With rows 10, 11 and 12, selecting row 2 tells the single callback first and then the
    // multiple one. Row 9 does not exist: the single callback stays silent while the multiple one
    // gets an empty set. From rows 5, 0 and 5 only row 0 is left, giving key 10. Activating row 3,
    // one past the end, calls nothing.
    const Case cases[] = {
        {event::Selected{2}, {"one 12", "many 12"}},
        {event::Selected{9}, {"many"}},
        {event::SelectionSetChanged{{5, 0, 5}}, {"many 10"}},
        {event::SelectionSetChanged{{}}, {"many"}},
        {event::RowActivated{1}, {"activate 11"}},
        {event::RowActivated{3}, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        post(c.event);
        // The event's kind is printed with a mismatch, to show which case it was.
        EXPECT_EQ(log, c.expected) << int(c.event.kind());
    }
}

// Adds a selection bound both ways to a signal. The signal holds the row_key of the selected item,
// not the item, so tests must pass values through row_key unless they want one that matches no
// row.
class SelectionSyncs : public Lists {
protected:
    void SetUp() override {
        Lists::SetUp();
        // Five rows, 0 to 4, showing 10 to 14; the signal is changed before anything is built, so
        // the list starts with them.
        items_->set(Items{10, 11, 12, 13, 14});
        // This makes a signal whose value is "nothing selected". It does not leave bound_ itself
        // empty, which would make the dereference in with_sync invalid.
        bound_.emplace(std::nullopt);
    }
    // Gives the list a getter, a setter and the mapping from its keys to the bound value. The
    // setter writes the same signal that the getter reads, so a selection by the user comes back
    // to the list as a change, and the list has to tell this echo from a write by the application.
    U64List with_sync(U64List list) {
        Signal<std::optional<std::uint64_t>> bound = *bound_;
        return std::move(list).selection_sync(SelectionSync<std::uint64_t>{
            std::make_shared<const std::function<std::optional<std::uint64_t>()>>([bound] { return bound.get(); }),
            std::make_shared<const std::function<void(std::optional<std::uint64_t>)>>(
                [this, bound](std::optional<std::uint64_t> v) {
                    // Records only what the list writes. The tests write for the application
                    // through bound_ directly, which does not pass here.
                    writes_.push_back(v);
                    bound.set(v);
                }),
            std::make_shared<const std::function<std::uint64_t(const std::uint64_t&)>>(
                [](const std::uint64_t& v) { return row_key(v); })});
    }
    std::optional<Signal<std::optional<std::uint64_t>>> bound_;
    std::vector<std::optional<std::uint64_t>> writes_;
};

// A value bound before the build is selected by the build: 12 is in row 2. No scroll goes with it,
// unlike a later write by the application.
TEST_F(SelectionSyncs, TheFirstRunSelectsWithoutScrolling) {
    bound_->set(row_key(std::uint64_t{12}));
    build(with_sync(make()));
    EXPECT_EQ(selections(), (std::vector<std::vector<std::uint64_t>>{{2}}));
    EXPECT_TRUE(scrolls().empty());
}

// The steps run on one list and build on each other. Every step must send exactly one selection,
// whoever caused it, but only a value from the application that matches a row also scrolls.
TEST_F(SelectionSyncs, TheUsersOwnValueReselectsWithoutScrollingOtherValuesScroll) {
    build(with_sync(make()));
    mock().clear_calls();
    const std::size_t before = selections().size();
    struct Step {
        const char* name;
        std::optional<NodeEvent> user;                // the user's selection, or
        // Two levels of optional: an empty outer one means the application writes nothing in this
        // step, while a full outer one with an empty inner one means it writes "none". This is why
        // the clearing step spells out its type instead of passing nullopt.
        std::optional<std::optional<std::uint64_t>> app;  // the application's write
        std::vector<std::uint64_t> rows;
        std::vector<std::string> scrolls;
    };
    // Row 1 picked by the user is written as the key of 11 and selected again without a scroll.
    // Key 14 is in row 4, so that row is selected and scrolled to. The raw 999 matches nothing and
    // sends an empty selection. For the user's rows 3 and 1 the list takes 3, the first as listed
    // and not the lowest.
    const Step steps[] = {
        {"the user picks row 1", NodeEvent(event::Selected{1}), std::nullopt, {1}, {}},
        {"the application selects row 4", std::nullopt, row_key(std::uint64_t{14}), {4}, {"4:mode 1 anchor 0 animated"}},
        {"the application clears it", std::nullopt, std::optional<std::uint64_t>(), {}, {}},
        {"a value that matches no row", std::nullopt, std::uint64_t{999}, {}, {}},
        {"the user's multiple selection picks its first row", NodeEvent(event::SelectionSetChanged{{3, 1}}),
         std::nullopt, {3}, {}},
    };
    // clear_calls() forgets the scroll calls but not the updates sent to the view, so selections
    // are counted on from the previous step.
    std::size_t seen = before;
    for (const Step& s : steps) {
        mock().clear_calls();
        if (s.user) post(*s.user);
        if (s.app) bound_->set(*s.app);
        turn();
        const auto all = selections();
        // An assertion and not an expectation, because the next check reads back(), which needs at
        // least one entry.
        ASSERT_EQ(all.size(), seen + 1) << s.name;
        EXPECT_EQ(all.back(), s.rows) << s.name;
        EXPECT_EQ(scrolls(), s.scrolls) << s.name;
        seen = all.size();
    }
    // The first write came from the first step: row 1 shows 11, and its mapped key was written,
    // not its index.
    EXPECT_EQ(writes_.front(), row_key(std::uint64_t{11}));
}

// An empty set and a row past the end, 7 of five rows, both write "none"; neither is ignored.
TEST_F(SelectionSyncs, AnEmptyMultipleSelectionWritesNone) {
    build(with_sync(make()));
    post(event::SelectionSetChanged{{}});
    post(event::Selected{7});
    EXPECT_EQ(writes_, (std::vector<std::optional<std::uint64_t>>{std::nullopt, std::nullopt}));
}

// The selection here is given as row indexes and flows one way, from the application to the list.
TEST_F(Lists, SelectedRowsArePostedWhenTheyChange) {
    Signal<std::vector<std::uint64_t>> rows(std::vector<std::uint64_t>{1});
    build(make().selected_rows(
        std::make_shared<const std::function<std::vector<std::uint64_t>()>>([rows] { return rows.get(); })));
    EXPECT_EQ(selections(), (std::vector<std::vector<std::uint64_t>>{{1}}));
    // Writes the value the signal already has. No second {1} may reach the view; only the change
    // to {0, 2} does.
    rows.set({1});
    turn();
    rows.set({0, 2});
    turn();
    EXPECT_EQ(selections(), (std::vector<std::vector<std::uint64_t>>{{1}, {0, 2}}));
}

// The callback fires when the distance to the end comes within 200, then stays quiet until the
// list is armed again by a distance beyond that or by a new row count.
TEST_F(Lists, EndReachedFiresOncePerApproach) {
    std::vector<double> calls;
    build(make().end_reached(EndReached{200, std::make_shared<const std::function<void(double)>>(
                                                 [&](double d) { calls.push_back(d); })}));
    // Traced: 500 is too far, 150 fires, 120 is the same approach and stays quiet, 500 arms again,
    // 100 fires.
    for (double d : {500.0, 150.0, 120.0, 500.0, 100.0}) post(event::VisibleRangeChanged{true, d, 0, 3});
    EXPECT_EQ(calls, (std::vector<double>{150, 100}));

    // A change of the row count arms it again.
    items_->set(Items{10, 11, 12, 13});
    // The list must see its fourth row before the next report arrives. The last report was 100,
    // still within reach, so without the new count 90 would belong to the same approach and not
    // fire.
    turn();
    post(event::VisibleRangeChanged{true, 90, 0, 4});
    EXPECT_EQ(calls, (std::vector<double>{150, 100, 90}));

    // Exactly at its distance counts as reached; just beyond it arms again.
    for (double d : {500.0, 200.0, 200.0, 200.5, 200.0}) post(event::VisibleRangeChanged{true, d, 0, 4});
    EXPECT_EQ(calls, (std::vector<double>{150, 100, 90, 200, 200}));
}

// With no rows, a distance of 0 lies within 200 yet must neither fire nor use up the approach.
// Once a row is there, the same distance fires.
TEST_F(Lists, EndReachedWaitsForRows) {
    items_->set(Items{});
    std::vector<double> calls;
    build(make().end_reached(EndReached{200, std::make_shared<const std::function<void(double)>>(
                                                 [&](double d) { calls.push_back(d); })}));
    post(event::VisibleRangeChanged{true, 0, 0, 0});
    EXPECT_TRUE(calls.empty());
    items_->set(Items{10});
    turn();
    post(event::VisibleRangeChanged{true, 0, 0, 1});
    EXPECT_EQ(calls, (std::vector<double>{0}));  // it stayed armed
}

TEST_F(Lists, TheVisibleRangeIsWrittenOnlyWhenItDiffers) {
    Signal<std::pair<std::uint64_t, std::uint64_t>> range(std::pair<std::uint64_t, std::uint64_t>{0, 0});
    int writes = 0;
    // Counts the runs of an effect that reads the range. It runs once when it is created and again
    // after writes, so a needless write by the list would show up as a third run.
    vesk_reactive::Effect::create([&, range] {
        range.get();
        ++writes;
    });
    build(make().visible_range(vesk_reactive::Binding<std::pair<std::uint64_t, std::uint64_t>>::from_signal(range)));
    post(event::VisibleRangeChanged{false, 0, 3, 10});
    turn();
    // The same rows reported a second time, in a turn of its own so that it cannot merge with the
    // first report.
    post(event::VisibleRangeChanged{false, 0, 3, 10});
    turn();
    EXPECT_EQ(range.get_untracked(), (std::pair<std::uint64_t, std::uint64_t>{3, 10}));
    EXPECT_EQ(writes, 2);  // the creation run and one write
}

// The build loads the rows with one Reload. The effect that follows the items has its first run
// with the same rows and must not send them again.
TEST_F(Lists, TheFirstRunOfTheRowsSynchronisationSendsNothing) {
    build(make());
    EXPECT_EQ(updates<ListUpdate::Reload>().size(), 1u);  // the build's load
    turn();
    // Counts updates of every kind, so a superfluous one would be noticed whatever it is.
    EXPECT_EQ(mock().updates_of(view()).size(), 1u);
    // The same three keys in a new order are sent as one batch of operations, with no second
    // Reload.
    items_->set(Items{12, 10, 11});
    turn();
    EXPECT_EQ(updates<ListUpdate::ApplyOps>().size(), 1u);
    EXPECT_EQ(updates<ListUpdate::Reload>().size(), 1u);
}

// Two rows with one key cannot be told apart: the user's selection of the
// second lands on the first. The list says so when its items come to
// repeat a key, naming the rows, and once until they no longer do.
TEST_F(Lists, ItemsThatRepeatAKeyAreReportedWithTheirRows) {
    // Drops warnings left from before, so that the next take() returns only what this list's build
    // logged.
    structure_warnings().take();
    items_->set(Items{10, 11, 10});
    build(make());
    const std::string node = vesk_core::to_string(node_);
    // Builds the expected message from the two row numbers. The row that keeps the selection is
    // taken from the first character alone, so the first number must have a single digit.
    auto warned_rows = [&](const char* rows) {
        return std::vector<std::string>{"list " + node + ": rows " + rows +
                                        " have the same key; rows are told apart by key, so the list reloads whole "
                                        "on every change and a selection or scroll position kept by key goes to row " +
                                        std::string(1, rows[0])};
    };
    EXPECT_EQ(structure_warnings().take(), warned_rows("0 and 2")) << "at the build";
    struct Step {
        Items items;
        std::vector<std::string> expected;
    };
    // The steps share one list, and the order counts: a repeat is reported only if the items
    // before it had none. In the fourth step 11 stands in rows 2 and 4, and it is reported because
    // the two steps before it had distinct keys.
    const Step steps[] = {
        {{10, 11, 10, 12}, {}},              // still repeated: already said
        {{10, 11, 12}, {}},                  // every key its own again
        {{10, 11, 12, 13}, {}},
        {{13, 10, 11, 12, 11}, warned_rows("2 and 4")},
        {{}, {}},
        {{7, 7}, warned_rows("0 and 1")},
    };
    for (const Step& step : steps) {
        items_->set(step.items);
        turn();
        EXPECT_EQ(structure_warnings().take(), step.expected) << step.items.size() << " items";
    }
}

// The list takes the deleted row out of its own model at once. When the application's items then
// equal that model, nothing more is sent; when they differ, the view is reloaded whole.
TEST_F(Lists, TheUsersDeleteMatchedByTheApplicationNeedsNoTreeOperation) {
    struct Case {
        const char* name;
        Items start;
        std::uint64_t row;
        Items after;  // what the application's items become
        bool empty_view;
        std::size_t reloads;  // after the build's own
    };
    // Deleting row 1 of 10, 11, 12 leaves the model at 10, 12. If the application removes 11, the
    // two agree. If it removes 12 instead, its items are 10, 11 and one Reload corrects the view.
    // Deleting the only row agrees too, but with an empty view set a Reload is still needed.
    const Case cases[] = {
        {"the same item removed", {10, 11, 12}, 1, {10, 12}, false, 0},
        {"another item removed", {10, 11, 12}, 1, {10, 11}, false, 1},
        {"the only row, with an empty view", {10}, 0, {}, true, 1},
        {"the only row, without one", {10}, 0, {}, false, 0},
    };
    for (const Case& c : cases) {
        items_->set(c.start);
        std::vector<std::uint64_t> deleted;
        Signal<Items> items = *items_;
        // The callback copies the signal and the items to be written, and refers only to the log,
        // which lives for the whole round.
        U64List list = make().deletion(RowDelete{std::nullopt,
                                                 std::make_shared<const std::function<void(std::uint64_t)>>(
                                                     [&, items, after = c.after](std::uint64_t row) {
                                                         deleted.push_back(row);
                                                         items.set(after);
                                                     }),
                                                 nullptr, true});
        if (c.empty_view) list = std::move(list).empty_view(std::make_shared<const std::function<BoxedPiece()>>(
                              [] { return box_piece(EmptyPiece()); }));
        build(std::move(list));
        const std::size_t ops_before = updates<ListUpdate::ApplyOps>().size();
        // Calling an empty std::function would throw, so the test stops here if the list offers no
        // delete.
        ASSERT_TRUE(callbacks()->remove) << c.name;
        callbacks()->remove(c.row);  // the native list's delete
        EXPECT_EQ(deleted, std::vector<std::uint64_t>{c.row}) << c.name;
        turn();
        // The 1 is the load done by this round's build.
        EXPECT_EQ(updates<ListUpdate::Reload>().size(), 1 + c.reloads) << c.name;
        EXPECT_EQ(updates<ListUpdate::ApplyOps>().size(), ops_before) << c.name;
    }
}

// A deletion or move the application does not carry out (it refuses, or a
// confirmation is cancelled) leaves its items as they were: the row comes
// back where it was, so that the rows the callbacks name go on being the
// application's. Otherwise the next deletion by index removes the wrong
// item: here the user deletes the row showing 12 after refusals, and the
// application removes exactly that item.
TEST_F(Lists, AChangeTheApplicationRefusesPutsTheRowsBack) {
    // Both ways of changing the model by hand are tried in turn: first a deletion, then a move.
    for (const bool move : {false, true}) {
        items_->set(Items{10, 11, 12});
        Signal<Items> items = *items_;
        bool refuse = true;
        std::vector<std::string> told;
        U64List list = make().deletion(RowDelete{std::nullopt,
                                                 std::make_shared<const std::function<void(std::uint64_t)>>(
                                                     [&, items](std::uint64_t row) {
                                                         told.push_back("delete " + std::to_string(row));
                                                         // Refusing means returning without touching the
                                                         // items. No signal changes, so the list has to
                                                         // notice the difference by itself.
                                                         if (refuse) return;
                                                         Items now = items.get_untracked();
                                                         now.erase(now.begin() + static_cast<std::ptrdiff_t>(row));
                                                         items.set(now);
                                                     }),
                                                 nullptr, true});
        list = std::move(list).reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                                      [&](std::uint64_t from, std::uint64_t to) {
                                                          // Only logs the move and never reorders the items,
                                                          // so every move counts as refused.
                                                          told.push_back("move " + std::to_string(from) + " " +
                                                                         std::to_string(to));
                                                      }),
                                                  nullptr, true});
        build(std::move(list));
        auto config = vesk_core::tree_list_config(node_);
        // Taken before the change, so that the check below counts only the reload that puts the
        // rows back.
        const std::size_t reloads = updates<ListUpdate::Reload>().size();
        if (move) {
            config->on_move(2, 0);  // 12 dragged to the top, refused
        } else {
            callbacks()->remove(1);  // 11 deleted, refused
        }
        // The rows are not put back within the callback; it takes a turn.
        turn();
        ASSERT_EQ(config->row_count(), 3u) << move;
        for (std::uint64_t row = 0; row < 3; ++row) {
            // The rows must read 10, 11, 12 again, in the application's order.
            EXPECT_EQ(config->item_key(row), row_key(std::uint64_t{10 + row})) << move << " row " << row;
        }
        EXPECT_EQ(updates<ListUpdate::Reload>().size(), reloads + 1) << move;

        // From here the application carries deletions out, by index into its own items.
        refuse = false;
        // Looks up 12 in the list's rows, as a user would by sight. Had the rows not been put
        // back, 12 would be in row 1 after the refused deletion or row 0 after the refused move,
        // and the application would erase 11 or 10 instead.
        std::optional<std::uint64_t> showing_12;
        for (std::uint64_t row = 0; row < config->row_count(); ++row) {
            if (config->item_key(row) == row_key(std::uint64_t{12})) showing_12 = row;
        }
        ASSERT_TRUE(showing_12.has_value()) << move;
        callbacks()->remove(*showing_12);
        turn();
        EXPECT_EQ(items_->get_untracked(), (Items{10, 11})) << move;
        EXPECT_EQ(told.back(), "delete 2") << move;
    }
}

// The rows are 0 to 2, so 3 is just past the end. Such a row stops the request before the
// application is told, whether it is the row to delete or the destination of a move.
TEST_F(Lists, PerformDeleteAndMoveIgnoreRowsPastTheEnd) {
    int app_calls = 0;
    build(make()
              .deletion(RowDelete{std::nullopt, std::make_shared<const std::function<void(std::uint64_t)>>(
                                                    [&](std::uint64_t) { ++app_calls; }),
                                  nullptr, true})
              .reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                      [&](std::uint64_t, std::uint64_t) { ++app_calls; }),
                                  nullptr, true}));
    auto config = vesk_core::tree_list_config(node_);
    config->on_delete(3);
    config->on_move(0, 3);
    EXPECT_EQ(app_calls, 0);
    EXPECT_EQ(config->row_count(), 3u);
    // Moving row 0 to 2 turns 10, 11, 12 into 11, 12, 10. It is checked without a turn, because
    // the model changes within the call.
    config->on_move(0, 2);  // the model shows the move at once
    EXPECT_EQ(config->item_key(2), row_key(std::uint64_t{10}));
    EXPECT_EQ(app_calls, 1);
}

// Whether an appended row is followed depends on the last distance reported, compared with the
// threshold of 48.
TEST_F(Lists, StickToEndFollowsTheLastReportedDistance) {
    struct Case {
        const char* name;
        std::vector<NodeEvent> reports;
        std::vector<std::string> scrolls;
    };
    // A distance of 10 follows and 300 does not. A reset drops the earlier 10 and the list no
    // longer follows, whereas a list that has had no report at all counts as being at its end. The
    // 0 in the scroll text is not a target row; mode 0 scrolls to the end.
    const Case cases[] = {
        {"within the threshold", {NodeEvent(event::VisibleRangeChanged{true, 10, 0, 3})}, {"0:mode 0 anchor 0 animated"}},
        {"beyond it", {NodeEvent(event::VisibleRangeChanged{true, 300, 0, 3})}, {}},
        {"after a reset", {NodeEvent(event::VisibleRangeChanged{true, 10, 0, 3}), NodeEvent(event::ListReset{})}, {}},
        {"nothing reported yet", {}, {"0:mode 0 anchor 0 animated"}},
    };
    for (const Case& c : cases) {
        items_->set(Items{10, 11, 12});
        build(make().stick_to_end(48));
        for (const NodeEvent& e : c.reports) post(e);
        // Forgets any scroll made by the build or by the reports, leaving only the one caused by
        // the new row.
        mock().clear_calls();
        items_->set(Items{10, 11, 12, 13});  // one row appended
        turn();
        EXPECT_EQ(scrolls(), c.scrolls) << c.name;
    }
}

// Writing equal items still wakes the list. There are no row operations to send, but a list stuck
// to its end scrolls there again, this time without animation.
TEST_F(Lists, AnUnchangedSourceWhileStuckScrollsWithoutAnimation) {
    build(make().stick_to_end(48));
    post(event::VisibleRangeChanged{true, 10, 0, 3});
    mock().clear_calls();
    items_->set(Items{10, 11, 12});
    turn();
    EXPECT_EQ(scrolls(), std::vector<std::string>{"0:mode 0 anchor 0"});
    EXPECT_TRUE(updates<ListUpdate::ApplyOps>().empty());
}

// A cell gets its content built once. Binding it to another row only changes the signals of the
// handle it already has, so whatever reads them updates in place.
TEST_F(Lists, CellsFollowTheRowTheyShowThroughOneHandle) {
    build(make());
    auto cb = callbacks();
    const auto c = cell();
    cb->bind(0, c);
    ASSERT_EQ(handles_.size(), 1u);
    EXPECT_EQ(handles_[0].item_signal().get_untracked(), 10u);
    cb->bind(2, c);  // the native list recycles the cell for row 2
    ASSERT_EQ(handles_.size(), 1u);
    EXPECT_EQ(handles_[0].item_signal().get_untracked(), 12u);
    EXPECT_EQ(handles_[0].key_signal().get_untracked(), 12u);

    auto config = vesk_core::tree_list_config(node_);
    // Row 5 of three gives content with nothing built in it. Its rebind must still be callable,
    // and it does not build the row later either.
    const vesk_core::RowContent past = config->build_row(5, vesk_core::tree_main_root());
    EXPECT_EQ(handles_.size(), 1u);  // nothing built for a row past the end
    past.rebind(0);
    EXPECT_EQ(handles_.size(), 1u);
}

// A cell whose build marks its item seen (the item leaves the list) or
// selects it: the native list follows both, with the cell already bound.
TEST_F(Lists, ACellThatChangesTheItemsOrTheSelectionAsItIsBuiltIsFollowed) {
    // The list is put together here and not by make(), because its row builder has to write the
    // signals that the list itself follows.
    Signal<Items> items = *items_;
    Signal<std::optional<std::uint64_t>> bound(std::nullopt);
    build(U64List::of([items] { return items.get(); }, [](const std::uint64_t& v) { return v; },
                      [items, bound](const Handle& h) {
                          // Read without tracking: the builder wants the value once and should not
                          // run again because of it.
                          const std::uint64_t item = h.item_signal().get_untracked();
                          if (item == 11) {
                              Items now = items.get_untracked();
                              std::erase(now, item);
                              items.set(now);
                          }
                          if (item == 12) bound.set(row_key(item));
                          return box_piece(EmptyPiece());
                      })
              .selection_sync(SelectionSync<std::uint64_t>{
                  std::make_shared<const std::function<std::optional<std::uint64_t>()>>([bound] { return bound.get(); }),
                  std::make_shared<const std::function<void(std::optional<std::uint64_t>)>>(
                      [bound](std::optional<std::uint64_t> v) { bound.set(v); }),
                  std::make_shared<const std::function<std::uint64_t(const std::uint64_t&)>>(
                      [](const std::uint64_t& v) { return row_key(v); })}));
    // Row 1 shows 11, whose builder removes it from the items while its own cell is being bound.
    // After the turn 10 and 12 remain, sent as a single batch of operations.
    callbacks()->bind(1, cell());
    turn();
    EXPECT_EQ(vesk_core::tree_list_config(node_)->row_count(), 2u);
    ASSERT_EQ(updates<ListUpdate::ApplyOps>().size(), 1u);
    // With 11 gone, row 1 is 12. Its builder writes the bound selection, which must come back as
    // row 1, the row's present index and not its earlier 2.
    callbacks()->bind(1, cell());  // now 12
    turn();
    EXPECT_EQ(selections().back(), std::vector<std::uint64_t>{1});
}

// Covers the questions the native side asks during a drag or swipe. They are answered at the
// moment of asking, so no turn is needed between a change and the next question.
TEST_F(Lists, ReorderTargetsAndSwipeOffers) {
    Signal<bool> enabled(true);
    std::vector<std::string> pressed;
    auto decide = std::make_shared<const std::function<MoveDecision(std::uint64_t, std::uint64_t)>>(
        [](std::uint64_t, std::uint64_t to) { return to == 1 ? MoveDecision::move_to(4) : MoveDecision::allow(); });
    build(make()
              .reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                      [](std::uint64_t, std::uint64_t) {}),
                                  decide, Source<bool>::computed([enabled] { return enabled.get(); })})
              .swipe_leading(std::make_shared<const std::function<std::vector<ListSwipeAction>(std::uint64_t)>>(
                  [&](std::uint64_t row) {
                      ListSwipeAction a;
                      // The action keeps the row by value, because the label and the press are
                      // used after the provider has returned.
                      a.label = Source<std::string>::computed([row] { return "Pin " + std::to_string(row); });
                      a.activate = std::make_shared<const std::function<void()>>(
                          [&, row] { pressed.push_back("pin " + std::to_string(row)); });
                      return std::vector<ListSwipeAction>{a};
                  })));
    auto config = vesk_core::tree_list_config(node_);
    EXPECT_EQ(config->move_target(0, 2), 2);
    // The guard's redirection is passed on as it is: 4 comes back although the list has only three
    // rows.
    EXPECT_EQ(config->move_target(0, 1), 4);
    // Switching reordering off takes precedence over the guard, which would allow this move; -1
    // means there is no target.
    enabled.set(false);
    EXPECT_EQ(config->move_target(0, 2), -1);

    // The second argument is the edge, 0 for leading and 1 for trailing. The computed label has
    // been resolved to plain text for row 1.
    const auto lead = config->swipe_actions(1, 0);
    ASSERT_EQ(lead.size(), 1u);
    EXPECT_EQ(lead[0].label, "Pin 1");
    EXPECT_EQ(std::any_cast<ResolvedSwipeAction>(lead[0].details).label, "Pin 1");
    EXPECT_TRUE(config->swipe_actions(1, 1).empty());  // no trailing provider
    post(event::RowSwipeAction{1, 1, false});          // action index = number of actions
    EXPECT_TRUE(pressed.empty());
    // No offer was requested for row 2 beforehand. The list asks the provider for that row when
    // the swipe arrives, so the action pressed is the one made for row 2.
    config->on_swipe(2, 0, 0);
    EXPECT_EQ(pressed, std::vector<std::string>{"pin 2"});
}

// Automation goes through the same callbacks and guards as the user, but each refusal returns a
// message of its own where a native event would simply be ignored.
TEST_F(Lists, AutomationRowActionsAnswerWithTheirMessages) {
    std::vector<std::string> log;
    Signal<Items> items = *items_;
    build(make()
              .deletion(RowDelete{std::nullopt,
                                  std::make_shared<const std::function<void(std::uint64_t)>>([&, items](std::uint64_t row) {
                                      log.push_back("delete " + std::to_string(row));
                                      Items now = items.get_untracked();
                                      now.erase(now.begin() + static_cast<std::ptrdiff_t>(row));
                                      items.set(now);
                                  }),
                                  std::make_shared<const std::function<bool(std::uint64_t)>>(
                                      [](std::uint64_t row) { return row != 0; }),
                                  true})
              .reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                      [&](std::uint64_t from, std::uint64_t to) {
                                          log.push_back("move " + std::to_string(from) + " " + std::to_string(to));
                                      }),
                                  std::make_shared<const std::function<MoveDecision(std::uint64_t, std::uint64_t)>>(
                                      [](std::uint64_t from, std::uint64_t) {
                                          return from == 2 ? MoveDecision::deny() : MoveDecision::allow();
                                      }),
                                  true})
              .swipe_trailing(std::make_shared<const std::function<std::vector<ListSwipeAction>(std::uint64_t)>>(
                  [&](std::uint64_t) {
                      ListSwipeAction a;
                      a.label = std::string("Remove");
                      a.activate = std::make_shared<const std::function<void()>>([&] { log.push_back("swiped"); });
                      return std::vector<ListSwipeAction>{a};
                  })));
    EXPECT_EQ(vesk_core::list_delete_row(node_, 3).error(), "row index out of bounds");
    EXPECT_EQ(vesk_core::list_delete_row(node_, 0).error(), "delete denied by the guard");
    // The guard refuses only row 0. Row 1 is deleted, and after the turn the list holds 10 and 12.
    EXPECT_TRUE(vesk_core::list_delete_row(node_, 1).ok());
    turn();
    EXPECT_EQ(vesk_core::tree_list_config(node_)->row_count(), 2u);

    EXPECT_EQ(vesk_core::list_move_row(node_, 0, 5).error(), "row index out of bounds");
    // The value returned is the row where the item ended up.
    EXPECT_EQ(vesk_core::list_move_row(node_, 1, 0).value(), 0u);
    EXPECT_EQ(vesk_core::list_swipe_row(node_, 4, 1, 0, std::nullopt).error(), "row index out of bounds");
    // The offer has one action, at index 0, so index 1 is refused. The next call also passes the
    // label it expects and gets the label of the pressed action back.
    EXPECT_EQ(vesk_core::list_swipe_row(node_, 0, 1, 1, std::nullopt).error(), "no such action in this row's offer");
    EXPECT_EQ(vesk_core::list_swipe_row(node_, 0, 1, 0, std::string_view("Remove")).value(), "Remove");
    // None of the refused requests may have reached the application.
    EXPECT_EQ(log, (std::vector<std::string>{"delete 1", "move 1 0", "swiped"}));

    // A list without options: every request is refused because the feature is missing, even though
    // row 0 exists.
    build(make());
    EXPECT_EQ(vesk_core::list_delete_row(node_, 0).error(), "list is not deletable");
    EXPECT_EQ(vesk_core::list_move_row(node_, 0, 1).error(), "list is not reorderable");
    EXPECT_EQ(vesk_core::list_swipe_row(node_, 0, 1, 0, std::nullopt).error(), "list has no swipe actions");
}

// A refusal by the guard has a message different from that of a list that cannot be reordered at
// all, so the caller can tell the two apart.
TEST_F(Lists, AutomationMoveRefusalsFromTheGuard) {
    build(make().reorder(RowReorder{std::make_shared<const std::function<void(std::uint64_t, std::uint64_t)>>(
                                        [](std::uint64_t, std::uint64_t) {}),
                                    std::make_shared<const std::function<MoveDecision(std::uint64_t, std::uint64_t)>>(
                                        [](std::uint64_t, std::uint64_t) { return MoveDecision::deny(); }),
                                    true}));
    EXPECT_EQ(vesk_core::list_move_row(node_, 0, 1).error(), "reorder denied by the guard");
}

// All three sources are read during the build, and that first run must do nothing, even though a
// scroll request for row 1 is already waiting.
TEST_F(Lists, ScrollRequestsRefreshingAndScrollToEndActOnlyOnLaterRuns) {
    Signal<std::optional<ListScrollRequest>> request(ListScrollRequest{1, 0, false});
    Signal<bool> refreshing(false);
    vesk_reactive::Trigger to_end;
    int clears = 0;
    build(make()
              .scroll_request(ScrollRequestSource{
                  std::make_shared<const std::function<std::optional<ListScrollRequest>()>>([request] { return request.get(); }),
                  std::make_shared<const std::function<void()>>([&, request] {
                      // Clearing the request writes the signal that the list is watching, which
                      // wakes the list again. That run finds no request and must neither scroll
                      // nor clear, so the count stays at 1.
                      ++clears;
                      request.set(std::nullopt);
                  })})
              .refreshing(Source<bool>::computed([refreshing] { return refreshing.get(); }))
              .scroll_to_end(to_end));
    EXPECT_TRUE(scrolls().empty());
    EXPECT_TRUE(updates<ListUpdate::Flag>().empty());
    EXPECT_EQ(clears, 0);

    request.set(ListScrollRequest{2, 1, true});
    refreshing.set(false);  // unchanged, still sent
    turn();
    EXPECT_EQ(scrolls(), std::vector<std::string>{"2:mode 1 anchor 1 animated"});
    EXPECT_EQ(clears, 1);
    ASSERT_EQ(updates<ListUpdate::Flag>().size(), 1u);
    // The flag carries the present value, false, and not a toggled one.
    EXPECT_FALSE(updates<ListUpdate::Flag>()[0].value);

    mock().clear_calls();
    // A trigger has no value, so each notification is a request in itself. It makes the same
    // animated scroll to the end as a list that follows its last row.
    to_end.notify();
    turn();
    EXPECT_EQ(scrolls(), std::vector<std::string>{"0:mode 0 anchor 0 animated"});
}

// Extra content is built only when the native side asks for it, and each piece comes back with an
// owner that whoever asked must dispose of.
TEST_F(Lists, ExtraViewsAndSectionHeadersBuildUnderTheirOwnOwners) {
    int views = 0;
    std::vector<std::uint64_t> headers;
    build(make()
              .leading_view(std::make_shared<const std::function<BoxedPiece()>>([&] {
                  ++views;
                  return box_piece(EmptyPiece());
              }))
              .sections(ListSections<Handle>{
                  std::make_shared<const std::function<std::uint64_t(std::uint64_t)>>([](std::uint64_t row) { return row < 2 ? 1 : 2; }),
                  std::make_shared<const std::function<BoxedPiece(const Handle&)>>([&](const Handle& h) {
                      headers.push_back(h.item_signal().get_untracked());
                      return box_piece(EmptyPiece());
                  })}));
    auto config = vesk_core::tree_list_config(node_);
    // Rows 0 and 1 are in section 1 and row 2 is in section 2. Row 3 does not exist and answers 0
    // without asking the application's function, which would have said 2.
    EXPECT_EQ(config->section_key(0), 1u);
    EXPECT_EQ(config->section_key(2), 2u);
    EXPECT_EQ(config->section_key(3), 0u);
    // The header's builder gets the handle of the row it was requested for, here row 2 with item
    // 12.
    const vesk_core::RowContent header = config->build_section_header(2, vesk_core::tree_main_root());
    EXPECT_EQ(headers, std::vector<std::uint64_t>{12});
    EXPECT_TRUE(vesk_reactive::Owner::is_alive(header.owner));
    const vesk_core::RowContent view = config->build_header(vesk_core::tree_main_root());
    // Exactly one, so building the list did not already build its leading view.
    EXPECT_EQ(views, 1);
    vesk_reactive::Owner::dispose(view.owner);
    vesk_reactive::Owner::dispose(header.owner);
}

// A row, section header or extra view whose builder throws is recorded by
// no cell: what it made so far (its cleanups here) goes at once instead of
// living on unreached beside the list.
TEST_F(Lists, ARowWhoseBuilderThrowsTakesWhatItMadeWithIt) {
    int released = 0;
    // Registers a cleanup with the owner that is current during the build and then throws. The
    // cleanup runs only if that owner is disposed of, so released shows whether the unfinished
    // content was let go.
    const auto failing = [&released] {
        vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [&released] { ++released; });
        throw std::runtime_error("the row could not be built");
    };
    build(U64List::of([items = *items_] { return items.get(); }, [](const std::uint64_t& v) { return v; },
                      [failing](const Handle&) -> BoxedPiece { failing(); return nullptr; })
              .leading_view(std::make_shared<const std::function<BoxedPiece()>>([failing]() -> BoxedPiece {
                  failing();
                  return nullptr;
              }))
              .sections(ListSections<Handle>{
                  std::make_shared<const std::function<std::uint64_t(std::uint64_t)>>([](std::uint64_t) { return 1; }),
                  std::make_shared<const std::function<BoxedPiece(const Handle&)>>(
                      [failing](const Handle&) -> BoxedPiece { failing(); return nullptr; })}));
    auto config = vesk_core::tree_list_config(node_);
    // The three builders are separate entry points, and each has to clean up after a failure by
    // itself.
    const struct {
        const char* name;
        std::function<void()> build;
    } cases[] = {
        {"a row", [&] { (void)config->build_row(0, vesk_core::tree_main_root()); }},
        {"a section header", [&] { (void)config->build_section_header(0, vesk_core::tree_main_root()); }},
        {"the leading view", [&] { (void)config->build_header(vesk_core::tree_main_root()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        released = 0;
        // The exception still reaches the caller; cleaning up must not swallow it.
        EXPECT_THROW(c.build(), std::runtime_error);
        // Exactly one: 0 would mean the half-built content lives on.
        EXPECT_EQ(released, 1);
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
