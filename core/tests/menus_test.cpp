// Menus through the tree and the widget rebuilds.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/toolbar/toolbar_item.h"
#include "vesk/core/toolkit/text_input_options.h"
#include "vesk/core/tree/service_functions.h"

namespace vesk_core::testing {
namespace {

// Only the label and the optional id are filled in; the other fields of the item keep their
// defaults.
MenuItem item(std::string label, std::optional<std::string> id = std::nullopt) {
    MenuItem::Item e;
    e.label = std::move(label);
    e.id = std::move(id);
    return MenuItem{e};
}

// An entry that is not a plain item, such as a submenu, yields an empty string instead of being
// skipped. The result therefore has one label per entry in the same order, and {Copy, submenu}
// reads as {"Copy", ""}.
std::vector<std::string> labels(const std::vector<MenuItem>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.item() ? e.item()->label : "");
    return out;
}

class MenuTest : public TreeTest {};

// An action goes to the node's own widget only (no walk into a single
// child), carrying the item id and the code the backend switches on.
TEST_F(MenuTest, ToolbarItemUpdatesReachOnlyANodesOwnWidget) {
    const NodeId bar = label("bar");
    // The wrapper has no widget of its own but holds one child that does. With that shape a walk
    // into a single child would find a widget, so the refusal further down shows that no walk
    // takes place.
    const NodeId box = wrapper();
    tree().append_child(root(), bar);
    tree().append_child(root(), box);
    tree().append_child(box, label("inside"));
    struct Case {
        const char* name;
        ToolbarItemUpdate::Change change;
        std::uint64_t code;
    };
    const Case cases[] = {
        {"focus", ToolbarItemUpdate::Focus{}, 0},
        {"text", ToolbarItemUpdate::SetText{"rome"}, 1},
        {"on", ToolbarItemUpdate::SetOn{true}, 2},
        {"selected", ToolbarItemUpdate::SetSelected{2}, 3},
        {"enabled", ToolbarItemUpdate::SetEnabled{false}, 4},
        {"search list", ToolbarItemUpdate::SetSearchList{{"rome", "oslo"}}, 5},
        {"label", ToolbarItemUpdate::SetLabel{"Find", std::string("Find a trip")}, 6},
        {"placeholder", ToolbarItemUpdate::SetPlaceholder{"Where to?"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared in every round so that the size check below counts this case's call alone.
        mock().clear_calls();
        const ToolbarItemUpdate action{"search", c.change};
        EXPECT_TRUE(tree_perform_action(bar, action));
        const auto calls = mock().calls_named("perform_action");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].widget, MockToolkit::id_of(tree().native_view(bar)));
        EXPECT_EQ(calls[0].other, c.code);
        EXPECT_EQ(calls[0].detail, "search");
    }
    mock().clear_calls();
    const ToolbarItemUpdate focus{"search", ToolbarItemUpdate::Focus{}};
    // Both refusals, for the node without a widget and for the removed one, must happen before the
    // backend is reached. The call count of 0 at the end covers the two together.
    EXPECT_FALSE(tree_perform_action(box, focus));
    tree().remove_node(bar);
    EXPECT_FALSE(tree_perform_action(bar, focus));
    EXPECT_EQ(mock().count("perform_action"), 0u);
}

TEST_F(MenuTest, AContextMenuOnAViewlessContainerGoesToItsFirstNativeChild) {
    const NodeId box = wrapper();
    const NodeId child = label("x");
    tree().append_child(root(), box);
    tree().append_child(box, child);
    MenuItem::Submenu sub;
    // The id sits one level down, inside a submenu, so finding its name among the mounted names
    // later shows that entries are searched recursively.
    sub.entries = {item("Deep", std::string("menu-deep:1"))};
    tree().context_menu(box, {item("Copy", std::string("copy")), MenuItem{sub}});
    ASSERT_EQ(mock().count("set_context_menu"), 1u);
    // The backend call carries the child's packed id although the menu was set on the box.
    EXPECT_EQ(mock().calls_named("set_context_menu")[0].other, child.packed());
    // The menu can be looked up from the node it was set on as well as from the child whose widget
    // received it.
    for (NodeId n : {box, child}) {
        auto menu = tree().menu_for(n);
        ASSERT_TRUE(menu);
        EXPECT_EQ(labels((*menu)(Point{})), (std::vector<std::string>{"Copy", ""}));
        // A fixed menu is asked for its entries at each opening, so building them must not use
        // them up: two calls have to give equal lists.
        EXPECT_EQ(labels((*menu)(Point{})), labels((*menu)(Point{})));
    }
    // Ids are recorded without the part from the colon on, so "menu-deep:1" is found as
    // "menu-deep", while "copy" has no colon and stays whole.
    const auto names = tree().mounted_id_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "menu-deep"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "copy"), names.end());

    // A builder replaces the fixed menu.
    tree().context_menu_fn(box, [](Point) { return std::vector<MenuItem>{item("Built")}; });
    // The builder was set on the box but is read through the child, so the replacement has to
    // reach both lookups.
    EXPECT_EQ(labels((*tree().menu_for(child))(Point{})), (std::vector<std::string>{"Built"}));
}

TEST_F(MenuTest, AMenuOnASubtreeWithoutViewsIsDropped) {
    // This wrapper gets no children, hence there is no native view below it that could carry a
    // menu.
    const NodeId empty = wrapper();
    tree().context_menu(empty, {item("A")});
    tree().context_menu_fn(empty, [](Point) { return std::vector<MenuItem>{}; });
    const auto records = records_for("vesk_core::tree");
    // Each of the two setters logs its own warning, in call order, and neither leaves a menu
    // behind for the lookup at the end.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "context_menu on a subtree with no native view — menu dropped");
    EXPECT_EQ(records[1].message, "context_menu_fn on a subtree with no native view — menu dropped");
    EXPECT_FALSE(tree().menu_for(empty));
}

TEST_F(MenuTest, ButtonMenusComeBeforeContextMenusNearestFirst) {
    const NodeId row = native("vesk.row");
    const NodeId button = native("vesk.button");
    // The icon has no menu of its own. Its lookup climbs to the button, which has a context menu
    // and a button menu, and the button menu wins. The row's context menu is farther away and is
    // not reached.
    const NodeId icon = label("i");
    tree().append_child(root(), row);
    tree().append_child(row, button);
    tree().append_child(button, icon);
    tree().context_menu(row, {item("Row")});
    tree().context_menu(button, {item("Context")});
    tree().set_button_menu(button, [](Point) { return std::vector<MenuItem>{item("Button")}; });
    EXPECT_EQ(labels((*tree().menu_for(icon))(Point{})), (std::vector<std::string>{"Button"}));
    EXPECT_EQ(labels((*tree().menu_for(row))(Point{})), (std::vector<std::string>{"Row"}));
    // The search goes upwards and not down: the root has menus below it but none on itself, so it
    // finds nothing.
    EXPECT_FALSE(tree().menu_for(root()));
}

// The tree hands the toolbar's diff on unchanged and records the placed
// items' ids as mounted names; a node without a view takes nothing.
TEST_F(MenuTest, HeaderOpsReachTheBackendUnchanged) {
    const NodeId bar = native("vesk.header");
    ToolbarItem save;
    save.id = "save_button";
    ToolbarItem find;
    find.id = "city_search:rome";
    // One removal and two placements with their indexes. The backend must receive the list equal
    // to this one, in the same order.
    const std::vector<HeaderOp> ops = {HeaderOp{HeaderOp::Remove{"old"}}, HeaderOp{HeaderOp::Put{save, 0}},
                                       HeaderOp{HeaderOp::Put{find, 1}}};
    EXPECT_TRUE(tree().set_header_items(bar, ops));
    EXPECT_EQ(mock().last_header_ops(), ops);
    const auto names = tree().mounted_id_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "save_button"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "city_search"), names.end());
    // The removed item's id appears in the operations too, but just the ids of placed items become
    // mounted names.
    EXPECT_EQ(std::find(names.begin(), names.end(), "old"), names.end());
    mock().clear_calls();
    EXPECT_FALSE(tree().set_header_items(wrapper(), ops));
    EXPECT_EQ(mock().count("set_header_items"), 0u);
}

TEST_F(MenuTest, RebuildsKeepTheTooltipAndWarnAfterATweak) {
    // With this switch on, a change such as `set_selectable` makes the mock replace the widget, so
    // the tree has to carry state over to a new view.
    mock().set_rebuilds_widgets(true);
    const NodeId plain = label("p");
    tree().append_child(root(), plain);
    tree().set_tooltip(plain, "hint");
    // Kept from before the change, because the comparison below is what shows that a different
    // view now stands in for the node.
    const ViewRef before = tree().native_view(plain);
    tree().set_selectable(plain, true);
    EXPECT_NE(tree().native_view(plain), before);
    EXPECT_EQ(mock().widget(tree().native_view(plain))->tooltip, "hint");
    // A rebuild alone is silent. The warning needs a widget that was marked as tweaked first.
    EXPECT_TRUE(records_for("vesk_core::tree").empty());

    tree().mark_tweaked(plain);
    tree().set_selectable(plain, false);
    auto records = records_for("vesk_core::tree");
    // `records_for` hands out what was logged since it was last asked, so this check and the one
    // at the end can each expect exactly one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "`.selectable()` rebuilt this widget as a different native class, discarding an earlier tweak's "
              "changes — apply `.selectable()` BEFORE the tweak so it runs against the widget that ships "
              "(docs/tweaks.md).");

    const NodeId field = native("vesk.text_field");
    tree().append_child(root(), field);
    // The frame is set by hand to stand for an earlier layout pass. The rebuild must forget it and
    // raise the layout flag, since the new widget has not been placed yet.
    tree().node(field)->frame = Rect{0, 0, 100, 20};  // placed
    tree().mark_tweaked(field);
    tree().set_secure(field, TextInputOptions{true, {}});
    EXPECT_FALSE(tree().frame(field));
    EXPECT_TRUE(tree().needs_layout_flag());
    records = records_for("vesk_core::tree");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message,
              "a text field's `.secure()` rebuilt this widget as a different native class, discarding an earlier "
              "tweak's changes (docs/tweaks.md).");
}

}  // namespace
}  // namespace vesk_core::testing
