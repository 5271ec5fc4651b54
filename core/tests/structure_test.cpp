#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"

namespace vesk_core::testing {
namespace {

using Structure = TreeTest;

std::vector<std::uint64_t> packed(std::initializer_list<NodeId> ids) {
    std::vector<std::uint64_t> out;
    for (NodeId id : ids) out.push_back(id.packed());
    return out;
}

TEST_F(Structure, InsertPastTheEndAppends) {
    const NodeId a = label("a");
    const NodeId b = label("b");
    tree().append_child(root(), a);
    tree().insert_child_at(root(), b, 99);
    EXPECT_EQ(tree().node(root())->children, (std::vector<NodeId>{a, b}));
    EXPECT_EQ(mock().child_nodes(root_view_), packed({a, b}));
}

TEST_F(Structure, WrapperPassesItsNativeLeavesThroughInOrder) {
    const NodeId first = label("first");
    tree().append_child(root(), first);
    const NodeId w = wrapper();
    const NodeId inner = wrapper();
    const NodeId l1 = label("1");
    const NodeId l2 = label("2");
    const NodeId l3 = label("3");
    tree().append_child(w, l1);
    tree().append_child(w, inner);
    tree().append_child(inner, l2);
    tree().append_child(w, l3);
    const NodeId last = label("last");
    tree().append_child(root(), last);
    mock().clear_calls();

    tree().insert_child_at(root(), w, 1);
    EXPECT_EQ(mock().count("attach_view"), 3u);
    EXPECT_EQ(mock().child_nodes(root_view_), packed({first, l1, l2, l3, last}));
}

TEST_F(Structure, InsertingBetweenSiblingsUnderAWrapperCountsOnlyPrecedingViews) {
    const NodeId w = wrapper();
    tree().append_child(root(), w);
    const NodeId a = label("a");
    const NodeId c = label("c");
    tree().append_child(w, a);
    tree().append_child(w, c);
    const NodeId b = label("b");
    tree().insert_child_at(w, b, 1);
    EXPECT_EQ(mock().child_nodes(root_view_), packed({a, b, c}));
}

// The views under a native parent follow the element tree's order of its
// native leaves, wherever a node is inserted: among views, between wrappers,
// inside a wrapper that is itself nested in a wrapper, and for an inserted
// wrapper carrying several leaves.
TEST_F(Structure, InsertedViewsTakeTheirPlaceAmongTheLeavesAtEveryPosition) {
    struct Case {
        bool nested;          // insert under the inner wrapper rather than the root
        bool insert_wrapper;  // insert a wrapper of two labels rather than one label
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        for (std::uint64_t at = 0; at <= 3; ++at) {
            SCOPED_TRACE(::testing::Message() << "nested " << c.nested << " wrapper " << c.insert_wrapper
                                              << " at " << at);
            // root: [x, outer{inner{y, empty2{}, z}, empty{}}, w]
            const NodeId x = label("x");
            const NodeId outer = wrapper();
            const NodeId inner = wrapper();
            const NodeId y = label("y");
            const NodeId empty2 = wrapper();
            const NodeId z = label("z");
            const NodeId empty = wrapper();
            const NodeId w = label("w");
            tree().append_child(root(), x);
            tree().append_child(root(), outer);
            tree().append_child(outer, inner);
            tree().append_child(inner, y);
            tree().append_child(inner, empty2);
            tree().append_child(inner, z);
            tree().append_child(outer, empty);
            tree().append_child(root(), w);

            const NodeId parent = c.nested ? inner : root();
            NodeId inserted = label("new");
            if (c.insert_wrapper) {
                inserted = wrapper();
                tree().append_child(inserted, label("n1"));
                tree().append_child(inserted, label("n2"));
            }
            tree().insert_child_at(parent, inserted, at);

            // The expected order: the native leaves of the element tree, in order.
            std::vector<std::uint64_t> expected;
            std::vector<NodeId> stack{root()};
            while (!stack.empty()) {
                const NodeId id = stack.back();
                stack.pop_back();
                const Node* n = tree().node(id);
                if (n->native_view && id != root()) {
                    expected.push_back(id.packed());
                    continue;
                }
                for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
            }
            ASSERT_EQ(expected.size(), c.insert_wrapper ? 6u : 5u);
            EXPECT_EQ(mock().child_nodes(root_view_), expected);
            for (NodeId top : std::vector<NodeId>(tree().node(root())->children)) tree().remove_node(top);
        }
    }
}

TEST_F(Structure, AttachingUnderADisabledSubtreeDisablesTheNewWidgets) {
    const NodeId group = wrapper();
    tree().append_child(root(), group);
    tree().set_enabled(group, false);
    const NodeId w = wrapper();
    const NodeId button = native("vesk.button", ButtonProps{"Go", true, false});
    const NodeId text = label("plain");
    tree().append_child(w, button);
    tree().append_child(w, text);
    mock().clear_calls();
    tree().append_child(group, w);
    EXPECT_FALSE(mock().widget(tree().native_view(button))->enabled);
    EXPECT_EQ(mock().calls_named("update_view").size(), 1u);  // labels have no enabled update
    EXPECT_FALSE(tree().widget_state(button)->enabled);
    EXPECT_TRUE(tree().node(button)->enabled);
}

// Whether a node's widget takes input as the toolkit would have it: its
// own widget and those of all its ancestors enabled (a disabled widget
// disables everything inside it).
bool takes_input(Tree& tree, MockToolkit& mock, NodeId node) {
    for (std::optional<NodeId> at = node; at && tree.node(*at); at = tree.node(*at)->parent.is_null()
                                                                          ? std::nullopt
                                                                          : std::optional<NodeId>(tree.node(*at)->parent)) {
        if (const ViewRef view = tree.native_view(*at); view && !mock.widget(view)->enabled) return false;
    }
    return true;
}

// A widget inside a group takes input exactly while no group around it is
// disabled, however the groups were disabled and enabled and wherever the
// widget was built or moved to. The widget is a plain box, which has no
// enabled state of its own to send it.
TEST_F(Structure, AWidgetTakesInputExactlyWhileNoGroupAroundItIsDisabled) {
    // Steps, in order: "outer-" / "inner-" disable a group and "outer+" /
    // "inner+" enable it; "box>inner" / "box>outer" build the box there;
    // "move>inner" / "move>outer" move it there.
    struct Case {
        const char* name;
        bool groups_have_widgets;  // both groups have a widget of their own
        std::vector<std::string_view> steps;
        bool expected;
    };
    const Case cases[] = {
        {"inner group enabled before the outer one", true, {"box>inner", "outer-", "inner-", "inner+", "outer+"}, true},
        {"inner group enabled while the outer one stays disabled", true, {"box>inner", "outer-", "inner-", "inner+"},
         false},
        {"widgetless groups, the inner one enabled first", false, {"box>inner", "outer-", "inner-", "inner+"}, false},
        {"widgetless groups, both enabled again", false, {"box>inner", "outer-", "inner-", "inner+", "outer+"}, true},
        {"built into a disabled widgetless group", false, {"inner-", "box>inner"}, false},
        {"built into a disabled widgetless group, enabled again", false, {"inner-", "box>inner", "inner+"}, true},
        {"moved out of a disabled widgetless group", false, {"box>inner", "inner-", "move>outer"}, true},
        {"moved into a disabled widgetless group", false, {"box>outer", "inner-", "move>inner"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NodeId outer = c.groups_have_widgets ? native("vesk.box") : wrapper();
        tree().append_child(root(), outer);
        const NodeId inner = c.groups_have_widgets ? native("vesk.box") : wrapper();
        tree().append_child(outer, inner);
        const NodeId box = native("vesk.box");
        for (std::string_view step : c.steps) {
            const NodeId group = step.ends_with("outer") || step.starts_with("outer") ? outer : inner;
            if (step.starts_with("box>"))
                tree().append_child(group, box);
            else if (step.starts_with("move>"))
                tree().move_node(box, group);
            else
                tree().set_enabled(group, step.ends_with('+'));
        }
        EXPECT_EQ(takes_input(tree(), mock(), box), c.expected);
        tree().remove_node(outer);
    }
}

TEST_F(Structure, MoveNodeRefusalsAndNoOps) {
    const NodeId a = wrapper();
    const NodeId b = wrapper();
    const NodeId a_child = label("x");
    tree().append_child(root(), a);
    tree().append_child(root(), b);
    tree().append_child(a, a_child);
    struct Case {
        const char* name;
        NodeId node;
        NodeId parent;
        bool answer;
    };
    const Case cases[] = {
        {"window root", root(), a, false},
        {"under own descendant", a, a_child, false},
        {"under itself", a, a, false},
        {"current parent", a_child, a, true},
        {"dead node", NodeId{77, 1}, b, false},
        {"dead parent", a, NodeId{77, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock().clear_calls();
        EXPECT_EQ(tree().move_node(c.node, c.parent), c.answer);
        EXPECT_EQ(mock().calls().size(), 0u);
    }
    EXPECT_EQ(tree().parent(a_child), a);
}

TEST_F(Structure, MoveNodeRehangsTheWidgetsAtTheEndOfTheNewParent) {
    const NodeId a = native("vesk.container");
    const NodeId b = native("vesk.container");
    tree().append_child(root(), a);
    tree().append_child(root(), b);
    const NodeId x = label("x");
    const NodeId b1 = label("b1");
    tree().append_child(a, x);
    tree().append_child(b, b1);
    EXPECT_TRUE(tree().move_node(x, b));
    EXPECT_EQ(tree().parent(x), b);
    EXPECT_TRUE(mock().child_nodes(tree().native_view(a)).empty());
    EXPECT_EQ(mock().child_nodes(tree().native_view(b)), packed({b1, x}));
    EXPECT_EQ(tree().child_count(a), 0u);
}

// A node built but not yet hung anywhere has no container to leave: moving
// it only attaches it. Its widget was never in the window's container, and
// the views counted there (by which a later append finds its place) stay as
// they are.
TEST_F(Structure, MovingANodeNotYetAttachedOnlyAttachesIt) {
    const NodeId a = label("a");
    const NodeId box = native("vesk.box");
    tree().append_child(root(), a);
    tree().append_child(root(), box);
    const NodeId loose = label("loose");
    mock().clear_calls();
    EXPECT_TRUE(tree().move_node(loose, box));
    for (const MockCall& call : mock().calls()) EXPECT_NE(call.op, "detach_view");
    EXPECT_EQ(mock().child_nodes(tree().native_view(box)), packed({loose}));
    const NodeId last = label("last");
    tree().append_child(root(), last);
    EXPECT_EQ(mock().child_nodes(root_view_), packed({a, box, last}));
}

// A container filled row by row (a feed, a long form) is built in time in
// proportion to its rows: an appended row's views go after those before it
// without these being counted again. Rows are single labels or wrappers of
// two labels; rows removed from the front and the middle, and a row inserted
// mid-way, come between the appends, and each appended view is given the
// position it lands at (the mock would put a view given a position past the
// end there too, so the recorded position is checked).
TEST_F(Structure, AppendedRowsArePlacedWithoutCountingTheViewsBeforeThem) {
    constexpr int kRows = 3000;
    const NodeId first = label("first");
    tree().append_child(root(), first);
    const NodeId column = wrapper();
    tree().append_child(root(), column);
    std::vector<NodeId> rows;
    std::uint64_t appended_views = 0;
    std::size_t shown = 1;  // views under the root: `first` and the rows'
    auto views_of = [&](NodeId row) -> std::size_t {
        return tree().native_view(row) ? 1 : tree().node(row)->children.size();
    };
    auto append_row = [&](int i) {
        mock().clear_calls();
        NodeId row = label("row");
        std::vector<NodeId> views{row};
        if (i % 2 == 1) {
            row = wrapper();
            views = {label("a"), label("b")};
            for (NodeId v : views) tree().append_child(row, v);
        }
        tree().append_child(column, row);
        rows.push_back(row);
        const auto attaches = mock().calls_named("attach_view");
        ASSERT_EQ(attaches.size(), views.size()) << "row " << i;
        for (std::size_t k = 0; k < views.size(); ++k) {
            EXPECT_EQ(attaches[k].detail, std::to_string(shown + k)) << "row " << i << " view " << k;
        }
        appended_views += views.size();
        shown += views.size();
    };
    const std::uint64_t before = tree().native_position_steps();
    for (int i = 0; i < kRows; ++i) append_row(i);
    EXPECT_LE(tree().native_position_steps() - before, 4u * appended_views);

    for (const NodeId row : {rows[0], rows[1], rows[2], rows[3], rows[kRows / 2]}) {
        shown -= views_of(row);
        tree().remove_node(row);
    }
    const NodeId inserted = label("inserted");
    tree().insert_child_at(column, inserted, 100);
    ++shown;
    ASSERT_EQ(mock().child_nodes(root_view_).size(), shown);
    for (int i = kRows; i < kRows + 50; ++i) append_row(i);

    std::vector<std::uint64_t> expected = packed({first});
    for (NodeId row : tree().node(column)->children) {
        if (tree().native_view(row)) {
            expected.push_back(row.packed());
        } else {
            for (NodeId v : tree().node(row)->children) expected.push_back(v.packed());
        }
    }
    EXPECT_EQ(mock().child_nodes(root_view_), expected);
}

TEST_F(Structure, RemovalPurgesTheSubtreeButKeepsMountedIds) {
    const NodeId w = wrapper();
    const NodeId inner = native("vesk.container");
    const NodeId leaf = label("leaf");
    tree().append_child(root(), w);
    tree().append_child(w, inner);
    tree().append_child(inner, leaf);
    tree().set_element_id(leaf, "leaf:1");
    tree().add_handler(leaf, handler([](const NodeEvent&) {}));
    tree().link_nodes(w, inner);
    tree().record_gesture(leaf, GestureKind::Tap);
    mock().clear_calls();

    tree().remove_node(w);
    for (NodeId id : {w, inner, leaf}) EXPECT_FALSE(tree().contains(id));
    EXPECT_TRUE(tree().handlers(leaf).empty());
    EXPECT_EQ(tree().resolve_alias(w), w);
    EXPECT_FALSE(tree().first_with_gesture({leaf}, GestureKind::Tap));
    EXPECT_EQ(tree().mounted_id_names(), std::vector<std::string>{"leaf"});
    // Only the top native view is detached now; teardown waits for layout.
    EXPECT_EQ(mock().count("detach_view"), 1u);
    EXPECT_EQ(mock().count("remove_view"), 0u);
    EXPECT_EQ(tree().retired_view_count(), 2u);
    layout_now();
    EXPECT_EQ(mock().count("teardown_custom_view"), 2u);
    EXPECT_EQ(mock().count("remove_view"), 2u);
    EXPECT_TRUE(mock().widget(tree().native_view(root()))->children.empty());
}

TEST_F(Structure, ListCellWidgetIsReleasedAtOnce) {
    const NodeId cell = native("vesk.list_cell");
    std::weak_ptr<View> view = tree().native_view(cell);
    tree().remove_node(cell);
    EXPECT_EQ(tree().retired_view_count(), 0u);
    EXPECT_TRUE(view.expired());
}

class FakeCells final : public CellHost {
public:
    std::vector<Cell> list;
    std::vector<Cell> cells() const override { return list; }
};

TEST_F(Structure, RemovingAListDisposesEveryCellOwnerAndRemovesTheCells) {
    std::vector<OwnerKey> disposed;
    core_state().reactive.dispose_owner = [&](OwnerKey k) { disposed.push_back(k); };
    const NodeId list = native("vesk.list");
    tree().append_child(root(), list);
    auto cells = std::make_shared<FakeCells>();
    const NodeId c1 = native("vesk.list_cell");
    const NodeId c2 = native("vesk.list_cell");
    const NodeId content = label("in cell");
    tree().append_child(c2, content);
    cells->list = {{OwnerKey{1, 5}, c1, nullptr, false, 0}, {OwnerKey{1, 6}, c2, nullptr, false, 0}};
    tree().set_list_host(list, cells);
    tree().note_cell_root(list, c1);
    tree().note_cell_root(list, c2);
    EXPECT_EQ(tree().owning_list(c2), list);

    tree().remove_node(list);
    EXPECT_EQ(disposed, (std::vector<OwnerKey>{{1, 5}, {1, 6}}));
    for (NodeId id : {list, c1, c2, content}) EXPECT_FALSE(tree().contains(id));
    EXPECT_FALSE(tree().owning_list(c2));
}

// set_children must never put a node under two parents.
TEST_F(Structure, SetChildrenTakesOnlyAReorderingOfTheCurrentChildren) {
    const NodeId p = wrapper();
    const NodeId other = wrapper();
    tree().append_child(root(), p);
    tree().append_child(root(), other);
    const NodeId a = label("a");
    const NodeId b = label("b");
    const NodeId c = label("c");
    for (NodeId id : {a, b, c}) tree().append_child(p, id);
    const NodeId foreign = label("f");
    tree().append_child(other, foreign);
    const NodeId dead = label("dead");
    tree().remove_node(dead);

    struct Case {
        const char* name;
        std::vector<NodeId> given;
        std::vector<NodeId> expected;
    };
    const Case cases[] = {
        {"reorder", {c, a, b}, {c, a, b}},
        {"repeated ids dropped", {b, b, a, c}, {b, a, c}},
        {"dead id dropped", {dead, a, b, c}, {a, b, c}},
        {"foreign child dropped", {foreign, c, b, a}, {c, b, a}},
        {"omitted child kept at the end", {c, b}, {c, b, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tree().set_children(p, {a, b, c});
        tree().set_children(p, k.given);
        EXPECT_EQ(tree().node(p)->children, k.expected);
    }
    EXPECT_EQ(tree().parent(foreign), other);
    EXPECT_EQ(tree().node(other)->children, std::vector<NodeId>{foreign});
    // Widgets keep their order: only the element tree is reordered.
    EXPECT_EQ(mock().child_nodes(root_view_), packed({a, b, c, foreign}));
    tree().remove_node(p);
    for (NodeId id : {a, b, c}) EXPECT_FALSE(tree().contains(id));
}

TEST_F(Structure, SetChildrenWithTheSameListHasNoEffect) {
    const NodeId p = wrapper();
    tree().append_child(root(), p);
    const NodeId a = label("a");
    tree().append_child(p, a);
    layout_now();
    tree().set_children(p, {a});
    EXPECT_FALSE(tree().needs_layout_flag());
    tree().set_children(NodeId{99, 1}, {});
    EXPECT_TRUE(tree().needs_layout_flag());
}

TEST_F(Structure, BrokenInvariantsAreFatalWithTheirMessages) {
    const NodeId leaf = label("l");
    const NodeId orphan = wrapper();
    struct Case {
        const char* name;
        std::function<void()> op;
        const char* message;
    };
    const Case cases[] = {
        {"dead parent", [&] { tree().append_child(NodeId{50, 1}, leaf); }, "attach to missing parent"},
        {"dead child", [&] { tree().append_child(root(), NodeId{50, 1}); }, "attach missing child"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.op();
            ADD_FAILURE() << "no fatal error";
        } catch (const vesk_process::FatalError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The main root without a view cannot host native descendants.
    tree().append_child(root(), orphan);
    Node* r = tree().node(root());
    r->native_view.reset();
    try {
        tree().append_child(orphan, leaf);
        ADD_FAILURE() << "no fatal error";
    } catch (const vesk_process::FatalError& e) {
        EXPECT_STREQ(e.what(), "native ancestor");
    }
}

// A piece that appends a node it has removed meanwhile (here one whose slot a
// new node has taken) is refused, and the container keeps no dead child:
// one would be counted and answered as the first child for ever, so a
// region cleared child by child, as replaced content is, would never end.
TEST_F(Structure, AttachingARemovedNodeIsFatalAndLeavesNoDeadChild) {
    const NodeId region = wrapper();
    tree().append_child(root(), region);
    const NodeId removed = label("old");
    tree().append_child(region, removed);
    tree().remove_node(removed);
    const NodeId reused = label("new");
    ASSERT_EQ(reused.index, removed.index);
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "insert");
        try {
            if (append) {
                tree_append_child(region, removed);
            } else {
                with_tree([&](ElementTree& t) { t.insert_child_at(region, removed, 0); });
            }
            ADD_FAILURE() << "no fatal error";
        } catch (const vesk_process::FatalError& e) {
            EXPECT_STREQ(e.what(), "attach missing child");
        }
        EXPECT_EQ(tree_child_count(region), 0u);
        EXPECT_EQ(tree_first_child(region), std::nullopt);
    }
    EXPECT_FALSE(tree_parent(reused).has_value());
    // Cleared as a region clears its content; bounded here so that a dead
    // child fails the test instead of hanging it.
    const NodeId kept = label("kept");
    tree_append_child(region, kept);
    for (int round = 0; round < 4 && tree_child_count(region) > 0; ++round) {
        if (const std::optional<NodeId> first = tree_first_child(region)) tree_remove_node(*first);
    }
    EXPECT_EQ(tree_child_count(region), 0u);
    EXPECT_FALSE(tree_contains(kept));
}

// A node hung under itself or its own subtree would close a loop of parents
// that every walk up the tree follows for ever; one hung under a second
// parent, or twice under its own, would be listed twice while its widget
// stays where it was, so that removing one parent kills it under the other.
// Each attach is refused before it changes anything.
TEST_F(Structure, AttachingANodeIntoALoopOrUnderASecondParentIsFatalAndChangesNothing) {
    const NodeId outer = wrapper();
    const NodeId inner = wrapper();
    const NodeId leaf = label("l");
    const NodeId other = native("vesk.box");
    tree().append_child(root(), outer);
    tree().append_child(outer, inner);
    tree().append_child(inner, leaf);
    tree().append_child(root(), other);
    const NodeId main = root();
    constexpr const char* kLoop = "attach of a node under itself or its own descendant";
    constexpr const char* kHasParent = "attach of a node that already has a parent (move it with move_node)";
    struct Case {
        const char* name;
        NodeId parent;
        NodeId child;
        const char* message;
    };
    const Case cases[] = {
        {"under itself", outer, outer, kLoop},
        {"under its child", inner, outer, kLoop},
        {"under a widget deeper down", leaf, outer, kLoop},
        {"the main root under its grandchild", inner, main, kLoop},
        {"a widget under a second parent", other, leaf, kHasParent},
        {"a group under a second parent", other, inner, kHasParent},
        {"a widget twice under its parent", inner, leaf, kHasParent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool append : {false, true}) {
            try {
                if (append) {
                    tree().append_child(c.parent, c.child);
                } else {
                    tree().insert_child_at(c.parent, c.child, 0);
                }
                ADD_FAILURE() << "no fatal error";
            } catch (const vesk_process::FatalError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(tree().node(main)->children, (std::vector<NodeId>{outer, other}));
        EXPECT_EQ(tree().node(outer)->children, std::vector<NodeId>{inner});
        EXPECT_EQ(tree().node(inner)->children, std::vector<NodeId>{leaf});
        EXPECT_TRUE(tree().node(leaf)->children.empty());
        EXPECT_TRUE(tree().node(other)->children.empty());
        EXPECT_EQ(tree().node(outer)->parent, main);
        EXPECT_EQ(tree().node(leaf)->parent, inner);
        EXPECT_TRUE(tree().node(main)->parent.is_null());
    }
    EXPECT_EQ(mock().child_nodes(root_view_), packed({leaf, other}));
    EXPECT_TRUE(mock().child_nodes(tree().native_view(other)).empty());
    // Moving is the way to a second parent, and the node is then listed once.
    EXPECT_TRUE(tree().move_node(leaf, other));
    EXPECT_EQ(tree().node(other)->children, std::vector<NodeId>{leaf});
    EXPECT_TRUE(tree().node(inner)->children.empty());
    EXPECT_EQ(mock().child_nodes(tree().native_view(other)), packed({leaf}));
    tree().remove_node(outer);
    EXPECT_TRUE(tree().contains(leaf));
    EXPECT_EQ(tree().node(main)->children, std::vector<NodeId>{other});
}

}  // namespace
}  // namespace vesk_core::testing
