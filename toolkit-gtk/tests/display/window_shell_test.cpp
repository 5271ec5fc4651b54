// The window shell on a display: the three frames, undecorated and
// transparent windows, minimum sizes, decoration layouts, drag regions, and
// the windows open_window builds with their close and focus events.
#include "display_support.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Opens real windows through the backend and inspects what the shell built: the widget tree, the
// chrome record, the event controllers and the reported events. The window tests do their work
// inside run_app, because open_window answers code 2 while there is no application. Windows are
// found again by title among GTK's toplevels, so titles must differ within a test; of several
// equal ones the last in the list is returned, and null if there is none. Events collect in log_,
// which is cleared before a step whose events are counted. The closing test runs child processes
// instead, since it is about the process ending.
GtkWindow* window_titled(const char* title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = toplevels; it; it = it->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), title) == 0) found = GTK_WINDOW(it->data);
    g_list_free(toplevels);
    return found;
}

// Controllers of the window's own, by kind: capture-phase clicks and
// motion controllers.
std::pair<int, int> edge_controllers(GtkWidget* widget) {
    // The returned list model belongs to the caller, and so does the reference on each item taken
    // from it. Both are released here, or the controllers would outlive their widget.
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    int clicks = 0, motions = 0;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        // Clicks count only in the capture phase, so a click gesture that works in another phase
        // does not disturb the number.
        if (GTK_IS_GESTURE_CLICK(controller) &&
            gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE)
            ++clicks;
        if (GTK_IS_EVENT_CONTROLLER_MOTION(controller)) ++motions;
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return {clicks, motions};
}

class WindowShell : public BackendTest {};

TEST_F(WindowShell, FramesByTitleBarStyle) {
    LogCapture& log = capture_log();
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        struct Case {
            std::uint8_t style;
            const char* title;
        };
        for (const Case& c : {Case{0, "Standard"}, Case{1, "Overlay"}, Case{2, "Bare"}}) {
            AppConfig config;
            // Only the name is set, not a separate title. The lookup by title below relies on the
            // name ending up as the window's title.
            config.name = c.title;
            config.title_bar = c.style;
            config.min_size = std::pair{200.0, 100.0};
            log.take();
            ASSERT_EQ(toolkit.open_window(100 + c.style, config, 0).code, 0);
            GtkWindow* window = window_titled(c.title);
            ASSERT_NE(window, nullptr);
            const auto chrome = window_chrome(window);
            ASSERT_TRUE(chrome);
            GtkWidget* header = header_bar_of(window);
            GtkWidget* content = adw_application_window_get_content(ADW_APPLICATION_WINDOW(window));
            int min_width = 0, min_height = 0;
            gtk_widget_get_size_request(GTK_WIDGET(window), &min_width, &min_height);
            EXPECT_EQ(min_width, 200) << c.title;
            const auto inset_lines = log.matching("vesk_toolkit_gtk::shell", "gtk: overlay title bar inset");
            // Style 0: the bar is the first child of the content area and takes up height there.
            // The window's minimum therefore grows to 147, which leaves the configured 100 for the
            // content.
            if (c.style == 0) {
                EXPECT_TRUE(chrome->has_top_bar);
                EXPECT_EQ(gtk_widget_get_parent(header), content_area_of(window));
                EXPECT_EQ(gtk_widget_get_first_child(content_area_of(window)), header) << "the bar comes first";
                EXPECT_EQ(content, content_area_of(window));
                EXPECT_GT(*title_bar_height(window), 0);
                EXPECT_EQ(min_height, 100 + 47) << "the header bar's natural height is added";
                EXPECT_TRUE(inset_lines.empty());
            } else if (c.style == 1) {
                EXPECT_FALSE(chrome->has_top_bar);
                ASSERT_TRUE(GTK_IS_OVERLAY(content));
                EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(content)), content_area_of(window));
                // Style 1: the content fills the whole window, so the minimum height stays at 100
                // and the title bar height is 0. The 47 is reported only as an inset that the
                // content can keep clear of.
                EXPECT_EQ(chrome->overlay_inset, 47.0);
                EXPECT_EQ(chrome->window_controls, 2u);
                EXPECT_EQ(gtk_widget_get_parent(header), nullptr);
                EXPECT_EQ(*title_bar_height(window), 0);
                EXPECT_EQ(min_height, 100);
                ASSERT_EQ(inset_lines.size(), 1u);
                EXPECT_EQ(inset_lines[0].message, "gtk: overlay title bar inset 47");
                EXPECT_EQ(inset_lines[0].level, vesk_process::Level::Debug);
            } else {
                EXPECT_FALSE(chrome->has_top_bar);
                // Style 2 has no bar and also no inset: the optional is empty, not 0.
                EXPECT_FALSE(chrome->overlay_inset);
                EXPECT_EQ(content, content_area_of(window));
                EXPECT_EQ(gtk_widget_get_parent(header), nullptr);
                EXPECT_EQ(min_height, 100);
            }
            EXPECT_EQ(edge_controllers(GTK_WIDGET(window)).first, 0) << "decorated: no edge press";
        }
        // A window the shell did not build gives an empty optional, which differs from the 0 of a
        // shell window without a top bar.
        EXPECT_FALSE(title_bar_height(GTK_WINDOW(gtk_window_new())).has_value()) << "no chrome record";
    });
}

TEST_F(WindowShell, UndecoratedTransparentAndLayouts) {
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        AppConfig config;
        config.name = "Plain";
        config.decorated = false;
        config.backdrop = 4;
        const OpenWindowAnswer answer = toolkit.open_window(200, config, 0);
        GtkWindow* window = window_titled("Plain");
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(gtk_window_get_decorated(window));
        AppConfig decorated;
        decorated.name = "Decorated";
        toolkit.open_window(201, decorated, 0);
        const auto [clicks, motions] = edge_controllers(GTK_WIDGET(window_titled("Decorated")));
        // The decorated window is the baseline, since GTK may install controllers of its own. Only
        // the difference is checked: one capture-phase click and one motion controller more on the
        // undecorated window.
        EXPECT_EQ(edge_controllers(GTK_WIDGET(window)), (std::pair{clicks + 1, motions + 1}));
        EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(window), "vesk-transparent"));

        GtkSettings* settings = gtk_settings_get_default();
        gchar* saved = nullptr;
        // g_object_get hands out a copy that has to be freed. The setting is shared by the whole
        // process, so the old value is put back for the tests that follow.
        g_object_get(settings, "gtk-decoration-layout", &saved, nullptr);
        g_object_set(settings, "gtk-decoration-layout", "icon,menu:minimize,maximize,close", nullptr);
        // The requests build on each other and touch only the part after the colon. 9 with 0
        // removes maximize, 10 with 0 removes close, and 8 with 0 removes minimize, the last
        // button, while the colon stays. 9 with 1 then brings back maximize alone.
        toolkit.set_window_state(answer.content, WindowStateRequest{9, 0});
        EXPECT_EQ(applied_decoration_layout(window), "icon,menu:minimize,close");
        toolkit.set_window_state(answer.content, WindowStateRequest{10, 0});
        EXPECT_EQ(applied_decoration_layout(window), "icon,menu:minimize");
        toolkit.set_window_state(answer.content, WindowStateRequest{8, 0});
        EXPECT_EQ(applied_decoration_layout(window), "icon,menu:");
        toolkit.set_window_state(answer.content, WindowStateRequest{9, 1});
        EXPECT_EQ(applied_decoration_layout(window), "icon,menu:maximize");
        g_object_set(settings, "gtk-decoration-layout", saved, nullptr);
        g_free(saved);

        // Drag regions: two controllers while enabled, none after.
        GtkWidget* region = gtk_label_new("drag");
        gtk_fixed_put(GTK_FIXED(widget_of(answer.content)), region, 0, 0);
        const auto count = [&] {
            GListModel* controllers = gtk_widget_observe_controllers(region);
            const guint n = g_list_model_get_n_items(controllers);
            g_object_unref(controllers);
            return n;
        };
        // The label may carry controllers of its own, so the region is measured against this count
        // and not against zero.
        const guint before = count();
        toolkit.set_window_drag_region(GtkView::retain(region), true);
        // Enabling twice must leave two controllers, not four. With four, a single drag would be
        // handled twice and one disable might not clear them all.
        toolkit.set_window_drag_region(GtkView::retain(region), true);
        EXPECT_EQ(count(), before + 2) << "enabling again replaces the controllers";
        toolkit.set_window_drag_region(GtkView::retain(region), false);
        EXPECT_EQ(count(), before);
    });
}

TEST_F(WindowShell, OpenWindowKindsAndEvents) {
    AppConfig config;
    config.name = "Needs an application";
    // Has to come before run_app, which is what provides the application.
    EXPECT_EQ(toolkit_->open_window(9, config, 0).code, 2) << "no application object yet";

    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        // A kind-1 window with no window to attach to is an ordinary one
        // that keeps its size.
        // (The main window hidden, nothing visible is left to attach to.)
        GtkWidget* main = GTK_WIDGET(gtk_widget_get_root(toolkit.content()));
        gtk_widget_set_visible(main, false);
        // A second toolkit on the same application keeps its own window list, so the size of 1
        // below counts the lone sheet and nothing from the running toolkit.
        auto lone = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        lone->set_application(toolkit.application());
        AppConfig sheet;
        sheet.name = "Lone sheet";
        ASSERT_EQ(lone->open_window(300, sheet, 1).code, 0);
        GtkWindow* lone_window = window_titled("Lone sheet");
        ASSERT_NE(lone_window, nullptr);
        EXPECT_FALSE(gtk_window_get_resizable(lone_window));
        EXPECT_EQ(lone->windows().size(), 1u);
        gtk_widget_set_visible(main, true);

        // Over the main window, kind 1 waits for the backend to present it.
        sheet.name = "Attached sheet";
        const OpenWindowAnswer attached = toolkit.open_window(301, sheet, 1);
        ASSERT_EQ(attached.code, 0);
        // The call succeeds and answers with a content view, but that view has no root yet. So
        // there is no toplevel to find by title, and the window list stays empty.
        EXPECT_EQ(window_titled("Attached sheet"), nullptr);
        EXPECT_EQ(gtk_widget_get_root(widget_of(attached.content)), nullptr);
        EXPECT_TRUE(toolkit.windows().empty());

        AppConfig hidden;
        hidden.name = "Hidden";
        hidden.hidden = true;
        ASSERT_EQ(toolkit.open_window(302, hidden, 0).code, 0);
        // A hidden window is still created and can be found by its title; it is just not shown.
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window_titled("Hidden"))));

        AppConfig shown;
        shown.name = "Shown";
        log_.events.clear();
        ASSERT_EQ(toolkit.open_window(303, shown, 0).code, 0);
        GtkWindow* window = window_titled("Shown");
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        // Hidden and Shown make two. The attached sheet is not in the list, and neither is the
        // main window.
        ASSERT_EQ(toolkit.windows().size(), 2u);
        EXPECT_EQ(toolkit.windows().back().first, window);

        // A close asks the node once and keeps the window for the core.
        gtk_window_close(window);
        iterate_for(std::chrono::milliseconds(50));
        const auto closes = log_.of_kind<event::CloseRequested>();
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].node, 303u);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

        // Focus changes report 52 for the node and 50 only when the
        // application as a whole changes. Presenting and closing move the
        // real keyboard focus in their own time (later under the
        // sanitizers): the notifies below start from a settled state, or a
        // late real change would pass for a phase told twice.
        for (int i = 0; i < 20; ++i) {
            // Waits in rounds of 100 ms, at most 20 of them or two seconds, and stops after the
            // first round without a lifecycle event.
            log_.events.clear();
            iterate_for(std::chrono::milliseconds(100));
            if (log_.of_kind<event::LifecyclePhase>().empty()) break;
        }
        log_.events.clear();
        // Notifying by hand runs the handler without changing the property. Each notify is
        // reported for the node, so two arrive, both with the window's real state, while the
        // application's phase may be told once at most.
        g_object_notify(G_OBJECT(window), "is-active");
        g_object_notify(G_OBJECT(window), "is-active");
        iterate_for(std::chrono::milliseconds(100));
        const auto active = log_.of_kind<event::WindowActiveChanged>();
        ASSERT_EQ(active.size(), 2u);
        EXPECT_EQ(active[0].node, 303u);
        // GTK answers with a gboolean, an int, so the comparison with 0 turns it into a bool
        // first.
        EXPECT_EQ(active[0].event.get_if<event::WindowActiveChanged>()->active, gtk_window_is_active(window) != 0);
        EXPECT_LE(log_.of_kind<event::LifecyclePhase>().size(), 1u) << "one phase at most for one state";
        log_.events.clear();
        // The state has been reported by now, so a further notify still tells the node but must
        // not produce another phase.
        g_object_notify(G_OBJECT(window), "is-active");
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(log_.of_kind<event::LifecyclePhase>().empty()) << "no change, no phase";
    });
}

TEST_F(WindowShell, HoldsHaveNoCount) {
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        toolkit.hold_application(false);  // releasing without a hold does nothing
        EXPECT_FALSE(application_held());
        toolkit.hold_application(true);
        toolkit.hold_application(true);
        // Two holds and one release: a counter would still stand at 1 here. The hold is a plain
        // flag, so the last call decides.
        toolkit.hold_application(false);
        EXPECT_FALSE(application_held());
    });
}

// Held, closing the main window asks the application and keeps process and
// window, and the quit action (also a real Ctrl+Q) still quits; unheld, closing it quits even
// with a second window open.
TEST(MainWindowClose, HeldKeepsUnheldQuits) {
    // The mode goes to the child program as an argument, and the lines are its complete expected
    // output in order, so an extra line fails the case too.
    struct Case {
        const char* mode;
        std::vector<std::string> lines;
    };
    // Held and key print the same lines, because both survive the close and then quit, one through
    // the action and one through the keyboard. Unheld prints only RETURNED, as the close itself
    // ends the run.
    const Case cases[] = {
        {"held", {"CLOSE app", "STILL RUNNING, MAIN shown", "RETURNED"}},
        {"key", {"CLOSE app", "STILL RUNNING, MAIN shown", "RETURNED"}},
        {"unheld", {"RETURNED"}},
    };
    for (const Case& c : cases) {
        Child child({VESK_GTK_CHILD, "close", c.mode}, {});
        // The output is read before waiting for the exit. In the other order, a child blocked on a
        // full pipe would never end.
        EXPECT_EQ(child.all_lines(), c.lines) << c.mode;
        EXPECT_EQ(child.wait(), 0) << c.mode;
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
