// Tree lists over the mock toolkit.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/reactive/owner.h"

namespace vesk_core::testing {
namespace {

// Plays the native side of a tree list: each test registers a config on tree_node_, then uses the
// callbacks the mock toolkit received for it, as a backend would. build_row and the rebind
// callback write the keys they get to builds_ and rebinds_, so a test can tell a newly built row
// from a reused one.
class TreeListTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        tree_node_ = native("vesk.tree");
        tree().append_child(root(), tree_node_);
    }
    // Describes two top-level rows without children: with no parent child_count gives 2, and
    // child_at turns index 0 and 1 into the keys 10 and 11. Mode 0 makes cell_height answer the
    // fixed 30, while mode 1 takes the height from the row's content, 24 for the label built here.
    TreeListConfig config(std::uint8_t mode = 0) {
        TreeListConfig c;
        c.row_height_mode = mode;
        c.row_height = 30;
        c.child_count = [](std::optional<TreeKey> parent) -> std::uint64_t { return parent ? 0 : 2; };
        c.child_at = [](std::optional<TreeKey>, std::uint64_t i) -> std::optional<TreeKey> { return 10 + i; };
        // Every run puts one label under the cell, so a bound row adds two nodes to the tree, the
        // cell and the label. The node counts in the tests below rest on this.
        c.build_row = [this](TreeKey key, NodeId cell) {
            builds_.push_back(key);
            with_tree([&](ElementTree& t) {
                const NodeId l = t.create_node("vesk.label", LabelProps{{}, "row"}, std::make_shared<NativeLayout>(),
                                               {}, true, false, {});
                t.append_child(cell, l);
                mock_->set_natural_size(t.native_view(l), Size{50, 24});
            });
            // Runs when a native row that already has content is bound again, with the new key;
            // build_row is not called then.
            return RowContent{vesk_reactive::Owner::create(), [this](std::uint64_t k) { rebinds_.push_back(k); }};
        };
        return c;
    }
    std::shared_ptr<TreeListCallbacks> register_config(TreeListConfig c) {
        tree_register_tree(tree_node_, std::move(c));
        return mock().tree_callbacks(tree().native_view(tree_node_));
    }
    NodeId tree_node_;
    std::vector<TreeKey> builds_, rebinds_;
};

TEST_F(TreeListTest, BindingTwiceBuildsOnceAndRebinds) {
    auto cb = register_config(config());
    ASSERT_TRUE(cb);
    EXPECT_EQ(cb->child_count(std::nullopt), 2u);
    const ViewRef cell = mock().create_view("vesk.row", {}, 0);
    cb->bind_row(cell, 10);
    cb->bind_row(cell, 11);
    EXPECT_EQ(builds_, (std::vector<TreeKey>{10}));
    EXPECT_EQ(rebinds_, (std::vector<TreeKey>{11}));
    // Before any offered width: the tree node is not placed, the main window's width.
    EXPECT_EQ(cb->cell_height(cell), 30.0);
}

// A row whose content throws as it is built takes what it built with it;
// the next bind of that native row builds a row that stands alone.
TEST_F(TreeListTest, ARowWhoseContentThrowsAsItIsBuiltLeavesNothingBehind) {
    TreeListConfig c = config();
    c.build_row = [this](TreeKey key, NodeId cell) {
        builds_.push_back(key);
        with_tree([&](ElementTree& t) {
            const NodeId l = t.create_node("vesk.label", LabelProps{{}, "row"}, std::make_shared<NativeLayout>(), {},
                                           true, false, {});
            t.append_child(cell, l);
            t.set_element_id(l, "row-" + std::to_string(key));
        });
        // Thrown once the label hangs in the cell and has its id, so there is something to take
        // back when the build fails.
        if (key == 10) throw std::runtime_error("the row could not be built");
        return RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}};
    };
    auto cb = register_config(std::move(c));
    const ViewRef cell = mock().create_view("vesk.row", {}, 0);
    EXPECT_THROW(cb->bind_row(cell, 10), std::runtime_error);
    EXPECT_FALSE(tree().find_by_element_id("row-10"));
    cb->bind_row(cell, 11);
    // Key 11 arrives through build_row and not through a rebind, which shows that the failed bind
    // left no row on this native view.
    EXPECT_EQ(builds_, (std::vector<TreeKey>{10, 11}));
    EXPECT_FALSE(tree().find_by_element_id("row-10"));
    EXPECT_TRUE(tree().find_by_element_id("row-11"));
}

TEST_F(TreeListTest, AnOfferedHeightWinsOverMeasuring) {
    auto cb = register_config(config(1));
    const ViewRef cell = mock().create_view("vesk.row", {}, 0);
    cb->bind_row(cell, 10);
    EXPECT_EQ(cb->cell_height(cell), 24.0);  // measured
    cb->layout_at_size(cell, 200, 55);
    EXPECT_EQ(cb->cell_height(cell), 55.0);
    // The callback needs the tree, which with_tree holds here, so it answers with no height
    // instead of failing, though it gave 55 a moment before.
    with_tree([&](ElementTree&) { EXPECT_EQ(cb->cell_height(cell), std::nullopt); });  // busy tree
}

TEST_F(TreeListTest, RegisteringAgainReleasesEarlierCells) {
    auto cb = register_config(config());
    const ViewRef cell = mock().create_view("vesk.row", {}, 0);
    cb->bind_row(cell, 10);
    const std::size_t before = tree().node_count();
    // cb still holds the first registration's callbacks, so it is the new registration that
    // releases the cells, not the end of the old callbacks.
    register_config(config());
    EXPECT_EQ(tree().node_count(), before - 2);  // the cell and its label
}

// Rows whose cleanup throws: released by the backend or by registering the
// tree again, their nodes still go (the failure is contained where the
// release ran, or goes on to whoever registered), and a new registration
// still takes over.
TEST_F(TreeListTest, RowsWhoseCleanupThrowsAreStillReleased) {
    const struct {
        const char* name;
        bool register_again;
    } cases[] = {{"released by the backend", false}, {"registered again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeListConfig failing = config();
        auto build = failing.build_row;
        failing.build_row = [build](TreeKey key, NodeId cell) {
            RowContent content = build(key, cell);
            // Hangs the failure on the row's owner, so the build succeeds and the exception comes
            // only when the row is released.
            vesk_reactive::on_cleanup(content.owner, [] { throw std::runtime_error("the row broke"); });
            return content;
        };
        const std::size_t before = tree().node_count();
        auto cb = register_config(std::move(failing));
        const ViewRef first = mock().create_view("vesk.row", {}, 0);
        const ViewRef second = mock().create_view("vesk.row", {}, 0);
        cb->bind_row(first, 10);
        cb->bind_row(second, 11);
        EXPECT_EQ(tree().node_count(), before + 4);
        if (c.register_again) {
            // The exception passes through to the caller, yet both rows are gone afterwards: the
            // first failing cleanup does not keep the second row alive.
            EXPECT_THROW(register_config(config()), std::runtime_error);
        } else {
            cb->release(first);
            cb->release(second);
        }
        EXPECT_EQ(tree().node_count(), before);
        register_config(config());
    }
}

// The backend tears a native cell down: the row's nodes and owner go, a
// bind that was waiting for that cell never runs, and other cells stay.
TEST_F(TreeListTest, ReleasingACellTakesItsRowAlong) {
    std::vector<vesk_reactive::OwnerKey> owners;
    TreeListConfig c = config();
    auto build = c.build_row;
    // build goes in by value because c is moved away below, while owners goes in by reference and
    // must outlive any bind that builds a row through cb.
    c.build_row = [&, build](TreeKey key, NodeId cell) {
        RowContent content = build(key, cell);
        owners.push_back(content.owner);
        return content;
    };
    auto cb = register_config(std::move(c));
    ASSERT_TRUE(cb->release);
    const ViewRef kept = mock().create_view("vesk.row", {}, 0);
    const ViewRef gone = mock().create_view("vesk.row", {}, 0);
    cb->bind_row(kept, 10);
    const std::size_t one = tree().node_count();
    cb->bind_row(gone, 11);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(tree().node_count(), one + 2);

    cb->release(gone);
    EXPECT_EQ(tree().node_count(), one);
    EXPECT_FALSE(vesk_reactive::Owner::is_alive(owners[1]));
    EXPECT_TRUE(vesk_reactive::Owner::is_alive(owners[0]));
    cb->release(gone);  // twice: nothing more
    EXPECT_EQ(tree().node_count(), one);

    // A bind deferred while the tree is taken, then the cell released.
    const ViewRef late = mock().create_view("vesk.row", {}, 0);
    with_tree([&](ElementTree&) {
        // With the tree taken, this bind can only be queued. The release withdraws it, so key 10
        // does not show up a second time in builds_.
        cb->bind_row(late, 10);
        cb->release(late);
    });
    EXPECT_EQ(tree().node_count(), one);
    EXPECT_EQ(builds_, (std::vector<TreeKey>{10, 11}));
    cb->bind_row(kept, 11);  // the kept cell still rebinds
    EXPECT_EQ(rebinds_, (std::vector<TreeKey>{11}));
}

TEST_F(TreeListTest, CommandsAndMoves) {
    register_config(config());
    tree_set_tree_row_expanded(tree_node_, 10, true);
    tree_reveal_tree_key(tree_node_, 11);
    tree_reload_tree(tree_node_);
    EXPECT_EQ(mock().updates_of(tree().native_view(tree_node_)).size(), 3u);
    // A layout wrapper with no tree registered: setting a selection there is tolerated, while a
    // move reports an error.
    const NodeId viewless = wrapper();
    tree_set_tree_selection(viewless, {1, 2});
    EXPECT_EQ(tree_move_row(viewless, 1, false, 0, 0, 0).error(), "no tree at this node");
    EXPECT_EQ(tree_move_row(tree_node_, 1, false, 0, 0, 0).error(), "tree is not movable");
    TreeListConfig movable = config();
    // Read by reference in the guard, so changing it later opens the guard without a new
    // registration. A guard that returns true denies the move.
    bool refuse = true;
    std::vector<TreeKey> moved;
    movable.move_guard = [&](TreeKey, bool, TreeKey, std::uint64_t, std::uint64_t) { return refuse; };
    movable.move = [&](TreeKey key, bool, TreeKey, std::uint64_t, std::uint64_t) {
        moved.push_back(key);
        return false;
    };
    register_config(std::move(movable));
    EXPECT_EQ(tree_move_row(tree_node_, 7, false, 0, 0, 0).error(), "move denied by the guard");
    refuse = false;
    // ok() tells that the move callback ran, not what it answered: the callback returns false and
    // the result is still ok.
    EXPECT_TRUE(tree_move_row(tree_node_, 7, false, 0, 0, 0).ok());
    EXPECT_EQ(moved, (std::vector<TreeKey>{7}));
}

}  // namespace
}  // namespace vesk_core::testing
