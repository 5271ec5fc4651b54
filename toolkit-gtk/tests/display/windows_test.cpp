// The application run and its windows, driven from inside the main loop.
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/toolkit_gtk/shell/app_services.h"
#include "vesk/toolkit_gtk/shell/window_shell.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Fixture for tests that check a running application from within. SetUp builds a toolkit with an
// empty renderer registry and points its event sink at a shared log. The tests hand run_app a
// callback, and there they open windows, turn the main loop with iterate_until or iterate_for, and
// compare GTK's own state and the logged events with what is expected. The log keeps growing until
// it is cleared, so a test that counts events exactly clears it just before the step it measures.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        // The sink is set before the application runs, so events sent while the main window mounts
        // are logged as well.
        toolkit_->set_event_sink(log_.sink());
    }

    // The main window is found as the root of the toolkit's content, so this holds only while that
    // content sits in a window. A test that removes the content must take the window first.
    GtkWindow* main_window() const {
        return GTK_WINDOW(gtk_widget_get_root(toolkit_->content()));
    }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

// Searches all toplevels, hidden ones included, so a hit does not mean the window is on screen and
// callers check mapped or visible themselves. With duplicate titles the last one in the list wins;
// with no match the result is null. The pointer is borrowed.
GtkWindow* window_titled(const char* title) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = toplevels; it; it = it->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), title) == 0) found = GTK_WINDOW(it->data);
    // GTK hands over the list but not the windows in it, so the list alone is freed. It is walked
    // first, since the nodes are gone afterwards.
    g_list_free(toplevels);
    return found;
}

// Reads the size asked for, not the size laid out, so a test can compare it straight after a set
// call without waiting for the window to be drawn.
std::pair<int, int> default_size(GtkWindow* window) {
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    return {width, height};
}

TEST_F(Windows, MainWindowAssemblyAndOneActivation) {
    AppConfig config;
    config.name = "Main";
    AppRun run = run_app(*toolkit_, config, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* view = widget_of(content);
        // A failed ASSERT returns from this callback, not from the test, so the checks after
        // run_app still run. The callback has to return void for these macros to compile.
        ASSERT_TRUE(GTK_IS_FIXED(view));
        EXPECT_EQ(toolkit.content(), view);
        ASSERT_NE(toolkit.application(), nullptr);
        // Pins the nesting from the inside out: the fixed content view, the cell around it, the
        // toast overlay around the cell. The cell is kept, since the size report is compared with
        // it further down.
        GtkWidget* cell = gtk_widget_get_parent(view);
        EXPECT_TRUE(is_vesk_cell(cell));
        EXPECT_TRUE(ADW_IS_TOAST_OVERLAY(gtk_widget_get_parent(cell)));
        GtkWindow* window = main_window();
        ASSERT_TRUE(ADW_IS_APPLICATION_WINDOW(window));
        EXPECT_STREQ(gtk_window_get_title(window), "Main");
        EXPECT_TRUE(ADW_IS_HEADER_BAR(header_bar_of(window)));
        EXPECT_EQ(gtk_widget_get_parent(header_bar_of(window)), content_area_of(window));
        // The config gives a name and no size, so 480 by 640 is what a main window gets by
        // default. This is the whole window, header bar included.
        EXPECT_EQ(default_size(window), (std::pair{480, 640}));

        // "<Primary>q" quits through app.quit.
        gchar** accels = gtk_application_get_accels_for_action(GTK_APPLICATION(toolkit.application()), "app.quit");
        // The array ends with a null entry, so accels[0] must be checked before it is parsed, and
        // a null accels[1] below shows that the action has exactly one shortcut.
        ASSERT_TRUE(accels && accels[0]);
        guint key = 0, primary_key = 0;
        GdkModifierType mods{}, primary_mods{};
        gtk_accelerator_parse(accels[0], &key, &mods);
        // Both spellings are parsed and compared as key and modifiers, because GTK may return the
        // same shortcut written another way, such as with the modifier's concrete name.
        gtk_accelerator_parse("<Primary>q", &primary_key, &primary_mods);
        EXPECT_EQ(key, primary_key);
        EXPECT_EQ(mods, primary_mods);
        EXPECT_EQ(accels[1], nullptr);
        g_strfreev(accels);

        // A second activation builds nothing.
        g_application_activate(G_APPLICATION(toolkit.application()));
        iterate_for(std::chrono::milliseconds(100));
        // This list belongs to the application and must not be freed, unlike the one from
        // gtk_window_list_toplevels.
        GList* windows = gtk_application_get_windows(GTK_APPLICATION(toolkit.application()));
        EXPECT_EQ(g_list_length(windows), 1u);
        // ...but brings the main window back when it was put away, as a
        // second start of the program or a link handed over the bus does.
        gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
        g_application_activate(G_APPLICATION(toolkit.application()));
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        EXPECT_EQ(g_list_length(gtk_application_get_windows(GTK_APPLICATION(toolkit.application()))), 1u);

        // The content cell reports the window's size at application level.
        ASSERT_TRUE(iterate_until([&] { return !log_.of_kind<event::WindowResized>().empty(); }));
        // The last report is taken because earlier ones may carry sizes from before the layout
        // settled. It is compared with the cell, not the window, whose size also covers the header
        // bar.
        const Recorded resized = log_.of_kind<event::WindowResized>().back();
        EXPECT_EQ(resized.node, kApp);
        EXPECT_EQ(resized.event.get_if<event::WindowResized>()->width, gtk_widget_get_width(cell));
        EXPECT_EQ(resized.event.get_if<event::WindowResized>()->height, gtk_widget_get_height(cell));
    });
    // The callback activated the application two more times, so a count of one shows that those
    // activations did not mount the content again.
    EXPECT_EQ(run.mounts, 1);
    EXPECT_EQ(run.mount_width, 480);
    // The content gets the default height less the 47 pixels of the header bar: 640 - 47 = 593.
    EXPECT_EQ(run.mount_height, 640 - 47);
    // Shutdown reports the final phase once, at application level.
    auto phases = log_.of_kind<event::LifecyclePhase>();
    // Other phases may be in the log too, so the final one is counted by itself instead of
    // comparing the whole list.
    std::size_t terminating = 0;
    for (const Recorded& r : phases)
        if (r.event.get_if<event::LifecyclePhase>()->phase == LifecyclePhase::WillTerminate) {
            ++terminating;
            EXPECT_EQ(r.node, kApp);
        }
    EXPECT_EQ(terminating, 1u);
}

TEST_F(Windows, DialogSizesAndClosing) {
    AppConfig config;
    run_app(*toolkit_, config, [&](GtkToolkit& toolkit, const ViewRef&) {
        AppConfig description;
        description.name = "Dialog";
        description.width = 300;
        description.height = 200;
        // Style 2 asks for a dialog-style window, and 77 is the node its events are reported
        // under. The returned content view is the handle for the later calls on this window.
        OpenWindowAnswer answer = toolkit.open_window(77, description, 2);
        ASSERT_EQ(answer.code, 0);
        ASSERT_TRUE(GTK_IS_FIXED(widget_of(answer.content)));
        // The dialog comes on screen in a later turn of the loop, so its properties are read once
        // it is mapped.
        ASSERT_TRUE(iterate_until([] {
            GtkWindow* dialog = window_titled("Dialog");
            return dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog));
        }));
        GtkWindow* dialog = window_titled("Dialog");
        EXPECT_TRUE(gtk_window_get_modal(dialog));
        EXPECT_EQ(gtk_window_get_transient_for(dialog), main_window());
        EXPECT_TRUE(gtk_window_get_destroy_with_parent(dialog));
        int header = 0;
        gtk_widget_measure(header_bar_of(dialog), GTK_ORIENTATION_VERTICAL, -1, nullptr, &header, nullptr, nullptr);
        // An ASSERT, because the heights below are written out with 47 already added. With another
        // header height they would all fail for a reason that has nothing to do with sizing.
        ASSERT_EQ(header, 47);
        // The width asked for was 300, yet 640 is expected: a dialog is not made narrower than
        // that. The height is the content's 200 plus the header, 247.
        EXPECT_EQ(default_size(dialog), (std::pair{640, 200 + 47}));

        struct Case {
            double width, height;
            std::pair<int, int> expected;
        };
        // Sizes are for the content. 300 by 120 gives the least width 640 and 120 + 47 = 167.
        // 900.5 by 10.4 rounds to 901 and 10, so the height is 57. NaN falls back to 640 and a
        // height of 0, with no header added. 1e12 stops at G_MAXINT in both directions, so adding
        // the header must not wrap round.
        for (Case c : {Case{300, 120, {640, 167}}, Case{900, 500, {900, 547}}, Case{900.5, 10.4, {901, 57}},
                       Case{std::nan(""), std::nan(""), {640, 0}}, Case{1e12, 1e12, {G_MAXINT, G_MAXINT}}}) {
            toolkit.set_window_size(answer.content, c.width, c.height);
            EXPECT_EQ(default_size(dialog), c.expected) << c.width << " x " << c.height;
        }
        // Replaces the G_MAXINT size left by the last case, so the checks that follow work on a
        // dialog of ordinary size.
        toolkit.set_window_size(answer.content, 700, 400);
        toolkit.set_window_title(answer.content, "Renamed");
        EXPECT_STREQ(gtk_window_get_title(dialog), "Renamed");
        // State changes do not apply to dialog-style windows.
        toolkit.set_window_state(answer.content, WindowStateRequest{0, 2});
        EXPECT_FALSE(gtk_window_is_maximized(dialog));

        // Its cell reports its size to its node.
        ASSERT_TRUE(iterate_until([&] {
            // The log also holds reports for the main window, so the wait looks for node 77 and
            // does not stop at the first resize event.
            for (const Recorded& r : log_.of_kind<event::WindowResized>())
                if (r.node == 77) return true;
            return false;
        }));

        log_.events.clear();
        toolkit.close_window(answer.content);
        ASSERT_TRUE(iterate_until([&] { return !log_.of_kind<event::CloseRequested>().empty(); }));
        std::vector<std::pair<std::uint64_t, NodeEvent>> window_events;
        // Other kinds of event are dropped, so the comparison pins the order of activation and
        // close reports and nothing else.
        for (const Recorded& r : log_.events)
            if (r.event.is<event::WindowActiveChanged>() || r.event.is<event::CloseRequested>())
                window_events.emplace_back(r.node, r.event);
        // The order matters: the dialog stops being active, then the application's window becomes
        // active, and the close is reported last.
        const std::vector<std::pair<std::uint64_t, NodeEvent>> expected = {
            {77, event::WindowActiveChanged{false}},
            {kApp, event::WindowActiveChanged{true}},
            {77, event::CloseRequested{}},
        };
        EXPECT_EQ(window_events, expected);
        // More turns of the loop give a second report the time to arrive before the count is
        // checked again.
        iterate_for(std::chrono::milliseconds(100));
        EXPECT_EQ(log_.of_kind<event::CloseRequested>().size(), 1u);
        // Closing again reports nothing more.
        toolkit.close_window(answer.content);
        iterate_for(std::chrono::milliseconds(50));
        EXPECT_EQ(log_.of_kind<event::CloseRequested>().size(), 1u);
    });
}

TEST_F(Windows, ClosingADialogThatNeverShowed) {
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        // Both dialog styles are tried, under nodes 91 and 92, so a report that came late from the
        // first case could not pass for one of the second.
        for (std::uint8_t style : {std::uint8_t{1}, std::uint8_t{2}}) {
            log_.events.clear();
            const std::uint64_t node = 90 + style;
            AppConfig description;
            description.name = "Unseen";
            OpenWindowAnswer answer = toolkit.open_window(node, description, style);
            ASSERT_EQ(answer.code, 0);
            // The loop does not turn between opening and closing, so the dialog has had no chance
            // to come on screen.
            toolkit.close_window(answer.content);
            EXPECT_TRUE(log_.events.empty()) << "reported on the next idle, not at once";
            iterate_for(std::chrono::milliseconds(150));
            // The style is cast to int for the message because a stream prints an 8-bit integer as
            // a character.
            ASSERT_EQ(log_.of_kind<event::CloseRequested>().size(), 1u) << int(style);
            EXPECT_EQ(log_.of_kind<event::CloseRequested>()[0].node, node);
            // A window that was not on screen was not active either, so closing it must not report
            // a change of activation.
            EXPECT_TRUE(log_.of_kind<event::WindowActiveChanged>().empty()) << int(style);
            GtkWindow* unseen = window_titled("Unseen");
            // Either outcome will do: the window is gone, or it still exists but is hidden.
            EXPECT_TRUE(unseen == nullptr || !gtk_widget_get_visible(GTK_WIDGET(unseen)));
        }
    });
}

TEST_F(Windows, AHeldApplicationKeepsItsMainWindow) {
    bool quit_by_close = false;
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWindow* window = main_window();
        toolkit.hold_application(true);
        // Asking twice must not stack up: the single release below has to be enough to end the
        // hold.
        toolkit.hold_application(true);  // one hold only
        EXPECT_TRUE(application_held());
        log_.events.clear();
        gtk_window_close(window);
        iterate_for(std::chrono::milliseconds(50));
        // Under the hold a close is passed on as a request for the application node, and the
        // window stays visible.
        ASSERT_EQ(log_.of_kind<event::CloseRequested>().size(), 1u);
        EXPECT_EQ(log_.of_kind<event::CloseRequested>()[0].node, kApp);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
        toolkit.hold_application(false);
        EXPECT_FALSE(application_held());
        // Without the hold, closing the main window quits.
        gtk_window_close(window);
        // Reached only if no ASSERT above returned early, so the check after run_app shows that
        // the callback got to its end.
        quit_by_close = true;
    });
    EXPECT_TRUE(quit_by_close);
}

// The core tears a window down by removing its content view; the main
// window goes then as every other one does, and what else is open stays.
TEST_F(Windows, TheMainWindowGoesWithItsContent) {
    const struct {
        const char* name;
        bool held;
        bool second_window;
    } cases[] = {
        {"held, alone", true, false},
        {"unheld, beside another window", false, true},
    };
    for (const auto& c : cases) {
        run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef& content) {
            if (c.held) toolkit.hold_application(true);
            // Stays null in the case without a second window, which is what the visibility check
            // further down tests for.
            GtkWindow* second = nullptr;
            if (c.second_window) {
                AppConfig other;
                other.name = "Other";
                ASSERT_EQ(toolkit.open_window(61, other, 0).code, 0);
                second = window_titled("Other");
                ASSERT_NE(second, nullptr);
            }
            // Taken before the content is removed, because main_window() finds the window through
            // that content.
            GtkWindow* window = main_window();
            // GObject sets the local pointer to null when the window is finalized, so the test can
            // tell that it is really gone and not just hidden.
            g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
            toolkit.remove_view(content);
            iterate_for(std::chrono::milliseconds(50));
            EXPECT_EQ(window, nullptr) << c.name;
            // If the window outlived the removal, the weak pointer has to be taken off: it refers
            // to a local variable and would be written to after this callback has returned.
            if (window != nullptr) g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
            GList* open = gtk_application_get_windows(GTK_APPLICATION(toolkit.application()));
            // With a second window open, that one must be all that is left; alone, the list must
            // be empty.
            EXPECT_EQ(g_list_length(open), c.second_window ? 1u : 0u) << c.name;
            if (second != nullptr) {
                EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(second))) << c.name;
            }
            if (c.held) toolkit.hold_application(false);
        });
        // Each case runs an application of its own, so a fresh toolkit replaces the one that has
        // finished. The log is the same object and has to be connected to the new toolkit again.
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
}

TEST_F(Windows, TopLevelWindowsAndTheirOperations) {
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        AppConfig description;
        description.name = "Second";
        description.width = 500;
        description.height = 300;
        description.resizable = false;
        log_.events.clear();
        OpenWindowAnswer answer = toolkit.open_window(55, description, 0);
        ASSERT_EQ(answer.code, 0);
        GtkWindow* window = window_titled("Second");
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(gtk_window_get_resizable(window));
        // The main window is open as well, so a size of one shows that windows() lists the further
        // windows and leaves the main one out.
        ASSERT_EQ(toolkit.windows().size(), 1u);
        EXPECT_EQ(toolkit.windows()[0].second, widget_of(answer.content));

        // Unmapped, the window has no size and nothing to minimize.
        if (gtk_widget_get_width(GTK_WIDGET(window)) == 0) {
            toolkit.set_window_state(answer.content, WindowStateRequest{0, 1});
            EXPECT_FALSE(gtk_window_is_maximized(window));
        }
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(GTK_WIDGET(window)) > 0; }));

        toolkit.set_window_title(answer.content, "Second, renamed");
        EXPECT_STREQ(gtk_window_get_title(window), "Second, renamed");
        // The height of the title bar is read from the window here, so the sums below do not
        // depend on a fixed number.
        const int title_bar = static_cast<int>(title_bar_height(window).value_or(0));
        EXPECT_GT(title_bar, 0);
        toolkit.set_window_size(answer.content, 640.5, 480.4);
        // 640.5 rounds up to 641 and 480.4 down to 480; the title bar is then added to the height,
        // since the size asked for is the content's.
        EXPECT_EQ(default_size(window), (std::pair{641, 480 + title_bar}));
        // Settings of variant 2 and above go to the shell.
        toolkit.set_window_state(answer.content, WindowStateRequest{2, (std::uint64_t{700} << 32) | 350});
        EXPECT_EQ(default_size(window), (std::pair{700, 350 + title_bar}));
        // Variant 7 sets whether the window can be resized. It was opened with resizable off, so
        // the check sees a real change.
        toolkit.set_window_state(answer.content, WindowStateRequest{7, 1});
        EXPECT_TRUE(gtk_window_get_resizable(window));
        // Variant 10 with 0 takes away the window's close button, which GTK calls deletable.
        toolkit.set_window_state(answer.content, WindowStateRequest{10, 0});
        EXPECT_FALSE(gtk_window_get_deletable(window));
        toolkit.set_window_state(answer.content, WindowStateRequest{1, 0});  // nothing

        // Closing asks the node and keeps the window.
        toolkit.close_window(answer.content);
        iterate_for(std::chrono::milliseconds(50));
        auto closes = log_.of_kind<event::CloseRequested>();
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].node, 55u);
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

        // Views that are no window's content change nothing.
        ViewRef stranger = GtkView::retain(gtk_fixed_new());
        toolkit.set_window_size(stranger, 10, 10);
        toolkit.close_window(stranger);
        toolkit.present_window(stranger);

        auto monitors = toolkit.monitors();
        ASSERT_FALSE(monitors.empty());
        // The primary monitor comes first and is the only one marked so; the loop below checks the
        // others.
        EXPECT_TRUE(monitors[0].primary);
        EXPECT_FALSE(monitors[0].id.empty());
        EXPECT_EQ(monitors[0].visible_frame, monitors[0].frame);
        EXPECT_GT(monitors[0].frame.width, 0);
        for (std::size_t i = 1; i < monitors.size(); ++i) EXPECT_FALSE(monitors[i].primary);
        // The close request left the window open, so the test takes it down itself.
        gtk_window_destroy(window);
    });
}

// A dialog over a window is still the application: while the person is in
// it, the application neither resigns nor regains being active, and it
// resigns when the person leaves the dialog for another program.
TEST_F(Windows, TheApplicationStaysActiveInItsDialogs) {
    // Gives the phases logged since the last clear, in order, so whole sequences can be compared
    // and an extra phase fails as surely as a missing one.
    const auto phases = [&] {
        std::vector<LifecyclePhase> out;
        for (const Recorded& r : log_.of_kind<event::LifecyclePhase>())
            out.push_back(r.event.get_if<event::LifecyclePhase>()->phase);
        return out;
    };
    // Found by type, because the alert is built by the toolkit and the test has set no window
    // title to look for.
    const auto message_dialog = [] {
        GtkWindow* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next)
            if (ADW_IS_MESSAGE_DIALOG(it->data)) found = GTK_WINDOW(it->data);
        g_list_free(toplevels);
        return found;
    };
    struct Case {
        const char* name;
        std::function<GtkWindow*(GtkToolkit&)> open;  // the window it shows
        std::function<void(GtkToolkit&)> close;
    };
    // Shared by the two callbacks of the first case: open stores the content here and close uses
    // it. Both hold it by reference, so it is declared outside the table.
    ViewRef dialog_content;
    const Case cases[] = {
        {"dialog-style window",
         [&](GtkToolkit& toolkit) {
             AppConfig description;
             description.name = "Trip details";
             OpenWindowAnswer answer = toolkit.open_window(71, description, 2);
             dialog_content = answer.content;
             GtkWindow* shown = nullptr;
             // The result of the wait is not looked at: if time runs out, shown is still null and
             // the caller's ASSERT_NE reports it.
             iterate_until([&] { return (shown = window_titled("Trip details")) != nullptr; });
             return shown;
         },
         [&](GtkToolkit& toolkit) { toolkit.close_window(dialog_content); }},
        {"alert",
         [&](GtkToolkit& toolkit) {
             // The number 8 identifies the request; the close callback cancels the alert by the
             // same number.
             toolkit.present_dialog(
                 8, DialogRequest{AlertRequest{"Leave the trip?", {{"Stay", kButtonCancel}}, std::nullopt, 0}});
             GtkWindow* shown = nullptr;
             iterate_until([&] { return (shown = message_dialog()) != nullptr; });
             return shown;
         },
         [](GtkToolkit& toolkit) { toolkit.cancel_dialog(8); }},
    };
    // No window manager runs here: the keyboard is given by hand, as a
    // person's click on a window gives it.
    const auto give_keyboard = [](GtkWindow* window) {
        // A window can take the keyboard only once it is mapped. The second wait is for GTK itself
        // to call the window active, so false means that one of the two did not happen in time.
        if (!iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) return false;
        focus_window(window);
        return iterate_until([&] { return gtk_window_is_active(window); });
    };
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        GtkWindow* main = main_window();
        for (const Case& c : cases) {
            ASSERT_TRUE(give_keyboard(main)) << c.name;
            // Lets the phases caused by giving the main window the keyboard arrive before the log
            // is cleared, or they would be counted against the dialog.
            iterate_for(std::chrono::milliseconds(100));

            log_.events.clear();
            GtkWindow* dialog = c.open(toolkit);
            ASSERT_NE(dialog, nullptr) << c.name;
            ASSERT_TRUE(give_keyboard(dialog)) << c.name;
            iterate_for(std::chrono::milliseconds(100));
            EXPECT_EQ(phases(), std::vector<LifecyclePhase>{}) << "into the " << c.name;

            // Another program's window takes the keyboard from the dialog.
            GtkWindow* elsewhere = GTK_WINDOW(gtk_window_new());
            gtk_window_present(elsewhere);
            ASSERT_TRUE(give_keyboard(elsewhere)) << c.name;
            iterate_for(std::chrono::milliseconds(100));
            // The log has not been cleared since before the dialog opened, so this single phase
            // covers the whole way from the main window through the dialog and out.
            EXPECT_EQ(phases(), std::vector<LifecyclePhase>{LifecyclePhase::WillResignActive})
                << "from the " << c.name << " to another program";

            // Back in the dialog, then closed: the keyboard goes back to the
            // window beneath.
            log_.events.clear();
            ASSERT_TRUE(give_keyboard(dialog)) << c.name;
            // Destroyed after the dialog has the keyboard again, so its going does not move the
            // keyboard by itself.
            gtk_window_destroy(elsewhere);
            c.close(toolkit);
            ASSERT_TRUE(give_keyboard(main)) << c.name;
            iterate_for(std::chrono::milliseconds(100));
            // One phase for two moves: coming back to the dialog makes the application active, and
            // going on from the dialog to the main window must add nothing.
            EXPECT_EQ(phases(), std::vector<LifecyclePhase>{LifecyclePhase::DidBecomeActive})
                << "back in the " << c.name << ", then out of it";
        }
    });
}

// A dialog-style window goes with the further window it is over, shown or
// not yet (that window closed in the turn that opened the dialog), and is
// reported closed once: left behind, it stayed on screen over no window,
// modal, holding the keys of the windows left.
TEST_F(Windows, ADialogGoesWithTheWindowItIsOver) {
    const struct {
        const char* name;
        std::uint8_t style;  // 2 builds the dialog at opening, 1 at its first child
        bool shown;          // on screen before its window goes
    } cases[] = {
        {"shown", 2, true},
        {"not shown yet, built at opening", 2, false},
        {"not shown yet, built at its first child", 1, false},
    };
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        for (const auto& c : cases) {
            AppConfig planner;
            planner.name = "Planner";
            OpenWindowAnswer beneath = toolkit.open_window(62, planner, 0);
            ASSERT_EQ(beneath.code, 0) << c.name;
            GtkWindow* window = window_titled("Planner");
            // open_window takes no parent, so the planner is brought up and made active before the
            // dialog is asked for; the dialog should then go over it and not over the main window.
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) << c.name;
            focus_window(window);
            ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(window); })) << c.name;

            AppConfig confirm;
            confirm.name = "Confirm";
            OpenWindowAnswer dialog = toolkit.open_window(63, confirm, c.style);
            ASSERT_EQ(dialog.code, 0) << c.name;
            // The other two cases go on without turning the loop, so the window beneath is removed
            // in the same turn that opened the dialog.
            if (c.shown) {
                ASSERT_TRUE(iterate_until([] {
                    GtkWindow* shown = window_titled("Confirm");
                    return shown != nullptr && gtk_widget_get_mapped(GTK_WIDGET(shown));
                })) << c.name;
                ASSERT_EQ(gtk_window_get_transient_for(window_titled("Confirm")), window) << c.name;
            }
            log_.events.clear();
            toolkit.remove_view(beneath.content);
            // Content arriving after the window beneath has gone. For style 1 this first child is
            // what would build the dialog, so it must not bring one up over nothing.
            toolkit.attach_view(dialog.content, GtkView::retain(gtk_label_new("Leave the trip?")), 0);
            iterate_for(std::chrono::milliseconds(200));

            GtkWindow* shown = window_titled("Confirm");
            EXPECT_TRUE(shown == nullptr || !gtk_widget_get_visible(GTK_WIDGET(shown))) << c.name << ": left on screen";
            // The nodes are collected as a list, so one comparison catches a missing report, a
            // double one and one for the wrong node.
            std::vector<std::uint64_t> closed;
            for (const Recorded& r : log_.of_kind<event::CloseRequested>()) closed.push_back(r.node);
            EXPECT_EQ(closed, std::vector<std::uint64_t>{63}) << c.name;
            // Closing it now reports nothing more.
            toolkit.close_window(dialog.content);
            iterate_for(std::chrono::milliseconds(50));
            EXPECT_EQ(log_.of_kind<event::CloseRequested>().size(), closed.size()) << c.name;
            // A hidden dialog left over would be found by its title in the next case, so it is
            // destroyed here.
            if (shown != nullptr) gtk_window_destroy(shown);
        }
    });
}

// Escape closes a dialog-style window as its close button does, reported
// once; a focused widget that takes Escape itself keeps it, and Escape
// with a modifier is no close.
TEST_F(Windows, EscapeClosesADialogWindowOnce) {
    const struct {
        const char* name;
        bool takes_escape;   // the focused widget has a use of its own for Escape
        unsigned modifiers;  // held around Escape
        bool closes;
    } cases[] = {
        {"the focused widget takes Escape", true, kNoModifier, false},
        {"with Control held", false, kControl, false},
        {"a button has the focus", false, kNoModifier, true},
    };
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef&) {
        std::uint64_t node = 80;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            AppConfig description;
            description.name = "Trip details";
            // The node is raised first, so the cases use 81, 82 and 83 and a late report from one
            // cannot count for another.
            OpenWindowAnswer answer = toolkit.open_window(++node, description, 2);
            ASSERT_EQ(answer.code, 0);
            GtkWidget* focus = gtk_button_new_with_label("Done");
            int taken = 0;
            // The handler answers TRUE for Escape, which ends the key's journey at the button, and
            // counts it. Other keys return FALSE and go on as usual.
            if (c.takes_escape) {
                GtkEventController* keys = gtk_event_controller_key_new();
                g_signal_connect(keys, "key-pressed",
                                 G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer count) -> gboolean {
                                     if (keyval != GDK_KEY_Escape) return FALSE;
                                     ++*static_cast<int*>(count);
                                     return TRUE;
                                 }),
                                 &taken);
                gtk_widget_add_controller(focus, keys);
            }
            toolkit.attach_view(answer.content, GtkView::retain(focus), 0);
            GtkWindow* dialog = nullptr;
            ASSERT_TRUE(iterate_until([&] {
                dialog = window_titled("Trip details");
                return dialog != nullptr && gtk_widget_get_mapped(GTK_WIDGET(dialog));
            }));
            focus_window(dialog);
            ASSERT_TRUE(iterate_until([&] { return gtk_window_is_active(dialog); }));
            // Focus is set once the window is active, so the key pressed next goes to this button
            // first.
            gtk_widget_grab_focus(focus);
            settle();
            log_.events.clear();
            press_key(GDK_KEY_Escape, c.modifiers);
            settle();
            iterate_for(std::chrono::milliseconds(100));
            std::vector<std::uint64_t> closed;
            for (const Recorded& r : log_.of_kind<event::CloseRequested>()) closed.push_back(r.node);
            EXPECT_EQ(closed, c.closes ? std::vector<std::uint64_t>{node} : std::vector<std::uint64_t>{});
            GtkWindow* shown = window_titled("Trip details");
            // The dialog must be gone or hidden exactly in the case that is meant to close, and
            // still visible in the other two.
            EXPECT_EQ(shown == nullptr || !gtk_widget_get_visible(GTK_WIDGET(shown)), c.closes);
            EXPECT_EQ(taken, c.takes_escape ? 1 : 0);
            // Every case ends with one report: where Escape closed the dialog this call adds
            // nothing, and in the other two it brings the first.
            toolkit.close_window(answer.content);
            iterate_for(std::chrono::milliseconds(100));
            EXPECT_EQ(log_.of_kind<event::CloseRequested>().size(), 1u) << "one report in all";
        }
    });
}

// Enter held on the button that opens a dialog-style window, or on the
// dialog's own button that closes it, clicks it while still down; the
// keyboard's repeats then went to the window that had the keyboard next
// and pressed its focused button: the dialog's first one as it opened, the
// one beneath once it had gone. They stop until the key is let go.
TEST_F(Windows, EnterHeldAsADialogOpensOrClosesPressesNothingElse) {
    // State shared by the click handlers, which are plain functions and reach it through the
    // signal's data pointer. The three counters tell which button was clicked and how often.
    struct Buttons {
        GtkToolkit* toolkit = nullptr;
        ViewRef dialog;
        GtkWidget* done = nullptr;
        int opens = 0;
        int dones = 0;
        int beneath = 0;
    };
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        Buttons buttons;
        buttons.toolkit = &toolkit;
        GtkWindow* window = main_window();
        GtkWidget* open = gtk_button_new_with_label("Open");
        GtkWidget* beneath = gtk_button_new_with_label("Beneath");
        g_signal_connect(beneath, "clicked", G_CALLBACK(+[](GtkButton*, Buttons* b) { ++b->beneath; }), &buttons);
        // Opens a dialog whose "Done" button has the focus and closes it.
        g_signal_connect(open, "clicked", G_CALLBACK(+[](GtkButton*, Buttons* b) {
                             ++b->opens;
                             AppConfig confirm;
                             confirm.name = "Confirm";
                             b->dialog = b->toolkit->open_window(63, confirm, 2).content;
                             b->done = gtk_button_new_with_label("Done");
                             g_signal_connect(b->done, "clicked", G_CALLBACK(+[](GtkButton*, Buttons* in) {
                                                  ++in->dones;
                                                  in->toolkit->close_window(in->dialog);
                                              }),
                                              b);
                             gtk_fixed_put(GTK_FIXED(widget_of(b->dialog)), b->done, 10, 10);
                             // The new dialog's button takes the focus, so a repeat of the held
                             // Enter that got through would click it.
                             gtk_widget_grab_focus(b->done);
                         }),
                         &buttons);
        gtk_fixed_put(GTK_FIXED(widget_of(content)), open, 10, 10);
        gtk_fixed_put(GTK_FIXED(widget_of(content)), beneath, 10, 60);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(beneath); }));
        // The window is looked up through its button, so there is none until the first click on
        // Open has set it.
        const auto dialog_window = [&] { return buttons.done ? GTK_WINDOW(gtk_widget_get_root(buttons.done)) : nullptr; };

        // Opened by a held Enter.
        focus_window(window);
        ASSERT_TRUE(gtk_widget_grab_focus(open));
        // The callback runs while Enter is still down. It waits for the dialog and moves the
        // keyboard there, which is the moment when repeats could reach the wrong button.
        int presses = hold_key(nullptr, GDK_KEY_Return, 30, [&] {
            ASSERT_TRUE(iterate_until([&] { return buttons.done && gtk_widget_get_mapped(buttons.done); }));
            focus_window(dialog_window());
        });
        iterate_for(std::chrono::milliseconds(300));  // a button's click begun is reported by then
        ASSERT_EQ(buttons.dones, 0) << "the repeats pressed the dialog's button";
        // Without repeats from the server, the zero above would show nothing, so their number is
        // checked too.
        ASSERT_GT(presses, 30) << "the server sent no repeats";
        EXPECT_EQ(buttons.opens, 1);
        // The second half holds Enter on the Done button, so it must still have the dialog's
        // focus.
        ASSERT_EQ(gtk_root_get_focus(GTK_ROOT(dialog_window())), buttons.done);

        // Closed by a held Enter.
        ASSERT_TRUE(gtk_widget_grab_focus(beneath));
        focus_window(dialog_window());
        presses = hold_key(nullptr, GDK_KEY_Return, 30, [&] {
            ASSERT_TRUE(iterate_until([&] { return !gtk_widget_get_mapped(buttons.done); }));
            focus_window(window);
        });
        iterate_for(std::chrono::milliseconds(300));
        // The press that closes the dialog is the single click on Done in the whole test, since
        // the first half left the count at 0.
        EXPECT_EQ(buttons.dones, 1);
        EXPECT_EQ(buttons.beneath, 0) << "the repeats pressed the button beneath";
        ASSERT_GT(presses, 30) << "the server sent no repeats";
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), beneath) << "the focus is back where it was";
        press_key(GDK_KEY_Return);
        // A click made by the keyboard is reported a little after the press, so the count is
        // waited for. It also shows that the repeats are held back no longer than the key is down.
        EXPECT_TRUE(iterate_until([&] { return buttons.beneath == 1; })) << "a new press is one";
    });
}

// A dialog-style window shows only once its content comes, which may be
// later than the click that asked for it. Enter held on the button that
// asked went on pressing it meanwhile, every repeat past the button's own
// delay, and each press asked for one more dialog.
TEST_F(Windows, EnterHeldOnAButtonWhoseDialogComesLaterAsksForItOnce) {
    struct Asked {
        GtkToolkit* toolkit = nullptr;
        // One entry for each click on Open, so the length of the list is the number of dialogs
        // asked for.
        std::vector<ViewRef> dialogs;
    };
    run_app(*toolkit_, AppConfig{}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        Asked asked;
        asked.toolkit = &toolkit;
        GtkWindow* window = main_window();
        GtkWidget* open = gtk_button_new_with_label("Open");
        g_signal_connect(open, "clicked", G_CALLBACK(+[](GtkButton*, Asked* a) {
                             AppConfig confirm;
                             confirm.name = "Confirm";
                             // Style 1 shows nothing until its first child comes, so the button
                             // keeps the keyboard and goes on receiving the repeats.
                             a->dialogs.push_back(a->toolkit->open_window(63, confirm, 1).content);
                         }),
                         &asked);
        gtk_fixed_put(GTK_FIXED(widget_of(content)), open, 10, 10);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(open); }));
        focus_window(window);
        ASSERT_TRUE(gtk_widget_grab_focus(open));
        const int presses = hold_key(nullptr, GDK_KEY_Return, 30, [&] {
            // The key is kept down at least until the first click has been reported.
            ASSERT_TRUE(iterate_until([&] { return !asked.dialogs.empty(); }));
        });
        ASSERT_GT(presses, 30) << "the server sent no repeats";
        EXPECT_EQ(asked.dialogs.size(), 1u) << "the repeats asked for more dialogs";
        // front() on an empty list is undefined, so the test stops here if no dialog was asked
        // for.
        ASSERT_FALSE(asked.dialogs.empty());
        // Its content comes now, and it shows.
        toolkit.attach_view(asked.dialogs.front(), GtkView::retain(gtk_label_new("Leave the trip?")), 0);
        EXPECT_TRUE(iterate_until([] {
            GtkWindow* shown = window_titled("Confirm");
            return shown != nullptr && gtk_widget_get_mapped(GTK_WIDGET(shown));
        }));
        for (const ViewRef& dialog : asked.dialogs) toolkit.close_window(dialog);
        settle();
        // The key let go, a new press asks again.
        focus_window(window);
        ASSERT_TRUE(gtk_widget_grab_focus(open));
        press_key(GDK_KEY_Return);
        EXPECT_TRUE(iterate_until([&] { return asked.dialogs.size() >= 2; })) << "a new press is one";
        // Starts at 1 because the first dialog was closed above.
        for (std::size_t i = 1; i < asked.dialogs.size(); ++i) toolkit.close_window(asked.dialogs[i]);
        settle();
    });
}

// A display state asked for as the main window mounts, before it first
// shows (the core applies a remembered maximized frame there), is the state
// the window shows in, and the node hears of it.
TEST(WindowsAtMount, ADisplayStateAskedBeforeTheMainWindowShows) {
    ensure_gtk();
    const struct {
        const char* name;
        // The states asked for, in order: 0 is normal, 1 minimized, 2 maximized, 3 fullscreen. The
        // last one taken counts, so {3, 2} shows maximized, while 1 is passed over and leaves the
        // window normal.
        std::vector<std::uint64_t> asked;
        std::uint8_t shown;
    } cases[] = {
        {"maximized", {2}, 2},
        {"fullscreen", {3}, 3},
        {"maximized, then normal", {2, 0}, 0},
        {"fullscreen, then maximized", {3, 2}, 2},
        {"minimized: not taken", {1}, 0},
    };
    for (const auto& c : cases) {
        auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        EventLog log;
        toolkit->set_event_sink(log.sink());
        bool checked = false;
        // This callback runs during the mount itself, before the window is shown, which is the
        // moment under test. The checks need the window on screen, so they are put off to an idle
        // job.
        toolkit->run_with(AppConfig{}, [&](GtkToolkit& t, const ViewRef& content, double, double) {
            GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(widget_of(content)));
            // Guards the premise: with a width already set, the states would be asked for too late
            // for this test.
            EXPECT_EQ(gtk_widget_get_width(GTK_WIDGET(window)), 0) << c.name << ": already laid out";
            for (std::uint64_t state : c.asked) t.set_window_state(content, WindowStateRequest{0, state});
            // The job outlives this callback, so window, a local, is captured by value. What it
            // takes by reference belongs to the loop body around run_with or to the toolkit.
            auto* job = new std::function<void()>([&, window] {
                EXPECT_TRUE(iterate_until([&] { return gtk_widget_get_width(GTK_WIDGET(window)) > 0; })) << c.name;
                iterate_for(std::chrono::milliseconds(100));
                EXPECT_EQ(gtk_window_is_maximized(window), c.shown == 2) << c.name;
                EXPECT_EQ(gtk_window_is_fullscreen(window), c.shown == 3) << c.name;
                // Starts as normal, so a case that ends there also passes if no event came.
                // Otherwise the last event counts.
                std::uint8_t reported = 0;
                for (const auto& r : log.of_kind<event::WindowStateChanged>())
                    reported = r.event.get_if<event::WindowStateChanged>()->state;
                EXPECT_EQ(reported, c.shown) << c.name;
                checked = true;
                // Ends run_with, so that the loop can go on to the next case.
                t.quit();
            });
            // The idle source runs once, when the loop first has time after the mount. Its destroy
            // function deletes the job, so the heap copy is freed with the source.
            g_idle_add_full(
                G_PRIORITY_DEFAULT_IDLE,
                +[](gpointer data) {
                    (*static_cast<std::function<void()>*>(data))();
                    return G_SOURCE_REMOVE;
                },
                job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        });
        // Fails if the run ended before the job got to its end, in which case the expectations
        // inside it would have been passed over in silence.
        EXPECT_TRUE(checked) << c.name;
    }
}

// The toolkit exists but has not been run, so there is no application to own a window. Opening one
// answers with code 2 and no content, and quit and hold have no effect.
TEST(WindowsWithoutApplication, OpeningAnswersCodeTwo) {
    ensure_gtk();
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    OpenWindowAnswer answer = toolkit->open_window(3, AppConfig{}, 0);
    EXPECT_EQ(answer.code, 2);
    EXPECT_EQ(answer.content, nullptr);
    toolkit->quit();                  // nothing to quit
    toolkit->hold_application(true);  // nothing to hold
    EXPECT_FALSE(application_held());
}

}  // namespace
}  // namespace vesk_toolkit_gtk
