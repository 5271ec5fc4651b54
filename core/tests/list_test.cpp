// Lists over the mock toolkit: registration, the binding flow of cells,
// row updates, row actions, event translation, scrolling and selection.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/tree/scroll_target.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/owner.h"

namespace vesk_core::testing {
namespace {

// The configuration with a cleanup on every row that throws.
ListConfig rows_whose_cleanup_throws(ListConfig c) {
    // The init-capture copies the old builder before the assignment replaces it, so the wrapper
    // calls the builder it was given and not itself.
    c.build_row = [build = c.build_row](std::uint64_t index, NodeId cell) {
        RowContent content = build(index, cell);
        // The cleanup goes on the owner that the inner builder returned, so building succeeds and
        // the throw comes later, when that row's owner is disposed.
        vesk_reactive::on_cleanup(content.owner, [] { throw std::runtime_error("the row broke"); });
        return content;
    };
    return c;
}

// Gives each test one list node under the root and plays the native side by calling `callbacks_`
// directly. The config's callbacks read `items_` at the time of the call, so a test changes the
// data by assigning `items_` and then reloading or updating the list. `builds_` and `rebinds_`
// record which item indexes reached the row content, which is how tests tell a fresh build from a
// reused cell.
class ListTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        list_ = native("vesk.list");
        tree().append_child(root(), list_);
    }

    // A config over `items_` (keys), with rows that build a label carrying
    // the element id "row-<key>" and record every build and rebind.
    ListConfig config() {
        ListConfig c;
        // Captures the fixture, not the items, so a later change of `items_` shows at the next
        // call without registering again.
        c.row_count = [this] { return static_cast<std::uint64_t>(items_.size()); };
        // An index past the end gives key 0 rather than a read outside the vector; the default
        // keys start at 100, so 0 cannot be mistaken for an item.
        c.item_key = [this](std::uint64_t i) { return i < items_.size() ? items_[i] : 0; };
        // `index` must name an item here, because `items_[index]` below is not checked. A test
        // that binds rows past the end wraps this builder with its own bounds check.
        c.build_row = [this](std::uint64_t index, NodeId cell) {
            builds_.push_back(index);
            // The label is created with this owner and the same owner is returned in the
            // RowContent, so a cleanup that a test adds to `content.owner` belongs to the row that
            // holds the label.
            const OwnerKey owner = vesk_reactive::Owner::create();
            with_tree([&](ElementTree& t) {
                const NodeId l = t.create_node("vesk.label", LabelProps{{}, "row"},
                                               std::make_shared<NativeLayout>(), {}, true, false, owner);
                t.append_child(cell, l);
                // The id is made from the key, not the index: item 2 gives "row-102". It is set
                // once, at build time, so it tells which item the cell was built for even after a
                // rebind to another.
                t.set_element_id(l, "row-" + std::to_string(items_[index]));
            });
            // Rebinding records the index and leaves the label and its id alone. This is why a
            // cell built for item 0 and rebound to item 2 still answers to "row-100".
            return RowContent{owner, [this](std::uint64_t i) { rebinds_.push_back(i); }};
        };
        return c;
    }
    // Fetches the callbacks again after each registration, so that tests drive the current
    // configuration and not the one before. The ASSERT ends only this helper when it fails, not
    // the test that called it.
    void register_config(ListConfig c) {
        list_register(list_, std::move(c));
        callbacks_ = mock().list_callbacks(tree().native_view(list_));
        ASSERT_TRUE(callbacks_);
    }
    // Makes just the native view. Its cell node in the tree comes with the first bind, so
    // `cell_node` gives none for it until then.
    ViewRef new_cell() { return mock().create_view("vesk.row", {}, 0); }
    // Collects the payloads of one kind out of the updates the mock holds for the list. The result
    // covers the whole test so far, not just the last call, so a test that expects one more has to
    // count the earlier ones too.
    template <typename T>
    std::vector<T> list_updates_of_kind() {
        std::vector<T> out;
        for (const std::any& u : mock().updates_of(tree().native_view(list_))) {
            // The pointer form of any_cast gives null for another type instead of throwing, so
            // updates that are not a ListUpdate are passed over.
            if (auto* lu = std::any_cast<ListUpdate>(&u)) {
                if (auto* v = std::get_if<T>(&lu->value)) out.push_back(*v);
            }
        }
        return out;
    }
    // Finds the tree node behind a native cell in two steps: the handle must be among the list's
    // bound cells, and then the host's record for that handle gives the root. An unbound or
    // released cell gives none, even if a host still keeps a record of it.
    NodeId cell_node(const ViewRef& handle) {
        for (const BoundCell& b : tree().bound_list_cells(list_)) {
            if (b.handle == handle) {
                for (auto& [l, host] : tree().list_hosts()) {
                    for (auto& c : host->cells()) if (c.handle == handle) return c.root;
                }
            }
        }
        return NodeId::none();
    }

    NodeId list_;
    // Keys start at 100 so that a key and an index cannot be confused in an expectation: index 2
    // has key 102.
    std::vector<std::uint64_t> items_{100, 101, 102};
    // Item indexes passed to the row builder, in call order. They are not display rows, so a
    // header or spacer in front does not shift them.
    std::vector<std::uint64_t> builds_;
    std::vector<std::uint64_t> rebinds_;
    // The callbacks of the latest `register_config`. A test that calls `list_register` itself has
    // to fetch them again.
    std::shared_ptr<ListCallbacks> callbacks_;
};

// With no sections, spacer or other special rows there is no row layout at all: the callbacks that
// would tell rows apart stay unset, and row 2 is simply item 2.
TEST_F(ListTest, WithoutSectionsOrSpecialRowsRowsAreItems) {
    register_config(config());
    EXPECT_FALSE(row_layout_for(list_));
    EXPECT_EQ(callbacks_->row_count(), 3u);
    EXPECT_EQ(callbacks_->row_key(2), 102u);
    EXPECT_FALSE(callbacks_->is_special_row);
    EXPECT_FALSE(callbacks_->is_section_header);
    EXPECT_FALSE(callbacks_->move_target);
    // Events pass unchanged.
    const NodeEvent select = event::Selected{2};
    EXPECT_EQ(translate_list_event(list_, select), select);
}

TEST_F(ListTest, SectionsAndSpecialRowsShapeTheDisplayRows) {
    ListConfig c = config();
    // The key 'A' comes back after 'B', so it opens a second section rather than joining the
    // first. The number in `section_id` tells the two runs apart: 0 for the first 'A', 1 for the
    // second.
    const std::vector<std::uint64_t> sections = {'A', 'B', 'A'};
    c.section_key = [sections](std::uint64_t i) { return sections[i]; };
    c.top_spacer = 0.5;
    register_config(std::move(c));
    auto layout = row_layout_for(list_);
    ASSERT_TRUE(layout);
    // spacer, [A] 100, [B] 101, [A] 102
    EXPECT_EQ(callbacks_->row_count(), 7u);
    EXPECT_TRUE(callbacks_->is_special_row(0));
    EXPECT_TRUE(callbacks_->is_section_header(1));
    EXPECT_EQ(callbacks_->row_key(0), kSpecialRowKeyBase);
    EXPECT_EQ(callbacks_->row_key(1), section_id('A', 0));
    EXPECT_EQ(callbacks_->row_key(5), section_id('A', 1));
    EXPECT_EQ(callbacks_->row_key(6), 102u);
    // Item 1 has the spacer, the first header, item 0 and the second header in front of it, which
    // puts it on row 4.
    EXPECT_EQ(layout->row_of_item(1), 4u);
    // A row past the end gets a plain false, so the native side may ask with a count that is out
    // of date.
    EXPECT_FALSE(callbacks_->is_special_row(99));

    // Selecting a header row is dropped; a multi-selection keeps its items.
    EXPECT_EQ(translate_list_event(list_, event::Selected{1}), std::nullopt);
    EXPECT_EQ(translate_list_event(list_, event::RowActivated{4}),
              NodeEvent(event::RowActivated{1}));
    // `kNoIndex` means that nothing is selected. It is no row to look up, so it passes through
    // instead of being dropped like a header.
    EXPECT_EQ(translate_list_event(list_, event::Selected{kNoIndex}),
              NodeEvent(event::Selected{kNoIndex}));
    // Row 3 is the header of 'B' and falls out of the set; rows 4 and 6 become items 1 and 2. A
    // set is filtered, while a single selection of a header is dropped as a whole.
    EXPECT_EQ(translate_list_event(list_, event::SelectionSetChanged{{3, 4, 6}}),
              NodeEvent(event::SelectionSetChanged{{1, 2}}));
}

TEST_F(ListTest, TheSinkTranslatesRowEventsBeforeHandlersSeeThem) {
    ListConfig c = config();
    // The spacer takes row 0, so item n sits on row n + 1 and the activation of row 2 must reach
    // the handler as item 1.
    c.top_spacer = 10;
    register_config(std::move(c));
    std::vector<NodeEvent> seen;
    tree_add_handler(list_, handler([&](const NodeEvent& e) { seen.push_back(e); }));
    mock().emit(list_.packed(), NodeEvent(event::RowActivated{0}));  // the spacer: dropped
    mock().emit(list_.packed(), NodeEvent(event::RowActivated{2}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], NodeEvent(event::RowActivated{1}));
}

TEST_F(ListTest, SelectionsOfHeaderRowsNeverArriveAndDataRowsArriveWithTheirDataIndex) {
    ListConfig c = config();
    // Replacing the items after `config()` is fine because its callbacks read `items_` when
    // called; the section list below must have an entry for each of them.
    items_ = {100, 101, 102, 103};
    const std::vector<std::uint64_t> sections = {'A', 'A', 'B', 'B'};
    c.section_key = [sections](std::uint64_t i) { return sections[i]; };
    register_config(std::move(c));
    // [A] 100 101 [B] 102 103
    std::vector<NodeEvent> seen;
    tree_add_handler(list_, handler([&](const NodeEvent& e) { seen.push_back(e); }));
    // Rows 0 and 3 are headers and 99 lies past the end, so three of the four are dropped. Row 4
    // follows two headers and two items and arrives as item 2.
    for (std::uint64_t row : {0u, 3u, 4u, 99u}) mock().emit(list_.packed(), NodeEvent(event::Selected{row}));
    mock().emit(list_.packed(), NodeEvent(event::Selected{kNoIndex}));
    EXPECT_EQ(seen, (std::vector<NodeEvent>{event::Selected{2}, event::Selected{kNoIndex}}));
}

// A row's cleanup that throws as its list goes hands the failure on, but
// only once the list is gone whole: every row's owner is disposed and no
// node of the list stays in the tree, detached from everything.
TEST_F(ListTest, ARowCleanupThatThrowsStillRemovesTheWholeList) {
    ListConfig c = config();
    std::vector<OwnerKey> owners;
    c.build_row = [this, &owners, build = c.build_row](std::uint64_t index, NodeId cell) {
        RowContent content = build(index, cell);
        owners.push_back(content.owner);
        // Only the first row throws. The second has an ordinary owner, so its disposal shows that
        // the removal went on after the failure.
        if (index == 0) {
            vesk_reactive::on_cleanup(content.owner, [] { throw std::runtime_error("the row broke"); });
        }
        return content;
    };
    register_config(std::move(c));
    const ViewRef first = new_cell();
    const ViewRef second = new_cell();
    callbacks_->bind(0, first);
    callbacks_->bind(1, second);
    // The cell nodes are looked up before the removal, since `cell_node` depends on the list's
    // bound cells and could not find them afterwards.
    const NodeId first_cell = cell_node(first);
    const NodeId second_cell = cell_node(second);
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_THROW(tree_remove_node(list_), std::runtime_error);
    for (const NodeId node : {list_, first_cell, second_cell}) EXPECT_FALSE(tree_contains(node));
    for (const OwnerKey owner : owners) EXPECT_FALSE(vesk_reactive::Owner::is_alive(owner));
    EXPECT_FALSE(tree().find_by_element_id("row-101"));
}

// A native row given back whose row cleanup throws: the failure is
// contained where the release runs, and the cell's node goes all the same
// rather than staying in the tree bound to no row.
TEST_F(ListTest, ACellWhoseRowCleanupThrowsIsStillReleased) {
    register_config(rows_whose_cleanup_throws(config()));
    const ViewRef cell = new_cell();
    callbacks_->bind(0, cell);
    const NodeId node = cell_node(cell);
    ASSERT_FALSE(node.is_none());
    // This call must not throw: the native side has no use for the exception, so the failure has
    // to show up as the one record checked below.
    callbacks_->release(cell);
    EXPECT_EQ(records_for("vesk_core").size(), 1u);
    EXPECT_FALSE(tree_contains(node));
    EXPECT_FALSE(tree().find_by_element_id("row-100"));
}

// Registering the list again releases the cells of the earlier
// registration; a row cleanup that throws there must not leave the cells
// after it behind, nor keep the new registration from taking over.
TEST_F(ListTest, ARowCleanupThatThrowsWhenTheListIsRegisteredAgainReleasesEveryOldCell) {
    register_config(rows_whose_cleanup_throws(config()));
    const ViewRef first = new_cell();
    const ViewRef second = new_cell();
    callbacks_->bind(0, first);
    callbacks_->bind(1, second);
    // Taken while the cells are still bound. Both rows throw in their cleanup, so the second node
    // going away shows that the first failure did not stop the loop.
    const NodeId nodes[] = {cell_node(first), cell_node(second)};
    // Calls `list_register` directly because the exception is expected to reach the caller. The
    // callbacks must then be fetched by hand, and the bind of row 2 shows that the new
    // registration is in force despite the throw.
    EXPECT_THROW(list_register(list_, config()), std::runtime_error);
    for (const NodeId node : nodes) EXPECT_FALSE(tree_contains(node));
    callbacks_ = mock().list_callbacks(tree().native_view(list_));
    ASSERT_TRUE(callbacks_);
    callbacks_->bind(2, new_cell());
    EXPECT_TRUE(tree().find_by_element_id("row-102"));
}

// A row whose content throws as it is built: what it built goes with its
// cell node, which no record holds, so the next bind of that native row
// builds a row that stands alone in it.
TEST_F(ListTest, ARowWhoseContentThrowsAsItIsBuiltLeavesNoCellBehind) {
    ListConfig c = config();
    c.build_row = [build = c.build_row](std::uint64_t index, NodeId cell) {
        RowContent content = build(index, cell);
        // Thrown after the inner builder has made the owner and the label but before the content
        // is returned, so the caller gets no owner through which to undo them.
        if (index == 0) throw std::runtime_error("the row could not be built");
        return content;
    };
    register_config(std::move(c));
    const ViewRef cell = new_cell();
    EXPECT_THROW(callbacks_->bind(0, cell), std::runtime_error);
    EXPECT_FALSE(tree().find_by_element_id("row-100"));
    callbacks_->bind(1, cell);
    const NodeId node = cell_node(cell);
    ASSERT_FALSE(node.is_none());
    // One child means just the label of item 1. A label left over from the failed build would make
    // it two.
    EXPECT_EQ(tree().node(node)->children.size(), 1u);
    EXPECT_FALSE(tree().find_by_element_id("row-100"));
    EXPECT_TRUE(tree().find_by_element_id("row-101"));
}

TEST_F(ListTest, BindingBuildsOnceThenReusesTheCellOfTheSameClass) {
    register_config(config());
    const ViewRef cell = new_cell();
    callbacks_->bind(0, cell);
    ASSERT_EQ(builds_, (std::vector<std::uint64_t>{0}));
    const NodeId first = cell_node(cell);
    ASSERT_FALSE(first.is_none());
    EXPECT_EQ(tree().list_cell_height(list_, cell), 44.0);  // fixed row height
    EXPECT_EQ(tree().find_by_element_id("row-100").has_value(), true);

    // Unbinding keeps the content for reuse but takes the cell out of sight: its height reads 0
    // and its element ids can no longer be found until a visible bind restores them.
    callbacks_->unbind(cell);
    EXPECT_EQ(tree().list_cell_height(list_, cell), 0.0);
    EXPECT_FALSE(tree().find_by_element_id("row-100"));

    callbacks_->bind(2, cell);
    EXPECT_EQ(builds_.size(), 1u);
    EXPECT_EQ(rebinds_, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(cell_node(cell), first);
    EXPECT_TRUE(tree().find_by_element_id("row-100"));  // restored: content unchanged

    // A hidden bind reuses the same node like an ordinary one but leaves the ids set aside, so a
    // lookup by id cannot land on a cell that is not shown.
    callbacks_->bind_hidden(1, cell);
    EXPECT_EQ(cell_node(cell), first);
    EXPECT_FALSE(tree().find_by_element_id("row-100"));  // bound, ids set aside
    EXPECT_EQ(tree().list_cells(list_).size(), 1u);
}

// A cell can be reused only for a row of the same kind. Here one native view goes from footer to
// empty-state row, so the footer's node must go and a new one take its place.
TEST_F(ListTest, ACellOfAnotherKindIsRebuilt) {
    ListConfig c = config();
    int footers = 0, empties = 0;
    c.build_footer = [&](NodeId) { ++footers; return RowContent{vesk_reactive::Owner::create(), {}}; };
    c.build_empty = [&](NodeId) { ++empties; return RowContent{vesk_reactive::Owner::create(), {}}; };
    register_config(std::move(c));
    const ViewRef cell = new_cell();
    // Three items fill rows 0 to 2, which puts the footer on row 3.
    callbacks_->bind(3, cell);  // footer
    const NodeId footer_node = cell_node(cell);
    EXPECT_EQ(footers, 1);
    items_.clear();
    tree_list_reload(list_);
    callbacks_->bind(0, cell);  // the empty-state row now
    EXPECT_EQ(empties, 1);
    EXPECT_FALSE(tree().contains(footer_node));
    EXPECT_NE(cell_node(cell), footer_node);
}

TEST_F(ListTest, ABindWhileTheTreeIsTakenWaitsAndSkipsARecycledCell) {
    register_config(config());
    const ViewRef a = new_cell();
    const ViewRef b = new_cell();
    // While `with_tree` holds the tree, a bind cannot change it and has to wait. The binds run
    // once the tree is given back, and by then only the latest row asked of each cell counts: 0
    // for `a`, and 2 for `b` instead of 1.
    with_tree([&](ElementTree&) {
        callbacks_->bind(0, a);  // re-entrant native signals
        callbacks_->bind(1, b);
        callbacks_->bind(2, b);  // b recycled before the first bind could run
        EXPECT_TRUE(builds_.empty());
    });
    EXPECT_EQ(builds_, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_TRUE(tree().find_by_element_id("row-100"));
    EXPECT_TRUE(tree().find_by_element_id("row-102"));
    EXPECT_FALSE(tree().find_by_element_id("row-101"));
}

TEST_F(ListTest, ABindOfARowPastTheEndBuildsNothingAndTheNextBindBuilds) {
    // The native list binds from a count it refreshes later: after items
    // went, it may still bind a row that no longer exists. Content built
    // for no item would stay in the cell when it is reused for a real row.
    const struct {
        const char* name;
        double top_spacer;
        std::uint64_t stale_row;
        std::uint64_t real_row;  // item 1's row
    } cases[] = {{"rows are items", 0, 3, 1}, {"behind a spacer", 4, 4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new tree, so the list node has to be made and attached again and
        // the record of builds emptied.
        fresh_tree();
        list_ = native("vesk.list");
        tree().append_child(root(), list_);
        builds_.clear();
        // `this->` is needed because the new local variable hides the member function of the same
        // name already within its own initializer.
        ListConfig config = this->config();
        const RowBuilder real = config.build_row;
        config.build_row = [this, real](std::uint64_t index, NodeId cell) {
            if (index < items_.size()) return real(index, cell);
            // Recording the index makes a wrong build visible: if the stale bind reached the
            // builder, `builds_` would not be empty below.
            builds_.push_back(index);  // as a list piece does: nothing to show
            return RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}};
        };
        config.top_spacer = c.top_spacer;
        register_config(std::move(config));
        const ViewRef cell = new_cell();
        callbacks_->bind(c.stale_row, cell);
        EXPECT_TRUE(builds_.empty());
        EXPECT_TRUE(tree().bound_list_cells(list_).empty());
        callbacks_->bind(c.real_row, cell);
        EXPECT_EQ(builds_, (std::vector<std::uint64_t>{1}));
        EXPECT_TRUE(tree().find_by_element_id("row-101"));
    }
}

TEST_F(ListTest, ABindWithoutATreeDoesNothing) {
    register_config(config());
    auto callbacks = callbacks_;
    const ViewRef cell = new_cell();
    uninstall_tree();  // the mock goes with it: no widgets made after this
    callbacks->bind(0, cell);
    EXPECT_TRUE(builds_.empty());
    EXPECT_EQ(callbacks->cell_height(cell), 0.0);
}

TEST_F(ListTest, RegisteringAgainReleasesTheCellsOfTheFirstRegistration) {
    register_config(config());
    const ViewRef cell = new_cell();
    callbacks_->bind(0, cell);
    const NodeId old = cell_node(cell);
    ASSERT_TRUE(tree().contains(old));
    // The configuration is the same as before, yet the old cells are still released: cells belong
    // to a registration and are not carried over to the next.
    register_config(config());
    EXPECT_FALSE(tree().contains(old));
    EXPECT_TRUE(tree().bound_list_cells(list_).empty());
    EXPECT_FALSE(tree().find_by_element_id("row-100"));
}

TEST_F(ListTest, RowUpdatesSendOperationsOrAReloadAndRebindCells) {
    register_config(config());
    const ViewRef c0 = new_cell(), c2 = new_cell();
    callbacks_->bind(0, c0);
    callbacks_->bind(2, c2);
    rebinds_.clear();

    RowSnapshot before{items_, std::nullopt};
    // The items change before the update is sent, because the callbacks read them live and must
    // agree with the `after` snapshot.
    items_ = {102, 100, 101};
    RowSnapshot after{items_, std::nullopt};
    EXPECT_EQ(list_update_rows(list_, before, after), RowUpdateOutcome::OpsApplied);
    auto applied = list_updates_of_kind<ListUpdate::ApplyOps>();
    ASSERT_EQ(applied.size(), 1u);
    // Going from {100, 101, 102} to {102, 100, 101} takes a single move of row 2 to row 0; the
    // other two rows shift by themselves.
    EXPECT_EQ(applied[0].ops, (std::vector<RowOp>{RowOp::move(2, 0)}));
    // The cell that showed 102 now shows item 0, the one that showed 100 item 1.
    std::sort(rebinds_.begin(), rebinds_.end());
    // Sorted first, since the order in which cells are rebound is not part of what is being
    // tested.
    EXPECT_EQ(rebinds_, (std::vector<std::uint64_t>{0, 1}));

    rebinds_.clear();
    EXPECT_EQ(list_update_rows(list_, after, after), RowUpdateOutcome::Unchanged);
    EXPECT_EQ(rebinds_.size(), 2u);  // still rebound

    rebinds_.clear();
    items_.clear();
    // Emptying the list is sent as a reload instead of row operations, and no cell is rebound
    // because none has an item left to show.
    EXPECT_EQ(list_update_rows(list_, after, RowSnapshot{}), RowUpdateOutcome::Reloaded);
    EXPECT_EQ(list_updates_of_kind<ListUpdate::Reload>().size(), 1u);
    EXPECT_TRUE(rebinds_.empty());
    // A node that is not a list reports no change, even though the two snapshots differ.
    EXPECT_EQ(list_update_rows(native("vesk.box"), before, after), RowUpdateOutcome::Unchanged);
}

TEST_F(ListTest, HeaderCellsKeepTheirIdentityAcrossAnUpdate) {
    ListConfig c = config();
    std::vector<std::uint64_t> sections = {7, 7, 8};
    // Captured by reference, unlike the copies in other tests, so that the section keys change
    // together with `items_` further down.
    c.section_key = [&](std::uint64_t i) { return sections[i]; };
    int headers = 0;
    c.build_section_header = [&](std::uint64_t, NodeId) {
        ++headers;
        // The offset of 1000 keeps header rebinds apart from those of item rows, which go into the
        // same vector.
        return RowContent{vesk_reactive::Owner::create(), [this](std::uint64_t i) { rebinds_.push_back(1000 + i); }};
    };
    register_config(std::move(c));
    const ViewRef header = new_cell();
    callbacks_->bind(3, header);  // [7] 100 101 [8] 102: row 3 is the second header
    const NodeId node = cell_node(header);
    RowSnapshot before{items_, sections};
    items_ = {100, 102};
    sections = {7, 8};
    // Without item 101 the rows are [7] 100 [8] 102, so the second header moves from row 3 to row
    // 2. It is matched by its section, not its row, and therefore keeps its cell.
    RowSnapshot after{items_, sections};
    rebinds_.clear();
    EXPECT_EQ(list_update_rows(list_, before, after), RowUpdateOutcome::OpsApplied);
    EXPECT_EQ(cell_node(header), node);
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(rebinds_, (std::vector<std::uint64_t>{1001}));  // its section now starts at item 1
}

TEST_F(ListTest, TheEmptyStateScrollsIntoViewOnceWhenTheListEmpties) {
    ListConfig c = config();
    c.build_empty = [](NodeId) { return RowContent{vesk_reactive::Owner::create(), {}}; };
    register_config(std::move(c));
    tree_list_reload(list_);  // not empty: no scroll
    EXPECT_EQ(mock().count("scroll_list"), 0u);
    items_.clear();
    // The scroll belongs to the change from filled to empty. The reload after it finds the list
    // already empty and must not scroll again, or it would undo the user's own scrolling.
    tree_list_reload(list_);
    EXPECT_EQ(mock().count("scroll_list"), 1u);
    tree_list_reload(list_);
    EXPECT_EQ(mock().count("scroll_list"), 1u);
}

TEST_F(ListTest, ScrollingClampsToTheLastItemAndFallsBackToAnUpdate) {
    ListConfig c = config();
    c.top_spacer = 4;
    register_config(std::move(c));
    // Item 99 does not exist and is clamped to the last one, item 2, which the spacer puts on row
    // 3.
    scroll_node_to(list_, 99, 1, false);
    auto calls = mock().calls_named("scroll_list");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].other, 3u);  // item 2's row, behind the spacer
    EXPECT_EQ(calls[0].detail, "mode 1 anchor 1");
    list_scroll_to_end(list_, true);
    EXPECT_EQ(mock().calls_named("scroll_list")[1].detail, "mode 0 anchor 0 animated");

    // When the toolkit answers that it could not scroll, the request must not be lost: it goes out
    // as a ScrollToRow update instead, here for item 0 on row 1.
    mock().set_scroll_list_answer(false);
    scroll_node_to(list_, 0, 0, false);
    auto rows = list_updates_of_kind<ListUpdate::ScrollToRow>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row, 1u);

    items_.clear();
    // Clears the earlier scrolls so that the count of 0 below speaks for the empty list alone,
    // which has no item to clamp to.
    mock().clear_calls();
    scroll_node_to(list_, 0, 0, false);
    list_scroll_to_end(list_, false);
    EXPECT_EQ(mock().count("scroll_list"), 0u);
}

TEST_F(ListTest, RevealingANodeOfARowScrollsTheListToThatRow) {
    // A row's own elements carry the ids, not the cell the tree made: a
    // reveal of one (or of its cell) scrolls to the row the cell shows now,
    // also after the items moved under it.
    ListConfig c = config();
    c.top_spacer = 4;
    register_config(std::move(c));
    const ViewRef cell = new_cell();
    callbacks_->bind(3, cell);  // item 2, behind the spacer
    ASSERT_TRUE(tree().find_by_element_id("row-102"));
    const struct {
        const char* name;
        std::vector<std::uint64_t> items;
        std::uint64_t row;
    } cases[] = {{"as bound", {100, 101, 102}, 3}, {"moved to the front", {102, 100, 101}, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        items_ = k.items;
        tree_list_reload(list_);
        for (const bool by_cell : {false, true}) {
            // Each pass must cause exactly one scroll of its own, so the calls of the pass before
            // are cleared.
            mock().clear_calls();
            if (by_cell) {
                EXPECT_TRUE(tree().scroll_reveal(cell_node(cell), false));
            } else {
                EXPECT_TRUE(tree().scroll_to(list_, ScrollTarget{ScrollTarget::ElementId{"row-102"}}, false));
            }
            const auto calls = mock().calls_named("scroll_list");
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].other, k.row);
        }
    }
}

TEST_F(ListTest, SelectionMapsItemsToRows) {
    ListConfig c = config();
    c.top_spacer = 4;
    register_config(std::move(c));
    list_set_selection_node(list_, {0, 2, 9});
    auto sel = list_updates_of_kind<ListUpdate::SetSelection>();
    ASSERT_EQ(sel.size(), 1u);
    // Items 0 and 2 move one row down behind the spacer. Item 9 does not exist and is left out
    // rather than clamped, which would select a row nobody asked for.
    EXPECT_EQ(sel[0].rows, (std::vector<std::uint64_t>{1, 3}));
    list_set_flag_node(list_, true);
    EXPECT_EQ(list_updates_of_kind<ListUpdate::Flag>().size(), 1u);
}

TEST_F(ListTest, VisibleRangeReportsPostOnlyOnChange) {
    ListConfig c = config();
    c.report_visible_range = true;
    c.report_scroll_reset = true;
    register_config(std::move(c));
    std::vector<NodeEvent> seen;
    tree_add_handler(list_, handler([&](const NodeEvent& e) { seen.push_back(e); }));
    callbacks_->scrolled(ScrolledRange{0, 1, -5});
    ASSERT_EQ(seen.size(), 1u);
    // The rows come in as first and last, 0 and 1, and go out as 0 and 2. The -5 does not reach
    // the handler, which sees 0.0.
    EXPECT_EQ(seen[0], NodeEvent(event::VisibleRangeChanged{true, 0.0, 0, 2}));
    callbacks_->scrolled(ScrolledRange{0, 1, -5});
    EXPECT_EQ(seen.size(), 1u);
    callbacks_->scroll_reset();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].kind(), event::ListReset::kKind);
    // The visible rows are still 0 to 1, yet a new report arrives after the reset.
    callbacks_->scrolled(ScrolledRange{0, 1, 0});
    EXPECT_EQ(seen.size(), 3u);
}

// --- Row actions ---------------------------------------------------------------

TEST_F(ListTest, DeleteGuards) {
    ListConfig c = config();
    std::vector<std::uint64_t> deleted;
    // Denies item 1 alone, so the refusal of item 3 must come from the bounds check and not from
    // the guard.
    c.can_delete = [](std::uint64_t item) { return item != 1; };
    c.on_delete = [&](std::uint64_t item) { deleted.push_back(item); };
    register_config(std::move(c));
    EXPECT_EQ(list_delete_row(native("vesk.box"), 0).error(), "no list at this node");
    EXPECT_EQ(list_delete_row(list_, 1).error(), "delete denied by the guard");
    EXPECT_EQ(list_delete_row(list_, 3).error(), "row index out of bounds");
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(list_updates_of_kind<ListUpdate::Reload>().size(), 0u);
    EXPECT_TRUE(list_delete_row(list_, 2).ok());
    EXPECT_EQ(deleted, (std::vector<std::uint64_t>{2}));
    // An accepted delete reloads the list even though this handler leaves `items_` as they were;
    // the refused ones above sent nothing.
    EXPECT_EQ(list_updates_of_kind<ListUpdate::Reload>().size(), 1u);

    items_.clear();
    EXPECT_EQ(list_delete_row(list_, 0).error(), "row index out of bounds");
    register_config(config());
    // The list is still empty here, so index 0 is out of bounds as well. That a delete handler is
    // missing is checked first and decides the message.
    EXPECT_EQ(list_delete_row(list_, 0).error(), "list is not deletable");
}

TEST_F(ListTest, MovesAreClampedIntoTheRowsSection) {
    ListConfig c = config();
    items_ = {1, 2, 3, 4, 5};
    std::vector<std::uint64_t> sections = {'A', 'A', 'B', 'B', 'B'};
    c.section_key = [sections](std::uint64_t i) { return sections[i]; };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked, moved;
    c.move_target = [&](std::uint64_t from, std::uint64_t to) {
        // Records what the guard is asked, which shows that the target was clamped into the
        // section beforehand: a move from 2 to 0 arrives as 2 to 2.
        asked.emplace_back(from, to);
        return static_cast<std::int64_t>(to);
    };
    c.on_move = [&](std::uint64_t from, std::uint64_t to) { moved.emplace_back(from, to); };
    register_config(std::move(c));
    // Item 2 opens section B; moving it to item 0 (section A) stops at B's start.
    auto r = list_move_row(list_, 2, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), 2u);
    EXPECT_EQ(asked.back(), (std::pair<std::uint64_t, std::uint64_t>{2, 2}));
    EXPECT_TRUE(moved.empty());  // onto itself: no move, still a reload
    EXPECT_EQ(list_updates_of_kind<ListUpdate::Reload>().size(), 1u);
    r = list_move_row(list_, 2, 4);
    EXPECT_EQ(r.value(), 4u);
    EXPECT_EQ(moved.back(), (std::pair<std::uint64_t, std::uint64_t>{2, 4}));
    // Clamping applies to targets that are real rows. An index past the last item is an error, not
    // a move to the end of the section.
    EXPECT_EQ(list_move_row(list_, 0, 9).error(), "row index out of bounds");
}

TEST_F(ListTest, MoveGuardAnswersAreClampedOrRefused) {
    ListConfig c = config();
    // Captured by reference below, so the test can change the guard's answer between moves without
    // registering again.
    std::int64_t answer = 50;
    c.move_target = [&](std::uint64_t, std::uint64_t) { return answer; };
    std::vector<std::uint64_t> moved_to;
    c.on_move = [&](std::uint64_t, std::uint64_t to) { moved_to.push_back(to); };
    register_config(std::move(c));
    // The guard's 50 lies past the three items and becomes 2, the last index; both the result and
    // `on_move` get the clamped value.
    EXPECT_EQ(list_move_row(list_, 0, 1).value(), 2u);
    EXPECT_EQ(moved_to, (std::vector<std::uint64_t>{2}));
    // A negative answer is a refusal and is not clamped to 0, which would turn a denied move into
    // a move to the front.
    answer = -1;
    EXPECT_EQ(list_move_row(list_, 0, 1).error(), "reorder denied by the guard");
    register_config(config());
    EXPECT_EQ(list_move_row(list_, 0, 1).error(), "list is not reorderable");
}

TEST_F(ListTest, ARowMoverAnswersForANodeWithoutAList) {
    const NodeId menu = native("vesk.nav_menu");
    register_row_mover(menu, [](std::uint64_t, std::uint64_t to) -> RowMoveResult { return to + 10; });
    // The mover's answer is returned as it is: 1 + 10 gives 11, with no clamping, as there is no
    // list here to supply a row count.
    EXPECT_EQ(list_move_row(menu, 0, 1).value(), 11u);
}

TEST_F(ListTest, SwipeChecksTheOfferAndTheExpectedLabel) {
    ListConfig c = config();
    std::vector<std::uint64_t> pressed;
    c.swipe_actions = [](std::uint64_t, std::uint8_t) {
        return std::vector<SwipeAction>{{"Archive", {}}, {"Delete", {}}};
    };
    c.on_swipe = [&](std::uint64_t, std::uint8_t, std::uint64_t action) { pressed.push_back(action); };
    register_config(std::move(c));
    // Action 1 is "Delete" in the current offer. The caller may name the label it expects, and a
    // mismatch stops the press, so an offer that changed in the meantime cannot trigger another
    // action at the same position.
    EXPECT_EQ(list_swipe_row(list_, 0, 1, 1, std::string_view("Remove")).error(),
              "the offer holds Delete, expected Remove — not pressed");
    // With two actions on offer the valid indexes are 0 and 1. Passing no expected label skips the
    // comparison but not this range check.
    EXPECT_EQ(list_swipe_row(list_, 0, 1, 2, std::nullopt).error(), "no such action in this row's offer");
    EXPECT_EQ(list_swipe_row(list_, 5, 1, 0, std::nullopt).error(), "row index out of bounds");
    EXPECT_TRUE(pressed.empty());
    EXPECT_EQ(list_swipe_row(list_, 0, 1, 1, std::string_view("Delete")).value(), "Delete");
    EXPECT_EQ(pressed, (std::vector<std::uint64_t>{1}));
    register_config(config());
    EXPECT_EQ(list_swipe_row(list_, 0, 1, 0, std::nullopt).error(), "list has no swipe actions");
}

}  // namespace
}  // namespace vesk_core::testing
