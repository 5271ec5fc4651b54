#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk_core
