// Shields re-run their readers; node capabilities go to the handler of the
// node's own kind only.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/shield/shield.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core::testing {
namespace {

class ShieldTest : public TreeTest {};

TEST_F(ShieldTest, AReaderRunsAgainWhenTheShieldChanges) {
    int runs = 0;
    bool seen = true;
    vesk_reactive::Effect::create([&] {
        ++runs;
        seen = shield_active();
    });
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(seen);
    shield_record().shields.borrow_mut()->push_back("sheet");
    shield_changed().notify();
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(seen);
}

TEST_F(ShieldTest, CapabilitiesAreKeyedByKindAndName) {
    // Kinds of this test's own: the registry lives as long as the thread.
    const NodeId web = native("vesk.test.webview");
    tree().append_child(root(), web);
    int replies = 0;
    const auto reply = [&](std::any result) {
        ++replies;
        EXPECT_EQ(std::any_cast<std::string>(result), "ran 1+1");
    };
    // Nothing registered: no handler, no reply.
    EXPECT_FALSE(invoke_node_capability(web, kWebViewEval, "1+1", reply));
    register_piece_op("vesk.test.other_view", std::string(kWebViewEval), [](NodeId, std::vector<std::any>, PieceOpDone done) {
        done(std::string("wrong kind"));
    });
    EXPECT_FALSE(invoke_node_capability(web, kWebViewEval, "1+1", reply));
    register_piece_op("vesk.test.webview", std::string(kWebViewEval), [](NodeId, std::vector<std::any> args, PieceOpDone done) {
        done("ran " + std::any_cast<std::string>(args.at(0)));
    });
    EXPECT_FALSE(invoke_node_capability(web, "vesk.other", "1+1", reply));
    EXPECT_FALSE(invoke_node_capability(NodeId{9999, 1}, kWebViewEval, "1+1", reply));
    EXPECT_EQ(replies, 0);
    EXPECT_TRUE(invoke_node_capability(web, kWebViewEval, "1+1", reply));
    EXPECT_EQ(replies, 1);

    // A node gone since (its slot taken by a new node of the same kind) is
    // no web view any more: the stale id reaches no handler.
    tree().remove_node(web);
    const NodeId next = native("vesk.test.webview");
    tree().append_child(root(), next);
    EXPECT_FALSE(invoke_node_capability(web, kWebViewEval, "1+1", reply));
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(invoke_node_capability(next, kWebViewEval, "1+1", reply));
    EXPECT_EQ(replies, 2);
}

}  // namespace
}  // namespace vesk_core::testing
