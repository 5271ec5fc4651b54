#include <gtest/gtest.h>

#include <functional>

#include "vesk/core/core_state.h"
#include "vesk/core/piece_ops/piece_op_registry.h"

namespace vesk_core {
namespace {

TEST(PieceOps, LookupsMissUntilAnExactKeyIsRegistered) {
    EXPECT_EQ(lookup_piece_op("vesk.webview", "vesk.webview.eval"), nullptr);
    int calls = 0;
    register_piece_op("vesk.test_kind", "op", [&](NodeId, std::vector<std::any>, PieceOpDone done) {
        ++calls;
        done(std::any(1));
    });
    EXPECT_EQ(lookup_piece_op("vesk.test_kind", "Op"), nullptr);
    EXPECT_EQ(lookup_piece_op("vesk.test_kin", "op"), nullptr);
    auto op = lookup_piece_op("vesk.test_kind", "op");
    ASSERT_NE(op, nullptr);
    (*op)(NodeId{}, {}, [](std::any) {});
    EXPECT_EQ(calls, 1);
}

// Runs an action when it goes, as an object an operation holds may do: a
// view's controller that hands its operations on when it closes.
struct RunsWhenDestroyed {
    std::function<void()> action;
    ~RunsWhenDestroyed() { action(); }
};

PieceOp answering(int value) {
    return [value](NodeId, std::vector<std::any>, PieceOpDone done) { done(std::any(value)); };
}

int answer_of(const std::shared_ptr<const PieceOp>& op) {
    int answer = 0;
    (*op)(NodeId{}, {}, [&](std::any result) { answer = std::any_cast<int>(result); });
    return answer;
}

TEST(PieceOps, AnOperationWhoseDestructionRegistersOrLooksUpCanBeReplacedOrReset) {
    struct Case {
        const char* name;
        bool by_reset;      // cleared with the core state, else the key registered again
        int old_key_after;  // what the old key answers afterwards; 0: none
    };
    const Case cases[] = {{"registered again", false, 2}, {"reset", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool looked_up = false;
        auto held = std::make_shared<RunsWhenDestroyed>(RunsWhenDestroyed{[&] {
            looked_up = lookup_piece_op("vesk.test_kind", "op") != nullptr;
            register_piece_op("vesk.test_kind", "handed_on", answering(3));
        }});
        register_piece_op("vesk.test_kind", "op", [held](NodeId, std::vector<std::any>, PieceOpDone) {});
        held.reset();
        if (c.by_reset) {
            reset_core_state();
        } else {
            register_piece_op("vesk.test_kind", "op", answering(2));
        }
        // The old operation went once the new state was in place.
        EXPECT_EQ(looked_up, !c.by_reset);
        const auto old_key = lookup_piece_op("vesk.test_kind", "op");
        EXPECT_EQ(old_key ? answer_of(old_key) : 0, c.old_key_after);
        const auto handed_on = lookup_piece_op("vesk.test_kind", "handed_on");
        ASSERT_NE(handed_on, nullptr);
        EXPECT_EQ(answer_of(handed_on), 3);
        reset_core_state();
    }
}

}  // namespace
}  // namespace vesk_core
