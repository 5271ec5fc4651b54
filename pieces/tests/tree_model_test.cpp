// The tree model's snapshot, queries, row handles and depth order, and the
// walks that must end on parent links that loop.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "piece_test_support.h"
#include "vesk/pieces/structure/row_key.h"
#include "vesk/pieces/structure/tree_model.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

// A small record type feeds a TreeModel through three callables, one each for the list, an item's
// key and its parent's key, and the tests check what the model answers. The fixture keeps the
// source list in shared storage, so a test can edit it after the model exists. Each test calls
// build() first, because queries, row handles, sorting and flattening are answered from the
// snapshot it takes. Expected rows are given as numeric keys, with an empty parent link standing
// for the root level.
struct Entry {
    std::string key;
    std::optional<std::string> parent;
    std::string title;
    friend bool operator==(const Entry&, const Entry&) = default;
};
using Entries = std::vector<Entry>;

std::uint64_t k(const std::string& text) { return row_key(text); }

class TreeModels : public PieceTest {
protected:
    // The list callable captures the same vector that items_ points to, so an edit through items_
    // reaches the model at its next build(). A second call replaces items_, but an earlier model
    // keeps its own vector alive through the capture.
    std::shared_ptr<TreeModel<Entry>> model_of(Entries entries) {
        auto items = std::make_shared<Entries>(std::move(entries));
        items_ = items;
        return TreeModel<Entry>::create(
            std::make_shared<const std::function<Entries()>>([items] { return *items; }),
            std::make_shared<const std::function<std::string(const Entry&)>>([](const Entry& e) { return e.key; }),
            std::make_shared<const std::function<std::optional<std::string>(const Entry&)>>(
                [](const Entry& e) { return e.parent; }));
    }
    // Reads the count first and then each index below it, so it checks that child_count and
    // child_at agree. An empty parent asks for the roots.
    std::vector<std::uint64_t> children(const TreeModel<Entry>& m, ParentLink parent) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t i = 0; i < m.child_count(parent); ++i) out.push_back(m.child_at(parent, i));
        return out;
    }
    std::shared_ptr<Entries> items_;
};

TEST_F(TreeModels, SnapshotsPlaceItemsUnderParentsThatExist) {
    struct Case {
        const char* name;
        Entries items;
        std::vector<std::uint64_t> roots;
        std::vector<std::pair<std::string, std::vector<std::uint64_t>>> children;
    };
    // Placement can't depend on list order, since "c" comes before its parent "p". In the last
    // case both "x" items name "p", so "p" has two child slots with the same key.
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"a child listed before its parent", {{"c", "p", ""}, {"p", std::nullopt, ""}}, {k("p")}, {{"p", {k("c")}}}},
        {"a parent that names no item: a root keeping its own children",
         {{"a", "ghost", ""}, {"b", "a", ""}},
         {k("a")},
         {{"a", {k("b")}}, {"ghost", {}}}},
        {"a later duplicate wins and is listed twice",
         {{"p", std::nullopt, ""}, {"q", std::nullopt, ""}, {"x", "p", "first"}, {"x", "p", "second"}},
         {k("p"), k("q")},
         {{"p", {k("x"), k("x")}}}},
    };
    for (const Case& c : cases) {
        auto m = model_of(c.items);
        const std::vector<TreeRow> rows = m->build();
        // One row comes back per source item, duplicates included: the last case has four items
        // but three distinct keys, and expects four rows.
        EXPECT_EQ(rows.size(), c.items.size()) << c.name;
        EXPECT_EQ(children(*m, std::nullopt), c.roots) << c.name;
        EXPECT_EQ(m->child_at(std::nullopt, c.roots.size()), 0u) << c.name;  // index equal to the count
        for (const auto& [parent, kids] : c.children) {
            EXPECT_EQ(children(*m, ParentLink(k(parent))), kids) << c.name << " " << parent;
        }
    }
}

TEST_F(TreeModels, QueriesAnswerFromTheLastSnapshot) {
    // "x" occurs twice, first under "r" and then under "c". The later item decides what the key
    // means, so even row 2, made from the first "x", reports "c" as its parent.
    auto m = model_of({{"r", std::nullopt, "root"}, {"c", "r", "child"}, {"x", "r", "one"}, {"x", "c", "two"}});
    const std::vector<TreeRow> rows = m->build();
    EXPECT_EQ(rows[2], (TreeRow{k("x"), ParentLink(k("c"))}));  // read back after the later item won
    EXPECT_EQ(m->position_of(k("r")), (TreePosition{TreePosition::Kind::Root, 0}));
    EXPECT_EQ(m->position_of(k("c")), (TreePosition{TreePosition::Kind::Under, k("r")}));
    EXPECT_EQ(m->position_of(k("nope")).kind, TreePosition::Kind::Absent);
    EXPECT_EQ(m->item_for_key(k("c")), "c");
    EXPECT_EQ(m->item_for_key(k("nope")), std::nullopt);
    EXPECT_EQ(m->child_count(ParentLink(k("nope"))), 0u);
    EXPECT_EQ(m->child_at(ParentLink(k("nope")), 0), 0u);

    // The handle is bound by key, not by row index, so it carries the later item's title.
    auto handle = m->bind_row(k("x"));
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->item_signal().get_untracked().title, "two");
    EXPECT_FALSE(m->bind_row(k("nope")));

    // The source changes; until the next build the model answers as before.
    items_->push_back({"late", std::nullopt, ""});
    // The new item is already in the shared vector here, so this would fail if the model read its
    // source on every query.
    EXPECT_FALSE(m->contains(k("late")));
    (*items_)[1].title = "renamed";
    m->build();
    // Points an existing handle at another key: it was bound to "x" and now carries "c" in both
    // signals. The rebuild has to come first for the new title to be in the snapshot.
    m->refresh_row(*handle, k("c"));
    EXPECT_EQ(handle->key_signal().get_untracked(), "c");
    EXPECT_EQ(handle->item_signal().get_untracked().title, "renamed");
    m->refresh_row(*handle, k("nope"));  // unknown: nothing written
    EXPECT_EQ(handle->key_signal().get_untracked(), "c");
}

TEST_F(TreeModels, SortingByDepthIsStable) {
    auto m = model_of({{"a", std::nullopt, ""}, {"b", "a", ""}, {"c", "b", ""}, {"d", std::nullopt, ""}});
    m->build();
    // The deepest key comes first, so sorting has to move it. "a", "d" and "unknown" keep their
    // input order in front of "b" and "c", which shows that a key the model doesn't know ranks
    // with the roots.
    std::vector<std::uint64_t> keys{k("c"), k("a"), k("b"), k("d"), k("unknown")};
    // Depths found together, each walk stopping where an earlier one
    // passed, are the depths found one by one.
    for (const auto& asked : {keys, std::vector<std::uint64_t>{k("a"), k("b"), k("c"), k("c")}}) {
        std::vector<std::uint64_t> one_by_one;
        for (std::uint64_t key : asked) one_by_one.push_back(m->depth(key));
        EXPECT_EQ(m->depths(asked), one_by_one);
    }
    sort_rows_by_position(*m, keys);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{k("a"), k("d"), k("unknown"), k("b"), k("c")}));
}

TEST_F(TreeModels, LoopingParentLinksEndEveryWalk) {
    struct Case {
        const char* name;
        Entries items;
        std::vector<TreeRowItem> visible;  // with every row expanded
    };
    // Two items that name each other leave no root, so nothing is visible. In the second case "K"
    // is listed as a root and again under "B": the walk gives K at 0, B at 1 and K at 2, then goes
    // no deeper, because that key is already open above it.
    const Case cases[] = {
        {"two items that name each other", {{"a", "b", ""}, {"b", "a", ""}}, {}},
        {"a duplicate key closes a loop reachable from a root",
         {{"K", std::nullopt, ""}, {"B", "K", ""}, {"K", "B", ""}},
         {{k("K"), 0}, {k("B"), 1}, {k("K"), 2}}},
        {"an item its own parent", {{"r", std::nullopt, ""}, {"s", "s", ""}, {"s", "r", ""}},
         {{k("r"), 0}, {k("s"), 1}, {k("s"), 2}}},
    };
    for (const Case& c : cases) {
        auto m = model_of(c.items);
        m->build();
        for (const Entry& e : c.items) {
            // The key count bounds any walk up the parents. A walk that failed to notice the loop
            // would hang the test instead of failing this check.
            EXPECT_LE(m->depth(k(e.key)), m->key_count()) << c.name;
            EXPECT_LE(m->ancestors(k(e.key)).size(), m->key_count()) << c.name;
        }
        std::vector<std::uint64_t> keys;
        for (const Entry& e : c.items) keys.push_back(k(e.key));
        for (std::uint64_t d : m->depths(keys)) EXPECT_LE(d, m->key_count()) << c.name;
        // Only has to return; no order is asserted for looping keys.
        sort_rows_by_position(*m, keys);
        std::vector<TreeRowItem> rows;
        // Every row counts as expanded, so a collapsed row can't be what ends the walk.
        flatten_visible_rows(*m, std::nullopt, 0, rows, [](std::uint64_t) { return true; });
        EXPECT_EQ(rows, c.visible) << c.name;
    }
}

TEST_F(TreeModels, VisibleRowsFollowExpansionDepthFirst) {
    auto m = model_of({{"r1", std::nullopt, ""},
                       {"c1", "r1", ""},
                       {"g", "c1", ""},
                       {"c2", "r1", ""},
                       {"r2", std::nullopt, ""}});
    m->build();
    struct Case {
        std::vector<std::string> expanded;
        std::vector<TreeRowItem> rows;
    };
    // Expanding "c1" alone shows nothing more, because its parent "r1" is collapsed. With both
    // expanded, "g" comes directly after "c1" and before its sibling "c2".
    const Case cases[] = {
        {{}, {{k("r1"), 0}, {k("r2"), 0}}},
        {{"r1"}, {{k("r1"), 0}, {k("c1"), 1}, {k("c2"), 1}, {k("r2"), 0}}},
        {{"c1"}, {{k("r1"), 0}, {k("r2"), 0}}},
        {{"r1", "c1"}, {{k("r1"), 0}, {k("c1"), 1}, {k("g"), 2}, {k("c2"), 1}, {k("r2"), 0}}},
    };
    for (const Case& c : cases) {
        std::vector<TreeRowItem> rows;
        // The predicate is given numeric keys, so each expanded name is converted before it is
        // compared.
        flatten_visible_rows(*m, std::nullopt, 0, rows, [&](std::uint64_t key) {
            for (const std::string& e : c.expanded) {
                if (k(e) == key) return true;
            }
            return false;
        });
        EXPECT_EQ(rows, c.rows) << c.expanded.size();
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
