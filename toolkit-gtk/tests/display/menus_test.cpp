// Menus: the model's sections, standard items and actions, context menus
// (fixed and built on demand) and the rows of a navigation menu.
#include "container_support.h"
#include "synthetic_input.h"
#include "../../src/lib/navigation_ops.h"
#include "../../src/lib/toolkit_state.h"
#include "vesk/core/menu/menu_item.h"
#include "vesk/core/menu/menus.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/toolkit_gtk/menus.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk::testing {
namespace {

using vesk_core::MenuItem;
using vesk_core::MenuRole;

MenuItem item(std::string label, std::uint64_t action = 0) {
    MenuItem::Item i;
    i.label = std::move(label);
    i.action = action;
    return MenuItem(std::move(i));
}

MenuItem role(MenuRole r) {
    MenuItem::Item i;
    i.role = r;
    return MenuItem(std::move(i));
}

std::string attribute(GMenuModel* model, int index, const char* name) {
    gchar* value = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, name, "s", &value)) return "";
    std::string out = value;
    g_free(value);
    return out;
}

GMenuModel* section(GMenuModel* menu, int index) { return g_menu_model_get_item_link(menu, index, G_MENU_LINK_SECTION); }

class Menus : public BackendTest {};

TEST_F(Menus, SeparatorsLeaveNoEmptySections) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* menu = build_menu_model({MenuItem(MenuItem::Separator{}), item("A", 1), MenuItem(MenuItem::Separator{}),
                                    MenuItem(MenuItem::Separator{}), item("B", 2), MenuItem(MenuItem::Separator{})},
                                   group);
    GMenuModel* model = G_MENU_MODEL(menu);
    ASSERT_EQ(g_menu_model_get_n_items(model), 2);
    for (int i = 0; i < 2; ++i) {
        GMenuModel* part = section(model, i);
        ASSERT_EQ(g_menu_model_get_n_items(part), 1);
        EXPECT_EQ(attribute(part, 0, G_MENU_ATTRIBUTE_LABEL), i == 0 ? "A" : "B");
        g_object_unref(part);
    }
    g_object_unref(menu);
    g_object_unref(group);
}

// The titles of the submenus of a model, section by section.
std::vector<std::string> submenu_titles(GMenuModel* menu) {
    std::vector<std::string> out;
    for (int i = 0; i < g_menu_model_get_n_items(menu); ++i) {
        GMenuModel* part = section(menu, i);
        for (int j = 0; part != nullptr && j < g_menu_model_get_n_items(part); ++j) {
            GMenuModel* sub = g_menu_model_get_item_link(part, j, G_MENU_LINK_SUBMENU);
            if (sub == nullptr) continue;
            out.push_back(attribute(part, j, G_MENU_ATTRIBUTE_LABEL));
            g_object_unref(sub);
        }
        if (part != nullptr) g_object_unref(part);
    }
    return out;
}

// A submenu whose entries the model all leaves out would open onto an empty
// popover: the standard View menu (its Full Screen has no action in this
// backend) and Help menu (About has none either) of a bar, or a submenu of
// only inert entries, alone or inside another. They are left out; a
// submenu with one entry to choose stays.
TEST_F(Menus, SubmenusWithNothingInThemAreLeftOut) {
    MenuItem::Submenu trips{"Trips", {MenuItem(MenuItem::Separator{}), item("Jump", 5)}, std::nullopt};
    MenuItem::Submenu hollow{"Hollow", {MenuItem(MenuItem::Separator{}), item("Nothing"), role(MenuRole::About)},
                             std::nullopt};
    MenuItem::Submenu outer{"Outer", {MenuItem(hollow)}, std::nullopt};
    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* bar = build_menu_model(
        vesk_core::compose_menu_bar(vesk_core::MenuLayout::Layout1, {MenuItem(trips), MenuItem(outer)}), group);
    EXPECT_EQ(submenu_titles(G_MENU_MODEL(bar)), (std::vector<std::string>{"Edit", "Trips"}));
    g_object_unref(bar);
    GMenu* menu = build_menu_model({item("Open", 6), MenuItem(outer), MenuItem(trips)}, group);
    EXPECT_EQ(submenu_titles(G_MENU_MODEL(menu)), (std::vector<std::string>{"Trips"}));
    g_object_unref(menu);
    g_object_unref(group);
}

TEST_F(Menus, ItemsTakeTheirRolesActionsAndShortcuts) {
    GSimpleActionGroup* group = g_simple_action_group_new();
    MenuItem::Item exported;
    exported.label = "Export";
    exported.action = 5;
    exported.accelerator = vesk_core::Accelerator{"E", true, true};
    MenuItem::Item check;
    check.label = "Grid";
    check.action = 6;
    check.checked = 1;
    check.enabled = false;
    GMenu* menu = build_menu_model({role(MenuRole::Cut), role(MenuRole::About), MenuItem(exported), MenuItem(check),
                                    item("Nothing")},
                                   group);
    GMenuModel* part = section(G_MENU_MODEL(menu), 0);
    ASSERT_EQ(g_menu_model_get_n_items(part), 3) << "About and an item without action are left out";
    EXPECT_EQ(attribute(part, 0, G_MENU_ATTRIBUTE_LABEL), "Cut");
    EXPECT_EQ(attribute(part, 0, G_MENU_ATTRIBUTE_ACTION), "clipboard.cut");
    EXPECT_EQ(attribute(part, 1, G_MENU_ATTRIBUTE_LABEL), "Export");
    EXPECT_EQ(attribute(part, 1, G_MENU_ATTRIBUTE_ACTION), "veskmenu.a5");
    EXPECT_EQ(attribute(part, 1, "accel"), "<Primary><Shift>e");
    g_object_unref(part);

    GAction* grid = g_action_map_lookup_action(G_ACTION_MAP(group), "a6");
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(g_action_get_enabled(grid));
    GVariant* state = g_action_get_state(grid);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
    // Activating reports the id and keeps the state as built.
    g_action_group_activate_action(G_ACTION_GROUP(group), "a5", nullptr);
    g_action_change_state(grid, g_variant_new_boolean(false));
    state = g_action_get_state(grid);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
    const auto actions = log_.of_kind<vesk_core::event::MenuAction>();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].node, kApp);
    EXPECT_EQ(actions[0].event.get_if<vesk_core::event::MenuAction>()->action, 5u);
    g_object_unref(menu);
    g_object_unref(group);
}

// The secondary-button click gesture of a widget.
GtkGesture* secondary_click(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkGesture* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && found == nullptr; ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(controller)) == GDK_BUTTON_SECONDARY)
            found = GTK_GESTURE(controller);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

int click_gestures(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    int count = 0;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(controller)) ++count;
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return count;
}

TEST_F(Menus, AReplacedContextMenuIsNeverShownAgain) {
    auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
    GtkWidget* widget = widget_of(view);
    SizedWindow window(widget, 100, 100);
    toolkit_->set_context_menu(view, 3, {item("First", 1)});
    toolkit_->set_context_menu(view, 3, {item("Second", 2)});
    EXPECT_EQ(click_gestures(widget), 1) << "one pair of gestures whatever the calls";
    GtkWidget* current = detail::toolkit_state().containers.context_popovers.get(widget).value_or(nullptr);
    ASSERT_NE(current, nullptr);
    GtkGesture* click = secondary_click(widget);
    ASSERT_NE(click, nullptr);
    g_signal_emit_by_name(click, "pressed", 1, 10.0, 20.0);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_visible(current); }));
    GdkRectangle rect{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(current), &rect));
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    gtk_popover_popdown(GTK_POPOVER(current));
    toolkit_->set_context_menu(view, 3, {});
    EXPECT_FALSE(has_context_menu(widget));
    g_signal_emit_by_name(click, "pressed", 1, 10.0, 20.0);  // nothing to show, nothing freed
    iterate_for(std::chrono::milliseconds(20));
}

// The menus shown above `widget` (a menu popover hangs on its anchor).
int menus_shown(GtkWidget* widget) {
    int shown = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr; c = gtk_widget_get_next_sibling(c))
        shown += GTK_IS_POPOVER(c) && gtk_widget_get_visible(c);
    return shown;
}

// A view hidden under a held press (its page switched) opens no menu from
// it, neither then nor when it is shown again; once shown it opens one at
// the next long press.
TEST_F(Menus, AViewHiddenUnderAHeldPressOpensNoMenu) {
    struct Case {
        const char* name;
        std::function<void(const vesk_core::ViewRef&)> attach;
    };
    const Case cases[] = {
        {"a fixed menu", [this](const vesk_core::ViewRef& v) { toolkit_->set_context_menu(v, 3, {item("Open", 5)}); }},
        {"a menu built on demand",
         [this](const vesk_core::ViewRef& v) {
             toolkit_->set_context_menu_builder(v, 3, [](vesk_core::Point) {
                 return std::vector<MenuItem>{item("Open", 5)};
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
        GtkWidget* widget = widget_of(view);
        // Raised: windows other tests left open must not lie above it.
        GtkWindow* window = show_in_window(widget);
        ASSERT_NE(window, nullptr);
        c.attach(view);
        settle();
        ASSERT_TRUE(move_pointer(widget, 30, 30));
        press_button(1, true);
        gtk_widget_set_visible(widget, false);
        iterate_for(std::chrono::milliseconds(1500));  // well past the long-press time
        press_button(1, false);
        EXPECT_EQ(menus_shown(widget), 0) << "none while hidden";
        gtk_widget_set_visible(widget, true);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
        settle();
        EXPECT_EQ(menus_shown(widget), 0) << "none when shown again";

        ASSERT_TRUE(move_pointer(widget, 40, 40));
        press_button(1, true);
        EXPECT_TRUE(iterate_until([&] { return menus_shown(widget) == 1; }, std::chrono::seconds(3)));
        press_button(1, false);
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
             child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_POPOVER(child)) gtk_popover_popdown(GTK_POPOVER(child));
        }
        settle();
        close_window(window);
    }
}

TEST_F(Menus, ABuilderMenuShowsWhatThePressAsksFor) {
    auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
    GtkWidget* widget = widget_of(view);
    SizedWindow window(widget, 100, 100);
    std::vector<vesk_core::Point> presses;
    toolkit_->set_context_menu_builder(view, 3, [&](vesk_core::Point p) {
        presses.push_back(p);
        return p.x > 50 ? std::vector<MenuItem>{item("Far", 9)} : std::vector<MenuItem>{};
    });
    toolkit_->set_context_menu_builder(view, 3, [&](vesk_core::Point p) {
        presses.push_back(vesk_core::Point{-p.x, -p.y});
        return std::vector<MenuItem>{};
    });
    EXPECT_EQ(click_gestures(widget), 1);
    EXPECT_TRUE(has_context_menu_builder(widget));
    g_signal_emit_by_name(secondary_click(widget), "pressed", 1, 60.0, 5.0);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].x, -60.0) << "the current builder answers";
}

// The popovers parented to a widget.
std::vector<GtkWidget*> popovers_of(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c)) out.push_back(c);
    return out;
}

// Entries the menu model leaves out (separators, entries that do nothing)
// give a menu with nothing in it: a right click opens no empty popover, and
// a fixed menu of them is no menu, so that a long press is not kept for it.
// One entry the model keeps makes it a menu again.
TEST_F(Menus, AMenuWithNothingToChooseOpensNoPopover) {
    MenuItem::Item inert;
    inert.label = "Nothing";
    MenuItem::Item about;
    about.role = MenuRole::About;  // no action id, no built-in action
    struct Case {
        const char* name;
        std::vector<MenuItem> entries;
        bool shown;
    };
    const Case cases[] = {
        {"separators only", {MenuItem(MenuItem::Separator{}), MenuItem(MenuItem::Separator{})}, false},
        {"entries without an action", {MenuItem(inert), MenuItem(MenuItem::Separator{}), MenuItem(about)}, false},
        {"one entry with an action", {MenuItem(MenuItem::Separator{}), MenuItem(inert), item("Open", 4)}, true},
        {"a role with its own action", {role(MenuRole::Copy)}, true},
        {"a submenu of entries without an action",
         {MenuItem(MenuItem::Submenu{"More", {MenuItem(inert), MenuItem(about)}, std::nullopt})}, false},
    };
    for (const Case& c : cases) {
        for (const bool on_demand : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on_demand ? ", built on demand" : ", fixed"));
            auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
            GtkWidget* widget = widget_of(view);
            SizedWindow window(widget, 100, 100);
            if (on_demand) {
                toolkit_->set_context_menu_builder(view, 3, [entries = c.entries](vesk_core::Point) { return entries; });
            } else {
                toolkit_->set_context_menu(view, 3, c.entries);
                EXPECT_EQ(has_context_menu(widget), c.shown);
            }
            if (GtkGesture* click = secondary_click(widget)) g_signal_emit_by_name(click, "pressed", 1, 10.0, 20.0);
            if (c.shown) {
                EXPECT_TRUE(iterate_until([&] { return menus_shown(widget) == 1; }));
            } else {
                iterate_for(std::chrono::milliseconds(50));
                EXPECT_EQ(menus_shown(widget), 0);
            }
            for (GtkWidget* popover : popovers_of(widget)) gtk_popover_popdown(GTK_POPOVER(popover));
            settle();
        }
    }
}

// The "destroy" handlers connected to a widget.
std::size_t destroy_handlers(GtkWidget* widget) { return connected_handlers(widget, "destroy", GTK_TYPE_WIDGET); }

// A menu built on demand is a new popover on every press, and a fixed menu
// a new one on every change: a long-lived widget gains nothing per menu.
TEST_F(Menus, AWidgetShowingMenuAfterMenuGainsNoHandlerPerMenu) {
    struct Case {
        const char* name;
        std::function<void(GtkToolkit&, const vesk_core::ViewRef&)> setup;
        std::function<void(GtkToolkit&, const vesk_core::ViewRef&)> one_menu;
    };
    const Case cases[] = {
        {"built on demand, pressed",
         [](GtkToolkit& toolkit, const vesk_core::ViewRef& view) {
             toolkit.set_context_menu_builder(view, 3, [](vesk_core::Point) { return std::vector<MenuItem>{item("Open", 5)}; });
         },
         [](GtkToolkit&, const vesk_core::ViewRef& view) {
             GtkWidget* widget = widget_of(view);
             g_signal_emit_by_name(secondary_click(widget), "pressed", 1, 10.0, 10.0);
             const std::vector<GtkWidget*> shown = popovers_of(widget);
             ASSERT_EQ(shown.size(), 1u);
             ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_visible(shown[0]); }));
             gtk_popover_popdown(GTK_POPOVER(shown[0]));
             EXPECT_TRUE(iterate_until([&] { return popovers_of(widget).empty(); })) << "the closed menu goes";
         }},
        {"fixed, replaced", [](GtkToolkit&, const vesk_core::ViewRef&) {},
         [](GtkToolkit& toolkit, const vesk_core::ViewRef& view) {
             toolkit.set_context_menu(view, 3, {item("Open", 5)});
             EXPECT_EQ(popovers_of(widget_of(view)).size(), 1u) << "the replaced menu goes";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
        GtkWidget* widget = widget_of(view);
        SizedWindow window(widget, 100, 100);
        c.setup(*toolkit_, view);
        c.one_menu(*toolkit_, view);
        const std::size_t handlers = destroy_handlers(widget);
        for (int shown = 0; shown < 30; ++shown) c.one_menu(*toolkit_, view);
        EXPECT_EQ(destroy_handlers(widget), handlers);
    }
}

// Widgets do not unparent children they do not know (a button leaves them;
// a box would take them all out itself): every menu popover still held
// leaves its anchor when the anchor goes.
TEST_F(Menus, MenuPopoversLeaveTheirAnchorWhenItGoes) {
    GtkWidget* anchor = GTK_WIDGET(g_object_ref_sink(gtk_button_new_with_label("Menu")));
    GtkWidget* popovers[] = {popover_menu_for(anchor, {item("First", 1)}), popover_menu_for(anchor, {item("Second", 2)})};
    for (GtkWidget* popover : popovers) ASSERT_EQ(gtk_widget_get_parent(popover), anchor);
    g_object_unref(anchor);
    GWeakRef gone[2];
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(gtk_widget_get_parent(popovers[i]), nullptr) << i;
        g_weak_ref_init(&gone[i], popovers[i]);
        // Closing releases the menu's own hold.
        g_signal_emit_by_name(popovers[i], "closed");
    }
    for (GWeakRef& weak : gone) {
        EXPECT_TRUE(iterate_until([&] {
            gpointer held = g_weak_ref_get(&weak);
            if (held != nullptr) g_object_unref(held);
            return held == nullptr;
        }));
        g_weak_ref_clear(&weak);
    }
}

// A context menu opened and closed again and again: every popover goes,
// and with it its model and every section and submenu in it (GTK's menu
// tracker kept each section, with its entries, after its menu went).
TEST_F(Menus, ContextMenusOpenedAndClosedLeaveNothingBehind) {
    GtkWidget* anchor = gtk_button_new_with_label("Rows");
    const std::unique_ptr<GtkWindow, void (*)(GtkWindow*)> window(GTK_WINDOW(gtk_window_new()), gtk_window_destroy);
    gtk_window_set_default_size(window.get(), 300, 120);
    gtk_window_set_child(window.get(), anchor);
    gtk_window_present(window.get());
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(anchor); }));
    MenuItem::Submenu move;
    move.title = "Move to";
    move.entries = {item("Trips", 4), MenuItem(MenuItem::Separator{}), item("Archive", 5)};
    const std::vector<MenuItem> entries = {item("Open", 1), item("Rename", 2), MenuItem(MenuItem::Separator{}),
                                           MenuItem(move), MenuItem(MenuItem::Separator{}), item("Delete", 3)};
    constexpr int kOpens = 20;
    FinalizeWatch watch;
    for (int opened = 0; opened < kOpens; ++opened) {
        GtkWidget* popover = popover_menu_for(anchor, entries);
        GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover));
        ASSERT_EQ(g_menu_model_get_n_items(model), 3) << "three sections";
        watch.watch(popover);
        watch.watch_menu(model);
        // Well inside the screen: at its edge GDK finds no monitor for it.
        popup_at(popover, 150, 60);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); })) << opened;
        gtk_popover_popdown(GTK_POPOVER(popover));
        ASSERT_TRUE(iterate_until([&] { return !gtk_widget_get_mapped(popover); })) << opened;
    }
    // Each menu: its popover, model, three sections, the submenu and its
    // two sections.
    EXPECT_TRUE(iterate_until([&] { return watch.alive() == 0; }))
        << watch.alive() << " of " << watch.alive() + watch.finalized() << " still alive";
    EXPECT_EQ(watch.finalized(), std::size_t{kOpens * 8});
}

// A context menu replaced while open is closed and unparented at once.
// Where the focus it took can go back to no widget, GTK still has it inside
// the popover then and takes the popover twice, as it closes and as it is
// unparented, to move the focus on the window's next frame, and gives back
// only one: the popover and its whole menu stayed for good.
TEST_F(Menus, AContextMenuReplacedWhileOpenIsFreed) {
    auto view = toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
    GtkWidget* widget = widget_of(view);
    SizedWindow window(widget, 300, 120);
    toolkit_->set_context_menu(view, 3, {item("Open", 1), item("Rename", 2)});
    GtkWidget* shown = detail::toolkit_state().containers.context_popovers.get(widget).value_or(nullptr);
    ASSERT_NE(shown, nullptr);
    FinalizeWatch watch;
    watch.watch(shown);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
    GtkWindow* root = GTK_WINDOW(gtk_widget_get_root(widget));
    ASSERT_EQ(gtk_window_get_focus(root), nullptr) << "nothing to give the focus back to";
    g_signal_emit_by_name(secondary_click(widget), "pressed", 1, 150.0, 60.0);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(shown); }));
    ASSERT_NE(gtk_window_get_focus(root), nullptr) << "the menu took the focus";
    toolkit_->set_context_menu(view, 3, {item("Close", 3)});
    EXPECT_TRUE(iterate_until([&] { return watch.alive() == 0; })) << "the replaced menu is still alive";
    EXPECT_EQ(gtk_window_get_focus(root), nullptr) << "the focus left the closed menu";
}

TEST_F(Menus, NavigationMenuRowsAndTheirPopovers) {
    GtkWidget* list_box = gtk_list_box_new();
    g_object_ref_sink(list_box);
    vesk_core::NavMenuRows rows;
    rows.titles = {"Plain", "Counted", "Menu"};
    rows.trailing_texts = {std::nullopt, std::string("12")};
    rows.row_menus = {{}, {}, {item("Rename", 4)}};
    detail::nav_menu_fill_rows(GTK_LIST_BOX(list_box), rows);

    GtkWidget* plain = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 0));
    ASSERT_TRUE(GTK_IS_LABEL(plain));
    EXPECT_EQ(click_gestures(plain), 0) << "a row without menu gets no gestures";
    GtkWidget* counted = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 1));
    ASSERT_TRUE(GTK_IS_BOX(counted));
    GtkWidget* title = gtk_widget_get_first_child(counted);
    GtkWidget* trailing = gtk_widget_get_next_sibling(title);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Counted");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(trailing)), "12");
    EXPECT_TRUE(gtk_widget_has_css_class(trailing, "dim-label"));
    EXPECT_EQ(gtk_widget_get_next_sibling(trailing), nullptr);

    auto popovers = detail::toolkit_state().nav_menu_row_popovers.get(list_box).value_or(std::vector<GtkWidget*>{});
    ASSERT_EQ(popovers.size(), 1u);
    GWeakRef first;
    g_weak_ref_init(&first, popovers[0]);
    // A second filling releases the first filling's popovers.
    while (GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 0))
        gtk_list_box_remove(GTK_LIST_BOX(list_box), GTK_WIDGET(row));
    detail::nav_menu_fill_rows(GTK_LIST_BOX(list_box), rows);
    EXPECT_EQ(g_weak_ref_get(&first), nullptr);
    g_weak_ref_clear(&first);
    g_object_unref(list_box);
}


// The application menu bar sits between the header bar and the content,
// its group in every window, its shortcuts registered with the application.
TEST_F(Menus, TheApplicationMenuBarRegistersShortcutsAndPreferences) {
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        MenuItem::Item exported;
        exported.label = "Export";
        exported.action = 5;
        exported.accelerator = vesk_core::Accelerator{"E", true, true};
        MenuItem::Item preferences;
        preferences.role = MenuRole::Preferences;
        preferences.action = 9;
        MenuItem::Submenu file;
        file.title = "Things";
        file.entries = {MenuItem(exported), MenuItem(preferences)};
        toolkit.set_app_menu({MenuItem(file)});
        GtkWidget* widget = widget_of(content);
        GtkRoot* root = gtk_widget_get_root(widget);
        ASSERT_TRUE(GTK_IS_WINDOW(root));
        GtkApplication* application = gtk_window_get_application(GTK_WINDOW(root));
        char** accels = gtk_application_get_accels_for_action(application, "veskmenu.a5");
        ASSERT_NE(accels, nullptr);
        ASSERT_NE(accels[0], nullptr);
        // GTK keeps accelerators in its own spelling of <Primary><Shift>e.
        guint key = 0;
        GdkModifierType mods{};
        ASSERT_TRUE(gtk_accelerator_parse("<Primary><Shift>e", &key, &mods));
        gchar* expected = gtk_accelerator_name(key, mods);
        EXPECT_STREQ(accels[0], expected);
        g_free(expected);
        g_strfreev(accels);
        GtkWidget* header = header_bar_of(GTK_WINDOW(root));
        ASSERT_NE(header, nullptr);
        GtkWidget* bar = gtk_widget_get_next_sibling(header);
        EXPECT_TRUE(GTK_IS_POPOVER_MENU_BAR(bar));
        g_action_group_activate_action(G_ACTION_GROUP(application), "preferences", nullptr);
        // A second menu replaces the bar.
        toolkit.set_app_menu({MenuItem(file)});
        EXPECT_TRUE(GTK_IS_POPOVER_MENU_BAR(gtk_widget_get_next_sibling(header)));
        EXPECT_FALSE(GTK_IS_POPOVER_MENU_BAR(gtk_widget_get_next_sibling(gtk_widget_get_next_sibling(header))));
    });
    const auto actions = log_.of_kind<vesk_core::event::MenuAction>();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].event.get_if<vesk_core::event::MenuAction>()->action, 9u);
}

// A menu bar set again takes the shortcuts of the one before with it: an
// entry that lost its shortcut, or left the bar, runs from no key, and a
// shortcut handed to another entry runs that entry alone.
TEST_F(Menus, AMenuBarSetAgainKeepsNoShortcutOfTheOneBefore) {
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkRoot* root = gtk_widget_get_root(widget_of(content));
        ASSERT_TRUE(GTK_IS_WINDOW(root));
        GtkApplication* application = gtk_window_get_application(GTK_WINDOW(root));
        const auto accels_of = [&](const char* action) {
            std::vector<std::string> out;
            char** accels = gtk_application_get_accels_for_action(application, action);
            for (char** at = accels; at != nullptr && *at != nullptr; ++at) out.emplace_back(*at);
            g_strfreev(accels);
            return out;
        };
        const auto item = [](const char* label, std::uint64_t action, std::optional<std::string> key) {
            MenuItem::Item entry;
            entry.label = label;
            entry.action = action;
            if (key) entry.accelerator = vesk_core::Accelerator{*key, true};
            return MenuItem(entry);
        };
        const auto bar = [](std::vector<MenuItem> entries) {
            MenuItem::Submenu menu;
            menu.title = "Edit";
            menu.entries = std::move(entries);
            return std::vector<MenuItem>{MenuItem(menu)};
        };
        toolkit.set_app_menu(bar({item("Bold", 5, "B"), item("Italic", 6, "I"), item("Gone", 7, "G")}));
        ASSERT_EQ(accels_of("veskmenu.a5").size(), 1u);
        ASSERT_EQ(accels_of("veskmenu.a7").size(), 1u);

        // Bold loses its shortcut, Italic takes Bold's, Gone leaves the bar.
        toolkit.set_app_menu(bar({item("Bold", 5, std::nullopt), item("Italic", 6, "B")}));
        EXPECT_TRUE(accels_of("veskmenu.a5").empty());
        EXPECT_TRUE(accels_of("veskmenu.a7").empty());
        guint key = 0;
        GdkModifierType mods{};
        ASSERT_TRUE(gtk_accelerator_parse("<Primary>b", &key, &mods));
        gchar* primary_b = gtk_accelerator_name(key, mods);
        const std::string spelt = primary_b;
        g_free(primary_b);
        EXPECT_EQ(accels_of("veskmenu.a6"), (std::vector<std::string>{spelt}));
        char** runs = gtk_application_get_actions_for_accel(application, spelt.c_str());
        std::vector<std::string> actions;
        for (char** at = runs; at != nullptr && *at != nullptr; ++at) actions.emplace_back(*at);
        g_strfreev(runs);
        EXPECT_EQ(actions, (std::vector<std::string>{"veskmenu.a6"}));
    });
}

// A context menu that changes or goes while it is open (its entries follow
// state, its widget's row went) closes, and the window keeps taking clicks:
// an open menu taken from its widget kept the window's pointer grab, so no
// click reached anything, nor did another menu show.
TEST_F(Menus, AContextMenuChangedOrGoneWhileOpenLeavesTheWindowTakingClicks) {
    struct Case {
        const char* name;
        int change;  // 0: new entries, 1: no entries, 2: the widget goes
    };
    for (const Case& c : {Case{"an entry disabled", 0}, Case{"the menu taken away", 1}, Case{"its widget gone", 2}}) {
        SCOPED_TRACE(c.name);
        std::optional<vesk_core::ViewRef> view =
            toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
        GtkWidget* widget = widget_of(*view);
        gtk_widget_set_size_request(widget, 100, 100);
        int clicks = 0;
        GtkWidget* beside = counting_label(100, 100, &clicks);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_append(GTK_BOX(box), widget);
        gtk_box_append(GTK_BOX(box), beside);
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);

        MenuItem::Item remove;
        remove.label = "Remove";
        remove.action = 7;
        toolkit_->set_context_menu(*view, 3, {MenuItem(remove)});
        GtkWidget* open = detail::toolkit_state().containers.context_popovers.get(widget).value_or(nullptr);
        ASSERT_NE(open, nullptr);
        g_object_ref(open);
        ASSERT_TRUE(click(widget, 3, 20, 20));
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(open); }));

        remove.enabled = false;
        if (c.change == 0) toolkit_->set_context_menu(*view, 3, {MenuItem(remove)});
        if (c.change == 1) toolkit_->set_context_menu(*view, 3, {});
        if (c.change == 2) {
            gtk_box_remove(GTK_BOX(box), widget);
            toolkit_->remove_view(*view);
            view.reset();
        }
        settle();
        EXPECT_FALSE(gtk_widget_get_mapped(open));
        g_object_unref(open);

        ASSERT_TRUE(click(beside, 1, 50, 50));
        settle();
        EXPECT_EQ(clicks, 1) << "a click beside the menu's widget after it changed";
        if (c.change == 0) {
            GtkWidget* current = detail::toolkit_state().containers.context_popovers.get(widget).value_or(nullptr);
            ASSERT_NE(current, nullptr);
            ASSERT_TRUE(click(widget, 3, 20, 20));
            EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(current); })) << "the changed menu shows";
            gtk_popover_popdown(GTK_POPOVER(current));
            iterate_until([&] { return !gtk_widget_get_mapped(current); });
            settle();
        }
        close_window(window);
    }
}


// A modal window another test left open blocks input only within its
// window group.
void own_window_group(GtkWindow* window) {
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, window);
    g_object_unref(group);
}

// The window's menu bar once it is on screen, in a window group of its own;
// null when the window shows none.
GtkWidget* shown_menu_bar(GtkWindow* window) {
    GtkWidget* bar = gtk_widget_get_next_sibling(header_bar_of(window));
    if (!GTK_IS_POPOVER_MENU_BAR(bar)) return nullptr;
    own_window_group(window);
    return iterate_until([&] { return gtk_widget_get_mapped(bar) && gtk_widget_get_width(bar) > 0; }) ? bar : nullptr;
}

MenuItem shortcut_entry(const char* label, std::uint64_t action, std::string key, bool shift = false) {
    MenuItem::Item entry;
    entry.label = label;
    entry.action = action;
    entry.accelerator = vesk_core::Accelerator{std::move(key), true, shift};
    return MenuItem(entry);
}

// A shortcut key GTK has no name for gives its entry no shortcut and a
// warning naming the entry and the key; handed on, GTK logged a critical
// that named neither. The entries beside it keep theirs.
TEST_F(Menus, AShortcutKeyThatNamesNoKeyIsLeftOutWithAWarning) {
    std::vector<std::string>& criticals = gtk_logged(G_LOG_LEVEL_CRITICAL);
    criticals.clear();
    LogCapture& log = capture_log();
    struct Case {
        const char* label;
        const char* key;
    };
    const Case unreadable[] = {{"Close panel", "Esc"}, {"Next page", "PgDown"}, {"Nothing", ""}};
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkApplication* application = gtk_window_get_application(GTK_WINDOW(gtk_widget_get_root(widget_of(content))));
        ASSERT_NE(application, nullptr);
        MenuItem::Submenu menu;
        menu.title = "Things";
        menu.entries.push_back(shortcut_entry("Save", 20, "s"));
        for (std::size_t i = 0; i < std::size(unreadable); ++i)
            menu.entries.push_back(shortcut_entry(unreadable[i].label, 21 + i, unreadable[i].key));
        toolkit.set_app_menu({MenuItem(menu)});

        const auto accels_of = [&](std::uint64_t action) {
            const std::string name = "veskmenu.a" + std::to_string(action);
            char** accels = gtk_application_get_accels_for_action(application, name.c_str());
            const std::size_t n = accels ? g_strv_length(accels) : 0;
            g_strfreev(accels);
            return n;
        };
        EXPECT_EQ(accels_of(20), 1u);
        const std::vector<LogCapture::Line> warnings = log.matching("vesk_toolkit_gtk", "names no key");
        for (std::size_t i = 0; i < std::size(unreadable); ++i) {
            SCOPED_TRACE(unreadable[i].label);
            EXPECT_EQ(accels_of(21 + i), 0u);
            const std::string label = std::string("\"") + unreadable[i].label + "\"";
            const std::string key = std::string("\"") + unreadable[i].key + "\"";
            EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                    [&](const LogCapture::Line& line) {
                                        return line.message.find(label) != std::string::npos &&
                                               line.message.find(key) != std::string::npos;
                                    }),
                      2)
                << "once for the bar's entry, once for its shortcut";
        }
    });
    EXPECT_TRUE(criticals.empty()) << criticals.front();

    // Shown in a menu, such an entry carries no shortcut text either.
    GSimpleActionGroup* group = g_simple_action_group_new();
    GMenu* built = build_menu_model({shortcut_entry("Close panel", 5, "Esc"), shortcut_entry("Save", 6, "s")}, group);
    GMenuModel* part = section(G_MENU_MODEL(built), 0);
    EXPECT_EQ(attribute(part, 0, "accel"), "");
    EXPECT_EQ(attribute(part, 1, "accel"), "<Primary>s");
    g_object_unref(part);
    g_object_unref(built);
    g_object_unref(group);
}


// The texts the labels under `widget` show, popovers included.
void shown_texts(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        shown_texts(child, out);
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += "[" + text + "]";
    return out;
}

// A title is shown as written: GTK reads "_" in a menu label as the mark
// of the next letter's mnemonic, so "my_trip.gpx" showed as "mytrip.gpx"
// and "__init__" as "_init_".
TEST_F(Menus, TitlesWithUnderscoresShowAsWritten) {
    const std::vector<std::string> titles{"my_trip.gpx", "__init__", "_", "Plain"};
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        MenuItem::Submenu menu;
        menu.title = "Trips_2026";
        for (std::size_t i = 0; i < titles.size(); ++i) menu.entries.push_back(item(titles[i], 30 + i));
        MenuItem::Submenu nested;
        nested.title = "Recent_files";
        nested.entries = {item("a_b", 40)};
        menu.entries.push_back(MenuItem(nested));
        toolkit.set_app_menu({MenuItem(menu)});
        GtkWidget* header = header_bar_of(GTK_WINDOW(gtk_widget_get_root(widget_of(content))));
        ASSERT_NE(header, nullptr);
        GtkWidget* bar = gtk_widget_get_next_sibling(header);
        ASSERT_TRUE(GTK_IS_POPOVER_MENU_BAR(bar));
        std::vector<std::string> shown;
        shown_texts(bar, shown);
        for (const std::string& title : titles)
            EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title << " among " << joined(shown);
        EXPECT_NE(std::find(shown.begin(), shown.end(), "Trips_2026"), shown.end()) << joined(shown);
    });

    // A context menu's entries and submenus likewise.
    GSimpleActionGroup* group = g_simple_action_group_new();
    MenuItem::Submenu sub;
    sub.title = "Move_to";
    sub.entries = {item("x_y", 2)};
    GMenu* built = build_menu_model({item("my_trip.gpx", 1), MenuItem(sub)}, group);
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(built));
    g_object_ref_sink(popover);
    std::vector<std::string> shown;
    shown_texts(popover, shown);
    for (const char* title : {"my_trip.gpx", "Move_to", "x_y"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title << " among " << joined(shown);
    g_object_unref(popover);
    g_object_unref(built);
    g_object_unref(group);
}


// A title with bytes that are no UTF-8 (a file name, a server's text) shows
// with each as U+FFFD: GLib refused such an entry's label with a critical
// and the menu showed the entry without a title, and Pango warned over the
// rows of a navigation menu.
TEST_F(Menus, TitlesThatAreNoUTF8ShowRepaired) {
    const std::string given = "caf\xC3 \xFF_x";
    const std::string repaired = "caf\xEF\xBF\xBD \xEF\xBF\xBD_x";
    const GtkComplaints complaints;

    GSimpleActionGroup* group = g_simple_action_group_new();
    MenuItem::Submenu sub;
    sub.title = given;
    sub.entries = {item("inside", 2)};
    GMenu* built = build_menu_model({item(given, 1), MenuItem(sub)}, group);
    GMenuModel* model = G_MENU_MODEL(built);
    ASSERT_EQ(g_menu_model_get_n_items(model), 1);
    GMenuModel* part = section(model, 0);
    ASSERT_EQ(g_menu_model_get_n_items(part), 2);
    EXPECT_EQ(attribute(part, 0, G_MENU_ATTRIBUTE_LABEL), escape_mnemonics(repaired));
    EXPECT_EQ(attribute(part, 1, G_MENU_ATTRIBUTE_LABEL), escape_mnemonics(repaired));
    g_object_unref(part);
    g_object_unref(built);
    g_object_unref(group);

    GtkWidget* list_box = gtk_list_box_new();
    vesk_core::NavMenuRows rows;
    rows.titles = {given, given};
    rows.trailing_texts = {std::nullopt, given};
    detail::nav_menu_fill_rows(GTK_LIST_BOX(list_box), rows);
    GtkWindow* window = show_in_window(list_box);
    ASSERT_NE(window, nullptr);
    settle();
    GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 0);
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(first))), repaired);
    GtkWidget* counted = gtk_list_box_row_get_child(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 1));
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(gtk_widget_get_first_child(counted))), repaired);
    EXPECT_EQ(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(counted))), repaired);
    close_window(window);

    EXPECT_EQ(complaints.since(), std::vector<std::string>());
}

// The popovers under `widget` that are on screen.
std::size_t mapped_popovers(GtkWidget* widget) {
    std::size_t count = GTK_IS_POPOVER(widget) && gtk_widget_get_mapped(widget) ? 1 : 0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        count += mapped_popovers(child);
    return count;
}

// A menu bar set again while one of its menus is open (an entry enabled or
// disabled as the person looks at it, the language switched): the open
// menu kept the window's pointer grab as its bar went, so the window took
// no click afterwards and the new bar's menus did not open.
TEST_F(Menus, AMenuBarSetAgainWhileItsMenuIsOpenLeavesTheWindowTakingClicks) {
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        const auto bar_of = [](bool first_enabled) {
            MenuItem::Item one;
            one.label = "One";
            one.action = 5;
            one.enabled = first_enabled;
            MenuItem::Submenu menu;
            menu.title = "Trips";
            menu.entries = {MenuItem(one), item("Two", 6)};
            return std::vector<MenuItem>{MenuItem(menu)};
        };
        toolkit.set_app_menu(bar_of(true));
        GtkWidget* button = gtk_button_new_with_label("Elsewhere");
        gtk_widget_set_size_request(button, 200, 100);
        int clicks = 0;
        g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &clicks);
        gtk_box_append(GTK_BOX(content_area_of(window)), button);
        own_window_group(window);
        gtk_window_present(window);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(button) && gtk_widget_get_width(button) > 0; }));
        focus_window(window);
        GtkWidget* header = header_bar_of(window);
        const auto bar = [&] { return gtk_widget_get_next_sibling(header); };

        for (const bool open : {false, true}) {
            SCOPED_TRACE(open ? "set again with its menu open" : "set again while closed");
            ASSERT_TRUE(GTK_IS_POPOVER_MENU_BAR(bar()));
            if (open) {
                ASSERT_TRUE(click(gtk_widget_get_first_child(bar())));
                ASSERT_TRUE(iterate_until([&] { return mapped_popovers(bar()) == 1; }));
            }
            toolkit.set_app_menu(bar_of(!open));
            settle();
            clicks = 0;
            ASSERT_TRUE(click(button));
            EXPECT_EQ(clicks, 1) << "a click on the window after the bar changed";
            ASSERT_TRUE(click(gtk_widget_get_first_child(bar())));
            EXPECT_TRUE(iterate_until([&] { return mapped_popovers(bar()) == 1; }, std::chrono::seconds(2)))
                << "the new bar's menu opens";
            ASSERT_TRUE(click(button));  // closes it
            settle();
            EXPECT_EQ(mapped_popovers(bar()), 0u);
        }
    });
}


// The application's preferences action follows the bar: a bar set again
// without a Preferences entry left the action behind, and the desktop (or
// `gapplication action`) still ran the entry the bar no longer had.
TEST_F(Menus, ThePreferencesActionFollowsTheBarSetLast) {
    const auto bar_with = [](std::optional<std::uint64_t> preferences) {
        MenuItem::Submenu menu;
        menu.title = "Things";
        menu.entries = {item("Export", 5)};
        if (preferences) {
            MenuItem::Item entry;
            entry.role = MenuRole::Preferences;
            entry.action = *preferences;
            menu.entries.push_back(MenuItem(entry));
        }
        return std::vector<MenuItem>{MenuItem(menu)};
    };
    struct Case {
        const char* name;
        std::optional<std::uint64_t> then;  // the second bar's Preferences entry
    };
    for (const Case& c : {Case{"another Preferences entry", 12}, Case{"no Preferences entry", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
            GtkApplication* application = gtk_window_get_application(GTK_WINDOW(gtk_widget_get_root(widget_of(content))));
            ASSERT_NE(application, nullptr);
            toolkit.set_app_menu(bar_with(9));
            toolkit.set_app_menu(bar_with(c.then));
            EXPECT_EQ(g_action_group_has_action(G_ACTION_GROUP(application), "preferences"), c.then.has_value());
            if (c.then) g_action_group_activate_action(G_ACTION_GROUP(application), "preferences", nullptr);
        });
        std::vector<std::uint64_t> ran;
        for (const Recorded& r : log_.of_kind<vesk_core::event::MenuAction>())
            ran.push_back(r.event.get_if<vesk_core::event::MenuAction>()->action);
        EXPECT_EQ(ran, c.then ? std::vector<std::uint64_t>{*c.then} : std::vector<std::uint64_t>{});
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing

namespace vesk_toolkit_gtk::testing {
namespace {

// The first widget of `type` under `widget` whose shown text (a label's
// label, a menu item's text) is `text`.
GtkWidget* find_titled(GtkWidget* widget, GType type, const char* property, std::string_view text) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) {
        gchar* shown = nullptr;
        g_object_get(widget, property, &shown, nullptr);
        const bool match = shown != nullptr && text == shown;
        g_free(shown);
        if (match) return widget;
    }
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = find_titled(child, type, property, text)) return found;
    return nullptr;
}

// Opens the bar's menu `menu` with a click and clicks its item `label` when
// GTK shows it enabled (else closes the menu again); answers whether it was
// enabled, none when the item is not there.
std::optional<bool> choose_from_bar(GtkWidget* bar, const char* menu, const char* label) {
    GtkWidget* title = find_titled(bar, GTK_TYPE_LABEL, "label", menu);
    if (title == nullptr || !click(title)) return std::nullopt;
    settle();
    GtkWidget* entry = find_titled(bar, g_type_from_name("GtkModelButton"), "text", label);
    // A bar whose menu was closed without a choice takes the next click
    // as the end of its menu mode.
    if (entry != nullptr && !gtk_widget_get_mapped(entry) && click(title)) settle();
    if (entry == nullptr || !gtk_widget_get_mapped(entry)) return std::nullopt;
    const bool enabled = gtk_widget_is_sensitive(entry);
    if (enabled) {
        click(entry);
    } else {
        gtk_popover_popdown(GTK_POPOVER(gtk_widget_get_ancestor(entry, GTK_TYPE_POPOVER)));
    }
    settle();
    return enabled;
}

std::optional<std::string> clipboard_text(GtkWidget* widget) {
    struct Read {
        bool done = false;
        std::optional<std::string> text;
    };
    // Kept when the read never ends: its answer may still come.
    auto* read = new Read;
    const GAsyncReadyCallback done = +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* into = static_cast<Read*>(data);
        if (gchar* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
            into->text = text;
            g_free(text);
        }
        into->done = true;
    };
    gdk_clipboard_read_text_async(gtk_widget_get_clipboard(widget), nullptr, done, read);
    if (!iterate_until([&] { return read->done; })) return std::nullopt;
    std::optional<std::string> text = std::move(read->text);
    delete read;
    return text;
}

// A field's selection, or its cursor twice when nothing is selected.
std::pair<int, int> field_selection(GtkWidget* field) {
    int start = 0;
    int end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(field), &start, &end))
        start = end = gtk_editable_get_position(GTK_EDITABLE(field));
    return {start, end};
}

// The standard entries of the bar's Edit menu act on the widget that held
// the keyboard focus before the menu took it, and are enabled when that
// widget can take them. They name the text widgets' own actions, which GTK
// looks up from the menu towards the window: from the bar they reached no
// widget, and the whole menu stayed disabled whatever had the focus.
TEST_F(Menus, TheBarsEditMenuActsOnTheFocusedWidget) {
    enum class Kind { Field, ReadOnlyField, Label, Button };
    struct Case {
        const char* name;
        Kind kind;
        const char* command;
        int from, to;              // the selection before, in characters; equal: the cursor
        const char* typed;         // typed into the field before the command, or null
        const char* clipboard;     // put on the clipboard before, or null
        bool enabled;              // as the open menu shows it
        const char* text_after;    // the field's text afterwards, or null
        int after_from, after_to;  // the field's selection afterwards; -1: not checked
        const char* copied;        // the clipboard afterwards, or null
    };
    const Case cases[] = {
        {"select all in a field", Kind::Field, "Select All", 2, 2, nullptr, nullptr, true, "Lisbon", 0, 6, nullptr},
        {"copy from a field", Kind::Field, "Copy", 0, 3, nullptr, "old", true, "Lisbon", -1, -1, "Lis"},
        {"cut from a field", Kind::Field, "Cut", 3, 6, nullptr, "old", true, "Lis", -1, -1, "bon"},
        {"paste into a field", Kind::Field, "Paste", 6, 6, nullptr, " Porto", true, "Lisbon Porto", -1, -1, nullptr},
        {"undo typing in a field", Kind::Field, "Undo", 6, 6, "xy", nullptr, true, "Lisbon", -1, -1, nullptr},
        {"paste into a read-only field", Kind::ReadOnlyField, "Paste", 6, 6, nullptr, " Porto", false, "Lisbon", -1,
         -1, nullptr},
        {"cut from a read-only field", Kind::ReadOnlyField, "Cut", 0, 3, nullptr, "old", false, "Lisbon", -1, -1,
         "old"},
        {"copy from a read-only field", Kind::ReadOnlyField, "Copy", 0, 3, nullptr, "old", true, "Lisbon", -1, -1,
         "Lis"},
        {"copy from a selectable label", Kind::Label, "Copy", 1, 4, nullptr, "old", true, nullptr, -1, -1, "isb"},
        {"cut from a selectable label", Kind::Label, "Cut", 1, 4, nullptr, "old", false, nullptr, -1, -1, "old"},
        {"select all with a button focused", Kind::Button, "Select All", 0, 0, nullptr, nullptr, false, nullptr, -1,
         -1, nullptr},
    };
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkWidget* area = widget_of(content);
        ASSERT_TRUE(GTK_IS_FIXED(area));
        toolkit.set_app_menu({});
        auto* window = GTK_WINDOW(gtk_widget_get_root(area));
        GtkWidget* bar = shown_menu_bar(window);
        ASSERT_NE(bar, nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Windows other tests left open may cover this one.
            focus_window(window);
            GtkWidget* widget = nullptr;
            switch (c.kind) {
                case Kind::Field:
                case Kind::ReadOnlyField: {
                    // The text is there before the field is: nothing to undo.
                    GtkEntryBuffer* text = gtk_entry_buffer_new("Lisbon", -1);
                    widget = gtk_entry_new_with_buffer(text);
                    g_object_unref(text);
                    gtk_editable_set_editable(GTK_EDITABLE(widget), c.kind == Kind::Field);
                    break;
                }
                case Kind::Label:
                    widget = gtk_label_new("Lisbon");
                    gtk_label_set_selectable(GTK_LABEL(widget), true);
                    break;
                case Kind::Button: widget = gtk_button_new_with_label("Go"); break;
            }
            gtk_fixed_put(GTK_FIXED(area), widget, 0, 40);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
            ASSERT_TRUE(gtk_widget_grab_focus(widget));
            if (GTK_IS_LABEL(widget)) {
                gtk_label_select_region(GTK_LABEL(widget), c.from, c.to);
            } else if (GTK_IS_EDITABLE(widget)) {
                gtk_editable_select_region(GTK_EDITABLE(widget), c.from, c.to);
            }
            if (c.typed) type_text(c.typed);
            if (c.clipboard) gdk_clipboard_set_text(gtk_widget_get_clipboard(widget), c.clipboard);
            settle();

            EXPECT_EQ(choose_from_bar(bar, "Edit", c.command), std::optional<bool>(c.enabled));
            if (c.text_after) {
                EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(widget)), c.text_after);
            }
            if (c.after_from >= 0) {
                EXPECT_EQ(field_selection(widget), std::make_pair(c.after_from, c.after_to));
            }
            if (c.copied) {
                EXPECT_EQ(clipboard_text(widget), std::optional<std::string>(c.copied));
            }
            gtk_fixed_remove(GTK_FIXED(area), widget);
            settle();
        }
    });
}

// The bar's Undo and Redo are enabled for a text view exactly while its
// buffer has an edit to take back or to bring again, as the view's own
// actions are: enabled whenever the view could be written, they did nothing
// in a view the user never typed in, or after the last undo.
TEST_F(Menus, TheBarsUndoAndRedoFollowATextViewsHistory) {
    struct Step {
        const char* name;
        const char* typed;    // typed at the end first, or null
        const char* command;  // chosen from the Edit menu
        bool enabled;
        const char* text_after;
    };
    const Step steps[] = {
        {"undo in an untouched view", nullptr, "Undo", false, "Lisbon"},
        {"redo in an untouched view", nullptr, "Redo", false, "Lisbon"},
        {"redo after typing", "xy", "Redo", false, "Lisbonxy"},
        {"undo after typing", nullptr, "Undo", true, "Lisbon"},
        {"undo with all taken back", nullptr, "Undo", false, "Lisbon"},
        {"redo after undo", nullptr, "Redo", true, "Lisbonxy"},
        {"redo with all brought again", nullptr, "Redo", false, "Lisbonxy"},
    };
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkWidget* area = widget_of(content);
        ASSERT_TRUE(GTK_IS_FIXED(area));
        toolkit.set_app_menu({});
        auto* window = GTK_WINDOW(gtk_widget_get_root(area));
        GtkWidget* bar = shown_menu_bar(window);
        ASSERT_NE(bar, nullptr);
        focus_window(window);
        GtkWidget* view = gtk_text_view_new();
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
        gtk_text_buffer_set_text(buffer, "Lisbon", -1);
        gtk_widget_set_size_request(view, 200, 60);
        gtk_fixed_put(GTK_FIXED(area), view, 0, 40);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(view); }));
        ASSERT_TRUE(gtk_widget_grab_focus(view));
        settle();
        const auto text = [buffer] {
            GtkTextIter start;
            GtkTextIter end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            gchar* all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            std::string out = all;
            g_free(all);
            return out;
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // The bar keeps the focus its menu took.
            ASSERT_TRUE(gtk_widget_grab_focus(view));
            if (step.typed) {
                GtkTextIter end;
                gtk_text_buffer_get_end_iter(buffer, &end);
                gtk_text_buffer_place_cursor(buffer, &end);
                type_text(step.typed);
            }
            settle();
            EXPECT_EQ(choose_from_bar(bar, "Edit", step.command), std::optional<bool>(step.enabled));
            EXPECT_EQ(text(), step.text_after);
        }
        gtk_fixed_remove(GTK_FIXED(area), view);
        settle();
    });
}

// Whether the window's keyboard focus is on `widget` or inside it (a field
// keeps it on its inner text widget).
bool holds_focus(GtkWindow* window, GtkWidget* widget) {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// A menu of the bar opened with F10 (its first menu) and `rightwards`
// presses of Right, and its item `label` run with Return.
bool choose_with_keys(GtkWindow* window, int rightwards, const char* label) {
    press_key(GDK_KEY_F10);
    settle();
    for (int i = 0; i < rightwards; ++i) {
        press_key(GDK_KEY_Right);
        settle();
    }
    for (int step = 0; step < 12; ++step) {
        GtkWidget* focus = gtk_window_get_focus(window);
        gchar* text = nullptr;
        if (focus != nullptr && g_object_class_find_property(G_OBJECT_GET_CLASS(focus), "text") != nullptr)
            g_object_get(focus, "text", &text, nullptr);
        const bool found = text != nullptr && std::string_view(text) == label;
        g_free(text);
        if (found) {
            press_key(GDK_KEY_Return);
            settle();
            return true;
        }
        press_key(GDK_KEY_Down);
        settle();
    }
    return false;
}

// After a menu of the bar closes, the keyboard focus is back on the widget
// that had it when the menu opened, cursor and selection kept: GTK left it
// on the bar's title, and what the person typed next went nowhere until
// they clicked into the field again. A command that moved the focus keeps
// what it did, and a widget that can no longer take the focus is not
// given it.
TEST_F(Menus, TheFocusGoesBackFromTheBarToTheWidgetThatHadIt) {
    enum class Choose { Pointer, Keys, Escape };
    enum class Meanwhile { Nothing, Destroyed, Hidden, Disabled, FocusesAnother, OpensAWindow };
    struct Case {
        const char* name;
        Choose how;
        const char* command;  // in the Edit menu, or "Jump" in the menu beside it
        Meanwhile meanwhile;
        const char* typed_after;  // what the field shows after "z" is typed, or null
    };
    const Case cases[] = {
        {"Select All chosen with the pointer", Choose::Pointer, "Select All", Meanwhile::Nothing, "z"},
        {"Select All chosen with keys", Choose::Keys, "Select All", Meanwhile::Nothing, "z"},
        {"Copy chosen with keys", Choose::Keys, "Copy", Meanwhile::Nothing, "Lizsbon"},
        {"the menu closed with Escape", Choose::Escape, nullptr, Meanwhile::Nothing, "Lizsbon"},
        {"the field destroyed meanwhile", Choose::Escape, nullptr, Meanwhile::Destroyed, nullptr},
        {"the field hidden meanwhile", Choose::Escape, nullptr, Meanwhile::Hidden, "Lisbon"},
        {"the field disabled meanwhile", Choose::Escape, nullptr, Meanwhile::Disabled, "Lisbon"},
        {"a command that focuses another field", Choose::Pointer, "Jump", Meanwhile::FocusesAnother, "Lisbon"},
        {"a command that opens a window", Choose::Keys, "Jump", Meanwhile::OpensAWindow, "Lisbon"},
    };
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkWidget* area = widget_of(content);
        ASSERT_TRUE(GTK_IS_FIXED(area));
        MenuItem::Submenu trips;
        trips.title = "Trips";
        trips.entries = {item("Jump", 5)};
        toolkit.set_app_menu({MenuItem(trips)});
        auto* window = GTK_WINDOW(gtk_widget_get_root(area));
        GtkWidget* bar = shown_menu_bar(window);
        ASSERT_NE(bar, nullptr);
        // What the command behind "Jump" does, as the application's handler.
        std::function<void()> command;
        toolkit.set_event_sink([&](std::uint64_t, vesk_core::NodeEvent event) {
            if (event.is<vesk_core::event::MenuAction>() && command) command();
        });
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            focus_window(window);
            GtkEntryBuffer* text = gtk_entry_buffer_new("Lisbon", -1);
            GtkWidget* field = gtk_entry_new_with_buffer(text);
            g_object_unref(text);
            GtkWidget* other = gtk_entry_new();
            gtk_fixed_put(GTK_FIXED(area), field, 0, 40);
            gtk_fixed_put(GTK_FIXED(area), other, 0, 90);
            g_object_ref(field);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(field) && gtk_widget_get_mapped(other); }));
            ASSERT_TRUE(gtk_widget_grab_focus(field));
            gtk_editable_set_position(GTK_EDITABLE(field), 2);
            settle();

            GtkWindow* opened = nullptr;
            GtkWidget* opened_field = nullptr;
            command = [&] {
                if (c.meanwhile == Meanwhile::FocusesAnother) gtk_widget_grab_focus(other);
                if (c.meanwhile == Meanwhile::OpensAWindow) {
                    opened_field = gtk_entry_new();
                    opened = show_in_window(opened_field);
                    if (opened != nullptr) gtk_widget_grab_focus(opened_field);
                }
            };
            const auto change = [&] {
                if (c.meanwhile == Meanwhile::Destroyed) gtk_fixed_remove(GTK_FIXED(area), field);
                if (c.meanwhile == Meanwhile::Hidden) gtk_widget_set_visible(field, false);
                if (c.meanwhile == Meanwhile::Disabled) gtk_widget_set_sensitive(field, false);
            };
            const char* menu = c.command != nullptr && std::string_view(c.command) == "Jump" ? "Trips" : "Edit";
            switch (c.how) {
                case Choose::Pointer:
                    EXPECT_EQ(choose_from_bar(bar, menu, c.command), std::optional<bool>(true));
                    break;
                case Choose::Keys:
                    // Edit, then Trips (View holds nothing here).
                    EXPECT_TRUE(choose_with_keys(window, menu == std::string_view("Trips") ? 1 : 0, c.command));
                    break;
                case Choose::Escape:
                    press_key(GDK_KEY_F10);
                    settle();
                    ASSERT_EQ(mapped_popovers(bar), 1u);
                    change();
                    press_key(GDK_KEY_Escape);
                    settle();
                    break;
            }
            command = {};
            EXPECT_EQ(mapped_popovers(bar), 0u);
            GtkWidget* focus = gtk_window_get_focus(window);
            EXPECT_TRUE(focus == nullptr || gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) == nullptr);
            switch (c.meanwhile) {
                case Meanwhile::Nothing: EXPECT_TRUE(holds_focus(window, field)); break;
                case Meanwhile::FocusesAnother: EXPECT_TRUE(holds_focus(window, other)); break;
                case Meanwhile::OpensAWindow:
                    ASSERT_NE(opened, nullptr);
                    EXPECT_TRUE(holds_focus(opened, opened_field));
                    break;
                default: EXPECT_FALSE(holds_focus(window, field)); break;
            }
            type_text("z");
            settle();
            if (c.typed_after) {
                EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), c.typed_after);
            }
            if (opened != nullptr) {
                EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(opened_field)), "z") << "typed into the new window";
                close_window(opened);
            }
            if (gtk_widget_get_parent(field) != nullptr) gtk_fixed_remove(GTK_FIXED(area), field);
            g_object_unref(field);
            gtk_fixed_remove(GTK_FIXED(area), other);
            settle();
        }
        toolkit.set_event_sink(log_.sink());
    });
}


// A shortcut of the bar that is also a text widget's own key (Select All's
// Ctrl+A, Undo's Ctrl+Z) stays the widget's while it has the focus: GTK
// runs the application's shortcuts at the window before any widget, so the
// field's select-all and undo ran the bar's entries instead (the
// application's own commands, or nothing). A key the widget leaves, and
// the same key elsewhere, still run the entry, Caps Lock on or not.
TEST_F(Menus, ABarShortcutThatIsATextWidgetsOwnKeyStaysWithTheWidget) {
    enum class Kind { Field, TextView, Label, Button };
    struct Case {
        const char* name;
        Kind kind;
        const char* typed;  // typed before the shortcut, or null
        guint key;          // pressed with Control
        bool caps_lock;
        const char* text_after;          // the widget's text afterwards, or null
        std::pair<int, int> selection;   // its selection afterwards; (-1, -1): not checked
        std::vector<std::uint64_t> ran;  // the bar's actions the key ran
        const char* copied = nullptr;    // the clipboard afterwards, or null
    };
    constexpr std::uint64_t kSelectAll = 21, kUndo = 22, kBold = 23, kCopy = 24;
    const Case cases[] = {
        {"Ctrl+A in a field", Kind::Field, nullptr, GDK_KEY_a, false, "Lisbon", {0, 6}, {}},
        {"Ctrl+A in a field with Caps Lock on", Kind::Field, nullptr, GDK_KEY_a, true, "Lisbon", {0, 6}, {}},
        {"Ctrl+Z after typing in a field", Kind::Field, "xy", GDK_KEY_z, false, "Lisbon", {-1, -1}, {}},
        {"Ctrl+A in a text view", Kind::TextView, nullptr, GDK_KEY_a, false, "Lisbon", {0, 6}, {}},
        {"Ctrl+C in a selectable label", Kind::Label, nullptr, GDK_KEY_c, false, nullptr, {-1, -1}, {}, "isb"},
        {"Ctrl+B, which a field leaves", Kind::Field, nullptr, GDK_KEY_b, false, "Lisbon", {2, 2}, {kBold}},
        {"Ctrl+B with Caps Lock on", Kind::Field, nullptr, GDK_KEY_b, true, "Lisbon", {2, 2}, {kBold}},
        {"Ctrl+A on a button", Kind::Button, nullptr, GDK_KEY_a, false, nullptr, {-1, -1}, {kSelectAll}},
    };
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        GtkWidget* area = widget_of(content);
        ASSERT_TRUE(GTK_IS_FIXED(area));
        const auto entry = [](const char* label, std::uint64_t action, const char* key, std::optional<MenuRole> r) {
            MenuItem::Item e;
            e.label = label;
            e.action = action;
            e.role = r;
            e.accelerator = vesk_core::Accelerator{key, true};
            return MenuItem(e);
        };
        MenuItem::Submenu edit;
        edit.title = "Edit";
        edit.entries = {entry("Select All", kSelectAll, "a", MenuRole::SelectAll),
                        entry("Undo", kUndo, "z", MenuRole::Undo), entry("Bold", kBold, "b", std::nullopt),
                        entry("Copy", kCopy, "c", MenuRole::Copy)};
        toolkit.set_app_menu({MenuItem(edit)});
        auto* window = GTK_WINDOW(gtk_widget_get_root(area));
        own_window_group(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            focus_window(window);
            GtkWidget* widget = nullptr;
            switch (c.kind) {
                case Kind::Field: {
                    GtkEntryBuffer* text = gtk_entry_buffer_new("Lisbon", -1);
                    widget = gtk_entry_new_with_buffer(text);
                    g_object_unref(text);
                    break;
                }
                case Kind::TextView:
                    widget = gtk_text_view_new();
                    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), "Lisbon", -1);
                    gtk_widget_set_size_request(widget, 120, 40);
                    break;
                case Kind::Label:
                    widget = gtk_label_new("Lisbon");
                    gtk_label_set_selectable(GTK_LABEL(widget), true);
                    break;
                case Kind::Button: widget = gtk_button_new_with_label("Go"); break;
            }
            gtk_fixed_put(GTK_FIXED(area), widget, 0, 40);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget); }));
            ASSERT_TRUE(gtk_widget_grab_focus(widget));
            if (GTK_IS_LABEL(widget)) gtk_label_select_region(GTK_LABEL(widget), 1, 4);
            if (c.copied) gdk_clipboard_set_text(gtk_widget_get_clipboard(widget), "old");
            const auto text_of = [&]() -> std::string {
                if (GTK_IS_EDITABLE(widget)) return gtk_editable_get_text(GTK_EDITABLE(widget));
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
                GtkTextIter start, end;
                gtk_text_buffer_get_bounds(buffer, &start, &end);
                gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, false);
                std::string out = text;
                g_free(text);
                return out;
            };
            const auto selection_of = [&]() -> std::pair<int, int> {
                if (GTK_IS_EDITABLE(widget)) return field_selection(widget);
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
                GtkTextIter start, end;
                gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
                return {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)};
            };
            if (GTK_IS_EDITABLE(widget)) {
                gtk_editable_set_position(GTK_EDITABLE(widget), c.typed ? 6 : 2);
            } else if (GTK_IS_TEXT_VIEW(widget)) {
                GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
                GtkTextIter at;
                gtk_text_buffer_get_iter_at_offset(buffer, &at, 2);
                gtk_text_buffer_place_cursor(buffer, &at);
            }
            if (c.typed) type_text(c.typed);
            if (c.caps_lock) press_key(GDK_KEY_Caps_Lock);
            settle();
            log_.events.clear();

            press_key(c.key, kControl);
            settle();
            if (c.caps_lock) press_key(GDK_KEY_Caps_Lock);
            std::vector<std::uint64_t> ran;
            for (const Recorded& r : log_.of_kind<vesk_core::event::MenuAction>())
                ran.push_back(r.event.get_if<vesk_core::event::MenuAction>()->action);
            EXPECT_EQ(ran, c.ran);
            if (c.text_after) {
                EXPECT_EQ(text_of(), c.text_after);
            }
            if (c.selection.first >= 0) {
                EXPECT_EQ(selection_of(), c.selection);
            }
            if (c.copied) {
                EXPECT_EQ(clipboard_text(widget), std::optional<std::string>(c.copied));
            }
            gtk_fixed_remove(GTK_FIXED(area), widget);
            settle();
        }
    });
}

// A bar's shortcut on a key the keypad also has (Enter, +, a digit) runs
// from the keypad's key as well, which the framework names alike: GTK
// binds the one key it is given, and Ctrl with the keypad's Enter or +
// ran nothing. The keypad's End is no 1, however Num Lock stands.
TEST_F(Menus, ABarShortcutRunsFromTheKeypadsTwinOfItsKey) {
    struct Case {
        const char* name;
        guint key;  // pressed with Control
        bool num_lock;
        std::vector<std::uint64_t> ran;
    };
    constexpr std::uint64_t kSend = 31, kZoom = 32, kFirst = 33;
    const Case cases[] = {
        {"Ctrl+Return", GDK_KEY_Return, false, {kSend}},
        {"Ctrl and the keypad's Enter", GDK_KEY_KP_Enter, false, {kSend}},
        {"Ctrl and the keypad's +", GDK_KEY_KP_Add, false, {kZoom}},
        {"Ctrl and the keypad's 1, Num Lock on", GDK_KEY_KP_1, true, {kFirst}},
        {"Ctrl and the keypad's End, Num Lock off", GDK_KEY_KP_End, false, {}},
    };
    run_app(*toolkit_, vesk_core::AppConfig{}, [&](GtkToolkit& toolkit, const vesk_core::ViewRef& content) {
        const auto entry = [](const char* label, std::uint64_t action, const char* key) {
            MenuItem::Item e;
            e.label = label;
            e.action = action;
            e.accelerator = vesk_core::Accelerator{key, true};
            return MenuItem(e);
        };
        MenuItem::Submenu menu;
        menu.title = "Trip";
        menu.entries = {entry("Send", kSend, "Enter"), entry("Zoom In", kZoom, "+"), entry("First Day", kFirst, "1")};
        toolkit.set_app_menu({MenuItem(menu)});
        auto* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
        own_window_group(window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            focus_window(window);
            if (c.num_lock) press_key(GDK_KEY_Num_Lock);
            settle();
            log_.events.clear();
            press_key(c.key, kControl);
            settle();
            if (c.num_lock) press_key(GDK_KEY_Num_Lock);
            std::vector<std::uint64_t> ran;
            for (const Recorded& r : log_.of_kind<vesk_core::event::MenuAction>())
                ran.push_back(r.event.get_if<vesk_core::event::MenuAction>()->action);
            EXPECT_EQ(ran, c.ran);
        }
    });
}

// A context menu hands the keyboard focus back as it closes, to the widget
// that had it when the menu opened: GTK left it on no widget (or on the
// window's first button), and what the person typed next went nowhere.
TEST_F(Menus, TheFocusGoesBackFromAContextMenuToTheWidgetThatHadIt) {
    enum class Close { Choose, Escape };
    enum class Meanwhile { Nothing, Hidden, FocusesAnother, TakesAMoment };
    struct Case {
        const char* name;
        bool built;  // a menu built on demand, else a fixed one
        Close how;
        Meanwhile meanwhile;
        const char* typed_after;  // the field's text after "z" is typed
    };
    const Case cases[] = {
        {"an entry chosen", false, Close::Choose, Meanwhile::Nothing, "Lizsbon"},
        {"closed with Escape", false, Close::Escape, Meanwhile::Nothing, "Lizsbon"},
        {"an entry of a built menu chosen", true, Close::Choose, Meanwhile::Nothing, "Lizsbon"},
        {"closed with Escape, the field hidden meanwhile", false, Close::Escape, Meanwhile::Hidden, "Lisbon"},
        {"a command that focuses another field", true, Close::Choose, Meanwhile::FocusesAnother, "Lisbon"},
        // GTK moves a focus left in the closed menu on the window's next
        // frame, which a command that takes a moment lets come first.
        {"a command that takes a moment", false, Close::Choose, Meanwhile::TakesAMoment, "Lizsbon"},
    };
    std::function<void()> command;
    toolkit_->set_event_sink([&](std::uint64_t, vesk_core::NodeEvent event) {
        if (event.is<vesk_core::event::MenuAction>() && command) command();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<vesk_core::ViewRef> view =
            toolkit_->create_view("vesk.container", std::any(vesk_core::ContainerProps{}), 3);
        GtkWidget* row = widget_of(*view);
        gtk_widget_set_size_request(row, 100, 100);
        GtkEntryBuffer* text = gtk_entry_buffer_new("Lisbon", -1);
        GtkWidget* field = gtk_entry_new_with_buffer(text);
        g_object_unref(text);
        GtkWidget* other = gtk_entry_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(box), gtk_button_new_with_label("First"));
        gtk_box_append(GTK_BOX(box), field);
        gtk_box_append(GTK_BOX(box), other);
        gtk_box_append(GTK_BOX(box), row);
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);
        if (c.built) {
            toolkit_->set_context_menu_builder(*view, 3, [](vesk_core::Point) { return std::vector{item("Remove", 7)}; });
        } else {
            toolkit_->set_context_menu(*view, 3, {item("Remove", 7)});
        }
        ASSERT_TRUE(gtk_widget_grab_focus(field));
        gtk_editable_set_position(GTK_EDITABLE(field), 2);
        settle();
        command = [&] {
            if (c.meanwhile == Meanwhile::FocusesAnother) gtk_widget_grab_focus(other);
            if (c.meanwhile == Meanwhile::TakesAMoment) g_usleep(100000);
        };

        ASSERT_TRUE(click(row, 3, 20, 20));
        settle();
        ASSERT_EQ(mapped_popovers(row), 1u);
        if (c.meanwhile == Meanwhile::Hidden) gtk_widget_set_visible(field, false);
        if (c.how == Close::Choose) {
            GtkWidget* entry = find_titled(row, g_type_from_name("GtkModelButton"), "text", "Remove");
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(click(entry));
        } else {
            press_key(GDK_KEY_Escape);
        }
        // On a loaded machine the click or the key may reach the menu late:
        // wait for it to close and for the focus to come back after it.
        EXPECT_TRUE(iterate_until([&] { return mapped_popovers(row) == 0u; }));
        switch (c.meanwhile) {
            case Meanwhile::Nothing:
            case Meanwhile::TakesAMoment: EXPECT_TRUE(iterate_until([&] { return holds_focus(window, field); })); break;
            case Meanwhile::FocusesAnother: EXPECT_TRUE(iterate_until([&] { return holds_focus(window, other); })); break;
            case Meanwhile::Hidden:
                settle();
                EXPECT_FALSE(holds_focus(window, field));
                break;
        }
        command = {};
        type_text("z");
        settle();
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), c.typed_after);
        close_window(window);
        toolkit_->remove_view(*view);
        settle();
    }
    toolkit_->set_event_sink(log_.sink());
}

}  // namespace
}  // namespace vesk_toolkit_gtk::testing
