/*
 * Checks how nodes are stored and named: through the tree's own calls, through the packed 64-bit
 * form of an id, and on a bare SlotMap. An id pairs a slot index with a version that is odd while
 * the slot is occupied and even while it is vacant, so an id kept after removal stops matching
 * even when its slot is used again. The last test follows dirty marks from a leaf up to the root.
 */
#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/tree/slot_map.h"

namespace vesk_core::testing {
namespace {

using NodeStore = TreeTest;

TEST_F(NodeStore, FreshTreeHoldsOnlyTheRootAroundTheGivenView) {
    EXPECT_EQ(tree().node_count(), 1u);
    const NodeId r = root();
    EXPECT_EQ(r, (NodeId{1, 1}));
    // The packed form has the version in the high 32 bits and the index in the low ones: (1 << 32)
    // + 1 = 4294967297.
    EXPECT_EQ(to_string(r), "NodeId(4294967297)");
    EXPECT_EQ(tree().kind(r), "vesk.container");
    EXPECT_EQ(tree().native_view(r), root_view_);
    ASSERT_EQ(tree().roots().size(), 1u);
    EXPECT_EQ(tree().roots()[0].width, 400);
    EXPECT_EQ(tree().roots()[0].height, 300);
    EXPECT_FALSE(tree().roots()[0].anchor);
    EXPECT_TRUE(tree().needs_layout_flag());
}

// Removal and reuse each advance the version by one, so a slot goes from 1 to 2 when emptied and
// to 3 when filled again.
TEST_F(NodeStore, RemovedSlotIsReusedWithANewGenerationAndTheOldIdStaysDead) {
    const NodeId a = wrapper();
    tree().append_child(root(), a);
    tree().remove_node(a);
    const NodeId b = wrapper();
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.version, a.version + 2);
    EXPECT_FALSE(tree().contains(a));
    EXPECT_TRUE(tree().contains(b));
    // A stale id is rejected everywhere, never aliased to the new node.
    EXPECT_EQ(tree().kind(a), std::nullopt);
    EXPECT_EQ(tree().child_count(a), 0u);
    tree().set_element_id(a, "stale");
    // Both ids name the same slot, so a write that ignored the version would show up on b.
    EXPECT_EQ(tree().element_id(b), std::nullopt);
}

// Unpacking sets the lowest version bit, so a high half of 4 becomes 5. A packed zero is the
// exception and stays none.
TEST(NodeIdPacking, RoundTripsAndForcesAnOddVersion) {
    struct Case {
        const char* name;
        std::uint64_t packed;
        NodeId expected;
    };
    const Case cases[] = {
        {"root", 4294967297ull, NodeId{1, 1}},
        {"even high half", (std::uint64_t{4} << 32) | 7, NodeId{7, 5}},
        {"zero is none", 0, NodeId::none()},
        {"large", (std::uint64_t{0xFFFF'FFFF} << 32) | 0xFFFF'FFFE, NodeId{0xFFFF'FFFE, 0xFFFF'FFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NodeId::unpack(c.packed), c.expected);
    }
    const NodeId live{42, 9};
    EXPECT_EQ(NodeId::unpack(live.packed()), live);
    EXPECT_TRUE(NodeId::null().is_null());
}

TEST(SlotMapStore, ReusesLastFreedFirstAndCountsLiveValues) {
    SlotMap<int> map;
    const NodeId a = map.insert(1);
    const NodeId b = map.insert(2);
    EXPECT_EQ(a, (NodeId{1, 1}));
    EXPECT_EQ(b, (NodeId{2, 1}));
    map.remove(a);
    map.remove(b);
    const NodeId c = map.insert(3);
    EXPECT_EQ(c, (NodeId{2, 3}));  // b's slot, freed last
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.get(b), nullptr);
    EXPECT_FALSE(map.remove(b));
    std::vector<int> seen;
    map.for_each([&](NodeId, int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<int>{3});
}

// A vacant slot at 0xFFFFFFFE can be filled once more, as 0xFFFFFFFF. Another step would wrap to 0
// and start repeating old ids, so the slot is given up and the next insert opens a new one at
// version 1.
TEST(SlotMapStore, ASlotOutOfVersionsIsRetired) {
    SlotMap<int> map;
    const NodeId a = map.insert(1);
    map.remove(a);
    map.set_version_for_test(a.index, 0xFFFF'FFFEu);  // vacant, last generation left
    const NodeId b = map.insert(2);
    EXPECT_EQ(b, (NodeId{a.index, 0xFFFF'FFFFu}));
    map.remove(b);
    const NodeId c = map.insert(3);
    EXPECT_NE(c.index, a.index);  // never version 0, never an old generation
    EXPECT_EQ(c.version, 1u);
}

// The layout pass comes first so that every flag starts clear. Marking the leaf then asks for
// measuring up to and including the boundary, while the layout flag climbs on to the root; top
// keeps its cached measurements.
TEST_F(NodeStore, MarkDirtyStopsRemeasuringAboveTheFirstMeasureBoundary) {
    const NodeId top = wrapper();
    const NodeId boundary = layout_node_of(std::make_shared<DefaultLayout>(), {}, true);
    const NodeId leaf = label("x");
    tree().append_child(root(), top);
    tree().append_child(top, boundary);
    tree().append_child(boundary, leaf);
    layout_now();
    for (NodeId id : {root(), top, boundary, leaf}) {
        ASSERT_FALSE(tree().node(id)->needs_measure);
        ASSERT_FALSE(tree().node(id)->needs_layout);
    }
    tree().mark_dirty_upward(leaf);
    EXPECT_TRUE(tree().node(leaf)->needs_measure);
    EXPECT_TRUE(tree().node(boundary)->needs_measure);
    EXPECT_FALSE(tree().node(top)->needs_measure);
    EXPECT_FALSE(tree().node(top)->measure_cache.empty());
    for (NodeId id : {root(), top, boundary, leaf}) EXPECT_TRUE(tree().node(id)->needs_layout);
    EXPECT_TRUE(tree().needs_layout_flag());
}

}  // namespace
}  // namespace vesk_core::testing
