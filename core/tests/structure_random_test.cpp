// Seeded random structure edits checked against an oracle: after every
// edit, each native widget's children are exactly the native top nodes of
// its element children, in depth-first order.
#include <gtest/gtest.h>

#include <random>

#include "tree_test_support.h"

namespace vesk_core::testing {
namespace {

class RandomStructure : public TreeTest {
protected:
    // Collects the nearest native nodes at or below an element. The descent stops at a native
    // node, because whatever lies under it belongs to that node's own widget. A wrapper holding
    // two labels therefore yields both labels, and an id with no node yields nothing.
    void tops(NodeId id, std::vector<std::uint64_t>& out) const {
        const Node* n = tree_->node(id);
        if (!n) return;
        if (n->native_view) {
            out.push_back(id.packed());
            return;
        }
        for (NodeId c : n->children) tops(c, out);
    }
    // Checks every attached native node, walking from the main root.
    void check(const std::string& step) const {
        std::vector<NodeId> stack{tree_->main_root()};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            const Node* n = tree_->node(id);
            ASSERT_NE(n, nullptr) << step;
            if (n->native_view) {
                std::vector<std::uint64_t> expected;
                for (NodeId c : n->children) tops(c, expected);
                ASSERT_EQ(mock_->child_nodes(n->native_view), expected) << step << " at " << to_string(id);
            }
            for (NodeId c : n->children) stack.push_back(c);
        }
    }
    // The result always holds the main root, so picking from it never meets an empty list.
    std::vector<NodeId> attached() const {
        std::vector<NodeId> out;
        std::vector<NodeId> stack{tree_->main_root()};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            out.push_back(id);
            for (NodeId c : tree_->node(id)->children) stack.push_back(c);
        }
        return out;
    }
};

TEST_F(RandomStructure, NativeHierarchyFollowsTheElementTree) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        fresh_tree();
        // The seed fixes the generator's numbers, so a failing seed and step can be run again. The
        // distribution may map them differently in another standard library.
        std::mt19937 rng(seed);
        auto pick = [&](const std::vector<NodeId>& v) {
            return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
        };
        auto fresh = [&] {
            return rng() % 3 == 0 ? wrapper() : native(rng() % 2 ? "vesk.label" : "vesk.container");
        };
        for (int step = 0; step < 120; ++step) {
            // Taken anew at each step, because the previous edit may have removed or detached
            // nodes.
            const std::vector<NodeId> live = attached();
            const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            switch (rng() % 10) {
                case 0:
                case 1:
                case 2:
                case 3:
                    tree().append_child(pick(live), fresh());
                    break;
                case 4:
                case 5: {
                    const NodeId parent = pick(live);
                    // The index runs from 0 to one past the append position: with 3 children it
                    // can be 4, which tries an insert beyond the end.
                    tree().insert_child_at(parent, fresh(), rng() % (tree().child_count(parent) + 2));
                    break;
                }
                case 6: {
                    // A small detached subtree, attached in one go.
                    const NodeId top = wrapper();
                    for (int i = 0; i < 3; ++i) {
                        const NodeId c = fresh();
                        tree().append_child(top, c);
                        if (rng() % 2) tree().append_child(c, native("vesk.label"));
                    }
                    const NodeId parent = pick(live);
                    tree().insert_child_at(parent, top, rng() % (tree().child_count(parent) + 1));
                    break;
                }
                case 7:
                case 8:
                    // The two picks are independent, so they can be the same node, or the target
                    // can lie inside the subtree being moved. The hierarchy must still match
                    // afterwards, whatever the call did.
                    tree().move_node(pick(live), pick(live));
                    break;
                case 9: {
                    const NodeId victim = pick(live);
                    // The root is spared because later steps and the check both start from it.
                    if (victim != root()) tree().remove_node(victim);
                    break;
                }
            }
            check(where);
            if (HasFatalFailure()) return;
        }
        // Guards against a run in which removals kept the tree so small that the checks passed
        // with little to compare.
        EXPECT_GT(attached().size(), 20u) << "seed " << seed << " built too little to mean much";
    }
}

}  // namespace
}  // namespace vesk_core::testing
