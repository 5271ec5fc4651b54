// Seeded random trees and text changes: an incremental layout (caches kept,
// only what changed invalidated) must place everything exactly where a
// from-scratch layout does.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tree_test_support.h"
#include "vesk/core/layout/container_layouts.h"
#include "vesk/core/layout/stack_layout.h"

namespace vesk_core::testing {
namespace {

// Supplies both sides of the comparison: random_container draws a layout with random settings, and
// frames copies the frame of each placed node into a map keyed by packed id. The test grows a tree
// per seed, lays it out after each change so that caches carry over, then compares that snapshot
// with one taken after invalidate_all.
class RandomLayout : public TreeTest {
protected:
    std::shared_ptr<LayoutBehaviour> random_container(std::mt19937& rng) {
        switch (rng() % 6) {
            case 0: return std::make_shared<StackLayout>(rng() % 9, static_cast<StackAlignment>(rng() % 4), StackAxis::Vertical);
            case 1: return std::make_shared<StackLayout>(rng() % 9, static_cast<StackAlignment>(rng() % 4), StackAxis::Horizontal);
            case 2: return std::make_shared<InsetLayout>(Insets{1.0 * (rng() % 9), 2, 3, 1.0 * (rng() % 5)});
            case 3: return std::make_shared<FlowLayout>(4, 2, static_cast<std::uint8_t>(rng() % 3), static_cast<FlowMode>(rng() % 2));
            case 4: return std::make_shared<ZStackLayout>(ZStackLayout::Sizing::LargestChild, static_cast<Alignment>(rng() % 9));
            default: return std::make_shared<AlignLayout>(static_cast<Alignment>(rng() % 9));
        }
    }
    // Walks down from the main root with an explicit stack instead of recursion. Frames are copied
    // by value, so an earlier snapshot keeps its numbers when the tree is laid out again.
    std::map<std::uint64_t, Frame> frames() const {
        std::map<std::uint64_t, Frame> out;
        std::vector<NodeId> stack{tree_->main_root()};
        while (!stack.empty()) {
            const NodeId id = stack.back();
            stack.pop_back();
            const Node* n = tree_->node(id);
            if (n->frame) out[id.packed()] = *n->frame;
            for (NodeId c : n->children) stack.push_back(c);
        }
        return out;
    }
};

TEST_F(RandomLayout, IncrementalLayoutMatchesAFreshOne) {
    for (unsigned seed = 1; seed <= 25; ++seed) {
        fresh_tree();
        std::mt19937 rng(seed);
        // Starting with the root keeps the modulo below from dividing by zero. Parents are drawn
        // only from containers already attached, so no cycle can form.
        std::vector<NodeId> containers{root()};
        std::vector<NodeId> labels;
        for (int i = 0; i < 60; ++i) {
            const NodeId parent = containers[rng() % containers.size()];
            LayoutParams params;
            params.fills_width = rng() % 5 == 0;
            params.is_spacer = rng() % 13 == 0;
            params.flex_weight = rng() % 3;
            if (rng() % 3 == 0) {
                // No measure boundaries: a boundary promises that its size
                // does not depend on its content, which these do not keep.
                const NodeId c = layout_node_of(random_container(rng), params, false);
                tree().append_child(parent, c);
                containers.push_back(c);
            } else {
                const NodeId l = label(std::string(1 + rng() % 30, 'a'), params);
                tree().append_child(parent, l);
                labels.push_back(l);
            }
        }
        tree().node(root())->behaviour = std::make_shared<StackLayout>(3, StackAlignment::Start, StackAxis::Vertical);
        layout_now();
        // The empty check matters because the next line takes a remainder by the number of labels.
        for (int change = 0; change < 15 && !labels.empty(); ++change) {
            const NodeId l = labels[rng() % labels.size()];
            // New texts have 1 to 40 characters against 1 to 30 at creation, so a label may grow
            // or shrink.
            tree().update_node(l, std::any(LabelUpdate{LabelUpdate::PlainText{std::string(1 + rng() % 40, 'b')}}), true);
            if (rng() % 4 == 0) tree().set_root_size(300 + rng() % 300, 200 + rng() % 300);
            // Laying out inside the loop makes each change start from the caches the previous one
            // left.
            tree().layout();
        }
        const auto incremental = frames();
        tree().invalidate_all();
        tree().layout();
        const auto fresh = frames();
        // Equal sizes, plus finding each fresh id below, prove that both passes placed the same
        // set of nodes. Frames must then match exactly, with no tolerance.
        ASSERT_EQ(incremental.size(), fresh.size()) << "seed " << seed;
        for (const auto& [id, frame] : fresh) {
            ASSERT_EQ(incremental.at(id), frame) << "seed " << seed << " node " << id;
        }
    }
}

}  // namespace
}  // namespace vesk_core::testing
