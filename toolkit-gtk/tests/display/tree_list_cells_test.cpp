// Tree lists through the element tree on GTK: the cells the tree keeps for
// the native rows follow the rows the view shows, however often they reload,
// and a reload leaves the keyboard focus on the row that had it.

#include <algorithm>
#include <memory>
#include <optional>

#include <gdk/gdkkeysyms.h>

#include "container_support.h"
#include "synthetic_input.h"
#include "tree_support.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree_driver/tree_list.h"
#include "vesk/reactive/owner.h"
#include "vesk/toolkit_gtk/list_views.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Drives a native tree list through the element tree and compares the tree's own records with what
// GTK shows. Callbacks in a TreeListConfig supply the keys, the children and the row content, and
// registering the config on a node is what produces rows. A reload counts as done once the list
// view carries a different selection model, so the old model pointer is taken before the reload is
// asked for. One test counts cells, nodes and live owners over repeated reloads, the other follows
// the focused row's key through real key presses.
class TreeListCells : public ElementTreeTest {
protected:
    // A node without a host counts as zero cells, so a test can poll this before any row exists.
    // The cast needs the installed tree to be the concrete Tree and throws std::bad_cast
    // otherwise.
    static std::size_t cells_of(NodeId node) {
        return with_tree([&](ElementTree& t) {
            auto& tree = dynamic_cast<Tree&>(t);
            auto it = tree.tree_list_hosts().find(node);
            return it == tree.tree_list_hosts().end() ? std::size_t{0} : it->second->cells().size();
        });
    }
    static std::size_t nodes() {
        return with_tree([&](ElementTree& t) { return dynamic_cast<Tree&>(t).node_count(); });
    }
};

TEST_F(TreeListCells, ReloadsDoNotPileUpCells) {
    const NodeId node = native("vesk.tree", TreeProps{});
    TreeListConfig config;
    config.child_count = [](std::optional<TreeKey> parent) -> std::uint64_t { return parent ? 0 : 40; };
    config.child_at = [](std::optional<TreeKey> parent, std::uint64_t index) -> std::optional<TreeKey> {
        if (parent) return std::nullopt;
        // Roots get the keys 100 to 139: index 39 gives 139.
        return 100 + index;
    };
    config.has_children = [](TreeKey) { return false; };
    std::vector<vesk_reactive::OwnerKey> owners;
    config.build_row = [&](TreeKey, NodeId) {
        owners.push_back(vesk_reactive::Owner::create());
        return RowContent{owners.back(), [](std::uint64_t) {}};
    };
    tree_register_tree(node, std::move(config));
    GtkWidget* view = widget(node);
    gtk_widget_set_size_request(view, 200, 300);
    SizedWindow window(widget(root_), 200, 300);
    // Cells come only while the main loop runs. The extra 80 ms lets the count settle, because it
    // becomes the ceiling for each reload below.
    ASSERT_TRUE(iterate_until([&] { return cells_of(node) > 0; }));
    iterate_for(std::chrono::milliseconds(80));
    const std::size_t shown = cells_of(node);
    const std::size_t before = nodes();
    auto alive = [&] {
        return std::count_if(owners.begin(), owners.end(),
                             [](vesk_reactive::OwnerKey o) { return vesk_reactive::Owner::is_alive(o); });
    };
    for (int reload = 0; reload < 5; ++reload) {
        GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view_of(view)));
        tree_reload_tree(node);
        ASSERT_TRUE(iterate_until([&] { return gtk_list_view_get_model(GTK_LIST_VIEW(list_view_of(view))) != model; }));
        iterate_for(std::chrono::milliseconds(80));
        // Fewer cells than at first are fine, growth is not. With 20 cells shown, a reload that
        // kept its old ones would reach 40 in the first round.
        EXPECT_LE(cells_of(node), shown) << "reload " << reload;
        EXPECT_LE(nodes(), before) << "reload " << reload;
        // The vector keeps each owner ever created, so only disposal lowers this number. It
        // catches rows whose cell went away while their owner lived on.
        EXPECT_LE(static_cast<std::size_t>(alive()), shown) << "reload " << reload;
    }
}

// The person moves down the rows with the keys; the items change (the same
// rows again, then one more above): the focus stays on the person's row and
// the next key moves on from there, not from the top.
TEST_F(TreeListCells, AReloadLeavesTheFocusOnItsRow) {
    const NodeId node = native("vesk.tree", TreeProps{});
    // 10, 11 (110, 111), and 9 above them once added.
    auto roots = std::make_shared<std::vector<TreeKey>>(std::vector<TreeKey>{10, 11});
    TreeListConfig config;
    // The callbacks hold the same shared vector as the test, so assigning *roots later changes
    // what the registered config answers at the next reload.
    config.child_count = [roots](std::optional<TreeKey> parent) -> std::uint64_t {
        if (!parent) return roots->size();
        return *parent == 11 ? 2 : 0;
    };
    config.child_at = [roots](std::optional<TreeKey> parent, std::uint64_t index) -> std::optional<TreeKey> {
        if (!parent) return (*roots)[index];
        // Children of 11 are 11 * 10 + 0 = 110 and 11 * 10 + 1 = 111.
        return *parent * 10 + index;
    };
    config.has_children = [](TreeKey key) { return key == 11; };
    config.build_row = [](TreeKey, NodeId) { return RowContent{vesk_reactive::Owner::create(), [](std::uint64_t) {}}; };
    tree_register_tree(node, std::move(config));
    GtkWidget* view = widget(node);
    gtk_widget_set_size_request(view, 200, 300);
    // Unparenting drops the parent's reference, so this one keeps the view alive until it sits in
    // the new window. It is released at the end of the test.
    g_object_ref(view);
    gtk_widget_unparent(view);
    GtkWindow* window = show_in_window(view);
    ASSERT_NE(window, nullptr);
    GtkWidget* list_view = list_view_of(view);
    auto rows = [&] {
        GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
        return model != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(model)) : 0u;
    };
    // The focused row's key; -1 when the focus is on no row.
    auto focused = [&]() -> long {
        // Climbs from the focused widget to the nearest expander, so focus on the expander itself
        // or on something inside it both count.
        for (GtkWidget* w = gtk_root_get_focus(GTK_ROOT(window)); w != nullptr; w = gtk_widget_get_parent(w)) {
            if (!GTK_IS_TREE_EXPANDER(w)) continue;
            GtkTreeListRow* row = gtk_tree_expander_get_list_row(GTK_TREE_EXPANDER(w));
            if (row == nullptr) return -1;
            // The item arrives with a reference of its own and owns the string, so the key is
            // parsed before the unref.
            auto* item = GTK_STRING_OBJECT(gtk_tree_list_row_get_item(row));
            const long key = std::stol(gtk_string_object_get_string(item));
            g_object_unref(item);
            return key;
        }
        return -1;
    };
    // Expanding 11 turns the two roots into four rows: 10, 11, 110, 111. The click lands on 10,
    // and three Downs then pass 11 and 110 to reach 111.
    tree_set_tree_row_expanded(node, 11, true);
    ASSERT_TRUE(iterate_until([&] { return rows() == 4; }));
    settle();
    ASSERT_TRUE(click(list_view, 1, 100, 5));  // the first row
    settle();
    press_key(GDK_KEY_Down);
    press_key(GDK_KEY_Down);
    press_key(GDK_KEY_Down);
    settle();
    ASSERT_EQ(focused(), 111);

    struct Reload {
        const char* name;
        std::vector<TreeKey> roots;
        long above;  // the row Up reaches from 111
    };
    const Reload reloads[] = {
        {"the same rows", {10, 11}, 110},
        {"a row added above", {9, 10, 11}, 110},
    };
    for (const Reload& r : reloads) {
        SCOPED_TRACE(r.name);
        *roots = r.roots;
        GtkSelectionModel* before = gtk_list_view_get_model(GTK_LIST_VIEW(list_view));
        tree_reload_tree(node);
        ASSERT_TRUE(iterate_until([&] { return gtk_list_view_get_model(GTK_LIST_VIEW(list_view)) != before; }));
        // Roots plus the two children of 11, so 4 rows and then 5. The count is reached only if 11
        // stays expanded across the reload.
        ASSERT_TRUE(iterate_until([&] { return rows() == r.roots.size() + 2; }));
        iterate_for(std::chrono::milliseconds(80));
        settle();
        EXPECT_EQ(focused(), 111);
        // Up and Down show that key navigation also continues from 111, and they bring the focus
        // back there for the next case.
        press_key(GDK_KEY_Up);
        settle();
        EXPECT_EQ(focused(), r.above);
        press_key(GDK_KEY_Down);
        settle();
        ASSERT_EQ(focused(), 111);
    }
    close_window(window);
    g_object_unref(view);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
