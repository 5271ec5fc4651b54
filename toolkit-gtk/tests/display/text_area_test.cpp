// The multi-line text area on real widgets: its placeholder, its font class,
// Enter as a submit, and what an area that is not selectable refuses, with
// keys and clicks typed through XTest.
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "../../src/lib/control_records.h"
#include "../../src/textarea/text_area.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

constexpr std::uint64_t kNode = 55;

class TextAreas : public BackendTest {
protected:
    void TearDown() override { close_window(window_); }

    ViewRef area(TextAreaProps props) { return toolkit_->create_view("vesk.text_area", props, kNode); }
    static std::shared_ptr<detail::TextAreaRecord> record(const ViewRef& view) {
        return detail::control_state().text_areas.get(widget_of(view)).value_or(nullptr);
    }
    static GtkWidget* placeholder_of(const ViewRef& view) {
        // The overlay's children: the scroller first, then the placeholder.
        return gtk_widget_get_last_child(widget_of(view));
    }
    static std::string text(const ViewRef& view) { return detail::text_area_text(widget_of(view)).value_or("?"); }
    // Shows the area and puts the keyboard focus into its text view.
    GtkTextView* focused(const ViewRef& view) {
        window_ = show_in_window(widget_of(view));
        if (window_ == nullptr) return nullptr;
        GtkTextView* text_view = record(view)->view;
        gtk_widget_grab_focus(GTK_WIDGET(text_view));
        settle();
        return text_view;
    }
    std::vector<std::string> edits() const {
        std::vector<std::string> out;
        for (const Recorded& r : log_.of_kind<event::TextChanged>()) out.push_back(r.event.get_if<event::TextChanged>()->text);
        return out;
    }
    std::size_t submits() const { return log_.of_kind<event::Submitted>().size(); }
    // Selects "hello" at the start of the text and puts "bye" on the clipboard.
    void select_hello_and_copy_bye(const ViewRef& view, GtkTextView* text_view) {
        GtkTextBuffer* buffer = record(view)->buffer;
        GtkTextIter start, end;
        gtk_text_buffer_get_iter_at_offset(buffer, &start, 0);
        gtk_text_buffer_get_iter_at_offset(buffer, &end, 5);
        gtk_text_buffer_select_range(buffer, &start, &end);
        gdk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(text_view)), "bye");
        settle();
    }

    GtkWindow* window_ = nullptr;
};

TEST_F(TextAreas, PlaceholderFollowsTheTextAndUpdatesAreNoEdits) {
    TextAreaProps props;
    props.placeholder = "Notes for the trip";
    ViewRef view = area(props);
    ASSERT_TRUE(GTK_IS_OVERLAY(widget_of(view)));
    GtkWidget* placeholder = placeholder_of(view);
    ASSERT_TRUE(GTK_IS_LABEL(placeholder));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(placeholder)), "Notes for the trip");
    EXPECT_TRUE(gtk_widget_get_visible(placeholder));
    EXPECT_FALSE(gtk_widget_get_can_target(placeholder)) << "clicks reach the text view";
    EXPECT_TRUE(gtk_widget_has_css_class(placeholder, "dim-label"));

    GtkTextBuffer* buffer = record(view)->buffer;
    gtk_text_buffer_insert_at_cursor(buffer, "Lyon", -1);  // the user's typing
    EXPECT_FALSE(gtk_widget_get_visible(placeholder));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_delete(buffer, &start, &end);
    EXPECT_TRUE(gtk_widget_get_visible(placeholder));
    EXPECT_EQ(edits(), (std::vector<std::string>{"Lyon", ""}));

    props.text = "Written by the model";
    toolkit_->update_view(view, "vesk.text_area", props, nullptr);
    EXPECT_EQ(text(view), "Written by the model");
    EXPECT_FALSE(gtk_widget_get_visible(placeholder));
    EXPECT_EQ(edits().size(), 2u) << "the backend's own write is no edit";

    // An unchanged text is not written again: the selection stays.
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    props.editable = false;
    toolkit_->update_view(view, "vesk.text_area", props, nullptr);
    EXPECT_TRUE(gtk_text_buffer_get_has_selection(buffer));
    EXPECT_FALSE(gtk_text_view_get_editable(record(view)->view));
    EXPECT_EQ(edits().size(), 2u);
}

TEST_F(TextAreas, TypedTextIsReportedAndEnterSubmitsWhenAsked) {
    TextAreaProps props;
    props.submit_on_enter = true;
    ViewRef view = area(props);
    ASSERT_NE(focused(view), nullptr);
    type_text("ab");
    EXPECT_EQ(edits(), (std::vector<std::string>{"a", "ab"}));
    press_key(XK_Return);
    EXPECT_EQ(submits(), 1u);
    EXPECT_EQ(text(view), "ab") << "Enter inserts nothing";
    press_key(XK_KP_Enter);
    EXPECT_EQ(submits(), 2u);
    press_key(XK_Return, kShift);
    EXPECT_EQ(text(view), "ab\n") << "Shift+Enter breaks the line";
    EXPECT_EQ(submits(), 2u);
}

// A paste over a selection is one change of the text: the buffer deletes
// the selection and inserts after, and reporting both told the core of a
// text the user never made, " world" on the way from "hello world" to
// "bye world". A single-line field reports such a paste once as well.
TEST_F(TextAreas, APasteOrCutOverASelectionIsReportedOnceWithItsWholeText) {
    struct Case {
        const char* name;
        std::function<void(GtkWidget*)> edit;
        const char* reported;
    };
    const Case cases[] = {
        {"Control+V", [](GtkWidget*) { press_key(XK_v, kControl); }, "bye world"},
        {"Shift+Insert", [](GtkWidget*) { press_key(XK_Insert, kShift); }, "bye world"},
        {"the Paste command",
         [](GtkWidget* view) { gtk_widget_activate_action(view, "clipboard.paste", nullptr); }, "bye world"},
        {"Control+X", [](GtkWidget*) { press_key(XK_x, kControl); }, " world"},
        {"Delete", [](GtkWidget*) { press_key(XK_Delete); }, " world"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef view = area(TextAreaProps("hello world"));
        GtkTextView* text_view = focused(view);
        ASSERT_NE(text_view, nullptr);
        select_hello_and_copy_bye(view, text_view);
        log_.events.clear();
        c.edit(GTK_WIDGET(text_view));
        settle();
        EXPECT_EQ(edits(), std::vector<std::string>{c.reported});
        EXPECT_EQ(text(view), c.reported);
        close_window(window_);
        window_ = nullptr;
    }
}

// Taking such a paste back, and bringing it again, is one change too: GTK
// replays the paste's deletion and insertion one by one, outside any edit
// of the user's, and the core was told " world" on each way.
TEST_F(TextAreas, UndoAndRedoOfAPasteOverASelectionAreReportedOnceEach) {
    ViewRef view = area(TextAreaProps("hello world"));
    GtkTextView* text_view = focused(view);
    ASSERT_NE(text_view, nullptr);
    select_hello_and_copy_bye(view, text_view);
    press_key(XK_v, kControl);
    settle();
    ASSERT_EQ(text(view), "bye world");
    const struct {
        const char* name;
        unsigned modifiers;
        const char* reported;
    } steps[] = {{"undo", kControl, "hello world"}, {"redo", kControl | kShift, "bye world"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        log_.events.clear();
        press_key(XK_z, step.modifiers);
        settle();
        EXPECT_EQ(edits(), std::vector<std::string>{step.reported});
        EXPECT_EQ(text(view), step.reported);
    }
}

TEST_F(TextAreas, EnterBreaksTheLineWithoutSubmitOnEnter) {
    ViewRef view = area(TextAreaProps{});
    ASSERT_NE(focused(view), nullptr);
    type_text("x");
    press_key(XK_Return);
    EXPECT_EQ(text(view), "x\n");
    EXPECT_EQ(submits(), 0u);
}

// A change handler that writes its own text while the user types (an
// upper-cased copy, a length limit) is obeyed inside the key press: the
// area shows the program's text with the caret after it, GTK logs nothing,
// and Control+Z brings back no text the program replaced.
TEST_F(TextAreas, TextTheProgramWritesWhileTheUserTypesReplacesTheTyping) {
    struct Case {
        const char* name;
        std::string (*handle)(const std::string&);
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"upper-cased",
         [](const std::string& t) {
             std::string upper = t;
             for (char& ch : upper) ch = g_ascii_toupper(ch);
             return upper;
         },
         "abc", "ABC"},
        {"limited to three", [](const std::string& t) { return t.substr(0, 3); }, "abcde", "abc"},
        {"emptied", [](const std::string&) { return std::string(); }, "ab", ""},
    };
    std::vector<std::string>& warnings = gtk_logged(G_LOG_LEVEL_WARNING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef view = area(TextAreaProps{});
        toolkit_->set_event_sink([&](std::uint64_t node, NodeEvent event) {
            const auto* changed = event.get_if<event::TextChanged>();
            if (node == kNode && changed != nullptr)
                toolkit_->update_view(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Text{c.handle(changed->text)}},
                                      nullptr);
        });
        ASSERT_NE(focused(view), nullptr);
        warnings.clear();
        type_text(c.typed);
        settle();
        EXPECT_EQ(text(view), c.shown);
        GtkTextBuffer* buffer = record(view)->buffer;
        GtkTextIter caret;
        gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
        EXPECT_TRUE(gtk_text_iter_is_end(&caret));
        EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
        press_key(XK_z, kControl);
        settle();
        EXPECT_EQ(text(view), c.shown) << "after Control+Z";
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        toolkit_->set_event_sink(log_.sink());
        close_window(window_);
        window_ = nullptr;
    }
}

// Counts emissions of a keybinding signal that got past every handler
// connected before it.
gulong count_after(GtkWidget* view, const char* signal, int* count) {
    return g_signal_connect_after(view, signal, G_CALLBACK(+[](GtkWidget*, gpointer n) { ++*static_cast<int*>(n); }),
                                  count);
}

bool has_visible_popover(GtkWidget* widget) {
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c) && gtk_widget_get_visible(c)) return true;
    return false;
}

TEST_F(TextAreas, AnAreaThatIsNotSelectableKeepsNoSelectionNorCopiesNorOpensItsMenu) {
    TextAreaProps props("select me");
    props.selectable = false;
    ViewRef view = area(props);
    GtkTextView* text_view = focused(view);
    ASSERT_NE(text_view, nullptr);
    GtkTextBuffer* buffer = record(view)->buffer;
    int copies = 0;
    int cuts = 0;
    count_after(GTK_WIDGET(text_view), "copy-clipboard", &copies);
    count_after(GTK_WIDGET(text_view), "cut-clipboard", &cuts);

    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);  // as a drag over the text would
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
    press_key(XK_a, kControl);
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer));
    press_key(XK_c, kControl);
    press_key(XK_x, kControl);
    EXPECT_EQ(copies + cuts, 0);
    EXPECT_EQ(text(view), "select me");
    ASSERT_TRUE(click(GTK_WIDGET(text_view), 3));
    EXPECT_FALSE(has_visible_popover(GTK_WIDGET(text_view))) << "the right click is claimed";

    GMenu* extra = g_menu_new();
    g_menu_append(extra, "Extra", "app.extra");
    gtk_text_view_set_extra_menu(text_view, G_MENU_MODEL(extra));
    toolkit_->update_view(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{true}}, nullptr);
    toolkit_->update_view(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{false}}, nullptr);
    EXPECT_EQ(gtk_text_view_get_extra_menu(text_view), nullptr) << "set aside while not selectable";
    toolkit_->update_view(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{true}}, nullptr);
    EXPECT_EQ(gtk_text_view_get_extra_menu(text_view), G_MENU_MODEL(extra)) << "and given back after";
    g_object_unref(extra);

    press_key(XK_a, kControl);
    EXPECT_TRUE(gtk_text_buffer_get_has_selection(buffer));
    press_key(XK_c, kControl);
    EXPECT_EQ(copies, 1);
    ASSERT_TRUE(click(GTK_WIDGET(text_view), 3));
    EXPECT_TRUE(iterate_until([&] { return has_visible_popover(GTK_WIDGET(text_view)); }))
        << "a selectable area opens its menu";
}

TEST_F(TextAreas, AreasOfOneStyleShareOneFontClassAndProvider) {
    TextAreaProps props;
    props.text_style.font = Font::named(4);
    ViewRef first = area(props);
    const std::string name = "vesk-text-area-1300-600";
    GtkCssProvider* provider = detail::text_area_font_provider(name);
    ASSERT_NE(provider, nullptr);
    ViewRef second = area(props);
    EXPECT_EQ(detail::text_area_font_provider(name), provider);
    for (const ViewRef& view : {first, second}) {
        EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(record(view)->view), name.c_str()));
        EXPECT_TRUE(gtk_widget_has_css_class(placeholder_of(view), name.c_str()));
    }
    char* rule = gtk_css_provider_to_string(provider);
    EXPECT_NE(std::string(rule).find("font-size: 13px"), std::string::npos) << rule;
    g_free(rule);

    props.text_style.font = Font::named(0);
    ViewRef large = area(props);
    EXPECT_GT(record(large)->line_height, record(first)->line_height) << "the line height follows the font";
    EXPECT_GT(record(first)->line_height, 0);
}

TEST_F(TextAreas, AFontPastTheLargestSizeIsMeasuredAtIt) {
    // FreeType sizes no font past 65535 device pixels, and Pango's layout
    // sums overflow some way beyond: such an area measured a negative line
    // and so a negative height.
    TextAreaProps props;
    props.min_lines = 2;
    props.text_style.font = Font::sized(kLargestWidgetTextSize);
    ViewRef largest = area(props);
    const double largest_line = record(largest)->line_height;
    ASSERT_GT(largest_line, 0);
    for (const double size : {65536.0, 3e6, 1e9, 1e300}) {
        props.text_style.font = Font::sized(size);
        ViewRef view = area(props);
        EXPECT_EQ(record(view)->line_height, largest_line) << size;
        EXPECT_GT(toolkit_->measure_label(view, "vesk.text_area", {}).height, 2 * largest_line) << size;
    }
}

TEST_F(TextAreas, ForeignPropsGiveThePlaceholderLabel) {
    ViewRef view = toolkit_->create_view("vesk.text_area", std::any(PickerProps{}), kNode);
    ASSERT_TRUE(GTK_IS_LABEL(widget_of(view)));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(view))), "\u27E8vesk.text_area\u27E9");
}

}  // namespace
}  // namespace vesk_toolkit_gtk
