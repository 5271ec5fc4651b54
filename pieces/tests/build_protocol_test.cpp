// The build protocol: modifiers in the order added around a capture of the
// piece, on-built and after-build callbacks, one alias per decorated level,
// what a failure destroys, and children sequences.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "piece_test_support.h"
#include "vesk/pieces/containers/scroll_view.h"
#include "vesk/pieces/decorators/children.h"
#include "vesk/pieces/decorators/layered.h"
#include "vesk/process/fatal.h"

namespace vesk_pieces::testing {
namespace {

using Log = std::vector<std::string>;

// The tests read the protocol from three kinds of evidence: the log gives the order of steps, the
// node lists show what each callback received, and the tree shows the nesting and aliases. Drop
// counters add when a captured object is destroyed.
class BuildProtocol : public PieceTest {};

// The callback keeps a reference to seen, so the vector must outlive the piece. It appends instead
// of overwriting, so a callback that runs twice shows up as two entries.
NodeCallback record_into(std::vector<NodeId>& seen) {
    return [&seen](NodeId node) { seen.push_back(node); };
}

TEST_F(BuildProtocol, WithoutModifiersTheInnerNodeIsTheAnswerAndNothingIsAliased) {
    struct Case {
        const char* name;
        int on_built;
        int after_build;
    };
    // Two callbacks of a kind are used so that a second one replacing the first would be noticed.
    for (const Case& c : {Case{"no decorations", 0, 0}, Case{"on-built only", 2, 0}, Case{"after-build only", 0, 2}}) {
        Log log;
        std::vector<NodeId> built, after;
        auto piece = Decorated<LoggedPiece>(LoggedPiece("inner", log));
        // Adding a callback consumes the piece and answers the extended one, hence the move and
        // reassignment on each pass.
        for (int i = 0; i < c.on_built; ++i) piece = std::move(piece).with_on_built(record_into(built));
        for (int i = 0; i < c.after_build; ++i) piece = std::move(piece).after_build_effect(record_into(after));
        const NodeId node = std::move(piece).build(root());
        EXPECT_EQ(children(root()).back(), node) << c.name;
        // The parentheses choose the count constructor: a count of 2 expects the node twice, a
        // count of 0 expects an empty list.
        EXPECT_EQ(built, std::vector<NodeId>(c.on_built, node)) << c.name;
        EXPECT_EQ(after, std::vector<NodeId>(c.after_build, node)) << c.name;
        EXPECT_FALSE(tree().outer_alias(node)) << c.name;
    }
}

TEST_F(BuildProtocol, ModifiersNestInTheOrderAddedAndTheInnerNodeIsAliasedToTheOutermost) {
    Log log;
    std::vector<NodeId> built, after;
    std::optional<NodeId> alias_seen_by_on_built;
    // The on-built callback is added between A and B on purpose: its place in the chain must not
    // matter, as it runs after both wrappers and gets the piece's own node.
    const NodeId outer = EmptyPiece{}
                             .with_modifier(logged_modifier("A", log))
                             .with_on_built([&](NodeId inner) {
                                 built.push_back(inner);
                                 // The wrappers above exist, the alias does not yet.
                                 alias_seen_by_on_built = tree().outer_alias(inner);
                                 log.push_back("on_built");
                             })
                             .with_modifier(logged_modifier("B", log))
                             .after_build_effect(record_into(after))
                             .build(root());
    // Wrapping follows the order added, A then B. Building starts from the outside, so B logs
    // first, then A, and the callback comes last, once the innermost node exists.
    EXPECT_EQ(log, (Log{"A:wrap", "B:wrap", "B:build", "A:build", "on_built"}));
    ASSERT_EQ(built.size(), 1u);
    const NodeId inner = built[0];
    // B under the parent, A inside B, the piece inside A.
    EXPECT_EQ(children(root()).back(), outer);
    ASSERT_EQ(children(outer).size(), 1u);
    const NodeId a = children(outer)[0];
    EXPECT_EQ(children(a), std::vector<NodeId>{inner});
    EXPECT_FALSE(alias_seen_by_on_built);
    EXPECT_EQ(tree().outer_alias(inner), outer);
    EXPECT_FALSE(tree().outer_alias(a));  // intermediate wrappers are not aliased
    // The after-build callback gets the outermost node, unlike on-built, which got the inner one.
    EXPECT_EQ(after, std::vector<NodeId>{outer});
}

TEST_F(BuildProtocol, AWrapperWithoutANodeAnswersTheInnerNode) {
    Log log;
    std::vector<NodeId> built, after;
    // With OwnNode::No the wrapper adds no node of its own, so inner and outer are the same id and
    // both callbacks must report it.
    const NodeId outer = EmptyPiece{}
                             .with_modifier(logged_modifier("plain", log, OwnNode::No))
                             .with_on_built(record_into(built))
                             .after_build_effect(record_into(after))
                             .build(root());
    EXPECT_EQ(built, std::vector<NodeId>{outer});
    EXPECT_EQ(after, std::vector<NodeId>{outer});
    EXPECT_FALSE(tree().outer_alias(outer));  // the alias call with equal nodes is ignored
}

TEST_F(BuildProtocol, AFailingModifierDestroysWhatDidNotRunAndMakesNoNode) {
    Log log;
    int piece_drops = 0, third_drops = 0, callback_drops = 0;
    int callbacks_run = 0;
    // Taken before the build so that a node left behind by the failed attempt would show.
    const std::size_t before = children(root()).size();
    // The counter sits in a shared pointer held by the closure, so copies of the closure share it
    // and it counts one drop, when the last copy goes.
    auto piece = FnPiece([&log, counter = std::make_shared<DropCounter>(piece_drops)](NodeId parent) {
                     log.push_back("piece");
                     return vesk_core::add_layout_node(parent, std::make_shared<vesk_core::DefaultLayout>(), {}, false);
                 })
                     .with_modifier(logged_modifier("first", log))
                     .with_modifier([](BoxedPiece) -> BoxedPiece { throw std::runtime_error("second failed"); })
                     .with_modifier([&log, counter = std::make_shared<DropCounter>(third_drops)](BoxedPiece p) {
                         log.push_back("third");
                         return p;
                     })
                     .with_on_built([&, counter = std::make_shared<DropCounter>(callback_drops)](NodeId) {
                         ++callbacks_run;
                     })
                     .after_build_effect([&](NodeId) { ++callbacks_run; });
    // piece is still in scope at the checks below, so the drops they find were caused by build()
    // itself and not by the end of the test.
    EXPECT_THROW(std::move(piece).build(root()), std::runtime_error);
    // Only the first wrap is logged: the failure comes while wrapping, before any wrapper or the
    // piece is built. That is why the root gains no child.
    EXPECT_EQ(log, Log{"first:wrap"});
    EXPECT_EQ(piece_drops, 1);
    EXPECT_EQ(third_drops, 1);
    EXPECT_EQ(callback_drops, 1);
    EXPECT_EQ(callbacks_run, 0);
    EXPECT_EQ(children(root()).size(), before);
}

TEST_F(BuildProtocol, AFailingInnerBuildKeepsTheWrapperNodesAndRecordsNoAlias) {
    Log log;
    int after_runs = 0;
    // Here the failure comes later than in the previous test: wrapping has succeeded and A has
    // made its node before the innermost build throws.
    auto piece = FnPiece([](NodeId) -> NodeId { throw std::runtime_error("inner failed"); })
                     .with_modifier(logged_modifier("A", log))
                     .after_build_effect([&](NodeId) { ++after_runs; });
    EXPECT_THROW(std::move(piece).build(root()), std::runtime_error);
    // A's node is not rolled back. It stays under the root with no child, and the after-build
    // callback does not run.
    const NodeId a = children(root()).back();
    EXPECT_TRUE(children(a).empty());
    EXPECT_EQ(after_runs, 0);
}

TEST_F(BuildProtocol, AModifierThatDropsItsPieceLeavesNoAliasButAfterBuildStillRuns) {
    int on_built_runs = 0;
    std::vector<NodeId> after;
    // The modifier ignores the piece it is given and answers a new one. The on-built callback
    // belongs to the dropped piece, so it goes unrun, while after-build belongs to the whole chain
    // and gets the replacement's node.
    const NodeId outer = EmptyPiece{}
                             .with_on_built([&](NodeId) { ++on_built_runs; })
                             .with_modifier([](BoxedPiece) { return box_piece(EmptyPiece{}); })
                             .after_build_effect(record_into(after))
                             .build(root());
    EXPECT_EQ(on_built_runs, 0);
    EXPECT_EQ(after, std::vector<NodeId>{outer});
    EXPECT_TRUE(children(outer).empty());
}

TEST_F(BuildProtocol, NestedDecorationsRecordOneAliasPerLevelInnerFirst) {
    Log log;
    // The callbacks of the inner level fill these in during the build, because build() itself
    // answers only the outermost node.
    NodeId innermost, middle;
    std::optional<NodeId> outer_alias_when_inner_done;
    auto inner_level = EmptyPiece{}
                           .with_modifier(logged_modifier("inner", log))
                           .with_on_built([&](NodeId n) { innermost = n; })
                           .after_build_effect([&](NodeId n) {
                               middle = n;
                               // This level's alias exists; the enclosing one's not yet.
                               EXPECT_EQ(tree().outer_alias(innermost), n);
                               outer_alias_when_inner_done = tree().outer_alias(n);
                           });
    // nest() turns the whole decorated piece into the content of another decorated level, so its
    // callbacks finish before the outer level's alias is recorded.
    const NodeId outermost = nest(std::move(inner_level)).with_modifier(logged_modifier("outer", log)).build(root());
    // The inner level does not wrap until it is built, so the outer level's wrap and build both
    // come before "inner:wrap".
    EXPECT_EQ(log, (Log{"outer:wrap", "outer:build", "inner:wrap", "inner:build"}));
    EXPECT_FALSE(outer_alias_when_inner_done);
    // Aliases form a chain of single steps, innermost to middle and middle to outermost; the
    // innermost node does not point straight at the outermost.
    EXPECT_EQ(tree().outer_alias(innermost), middle);
    EXPECT_EQ(tree().outer_alias(middle), outermost);
}

TEST_F(BuildProtocol, AnUnbuiltDecoratedPieceDestroysEverythingUnrun) {
    int drops = 0, runs = 0;
    {
        // The inner block ends the piece's life without a build, so destruction is the only thing
        // that can raise the count.
        auto piece = FnPiece([counter = std::make_shared<DropCounter>(drops)](NodeId p) { return p; })
                         .with_modifier([&, counter = std::make_shared<DropCounter>(drops)](BoxedPiece b) {
                             ++runs;
                             return b;
                         })
                         .with_on_built([&, counter = std::make_shared<DropCounter>(drops)](NodeId) { ++runs; });
        static_cast<void>(piece);
    }
    // One drop each for the captures of the piece, the modifier and the on-built callback.
    EXPECT_EQ(drops, 3);
    EXPECT_EQ(runs, 0);
}

TEST_F(BuildProtocol, ChildrenAreBuiltInOrderAndAFailureLeavesTheEarlierOnes) {
    Log log;
    const NodeId box = EmptyPiece{}.build(root());
    // Mixes a piece with a modifier, one without, and a bare piece, which build_children must
    // accept side by side.
    build_children(Children(LoggedPiece("slider", log).decorated().with_modifier(logged_modifier("pad", log)),
                            Decorated<LoggedPiece>(LoggedPiece("label", log)), EmptyPiece{}),
                   box);
    EXPECT_EQ(log, (Log{"pad:wrap", "pad:build", "slider", "label"}));
    // Three children although the log has four entries: the padded slider counts once through its
    // wrapper, and EmptyPiece adds a node but logs nothing.
    EXPECT_EQ(children(box).size(), 3u);

    log.clear();
    int later_drops = 0;
    const NodeId second_box = EmptyPiece{}.build(root());
    auto failing = FnPiece([](NodeId) -> NodeId { throw std::runtime_error("member failed"); });
    auto later = FnPiece([&log, counter = std::make_shared<DropCounter>(later_drops)](NodeId p) {
        log.push_back("later");
        return p;
    });
    // The second member throws, so the first keeps its node, the failing one adds none, and the
    // third is destroyed without being built. That gives one child and one drop.
    EXPECT_THROW(build_children(Children(LoggedPiece("first", log), std::move(failing), std::move(later)), second_box),
                 std::runtime_error);
    EXPECT_EQ(log, Log{"first"});
    EXPECT_EQ(later_drops, 1);
    EXPECT_EQ(children(second_box).size(), 1u);
}

// A wrapper's child goes with its first build, so building the same value
// again, or building a moved-from or empty box, finds no piece: that stops
// with a message naming the mistake instead of following a null box.
TEST_F(BuildProtocol, BuildingAPieceWhoseContentIsGoneIsFatal) {
    // Held as named values so that the cases below can build the same objects again.
    Layered layered(EmptyPiece{});
    ScrollView scroll(EmptyPiece{});
    BoxedPiece box = box_piece(EmptyPiece{});
    // These first builds are expected to succeed and use up the content. They must run before the
    // cases, which depend on it being gone.
    std::move(layered).build(root());
    std::move(scroll).build(root());
    (void)build_boxed(std::move(box), root());
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    // The first three cases reuse what was consumed above. The last needs no earlier build: its
    // modifier answers an empty box, so the outer level has nothing to build.
    const Case cases[] = {
        {"a layer built twice", [&] { std::move(layered).build(root()); }},
        {"a scroll view built twice", [&] { std::move(scroll).build(root()); }},
        {"a moved-from box", [&] { (void)build_boxed(std::move(box), root()); }},
        {"a modifier answering an empty box",
         [&] { EmptyPiece{}.with_modifier([](BoxedPiece) { return BoxedPiece{}; }).build(root()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fatal stop arrives here as an exception, so one test can go through all the cases.
        try {
            c.build();
            // Reached only if the build returned normally. It records a failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "no fatal error";
        } catch (const vesk_process::FatalError& e) {
            // The whole text is compared, so rewording the message means changing it here too.
            EXPECT_STREQ(e.what(), "vesk: no piece to build (a piece is built once; an empty box holds none)");
        }
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
