// Pickers and their choice updates, text areas, and popovers: what they
// report of the user's changes and what they keep quiet about.
#include <cmath>
#include <string>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "../../src/lib/control_records.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/updates.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Each test gets a fresh toolkit whose events land in log_, so a check can tell a reported change
// from a silent one. The text area tests use this fixture as it stands, and the popover fixture
// below extends it.
class Pickers : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    // The tests show what style selects: 0 builds a drop-down, 1 a box of toggle buttons, 2 a box
    // of check buttons. The pickers made here share kNode, so events from two of them in one test
    // differ only in their payload.
    ViewRef picker(std::vector<std::string> options, std::uint64_t selected, std::uint8_t style) {
        PickerProps props(std::move(options), selected);
        props.style = style;
        return toolkit_->create_view("vesk.picker", props, kNode);
    }
    // Goes through the toolkit's own update path. Calling detail::picker_apply_choices directly
    // changes a drop-down at once, while a choices update sent this way reaches it only when the
    // main loop runs.
    void update(const ViewRef& view, const char* kind, std::any change) {
        toolkit_->update_view(view, kind, change, nullptr);
    }
    // Yields null when the widget has no picker record, so a test that isn't sure of one must
    // assert before dereferencing.
    std::shared_ptr<detail::PickerRecord> record(const ViewRef& view) {
        return detail::control_state().pickers.get(widget_of(view)).value_or(nullptr);
    }
    static constexpr std::uint64_t kNode = 31;
    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

// Reads both button lists, toggles first. A row holds one form at a time, so the result is in row
// order and the same helper serves styles 1 and 2.
std::vector<std::string> labels(const detail::PickerRecord& record) {
    std::vector<std::string> out;
    for (GtkToggleButton* b : record.toggle_buttons) out.emplace_back(gtk_button_get_label(GTK_BUTTON(b)));
    for (GtkCheckButton* b : record.check_buttons) out.emplace_back(gtk_check_button_get_label(b));
    return out;
}

std::vector<bool> active(const detail::PickerRecord& record) {
    std::vector<bool> out;
    for (GtkToggleButton* b : record.toggle_buttons) out.push_back(gtk_toggle_button_get_active(b));
    for (GtkCheckButton* b : record.check_buttons) out.push_back(gtk_check_button_get_active(b));
    return out;
}

// Counts the widgets really in the box, not the entries in the record: a button dropped from the
// record but left on screen shows up as a difference between the two.
int children(GtkWidget* box) {
    int n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) ++n;
    return n;
}

guint drop_down_items(GtkWidget* widget) {
    return g_list_model_get_n_items(gtk_drop_down_get_model(GTK_DROP_DOWN(widget)));
}

TEST_F(Pickers, ADropDownKeepsItsSelectionWhereItCan) {
    // The last of three choices is selected. Shrinking to two puts index 2 out of range, so the
    // selection moves to the new last index, 1.
    ViewRef view = picker({"a", "b", "c"}, 2, 0);
    GtkWidget* drop_down = widget_of(view);
    ASSERT_TRUE(GTK_IS_DROP_DOWN(drop_down));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 2u);
    EXPECT_TRUE(detail::picker_apply_choices(drop_down, {"x", "y"}, kNode));
    EXPECT_EQ(drop_down_items(drop_down), 2u);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 1u) << "c was the last: y is";
    // With no choices there is no index to fall back on. The list must still be emptied, and the
    // selection change this causes must stay silent like the one before it.
    EXPECT_TRUE(detail::picker_apply_choices(drop_down, {}, kNode));
    EXPECT_EQ(drop_down_items(drop_down), 0u);
    EXPECT_TRUE(log_.events.empty()) << "no selection change is reported";

    // The user's choice is reported; "no selection" is not.
    detail::picker_apply_choices(drop_down, {"p", "q"}, kNode);
    // Setting the selection on the widget itself, outside the toolkit's update path, stands in for
    // the user: the toolkit can't tell it from a click in the list.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), 0);
    // Clearing the selection changes the same property as a choice does, so the handler has to
    // filter it out. The count of one below covers both calls.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), GTK_INVALID_LIST_POSITION);
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].node, kNode);
    EXPECT_EQ(log_.events[0].event, NodeEvent(event::Selected{0}));
}

TEST_F(Pickers, AButtonRowIsRelabelledShortenedAndGrown) {
    for (std::uint8_t style : {1, 2}) {
        // The round before ends with one reported choice, which would otherwise be counted again
        // in this one.
        log_.events.clear();
        ViewRef view = picker({"1", "2", "3", "4", "5"}, 3, style);
        GtkWidget* box = widget_of(view);
        ASSERT_TRUE(GTK_IS_BOX(box));
        // The same record is read before and after the choices change, so the row must update its
        // record in place; a replacement would leave rec describing the old buttons.
        auto rec = record(view);
        ASSERT_TRUE(rec);
        EXPECT_EQ(active(*rec), (std::vector<bool>{false, false, false, true, false}));

        EXPECT_TRUE(detail::picker_apply_choices(box, {"a", "b", "c"}, kNode));
        EXPECT_EQ(labels(*rec), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(children(box), 3);
        // Index 3 doesn't exist among three buttons, so the last one, index 2, is switched on. The
        // log stays silent about that too, as the single event expected further down proves.
        EXPECT_EQ(active(*rec), (std::vector<bool>{false, false, true})) << "the fourth is gone: the third";

        // A second row of five starts from the same state, so growing is tested apart from
        // shortening. Index 3 is still valid among seven and must stay chosen.
        ViewRef seven_view = picker({"1", "2", "3", "4", "5"}, 3, style);
        auto seven = record(seven_view);
        EXPECT_TRUE(detail::picker_apply_choices(widget_of(seven_view), {"a", "b", "c", "d", "e", "f", "g"}, kNode));
        EXPECT_EQ(labels(*seven), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
        EXPECT_EQ(children(widget_of(seven_view)), 7);
        EXPECT_EQ(active(*seven), (std::vector<bool>{false, false, false, true, false, false, false}));
        // The added buttons joined the group: choosing one switches the fourth off.
        if (style == 1) gtk_toggle_button_set_active(seven->toggle_buttons[6], TRUE);
        else gtk_check_button_set_active(seven->check_buttons[6], TRUE);
        // Had the new buttons been left out of the group, both index 3 and index 6 would be on
        // here.
        EXPECT_EQ(active(*seven), (std::vector<bool>{false, false, false, false, false, false, true}));
        ASSERT_EQ(log_.events.size(), 1u) << "only the user's choice is reported";
        EXPECT_EQ(log_.events[0].event, NodeEvent(event::Selected{6}));
    }
}

TEST_F(Pickers, ButtonRowsWithoutAnActiveButtonOrWithoutButtons) {
    // Index 9 is past the end of two choices, so the row starts with nothing chosen. With no
    // earlier choice to keep, new choices select the first button; 9 is not cut down to the last
    // index.
    ViewRef none_active = picker({"1", "2"}, 9, 1);
    auto rec = record(none_active);
    EXPECT_EQ(active(*rec), (std::vector<bool>{false, false}));
    EXPECT_TRUE(detail::picker_apply_choices(widget_of(none_active), {"a", "b", "c"}, kNode));
    EXPECT_EQ(active(*rec), (std::vector<bool>{true, false, false}));

    // Choices that come to a row without buttons (built without any, or
    // emptied on the way) are shown in the row's own form, and chosen.
    for (const std::uint8_t style : {1, 2}) {
        // A row built without choices has no button from which to read its form, so the style it
        // was created with has to be remembered for later.
        ViewRef empty = picker({}, 0, style);
        GtkWidget* row = widget_of(empty);
        const GType form = style == 1 ? GTK_TYPE_TOGGLE_BUTTON : GTK_TYPE_CHECK_BUTTON;
        // Three steps cover both ways of being empty: filled after being built empty, emptied,
        // then filled again. The form must survive the emptying as well.
        for (const std::vector<std::string>& choices : {std::vector<std::string>{"a", "b"},
                                                        std::vector<std::string>{}, std::vector<std::string>{"c", "d"}}) {
            EXPECT_TRUE(detail::picker_apply_choices(row, choices, kNode));
            // The record is looked up again at every step, so these checks hold whether or not it
            // is the same object as before.
            EXPECT_EQ(labels(*record(empty)), choices) << int(style);
            ASSERT_EQ(children(row), static_cast<int>(choices.size())) << int(style);
            for (GtkWidget* c = gtk_widget_get_first_child(row); c; c = gtk_widget_get_next_sibling(c))
                EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(c, form)) << int(style);
        }
        GtkWidget* second = gtk_widget_get_last_child(row);
        // The first button was already chosen when the choices arrived. Switching on the second
        // must switch the first off, and only this change may be reported, as Selected{1}.
        if (style == 1) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(second), TRUE);
        else gtk_check_button_set_active(GTK_CHECK_BUTTON(second), TRUE);
        EXPECT_EQ(active(*record(empty)), (std::vector<bool>{false, true})) << int(style) << ": one group";
        ASSERT_EQ(log_.events.size(), 1u) << int(style);
        EXPECT_EQ(log_.events[0].event, NodeEvent(event::Selected{1}));
        log_.events.clear();
    }

    GtkWidget* label = gtk_label_new("no picker");
    // A new widget has a floating reference and no parent here to take it. Sinking it makes the
    // test the owner, and the unref below frees it.
    g_object_ref_sink(label);
    // A widget that isn't a picker is answered with false and left alone.
    EXPECT_FALSE(detail::picker_apply_choices(label, {"a"}, kNode));
    g_object_unref(label);
    EXPECT_TRUE(log_.events.empty());
}

TEST_F(Pickers, UpdatesSelectWithoutReportingAndDeferDropDownChoices) {
    ViewRef row = picker({"a", "b", "c"}, 0, 1);
    update(row, "vesk.picker", PickerUpdate{PickerUpdate::Selected{2}});
    EXPECT_EQ(active(*record(row)), (std::vector<bool>{false, false, true}));
    // Unlike a change of choices, which moves an index that no longer fits, an explicit selection
    // past the end is ignored: 7 among three buttons leaves index 2 on.
    update(row, "vesk.picker", PickerUpdate{PickerUpdate::Selected{7}});  // past the end: nothing
    EXPECT_EQ(active(*record(row)), (std::vector<bool>{false, false, true}));
    update(row, "vesk.picker", PickerUpdate{PickerUpdate::Options{{"x", "y"}}});
    EXPECT_EQ(labels(*record(row)), (std::vector<std::string>{"x", "y"})) << "button rows change at once";

    ViewRef drop = picker({"a", "b", "c"}, 0, 0);
    GtkWidget* drop_down = widget_of(drop);
    auto shared = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"p", "q", "r", "s"});
    update(drop, "vesk.picker", PickerUpdate{PickerUpdate::SharedOptions{shared}});
    // Index 3 exists only in the four choices still waiting. Applied at once to the three old ones
    // it would be out of range and lost, so it has to queue behind them and keep its order.
    update(drop, "vesk.picker", PickerUpdate{PickerUpdate::Selected{3}});
    EXPECT_EQ(drop_down_items(drop_down), 3u) << "the drop-down's choices wait for idle";
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)), 0u) << "and the selection waits behind them";
    // Running the main loop lets the idle work happen. Waiting for the selection is enough,
    // because it is applied after the choices; the item count is then checked once.
    ASSERT_TRUE(iterate_until([&] { return gtk_drop_down_get_selected(GTK_DROP_DOWN(drop_down)) == 3u; }));
    EXPECT_EQ(drop_down_items(drop_down), 4u);
    update(drop, "vesk.picker", PickerUpdate{PickerUpdate::Enabled{false}});
    EXPECT_FALSE(gtk_widget_get_sensitive(drop_down));
    EXPECT_TRUE(log_.events.empty());
}

// --- Text areas ---------------------------------------------------------------------------------

TEST_F(Pickers, TextAreasEchoNothingAndKeepTheirExtraMenuAside) {
    TextAreaProps props("first");
    props.min_lines = 3;
    ViewRef view = toolkit_->create_view("vesk.text_area", props, 41);
    GtkWidget* widget = widget_of(view);
    // The view's widget is an overlay around the real text view, so the text view is reached
    // through the record.
    ASSERT_TRUE(GTK_IS_OVERLAY(widget));
    const auto record = detail::control_state().text_areas.get(widget).value_or(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->min_lines, 3u) << "measurement keeps to the line range";
    EXPECT_EQ(detail::text_area_text(widget), "first");
    GtkWidget* text_view = GTK_WIDGET(record->view);

    update(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Text{"second"}});
    EXPECT_EQ(detail::text_area_text(widget), "second");
    EXPECT_TRUE(log_.events.empty()) << "the backend's own text is no user change";
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
    // Inserting straight into the buffer bypasses the toolkit's update, so it counts as typing.
    // The cursor stands after "second", and the event carries the whole new text, not just the
    // inserted part.
    gtk_text_buffer_insert_at_cursor(buffer, "!", -1);  // the user's typing
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].event, NodeEvent(event::TextChanged{"second!"}));

    // The test keeps its own reference until after the last comparison, so the pointer check below
    // can't be met by another menu at a reused address.
    GMenu* menu = g_menu_new();
    g_menu_append(menu, "Extra", "app.extra");
    gtk_text_view_set_extra_menu(GTK_TEXT_VIEW(text_view), G_MENU_MODEL(menu));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // Something must be selected beforehand, or the check that the selection is dropped would pass
    // without proving anything.
    gtk_text_buffer_select_range(buffer, &start, &end);
    update(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{false}});
    EXPECT_EQ(gtk_text_view_get_extra_menu(GTK_TEXT_VIEW(text_view)), nullptr);
    EXPECT_FALSE(gtk_text_buffer_get_has_selection(buffer)) << "the selection is dropped";
    // The menu is already set aside and the view's current one is null. Handling this repeat as a
    // real change would save that null over the menu, and the next update could not bring it back.
    update(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{false}});  // unchanged: nothing
    update(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Selectable{true}});
    EXPECT_EQ(gtk_text_view_get_extra_menu(GTK_TEXT_VIEW(text_view)), G_MENU_MODEL(menu));
    g_object_unref(menu);
    update(view, "vesk.text_area", TextAreaUpdate{TextAreaUpdate::Editable{false}});
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(text_view)));
}

// --- Popovers -----------------------------------------------------------------------------------

class Popovers : public Pickers {
protected:
    // The base goes first because it creates the toolkit used here. The anchor sits in a presented
    // window so a popover can open on it, while the content stays without a parent until
    // show_popover places it.
    void SetUp() override {
        Pickers::SetUp();
        window_ = gtk_window_new();
        anchor_ = toolkit_->create_view("vesk.button", ButtonProps("anchor"), 1);
        gtk_window_set_child(GTK_WINDOW(window_), widget_of(anchor_));
        gtk_window_present(GTK_WINDOW(window_));
        content_ = toolkit_->create_view("vesk.label", LabelProps{}, 2);
    }
    // GTK holds its own reference to a toplevel window, so it must be destroyed explicitly. This
    // runs before the fixture's members go, while the toolkit and both views still exist.
    void TearDown() override { gtk_window_destroy(GTK_WINDOW(window_)); }
    // Found by walking up from the content, so null means the content is in no popover. A popover
    // that is closed but still attached is found too.
    GtkPopover* popover() {
        GtkWidget* p = gtk_widget_get_ancestor(widget_of(content_), GTK_TYPE_POPOVER);
        return p ? GTK_POPOVER(p) : nullptr;
    }
    std::size_t closed() const { return log_.of_kind<event::PopoverClosed>().size(); }
    GtkWidget* window_ = nullptr;
    ViewRef anchor_;
    ViewRef content_;
};

TEST_F(Popovers, ContentIsSizedRoundedUpAndAUserCloseIsReportedOnce) {
    // The width 120.2 is rounded up to 121, since rounding down would cut the content short. A
    // height that is not a number can't be converted to an integer meaningfully and becomes 0.
    EXPECT_TRUE(toolkit_->show_popover(anchor_, content_, 77, 120.2, std::nan("")));
    int width = 0, height = 0;
    gtk_widget_get_size_request(widget_of(content_), &width, &height);
    EXPECT_EQ(width, 121);
    EXPECT_EQ(height, 0);
    ASSERT_NE(popover(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(popover())), widget_of(anchor_));
    gtk_popover_popdown(popover());  // as a click outside does
    // The loop runs on for a while so that a report made late, or made twice, is in the log before
    // it is counted.
    iterate_for(std::chrono::milliseconds(20));
    ASSERT_EQ(closed(), 1u);
    // The event carries the id passed to show_popover, not the node of the anchor (1) or of the
    // content (2).
    EXPECT_EQ(log_.of_kind<event::PopoverClosed>()[0].node, 77u);
    // Still attached until the tree takes it down; then it is gone.
    ASSERT_NE(popover(), nullptr);
    toolkit_->dismiss_popover(content_);
    EXPECT_EQ(popover(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(widget_of(content_)), nullptr);
    // Popover and label are both children of the button. Taking down the first must not clear out
    // the second.
    EXPECT_EQ(gtk_widget_get_first_child(widget_of(anchor_)) != nullptr, true) << "the button keeps its label";
    toolkit_->dismiss_popover(content_);  // twice: nothing
    EXPECT_EQ(closed(), 1u);
}

TEST_F(Popovers, ADismissalIsNeverReported) {
    EXPECT_TRUE(toolkit_->show_popover(anchor_, content_, 78, 40, 30));
    // The popover gets time to open first, and the loop runs again after the dismissal, so a close
    // signal that arrives late would still be caught.
    iterate_for(std::chrono::milliseconds(20));
    toolkit_->dismiss_popover(content_);
    iterate_for(std::chrono::milliseconds(20));
    EXPECT_EQ(closed(), 0u);
    EXPECT_EQ(popover(), nullptr);
    ViewRef loose = toolkit_->create_view("vesk.label", LabelProps{}, 3);
    toolkit_->dismiss_popover(loose);  // in no popover: nothing
}

// A drop-down whose list is open when the program takes it out of its
// window closes the list: left open, it kept the window's pointer grab, and
// the window took no click at all.
TEST_F(Pickers, ADropDownLeavingItsWindowClosesItsList) {
    ViewRef view = picker({"a", "b", "c"}, 0, 0);
    GtkWidget* drop_down = widget_of(view);
    ASSERT_TRUE(GTK_IS_DROP_DOWN(drop_down));
    gtk_widget_set_size_request(drop_down, 120, 40);
    int clicks = 0;
    GtkWidget* beside = counting_label(120, 200, &clicks);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(box), drop_down);
    gtk_box_append(GTK_BOX(box), beside);
    GtkWindow* window = show_in_window(box);
    ASSERT_NE(window, nullptr);
    GtkWidget* list = nullptr;
    // GtkDropDown has no public getter for its list, so the popover is picked out from among its
    // direct children.
    for (GtkWidget* c = gtk_widget_get_first_child(drop_down); c != nullptr; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER(c)) list = c;
    ASSERT_NE(list, nullptr);

    ASSERT_TRUE(click(drop_down));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(list); })) << "the list opens";
    // The box gives up its reference here, yet the list inside the drop-down is read afterwards.
    // The view handle therefore has to stay in scope.
    gtk_box_remove(GTK_BOX(box), drop_down);
    settle();
    EXPECT_FALSE(gtk_widget_get_visible(list)) << "the list is closed";
    // The point is the middle of the 120 by 200 label. It is given relative to the label, which
    // moves over once the drop-down has left the box.
    ASSERT_TRUE(click(beside, 1, 60, 100));
    settle();
    EXPECT_EQ(clicks, 1) << "a click beside after the drop-down left";
    close_window(window);
}

// An open popover whose anchor leaves the window closes (reported as the
// user's close) and leaves the window taking clicks: left open, it kept the
// window's pointer grab, and the window group a pointer to the popover
// after it was gone. One whose anchor goes leaves it, content and all.
TEST_F(Pickers, APopoverWhoseAnchorLeavesClosesAndTheWindowTakesClicks) {
    struct Case {
        const char* name;
        int change;  // 0: taken out of the window, 1: hidden, 2: its window closed and the anchor gone
    };
    for (const Case& c : {Case{"its anchor taken out of the window", 0}, Case{"its anchor hidden", 1},
                          Case{"its window closed and its anchor gone", 2}}) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        // Both views are made anew for each case, because the last case removes its anchor for
        // good.
        ViewRef anchor = toolkit_->create_view("vesk.button", ButtonProps("anchor"), 1);
        ViewRef content = toolkit_->create_view("vesk.button", ButtonProps("inside"), 2);
        gtk_widget_set_size_request(widget_of(anchor), 100, 100);
        int clicks = 0;
        GtkWidget* beside = counting_label(100, 100, &clicks);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_append(GTK_BOX(box), widget_of(anchor));
        gtk_box_append(GTK_BOX(box), beside);
        GtkWindow* window = show_in_window(box);
        ASSERT_NE(window, nullptr);

        ASSERT_TRUE(toolkit_->show_popover(anchor, content, 2, 60, 40));
        GtkWidget* popover = gtk_widget_get_ancestor(widget_of(content), GTK_TYPE_POPOVER);
        ASSERT_NE(popover, nullptr);
        // An open popover is the point of the test: the pointer grab exists only once it is
        // mapped, so the anchor must not leave before that.
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); }));
        // In the last case the anchor is destroyed and lets go of the popover. This reference
        // keeps the pointer valid for the checks that follow.
        g_object_ref(popover);

        if (c.change == 0) gtk_box_remove(GTK_BOX(box), widget_of(anchor));
        if (c.change == 1) gtk_widget_set_visible(widget_of(anchor), false);
        if (c.change == 2) {
            close_window(window);
            // Null marks the window as gone, so the click and the second close further down are
            // skipped for this case.
            window = nullptr;
            toolkit_->remove_view(anchor);
            // The test's own handle goes too. While it was held, the anchor could live on and the
            // popover would have no reason to leave it.
            anchor.reset();
        }
        settle();
        EXPECT_FALSE(gtk_widget_get_visible(popover)) << "the popover is closed";
        EXPECT_EQ(log_.of_kind<event::PopoverClosed>().size(), 1u);
        if (c.change == 2) {
            EXPECT_EQ(gtk_widget_get_parent(popover), nullptr) << "the popover left its anchor";
        }
        g_object_unref(popover);
        // No dismissal was asked for in this case, so the content must have been released by the
        // anchor's going alone.
        if (c.change == 2) {
            EXPECT_EQ(gtk_widget_get_parent(widget_of(content)), nullptr) << "and its content";
        }

        if (window != nullptr) {
            ASSERT_TRUE(click(beside, 1, 50, 50));
            settle();
            EXPECT_EQ(clicks, 1) << "a click beside after the anchor left";
            // Closing doesn't detach: in these two cases the popover still hangs on its anchor,
            // and is taken down before the window goes.
            toolkit_->dismiss_popover(content);
            close_window(window);
        }
    }
}

// An open popover follows its anchor while a scroll view moves it, and
// closes once the anchor is scrolled out of sight (reported as the user's
// close): left open, it pointed at nothing, over the window's edge, and with
// the anchor off the screen GDK found no monitor to place it on.
TEST_F(Pickers, APopoverWhoseAnchorScrollsOutOfSightCloses) {
    enum class Host { Content, DropDown };
    struct Case {
        const char* name;
        Host host;
        GtkOrientation axis;
    };
    const Case cases[] = {
        {"a content popover, scrolled down", Host::Content, GTK_ORIENTATION_VERTICAL},
        {"a content popover, scrolled sideways", Host::Content, GTK_ORIENTATION_HORIZONTAL},
        {"a drop-down's list, scrolled down", Host::DropDown, GTK_ORIENTATION_VERTICAL},
        {"a drop-down's list, scrolled sideways", Host::DropDown, GTK_ORIENTATION_HORIZONTAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.events.clear();
        const bool down = c.axis == GTK_ORIENTATION_VERTICAL;
        ViewRef anchor = c.host == Host::Content ? toolkit_->create_view("vesk.button", ButtonProps("anchor"), 1)
                                                 : picker({"a", "b", "c"}, 0, 0);
        ViewRef content = toolkit_->create_view("vesk.button", ButtonProps("inside"), 2);
        GtkWidget* opener = widget_of(anchor);
        // The anchor is 100 wide and 40 high, so it covers 200 to 240 when scrolling down and 200
        // to 300 when scrolling sideways. The scroll offsets below are chosen from these ranges.
        gtk_widget_set_size_request(opener, 100, 40);
        // The anchor 200 pixels into the content, the view 300 by 300.
        GtkWidget* box = gtk_box_new(c.axis, 0);
        GtkWidget* before = gtk_label_new("before");
        GtkWidget* after = gtk_label_new("after");
        gtk_widget_set_size_request(before, down ? 100 : 200, down ? 200 : 40);
        // The filler after the anchor makes the large offsets reachable, since an adjustment
        // clamps to the content's size less the page. Downwards that is 200 + 40 + 600 - 300 =
        // 540, sideways 600, both beyond 400.
        gtk_widget_set_size_request(after, down ? 100 : 600, down ? 600 : 40);
        gtk_box_append(GTK_BOX(box), before);
        gtk_box_append(GTK_BOX(box), opener);
        gtk_box_append(GTK_BOX(box), after);
        // Without start alignment the box would stretch the button across its axis, to the full
        // height of the view when scrolling sideways.
        gtk_widget_set_halign(opener, GTK_ALIGN_START);
        gtk_widget_set_valign(opener, GTK_ALIGN_START);
        GtkWidget* scroller = gtk_scrolled_window_new();
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), box);
        gtk_widget_set_size_request(scroller, 300, 300);
        GtkWindow* window = show_in_window(scroller);
        ASSERT_NE(window, nullptr);
        move_window(window, 0, 0);  // what scrolls off the top or the left is off the screen
        settle();
        // Collects from this point on, so that only what GTK says during opening, scrolling and
        // closing is held against the test.
        const GtkComplaints complaints;

        GtkWidget* popover = nullptr;
        if (c.host == Host::Content) {
            ASSERT_TRUE(toolkit_->show_popover(anchor, content, 2, 60, 40));
            popover = gtk_widget_get_ancestor(widget_of(content), GTK_TYPE_POPOVER);
        } else {
            // The drop-down brings its own list, which is opened by a click and not by
            // show_popover; content stays unused in these cases.
            for (GtkWidget* w = gtk_widget_get_first_child(opener); w != nullptr; w = gtk_widget_get_next_sibling(w))
                if (GTK_IS_POPOVER(w)) popover = w;
            ASSERT_NE(popover, nullptr);
            ASSERT_TRUE(click(opener));
        }
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(popover); }));
        settle();
        GtkAdjustment* offset = down ? gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller))
                                     : gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scroller));
        // Taken after mapping, when the popup has a surface. Its position is relative to the
        // parent surface, so it changes when the anchor scrolls, not when the window moves.
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover));
        const auto place = [&] {
            return down ? gdk_popup_get_position_y(GDK_POPUP(surface)) : gdk_popup_get_position_x(GDK_POPUP(surface));
        };
        const int first = place();

        gtk_adjustment_set_value(offset, 100);
        settle();
        EXPECT_TRUE(gtk_widget_get_visible(popover)) << "open while its anchor shows";
        // The anchor now starts at 100 in the view instead of 200 and is fully in sight, so the
        // popup must have moved by exactly the scrolled distance.
        EXPECT_EQ(place(), first - 100) << "and it follows the anchor";
        // Downwards the anchor ends at 240, which leaves 240 - 230 = 10 pixels; sideways it ends
        // at 300, which leaves 70. Partly visible counts as visible in both.
        gtk_adjustment_set_value(offset, 230);  // 10 pixels of the anchor left
        settle();
        EXPECT_TRUE(gtk_widget_get_visible(popover)) << "open while a sliver of its anchor shows";
        // Past the anchor's end in both directions, 240 and 300, so none of it is left in view.
        gtk_adjustment_set_value(offset, 400);
        settle();
        EXPECT_FALSE(gtk_widget_get_visible(popover)) << "closed once its anchor is out of sight";
        // A drop-down's list is part of the widget and has no content of ours to take back, so the
        // report and the dismissal concern the content popover alone.
        if (c.host == Host::Content) {
            EXPECT_EQ(log_.of_kind<event::PopoverClosed>().size(), 1u);
            toolkit_->dismiss_popover(content);
        }
        // Compared before the window closes, so messages from tearing it down play no part.
        EXPECT_EQ(complaints.since(), std::vector<std::string>());
        close_window(window);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
