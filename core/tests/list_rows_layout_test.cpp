// The layout engine's side of lists: when rows are measured again.
#include <gtest/gtest.h>

#include "tree_test_support.h"

namespace vesk_core::testing {
namespace {

// Records the row operations the engine asks for.
class RecordingTree final : public Tree {
public:
    using Tree::Tree;
    // Both overrides append here, so the order between list rows and tree rows can be checked too.
    std::vector<std::string> rows;
    // Logs the list's index and the mock id of the cell view instead of measuring, and reports a
    // height of 0.
    double remeasure_list_cell(NodeId list, const ViewRef& cell) override {
        rows.push_back("list " + std::to_string(list.index) + " " + std::to_string(MockToolkit::id_of(cell)));
        return 0;
    }
    void relayout_tree_cell(NodeId list, const ViewRef& cell) override {
        rows.push_back("tree " + std::to_string(list.index) + " " + std::to_string(MockToolkit::id_of(cell)));
    }
};

class Host final : public CellHost {
public:
    // Tests edit this directly. cells() returns a copy, so an edit shows up at the next call.
    std::vector<Cell> list;
    bool empty_row = false;
    int forgotten = 0;
    std::vector<Cell> cells() const override { return list; }
    bool has_empty_state_row() const override { return empty_row; }
    // Puts the cell's kind into the first property, top, so a test can tell that the props came
    // from this host: kind 1 gives 1.0.
    std::optional<ListCellProps> cell_props(std::uint8_t kind) const override {
        return ListCellProps{kind * 1.0, 0, 0, 0, 0};
    }
    void forget_measured_heights() override { ++forgotten; }
};

// Builds a tree with one native list and two bound cells of kind 1. The raw pointers mock_ and
// tree_ do not own their objects; they must not be used once reset_core_state has dropped the
// installed tree.
class ListRows : public ::testing::Test {
protected:
    void SetUp() override {
        reset_core_state();
        auto mock = std::make_unique<MockToolkit>();
        // The pointer and the root view have to be taken before the toolkit is moved into the
        // tree.
        mock_ = mock.get();
        ViewRef root_view = mock_->create_window_root();
        auto tree = std::make_unique<RecordingTree>(std::move(mock), root_view, 400, 300);
        tree_ = tree.get();
        install_tree(std::move(tree));
        list_ = tree_->create_node("vesk.list", {}, std::make_shared<NativeLayout>(), {}, true, true, {});
        tree_->append_child(tree_->main_root(), list_);
        host_ = std::make_shared<Host>();
        for (int i = 0; i < 2; ++i) {
            const NodeId cell = tree_->create_node("vesk.list_cell", {}, std::make_shared<DefaultLayout>(),
                                                   {}, true, false, {});
            host_->list.push_back({OwnerKey{}, cell, tree_->native_view(cell), true, 1});
            // Cells are not appended as children of the list; this call is what ties each cell
            // root to it.
            tree_->note_cell_root(list_, cell);
        }
        tree_->set_list_host(list_, host_);
    }
    void TearDown() override { reset_core_state(); }
    // Clears the log first, so rows holds only what this one placement asked for. It places the
    // list directly, without a full layout pass.
    void place_list(double w, double h) {
        tree_->rows.clear();
        layout_node(*tree_, list_, Frame{0, 0, w, h}, false, 0, 0);
    }
    // Must build the same text as RecordingTree::remeasure_list_cell, or the comparisons fail.
    std::string row(int i) {
        return "list " + std::to_string(list_.index) + " " +
               std::to_string(MockToolkit::id_of(host_->list[static_cast<std::size_t>(i)].handle));
    }
    MockToolkit* mock_ = nullptr;
    RecordingTree* tree_ = nullptr;
    NodeId list_;
    std::shared_ptr<Host> host_;
};

TEST_F(ListRows, WidthChangesAboveAQuarterPixelRemeasureEveryCell) {
    place_list(200, 100);
    EXPECT_TRUE(tree_->rows.empty());  // no empty-state row: first placement keeps rows
    place_list(200.2, 100);
    EXPECT_TRUE(tree_->rows.empty());
    // The step is 0.5 from the first width and 0.3 from the second, so it exceeds a quarter pixel
    // whichever of them is compared. The earlier step of 0.2 stays below it.
    place_list(200.5, 100);
    EXPECT_EQ(tree_->rows, (std::vector<std::string>{row(0), row(1)}));
    place_list(200.5, 180);  // height alone matters only with an empty-state row
    EXPECT_TRUE(tree_->rows.empty());
}

TEST_F(ListRows, EmptyStateRowFollowsTheListsHeight) {
    host_->empty_row = true;
    place_list(200, 100);
    EXPECT_EQ(tree_->rows.size(), 2u);  // first placement
    place_list(200, 180);
    EXPECT_EQ(tree_->rows.size(), 2u);
}

TEST_F(ListRows, InvalidatedBoundCellsAreRemeasuredByThePassTreeListsFirst) {
    auto tree_host = std::make_shared<Host>();
    const NodeId tree_list = tree_->create_node("vesk.tree", {}, std::make_shared<NativeLayout>(), {}, true, true, {});
    // The tree list is attached after the plain list, so its row coming first below is not due to
    // child order.
    tree_->append_child(tree_->main_root(), tree_list);
    const NodeId tree_cell = tree_->create_node("vesk.list_cell", {}, std::make_shared<DefaultLayout>(), {}, true, false, {});
    tree_host->list.push_back({OwnerKey{}, tree_cell, tree_->native_view(tree_cell), true, 0});
    tree_->set_tree_list_host(tree_list, tree_host);
    host_->list[1].bound = false;  // unbound cells are left alone
    // Drops anything logged during setup, so that the count covers the layout pass alone.
    tree_->rows.clear();
    tree_->request_layout();
    tree_->layout();
    ASSERT_EQ(tree_->rows.size(), 2u);
    // A match at position 0 means the entry starts with "tree ".
    EXPECT_EQ(tree_->rows[0].rfind("tree ", 0), 0u);
    EXPECT_EQ(tree_->rows[1], row(0));
}

TEST_F(ListRows, InvalidateAllGivesCellsFreshCellLayoutsAndForgetsTreeHeights) {
    auto tree_host = std::make_shared<Host>();
    const NodeId tree_list = tree_->create_node("vesk.tree", {}, std::make_shared<NativeLayout>(), {}, true, true, {});
    tree_->set_tree_list_host(tree_list, tree_host);
    tree_->invalidate_all();
    // The cells were created with DefaultLayout, so a successful cast shows that invalidate_all
    // replaced the behaviour.
    auto* layout = dynamic_cast<ListCellLayout*>(tree_->node(host_->list[0].root)->behaviour.get());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->props().top, 1.0);
    // The tree list has no parent here, so its host is reached through its registration, not
    // through a walk from the root.
    EXPECT_EQ(tree_host->forgotten, 1);
    EXPECT_TRUE(tree_->needs_layout_flag());
}

}  // namespace
}  // namespace vesk_core::testing
