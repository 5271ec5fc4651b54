// The application menu bar: the backend shows the entries and the menu
// model automation searches holds the same bar.

#include <gtest/gtest.h>

#include "tree_test_support.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/menu/menus.h"

namespace vesk_core::testing {
namespace {

MenuItem file_menu(std::string item_label, std::string id) {
    MenuItem::Item open;
    open.label = std::move(item_label);
    open.id = std::move(id);
    open.action = 7;
    return MenuItem(MenuItem::Submenu{"File", {MenuItem(open)}, std::nullopt});
}

class AppMenuTest : public TreeTest {};

TEST_F(AppMenuTest, TheBarReachesTheBackendAndTheMenuModel) {
    EXPECT_TRUE(app_menu_items().empty());
    const std::vector<MenuItem> first{file_menu("Open", "menu-open")};
    set_app_menu_items(first);
    EXPECT_EQ(mock().count("set_app_menu"), 1u);
    // The model is the composed bar, standard menus included, as shown.
    EXPECT_EQ(app_menu_items(), compose_menu_bar(MenuLayout::Layout1, first));
    const std::vector<std::string> mounted = tree().mounted_id_names();
    EXPECT_NE(std::find(mounted.begin(), mounted.end(), "menu-open"), mounted.end());

    // A later bar replaces the model; an empty one leaves only what the
    // composition adds of its own.
    const std::vector<MenuItem> second{file_menu("Close", "menu-close")};
    set_app_menu_items(second);
    EXPECT_EQ(app_menu_items(), compose_menu_bar(MenuLayout::Layout1, second));
    set_app_menu_items({});
    EXPECT_EQ(app_menu_items(), compose_menu_bar(MenuLayout::Layout1, {}));
    EXPECT_EQ(mock().count("set_app_menu"), 3u);
}

}  // namespace
}  // namespace vesk_core::testing
