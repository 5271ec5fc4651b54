// Tree lists through the element tree on GTK: the cells the tree keeps for
// the native rows follow the rows the view shows, however often they reload.

#include <algorithm>
#include <memory>
#include <optional>

#include "container_support.h"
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

class TreeListCells : public ElementTreeTest {
protected:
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
        EXPECT_LE(cells_of(node), shown) << "reload " << reload;
        EXPECT_LE(nodes(), before) << "reload " << reload;
        EXPECT_LE(static_cast<std::size_t>(alive()), shown) << "reload " << reload;
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
