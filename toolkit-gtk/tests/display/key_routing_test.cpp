// Keys handed to GTK's own handling without a window-system event (the
// automation's key step): the framework's keys as GTK key values, the walk
// through shortcuts, class key bindings and the backend's key handlers in
// GTK's order, what is left to text widgets, and the focus ring the
// keyboard keeps shown.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "../../src/lib/key_routing.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/key.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using detail::GtkKey;
using vesk_core::Key;
using vesk_core::KeyInput;

KeyInput input(std::string_view name, std::uint8_t modifiers = 0, std::uint8_t phase = KeyInput::kPressed) {
    return KeyInput(std::nullopt, Key::from_name(name).code(), phase, modifiers);
}

TEST(KeyValues, TheFrameworksKeysAsGtkKeys) {
    struct Case {
        const char* name;
        std::uint8_t modifiers;
        guint keyval;
        unsigned state;
    };
    const Case cases[] = {
        {"ArrowLeft", KeyInput::kAlt, GDK_KEY_Left, GDK_ALT_MASK},
        {"ArrowDown", 0, GDK_KEY_Down, 0},
        {"Tab", 0, GDK_KEY_Tab, 0},
        // Shift+Tab comes as the window system reports it.
        {"Tab", KeyInput::kShift, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK},
        {"Enter", 0, GDK_KEY_Return, 0},
        {"Escape", 0, GDK_KEY_Escape, 0},
        {"F9", 0, GDK_KEY_F9, 0},
        {"F12", 0, GDK_KEY_F12, 0},
        {"Space", 0, GDK_KEY_space, 0},
        {"a", KeyInput::kControl, GDK_KEY_a, GDK_CONTROL_MASK},
        // The control key alone, as a script names it.
        {"a", KeyInput::kPrimary, GDK_KEY_a, GDK_CONTROL_MASK},
        {"PageDown", KeyInput::kShift | KeyInput::kAlt, GDK_KEY_Page_Down, GDK_SHIFT_MASK | GDK_ALT_MASK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.modifiers));
        const std::optional<GtkKey> key = detail::gtk_key_of(input(c.name, c.modifiers));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->keyval, c.keyval);
        EXPECT_EQ(unsigned(key->state), c.state);
    }
    EXPECT_FALSE(detail::gtk_key_of(input("")).has_value());
    EXPECT_FALSE(detail::gtk_key_of(KeyInput("ab", Key::named(Key::Kind::None).code(), KeyInput::kPressed, 0)));
}

class KeyRouting : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        first = gtk_button_new_with_label("first");
        entry = gtk_entry_new();
        last = gtk_button_new_with_label("last");
        gtk_box_append(GTK_BOX(box), first);
        gtk_box_append(GTK_BOX(box), entry);
        gtk_box_append(GTK_BOX(box), last);
        g_signal_connect(first, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) { ++*static_cast<int*>(data); }),
                         &clicks);
        // A shortcut of the whole window, wherever the focus is.
        GtkEventController* shortcuts = gtk_shortcut_controller_new();
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
        gtk_shortcut_controller_add_shortcut(
            GTK_SHORTCUT_CONTROLLER(shortcuts),
            gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F9, GdkModifierType(0)),
                             gtk_callback_action_new(
                                 +[](GtkWidget*, GVariant*, gpointer data) -> gboolean {
                                     ++*static_cast<int*>(data);
                                     return TRUE;
                                 },
                                 &f9, nullptr)));
        gtk_widget_add_controller(last, shortcuts);
        window = show_in_window(box);
        ASSERT_NE(window, nullptr);
        detail::keep_focus_ring(window);
        detail::tab_afresh_without_focus(window);
    }
    void TearDown() override { close_window(window); }

    bool route(guint keyval, unsigned state = 0) {
        return detail::route_key(window, nullptr, GtkKey{keyval, GdkModifierType(state)});
    }
    // A button's activation shows it pressed for a moment before it
    // reports the click: waits for `n` clicks, for two seconds at most.
    bool clicked(int n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (clicks < n && std::chrono::steady_clock::now() < deadline) iterate_for(std::chrono::milliseconds(10));
        return clicks == n;
    }
    GtkWidget* focus() const { return gtk_root_get_focus(GTK_ROOT(window)); }
    bool focus_in(GtkWidget* widget) const {
        GtkWidget* f = focus();
        return f != nullptr && (f == widget || gtk_widget_is_ancestor(f, widget));
    }

    GtkWidget* box = nullptr;
    GtkWidget* first = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* last = nullptr;
    GtkWindow* window = nullptr;
    int clicks = 0;
    int f9 = 0;
};

// Tab and Shift+Tab move the focus through the window's own binding and
// show the ring; Enter activates the focused button through its class
// binding; a global shortcut answers from any focus; a key nobody binds is
// left untaken.
TEST_F(KeyRouting, KeysReachTheBindingsAndShortcutsARealPressReaches) {
    ASSERT_TRUE(gtk_widget_grab_focus(first));
    gtk_window_set_focus_visible(window, false);
    EXPECT_TRUE(route(GDK_KEY_Tab));
    EXPECT_TRUE(focus_in(entry));
    EXPECT_TRUE(gtk_window_get_focus_visible(window));
    EXPECT_TRUE(route(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK));
    EXPECT_EQ(focus(), first);

    EXPECT_TRUE(route(GDK_KEY_Return));
    EXPECT_TRUE(clicked(1));
    EXPECT_TRUE(route(GDK_KEY_space));
    EXPECT_TRUE(clicked(2));

    EXPECT_TRUE(route(GDK_KEY_F9));
    EXPECT_EQ(f9, 1);
    EXPECT_FALSE(route(GDK_KEY_F9, GDK_SHIFT_MASK)) << "a shortcut matches its modifiers exactly";
    EXPECT_EQ(f9, 1);

    EXPECT_FALSE(route(GDK_KEY_q));
    EXPECT_EQ(focus(), first);
}

// The backend's own key handlers run where their controller sits: one in
// the capture phase of an ancestor takes a key before the focused widget's
// bindings do, and one that declines lets them run.
TEST_F(KeyRouting, TheBackendsKeyHandlersRunInTheirPhase) {
    std::vector<guint> seen;
    detail::add_key_handler(box, GTK_PHASE_CAPTURE, [&seen](guint keyval, GdkModifierType) {
        seen.push_back(keyval);
        return keyval == GDK_KEY_Return;
    });
    ASSERT_TRUE(gtk_widget_grab_focus(first));
    EXPECT_TRUE(route(GDK_KEY_Return));
    EXPECT_TRUE(route(GDK_KEY_space));
    EXPECT_TRUE(clicked(1)) << "the handler took Enter before the button, and left it Space";
    EXPECT_EQ(seen, (std::vector<guint>{GDK_KEY_Return, GDK_KEY_space}));
}

// Keys a text widget takes itself are not routed: its node types them.
TEST_F(KeyRouting, TypingIsLeftToTextWidgets) {
    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    GtkWidget* text = focus();
    ASSERT_NE(text, nullptr);
    const struct {
        GtkWidget* focus;
        GtkKey key;
        bool typing;
    } cases[] = {
        {text, {GDK_KEY_a, GdkModifierType(0)}, true},
        {text, {GDK_KEY_BackSpace, GdkModifierType(0)}, true},
        {text, {GDK_KEY_Left, GdkModifierType(0)}, true},
        {text, {GDK_KEY_Tab, GdkModifierType(0)}, false},
        {text, {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK}, false},
        {text, {GDK_KEY_F9, GdkModifierType(0)}, false},
        {text, {GDK_KEY_Left, GDK_ALT_MASK}, false},
        {first, {GDK_KEY_a, GdkModifierType(0)}, false},
        {nullptr, {GDK_KEY_a, GdkModifierType(0)}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.key.keyval));
        EXPECT_EQ(detail::key_is_typing(c.focus, c.key), c.typing);
    }
}

// GTK hides the ring again after a while; a window the keyboard is used in
// keeps it until a pointer button is pressed there.
TEST_F(KeyRouting, TheFocusRingStaysUntilThePointerIsUsed) {
    ASSERT_TRUE(gtk_widget_grab_focus(first));
    detail::show_focus_ring(window);
    gtk_window_set_focus_visible(window, false);
    EXPECT_TRUE(gtk_window_get_focus_visible(window));
    ASSERT_TRUE(click(last));
    gtk_window_set_focus_visible(window, false);
    EXPECT_FALSE(gtk_window_get_focus_visible(window));
}

// A page replaced under the focused button that opened it, by one without
// controls, leaves the window without a focus widget; Tab and Shift+Tab,
// pressed or routed, then start again from the window's first or last
// control instead of doing nothing.
TEST_F(KeyRouting, TabFindsAControlAfterTheFocusedPageWasReplaced) {
    struct Case {
        const char* name;
        bool routed;
        unsigned modifiers;
        GtkWidget* expected;
    };
    GtkWidget* pages = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), pages);
    const Case cases[] = {
        {"Tab", false, kNoModifier, first},
        {"Shift+Tab", false, kShift, last},
        {"Tab as a key step", true, kNoModifier, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* opener = gtk_button_new_with_label("open");
        gtk_box_append(GTK_BOX(page), opener);
        gtk_box_append(GTK_BOX(pages), page);
        settle();
        ASSERT_TRUE(gtk_widget_grab_focus(opener));
        gtk_box_remove(GTK_BOX(pages), page);
        GtkWidget* plain = gtk_label_new("no controls here");
        gtk_box_append(GTK_BOX(pages), plain);
        settle();
        ASSERT_EQ(focus(), nullptr);

        if (c.routed)
            route(GDK_KEY_Tab);
        else
            press_key(GDK_KEY_Tab, c.modifiers);
        settle();
        EXPECT_EQ(focus(), c.expected) << "focus on " << (focus() ? G_OBJECT_TYPE_NAME(focus()) : "nothing");
        gtk_box_remove(GTK_BOX(pages), plain);
    }
}

// The calendar takes its day keys in a key controller of its own: a key
// step's Left and Space there pick the day a person's presses pick, in a
// left-to-right and in a right-to-left calendar alike (where Left goes to
// the day after).
TEST_F(KeyRouting, AKeyStepMovesTheCalendarsDayAsAPersonsPressDoes) {
    const guint keys[] = {GDK_KEY_Left, GDK_KEY_Left, GDK_KEY_space};
    // The day chosen after `keys`, pressed or routed, in a calendar of that
    // direction opened on 2024-05-15.
    auto chosen_after_keys = [&keys](GtkTextDirection direction, bool routed) -> std::string {
        GtkWidget* calendar = gtk_calendar_new();
        gtk_widget_set_direction(calendar, direction);
        GDateTime* start = g_date_time_new_local(2024, 5, 15, 0, 0, 0);
        gtk_calendar_select_day(GTK_CALENDAR(calendar), start);
        g_date_time_unref(start);
        GtkWindow* shown = show_in_window(calendar);
        if (shown == nullptr || !gtk_widget_grab_focus(calendar)) return "not shown";
        for (const guint keyval : keys) {
            if (routed)
                detail::route_key(shown, nullptr, GtkKey{keyval, GdkModifierType(0)});
            else
                press_key(keyval);
            settle();
        }
        GDateTime* date = gtk_calendar_get_date(GTK_CALENDAR(calendar));
        gchar* text = g_date_time_format(date, "%F");
        std::string day = text;
        g_free(text);
        g_date_time_unref(date);
        close_window(shown);
        return day;
    };
    for (const GtkTextDirection direction : {GTK_TEXT_DIR_LTR, GTK_TEXT_DIR_RTL}) {
        SCOPED_TRACE(direction == GTK_TEXT_DIR_RTL ? "right to left" : "left to right");
        const std::string pressed = chosen_after_keys(direction, false);
        EXPECT_NE(pressed, "2024-05-15") << "a person's keys pick another day";
        EXPECT_EQ(chosen_after_keys(direction, true), pressed);
    }
}

// The value keys of a spin button reach it from its text, where the
// focus is: a key step's ArrowUp and PageDown step it as a person's presses
// do, while its Left still stays with the text, as typing.
TEST_F(KeyRouting, AKeyStepStepsASpinButtonAsAPersonsPressDoes) {
    std::unique_ptr<GtkToolkit> toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
    const struct {
        const char* name;
        guint keyval;
    } keys[] = {{"ArrowUp", GDK_KEY_Up}, {"ArrowUp", GDK_KEY_Up}, {"ArrowDown", GDK_KEY_Down}, {"PageDown", GDK_KEY_Page_Down}};
    double values[2] = {0, 0};
    for (const bool stepped : {false, true}) {
        GtkWidget* spin = gtk_spin_button_new_with_range(0, 100, 1);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 50);
        GtkWindow* shown = show_in_window(spin);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(gtk_widget_grab_focus(spin));
        const vesk_core::ViewRef view = GtkView::retain(spin);
        for (const auto& key : keys) {
            if (stepped)
                EXPECT_TRUE(toolkit->deliver_key(view, input(key.name))) << key.name;
            else
                press_key(key.keyval);
            settle();
        }
        EXPECT_FALSE(toolkit->deliver_key(view, input("ArrowLeft"))) << "the caret's key is the text's";
        values[stepped] = gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin));
        close_window(shown);
    }
    EXPECT_EQ(values[0], 41.0) << "a person's presses";
    EXPECT_EQ(values[1], values[0]);
}

// Through the toolkit: a key step's press goes to the focus of the window
// holding the view, its release is the backend's too, and the release of
// a key the backend did not take is left to the node.
TEST_F(KeyRouting, TheToolkitTakesTheReleasesOfThePressesItTook) {
    std::unique_ptr<GtkToolkit> toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
    const vesk_core::ViewRef view = GtkView::retain(box);
    ASSERT_TRUE(gtk_widget_grab_focus(first));
    EXPECT_TRUE(toolkit->deliver_key(view, input("Enter")));
    EXPECT_TRUE(clicked(1));
    EXPECT_TRUE(toolkit->deliver_key(view, input("Enter", 0, KeyInput::kReleased)));
    EXPECT_FALSE(toolkit->deliver_key(view, input("Enter", 0, KeyInput::kReleased))) << "one release per press";
    EXPECT_FALSE(toolkit->deliver_key(view, input("q")));
    EXPECT_FALSE(toolkit->deliver_key(view, input("q", 0, KeyInput::kReleased)));
    // Text for the entry is its node's to type.
    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    EXPECT_FALSE(toolkit->deliver_key(view, KeyInput("x", Key::character(U'x').code(), KeyInput::kPressed, 0)));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");
    EXPECT_TRUE(toolkit->deliver_key(view, input("Tab")));
    EXPECT_EQ(focus(), last);
}

// Return or Space held on a button whose click moves the focus (it opens a
// page whose first button takes it): the keyboard repeats the press until
// the key is let go, and the repeats stay with the button the key was
// pressed on instead of pressing the one the focus went to, which would
// send the focus back and forth. Where the focus stays, every repeat goes
// on as the keyboard sends it.
TEST(HeldKeys, ActivationKeysRepeatOnlyOnTheControlTheyWerePressedOn) {
    struct Clicks {
        GtkWidget* opened = nullptr;
        int opener = 0;
        int opened_clicks = 0;
        int activations = 0;
    };
    ensure_gtk();
    for (const guint keysym : {GDK_KEY_Return, GDK_KEY_space}) {
        SCOPED_TRACE(keysym == GDK_KEY_Return ? "Return" : "Space");
        Clicks clicks;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        GtkWidget* opener = gtk_button_new_with_label("opens");
        clicks.opened = gtk_button_new_with_label("opened");
        GtkWidget* entry = gtk_entry_new();
        gtk_box_append(GTK_BOX(box), opener);
        gtk_box_append(GTK_BOX(box), clicks.opened);
        gtk_box_append(GTK_BOX(box), entry);
        g_signal_connect(opener, "clicked", G_CALLBACK(+[](GtkButton*, Clicks* c) {
                             ++c->opener;
                             gtk_widget_grab_focus(c->opened);
                         }),
                         &clicks);
        g_signal_connect(clicks.opened, "clicked", G_CALLBACK(+[](GtkButton*, Clicks* c) { ++c->opened_clicks; }),
                         &clicks);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry*, Clicks* c) { ++c->activations; }), &clicks);
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);
        detail::activate_where_pressed(window);
        focus_window(window);
        gtk_widget_grab_focus(opener);
        settle();

        // Held well past the moment the button reports its click.
        ASSERT_GT(hold_key(window, keysym, 30), 30) << "the server sent no repeats";
        iterate_for(std::chrono::milliseconds(300));  // a click begun is reported by then
        EXPECT_EQ(clicks.opener, 1);
        EXPECT_EQ(clicks.opened_clicks, 0) << "the repeats pressed the button the focus went to";
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), clicks.opened);

        if (keysym == GDK_KEY_Return) {
            gtk_widget_grab_focus(entry);
            settle();
            const int presses = hold_key(window, keysym, 5);
            EXPECT_EQ(clicks.activations, presses) << "repeats where the focus stays were dropped";
        }
        close_window(window);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
