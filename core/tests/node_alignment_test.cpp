// The per-node split alignment records and the nodes they belong to.
#include <gtest/gtest.h>

#include <functional>

#include "tree_test_support.h"
#include "vesk/core/layout/node_alignment.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core::testing {
namespace {

using NodeAlignments = TreeTest;

std::size_t record_count() {
    const auto& records = core_state().alignments;
    return records ? records->records.borrow()->size() : 0;
}

NodeAlignment active_split(double offset) {
    NodeAlignment a;
    a.values = {offset, 0, 200, 0, 800, 0};
    a.active = 1;
    a.state = 1;
    return a;
}

// Pieces read and write the record from effects that may outlive their
// node by a turn; the tree forgets a node's record when it removes it, so
// a record made for a node already gone would never be freed.
TEST_F(NodeAlignments, ARemovedNodeGetsNoRecord) {
    const struct {
        const char* what;
        std::function<void(NodeId)> touch;
    } cases[] = {
        {"tracked read", [](NodeId n) { EXPECT_FALSE(node_alignment(n).applies()); }},
        {"untracked read", [](NodeId n) { EXPECT_FALSE(node_alignment_untracked(n).applies()); }},
        {"write", [](NodeId n) { set_node_alignment(n, active_split(40)); }},
    };
    for (const auto& c : cases) {
        fresh_tree();
        const NodeId pane = wrapper();
        tree_append_child(root(), pane);
        set_node_alignment(pane, active_split(40));
        ASSERT_EQ(record_count(), 1u) << c.what;
        tree_remove_node(pane);
        ASSERT_EQ(record_count(), 0u) << c.what;
        for (int i = 0; i < 3; ++i) c.touch(pane);
        EXPECT_EQ(record_count(), 0u) << c.what;
        EXPECT_FALSE(node_alignment_untracked(pane).applies()) << c.what;
    }
}

// A live node keeps its record whether it is asked from outside the tree
// or while the tree lays it out.
TEST_F(NodeAlignments, ALiveNodeKeepsItsRecordInsideAndOutsideATreeAccess) {
    const NodeId pane = wrapper();
    tree_append_child(root(), pane);
    with_tree([&](ElementTree&) { EXPECT_FALSE(node_alignment_untracked(pane).applies()); });
    EXPECT_EQ(record_count(), 1u);
    set_node_alignment(pane, active_split(40));
    EXPECT_EQ(node_alignment_untracked(pane).split_offset(), 40);
    with_tree([&](ElementTree&) { EXPECT_EQ(node_alignment_untracked(pane).split_offset(), 40); });
    EXPECT_EQ(record_count(), 1u);
}

}  // namespace
}  // namespace vesk_core::testing
