// Navigation containers: the three-pane split's dividers and collapse, the
// view stack's page names, tab views, the page stack and the navigation
// menu's selection, with their updates.
#include "container_support.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/navigation.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/widget_classes.h"
#include "synthetic_input.h"
#include "../../src/lib/key_routing.h"
#include "../../src/lib/windows.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::NavMenuProps;
using vesk_core::NavMenuUpdate;
using vesk_core::NavProps;
using vesk_core::NavUpdate;
using vesk_core::NodeEvent;
using vesk_core::ViewRef;
namespace event = vesk_core::event;

// The first search field under `root`, or null.
GtkWidget* search_entry_in(GtkWidget* root) {
    std::vector<GtkWidget*> pending{root};
    while (!pending.empty()) {
        GtkWidget* at = pending.back();
        pending.pop_back();
        if (GTK_IS_SEARCH_ENTRY(at)) return at;
        for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
            pending.push_back(child);
    }
    return nullptr;
}

class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
        install_event_sink(log.sink());
    }
    void TearDown() override { install_event_sink([](std::uint64_t, NodeEvent) {}); }

    ViewRef view(std::string_view kind, std::any props, std::uint64_t node) {
        return toolkit->create_view(kind, props, node);
    }
    std::vector<event::Selected> selections() const {
        std::vector<event::Selected> out;
        for (const Recorded& r : log.of_kind<event::Selected>()) out.push_back(*r.event.get_if<event::Selected>());
        return out;
    }

    // Whether the stack shows the page holding `page`'s widget.
    static bool stack_shows(AdwLeaflet* leaflet, const ViewRef& page) {
        GtkWidget* visible = adw_leaflet_get_visible_child(leaflet);
        GtkWidget* widget = widget_of(page);
        return visible != nullptr && (visible == widget || gtk_widget_is_ancestor(widget, visible));
    }

    // A menu shown alone in a window of 300 x 400, laid out; none when no
    // window could be shown.
    static GtkWindow* show_menu_in_window(GtkScrolledWindow* scrolled) {
        GtkWindow* window = show_in_window(GTK_WIDGET(scrolled));
        if (window == nullptr) return nullptr;
        gtk_window_set_default_size(window, 300, 400);
        EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_height(GTK_WIDGET(scrolled)) == 400; }));
        settle();
        return window;
    }

    std::unique_ptr<GtkToolkit> toolkit;
    EventLog log;
};

// The three-pane split's parts, from its outer cell.
struct Panes {
    GtkPaned* outer;
    GtkPaned* inner;
    GtkWidget* sidebar;
    GtkWidget* content;
    GtkWidget* detail;
};

Panes panes_of(GtkWidget* nav) {
    auto* outer = GTK_PANED(gtk_widget_get_first_child(nav));
    auto* inner = GTK_PANED(gtk_paned_get_end_child(outer));
    return {outer, inner, gtk_paned_get_start_child(outer), gtk_paned_get_start_child(inner),
            gtk_paned_get_end_child(inner)};
}

int request_width(GtkWidget* widget) {
    int width = 0;
    gtk_widget_get_size_request(widget, &width, nullptr);
    return width;
}

int minimum_width(GtkWidget* widget) {
    int minimum = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
    return minimum;
}

TEST_F(Navigation, SidebarDividerIsLimitedAndRemembered) {
    GtkWidget* nav = g_object_ref_sink(build_nav(std::any(NavProps{}), 1));
    ASSERT_TRUE(is_vesk_cell(nav));
    const Panes p = panes_of(nav);
    EXPECT_TRUE(gtk_widget_has_css_class(p.sidebar, "sidebar-pane"));
    EXPECT_EQ(request_width(p.sidebar), 160);
    EXPECT_EQ(request_width(p.detail), 200);
    EXPECT_FALSE(gtk_widget_get_visible(p.content));  // no content width given
    SizedWindow window(nav, 1000, 600);
    EXPECT_EQ(gtk_paned_get_position(p.outer), 240);
    EXPECT_EQ(gtk_paned_get_position(p.inner), 300);

    gtk_paned_set_position(p.outer, 500);
    EXPECT_TRUE(iterate_until([&] { return gtk_paned_get_position(p.outer) == 400; }));
    iterate_for(std::chrono::milliseconds(30));
    // Below the sidebar's minimum GTK stops the divider at 160.
    gtk_paned_set_position(p.outer, 150);
    iterate_for(std::chrono::milliseconds(30));
    EXPECT_EQ(gtk_paned_get_position(p.outer), 160);
    gtk_paned_set_position(p.outer, 300);  // remembered
    iterate_for(std::chrono::milliseconds(30));

    // Narrower than the inner minimum plus the remembered 300 plus 1, the
    // split folds: the sidebar goes.
    const int inner_minimum = minimum_width(GTK_WIDGET(p.inner));
    window.resize(nav, inner_minimum + 160, 600);
    EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(p.sidebar); }));
    window.resize(nav, inner_minimum + 300, 600);
    iterate_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(gtk_widget_get_visible(p.sidebar));
    // From there on it stands beside the content again, at its remembered
    // width.
    window.resize(nav, inner_minimum + 300 + 1, 600);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_visible(p.sidebar); }));
    window.resize(nav, 1000, 600);
    EXPECT_TRUE(iterate_until([&] { return gtk_paned_get_position(p.outer) == 300; }))
        << gtk_paned_get_position(p.outer);
    g_object_unref(nav);
}

// While the split is folded one side of each divider is hidden, and with it
// the divider. The place it had takes clicks like any other: a sidebar row
// or a page's button there answers.
TEST_F(Navigation, AFoldedSplitTakesClicksWhereItsDividerWas) {
    ViewRef nav = view("vesk.nav", std::any(NavProps{}), 31);
    GtkWidget* widget = widget_of(nav);
    GtkWindow* window = show_in_window(widget);
    ASSERT_NE(window, nullptr);
    const Panes p = panes_of(widget);
    int clicks[2] = {0, 0};
    GtkWidget* buttons[2] = {gtk_button_new_with_label("in the sidebar"), gtk_button_new_with_label("in the page")};
    for (int i = 0; i < 2; ++i) {
        gtk_widget_set_size_request(buttons[i], 380, 60);
        gtk_widget_set_parent(buttons[i], i == 0 ? p.sidebar : p.detail);
        g_signal_connect(buttons[i], "clicked", G_CALLBACK(+[](GtkButton*, gpointer count) { ++*static_cast<int*>(count); }),
                         &clicks[i]);
    }
    // Side by side first, so that the divider has had a place.
    gtk_window_set_default_size(window, 1000, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 1000 && gtk_widget_get_visible(p.sidebar); }));
    settle();

    // Folded with the page shown, then with the sidebar shown over it.
    gtk_window_set_default_size(window, 400, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 400 && !gtk_widget_get_visible(p.sidebar); }));
    settle();
    // Where the outer divider was last placed, in the split's coordinates.
    GtkWidget* divider = gtk_widget_get_next_sibling(gtk_paned_get_start_child(p.outer));
    ASSERT_NE(divider, nullptr);
    ASSERT_NE(divider, gtk_paned_get_end_child(p.outer));
    graphene_rect_t was;
    ASSERT_TRUE(gtk_widget_compute_bounds(divider, widget, &was));
    const float divider_x = was.origin.x + was.size.width / 2;
    for (const int i : {1, 0}) {
        if (i == 0) {
            ASSERT_TRUE(toolkit->set_pane_visible(nav));
            settle();
            ASSERT_TRUE(gtk_widget_get_visible(p.sidebar));
        }
        const graphene_point_t there = GRAPHENE_POINT_INIT(divider_x, 30.0f);
        graphene_point_t at;
        ASSERT_TRUE(gtk_widget_compute_point(widget, buttons[i], &there, &at));
        ASSERT_GT(at.x, 0.0f);
        ASSERT_LT(at.x, float(gtk_widget_get_width(buttons[i])));
        ASSERT_TRUE(click(buttons[i], 1, at.x, at.y));
        EXPECT_EQ(clicks[i], 1) << (i == 0 ? "the sidebar's button" : "the page's button");
    }

    // Side by side again, the divider drags as before.
    gtk_window_set_default_size(window, 1000, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 1000 && gtk_widget_get_visible(p.detail); }));
    settle();
    const int before = gtk_paned_get_position(p.outer);
    ASSERT_TRUE(gtk_widget_compute_bounds(divider, widget, &was));
    const double x = was.origin.x + was.size.width / 2;
    ASSERT_TRUE(drag(widget, x, 200, widget, x + 60, 200));
    EXPECT_TRUE(iterate_until([&] { return gtk_paned_get_position(p.outer) > before + 30; }))
        << before << " -> " << gtk_paned_get_position(p.outer);
    close_window(window);
}

// The sidebar's keys with the keyboard focus in the sidebar (or on its
// divider, where F8 puts it), or the window narrowed until the split folds:
// when the sidebar goes, side by side or folded, the focus goes to the
// page's first control instead of staying on the hidden divider; a focus
// the page already holds stays where it is.
TEST_F(Navigation, AHiddenSidebarLeavesTheFocusInThePage) {
    struct Case {
        const char* name;
        int width;      // 1000 side by side, 400 folded
        guint closing;  // the key that hides the sidebar; 0: the window narrows to 400
        bool focus_in_page;
        bool focus_on_divider = false;
    };
    const Case cases[] = {
        {"side by side, F9", 1000, GDK_KEY_F9, false},
        {"folded, F9", 400, GDK_KEY_F9, false},
        {"folded, Escape", 400, GDK_KEY_Escape, false},
        {"side by side, focus in the page", 1000, GDK_KEY_F9, true},
        {"side by side, the window narrows", 1000, 0, false},
        {"side by side, focus in the page, the window narrows", 1000, 0, true},
        {"side by side, focus on the divider, the window narrows", 1000, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef nav = view("vesk.nav", std::any(NavProps{}), 32);
        GtkWidget* widget = widget_of(nav);
        GtkWindow* window = show_in_window(widget);
        ASSERT_NE(window, nullptr);
        const Panes p = panes_of(widget);
        GtkWidget* in_sidebar = gtk_button_new_with_label("in the sidebar");
        gtk_widget_set_parent(in_sidebar, p.sidebar);
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* first = gtk_button_new_with_label("first in the page");
        GtkWidget* second = gtk_button_new_with_label("second in the page");
        gtk_box_append(GTK_BOX(page), first);
        gtk_box_append(GTK_BOX(page), second);
        gtk_widget_set_parent(page, p.detail);
        gtk_window_set_default_size(window, c.width, 400);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == c.width; }));
        settle();
        if (c.width < 1000) {
            ASSERT_FALSE(gtk_widget_get_visible(p.sidebar));
            press_key(GDK_KEY_F9);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(in_sidebar); }));
        }
        ASSERT_TRUE(gtk_widget_get_mapped(in_sidebar));
        GtkWidget* held = c.focus_in_page ? second : in_sidebar;
        ASSERT_TRUE(gtk_widget_grab_focus(held));
        settle();
        if (c.focus_on_divider) {
            press_key(GDK_KEY_F8);
            ASSERT_TRUE(iterate_until([&] { return gtk_root_get_focus(GTK_ROOT(window)) == GTK_WIDGET(p.outer); }));
        }

        if (c.closing != 0)
            press_key(c.closing);
        else
            gtk_window_set_default_size(window, 400, 400);
        ASSERT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(p.sidebar); }));
        GtkWidget* expected = c.focus_in_page ? second : first;
        EXPECT_TRUE(iterate_until([&] { return gtk_root_get_focus(GTK_ROOT(window)) == expected; }))
            << "focus on " << (gtk_root_get_focus(GTK_ROOT(window))
                                   ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(window)))
                                   : "nothing");
        close_window(window);
    }
}

// A person hides the sidebar in a wide window, narrows the window until the
// split folds, opens the sidebar there and widens the window again: the
// sidebar they opened stays, beside the page at its width, and the keyboard
// focus stays on its row. It went, and the focus with it to the divider.
// One opened and closed again while folded stays hidden.
TEST_F(Navigation, ASidebarOpenedWhileFoldedStaysOpenInAWiderWindow) {
    struct Case {
        const char* name;
        int presses;  // F9 while folded
    };
    for (const Case& c : {Case{"opened", 1}, Case{"opened and closed", 2}}) {
        SCOPED_TRACE(c.name);
        ViewRef nav = view("vesk.nav", std::any(NavProps{}), 36);
        GtkWidget* widget = widget_of(nav);
        GtkWindow* window = show_in_window(widget);
        ASSERT_NE(window, nullptr);
        const Panes p = panes_of(widget);
        GtkWidget* in_sidebar = gtk_button_new_with_label("in the sidebar");
        gtk_widget_set_parent(in_sidebar, p.sidebar);
        GtkWidget* in_page = gtk_button_new_with_label("in the page");
        gtk_widget_set_parent(in_page, p.detail);
        const auto resize = [&](int width) {
            gtk_window_set_default_size(window, width, 400);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == width; }));
            settle();
        };
        resize(1000);
        focus_window(window);
        ASSERT_TRUE(toolkit->set_pane_visible(nav));
        settle();
        ASSERT_FALSE(gtk_widget_get_visible(p.sidebar));
        resize(400);
        for (int i = 0; i < c.presses; ++i) {
            press_key(GDK_KEY_F9);
            settle();
        }
        const bool opened = c.presses % 2 == 1;
        ASSERT_EQ(gtk_widget_get_visible(p.sidebar), opened);
        if (opened) {
            ASSERT_TRUE(gtk_widget_grab_focus(in_sidebar));
        }
        settle();

        resize(1000);
        iterate_for(std::chrono::milliseconds(50));
        EXPECT_EQ(gtk_widget_get_visible(p.sidebar), opened);
        EXPECT_TRUE(gtk_widget_get_visible(p.detail));
        if (opened) {
            EXPECT_EQ(gtk_paned_get_position(p.outer), 240);
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            EXPECT_EQ(focus, in_sidebar) << "focus on " << (focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
        }
        close_window(window);
    }
}

// A folded split showing its sidebar instead of the content, when a page
// comes in from elsewhere than a row (a link handed over by another
// program, a back step, the application's own navigation): the page is
// shown and takes the focus; the sidebar stayed over it, so the link
// seemed to do nothing. A page for the sidebar's own column changes
// nothing.
TEST_F(Navigation, APageComingInWhileTheFoldedSidebarIsShownIsShown) {
    ViewRef nav = view("vesk.nav", std::any(NavProps{}), 40);
    GtkWidget* widget = widget_of(nav);
    GtkWindow* window = show_in_window(widget);
    ASSERT_NE(window, nullptr);
    const Panes p = panes_of(widget);
    const auto page_with_button = [&](std::uint8_t column, std::uint64_t node, GtkWidget*& button) {
        ViewRef page = view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = column}, node);
        button = gtk_button_new_with_label("in the page");
        gtk_fixed_put(GTK_FIXED(widget_of(page)), button, 0, 0);
        return page;
    };
    GtkWidget* in_sidebar = nullptr;
    GtkWidget* in_first = nullptr;
    GtkWidget* in_second = nullptr;
    GtkWidget* in_other_sidebar = nullptr;
    toolkit->attach_view(nav, page_with_button(0, 41, in_sidebar), 0);
    const ViewRef first = page_with_button(2, 42, in_first);
    toolkit->attach_view(nav, first, 1);
    gtk_window_set_default_size(window, 400, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 400; }));
    settle();
    focus_window(window);
    ASSERT_FALSE(gtk_widget_get_visible(p.sidebar));
    press_key(GDK_KEY_F9);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(in_sidebar); }));
    ASSERT_FALSE(gtk_widget_get_mapped(in_first));

    toolkit->attach_view(nav, page_with_button(0, 43, in_other_sidebar), 2);
    settle();
    EXPECT_TRUE(gtk_widget_get_visible(p.sidebar));

    toolkit->detach_view(nav, first);
    toolkit->attach_view(nav, page_with_button(2, 44, in_second), 2);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(in_second); }));
    EXPECT_FALSE(gtk_widget_get_visible(p.sidebar));
    EXPECT_TRUE(iterate_until([&] { return gtk_root_get_focus(GTK_ROOT(window)) == in_second; }))
        << "focus on " << (gtk_root_get_focus(GTK_ROOT(window))
                               ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(window)))
                               : "nothing");
    close_window(window);
}

// F9 held down: the keyboard repeats the press until the key is let go.
// The sidebar is hidden once and stays hidden; each repeat flipped it
// again, and where it ended was chance. A new press shows it again.
TEST_F(Navigation, F9HeldTogglesTheSidebarOnce) {
    ViewRef nav = view("vesk.nav", std::any(NavProps{}), 34);
    GtkWidget* widget = widget_of(nav);
    GtkWindow* window = show_in_window(widget);
    ASSERT_NE(window, nullptr);
    detail::add_escape_keys(window);
    const Panes p = panes_of(widget);
    GtkWidget* page = gtk_button_new_with_label("in the page");
    gtk_widget_set_parent(page, p.detail);
    gtk_window_set_default_size(window, 1000, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 1000; }));
    settle();
    focus_window(window);
    ASSERT_TRUE(gtk_widget_grab_focus(page));
    settle();
    ASSERT_TRUE(gtk_widget_get_visible(p.sidebar));
    int flips = 0;
    const gulong watch = g_signal_connect(p.sidebar, "notify::visible",
                                          G_CALLBACK(+[](GObject*, GParamSpec*, int* n) { ++*n; }), &flips);

    constexpr int kRepeats = 6;
    ASSERT_GT(hold_key(window, GDK_KEY_F9, kRepeats), kRepeats) << "the server sent no repeats";
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(p.sidebar));
    EXPECT_EQ(flips, 1) << "the repeats showed and hid the sidebar again";

    press_key(GDK_KEY_F9);
    EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_visible(p.sidebar); })) << "a new press shows it";
    g_signal_handler_disconnect(p.sidebar, watch);
    close_window(window);
}

// The same in the further windows an application opens, top-level and
// dialog-style: each numbers the presses it hands out, as the main window
// does, so a held F9 flips the split's sidebar there once too.
TEST_F(Navigation, F9HeldInAFurtherWindowTogglesItsSidebarOnce) {
    const struct {
        const char* name;
        std::uint8_t kind;
    } cases[] = {{"top-level window", 0}, {"dialog-style window", 2}};
    for (const auto& c : cases) {
        toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
        run_app(*toolkit, vesk_core::AppConfig{}, [&](GtkToolkit& t, const ViewRef&) {
            vesk_core::AppConfig description;
            description.name = "Further";
            description.width = 1000;
            description.height = 400;
            vesk_core::OpenWindowAnswer answer = t.open_window(81, description, c.kind);
            ASSERT_EQ(answer.code, 0) << c.name;
            ViewRef nav = t.create_view("vesk.nav", std::any(NavProps{}), 34);
            GtkWidget* widget = widget_of(nav);
            gtk_widget_set_size_request(widget, 1000, 400);
            gtk_fixed_put(GTK_FIXED(widget_of(answer.content)), widget, 0, 0);
            GtkWindow* window = nullptr;
            ASSERT_TRUE(iterate_until([&] {
                GtkRoot* root = gtk_widget_get_root(widget);
                window = root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
                return window != nullptr && gtk_widget_get_width(widget) == 1000;
            })) << c.name;
            // A group of its own: a modal window another test left open holds
            // the keys of the windows in the default group.
            GtkWindowGroup* group = gtk_window_group_new();
            gtk_window_group_add_window(group, window);
            g_object_unref(group);
            const Panes p = panes_of(widget);
            GtkWidget* page = gtk_button_new_with_label("in the page");
            gtk_widget_set_parent(page, p.detail);
            settle();
            focus_window(window);
            ASSERT_TRUE(gtk_widget_grab_focus(page)) << c.name;
            settle();
            ASSERT_TRUE(gtk_widget_get_visible(p.sidebar)) << c.name;
            int flips = 0;
            const gulong watch = g_signal_connect(p.sidebar, "notify::visible",
                                                  G_CALLBACK(+[](GObject*, GParamSpec*, int* n) { ++*n; }), &flips);
            constexpr int kRepeats = 6;
            ASSERT_GT(hold_key(window, GDK_KEY_F9, kRepeats), kRepeats) << c.name << ": the server sent no repeats";
            settle();
            EXPECT_FALSE(gtk_widget_get_visible(p.sidebar)) << c.name;
            EXPECT_EQ(flips, 1) << c.name << ": the repeats showed and hid the sidebar again";
            g_signal_handler_disconnect(p.sidebar, watch);
            t.close_window(answer.content);
            settle();
        });
    }
}

TEST_F(Navigation, ContentColumnWidthAndLimit) {
    NavProps props;
    props.content_list = true;
    props.content_list_width = 300;
    props.content_shown = true;
    GtkWidget* nav = g_object_ref_sink(build_nav(std::any(props), 1));
    const Panes p = panes_of(nav);
    EXPECT_EQ(request_width(p.content), 220);
    EXPECT_TRUE(gtk_widget_get_visible(p.content));
    SizedWindow window(nav, 1400, 600);
    EXPECT_EQ(gtk_paned_get_position(p.inner), 300);
    gtk_paned_set_position(p.inner, 700);
    EXPECT_TRUE(iterate_until([&] { return gtk_paned_get_position(p.inner) == 560; }))
        << gtk_paned_get_position(p.inner);

    // Hiding and showing the column through updates; showing restores the
    // remembered width.
    update_nav(nav, std::any(NavUpdate{NavUpdate::ContentList{false}}));
    EXPECT_FALSE(gtk_widget_get_visible(p.content));
    update_nav(nav, std::any(NavUpdate{NavUpdate::ContentList{true}}));
    EXPECT_TRUE(gtk_widget_get_visible(p.content));
    EXPECT_EQ(gtk_paned_get_position(p.inner), 560);
    // A content width below 220 is its own minimum.
    props.content_list_width = 180;
    GtkWidget* narrow = g_object_ref_sink(build_nav(std::any(props), 2));
    EXPECT_EQ(request_width(panes_of(narrow).content), 180);
    g_object_unref(narrow);
    g_object_unref(nav);
}

// The middle column hidden by its update with the keyboard focus on one of
// its controls: the focus goes to the page's first control, not to the
// divider that goes with the column.
TEST_F(Navigation, AHiddenContentColumnLeavesTheFocusInThePage) {
    NavProps props;
    props.content_list = true;
    props.content_list_width = 300;
    props.content_shown = true;
    ViewRef nav = view("vesk.nav", std::any(props), 35);
    GtkWidget* widget = widget_of(nav);
    GtkWindow* window = show_in_window(widget);
    ASSERT_NE(window, nullptr);
    const Panes p = panes_of(widget);
    GtkWidget* in_column = gtk_button_new_with_label("in the middle column");
    gtk_widget_set_parent(in_column, p.content);
    GtkWidget* first = gtk_button_new_with_label("first in the page");
    gtk_widget_set_parent(first, p.detail);
    gtk_window_set_default_size(window, 1200, 400);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 1200; }));
    settle();
    focus_window(window);
    ASSERT_TRUE(gtk_widget_grab_focus(in_column));
    settle();

    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::ContentList{false}}), nullptr);
    settle();
    ASSERT_FALSE(gtk_widget_get_visible(p.content));
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    EXPECT_EQ(focus, first) << "focus on " << (focus ? G_OBJECT_TYPE_NAME(focus) : "nothing");
    close_window(window);
}

// A window narrowed until the content column gives way, folded or not,
// and widened again: the column has its width again, the one it was given
// or the one it was dragged to.
TEST_F(Navigation, AContentColumnSqueezedByANarrowWindowGetsItsWidthBack) {
    struct Case {
        const char* name;
        std::optional<int> dragged_to;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {"squeezed beside the sidebar", std::nullopt, {700}},
        {"squeezed and folded", std::nullopt, {500}},
        {"dragged, then squeezed", 300, {680}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavProps props;
        props.content_list = true;
        props.content_list_width = 350;
        props.content_shown = true;
        GtkWidget* nav = g_object_ref_sink(build_nav(std::any(props), 1));
        const Panes p = panes_of(nav);
        SizedWindow window(nav, 1400, 600);
        ASSERT_EQ(gtk_paned_get_position(p.inner), 350);
        if (c.dragged_to) {
            gtk_paned_set_position(p.inner, *c.dragged_to);
            iterate_for(std::chrono::milliseconds(30));
        }
        const int kept = c.dragged_to.value_or(350);
        for (const int width : c.widths) {
            window.resize(nav, width, 600);
            EXPECT_LT(gtk_paned_get_position(p.inner), kept) << "not squeezed at " << width;
        }
        window.resize(nav, 1400, 600);
        EXPECT_EQ(gtk_paned_get_position(p.inner), kept);
        g_object_unref(nav);
    }
}

TEST_F(Navigation, ViewStackReportsPageNamesToTheMenu) {
    NavProps props;
    props.style = 2;
    ViewRef nav = view("vesk.nav", props, 1);
    GtkWidget* box = widget_of(nav);
    auto* stack = ADW_VIEW_STACK(gtk_widget_get_last_child(box));
    ASSERT_TRUE(ADW_IS_VIEW_STACK(stack));
    ASSERT_TRUE(ADW_IS_VIEW_SWITCHER(gtk_widget_get_first_child(box)));
    GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    adw_view_stack_add_named(stack, holder, "p1");
    for (const char* name : {"p3", "p+3", "page3", "p0", "p2"}) adw_view_stack_add_named(stack, gtk_label_new(name), name);

    // While no menu has handed its titles over, nothing is reported.
    adw_view_stack_set_visible_child_name(stack, "p3");
    EXPECT_TRUE(selections().empty());

    NavMenuProps menu_props;
    menu_props.rows.titles = {"One", "Two", "Three"};
    ViewRef menu = view("vesk.nav_menu", menu_props, 9);
    gtk_box_append(GTK_BOX(holder), widget_of(menu));
    vesk_core::NavMenuModel model;
    model.rows.titles = {"One", "Two", "Three"};
    model.entry_keys = {"one", "two", "three"};
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));

    struct Case {
        const char* name;
        std::optional<std::uint64_t> index;
    };
    for (const Case& c : {Case{"p1", 0}, Case{"p+3", 2}, Case{"page3", std::nullopt}, Case{"p0", std::nullopt},
                          Case{"p3", 2}}) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        adw_view_stack_set_visible_child_name(stack, c.name);
        if (c.index) {
            ASSERT_EQ(selections().size(), 1u);
            EXPECT_EQ(selections()[0].index, *c.index);
            EXPECT_EQ(log.events[0].node, 9u);
        } else {
            EXPECT_TRUE(selections().empty());
        }
    }
    // The backend's own selection shows "p{index + 1}" and reports nothing;
    // an index without a child changes nothing.
    log.events.clear();
    update_nav(box, std::any(NavUpdate{NavUpdate::SelectPage{1}}));
    EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "p2");
    update_nav(box, std::any(NavUpdate{NavUpdate::SelectPage{40}}));
    update_nav(box, std::any(NavUpdate{NavUpdate::SelectPage{~std::uint64_t{0}}}));
    EXPECT_STREQ(adw_view_stack_get_visible_child_name(stack), "p2");
    EXPECT_TRUE(log.events.empty());
}

struct Tabs {
    ViewRef nav;
    AdwTabView* tab_view;
    AdwTabBar* tab_bar;
    std::vector<ViewRef> pages;
};

TEST_F(Navigation, TabsWinOverTheStyle) {
    NavProps props;
    props.style = 1;
    props.tabs = vesk_core::NavTabConfig{"New tab", false};
    GtkWidget* nav = g_object_ref_sink(build_nav(std::any(props), 1));
    ASSERT_TRUE(GTK_IS_BOX(nav));
    GtkWidget* side = gtk_widget_get_first_child(nav);
    EXPECT_FALSE(gtk_widget_get_visible(side));
    auto* bar = ADW_TAB_BAR(gtk_widget_get_next_sibling(side));
    ASSERT_TRUE(ADW_IS_TAB_BAR(bar));
    EXPECT_EQ(adw_tab_bar_get_end_action_widget(bar), nullptr);  // no new-tab button
    EXPECT_FALSE(adw_tab_bar_get_autohide(bar));
    EXPECT_TRUE(ADW_IS_TAB_VIEW(gtk_widget_get_last_child(nav)));
    g_object_unref(nav);
}

TEST_F(Navigation, TabsRefuseClosesAndReportMovesAndNewTabs) {
    NavProps props;
    props.tabs = vesk_core::NavTabConfig{"New tab", true};
    ViewRef nav = view("vesk.nav", props, 10);
    auto* tab_view = ADW_TAB_VIEW(gtk_widget_get_last_child(widget_of(nav)));
    auto* bar = ADW_TAB_BAR(gtk_widget_get_prev_sibling(GTK_WIDGET(tab_view)));
    // Before any title update selections are not reported.
    ViewRef lone = view("vesk.nav", props, 12);
    auto* lone_view = ADW_TAB_VIEW(gtk_widget_get_last_child(widget_of(lone)));
    ViewRef lone_page = view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 19);
    toolkit->attach_view(lone, lone_page, 1);
    toolkit->attach_view(lone, view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 18), 2);
    adw_tab_view_set_selected_page(lone_view, adw_tab_view_get_nth_page(lone_view, 1));
    EXPECT_TRUE(log.events.empty());

    // A menu in the side box hands its keys and titles over.
    NavMenuProps menu_props;
    menu_props.entry_keys = {"a", "b", "c"};
    menu_props.rows.titles = {"A", "B", "C"};
    ViewRef menu = view("vesk.nav_menu", menu_props, 11);
    toolkit->attach_view(nav, menu, 0);
    vesk_core::NavMenuModel model;
    model.rows.titles = {"A", "B", "C"};
    model.entry_keys = {"a", "b", "c"};
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    std::vector<ViewRef> pages;
    for (std::uint64_t i = 0; i < 3; ++i) {
        pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 20 + i));
        toolkit->attach_view(nav, pages.back(), i + 1);
    }
    ASSERT_EQ(adw_tab_view_get_n_pages(tab_view), 3);
    EXPECT_STREQ(adw_tab_page_get_title(adw_tab_view_get_nth_page(tab_view, 1)), "B");

    const auto customs = [&] {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Recorded& r : log.of_kind<event::Custom>()) {
            const auto* c = r.event.get_if<event::Custom>();
            out.emplace_back(std::string(c->name_view()), c->text + "@" + std::to_string(c->number));
            EXPECT_EQ(r.node, 10u);
        }
        return out;
    };
    log.events.clear();
    adw_tab_view_close_page(tab_view, adw_tab_view_get_nth_page(tab_view, 1));
    iterate_for(std::chrono::milliseconds(20));
    EXPECT_EQ(adw_tab_view_get_n_pages(tab_view), 3) << "the close is refused";
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(customs(), (Pairs{{"vesk:tab-close", "b@0"}}));

    log.events.clear();
    adw_tab_view_reorder_page(tab_view, adw_tab_view_get_nth_page(tab_view, 2), 0);
    EXPECT_EQ(customs(), (Pairs{{"vesk:tab-move", "c@0"}}));

    log.events.clear();
    GtkWidget* add = adw_tab_bar_get_end_action_widget(bar);
    ASSERT_TRUE(GTK_IS_BUTTON(add));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(add), "New tab");
    g_signal_emit_by_name(add, "clicked");
    EXPECT_EQ(customs(), (Pairs{{"vesk:tab-new", "@0"}}));

    // A user selection reports to the menu's node, naming the tab's row (B,
    // third since C was moved first); the backend's does not, and an index
    // at the page count changes nothing.
    log.events.clear();
    adw_tab_view_set_selected_page(tab_view, adw_tab_view_get_nth_page(tab_view, 2));
    ASSERT_EQ(selections().size(), 1u);
    EXPECT_EQ(selections()[0].index, 1u);
    EXPECT_EQ(log.events[0].node, 11u);
    log.events.clear();
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::SelectPage{0}}), nullptr);
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::SelectPage{3}}), nullptr);
    EXPECT_EQ(adw_tab_view_get_selected_page(tab_view),
              adw_tab_view_get_page(tab_view, gtk_widget_get_parent(widget_of(pages[0]))));
    // The page order update moves the tabs without a report.
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PageOrder{{1, 0, 2, 7}}}), nullptr);
    EXPECT_EQ(adw_tab_view_get_page_position(tab_view, adw_tab_view_get_page(tab_view, gtk_widget_get_parent(widget_of(pages[1])))), 0);
    EXPECT_TRUE(log.events.empty());
    // The tab bar follows its update.
    toolkit->update_view(nav, "vesk.nav", std::any(vesk_core::NavTabBarVisible{false}), nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(bar)));
    // Removing a page through the tree closes it, without a report.
    toolkit->detach_view(nav, pages[0]);
    iterate_for(std::chrono::milliseconds(20));
    EXPECT_EQ(adw_tab_view_get_n_pages(tab_view), 2);
    EXPECT_TRUE(customs().empty());
}

// A tab opened for a row the application put first is added at the end
// and then moved to its row's place: from there on it is that row's tab.
TEST_F(Navigation, TabOfANewFirstRowNamesItsOwnRow) {
    NavProps props;
    props.tabs = vesk_core::NavTabConfig{"New tab", true};
    ViewRef nav = view("vesk.nav", props, 10);
    auto* tab_view = ADW_TAB_VIEW(gtk_widget_get_last_child(widget_of(nav)));
    NavMenuProps menu_props;
    menu_props.entry_keys = {"a", "b", "c"};
    menu_props.rows.titles = {"A", "B", "C"};
    ViewRef menu = view("vesk.nav_menu", menu_props, 11);
    toolkit->attach_view(nav, menu, 0);
    const auto set_rows = [&](std::vector<std::string> keys, std::vector<std::string> titles) {
        vesk_core::NavMenuModel model;
        model.rows.titles = std::move(titles);
        model.entry_keys = std::move(keys);
        update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    };
    set_rows({"a", "b", "c"}, {"A", "B", "C"});
    std::vector<ViewRef> pages;
    for (std::uint64_t i = 0; i < 3; ++i) {
        pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 20 + i));
        toolkit->attach_view(nav, pages.back(), i + 1);
    }
    // The rows the tree sends first, then the new row's page, then the
    // order that puts the pages in the rows' order.
    set_rows({"n", "a", "b", "c"}, {"N", "A", "B", "C"});
    pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 23));
    toolkit->attach_view(nav, pages.back(), 4);
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PageOrder{{3, 0, 1, 2}}}), nullptr);
    ASSERT_EQ(adw_tab_view_get_n_pages(tab_view), 4);

    const char* const titles[] = {"N", "A", "B", "C"};
    const char* const keys[] = {"n", "a", "b", "c"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        AdwTabPage* page = adw_tab_view_get_nth_page(tab_view, i);
        EXPECT_STREQ(adw_tab_page_get_title(page), titles[i]);
        log.events.clear();
        adw_tab_view_close_page(tab_view, page);
        iterate_for(std::chrono::milliseconds(20));
        const auto closes = log.of_kind<event::Custom>();
        ASSERT_EQ(closes.size(), 1u);
        const auto* close = closes[0].event.get_if<event::Custom>();
        EXPECT_EQ(close->name_view(), "vesk:tab-close");
        EXPECT_EQ(close->text, keys[i]);
    }
}

// Tabs the user dragged, and that the application left where they are:
// choosing a tab still names its own row, and the tree's page index still
// selects that page; with the rows' keys (a document view) or without.
class DraggedTabs : public Navigation, public ::testing::WithParamInterface<bool> {};

TEST_P(DraggedTabs, KeepTheirRows) {
    const std::vector<std::string> row_keys =
        GetParam() ? std::vector<std::string>{"a", "b", "c"} : std::vector<std::string>{};
    NavProps props;
    props.tabs = vesk_core::NavTabConfig{"New tab", true};
    ViewRef nav = view("vesk.nav", props, 10);
    auto* tab_view = ADW_TAB_VIEW(gtk_widget_get_last_child(widget_of(nav)));
    NavMenuProps menu_props;
    menu_props.entry_keys = row_keys;
    menu_props.rows.titles = {"A", "B", "C"};
    ViewRef menu = view("vesk.nav_menu", menu_props, 11);
    toolkit->attach_view(nav, menu, 0);
    vesk_core::NavMenuModel model;
    model.rows.titles = {"A", "B", "C"};
    model.entry_keys = row_keys;
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    std::vector<ViewRef> pages;
    for (std::uint64_t i = 0; i < 3; ++i) {
        pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "", .column = 2}, 20 + i));
        toolkit->attach_view(nav, pages.back(), i + 1);
    }
    const auto tab_of = [&](std::size_t i) {
        return adw_tab_view_get_page(tab_view, gtk_widget_get_parent(widget_of(pages[i])));
    };
    // C dragged first, then A last: the tabs read C, B, A.
    adw_tab_view_reorder_page(tab_view, tab_of(2), 0);
    adw_tab_view_reorder_page(tab_view, tab_of(0), 2);
    ASSERT_EQ(adw_tab_view_get_nth_page(tab_view, 0), tab_of(2));
    ASSERT_EQ(adw_tab_view_get_nth_page(tab_view, 2), tab_of(0));

    for (std::size_t row : {std::size_t{2}, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(row);
        log.events.clear();
        adw_tab_view_set_selected_page(tab_view, tab_of(row));
        const auto chosen = log.of_kind<event::Selected>();
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].event.get_if<event::Selected>()->index, row);
    }
    for (std::size_t row : {std::size_t{0}, std::size_t{2}, std::size_t{1}}) {
        SCOPED_TRACE(row);
        toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::SelectPage{row}}), nullptr);
        EXPECT_EQ(adw_tab_view_get_selected_page(tab_view), tab_of(row));
    }
}

INSTANTIATE_TEST_SUITE_P(Navigation, DraggedTabs, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Keyed") : std::string("Unkeyed");
                         });

TEST_F(Navigation, PageStackReportsUserBacksOnly) {
    NavProps props;
    props.style = 1;
    ViewRef nav = view("vesk.nav", props, 30);
    auto* leaflet = ADW_LEAFLET(widget_of(nav));
    ASSERT_TRUE(ADW_IS_LEAFLET(leaflet));
    EXPECT_FALSE(adw_leaflet_get_can_unfold(leaflet));
    std::vector<ViewRef> pages;
    const char* titles[] = {"Root", "Second", ""};
    for (std::uint64_t i = 0; i < 3; ++i) {
        pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = titles[i], .column = 2}, 31 + i));
        toolkit->attach_view(nav, pages.back(), i);
    }
    EXPECT_TRUE(adw_leaflet_get_can_navigate_back(leaflet));
    // A pushed page's header shows its title (a page without one the
    // default), never the window's.
    const auto header_title = [&](std::size_t i) -> std::string {
        GtkWidget* page = gtk_widget_get_parent(gtk_widget_get_parent(widget_of(pages[i])));
        GtkWidget* header = page ? gtk_widget_get_first_child(page) : nullptr;
        if (header == nullptr || !ADW_IS_HEADER_BAR(header)) return "(no header)";
        GtkWidget* title = adw_header_bar_get_title_widget(ADW_HEADER_BAR(header));
        if (title == nullptr || !ADW_IS_WINDOW_TITLE(title)) return "(the window's title)";
        return adw_window_title_get_title(ADW_WINDOW_TITLE(title));
    };
    EXPECT_EQ(header_title(1), "Second");
    EXPECT_EQ(header_title(2), "Vesk");
    EXPECT_TRUE(log.of_kind<event::BackRequested>().empty()) << "pushes report nothing";

    // A blocked top page cannot be left by the user's gestures.
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PopAllowed{false}}), nullptr);
    EXPECT_FALSE(adw_leaflet_get_can_navigate_back(leaflet));
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PopAllowed{true}}), nullptr);
    EXPECT_TRUE(adw_leaflet_get_can_navigate_back(leaflet));

    // The backend's pop reports nothing and drops the page.
    GtkWidget* top = adw_leaflet_get_visible_child(leaflet);
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::Pop{}}), nullptr);
    iterate_for(std::chrono::milliseconds(30));
    EXPECT_NE(adw_leaflet_get_visible_child(leaflet), top);
    EXPECT_TRUE(log.of_kind<event::BackRequested>().empty());
    toolkit->detach_view(nav, pages[2]);

    // The user's back reports once, natively; the pop that follows it from
    // the tree does not move again.
    adw_leaflet_navigate(leaflet, ADW_NAVIGATION_DIRECTION_BACK);
    iterate_for(std::chrono::milliseconds(30));
    const auto backs = log.of_kind<event::BackRequested>();
    ASSERT_EQ(backs.size(), 1u);
    EXPECT_EQ(backs[0].node, 30u);
    EXPECT_TRUE(backs[0].event.get_if<event::BackRequested>()->native);
    GtkWidget* first = adw_leaflet_get_visible_child(leaflet);
    toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::Pop{}}), nullptr);
    EXPECT_EQ(adw_leaflet_get_visible_child(leaflet), first);
    EXPECT_FALSE(adw_leaflet_get_can_navigate_back(leaflet));
    EXPECT_EQ(log.of_kind<event::BackRequested>().size(), 1u);
}

// The mouse's back button over a pushed page goes back one page on every
// press: pressed again at once on the page it came back to, and right after
// a click on a button in the page. Each back is the user's, reported once and natively.
TEST_F(Navigation, TheMouseBackButtonGoesBackOnEveryPress) {
    struct Case {
        const char* name;
        bool click_a_button_first;
    };
    const Case cases[] = {
        {"pressed twice in a row", false},
        {"after a click on a button in the page", true},
    };
    for (const Case& c : cases) {
        log.events.clear();
        NavProps props;
        props.style = 1;
        ViewRef nav = view("vesk.nav", props, 30);
        auto* leaflet = ADW_LEAFLET(widget_of(nav));
        GtkWindow* window = show_in_window(widget_of(nav));
        ASSERT_NE(window, nullptr) << c.name;
        gtk_window_set_default_size(window, 400, 400);
        std::vector<ViewRef> pages;
        for (std::uint64_t i = 0; i < 3; ++i) {
            pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 31 + i));
            toolkit->attach_view(nav, pages.back(), i);
            gtk_widget_set_parent(gtk_button_new_with_label("in the page"), widget_of(pages.back()));
        }
        const auto still = [&] { return iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }); };
        const auto shows = [&](const ViewRef& page) { return stack_shows(leaflet, page); };
        ASSERT_TRUE(still()) << c.name;
        settle();
        if (c.click_a_button_first) {
            ASSERT_TRUE(click(adw_leaflet_get_visible_child(leaflet), 1, 20, 60)) << c.name;
            settle();
        }
        for (std::size_t back = 1; back <= 2; ++back) {
            // Over the button at the top of the page.
            ASSERT_TRUE(click(adw_leaflet_get_visible_child(leaflet), 8, 20, 60)) << c.name;
            iterate_for(std::chrono::milliseconds(30));
            ASSERT_TRUE(still()) << c.name;
            EXPECT_TRUE(shows(pages[2 - back])) << c.name << ": back " << back;
            const auto backs = log.of_kind<event::BackRequested>();
            ASSERT_EQ(backs.size(), back) << c.name;
            EXPECT_TRUE(backs.back().event.get_if<event::BackRequested>()->native) << c.name;
        }
        close_window(window);
    }
}

// A page closed while later pages stay above it leaves the stack with its
// header, at rest or while the stack slides to the top page: going back
// from the top then reaches the page below it, never an empty one, and
// reports that back once.
TEST_F(Navigation, APageClosedBelowTheTopLeavesTheStack) {
    struct Case {
        const char* name;
        bool in_transition;
    };
    const Case cases[] = {
        {"at rest", false},
        {"while the top page slides in", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        NavProps props;
        props.style = 1;
        ViewRef nav = view("vesk.nav", props, 30);
        auto* leaflet = ADW_LEAFLET(widget_of(nav));
        GtkWindow* window = show_in_window(widget_of(nav));
        ASSERT_NE(window, nullptr);
        std::vector<ViewRef> pages;
        for (std::uint64_t i = 0; i < 3; ++i) {
            pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 31 + i));
            toolkit->attach_view(nav, pages.back(), i);
            if (i < 2 || !c.in_transition) {
                ASSERT_TRUE(iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }));
            }
        }
        if (c.in_transition) {
            ASSERT_TRUE(adw_leaflet_get_child_transition_running(leaflet));
        }
        const auto stacked = [&] {
            GtkSelectionModel* model = adw_leaflet_get_pages(leaflet);
            const guint n = g_list_model_get_n_items(G_LIST_MODEL(model));
            g_object_unref(model);
            return n;
        };
        const auto shows = [&](const ViewRef& page) { return stack_shows(leaflet, page); };
        toolkit->detach_view(nav, pages[1]);
        EXPECT_TRUE(iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }));
        settle();
        EXPECT_EQ(stacked(), 2u);
        EXPECT_TRUE(shows(pages[2]));
        EXPECT_TRUE(adw_leaflet_get_can_navigate_back(leaflet));
        EXPECT_TRUE(log.of_kind<event::BackRequested>().empty()) << "closing a page is no user's back";

        adw_leaflet_navigate(leaflet, ADW_NAVIGATION_DIRECTION_BACK);
        EXPECT_TRUE(iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }));
        settle();
        EXPECT_TRUE(shows(pages[0]));
        EXPECT_EQ(log.of_kind<event::BackRequested>().size(), 1u);
        EXPECT_FALSE(adw_leaflet_get_can_navigate_back(leaflet));
        close_window(window);
    }
}

// A page stack sliding to a pushed page, or back from it, is motion: a
// capture or a step that waits for the interface to settle must not catch
// the pages half-way across.
TEST_F(Navigation, APageStackSlidingIsNoSettledInterface) {
    NavProps props;
    props.style = 1;
    ViewRef nav = view("vesk.nav", props, 30);
    auto* leaflet = ADW_LEAFLET(widget_of(nav));
    GtkWindow* window = show_in_window(widget_of(nav));
    ASSERT_NE(window, nullptr);
    const auto still = [&] { return iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }); };
    std::vector<ViewRef> pages;
    pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Root", .column = 2}, 31));
    toolkit->attach_view(nav, pages.back(), 0);
    ASSERT_TRUE(still());
    settle();
    EXPECT_TRUE(toolkit->animations_settled());

    pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Pushed", .column = 2}, 32));
    toolkit->attach_view(nav, pages.back(), 1);
    ASSERT_TRUE(adw_leaflet_get_child_transition_running(leaflet));
    EXPECT_FALSE(toolkit->animations_settled()) << "while the pushed page slides in";
    ASSERT_TRUE(still());
    EXPECT_TRUE(toolkit->animations_settled());

    adw_leaflet_navigate(leaflet, ADW_NAVIGATION_DIRECTION_BACK);
    ASSERT_TRUE(adw_leaflet_get_child_transition_running(leaflet));
    EXPECT_FALSE(toolkit->animations_settled()) << "while the user's back slides";
    ASSERT_TRUE(still());
    EXPECT_TRUE(toolkit->animations_settled());
    close_window(window);
}

// Escape pressed by the user in a page of the stack: where the stack can go
// back it asks the view to, once and not natively, and leaves the popping
// to the view; on the root page or a top page that may not be left the key
// goes on to whoever else wants it.
TEST_F(Navigation, EscapeInAPushedPageAsksTheViewToGoBack) {
    struct Case {
        const char* name;
        std::size_t pages;
        bool pop_allowed;
        std::size_t backs;
    };
    const Case cases[] = {
        {"a pushed page", 3, true, 1},
        {"a top page that may not be left", 3, false, 0},
        {"the root page alone", 1, true, 0},
    };
    for (const Case& c : cases) {
        log.events.clear();
        NavProps props;
        props.style = 1;
        ViewRef nav = view("vesk.nav", props, 30);
        auto* leaflet = ADW_LEAFLET(widget_of(nav));
        std::vector<ViewRef> pages;
        for (std::uint64_t i = 0; i < c.pages; ++i) {
            pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 31 + i));
            toolkit->attach_view(nav, pages.back(), i);
        }
        if (!c.pop_allowed)
            toolkit->update_view(nav, "vesk.nav", std::any(NavUpdate{NavUpdate::PopAllowed{false}}), nullptr);
        GtkWindow* window = show_in_window(widget_of(nav));
        ASSERT_NE(window, nullptr) << c.name;
        GtkWidget* button = gtk_button_new_with_label("in the page");
        gtk_widget_set_parent(button, widget_of(pages.back()));
        settle();
        focus_window(window);
        gtk_widget_grab_focus(button);
        settle();
        ASSERT_TRUE(gtk_widget_has_focus(button)) << c.name;
        GtkWidget* shown = adw_leaflet_get_visible_child(leaflet);

        press_key(GDK_KEY_Escape);
        iterate_for(std::chrono::milliseconds(30));
        const auto backs = log.of_kind<event::BackRequested>();
        ASSERT_EQ(backs.size(), c.backs) << c.name;
        for (const Recorded& back : backs) {
            EXPECT_EQ(back.node, 30u) << c.name;
            EXPECT_FALSE(back.event.get_if<event::BackRequested>()->native) << c.name;
        }
        EXPECT_EQ(adw_leaflet_get_visible_child(leaflet), shown) << c.name << ": the view pops, not the key";
        close_window(window);
    }
}

// Escape held down in a pushed page: the keyboard repeats the press until
// the key is let go. The press asks the view to go back once; its repeats
// neither ask again (the view would leave every page down to the root) nor
// go on to what is around the stack, and a new press asks again.
TEST_F(Navigation, EscapeHeldInAPushedPageGoesBackOnce) {
    NavProps props;
    props.style = 1;
    ViewRef nav = view("vesk.nav", props, 30);
    std::vector<ViewRef> pages;
    for (std::uint64_t i = 0; i < 3; ++i) {
        pages.push_back(view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 31 + i));
        toolkit->attach_view(nav, pages.back(), i);
    }
    GtkWindow* window = show_in_window(widget_of(nav));
    ASSERT_NE(window, nullptr);
    detail::add_escape_keys(window);
    int around = 0;
    detail::add_key_handler(GTK_WIDGET(window), GTK_PHASE_BUBBLE, [&](guint keyval, GdkModifierType) {
        if (keyval == GDK_KEY_Escape) ++around;
        return false;
    });
    GtkWidget* button = gtk_button_new_with_label("in the page");
    gtk_widget_set_parent(button, widget_of(pages.back()));
    settle();
    focus_window(window);
    gtk_widget_grab_focus(button);
    settle();
    ASSERT_TRUE(gtk_widget_has_focus(button));
    log.events.clear();

    constexpr int kRepeats = 4;
    ASSERT_GT(hold_key(window, GDK_KEY_Escape, kRepeats), kRepeats) << "the server sent no repeats";
    EXPECT_EQ(log.of_kind<event::BackRequested>().size(), 1u) << "the repeats went back too";
    EXPECT_EQ(around, 0) << "the repeats went past the stack";

    press_key(GDK_KEY_Escape);
    EXPECT_EQ(log.of_kind<event::BackRequested>().size(), 2u) << "a new press goes back";
    close_window(window);
}

TEST_F(Navigation, MenuSelectionUsesTheRecordsCellOnly) {
    NavMenuProps props;
    props.rows.titles = {"Inbox", "Sent", "Drafts"};
    props.rows.section_titles = {std::string("Mail"), std::nullopt, std::string("Other")};
    props.selected = 0;
    ViewRef menu = view("vesk.nav_menu", props, 40);
    auto* scrolled = GTK_SCROLLED_WINDOW(widget_of(menu));
    auto* list = GTK_LIST_BOX(gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(scrolled))));
    ASSERT_TRUE(GTK_IS_LIST_BOX(list));
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(list), "navigation-sidebar"));
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 0);
    EXPECT_TRUE(log.events.empty()) << "the initial selection reports nothing";
    const auto row = [&](int i) { return gtk_list_box_get_row_at_index(list, i); };
    SizedWindow window(GTK_WIDGET(scrolled), 300, 400);
    GtkWidget* header = gtk_list_box_row_get_header(row(2));
    ASSERT_TRUE(header && GTK_IS_LABEL(header));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(header)), "Other");
    EXPECT_EQ(gtk_widget_get_margin_top(header), 10);
    EXPECT_EQ(gtk_list_box_row_get_header(row(1)), nullptr);

    const auto choose = [&](int i) {
        gtk_list_box_unselect_all(list);  // so GTK emits again for the same row
        log.events.clear();
        gtk_list_box_select_row(list, row(i));
        std::vector<std::uint64_t> out;
        for (const auto& s : selections()) out.push_back(s.index);
        return out;
    };
    EXPECT_EQ(choose(0), std::vector<std::uint64_t>{}) << "the selected row again";
    EXPECT_EQ(choose(1), std::vector<std::uint64_t>{1});
    // The application selects row 2; the user choosing row 1 again is a
    // change and reports.
    log.events.clear();
    toolkit->update_view(menu, "vesk.nav_menu", std::any(NavMenuUpdate{NavMenuUpdate::Selection{2}}), nullptr);
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 2);
    EXPECT_TRUE(selections().empty());
    EXPECT_EQ(choose(1), std::vector<std::uint64_t>{1});
    // An absent index unselects; an index past the rows selects none.
    toolkit->update_view(menu, "vesk.nav_menu", std::any(NavMenuUpdate{NavMenuUpdate::Selection{}}), nullptr);
    EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr);
    toolkit->update_view(menu, "vesk.nav_menu", std::any(NavMenuUpdate{NavMenuUpdate::Selection{7}}), nullptr);
    EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr);
    EXPECT_EQ(choose(0), std::vector<std::uint64_t>{0});
}

// Page Up and Page Down move the focus in the menu by about a view's height
// without choosing a row, as the arrows do; at either end they stop there.
TEST_F(Navigation, PagingThroughTheMenuMovesTheFocusWithoutChoosing) {
    NavMenuProps props;
    for (int i = 0; i < 40; ++i) props.rows.titles.push_back("Row " + std::to_string(i));
    props.selected = 0;
    ViewRef menu = view("vesk.nav_menu", props, 41);
    auto* scrolled = GTK_SCROLLED_WINDOW(widget_of(menu));
    auto* list = GTK_LIST_BOX(gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(scrolled))));
    GtkWindow* window = show_menu_in_window(scrolled);
    ASSERT_NE(window, nullptr);
    const auto focused = [&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        return focus != nullptr && GTK_IS_LIST_BOX_ROW(focus) ? gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(focus)) : -1;
    };
    ASSERT_TRUE(gtk_widget_grab_focus(GTK_WIDGET(gtk_list_box_get_row_at_index(list, 0))));
    log.events.clear();

    press_key(GDK_KEY_Page_Down);
    const int paged = focused();
    EXPECT_GT(paged, 3) << "about a view's height of rows on";
    EXPECT_LT(paged, 39);
    press_key(GDK_KEY_Page_Up);
    EXPECT_EQ(focused(), 0);
    press_key(GDK_KEY_End);
    press_key(GDK_KEY_Page_Down);
    EXPECT_EQ(focused(), 39);
    press_key(GDK_KEY_Page_Up);
    EXPECT_LT(focused(), 39);
    EXPECT_GT(focused(), 0);
    EXPECT_TRUE(selections().empty()) << "paging chose a row";
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 0);
    close_window(window);
}

// The keyboard is on a row of a long menu, away from its choice, when the
// menu's rows change (an entry arrives above or below, or the row itself
// goes). The focus stays on that row, or on the one in its place, and the
// menu stays where it was scrolled, rather than going back to the top.
TEST_F(Navigation, AMenuRebuiltUnderTheKeyboardKeepsItsRowAndPlace) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // the rows after the change, by key
        std::string focused;            // the key the focus should be on
    };
    std::vector<std::string> start;
    for (int i = 0; i < 40; ++i) start.push_back("r" + std::to_string(i));
    auto with = [&](std::vector<std::string> keys, std::size_t at, const char* key) {
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
        return keys;
    };
    auto without = [&](std::vector<std::string> keys, std::size_t at) {
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
        return keys;
    };
    const Case cases[] = {
        {"a row arrives at the end", with(start, 40, "new"), "r20"},
        {"a row arrives above", with(start, 3, "new"), "r20"},
        {"the focused row goes", without(start, 20), "r21"},
    };
    for (const Case& c : cases) {
        NavMenuProps props;
        props.rows.titles = start;
        props.entry_keys = start;
        props.selected = 0;
        ViewRef menu = view("vesk.nav_menu", props, 41);
        auto* scrolled = GTK_SCROLLED_WINDOW(widget_of(menu));
        auto* list = GTK_LIST_BOX(gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(scrolled))));
        GtkWindow* window = show_menu_in_window(scrolled);
        ASSERT_NE(window, nullptr);
        const auto focused = [&]() -> std::string {
            GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
            if (focus == nullptr || !GTK_IS_LIST_BOX_ROW(focus)) return "none";
            return gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(GTK_LIST_BOX_ROW(focus))));
        };
        ASSERT_TRUE(gtk_widget_grab_focus(GTK_WIDGET(gtk_list_box_get_row_at_index(list, 17))));
        for (int i = 0; i < 3; ++i) press_key(GDK_KEY_Down);
        ASSERT_EQ(focused(), "r20") << c.name;
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(scrolled);
        const double offset = gtk_adjustment_get_value(v);
        ASSERT_GT(offset, 0) << c.name;
        log.events.clear();

        vesk_core::NavMenuModel model;
        model.rows.titles = c.keys;
        model.entry_keys = c.keys;
        update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::SelectedModel{model, 0}}));
        settle();
        EXPECT_EQ(focused(), c.focused) << c.name;
        EXPECT_NEAR(gtk_adjustment_get_value(v), offset, 60) << c.name;
        press_key(GDK_KEY_Down);
        EXPECT_NE(focused(), "r1") << c.name << ": the next key goes on from the row, not from the top";
        EXPECT_TRUE(selections().empty()) << c.name;
        close_window(window);
    }
}

TEST_F(Navigation, MenuModelUpdatesRebuildOrRetitleRows) {
    NavMenuProps props;
    props.rows.titles = {"A", "B"};
    ViewRef menu = view("vesk.nav_menu", props, 50);
    auto* scrolled = GTK_SCROLLED_WINDOW(widget_of(menu));
    auto* list = GTK_LIST_BOX(gtk_viewport_get_child(GTK_VIEWPORT(gtk_scrolled_window_get_child(scrolled))));
    const auto titles = [&] {
        std::vector<std::string> out;
        for (int i = 0; GtkListBoxRow* r = gtk_list_box_get_row_at_index(list, i); ++i)
            out.emplace_back(gtk_label_get_text(GTK_LABEL(gtk_list_box_row_get_child(r))));
        return out;
    };
    vesk_core::NavMenuModel model;
    model.rows.titles = {"A", "B", "C"};
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::SelectedModel{model, 2}}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 2);
    // Named rows are retitled in place and keep the selection.
    model.rows.titles = {"A", "Bee", "C"};
    model.changed_rows = std::vector<std::uint32_t>{1};
    GtkListBoxRow* kept = gtk_list_box_get_row_at_index(list, 1);
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "Bee", "C"}));
    EXPECT_EQ(gtk_list_box_get_row_at_index(list, 1), kept);
    EXPECT_EQ(gtk_list_box_row_get_index(gtk_list_box_get_selected_row(list)), 2);
    // A changed row past the titles builds the whole menu again, without a
    // selection for the model variant.
    model.changed_rows = std::vector<std::uint32_t>{9};
    update_nav_menu(widget_of(menu), std::any(NavMenuUpdate{NavMenuUpdate::Model{model}}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"A", "Bee", "C"}));
    EXPECT_EQ(gtk_list_box_get_selected_row(list), nullptr);
    EXPECT_TRUE(log.events.empty());
    // Foreign updates and widgets change nothing.
    update_nav_menu(widget_of(menu), std::any(NavUpdate{NavUpdate::Pop{}}));
    GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
    update_nav_menu(label, std::any(NavMenuUpdate{NavMenuUpdate::Selection{0}}));
    update_nav(label, std::any(NavUpdate{NavUpdate::SelectPage{0}}));
    g_object_unref(label);
    EXPECT_EQ(titles().size(), 3u);
}

// The text the application gives the navigation's search field (its
// first text, a later change) is not the user's edit: Control+Z takes back
// the user's typing and no more. Kept in GTK's history, it emptied the
// field, and went back with the typing after it.
TEST_F(Navigation, UndoInTheSearchFieldKeepsTheApplicationsText) {
    const struct {
        const char* name;
        const char* changed;  // the application's change, or null
        const char* typed;    // typed afterwards, or null
        int undos;
        const char* shown;
    } cases[] = {
        {"untouched", nullptr, nullptr, 1, "par"},
        {"typing after a change", "rome", "xy", 2, "rome"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NavProps props;
        props.search = vesk_core::NavSearchField{"par", "Search cities"};
        ViewRef nav = view("vesk.nav", std::any(props), 12);
        GtkWindow* window = show_in_window(widget_of(nav));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(toolkit->set_pane_visible(nav));
        settle();
        GtkWidget* entry = search_entry_in(widget_of(nav));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(gtk_widget_grab_focus(entry));
        if (c.changed) {
            toolkit->update_view(nav, "vesk.nav",
                                 std::any(vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Text{c.changed}}),
                                 nullptr);
        }
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        if (c.typed) type_text(c.typed);
        for (int i = 0; i < c.undos; ++i) press_key(GDK_KEY_z, kControl);
        settle();
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.shown);
        close_window(window);
    }
}

// The navigation's search field shows a text with bytes that are no UTF-8
// with each as U+FFFD; the same text given again is still the text it
// shows, and is not set again, which put the cursor back at the start.
TEST_F(Navigation, ASearchTextThatIsNoUtf8GivenAgainLeavesTheCursor) {
    const char* given = "caf\xC3 \xFF after";
    NavProps props;
    props.search = vesk_core::NavSearchField{given, "Search cities"};
    ViewRef nav = view("vesk.nav", std::any(props), 12);
    GtkWindow* window = show_in_window(widget_of(nav));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(toolkit->set_pane_visible(nav));
    settle();
    GtkWidget* entry = search_entry_in(widget_of(nav));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "caf\xEF\xBF\xBD \xEF\xBF\xBD after");
    gtk_editable_set_position(GTK_EDITABLE(entry), 2);
    toolkit->update_view(nav, "vesk.nav",
                         std::any(vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Text{given}}), nullptr);
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 2);
    close_window(window);
}

// A navigation whose search is in the content shows a search field above
// the sidebar: typing into it reports each text (event 46) and Enter the
// submission (event 49) on the navigation node, the application's own text
// shows without being reported back, and the search's trigger focuses it.
// A navigation without one shows no field.
TEST_F(Navigation, SearchInTheContentIsAFieldAboveTheSidebar) {
    {
        GtkWidget* plain = g_object_ref_sink(build_nav(std::any(NavProps{}), 3));
        EXPECT_EQ(search_entry_in(plain), nullptr);
        g_object_unref(plain);
    }

    NavProps props;
    props.search = vesk_core::NavSearchField{"par", "Search cities"};
    ViewRef nav = view("vesk.nav", std::any(props), 12);
    GtkWidget* widget = widget_of(nav);
    GtkWindow* window = show_in_window(widget);
    ASSERT_NE(window, nullptr);
    GtkWidget* entry = search_entry_in(widget);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "par");
    EXPECT_TRUE(log.events.empty()) << "the starting text is not reported";
    // Too narrow for the sidebar beside the content: the field goes with
    // the sidebar, and comes back with it.
    EXPECT_FALSE(gtk_widget_get_mapped(entry));
    ASSERT_TRUE(toolkit->set_pane_visible(nav));
    settle();
    EXPECT_TRUE(gtk_widget_get_mapped(entry));

    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    press_key(GDK_KEY_End);
    type_text("is");
    const std::vector<Recorded> typed = log.of_kind<event::SearchChanged>();
    ASSERT_FALSE(typed.empty());
    EXPECT_EQ(typed.back().node, 12u);
    EXPECT_EQ(typed.back().event.get_if<event::SearchChanged>()->text, "paris");
    press_key(GDK_KEY_Return);
    const std::vector<Recorded> submitted = log.of_kind<event::SearchSubmitted>();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].node, 12u);
    EXPECT_EQ(submitted[0].event.get_if<event::SearchSubmitted>()->text, "paris");

    log.events.clear();
    toolkit->update_view(nav, "vesk.nav",
                         std::any(vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Text{"rome"}}), nullptr);
    settle();
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "rome");
    EXPECT_TRUE(log.of_kind<event::SearchChanged>().empty()) << "the application's text came back";

    // The trigger brings the folded sidebar back with the field focused.
    ASSERT_TRUE(toolkit->set_pane_visible(nav));
    settle();
    ASSERT_FALSE(gtk_widget_get_mapped(entry));
    toolkit->update_view(nav, "vesk.nav",
                         std::any(vesk_core::SearchFieldUpdate{vesk_core::SearchFieldUpdate::Integer{1}}), nullptr);
    settle();
    EXPECT_TRUE(gtk_widget_get_mapped(entry));
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    EXPECT_TRUE(focus == entry || (focus != nullptr && gtk_widget_is_ancestor(focus, entry)));
    close_window(window);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
