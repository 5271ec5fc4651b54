// Value sources, dynamic regions, containers and canvases over the mock
// toolkit.

#include <any>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/stack_layout.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/canvas/canvas.h"
#include "vesk/pieces/containers/container.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_pieces::testing {
namespace {

using vesk_reactive::Owner;
using vesk_reactive::OwnerKey;
using vesk_reactive::Runtime;
using vesk_reactive::Signal;

// The helpers look a node up in the mock toolkit by its native_view, so they suit nodes that own a
// widget, such as a NativeLabel or a canvas. A region node owns none, which is why later tests
// first walk down to its content.
class Regions : public PieceTest {
protected:
    // The mock appends to this record and does not empty it between turns, so tests read an
    // unchanged size as "nothing was sent".
    const std::vector<std::any>& updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view); }
    std::size_t drawings(NodeId n) { return mock().drawings_of(tree().node(n)->native_view).size(); }
};

// --- Sources -----------------------------------------------------------------

struct TitleUpdate {
    std::string text;
};
// bind() runs this on a changed text and the mock stores the result in a std::any. The any_cast in
// the first test depends on the return type being exactly TitleUpdate.
struct ToTitle {
    TitleUpdate operator()(std::string text) const { return {std::move(text)}; }
};

TEST_F(Regions, AComputedSourceAppliesOnlyChangedTextsAndStopsWithItsOwner) {
    Signal<std::string> text("a");
    Signal<int> noise(0);
    // The label is built outside the owner made below. It therefore outlives the disposal, and the
    // silence at the end comes from the stopped source, not from a missing node.
    const NodeId n = NativeLabel("a").build(root());
    const OwnerKey owner = Owner::create();
    vesk_reactive::with_owner(owner, [&] {
        // The text does not depend on noise, yet reading it subscribes the computation. A change
        // of noise thus reruns it with an equal result, which shows that results are compared
        // before an update is sent.
        Source<std::string> src = Source<std::string>::computed([text, noise] {
            noise.get();
            return text.get();
        });
        // Read here because the next line moves the source into bind(), after which its callable
        // is gone.
        EXPECT_EQ(src.get(), "a");
        Source<std::string>::bind(std::move(src), n, false, ToTitle{});
    });
    EXPECT_TRUE(updates(n).empty());  // the first run only subscribes
    noise.set(1);
    Runtime::run_turn();
    // Both writes fall before one turn. The turn then computes "a", the text the label already
    // has, and the intermediate "b" is never seen.
    text.set("b");
    text.set("a");  // back before the turn
    Runtime::run_turn();
    EXPECT_TRUE(updates(n).empty());
    text.set("c");
    Runtime::run_turn();
    ASSERT_EQ(updates(n).size(), 1u);
    EXPECT_EQ(std::any_cast<const TitleUpdate&>(updates(n)[0]).text, "c");

    // Disposing the owner ends the binding made under it. Setting "d" afterwards must leave the
    // count at the one update sent for "c".
    Owner::dispose(owner);
    text.set("d");
    Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), 1u);
}

TEST_F(Regions, AFixedSourceMakesNoEffectAndARemovedNodeDropsTheUpdate) {
    const NodeId n = NativeLabel("a").build(root());
    Signal<std::string> text("a");
    int runs = 0;
    Source<std::string>::bind(Source<std::string>("fixed"), n, false, ToTitle{});
    // The counter is captured by reference and the signal by copy. Copies of a signal share one
    // state, so text.set() below still reaches the copy held by the computation.
    Source<std::string>::bind(Source<std::string>::computed([text, &runs] {
                                  ++runs;
                                  return text.get();
                              }),
                              n, false, ToTitle{});
    // Removing the node does not end the computation, which belongs to the owner it was bound
    // under. The change still makes it run, but the resulting update finds no node and is dropped
    // without a failure.
    vesk_core::tree_remove_node(n);
    text.set("b");
    Runtime::run_turn();
    EXPECT_EQ(runs, 3);  // seed, first run, the change: still computed
}

// --- Dynamic -----------------------------------------------------------------

// A piece that logs its build and, on its owner's disposal, whether its
// node still exists.
FnPiece logged_content(std::string name, std::vector<std::string>& log) {
    // The log is held by reference and written again from the cleanup, so it must outlive the
    // region's content. The name is copied because the builder that supplied it has returned by
    // then.
    return FnPiece([name, &log](NodeId parent) {
        log.push_back("build " + name);
        const NodeId node = EmptyPiece().build(parent);
        // During a build the current owner is the one that lives as long as this content.
        // Registering here makes the cleanup run when the region replaces the content as well as
        // when the region's own owner ends.
        vesk_reactive::on_cleanup(Owner::current(), [name, node, &log] {
            // Whether the node exists is asked when the cleanup runs, not when it is registered.
            // The text therefore records the order of teardown: "node alive" means cleanups ran
            // before the nodes were removed.
            log.push_back("cleanup " + name + (vesk_core::tree_contains(node) ? " (node alive)" : " (node gone)"));
        });
        return node;
    });
}

TEST_F(Regions, ADynamicRebuildsOnlyWhenItsConditionChangesInTheFixedOrder) {
    std::vector<std::string> log;
    Signal<bool> on(false);
    Signal<int> noise(0);
    const NodeId region = Dynamic::either(
                              [on, noise] {
                                  // This read makes the region's condition run again on a change
                                  // that leaves its result alone, so the test can tell a rerun
                                  // from a rebuild.
                                  noise.get();
                                  return on.get();
                              },
                              [&log] { return box_piece(logged_content("main", log)); },
                              [&log] { return box_piece(logged_content("alt", log)); })
                              .build(root());
    EXPECT_EQ(tree().node(region)->layout_params.is_transparent, 1);
    // The first content is built within build() itself, before any turn has run. The turn that
    // follows must not build it a second time.
    EXPECT_EQ(log, (std::vector<std::string>{"build alt"}));
    Runtime::run_turn();
    noise.set(1);  // false to false
    Runtime::run_turn();
    EXPECT_EQ(log.size(), 1u);

    on.set(true);
    Runtime::run_turn();
    // The order is fixed: the old content's cleanup runs while its node still exists, the node is
    // removed, and then the new content is built. The single child checked next shows that the
    // removal took place.
    EXPECT_EQ(log, (std::vector<std::string>{"build alt", "cleanup alt (node alive)", "build main"}));
    EXPECT_EQ(children(region).size(), 1u);
    noise.set(2);  // true to true
    Runtime::run_turn();
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(Regions, ARegionWithoutAlternativeEmptiesKeepsItsPlaceAndEndsWithItsOwner) {
    std::vector<std::string> log;
    Signal<bool> on(true);
    const OwnerKey owner = Owner::create();
    NodeId region;
    vesk_reactive::with_owner(owner, [&] {
        region = Dynamic::when([on] { return on.get(); }, [&log] { return box_piece(logged_content("x", log)); })
                     .build(root());
    });
    // Built after the region so that position can be checked. If content or region were added to
    // the root anew on a rebuild, it would land after this sibling and the order compared below
    // would differ.
    const NodeId sibling = EmptyPiece().build(root());
    on.set(false);
    Runtime::run_turn();
    EXPECT_TRUE(children(region).empty());
    on.set(true);
    Runtime::run_turn();
    EXPECT_EQ(children(root()), (std::vector<NodeId>{region, sibling}));
    EXPECT_EQ(log, (std::vector<std::string>{"build x", "cleanup x (node alive)", "build x"}));

    // The owner's disposal takes the content's owner with it, which logs a fourth entry. The two
    // switches that follow add nothing, so the count stays at build, cleanup, build, cleanup.
    Owner::dispose(owner);
    EXPECT_EQ(log.back(), "cleanup x (node alive)");
    on.set(false);
    Runtime::run_turn();
    on.set(true);
    Runtime::run_turn();
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(Regions, ABuilderReadDuringARebuildDoesNotSubscribeTheRegion) {
    // Starting at false with no alternative means the builder does not run in build(). Its first
    // run is the rebuild caused by on.set(true), the case under test.
    Signal<bool> on(false);
    Signal<int> read_by_builder(0);
    int builds = 0;
    Dynamic::when([on] { return on.get(); },
                  [read_by_builder, &builds] {
                      // A tracked read inside the builder. Were it to subscribe the region's
                      // effect, setting this signal later would build the content again and the
                      // count would be 2.
                      read_by_builder.get();
                      ++builds;
                      return box_piece(EmptyPiece());
                  })
        .build(root());
    on.set(true);
    Runtime::run_turn();
    read_by_builder.set(1);
    Runtime::run_turn();
    EXPECT_EQ(builds, 1);
}

// A content that turns its own condition off as it is built (a notice shown
// once) goes at once, whether it is the first content or a rebuilt one; one
// whose build leaves the condition as it was stays, built once.
TEST_F(Regions, AContentThatChangesItsConditionAsItIsBuiltIsReplaced) {
    // Starting true, the log becomes "notice", "build page". Starting false, the page is built
    // first, then cleaned up for the notice, then built again, giving four entries. The checks
    // below use the last entry and the change in size, so they hold for both.
    for (const bool at_first_build : {true, false}) {
        SCOPED_TRACE(at_first_build ? "first build" : "rebuild");
        Signal<bool> notice(at_first_build);
        std::vector<std::string> log;
        const NodeId region = Dynamic::either(
                                  [notice] { return notice.get(); },
                                  [notice, &log] {
                                      // The write happens in the piece's build, not in the
                                      // function that returns the piece. The condition thus
                                      // changes after the region has read it and while the content
                                      // is being put in place.
                                      return box_piece(FnPiece([notice, &log](NodeId parent) {
                                          log.push_back("notice");
                                          notice.set(false);  // seen: not again
                                          return EmptyPiece().build(parent);
                                      }));
                                  },
                                  [&log] { return box_piece(logged_content("page", log)); })
                                  .build(root());
        if (!at_first_build) {
            notice.set(true);
            Runtime::run_turn();
        }
        Runtime::run_turn();
        EXPECT_FALSE(notice.get_untracked());
        EXPECT_EQ(log.back(), "build page");
        EXPECT_EQ(children(region).size(), 1u);
        // One further turn with an unchanged log shows that the region has settled and is not
        // rebuilding the page on each turn.
        const std::size_t entries = log.size();
        Runtime::run_turn();
        EXPECT_EQ(log.size(), entries);
    }
}

TEST_F(Regions, AValueThatChangesAsItsContentIsBuiltIsFollowed) {
    Signal<int> count(1);
    std::vector<int> built;
    const NodeId region = DynamicValue<int>::of([count] { return std::optional<int>(count.get()); },
                                                [count, &built](const int& n) {
                                                    built.push_back(n);
                                                    // The guard ends the chain: building for 1 sets 2,
                                                    // the next turn builds for 2, and that build writes
                                                    // nothing. Without it the value 2 would be written
                                                    // again in each build.
                                                    if (n == 1) count.set(2);  // the first content moves on
                                                    return box_piece(EmptyPiece());
                                                })
                              .build(root());
    Runtime::run_turn();
    EXPECT_EQ(built, (std::vector<int>{1, 2}));
    EXPECT_EQ(children(region).size(), 1u);
}

using Lines = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST_F(Regions, ADynamicValueRebuildsOnAnUnequalValueOnly) {
    // The value nests optionals: an outer one for "no content" and an inner one for each entry's
    // second text. Both levels count in the comparison that decides on a rebuild.
    Signal<std::optional<Lines>> value(Lines{{"a", std::nullopt}});
    std::vector<std::size_t> built;
    const NodeId region = DynamicValue<Lines>::of([value] { return value.get(); },
                                                  [&built](const Lines& lines) {
                                                      built.push_back(lines.size());
                                                      return box_piece(EmptyPiece());
                                                  })
                              .build(root());
    struct Step {
        std::optional<Lines> value;
        // A running total that includes the first build, not a count for the step. That is why the
        // first step, which sets an equal value, expects 1.
        std::size_t builds;
        std::size_t children;
    };
    // The steps run in order on one region, each starting from the state the last one left. Absent
    // content removes the children without calling the builder, so the total stays at 2 until the
    // last step.
    const std::vector<Step> steps = {
        {Lines{{"a", std::nullopt}}, 1, 1},          // equal entry by entry
        {Lines{{"a", std::string("b")}}, 2, 1},      // second text appears
        {std::nullopt, 2, 0},                        // absent empties
        {std::nullopt, 2, 0},
        {Lines{{"a", std::nullopt}, {"c", std::nullopt}}, 3, 1},
    };
    for (const Step& step : steps) {
        value.set(step.value);
        Runtime::run_turn();
        EXPECT_EQ(built.size(), step.builds);
        EXPECT_EQ(children(region).size(), step.children);
    }
}

// Content whose cleanup throws as it is replaced: the failure goes on to
// whoever ran the turn, but the old content's nodes go with it, so the next
// replacement shows its content alone rather than beside what was left.
TEST_F(Regions, ContentWhoseCleanupFailsLeavesNothingBehindForTheNextContent) {
    struct Case {
        const char* name;
        // Builds a region whose content fails its first cleanup; answers
        // the region and a step that moves it to another content.
        std::function<std::pair<NodeId, std::function<void()>>(const std::function<void()>&)> make;
    };
    const Case cases[] = {
        {"a condition",
         [this](const std::function<void()>& content_cleanup) {
             Signal<bool> on(true);
             const NodeId region = Dynamic::either(
                                       [on] { return on.get(); },
                                       [content_cleanup] {
                                           // Registered from inside the builder, so it belongs to
                                           // this content's owner and runs when the content is
                                           // replaced. The alternative below has no cleanup.
                                           vesk_reactive::on_cleanup(Owner::current(), content_cleanup);
                                           return box_piece(EmptyPiece());
                                       },
                                       [] { return box_piece(EmptyPiece()); })
                                       .build(root());
             // The step holds its own copy of the signal, which shares state with the one in the
             // region, so it still works after make() returns. Wrapping it in std::function here
             // gives the pair the type that make() declares.
             return std::pair{region, std::function<void()>([on] { on.set(!on.get_untracked()); })};
         }},
        {"a value",
         [this](const std::function<void()>& content_cleanup) {
             Signal<std::optional<int>> value(1);
             const NodeId region = DynamicValue<int>::of([value] { return value.get(); },
                                                         [content_cleanup](const int&) {
                                                             vesk_reactive::on_cleanup(Owner::current(),
                                                                                       content_cleanup);
                                                             return box_piece(EmptyPiece());
                                                         })
                                       .build(root());
             // Adding one makes a value unequal to the last on each call, 1 to 2 to 3, so both
             // steps ask for new content.
             return std::pair{region, std::function<void()>([value] { value.set(*value.get_untracked() + 1); })};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int cleanups = 0;
        // Only the first cleanup throws. The replacement after the failure, and the teardown at
        // the end of the test, can then run through.
        auto [region, change] = c.make([&cleanups] {
            if (++cleanups == 1) throw std::runtime_error("the page broke");
        });
        ASSERT_EQ(children(region).size(), 1u);
        change();
        EXPECT_THROW(Runtime::run_turn(), std::runtime_error);
        Runtime::recover_after_panic();  // as the containment point would
        EXPECT_TRUE(children(region).empty());
        // For the condition this goes from false back to true, the value of the content that was
        // lost. A region that still took true as its shown state would stay empty, so the failed
        // change must have been recorded as a change.
        change();
        Runtime::run_turn();
        EXPECT_EQ(children(region).size(), 1u);
    }
}

TEST_F(Regions, GesturesOnARegionFollowItsReplacedContent) {
    // The gesture of a decorated region lives on its content's widget: each
    // new content's widget gets it as the first content's did (after the
    // content's own gesture, which the backend then keeps), for the node
    // that carries it, so what the user does on the new content reaches
    // the handler.
    struct Case {
        const char* name;
        std::function<NodeId(DynamicValue<int>, int&)> decorate;
        bool own_tap;  // the content carries a tap of its own
        NodeEvent event;
        std::vector<std::string> locks;  // the drag locks sent with it
    };
    // Wraps a counter in the shared handler form that on_gesture and on_drag take. The counter is
    // held by reference and is local to one pass of the case loop, as is the region that uses it.
    const auto count_all = [](int& calls) {
        return NodeEventHandler(std::make_shared<const std::function<void(const NodeEvent&)>>(
            [&calls](const NodeEvent&) { ++calls; }));
    };
    const auto tap = [&](DynamicValue<int> d, int& calls) { return std::move(d).on_tap([&calls] { ++calls; }).build(root()); };
    const Case cases[] = {
        {"tap", tap, false, NodeEvent(vesk_core::event::Tap{2, 2}), {}},
        {"tap over content with its own", tap, true, NodeEvent(vesk_core::event::Tap{2, 2}), {}},
        {"padded long press",
         [&](DynamicValue<int> d, int& calls) {
             return std::move(d).padding(4).on_gesture(count_all(calls), vesk_core::GestureKind::LongPress).build(root());
         },
         false, NodeEvent(vesk_core::event::LongPress{2, 2}), {}},
        {"vertical drag",
         [&](DynamicValue<int> d, int& calls) { return std::move(d).on_drag(count_all(calls), 1).build(root()); },
         false, NodeEvent(vesk_core::event::Tap{2, 2}), {"1"}},
    };
    for (const Case& c : cases) {
        Signal<int> which(0);
        int calls = 0;
        int own = 0;
        // The mock's call log is shared by all cases, so it is cleared before the build to keep an
        // earlier case's calls out of this one's first reading.
        mock().clear_calls();
        const NodeId outer = c.decorate(DynamicValue<int>::of([which]() -> std::optional<int> { return which.get(); },
                                                              [&c, &own](const int& v) {
                                                                  if (!c.own_tap) return box_piece(NativeLabel(std::to_string(v)));
                                                                  return box_piece(NativeLabel(std::to_string(v)).on_tap([&own] { ++own; }));
                                                              }),
                                        calls);
        // The gestures enabled on the content's widget, by who carries them.
        const auto enabled = [&] {
            // The outer node, padding and region carry no widget of their own here, so the search
            // goes down through first children to the first node that has one. It is repeated on
            // each call because a replacement brings a new node.
            NodeId content = outer;
            while (!tree().node(content)->native_view) content = children(content).front();
            const auto widget = vesk_core::MockToolkit::id_of(tree().node(content)->native_view);
            std::vector<std::pair<std::string, std::string>> out;
            for (const auto& call : mock().calls_named("enable_gesture"))
                if (call.widget == widget) out.emplace_back(call.other == outer.packed() ? "outer" : "content", call.detail);
            std::vector<std::string> locks;
            for (const auto& call : mock().calls_named("set_input_option"))
                if (call.widget == widget) locks.push_back(call.detail);
            return std::pair{out, locks};
        };
        const auto first = enabled();
        // An assertion rather than an expectation, since back() on an empty list in the next line
        // would be undefined.
        ASSERT_FALSE(first.first.empty()) << c.name;
        EXPECT_EQ(first.first.back().first, "outer") << c.name;
        EXPECT_EQ(first.second, c.locks) << c.name;
        // Value 0 is the content from the first build, so it needs no turn. Values 1 and 2 each
        // replace it, and the second replacement shows that the gesture is passed on more than
        // once.
        for (int value : {0, 1, 2}) {
            if (value > 0) {
                // With the log emptied, enabled() sees only what the replacement sent. Comparing
                // it with the first reading checks kind, carrier, order and locks in one step.
                mock().clear_calls();
                which.set(value);
                Runtime::run_turn();
                EXPECT_EQ(enabled(), first) << c.name << " " << value;
            }
            if (!c.locks.empty()) continue;  // drags need a press sequence; the lock is what is checked
            // The backend reports for the node that enabled the kind first.
            NodeId content = outer;
            while (!tree().node(content)->native_view) content = children(content).front();
            const NodeId reported = c.own_tap ? content : outer;
            // The counters run on over the three values, so each emit is judged by its increase:
            // one for the handler that should receive the event and none for the other.
            const int before = calls;
            const int own_before = own;
            mock().emit(reported.packed(), c.event);
            // A content's own tap takes it, as it did before any replacement.
            EXPECT_EQ(calls, before + (c.own_tap ? 0 : 1)) << c.name << " " << value;
            EXPECT_EQ(own, own_before + (c.own_tap ? 1 : 0)) << c.name << " " << value;
        }
    }
}

TEST_F(Regions, AContextMenuOnARegionFollowsItsReplacedContent) {
    // A right-click on the content opens the menu its widget holds: after
    // each replacement the new widget holds the menu the first one did,
    // the outermost of the menus around it, also over a menu of its own.
    const auto menu = [](std::string label) {
        // Each menu has a single entry carrying the label. That makes it possible to tell from an
        // opened menu which of several context_menu() calls supplied it.
        return std::make_shared<const std::function<std::vector<vesk_core::MenuItem>(double, double)>>(
            [label](double, double) {
                vesk_core::MenuItem::Item entry;
                entry.label = label;
                return std::vector<vesk_core::MenuItem>{vesk_core::MenuItem{entry}};
            });
    };
    struct Case {
        const char* name;
        std::function<NodeId(DynamicValue<int>)> decorate;
        bool own_menu;  // the content has a menu of its own
        const char* shown;
    };
    const Case cases[] = {
        {"on the region", [&](DynamicValue<int> d) { return std::move(d).context_menu(menu("region")).build(root()); },
         false, "region"},
        {"over the content's own",
         [&](DynamicValue<int> d) { return std::move(d).context_menu(menu("region")).build(root()); }, true, "region"},
        {"around padding",
         [&](DynamicValue<int> d) { return std::move(d).padding(4).context_menu(menu("padded")).build(root()); }, false,
         "padded"},
        {"two nested",
         [&](DynamicValue<int> d) {
             // The call applied last is the outermost, so "outer" is expected to win over "inner"
             // as well as over anything the content holds.
             return std::move(d).context_menu(menu("inner")).context_menu(menu("outer")).build(root());
         },
         false, "outer"},
    };
    for (const Case& c : cases) {
        Signal<int> which(0);
        const NodeId outer = c.decorate(DynamicValue<int>::of([which]() -> std::optional<int> { return which.get(); },
                                                              [&c, &menu](const int& v) {
                                                                  if (!c.own_menu) return box_piece(NativeLabel(std::to_string(v)));
                                                                  return box_piece(NativeLabel(std::to_string(v)).context_menu(menu("own")));
                                                              }));
        for (int value : {0, 1, 2}) {
            if (value > 0) {
                which.set(value);
                Runtime::run_turn();
            }
            NodeId content = outer;
            while (!tree().node(content)->native_view) content = children(content).front();
            const vesk_core::MockWidget* widget = mock().widget(tree().node(content)->native_view);
            // The label's text is the value it was built for. Checking it first proves the walk
            // reached the new content's widget, so the menu checks below cannot pass on the old
            // one.
            ASSERT_EQ(widget->text, std::to_string(value)) << c.name;
            ASSERT_TRUE(widget->context_menu) << c.name << " " << value;
            const std::vector<vesk_core::MenuItem> entries = widget->context_menu({1, 1});
            ASSERT_EQ(entries.size(), 1u) << c.name << " " << value;
            EXPECT_EQ(entries.front().item()->label, c.shown) << c.name << " " << value;
            // The tree is asked as well as the widget, since each keeps its own answer to which
            // menu applies to the content. After a replacement the two must agree.
            const auto held = vesk_core::tree_menu_for(content);
            ASSERT_TRUE(held) << c.name << " " << value;
            EXPECT_EQ((*held)({1, 1}).front().item()->label, c.shown) << c.name << " " << value;
        }
    }
}

// --- Containers --------------------------------------------------------------

TEST_F(Regions, ContainersBuildEveryChildListFormInOrder) {
    std::vector<std::string> log;
    const NodeId column = stack(4, 1, LoggedPiece("a", log), LoggedPiece("b", log), LoggedPiece("c", log)).build(root());
    std::vector<BoxedPiece> boxed;
    boxed.push_back(box_piece(LoggedPiece("d", log)));
    boxed.push_back(box_piece(LoggedPiece("e", log)));
    // Covers the list form and build_row() together. The rows below check that it yields the same
    // node kind as build(), with the children in list order.
    const NodeId row = stack_of(4, 1, std::move(boxed)).build_row(root(), 3);
    const NodeId one = stack_of(0, 0, box_piece(LoggedPiece("f", log))).build(root());
    const NodeId empty = stack_of(0, 0, std::vector<BoxedPiece>{}).build(root());
    // One log runs through all four containers, so this single comparison covers the order within
    // each container and shows that the empty one built nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(children(column).size(), 3u);
    EXPECT_EQ(children(row).size(), 2u);
    EXPECT_EQ(children(one).size(), 1u);
    EXPECT_TRUE(children(empty).empty());
    for (NodeId n : {column, row, one, empty}) EXPECT_EQ(*vesk_core::tree_kind(n), "vesk.container");
    EXPECT_TRUE(dynamic_cast<vesk_core::StackLayout*>(tree().node(row)->behaviour.get()));
}

TEST_F(Regions, AFailingChildKeepsTheContainerWithTheChildrenBuiltSoFar) {
    std::vector<std::string> log;
    // The return type is spelled out because the body returns no value from which NodeId could be
    // deduced.
    FnPiece failing([](NodeId) -> NodeId { vesk_process::fatal("child failed"); });
    EXPECT_THROW(stack(0, 0, LoggedPiece("a", log), std::move(failing), LoggedPiece("never", log)).build(root()),
                 vesk_process::FatalError);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    // The container's node is made under the root before its children are built. When the second
    // child fails, the node stays with "a" beneath it, and "never" is not reached.
    const NodeId container = children(root()).back();
    EXPECT_EQ(*vesk_core::tree_kind(container), "vesk.container");
    EXPECT_EQ(children(container).size(), 1u);
}

TEST_F(Regions, TheOverlayFormLaysItsTwoRegionsOverEachOther) {
    const NodeId overlay =
        overlay_of(4, Dynamic::when([] { return true; }, [] { return box_piece(SizedPiece(100, 20)); }),
                   Dynamic::when([] { return true; }, [] { return box_piece(SizedPiece(40, 60)); }))
            .build_with_dynamic(root());
    const auto layers = children(overlay);
    ASSERT_EQ(layers.size(), 2u);
    vesk_core::tree_relayout();
    const auto big = *vesk_core::tree_frame(children(layers[0])[0]);
    const auto small = *vesk_core::tree_frame(children(layers[1])[0]);
    // Differences are used so that the overlay's own place under the root does not matter. Across,
    // (100 - 40) / 2 = 30; down, (60 - 20) / 2 = 20, with the taller piece starting higher.
    EXPECT_EQ(small.x - big.x, 30);  // centred in the 100 × 60 union
    EXPECT_EQ(big.y - small.y, 20);
}

// --- Canvas ------------------------------------------------------------------

vesk_spec::DrawItem rect_fill(double w, vesk_core::ThemeColor color) {
    return vesk_spec::Fill{vesk_spec::Rect{0, 0, w, 1}, color};
}

TEST_F(Regions, ACanvasDrawsFirstAtZeroThenAtItsSizeAndSkipsUnchangedLists) {
    std::vector<std::pair<double, double>> sizes;
    Signal<double> value(1);
    const NodeId canvas = Canvas([&sizes, value](DrawItems& items, double w, double h) {
                              sizes.emplace_back(w, h);
                              // Reading the signal inside the draw operation subscribes the
                              // drawing to it. The size goes into the log but not into the item,
                              // so a resize runs the operation again and yields an equal list.
                              items.push_back(rect_fill(value.get(), vesk_core::ThemeColor::fixed({1, 0, 0, 1})));
                          }).build(root());
    EXPECT_EQ(drawings(canvas), 1u);
    EXPECT_EQ(sizes.back(), std::make_pair(0.0, 0.0));
    vesk_core::tree_relayout();
    mock().emit(canvas.packed(), vesk_core::NodeEvent(vesk_core::event::Resized{400, 300}));
    Runtime::run_turn();
    const auto frame = *vesk_core::tree_frame(canvas);
    // The size passed to the operation is compared with the frame held by the tree, not with the
    // numbers in the event. The height check that follows rules out a match with the first drawing
    // at zero.
    EXPECT_EQ(sizes.back(), std::make_pair(frame.width, frame.height));
    EXPECT_NE(frame.height, 0);
    EXPECT_EQ(drawings(canvas), 1u);  // the same list at the new size
    value.set(1);
    Runtime::run_turn();
    EXPECT_EQ(drawings(canvas), 1u);
    // NaN is unequal to itself, so a list that contains it differs even from its own repeat. The
    // change from 1 to NaN gives the second drawing and the repeated NaN the third.
    value.set(std::nan(""));
    Runtime::run_turn();
    value.set(std::nan(""));
    Runtime::run_turn();
    EXPECT_EQ(drawings(canvas), 3u);
}

TEST_F(Regions, APaletteRoleSubscribesTheCanvasToThePaletteAndAFixedColourDoesNot) {
    int role_draws = 0;
    int fixed_draws = 0;
    const NodeId role = Canvas([&](DrawItems& items, double, double) {
                            ++role_draws;
                            items.push_back(rect_fill(1, vesk_core::ThemeColor::role(0)));
                        }).build(root());
    Canvas([&](DrawItems& items, double, double) {
        ++fixed_draws;
        items.push_back(rect_fill(1, vesk_core::ThemeColor::fixed({0, 0, 1, 1})));
    }).build(root());
    // Taken by value before the theme changes, so the later drawing, which is added to the same
    // record, does not alter what is compared.
    const auto before = mock().drawings_of(tree().node(role)->native_view).back();
    mock().set_dark(true);
    vesk_core::refresh_theme();
    Runtime::run_turn();
    // Each canvas drew once when it was built. The refresh runs the operation again only where a
    // palette role was used, hence 1 and 2.
    EXPECT_EQ(fixed_draws, 1);
    EXPECT_EQ(role_draws, 2);
    const auto after = mock().drawings_of(tree().node(role)->native_view).back();
    EXPECT_NE(before->commands, after->commands);  // the role's dark colour
}

TEST_F(Regions, ACanvasStopsWithItsOwner) {
    int draws = 0;
    Signal<int> value(0);
    const OwnerKey owner = Owner::create();
    const NodeId canvas = vesk_reactive::with_owner(owner, [&] {
        return Canvas([&draws, value](DrawItems&, double, double) {
                   ++draws;
                   value.get();
               }).build(root());
    });
    // The canvas node stays in the tree and can still receive the resize below. With the drawing's
    // owner gone, neither the signal nor the event may run the operation again, so the count stays
    // at the first drawing.
    Owner::dispose(owner);
    value.set(1);
    mock().emit(canvas.packed(), vesk_core::NodeEvent(vesk_core::event::Resized{10, 10}));
    Runtime::run_turn();
    EXPECT_EQ(draws, 1);
}

// The draw operation goes with the first build: building the same value
// again, or a canvas made from an empty operation, stops with a message
// before it makes a node, instead of a drawing effect calling through
// nothing.
TEST_F(Regions, ACanvasWithoutADrawOperationIsFatalAndMakesNoNode) {
    int draws = 0;
    Canvas built([&draws](DrawItems&, double, double) { ++draws; });
    std::move(built).build(root());
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    const Case cases[] = {
        {"built twice", [&] { std::move(built).build(root()); }},
        {"an empty operation", [&] { Canvas(DrawFn{}).build(root()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, because the successful build above has already left one
        // canvas under the root.
        const std::size_t nodes = children(root()).size();
        try {
            c.build();
            ADD_FAILURE() << "no fatal error";
        } catch (const vesk_process::FatalError& e) {
            EXPECT_STREQ(e.what(), "vesk: Canvas has no draw operation (a piece is built once)");
        }
        EXPECT_EQ(children(root()).size(), nodes);
    }
    EXPECT_EQ(draws, 1);  // the first build's own first drawing
}

}  // namespace
}  // namespace vesk_pieces::testing

namespace vesk_pieces::testing {
namespace {

TEST_F(Regions, AnOverlayOverADynamicValueFollowsTheValue) {
    Signal<std::optional<int>> lines(std::optional<int>(2));
    const NodeId node = SizedPiece(100, 40)
                            .overlay(DynamicValue<int>::of([lines] { return lines.get(); },
                                                           [](const int& n) {
                                                               std::vector<BoxedPiece> rows;
                                                               for (int i = 0; i < n; ++i) rows.push_back(box_piece(EmptyPiece()));
                                                               return box_piece(stack_of(0, 0, std::move(rows)));
                                                           }),
                                     vesk_core::Alignment::BottomTrailing)
                            .build(root());
    // The decorated piece is child 0 and the overlay's region child 1. Below the region sits one
    // stack, whose children are the rows, which explains the two steps down in the next check.
    const NodeId region = children(node)[1];
    EXPECT_EQ(children(children(region)[0]).size(), 2u);
    // An absent value removes the stack with its rows but leaves the region node, so the NodeId
    // taken above remains valid for the check.
    lines.set(std::nullopt);
    Runtime::run_turn();
    EXPECT_TRUE(children(region).empty());
}

TEST_F(Regions, ASpacerTakesTheRoomItsSiblingsLeave) {
    vesk_core::tree_set_root_size(300, 100);
    const NodeId row = stack(0, 0, SizedPiece(50, 10), Spacer(), SizedPiece(50, 10)).build_row(root(), 0);
    vesk_core::tree_relayout();
    const auto kids = children(row);
    // The row has 300 to share and the outer pieces take 50 each, which leaves 200 for the spacer.
    // The third child therefore starts 50 + 200 = 250 after the first.
    EXPECT_EQ(vesk_core::tree_frame(kids[2])->x - vesk_core::tree_frame(kids[0])->x, 250);
}

}  // namespace
}  // namespace vesk_pieces::testing
