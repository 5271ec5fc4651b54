/*
 * Checks what the node tree answers when asked about its nodes: id lookups, listings, parent and
 * alias walks, handlers and widget state. A test builds a small scene through the fixture's
 * helpers, changes it through the tree's own calls or by writing a field directly, and compares
 * the answers with the scene, in places also with what the mock platform was sent. Much of it
 * turns on slot order, since a node made earlier has the lower index and wins among equal matches,
 * and a freed slot is taken by the next node made. Lookups also prefer the target window over
 * other windows and detached nodes, so whether and where a node is attached matters as much as its
 * id.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core::testing {
namespace {

using Queries = TreeTest;

// An id that names no node gets an empty answer of the query's own kind: a count of zero, no
// value, or an empty list. A caller holding a stale id can therefore ask first and look at the
// answer, without checking that the node is alive.
TEST_F(Queries, DeadIdsAnswerEmpty) {
    const NodeId dead{123, 7};
    EXPECT_EQ(tree().child_count(dead), 0u);
    EXPECT_FALSE(tree().first_child(dead));
    EXPECT_FALSE(tree().parent(dead));
    EXPECT_FALSE(tree().kind(dead));
    EXPECT_FALSE(tree().element_id(dead));
    EXPECT_FALSE(tree().native_view(dead));
    EXPECT_FALSE(tree().frame(dead));
    EXPECT_FALSE(tree().widget_state(dead));
    EXPECT_FALSE(tree().accessibility(dead));
    EXPECT_FALSE(tree().snapshot_view(dead));
    EXPECT_FALSE(tree().displayed_state(dead));
    EXPECT_TRUE(tree().handlers(dead).empty());
    EXPECT_FALSE(tree().native_node(dead));
    EXPECT_TRUE(tree().wrapper_chain(dead).empty());
}

TEST_F(Queries, ParentOfASelfLinkedNodeIsNone) {
    const NodeId a = wrapper();
    // The link is written through the node accessor because it forms a loop of length one. An
    // upward walk that followed it would not end, so both the parent query and the wrapper chain
    // must treat it as no parent.
    tree().node(a)->parent = a;
    EXPECT_FALSE(tree().parent(a));
    EXPECT_TRUE(tree().wrapper_chain(a).empty());
}

TEST_F(Queries, ElementIdsAndTheirDeclaredNames) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    tree().set_element_id(a, "first");
    // The second id replaces the first as the node's element id, and the accessibility identifier
    // follows it, both in the tree's record and in the mock widget.
    tree().set_element_id(a, "row:42");
    EXPECT_EQ(tree().element_id(a), "row:42");
    EXPECT_EQ(tree().accessibility(a)->identifier, "row:42");
    EXPECT_EQ(mock().widget(tree().native_view(a))->accessibility.identifier, "row:42");
    // Declared names drop the part from the colon on, so "row:42" is listed as "row". They also
    // outlast a rename: "first" stays although the node no longer carries it.
    EXPECT_EQ(tree().mounted_id_names(), (std::vector<std::string>{"first", "row"}));
    // A piece id sits beside the element id instead of replacing it, so this adds a name and gives
    // lookups a second way to reach the same node.
    tree().set_piece_id(a, "nav_menu");
    EXPECT_EQ(tree().find_by_element_id("nav_menu"), a);
    EXPECT_EQ(tree().mounted_id_names(), (std::vector<std::string>{"first", "nav_menu", "row"}));
}

// Lookups go through an index of the ids given; a renamed node, a removed
// one, and a node that took over a removed node's slot must not be found
// under an id they no longer carry.
TEST_F(Queries, FindByElementIdFollowsRenamesAndRemovals) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    tree().set_element_id(a, "old");
    tree().set_element_id(a, "new");
    EXPECT_FALSE(tree().find_by_element_id("old"));
    EXPECT_EQ(tree().find_by_element_id("new"), a);

    tree().remove_node(a);
    EXPECT_FALSE(tree().find_by_element_id("new"));
    const NodeId reused = label("b");
    tree().append_child(root(), reused);
    // The checks that follow depend on this reuse. With the index equal, an entry that remembered
    // just the slot would lead from "new" to the label now living there.
    EXPECT_EQ(reused.index, a.index);
    tree().set_piece_id(reused, "other");
    EXPECT_FALSE(tree().find_by_element_id("new"));
    EXPECT_EQ(tree().find_by_element_id("other"), reused);
}

// The ids automation may name now: each id a lookup finds, once, in byte
// order, however the index holds it. A renamed node, a parked cell's
// stashed ids, a removed node and the node that took its slot leave stale
// entries behind that must not be listed.
TEST_F(Queries, MountedElementIdsAreTheIdsThatNameANodeNow) {
    using Ids = std::vector<std::string>;
    EXPECT_EQ(tree().mounted_element_ids(), Ids{});
    // Makes a label whose text and element id are the same string, attached before the id is
    // given.
    const auto add = [&](NodeId parent, const std::string& id) {
        const NodeId n = label(id);
        tree().append_child(parent, n);
        tree().set_element_id(n, id);
        return n;
    };
    const NodeId renamed = add(root(), "old");
    tree().set_element_id(renamed, "new");
    // With the next line this pins byte order against numeric order: "row:42" comes before "row:5"
    // because '4' is less than '5'.
    add(root(), "row:42");
    add(root(), "row:5");
    // Two live nodes share this id, and the listing must still show it once.
    add(root(), "dup");
    add(root(), "dup");
    // The first byte is 0xC3, 195 as an unsigned value, so the id sorts after "row:5", whose 'r'
    // is 114. Compared as signed chars it would be -61 and come before "B".
    add(root(), "\xc3\xa9t\xc3\xa9");  // a byte above every ASCII letter
    add(root(), "B");
    const NodeId menu = label("menu");
    tree().append_child(root(), menu);
    tree().set_piece_id(menu, "nav_menu");
    const NodeId cell = native("vesk.container");
    tree().append_child(root(), cell);
    // The id goes on a child of the container, so the stash below, which is called on the
    // container, has to reach descendants to hide it.
    add(cell, "in_cell");
    EXPECT_EQ(tree().mounted_element_ids(),
              (Ids{"B", "dup", "in_cell", "nav_menu", "new", "row:42", "row:5", "\xc3\xa9t\xc3\xa9"}));

    tree().stash_element_ids(cell);
    EXPECT_EQ(tree().mounted_element_ids(),
              (Ids{"B", "dup", "nav_menu", "new", "row:42", "row:5", "\xc3\xa9t\xc3\xa9"}));
    tree().restore_element_ids(cell);
    // Removal comes after the restore, so the next listing must show "in_cell" back and "new" gone
    // in the same answer.
    tree().remove_node(renamed);
    const NodeId reused = label("reused");
    tree().append_child(root(), reused);
    // Fatal on failure, because the rest is meant to show that a reused slot does not bring the
    // removed node's id back.
    ASSERT_EQ(reused.index, renamed.index);
    tree().set_piece_id(reused, "other");
    EXPECT_EQ(tree().mounted_element_ids(),
              (Ids{"B", "dup", "in_cell", "nav_menu", "other", "row:42", "row:5", "\xc3\xa9t\xc3\xa9"}));
    // The declared names stay as they were: every one ever mounted.
    EXPECT_EQ(tree().mounted_id_names(),
              (Ids{"B", "dup", "in_cell", "nav_menu", "new", "old", "other", "row", "\xc3\xa9t\xc3\xa9"}));
}

// A static id repeated on every row of a long list: giving it, renaming it
// and removing the rows must not go through every other node that shares
// it, and lookups keep answering the first in slot order.
TEST_F(Queries, ManyNodesSharingAnIdCostInProportionToTheirNumber) {
    constexpr int kRows = 20'000;
    const NodeId list = wrapper();
    tree().append_child(root(), list);
    const NodeId elsewhere = label("elsewhere");  // earliest slot, outside the window
    std::vector<NodeId> rows;
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(wrapper());
        tree().append_child(list, rows.back());
    }
    // The counter is read after the scene is built and used as a difference, so the cost of making
    // 20,000 rows does not count against the budget.
    const std::uint64_t before = tree().element_id_index_steps();
    tree().set_element_id(elsewhere, "delete");
    for (const NodeId row : rows) tree().set_element_id(row, "delete");
    // The detached label has the lower slot and the same id, yet the first row wins because it is
    // attached under the main root.
    EXPECT_EQ(tree().find_by_element_id("delete"), rows.front());
    // Renames rows 0, 2, 4 and so on, half of the 20,000. The first "delete" in the window is then
    // row 1, while "remove" starts at row 0.
    for (std::size_t i = 0; i < rows.size(); i += 2) tree().set_element_id(rows[i], "remove");
    EXPECT_EQ(tree().find_by_element_id("delete"), rows[1]);
    EXPECT_EQ(tree().find_by_element_id("remove"), rows.front());
    // Takes the rows away with their parent. The detached label is the sole holder of "delete"
    // left, so it becomes the answer, and "remove" has none.
    tree().remove_node(list);
    EXPECT_EQ(tree().find_by_element_id("delete"), elsewhere);
    EXPECT_FALSE(tree().find_by_element_id("remove"));
    // The budget is 64 steps a row, 1,280,000 in total. Walking past the nodes already sharing the
    // id on each of the 20,000 assignments would take about 200 million steps, so quadratic work
    // cannot fit.
    EXPECT_LE(tree().element_id_index_steps() - before, std::uint64_t{64} * kRows);
}

TEST_F(Queries, FindByElementIdPrefersTheTargetWindow) {
    const NodeId popover_content = native("vesk.container");
    const NodeId in_popover = label("p");
    tree().append_child(popover_content, in_popover);  // created first: earlier slot
    const NodeId anchor = label("anchor");
    tree().append_child(root(), anchor);
    // Registers the container as a root of its own, tied to the anchor label, so the label inside
    // it does not belong to the main window.
    tree().roots().push_back(RootEntry{popover_content, anchor, 100, 100});
    tree().set_element_id(in_popover, "dup");
    // A match outside the main window is still returned when the main window has none; the window
    // is a preference, not a filter.
    EXPECT_EQ(tree().find_by_element_id("dup"), in_popover);  // only match

    const NodeId in_main = label("m");
    tree().append_child(root(), in_main);
    tree().set_element_id(in_main, "dup");
    // Guards the point of the test: by slot order alone the popover's label would win, so the next
    // answer can come just from the window preference.
    EXPECT_LT(in_popover.index, in_main.index);
    EXPECT_EQ(tree().find_by_element_id("dup"), in_main);
    EXPECT_FALSE(tree().find_by_element_id("none"));
}

// A list host that reports a single cell. The cell is a public field and cells() builds its vector
// afresh on each call, so a test can change the cell after the host is installed and the next
// query sees it.
class OneCell final : public CellHost {
public:
    Cell cell;
    std::vector<Cell> cells() const override { return {cell}; }
};

TEST_F(Queries, NodeInAListCellIsFoundThroughItsList) {
    const NodeId other_window = native("vesk.container");
    tree().roots().push_back(RootEntry{other_window, std::nullopt, 10, 10});
    const NodeId elsewhere = label("x");
    tree().append_child(other_window, elsewhere);
    // This node has a lower slot than the cell's content and the same id, so it would win if the
    // content were not recognised as part of the main window.
    tree().set_element_id(elsewhere, "item");

    const NodeId list = native("vesk.list");
    tree().append_child(root(), list);
    const NodeId cell = native("vesk.list_cell");
    const NodeId content = label("row");
    // The cell is not appended to the list. Its content can be placed in the main window just by
    // going from the cell root to the list that owns it, and from there up to the root.
    tree().append_child(cell, content);
    auto host = std::make_shared<OneCell>();
    host->cell = {OwnerKey{}, cell, nullptr, false, 0};
    tree().set_list_host(list, host);
    // Records that the cell root belongs to this list, which supplies the step that parent links
    // do not give.
    tree().note_cell_root(list, cell);
    tree().set_element_id(content, "item");
    EXPECT_EQ(tree().find_by_element_id("item"), content);
}

// The lookup keeps its last answer between changes. After each kind of
// change that can move the answer, a lookup repeated from before the change
// must answer what the tree now holds, as a lookup made fresh after a
// change through the roots accessor (which drops any kept answer) does.
TEST_F(Queries, RepeatedLookupFollowsEveryChangeThatMovesItsAnswer) {
    struct Case {
        const char* name;
        // Builds the scene, looks "x" up once, makes one change and answers
        // what a lookup of "x" must give after i
        std::function<std::optional<NodeId>()> run;
    };
    // Two labels under the given parents, a made first, both with the id.
    const auto both_named_x = [&](NodeId parent_a, NodeId parent_b) {
        // Label a is made before b, so in a fresh tree it has the lower slot. Whenever both are in
        // the preferred window the answer is a, and a case moves the answer by taking a out or
        // bringing it in.
        const NodeId a = label("a");
        const NodeId b = label("b");
        tree().append_child(parent_a, a);
        tree().append_child(parent_b, b);
        tree().set_element_id(a, "x");
        tree().set_element_id(b, "x");
        return std::pair{a, b};
    };
    // One label under the root with the id.
    const auto named_x = [&] {
        const NodeId a = label("a");
        tree().append_child(root(), a);
        tree().set_element_id(a, "x");
        return a;
    };
    // Removes `a` and makes another label, which takes a's freed slot.
    const auto removed_and_refilled = [&](NodeId a) {
        tree().remove_node(a);
        const NodeId c = label("c");
        tree().append_child(root(), c);
        // Confirms that the slot was reused; the cases built on this helper need a different node
        // at the same index.
        EXPECT_EQ(c.index, a.index);
        return c;
    };
    // Asks twice on purpose: the first lookup leaves an answer to be kept, the second checks that
    // the kept one agrees. An expected empty result matters as well, since finding nothing is also
    // an answer that a later change must displace.
    const auto warm = [&](std::optional<NodeId> before) {
        EXPECT_EQ(tree().find_by_element_id("x"), before) << "before the change";
        EXPECT_EQ(tree().find_by_element_id("x"), before) << "asked again before the change";
    };
    const std::vector<Case> cases = {
        {"the id given to an earlier node",
         [&]() -> std::optional<NodeId> {
             const NodeId a = label("a");
             const NodeId b = label("b");
             tree().append_child(root(), a);
             tree().append_child(root(), b);
             tree().set_element_id(b, "x");
             warm(b);
             // Giving the id to a touches neither b nor its id, yet a has the lower slot and must
             // take over.
             tree().set_element_id(a, "x");
             return a;
         }},
        {"the id changed away",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             warm(a);
             tree().set_element_id(a, "y");
             return std::nullopt;
         }},
        // A node may carry the same text as its element id and as the piece
        // id its piece gave it; changing one leaves the other to be found.
        {"the element id changed away from the piece id it shared",
         [&]() -> std::optional<NodeId> {
             const NodeId a = label("a");
             tree().append_child(root(), a);
             tree().set_piece_id(a, "x");
             tree().set_element_id(a, "x");
             warm(a);
             tree().set_element_id(a, "y");
             return a;
         }},
        {"the piece id changed away from the element id it shared",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             tree().set_piece_id(a, "x");
             warm(a);
             tree().set_piece_id(a, "y");
             return a;
         }},
        {"a piece id given after a lookup that found none",
         [&]() -> std::optional<NodeId> {
             const NodeId a = label("a");
             tree().append_child(root(), a);
             warm(std::nullopt);
             // Before this the lookup found nothing. The kept empty answer has to go once a piece
             // id matches, not just when an element id does.
             tree().set_piece_id(a, "x");
             return a;
         }},
        {"the found node removed",
         [&]() -> std::optional<NodeId> {
             const auto [a, b] = both_named_x(root(), root());
             warm(a);
             tree().remove_node(a);
             return b;
         }},
        {"the found node freed and another given its slot and id",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             warm(a);
             // The new label sits at the index of the kept answer and soon has the same id, so
             // comparing index and id would not tell it from a. The expected result is the new
             // node's full id.
             const NodeId c = removed_and_refilled(a);
             tree().set_element_id(c, "x");
             return c;
         }},
        {"the found node freed and another given its slot, no id",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             warm(a);
             // Here the new label gets no id, so a kept answer that checked just whether the slot
             // is occupied would wrongly survive.
             removed_and_refilled(a);
             return std::nullopt;
         }},
        {"an earlier candidate attached into the window",
         [&]() -> std::optional<NodeId> {
             const NodeId holder = wrapper();
             const auto [a, b] = both_named_x(holder, root());
             warm(b);
             // The attached node is the holder, not a itself. A change to an ancestor brings a
             // into the window, so watching the matching nodes alone would not be enough.
             tree().append_child(root(), holder);
             return a;
         }},
        {"the found node moved out of the window",
         [&]() -> std::optional<NodeId> {
             const NodeId holder = wrapper();
             const auto [a, b] = both_named_x(root(), root());
             warm(a);
             EXPECT_TRUE(tree().move_node(a, holder));
             return b;
         }},
        {"a parent written through the node accessor",
         [&]() -> std::optional<NodeId> {
             const NodeId holder = wrapper();
             const auto [a, b] = both_named_x(root(), root());
             warm(a);
             // Changes the parent link without append_child or move_node. The walk up from a now
             // ends at a detached wrapper, so b is the match left in the window.
             tree().node(a)->parent = holder;
             return b;
         }},
        {"a node on the found node's path made a window root",
         [&]() -> std::optional<NodeId> {
             const NodeId mid = native("vesk.container");
             tree().append_child(root(), mid);
             const auto [a, b] = both_named_x(mid, root());
             warm(a);
             // Neither label moves and no parent link changes. Walking up from a now meets mid as
             // a window root before the main root, which puts a in another window and leaves b as
             // the answer.
             tree().add_window(mid, 10, 10);
             return b;
         }},
        {"that window root forgotten",
         [&]() -> std::optional<NodeId> {
             const NodeId mid = native("vesk.container");
             tree().append_child(root(), mid);
             const auto [a, b] = both_named_x(mid, root());
             tree().add_window(mid, 10, 10);
             warm(b);
             // Once mid is no longer a window root, the walk from a goes on to the main root, and
             // a wins again by its lower slot.
             tree().forget_window(mid);
             return a;
         }},
        {"a window root pushed through the roots accessor",
         [&]() -> std::optional<NodeId> {
             const NodeId mid = native("vesk.container");
             tree().append_child(root(), mid);
             const auto [a, b] = both_named_x(mid, root());
             warm(a);
             // Same effect as adding a window, but through the vector the accessor hands out.
             tree().roots().push_back(RootEntry{mid, std::nullopt, 10, 10});
             return b;
         }},
        {"another window made the active one",
         [&]() -> std::optional<NodeId> {
             const NodeId window = native("vesk.container");
             const NodeId a = label("a");
             const NodeId b = label("b");
             tree().add_window(window, 10, 10);
             tree().append_child(window, a);
             tree().append_child(root(), b);
             tree().set_element_id(a, "x");
             tree().set_element_id(b, "x");
             warm(b);
             // The active window is changed by writing the packed id into the core state, not by a
             // call on the tree. The lookup must therefore take the active window into account
             // each time it decides whether its kept answer still holds.
             core_state().active_window_root = window.packed();
             return a;
         }},
        {"the ids stashed",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             warm(a);
             tree().stash_element_ids(a);
             return std::nullopt;
         }},
        {"the stashed ids restored",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             tree().stash_element_ids(a);
             // While stashed, the id names nothing, and that empty answer is what the restore has
             // to displace.
             warm(std::nullopt);
             tree().restore_element_ids(a);
             return a;
         }},
        {"a list's cells changed without telling the tree",
         [&]() -> std::optional<NodeId> {
             const NodeId other_window = native("vesk.container");
             tree().add_window(other_window, 10, 10);
             const NodeId elsewhere = label("e");
             tree().append_child(other_window, elsewhere);
             tree().set_element_id(elsewhere, "x");
             const NodeId list = native("vesk.list");
             tree().append_child(root(), list);
             const NodeId cell = native("vesk.list_cell");
             const NodeId content = label("row");
             tree().append_child(cell, content);
             // The host takes the cell after the tree indexed its cells:
             // only asking the list finds the cell's owner.
             auto host = std::make_shared<OneCell>();
             host->cell = {OwnerKey{}, NodeId::null(), nullptr, false, 0};
             tree().set_list_host(list, host);
             tree().set_element_id(content, "x");
             warm(elsewhere);
             // The host now reports the cell, so the content belongs to the main window and beats
             // the label in the other window. No call on the tree accompanies this write.
             host->cell.root = cell;
             return content;
         }},
        {"the tree replaced",
         [&]() -> std::optional<NodeId> {
             const NodeId a = named_x();
             warm(a);
             // After this, tree() is a new tree. Its nodes may repeat ids from the old one, so an
             // answer kept from before must not carry over.
             fresh_tree();
             const NodeId c = label("c");
             tree().append_child(root(), c);
             tree().set_element_id(c, "x");
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty scene, because its expected answer depends on slot order
        // and on which windows exist.
        fresh_tree();
        const std::optional<NodeId> expected = c.run();
        // This lookup may use a kept answer; the one after the roots call may not. If just this
        // one fails, the kept answer was stale. If both fail, the lookup itself disagrees with the
        // scene.
        EXPECT_EQ(tree().find_by_element_id("x"), expected);
        (void)tree().roots();  // drops any kept answer
        EXPECT_EQ(tree().find_by_element_id("x"), expected) << "looked up fresh";
    }
}

TEST_F(Queries, AliasesAndNativeLookups) {
    const NodeId outer = wrapper();
    const NodeId inner = label("i");
    tree().append_child(root(), outer);
    tree().append_child(outer, inner);
    tree().link_nodes(outer, inner);
    // An alias redirects one node to another while the target lives; once the target is removed,
    // the node resolves to itself again.
    EXPECT_EQ(tree().resolve_alias(outer), inner);
    tree().remove_node(inner);
    EXPECT_EQ(tree().resolve_alias(outer), outer);
    tree().link_nodes(outer, outer);  // ignored
    EXPECT_EQ(tree().resolve_alias(outer), outer);

    // A chain of 20 non-native single-child wrappers ends in no native node.
    NodeId top = wrapper();
    tree().append_child(root(), top);
    NodeId current = top;
    // Adds 19 wrappers below the top one, 20 in a row, with the label under the last.
    for (int i = 0; i < 19; ++i) {
        const NodeId next = wrapper();
        tree().append_child(current, next);
        current = next;
    }
    const NodeId leaf = label("deep");
    tree().append_child(current, leaf);
    // The downward search gives up before reaching a label 20 levels below, although the same
    // search from the last wrapper finds it one step down.
    EXPECT_FALSE(tree().native_node(top));
    EXPECT_EQ(tree().native_node(current), leaf);
    // The upward chain is cut at 16 of the 20 wrappers, nearest first, so its front is the label's
    // direct parent.
    EXPECT_EQ(tree().wrapper_chain(leaf).size(), 16u);
    EXPECT_EQ(tree().wrapper_chain(leaf).front(), current);
}

TEST_F(Queries, HandlersKeepTheirOrderAndGoWithTheNode) {
    const NodeId a = label("a");
    tree().append_child(root(), a);
    std::vector<int> calls;
    tree().add_handler(a, handler([&](const NodeEvent&) { calls.push_back(1); }));
    tree().add_handler(a, handler([&](const NodeEvent&) { calls.push_back(2); }));
    const auto list = tree().handlers(a);
    ASSERT_EQ(list.size(), 2u);
    // Calls the handlers in the order the query returns them, so the recorded 1, 2 is the order of
    // registration.
    for (const auto& h : list) (*h)(NodeEvent(event::Activated{}));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    tree().remove_node(a);
    EXPECT_TRUE(tree().handlers(a).empty());
}

// The enabled flag read alone answers what the whole record says: the
// node's own flag, cleared by a disabled ancestor at any depth until that
// ancestor is enabled again; none once the node is gone.
TEST_F(Queries, EnabledStateIsTheRecordsEnabledFlag) {
    // One change made to a button inside two nested wrappers, and the flag expected afterwards. An
    // empty expectation means the node is gone, which is different from false.
    struct Case {
        const char* name;
        bool own_enabled;  // the button's props
        std::function<void(Tree&, NodeId group, NodeId inner, NodeId button)> change;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"enabled, nothing disabled", true, [](Tree&, NodeId, NodeId, NodeId) {}, true},
        {"disabled by its props", false, [](Tree&, NodeId, NodeId, NodeId) {}, false},
        {"disabled by an update", true,
         [](Tree& t, NodeId, NodeId, NodeId b) {
             t.update_node(b, std::any(ButtonUpdate{ButtonUpdate::Enabled{false}}), false);
         },
         false},
        {"enabled again by an update", false,
         [](Tree& t, NodeId, NodeId, NodeId b) {
             t.update_node(b, std::any(ButtonUpdate{ButtonUpdate::Enabled{true}}), false);
         },
         true},
        {"its parent disabled", true, [](Tree& t, NodeId, NodeId inner, NodeId) { t.set_enabled(inner, false); },
         false},
        {"a grandparent disabled", true, [](Tree& t, NodeId group, NodeId, NodeId) { t.set_enabled(group, false); },
         false},
        {"itself disabled as a subtree", true, [](Tree& t, NodeId, NodeId, NodeId b) { t.set_enabled(b, false); },
         false},
        {"a grandparent disabled and enabled again", true,
         [](Tree& t, NodeId group, NodeId, NodeId) {
             t.set_enabled(group, false);
             t.set_enabled(group, true);
         },
         true},
        {"enabled ancestor, own flag off", false,
         [](Tree& t, NodeId group, NodeId, NodeId) {
             t.set_enabled(group, false);
             t.set_enabled(group, true);
         },
         false},
        {"moved out of a disabled group", true,
         [](Tree& t, NodeId group, NodeId inner, NodeId) {
             t.set_enabled(group, false);
             // Takes the inner wrapper, and the button with it, out from under the disabled group.
             // The group stays disabled, so the flag must come from the present ancestors and not
             // from a mark left on the button.
             t.move_node(inner, t.main_root());
         },
         true},
        {"removed", true, [](Tree& t, NodeId, NodeId, NodeId b) { t.remove_node(b); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId group = wrapper();
        tree().append_child(root(), group);
        const NodeId inner = wrapper();
        tree().append_child(group, inner);
        const NodeId button = native("vesk.button", ButtonProps{"Go", c.own_enabled, false});
        tree().append_child(inner, button);
        c.change(tree(), group, inner, button);
        EXPECT_EQ(tree().enabled_state(button), c.expected);
        const std::optional<WidgetState> record = tree().widget_state(button);
        // Turns a record that does not exist into an empty optional, so both ways of asking are
        // held to the same expectation, including for the removed button.
        EXPECT_EQ(record ? std::optional<bool>(record->enabled) : std::nullopt, c.expected);
        // Tests whether the query has an answer, not whether the flag is true.
        if (tree().enabled_state(group)) tree().remove_node(group);
    }
}

// The enabled flag of the last enabled update a widget was sent, of any
// control's update type; none when it was sent none.
std::optional<bool> last_enabled_sent(const std::vector<std::any>& updates) {
    // Goes from newest to oldest, so the first enabled update met is the last one sent. Updates of
    // another kind are passed over: after enabled false and then some other change, the result is
    // still false. The pointer form of any_cast gives null on a type mismatch, which lets one
    // element be tried against several update types.
    for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
        if (auto* u = std::any_cast<ButtonUpdate>(&*it))
            if (auto* e = std::get_if<ButtonUpdate::Enabled>(&u->value)) return e->enabled;
        if (auto* u = std::any_cast<ToggleUpdate>(&*it))
            if (auto* e = std::get_if<ToggleUpdate::Enabled>(&u->value)) return e->enabled;
        if (auto* u = std::any_cast<SliderUpdate>(&*it))
            if (auto* e = std::get_if<SliderUpdate::Enabled>(&u->value)) return e->enabled;
        if (auto* u = std::any_cast<PickerUpdate>(&*it))
            if (auto* e = std::get_if<PickerUpdate::Enabled>(&u->value)) return e->enabled;
        if (auto* u = std::any_cast<TextFieldUpdate>(&*it))
            if (auto* e = std::get_if<TextFieldUpdate::Enabled>(&u->value)) return e->enabled;
        if (auto* u = std::any_cast<DateUpdate>(&*it))
            if (auto* e = std::get_if<DateUpdate::Enabled>(&u->value)) return e->enabled;
    }
    return std::nullopt;
}

// Every kind of control that a disabled group disables keeps its own
// disabled state when the group is enabled again, whether its props or a
// later update of its own disabled it.
TEST_F(Queries, EveryControlKeepsItsOwnDisabledStateThroughAGroup) {
    struct Case {
        const char* kind;
        std::any disabled_props;
        std::any enabled_props;
        std::any disabling_update;
    };
    // The two props in a row differ just in the enabled flag, so both ways of disabling a control
    // start from the same content.
    const Case cases[] = {
        {"vesk.button", ButtonProps{"Go", false}, ButtonProps{"Go", true}, ButtonUpdate{ButtonUpdate::Enabled{false}}},
        {"vesk.toggle", ToggleProps{false, false}, ToggleProps{false, true}, ToggleUpdate{ToggleUpdate::Enabled{false}}},
        {"vesk.slider", SliderProps{0.5, false}, SliderProps{0.5, true}, SliderUpdate{SliderUpdate::Enabled{false}}},
        {"vesk.picker", PickerProps{{"a"}, 0, false}, PickerProps{{"a"}, 0, true},
         PickerUpdate{PickerUpdate::Enabled{false}}},
        {"vesk.text_field", TextFieldProps{"t", false}, TextFieldProps{"t", true},
         TextFieldUpdate{TextFieldUpdate::Enabled{false}}},
        {"vesk.piece.datepicker", DateProps{std::nullopt, std::nullopt, Date{2026, 5, 1}, false},
         DateProps{std::nullopt, std::nullopt, Date{2026, 5, 1}, true}, DateUpdate{DateUpdate::Enabled{false}}},
    };
    for (const Case& c : cases) {
        // Runs each control twice. The first pass creates it disabled; the second creates it
        // enabled and then disables it by an update, which the tree has to remember as the
        // control's own state.
        for (const bool by_update : {false, true}) {
            SCOPED_TRACE(std::string(c.kind) + (by_update ? ", disabled by an update" : ", disabled by its props"));
            const NodeId group = wrapper();
            tree().append_child(root(), group);
            const NodeId control = native(c.kind, by_update ? c.enabled_props : c.disabled_props);
            tree().append_child(group, control);
            if (by_update) tree().update_node(control, c.disabling_update, false);
            EXPECT_FALSE(tree().widget_state(control)->enabled);

            // Disabling and enabling the group must leave the control as it was before. If
            // enabling simply switched on everything below, the control would come back enabled.
            tree().set_enabled(group, false);
            tree().set_enabled(group, true);
            EXPECT_FALSE(tree().widget_state(control)->enabled);
            // Checks the message to the widget as well as the tree's record. A helper result of no
            // value does not equal false, so this also fails when no enabled update was sent.
            EXPECT_EQ(last_enabled_sent(mock().updates_of(tree().native_view(control))), false);
            tree().remove_node(group);
        }
    }
}

TEST_F(Queries, WidgetStateMirrorsPropsAndTheEffectiveEnabledState) {
    const NodeId group = wrapper();
    tree().append_child(root(), group);
    // Option 1 of "a", "b", "c" is selected, so the record's text is "b", its selected index is 1
    // and its value is that index as a number, 1.0.
    const NodeId picker = native("vesk.picker", PickerProps{{"a", "b", "c"}, 1, true});
    tree().append_child(group, picker);
    auto state = tree().widget_state(picker);
    EXPECT_EQ(state->text, "b");
    EXPECT_EQ(state->selected, 1);
    EXPECT_EQ(state->value, 1.0);
    EXPECT_EQ(state->options.size(), 3u);
    EXPECT_TRUE(state->enabled);
    tree().set_enabled(group, false);
    EXPECT_FALSE(tree().widget_state(picker)->enabled);
    // The picker's own props still say enabled; the disabled answer comes from the group above it.
    EXPECT_TRUE(tree().is_disabled(picker));
    tree().set_enabled(group, true);
    EXPECT_TRUE(tree().widget_state(picker)->enabled);
    EXPECT_TRUE(mock().widget(tree().native_view(picker))->enabled);

    const NodeId progress = native("vesk.progress", ProgressProps{});
    // The progress and menu nodes are not attached to anything, so their records come from default
    // props alone.
    EXPECT_EQ(tree().widget_state(progress)->checked, 1);
    const NodeId menu = native("vesk.nav_menu", NavMenuProps{});
    EXPECT_EQ(tree().widget_state(menu)->selected, -1);
}

TEST_F(Queries, IterNodesListsIdentifiedNativeNodesInSlotOrder) {
    const NodeId a = label("a");
    const NodeId plain = label("plain");
    const NodeId w = wrapper();
    const NodeId b = label("b");
    for (NodeId id : {a, plain, w, b}) tree().append_child(root(), id);
    // Ids are given in the reverse of creation order, so a listing that followed assignment would
    // start with "b". Of the four nodes, "plain" drops out for having no id and the wrapper for
    // not being native, which leaves two.
    tree().set_element_id(b, "b");
    tree().set_element_id(w, "wrapper");
    tree().set_element_id(a, "a");
    const auto nodes = tree().iter_nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].element_id, "a");
    EXPECT_EQ(nodes[1].element_id, "b");
    EXPECT_EQ(nodes[1].native.text, "b");
}

}  // namespace
}  // namespace vesk_core::testing
