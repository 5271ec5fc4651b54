// Captures of windows and dialogs, the wait for a painted frame, and view
// snapshots read from widgets.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "display_support.h"
#include "vesk/core/tree/props.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const Toolkit::Bytes& png) {
    // An EXPECT only records the failure, and an ASSERT cannot be used in a function that returns
    // a value. The return on the next line is what keeps the reads below, up to byte 23, inside
    // the buffer.
    EXPECT_GE(png.size(), 24u);
    if (png.size() < 24) return {0, 0};
    EXPECT_EQ(png[1], 'P');
    // PNG stores numbers with the highest byte first: 0, 0, 1, 144 gives 256 + 144 = 400. The
    // casts come before the shifts so that a high top byte is not shifted into the sign of an int.
    const auto be32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
               std::uint32_t(png[at + 3]);
    };
    // The signature takes 8 bytes, and the length and type of the first chunk take 4 each, so its
    // width starts at byte 16 and its height at 20.
    return {be32(16), be32(20)};
}

// How many handlers the frame clock's "after-paint" has.
std::size_t after_paint_handlers(GdkFrameClock* clock) {
    // Counts the handlers of every user of the clock, not just the toolkit's, so tests compare
    // with a count taken beforehand and not with zero.
    return connected_handlers(clock, "after-paint", GDK_TYPE_FRAME_CLOCK);
}

// Adds nothing to BackendTest. Its tests hand toolkit_ to run_app and do their window work in the
// callback, where the content view exists.
class Captures : public BackendTest {};

TEST_F(Captures, WindowImagesAndTheirErrors) {
    // These come before run_app because they need a toolkit that has no window yet. Each answers
    // with an error text instead of an image.
    EXPECT_EQ(toolkit_->window_image().error(), "no window");
    EXPECT_EQ(toolkit_->root_image().error(), "no window");
    EXPECT_EQ(toolkit_->capture_after_paint(nullptr, 1).error(), "no window to capture");
    AppConfig config;
    config.width = 400;
    config.height = 300;
    run_app(*toolkit_, config, [&](GtkToolkit& toolkit, const ViewRef& content) {
        // A label in no window has never been given a size, so the capture fails with the size
        // error and not with the one for a missing window.
        const ViewRef loose = GtkView::retain(gtk_label_new("x"));
        EXPECT_EQ(toolkit.dialog_image(loose).error(), "zero-size window");
        GtkWidget* label = gtk_label_new("Vesk");
        gtk_fixed_put(GTK_FIXED(widget_of(content)), label, 10, 10);
        // A widget has no size until the main loop has laid it out. Waiting for the label's width
        // ensures that the window and its content have theirs before the capture.
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(label) > 0; }));
        auto image = toolkit.window_image();
        ASSERT_TRUE(image.ok()) << image.error();
        // The image covers the content area alone, one image pixel for each unit of the widget's
        // size.
        EXPECT_EQ(png_size(image.value()),
                  (std::pair<std::uint32_t, std::uint32_t>(gtk_widget_get_width(widget_of(content)),
                                                           gtk_widget_get_height(widget_of(content)))));
        auto root = toolkit.root_image();
        ASSERT_TRUE(root.ok()) << root.error();
        EXPECT_GT(png_size(root.value()).second, png_size(image.value()).second) << "the header bar is included";
        // Any other view through dialog_image is captured itself.
        ASSERT_TRUE(toolkit.dialog_image(content).ok());
    });
}

TEST_F(Captures, PaintWaitsConnectOnceAndTurnReadyAfterAFrame) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* view = widget_of(content);
        // gtk_widget_get_frame_clock returns null for a widget that is not realized, and a mapped
        // widget is realized.
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(view); }));
        GdkFrameClock* clock = gtk_widget_get_frame_clock(view);
        const std::size_t before = after_paint_handlers(clock);
        EXPECT_EQ(toolkit.capture_after_paint(nullptr, 7).value(), CheckpointState::Pending);
        // The null view stands for the main window's content, so this repeats the call above. The
        // same token must find the wait already begun: the handler count grows by one, not two.
        EXPECT_EQ(toolkit.capture_after_paint(content, 7).value(), CheckpointState::Pending);
        EXPECT_EQ(after_paint_handlers(clock), before + 1) << "one handler per token";
        // Polls with the token it started with. Asking again must not begin a new wait, or the
        // answer would never leave Pending.
        ASSERT_TRUE(iterate_until([&] { return toolkit.capture_after_paint(nullptr, 7).value() == CheckpointState::Ready; }));
        // The handler has to be disconnected once its frame was painted, or each token would leave
        // one behind on the clock.
        EXPECT_EQ(after_paint_handlers(clock), before);
        // A new token waits for a new frame.
        EXPECT_EQ(toolkit.capture_after_paint(nullptr, 8).value(), CheckpointState::Pending);
        ASSERT_TRUE(iterate_until([&] { return toolkit.capture_after_paint(nullptr, 8).value() == CheckpointState::Ready; }));
        // Not realized: no frame clock, so pending.
        EXPECT_EQ(toolkit.capture_after_paint(GtkView::retain(gtk_label_new("x")), 9).value(), CheckpointState::Pending);
    });
}

TEST_F(Captures, DialogsAreCapturedOnceTheyHaveOpened) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        AppConfig description;
        description.name = "Sheet";
        description.width = 320;
        description.height = 200;
        OpenWindowAnswer answer = toolkit.open_window(41, description, 2);
        ASSERT_EQ(answer.code, 0);
        // The main loop has not run since open_window, so the dialog is not presented yet. Both
        // calls report this as an error, which a caller can tell from Pending.
        EXPECT_EQ(toolkit.capture_after_paint(answer.content, 1).error(), "dialog not presented");
        EXPECT_EQ(toolkit.dialog_image(answer.content).error(), "dialog not presented");
        gtk_fixed_put(GTK_FIXED(widget_of(answer.content)), gtk_label_new("In the sheet"), 0, 0);
        // The answer passes through three stages: an error before the dialog is presented, Pending
        // while it opens, then Ready. This waits for the end of the first, as value() is of use
        // only after that.
        ASSERT_TRUE(iterate_until([&] { return toolkit.capture_after_paint(answer.content, 2).ok(); }));
        EXPECT_EQ(toolkit.capture_after_paint(answer.content, 2).value(), CheckpointState::Pending)
            << "still opening";
        ASSERT_TRUE(iterate_until([&] {
            return toolkit.capture_after_paint(answer.content, 2).value() == CheckpointState::Ready;
        }));
        auto image = toolkit.dialog_image(answer.content);
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_GE(png_size(image.value()).first, 320u);
        toolkit.close_window(answer.content);
        // Gives work that closing leaves to the main loop time to run before the callback returns.
        iterate_for(std::chrono::milliseconds(50));
    });
}

TEST_F(Captures, SnapshotsReadWhatWidgetsShow) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef& content) {
        GtkWidget* fixed = widget_of(content);
        GtkWidget* password = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(password), "secret");
        // Hiding the characters is what makes this entry a password field; its text must then stay
        // out of the snapshot.
        gtk_entry_set_visibility(GTK_ENTRY(password), false);
        GtkWidget* entry = gtk_entry_new();
        gtk_editable_set_text(GTK_EDITABLE(entry), "Porto");
        GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.1);
        gtk_range_set_value(GTK_RANGE(slider), 0.3);
        GtkWidget* toggle = gtk_toggle_button_new_with_label("Pin");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), true);
        // The label sits two levels below the button and after an image, so the snapshot has to
        // search the button's descendants to find "Go".
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_box_append(GTK_BOX(box), gtk_image_new());
        gtk_box_append(GTK_BOX(box), gtk_label_new("Go"));
        GtkWidget* button = gtk_button_new();
        gtk_button_set_child(GTK_BUTTON(button), box);
        GtkWidget* disabled = gtk_fixed_new();
        // Only the parent is made insensitive. The label's own flag stays on, so the snapshot has
        // to take its ancestors into account.
        gtk_widget_set_sensitive(disabled, false);
        GtkWidget* inside = gtk_label_new("Dim");
        gtk_fixed_put(GTK_FIXED(disabled), inside, 0, 0);
        GtkWidget* progress = gtk_progress_bar_new();
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 0.75);
        GtkWidget* check = gtk_check_button_new();
        gtk_check_button_set_active(GTK_CHECK_BUTTON(check), true);
        int y = 0;
        // The order sets the position: rows are 40 apart, so entry, the second, lands at y = 40,
        // which the frame check below relies on.
        for (GtkWidget* w : {password, entry, slider, toggle, button, disabled, progress, check}) {
            gtk_fixed_put(GTK_FIXED(fixed), w, 5, y);
            y += 40;
        }
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(check) && gtk_widget_get_width(check) > 0; }));
        iterate_for(std::chrono::milliseconds(50));

        const auto snap = [&](GtkWidget* w) { return toolkit.snapshot_view(GtkView::retain(w)); };
        // What a widget does not show is absent, not empty.
        EXPECT_EQ(snap(password).text, std::nullopt);
        EXPECT_EQ(snap(entry).text, "Porto");
        EXPECT_EQ(snap(entry).value, std::nullopt);
        EXPECT_EQ(snap(entry).active, std::nullopt);
        // A missing value turns into -1 and fails the comparison, where reading an empty optional
        // directly would be undefined.
        EXPECT_DOUBLE_EQ(snap(slider).value.value_or(-1), 0.3);
        EXPECT_EQ(snap(slider).text, std::nullopt);
        EXPECT_EQ(snap(toggle).active, true);
        EXPECT_EQ(snap(toggle).text, "Pin");
        EXPECT_EQ(snap(button).text, "Go");
        // A plain button answers false, while the entry above has no active state at all.
        EXPECT_EQ(snap(button).active, false);
        EXPECT_FALSE(snap(inside).enabled) << "an insensitive ancestor counts";
        EXPECT_TRUE(snap(entry).enabled);
        EXPECT_DOUBLE_EQ(snap(progress).value.value_or(-1), 0.75);
        EXPECT_EQ(snap(check).active, true);
        EXPECT_EQ(snap(check).text, std::nullopt);
        const ViewSnapshot shown = snap(entry);
        // 1 stands for visible and inside a window; the cases further down cover 2 and 0.
        EXPECT_EQ(shown.shown, 1);
        ASSERT_TRUE(shown.frame);
        EXPECT_EQ(shown.frame->x, 5);
        EXPECT_EQ(shown.frame->y, 40) << "relative to the content area, below the header bar";

        // Detached but visible: 2; hidden: 0; a hidden parent: 0.
        GtkWidget* detached = g_object_ref_sink(gtk_label_new("Away"));
        // The test holds a sunk reference of its own, so the label does not depend on the
        // short-lived view that snap makes for each call.
        EXPECT_EQ(snap(detached).shown, 2);
        EXPECT_FALSE(snap(detached).frame);
        EXPECT_EQ(snap(detached).text, "Away");
        gtk_widget_set_visible(detached, false);
        EXPECT_EQ(snap(detached).shown, 0);
        GtkWidget* parent = g_object_ref_sink(gtk_fixed_new());
        GtkWidget* child = gtk_label_new("Child");
        gtk_fixed_put(GTK_FIXED(parent), child, 0, 0);
        EXPECT_EQ(snap(child).shown, 2);
        gtk_widget_set_visible(parent, false);
        // The child's own visible flag is still on; the 0 comes from its parent.
        EXPECT_EQ(snap(child).shown, 0);
        gtk_widget_set_visible(entry, false);
        // The entry is still in the window, so being hidden outweighs being attached: it goes from
        // 1 to 0.
        EXPECT_EQ(snap(entry).shown, 0);
        g_object_unref(detached);
        g_object_unref(parent);
        EXPECT_EQ(toolkit.snapshot_view(nullptr).shown, 0);
    });
}

TEST_F(Captures, SnapshotsOfPickersAndTextAreasReadTheirRecords) {
    run_app(*toolkit_, {}, [&](GtkToolkit& toolkit, const ViewRef&) {
        // selected is an index into the three names below, so 1 is "Train". In the last row 9 lies
        // past the end, and the snapshot must leave the text out instead of reading beyond the
        // list.
        const struct {
            std::uint8_t style;
            std::uint64_t selected;
            const char* text;
        } cases[] = {{0, 1, "Train"}, {1, 2, "Ferry"}, {2, 0, "Bus"}, {1, 9, nullptr}};
        for (const auto& c : cases) {
            PickerProps props({"Bus", "Train", "Ferry"}, c.selected);
            props.style = c.style;
            const ViewRef picker = toolkit.create_view("vesk.picker", props, 3);
            // Building a std::string from a null pointer is undefined, so the row without a text
            // is turned into nullopt by hand.
            const std::optional<std::string> shown = c.text ? std::optional<std::string>(c.text) : std::nullopt;
            EXPECT_EQ(toolkit.snapshot_view(picker).text, shown) << int(c.style) << " " << c.selected;
            EXPECT_EQ(toolkit.snapshot_view(picker).active, std::nullopt);
        }
        const ViewRef area = toolkit.create_view("vesk.text_area", TextAreaProps("Two\nlines"), 4);
        // The widget of a text area view is an overlay and not the text view itself, so the text
        // has to be found from there, line break included.
        EXPECT_EQ(toolkit.snapshot_view(area).text, "Two\nlines");
        // A text view the backend did not build is not read.
        GtkWidget* foreign = gtk_text_view_new();
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(foreign)), "hidden", -1);
        EXPECT_EQ(toolkit.snapshot_view(GtkView::retain(foreign)).text, std::nullopt);
    });
}

TEST(CaptureScale, ScaledCapturesAreScaledOnAnOpaqueBackdrop) {
    // 1.125 makes a part pixel of a height of 300 or of any other not a
    // multiple of 8: the image's last row must be as opaque as the rest.
    const struct {
        // Null means that the variable is not set, which is the unscaled case.
        const char* scale;
        double factor;
    } cases[] = {{"2", 2}, {"1.125", 1.125}, {nullptr, 1}};
    // The scale is handed over through the environment, so each row runs a process of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale ? c.scale : "unscaled");
        std::map<std::string, std::string> env;
        if (c.scale) env["VESK_CAPTURE_SCALE"] = c.scale;
        Child child({VESK_GTK_CHILD, "capture"}, env, {"VESK_CAPTURE_SCALE", "VESK_THEME", "VESK_SCRIPT"});
        std::optional<std::string> line;
        // Skips the child's other output and drops the eight characters of "CAPTURE ". If there is
        // no such line, line stays empty and the assertion below stops the test.
        for (const std::string& l : child.all_lines())
            if (l.rfind("CAPTURE ", 0) == 0) line = l.substr(8);
        EXPECT_EQ(child.wait(), 0);
        ASSERT_TRUE(line);
        int width = 0, height = 0, alpha = -1, content_width = 0, content_height = 0;
        ASSERT_EQ(std::sscanf(line->c_str(), "%d %d %d %d %d", &width, &height, &alpha, &content_width,
                              &content_height), 5)
            << *line;
        // A part pixel counts as a whole one: 1.125 × 300 = 337.5 gives 338. The three factors are
        // exact in binary, so ceil adds no row through a rounding error.
        EXPECT_EQ(width, std::ceil(c.factor * content_width)) << *line;
        EXPECT_EQ(height, std::ceil(c.factor * content_height)) << *line;
        // Scaled on the backdrop, to the last pixel; unscaled, the empty
        // corner stays clear.
        EXPECT_EQ(alpha, c.scale ? 255 : 0) << *line;
        // The checks above only relate the image to the content size that the child reports. This
        // one ties it to the configured size, so that both being wrong together would show.
        if (c.factor == 2) {
            // The window grows by its header bar so that the content is 400 × 300,
            // less the frame a display without compositing draws around it.
            EXPECT_NEAR(width, 800, 20);
            // The tolerance is in image pixels; at a factor of 2 it allows the content to be 10
            // off.
            EXPECT_NEAR(height, 600, 20);
        }
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
