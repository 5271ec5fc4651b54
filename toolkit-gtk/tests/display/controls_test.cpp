// Buttons, toggles, text fields, sliders, dividers, images and progress
// indicators: what they are built as, what they report, and what their
// property updates change (and do not report back).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../src/lib/control_builders.h"
#include "../../src/lib/control_records.h"
#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/key.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/node_sets.h"
#include "vesk/spec/placeholder.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

// GoogleTest builds a new fixture for each test, so the toolkit and the log start fresh.
// detail::control_state() is not part of the fixture, so a test that counts entries in it has to
// compare with a count it read itself.
class Controls : public ::testing::Test {
protected:
    // GTK has to be up before the toolkit is made. The sink is set before any view exists, so
    // whatever a control reports while it is being built lands in the log too, and tests that
    // expect an exact number of events cover construction as well.
    void SetUp() override {
        ensure_gtk();
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    // Node 7 serves the tests that look only at the widget or at the event itself. Tests that
    // check who reported pass a number of their own, so that an event carrying another view's node
    // cannot pass unnoticed.
    ViewRef make(const char* kind, std::any props, std::uint64_t node = 7) {
        return toolkit_->create_view(kind, std::move(props), node);
    }
    // The std::any keeps the exact type it is given, which is why callers wrap twice, as in
    // ButtonUpdate{ButtonUpdate::Title{"Stop"}}. A bare ButtonUpdate::Title would arrive as a
    // different type.
    void update(const ViewRef& view, const char* kind, std::any change) {
        toolkit_->update_view(view, kind, change, nullptr);
    }
    // A 300-pixel slider from 2 to 14 in steps of one, at 7, shown in a
    // window, with the events of its making cleared.
    struct ShownSlider {
        ViewRef view;
        GtkWidget* scale = nullptr;
        GtkWindow* window = nullptr;
    };
    // Twelve steps across 300 pixels make one step at most about 25 pixels wide, so a press or
    // release tens of pixels away from the handle lands on another value. The window may be null,
    // and callers assert on it before they use the scale. They also close it themselves.
    ShownSlider show_stepped_slider() {
        SliderProps props(7);
        props.min = 2;
        props.max = 14;
        props.step = 1.0;
        ShownSlider shown{make("vesk.slider", props)};
        shown.scale = widget_of(shown.view);
        gtk_widget_set_size_request(shown.scale, 300, -1);
        shown.window = show_in_window(shown.scale);
        // Cleared after the window is shown, so that a test can count events from its own first
        // press or wheel step.
        log_.events.clear();
        return shown;
    }
    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

// Collects the tint classes in the order GTK lists them. A button that is tinted properly has
// exactly one and an untinted button none, so comparing the whole vector also catches an old tint
// left beside the new one.
std::vector<std::string> tint_classes(GtkWidget* widget) {
    std::vector<std::string> out;
    // GTK hands over a newly allocated, null-terminated array. The matching names are copied into
    // strings before g_strfreev releases the array together with its contents.
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** c = classes; c && *c; ++c)
        if (std::string_view(*c).starts_with("vesk-tint-")) out.emplace_back(*c);
    g_strfreev(classes);
    return out;
}

// Style 3 is the one these tests pair with a colour. Styles 2 and 5 appear below without one and
// are recognised by their suggested-action and flat classes.
ButtonStyle tinted(Color color) { return ButtonStyle{3, ThemeColor::fixed(color)}; }

// The controller of `type` in `phase` on the widget (the first one).
GtkEventController* controller_of(GtkWidget* widget, GType type, GtkPropagationPhase phase) {
    GListModel* list = gtk_widget_observe_controllers(widget);
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
        auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type) && gtk_event_controller_get_propagation_phase(c) == phase) found = c;
        // g_list_model_get_item returns a new reference, so each item is released, the match
        // included. The widget's own reference keeps the match alive after that.
        g_object_unref(c);
    }
    g_object_unref(list);
    return found;
}

// What GTK does when focus leaves the widget: every focus controller hears it.
void leave_focus(GtkWidget* widget) {
    GListModel* list = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
        if (GTK_IS_EVENT_CONTROLLER_FOCUS(c)) g_signal_emit_by_name(c, "leave");
        g_object_unref(c);
    }
    g_object_unref(list);
}

// A 2 × 2 opaque red PNG.
std::shared_ptr<const std::string> red_png() {
    // Eight bits a channel with alpha. The fill value on the next line is written as RRGGBBAA, so
    // 0xff0000ff is red at full alpha, whereas first_pixel reports the same colour as 0xffff0000.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2);
    gdk_pixbuf_fill(pixbuf, 0xff0000ff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    // PNG data contains zero bytes, so the length is passed explicitly. Building the string from
    // the pointer alone would cut it off at the first zero.
    auto out = std::make_shared<const std::string>(buffer, size);
    g_free(buffer);
    return out;
}

// The first pixel of the picture's texture as 0xAARRGGBB, 0 without one.
std::uint32_t first_pixel(GtkWidget* picture) {
    GdkPaintable* paintable = gtk_picture_get_paintable(GTK_PICTURE(picture));
    if (!GDK_IS_TEXTURE(paintable)) return 0;
    // Room for 2 × 2 pixels. The download below writes the whole texture with 8 bytes to a row
    // (two pixels of four bytes), so a wider or higher image needs a larger buffer and another
    // stride.
    std::uint32_t pixel[4] = {};
    gdk_texture_download(GDK_TEXTURE(paintable), reinterpret_cast<guchar*>(pixel), 8);
    return pixel[0];
}

// --- Buttons ----------------------------------------------------------------------------

TEST(TintNames, ChannelsAreClampedTruncatedAndAlphaKeptBelowOne) {
    struct Case {
        Color color;
        const char* hex;
    };
    // A channel is clamped to 0..1, multiplied by 255 and cut off, not rounded: 0.5 gives 127.5
    // and so 7f, 0.25 gives 63.75 and so 3f. Alpha adds a fourth pair only below one, so 1.7 is
    // written like 1. A channel that is not a number counts as 0.
    const Case cases[] = {
        {{1.5, -0.2, 0.5, 1}, "ff007f"},
        {{1, 0, 0, 1}, "ff0000"},
        {{1, 0, 0, 1.7}, "ff0000"},
        {{1, 0, 0, 0.5}, "ff00007f"},
        {{1, 0, 0, 0.25}, "ff00003f"},
        {{std::nan(""), 0, 0, 1}, "000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::tint_hex(c.color), c.hex);
    // The pair of rules covers both title colours: a red tint gets black text, a blue one white.
    EXPECT_EQ(detail::tint_rule("vesk-tint-ff0000", {1, 0, 0, 1}),
              "button.vesk-tint-ff0000 { background-image: image(#ff0000); color: #000000; }");
    // The alpha pair appears in the class name as well as in the image colour. Without it in the
    // name, the half-transparent blue would share a class, and thus a rule, with the opaque one.
    EXPECT_EQ(detail::tint_rule("vesk-tint-0000ff7f", {0, 0, 1, 0.5}),
              "button.vesk-tint-0000ff7f { background-image: image(#0000ff7f); color: #ffffff; }");
}

TEST_F(Controls, ARetintLeavesOneTintClassAndOneRulePerTint) {
    // The count before this test's own buttons, since earlier tests may have installed tints of
    // their own. The sums below hold as long as none of the three tints used here was installed
    // before.
    const std::size_t installed = detail::control_state().tint_classes.borrow()->size();
    ButtonProps props("Go");
    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, in hex 33, 66 and 99, which gives the class
    // name expected below.
    props.style = tinted({0.2, 0.4, 0.6, 1});
    ViewRef first = make("vesk.button", props);
    ViewRef second = make("vesk.button", props);
    EXPECT_EQ(tint_classes(widget_of(first)), std::vector<std::string>{"vesk-tint-336699"});
    EXPECT_EQ(detail::control_state().tint_classes.borrow()->size(), installed + 1) << "two buttons, one rule";

    // A retint has to take the old class off as well as add the new one. With both on the button,
    // two rules would compete for its background.
    update(first, "vesk.button", ButtonUpdate{ButtonUpdate::Style{tinted({1, 0, 0, 1})}});
    EXPECT_EQ(tint_classes(widget_of(first)), std::vector<std::string>{"vesk-tint-ff0000"});
    // The same colour at half alpha is a tint of its own.
    update(second, "vesk.button", ButtonUpdate{ButtonUpdate::Style{tinted({1, 0, 0, 0.5})}});
    EXPECT_EQ(tint_classes(widget_of(second)), std::vector<std::string>{"vesk-tint-ff00007f"});
    // Three tints have been used by now: 336699, ff0000 and ff00007f. The first still counts
    // although neither button wears it any more, so a rule stays installed once it has been made.
    EXPECT_EQ(detail::control_state().tint_classes.borrow()->size(), installed + 3);

    // A style without a colour has to remove the tint class, or the old background would show
    // through the new style. The switch from style 5 to style 2 then checks the same for the class
    // that belongs to a style.
    update(second, "vesk.button", ButtonUpdate{ButtonUpdate::Style{ButtonStyle{5, std::nullopt}}});
    EXPECT_TRUE(tint_classes(widget_of(second)).empty());
    EXPECT_TRUE(gtk_widget_has_css_class(widget_of(second), "flat"));
    update(second, "vesk.button", ButtonUpdate{ButtonUpdate::Style{ButtonStyle{2, std::nullopt}}});
    EXPECT_FALSE(gtk_widget_has_css_class(widget_of(second), "flat"));
    EXPECT_TRUE(gtk_widget_has_css_class(widget_of(second), "suggested-action"));
    // The record is keyed by the widget and follows the latest style, so after the change to style
    // 2 it holds white and not the colour that went with one of the earlier styles.
    const auto record = detail::control_state().buttons.get(widget_of(second));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->content_color, Color::white());
}

// The accessible state is only readable through GTK's test context, which a
// child process with GTK_A11Y=test gets.
TEST(ButtonChecked, PressedIsAnnouncedOnlyOnceTheButtonWasChecked) {
    // The child runs its steps in a process of its own because GTK picks its accessibility backend
    // at start-up, which this process has already been through.
    Child child({VESK_GTK_CHILD, "pressed"}, {{"GTK_A11Y", "test"}}, {});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    // The order of the steps matters. Clearing the flag before any check leaves the state unset,
    // while unchecking after a check gives an explicit false, so the two ways of being unchecked
    // are told apart by what happened before.
    EXPECT_EQ(lines, (std::vector<std::string>{"PRESSED built unset", "PRESSED clear unset", "PRESSED check true",
                                               "PRESSED uncheck false"}))
        << "a never-checked button announces nothing";
}

TEST_F(Controls, AnAppearanceChangeAppliesTheStylesAndTintsAgain) {
    // The default style manager serves the whole process, so the scheme set here would carry over
    // into later tests if the last line did not put it back.
    AdwStyleManager* manager = adw_style_manager_get_default();
    // Forced, so that the first colours expected do not depend on the desktop's own light or dark
    // setting.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
    ViewRef plain = make("vesk.button", ButtonProps("Plain"));
    ImageProps props;
    props.content = ImageContent{red_png()};
    // Recolouring is on but no colour is given, so the image takes the default tint of the current
    // appearance, the same 0.1 grey or white that the plain button records as its content colour.
    props.recolour = 1;
    ViewRef image = make("vesk.image", props);
    EXPECT_EQ(detail::control_state().buttons.get(widget_of(plain))->content_color, (Color{0.1, 0.1, 0.1, 1}));
    // 0.1 × 255 is 25.5 and arrives as 26, hex 1a, so here the value is rounded up, while the tint
    // class names above cut it off. The red of the source is gone and its full alpha is kept.
    EXPECT_EQ(first_pixel(widget_of(image)), 0xff1a1a1au) << "the light default tint";

    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
    // Both functions are called directly, so the expectations below do not depend on when a change
    // of the style manager would reach the controls. Each view keeps its widget: the records and
    // pictures looked up afterwards are the same ones as before.
    detail::reapply_button_styles();
    detail::reload_tinted_images();
    EXPECT_EQ(detail::control_state().buttons.get(widget_of(plain))->content_color, Color::white());
    EXPECT_EQ(first_pixel(widget_of(image)), 0xffffffffu) << "the dark default tint";
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

// A 10 × 10 black square as an SVG file in a fresh folder.
std::string square_svg() {
    // The static runs its initialiser once, so the folder and file are made on the first call and
    // later calls return the same path. The lambda lets the steps of making them sit inside that
    // one initialisation.
    static const std::string path = [] {
        gchar* dir = g_dir_make_tmp("vesk-controls-XXXXXX", nullptr);
        std::string file = std::string(dir) + "/square.svg";
        g_free(dir);
        const char* svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                          "<rect width='10' height='10' fill='black'/></svg>";
        g_file_set_contents(file.c_str(), svg, -1, nullptr);
        return file;
    }();
    return path;
}

TEST_F(Controls, ButtonIconsShowAloneOrBeforeTheTitle) {
    struct Case {
        std::uint8_t icon_only;
        bool image_is_child;
        const char* tooltip;
    };
    // With placement 1 the image is the button's whole child and the title moves into the tooltip,
    // since it can be read nowhere else. With placement 0 the child is a box, icon first and label
    // last, and there is no tooltip because the title is in sight.
    for (const Case& c : {Case{1, true, "Zoom"}, Case{0, false, nullptr}}) {
        ButtonProps props("Zoom");
        props.icon = ListItemIcon{square_svg()};
        props.icon_placement = c.icon_only;
        ViewRef view = make("vesk.button", props);
        GtkWidget* button = widget_of(view);
        GtkWidget* child = gtk_button_get_child(GTK_BUTTON(button));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GTK_IS_IMAGE(child), c.image_is_child) << int(c.icon_only);
        if (!c.image_is_child) {
            ASSERT_TRUE(GTK_IS_BOX(child));
            EXPECT_TRUE(GTK_IS_IMAGE(gtk_widget_get_first_child(child)));
            EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_widget_get_last_child(child))), "Zoom");
        }
        // EXPECT_STREQ takes null on either side: two nulls match, and a null against a text
        // fails. So this line also checks that the second case has no tooltip at all.
        EXPECT_STREQ(gtk_widget_get_tooltip_text(button), c.tooltip);
        // A restyle shows the same content again.
        update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Style{ButtonStyle{2, std::nullopt}}});
        // The child is fetched from the button again, as a restyle may have replaced it and the
        // pointer read earlier could be stale.
        EXPECT_EQ(GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(button))), c.image_is_child);
    }
    // A name that finds no image shows the title.
    ButtonProps missing("Plain");
    missing.icon = ListItemIcon{std::string("no-such-image")};
    missing.icon_placement = 1;
    ViewRef view = make("vesk.button", missing);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget_of(view))), "Plain");
    EXPECT_EQ(gtk_widget_get_tooltip_text(widget_of(view)), nullptr);
    // New content is judged afresh: the button that fell back to its title turns into an image
    // once the icon can be found, and the tooltip comes with it. A fallback remembered from the
    // build would fail here.
    update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Content{"Icon", ListItemIcon{square_svg()}, std::nullopt, 1}});
    EXPECT_TRUE(GTK_IS_IMAGE(gtk_button_get_child(GTK_BUTTON(widget_of(view)))));
    EXPECT_STREQ(gtk_widget_get_tooltip_text(widget_of(view)), "Icon");
}

// A button's title of one long word gives way with an ellipsis, however
// the button came by it (built with it, beside an icon, as a new title
// over an icon's content), so the button can be as narrow as its frame.
TEST_F(Controls, ALongButtonTitleLetsTheButtonNarrow) {
    // One word with no place to break. A plain label would ask for the width of all 120 letters,
    // far beyond the 200 pixels allowed below, while a label with an ellipsis can shrink to a few
    // characters.
    const std::string word(120, 'w');
    auto minimum_width = [](GtkWidget* widget) {
        int minimum = 0;
        // The -1 means that no height is imposed. Only the minimum is asked for, so the natural
        // width and both baselines are passed as null.
        gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
        return minimum;
    };
    ButtonProps beside_icon(word);
    beside_icon.icon = ListItemIcon{square_svg()};
    for (const auto& [name, props] : {std::pair{"alone", ButtonProps(word)}, std::pair{"beside an icon", beside_icon}}) {
        SCOPED_TRACE(name);
        ViewRef view = make("vesk.button", props);
        EXPECT_LT(minimum_width(widget_of(view)), 200);
    }
    ButtonProps icon_first("Zoom");
    icon_first.icon = ListItemIcon{square_svg()};
    ViewRef view = make("vesk.button", icon_first);
    // Setting a title on a button that shows an icon replaces its content with a new label, and
    // that label needs the ellipsis set again. The first two cases cover labels made when the
    // button is built.
    update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Title{word}});
    // gtk_button_get_label gives null while the child is something other than a label, so this
    // also proves that the icon's content is gone before the width is measured.
    ASSERT_STREQ(gtk_button_get_label(GTK_BUTTON(widget_of(view))), word.c_str());
    EXPECT_LT(minimum_width(widget_of(view)), 200) << "after a new title";
}

TEST_F(Controls, CheckedUpdatesSetTheCheckedFlag) {
    ViewRef plain = make("vesk.button", ButtonProps("Plain"));
    GtkWidget* button = widget_of(plain);
    // A plain GTK button has no checked property, so the state is carried by the widget's state
    // flags. They are a bit set, which is why the tests mask out the one flag instead of comparing
    // the whole value.
    update(plain, "vesk.button", ButtonUpdate{ButtonUpdate::Checked{true}});
    EXPECT_TRUE(gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_CHECKED);
    update(plain, "vesk.button", ButtonUpdate{ButtonUpdate::Checked{false}});
    EXPECT_FALSE(gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_CHECKED);
}

TEST_F(Controls, ButtonsReportClicksAndFocusAndTakeTheirUpdates) {
    ButtonProps props("Go", /*enabled=*/false, /*checked=*/true);
    props.custom_content = 1;
    ViewRef view = make("vesk.button", props, 21);
    GtkWidget* button = widget_of(view);
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    EXPECT_TRUE(gtk_widget_has_css_class(button, "vesk-custom-content"));
    EXPECT_TRUE(gtk_widget_get_state_flags(button) & GTK_STATE_FLAG_CHECKED);
    // Emitted on the widget directly, so it reaches the handler although the button is insensitive
    // and a real click would not get through.
    g_signal_emit_by_name(button, "clicked");
    GtkEventController* focus = controller_of(button, GTK_TYPE_EVENT_CONTROLLER_FOCUS, GTK_PHASE_BUBBLE);
    ASSERT_NE(focus, nullptr);
    g_signal_emit_by_name(focus, "enter");
    g_signal_emit_by_name(focus, "leave");
    // Exactly three: the click, the focus coming in and the focus going out. Building the button
    // disabled and checked has put nothing in the log.
    ASSERT_EQ(log_.events.size(), 3u);
    EXPECT_EQ(log_.events[0].node, 21u);
    EXPECT_EQ(log_.events[0].event, NodeEvent(event::Activated{}));
    EXPECT_EQ(log_.events[1].event, NodeEvent(event::FocusChanged{true}));
    EXPECT_EQ(log_.events[2].event, NodeEvent(event::FocusChanged{false}));

    update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Title{"Stop"}});
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Stop");
    // Content with an empty icon behaves like a plain title and leaves a label as the child. If it
    // did not, gtk_button_get_label would return null here.
    update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Content{"Again", {}, std::nullopt, 0}});
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Again");
    update(view, "vesk.button", ButtonUpdate{ButtonUpdate::Enabled{true}});
    EXPECT_TRUE(gtk_widget_get_sensitive(button));
    EXPECT_EQ(log_.events.size(), 3u) << "updates report nothing";
}

// GTK takes the focus from a control that is disabled while it has it, but
// tells the control's own focus handlers nothing: the control still reports
// that it lost the focus (a text field commits what was typed on it).
TEST_F(Controls, AControlDisabledWhileFocusedReportsTheFocusLost) {
    // An empty any in the last field selects the other route: the surrounding box is made
    // insensitive, and the control hears of it only through GTK, without any update of its own.
    struct Case {
        const char* name;
        const char* kind;
        std::any props;
        std::any disabling;  // the control's own update; none disables its group
    };
    const Case cases[] = {
        {"text field", "vesk.text_field", TextFieldProps{"typed", true}, TextFieldUpdate{TextFieldUpdate::Enabled{false}}},
        {"text field in a disabled group", "vesk.text_field", TextFieldProps{"typed", true}, {}},
        {"slider", "vesk.slider", SliderProps{0.5, true}, SliderUpdate{SliderUpdate::Enabled{false}}},
        {"button in a disabled group", "vesk.button", ButtonProps{"Go"}, {}},
        {"canvas in a disabled group", "vesk.canvas", CanvasProps{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef view = make(c.kind, c.props, 31);
        // A plain GTK box, not a view of the toolkit, so making it insensitive passes the
        // toolkit's own calls by. The control has to notice the lost focus by itself.
        GtkWidget* group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(group), widget_of(view));
        GtkWindow* window = show_in_window(group);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(click(widget_of(view)));
        // Gives the latest focus report, or nothing before the first. An empty optional is unequal
        // to any event, so the wait below keeps going until the focus has really been reported.
        const auto last_report = [&]() -> std::optional<NodeEvent> {
            const auto reports = log_.of_kind<event::FocusChanged>();
            if (reports.empty()) return std::nullopt;
            return reports.back().event;
        };
        ASSERT_TRUE(iterate_until([&] { return last_report() == NodeEvent(event::FocusChanged{true}); }));
        // From here on the log holds what the disabling causes, so the single report expected
        // below cannot be the one from the click.
        log_.events.clear();

        if (c.disabling.has_value()) {
            update(view, c.kind, c.disabling);
        } else {
            gtk_widget_set_sensitive(group, false);
        }
        settle();
        // The control is alone in the window, so there is no neighbour to pass the focus on to and
        // it ends up on nothing. The tests that follow add neighbours and expect it to move.
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), nullptr) << "GTK took the focus away";
        const auto reports = log_.of_kind<event::FocusChanged>();
        // Exactly one report. An update that both makes the control insensitive and announces the
        // loss itself could easily send two.
        EXPECT_EQ(reports.size(), 1u);
        if (!reports.empty()) {
            EXPECT_EQ(reports[0].node, 31u);
            EXPECT_EQ(reports[0].event, NodeEvent(event::FocusChanged{false}));
        }
        close_window(window);
    }
}

// A button disabled or hidden while the keyboard is on it passes the focus
// on to the next control, as Tab would, by its own update or by its node's
// enabled or visible flag; GTK alone left the focus on nothing when it was
// disabled and on the window's first control when it was hidden, so that
// the next Tab started again from the top. The last control passes it round
// to the first, as Tab does; a disabled group passes it past all of its
// controls.
TEST_F(Controls, AButtonDisabledOrHiddenWhileFocusedPassesTheFocusOn) {
    // The four ways differ in who acts: the button's own update, the enabled or visible flag set
    // on its node, or the enabled flag of the container around it, which greys out the button's
    // neighbour as well.
    enum class Disabling { OwnUpdate, EnabledFlag, GroupFlag, VisibleFlag };
    struct Case {
        const char* name;
        Disabling disabling;
        bool last;  // no control after it, in its group or the window
    };
    const Case cases[] = {
        {"its own update", Disabling::OwnUpdate, false},
        {"its node's enabled flag", Disabling::EnabledFlag, false},
        {"its group's enabled flag", Disabling::GroupFlag, false},
        {"its own update, the last control", Disabling::OwnUpdate, true},
        {"its node's enabled flag, the last control", Disabling::EnabledFlag, true},
        {"its node's visible flag", Disabling::VisibleFlag, false},
        {"its node's visible flag, the last control", Disabling::VisibleFlag, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef before = make("vesk.button", ButtonProps{"Before"}, 30);
        ViewRef group = make("vesk.container", ContainerProps{}, 33);
        ViewRef button = make("vesk.button", ButtonProps{"Go"}, 31);
        ViewRef beside = make("vesk.button", ButtonProps{"Beside"}, 34);
        ViewRef after = make("vesk.button", ButtonProps{"After"}, 32);
        toolkit_->attach_view(group, button, 0);
        // In the last-control cases the two later buttons are made but never put into the window,
        // which leaves the one before as the sole place for the focus to go.
        if (!c.last) toolkit_->attach_view(group, beside, 1);
        gtk_widget_set_size_request(widget_of(group), 200, 40);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), widget_of(before));
        gtk_box_append(GTK_BOX(column), widget_of(group));
        if (!c.last) gtk_box_append(GTK_BOX(column), widget_of(after));
        GtkWindow* window = show_in_window(column);
        ASSERT_NE(window, nullptr);
        // The window is made active first, so that the focus grabbed next is real keyboard focus
        // and not merely the widget remembered for later.
        focus_window(window);
        ASSERT_TRUE(gtk_widget_grab_focus(widget_of(button)));

        switch (c.disabling) {
            case Disabling::OwnUpdate: update(button, "vesk.button", ButtonUpdate{ButtonUpdate::Enabled{false}}); break;
            case Disabling::EnabledFlag: toolkit_->set_enabled(button, false); break;
            case Disabling::GroupFlag: toolkit_->set_enabled(group, false); break;
            case Disabling::VisibleFlag: toolkit_->set_visible(button, false); break;
        }
        settle();
        // One condition for all routes: after the enabled changes the button is insensitive, after
        // the visible flag it is hidden. Either is enough.
        EXPECT_FALSE(gtk_widget_is_sensitive(widget_of(button)) && gtk_widget_get_visible(widget_of(button)));
        // The last control wraps round to the first. When the whole group is disabled the button
        // beside is greyed out too, so the focus has to skip it and land after the group.
        // Otherwise the nearest neighbour inside the group gets it.
        GtkWidget* expected = c.last ? widget_of(before)
                              : c.disabling == Disabling::GroupFlag ? widget_of(after)
                                                                    : widget_of(beside);
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), expected);
        close_window(window);
    }
}

// A toggle, slider, text field or picker that its own enabled flag greys
// out while the keyboard is on it passes the focus on to the next control,
// as a button does; GTK alone left the focus on nothing, and the next Tab
// started again from the window's first control. Enabled again, it takes
// the focus back from Tab.
TEST_F(Controls, AControlDisabledByItsOwnUpdateWhileFocusedPassesTheFocusOn) {
    struct Case {
        const char* name;
        const char* kind;
        std::any props;
        std::any disabling;
        std::any enabling;
    };
    const Case cases[] = {
        {"switch", "vesk.toggle", ToggleProps{false}, ToggleUpdate{ToggleUpdate::Enabled{false}},
         ToggleUpdate{ToggleUpdate::Enabled{true}}},
        {"check box", "vesk.toggle", ToggleProps{false, true, true}, ToggleUpdate{ToggleUpdate::Enabled{false}},
         ToggleUpdate{ToggleUpdate::Enabled{true}}},
        {"slider", "vesk.slider", SliderProps{0.5}, SliderUpdate{SliderUpdate::Enabled{false}},
         SliderUpdate{SliderUpdate::Enabled{true}}},
        {"text field", "vesk.text_field", TextFieldProps{"typed"}, TextFieldUpdate{TextFieldUpdate::Enabled{false}},
         TextFieldUpdate{TextFieldUpdate::Enabled{true}}},
        {"picker", "vesk.picker", PickerProps{{"Rome", "Oslo"}}, PickerUpdate{PickerUpdate::Enabled{false}},
         PickerUpdate{PickerUpdate::Enabled{true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef before = make("vesk.button", ButtonProps{"Before"}, 30);
        ViewRef control = make(c.kind, c.props, 31);
        ViewRef after = make("vesk.button", ButtonProps{"After"}, 32);
        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_append(GTK_BOX(column), widget_of(before));
        gtk_box_append(GTK_BOX(column), widget_of(control));
        gtk_box_append(GTK_BOX(column), widget_of(after));
        gtk_widget_set_size_request(widget_of(control), 200, -1);
        GtkWindow* window = show_in_window(column);
        ASSERT_NE(window, nullptr);
        focus_window(window);
        // Moves in as Tab would instead of grabbing the focus, because a text field or picker
        // takes it on a widget inside itself. The check after this accepts the control or any
        // descendant for the same reason.
        ASSERT_TRUE(gtk_widget_child_focus(widget_of(control), GTK_DIR_TAB_FORWARD));
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        ASSERT_TRUE(focus == widget_of(control) || gtk_widget_is_ancestor(focus, widget_of(control)));

        update(control, c.kind, c.disabling);
        settle();
        EXPECT_FALSE(gtk_widget_is_sensitive(widget_of(control)));
        // The neighbour before could take the focus just as well, so this pins down the direction:
        // forward, to the button after.
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), widget_of(after));

        update(control, c.kind, c.enabling);
        settle();
        EXPECT_TRUE(gtk_widget_is_sensitive(widget_of(control)));
        // Starts again from the button before, so that one Tab has to land on the control. If it
        // were still left out of the tab order, the focus would skip to the button after.
        ASSERT_TRUE(gtk_widget_grab_focus(widget_of(before)));
        gtk_widget_child_focus(GTK_WIDGET(window), GTK_DIR_TAB_FORWARD);
        focus = gtk_root_get_focus(GTK_ROOT(window));
        EXPECT_TRUE(focus == widget_of(control) || gtk_widget_is_ancestor(focus, widget_of(control)))
            << "Tab reaches it again";
        close_window(window);
    }
}

// A control that leaves the window while the keyboard is on it, taken out
// itself or with the group around it (a button that deletes its row or
// replaces the content it sits in), passes the focus on to the next
// control, as Tab would; GTK alone put it on the window's first control,
// so the next Tab started again from the top. The last control passes it
// round to the first.
TEST_F(Controls, AControlTakenOutWhileFocusedPassesTheFocusOn) {
    // Detaching the group takes the focused button out indirectly: its own parent does not change,
    // only an ancestor's. That path has to be noticed as well as the direct one.
    enum class Leaving { Itself, ItsGroup };
    struct Case {
        const char* name;
        Leaving leaving;
        bool last;  // no control after it, in its group or the window
    };
    const Case cases[] = {
        {"the button", Leaving::Itself, false},
        {"its group", Leaving::ItsGroup, false},
        {"the button, the last control", Leaving::Itself, true},
        {"its group, the last controls", Leaving::ItsGroup, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The column is a toolkit container here, not a GTK box, because the group has to be taken
        // out through detach_view as a program would do it.
        ViewRef column = make("vesk.container", ContainerProps{}, 40);
        ViewRef before = make("vesk.button", ButtonProps{"Before"}, 41);
        ViewRef group = make("vesk.container", ContainerProps{}, 42);
        ViewRef button = make("vesk.button", ButtonProps{"Delete"}, 43);
        ViewRef beside = make("vesk.button", ButtonProps{"Beside"}, 44);
        ViewRef after = make("vesk.button", ButtonProps{"After"}, 45);
        toolkit_->attach_view(group, button, 0);
        if (!c.last) toolkit_->attach_view(group, beside, 1);
        toolkit_->attach_view(column, before, 0);
        toolkit_->attach_view(column, group, 1);
        if (!c.last) toolkit_->attach_view(column, after, 2);
        // Positions are relative to the parent: the group starts 40 down in the column, and its
        // two buttons sit side by side from 0 and from 100 within it. This makes the order on
        // screen match the order of attachment.
        toolkit_->place_view(before, Rect{0, 0, 200, 40}, nullptr);
        toolkit_->place_view(group, Rect{0, 40, 200, 40}, nullptr);
        toolkit_->place_view(button, Rect{0, 0, 100, 40}, nullptr);
        toolkit_->place_view(beside, Rect{100, 0, 100, 40}, nullptr);
        toolkit_->place_view(after, Rect{0, 80, 200, 40}, nullptr);
        gtk_widget_set_size_request(widget_of(column), 200, 120);
        GtkWindow* window = show_in_window(widget_of(column));
        ASSERT_NE(window, nullptr);
        focus_window(window);
        ASSERT_TRUE(gtk_widget_grab_focus(widget_of(button)));

        if (c.leaving == Leaving::Itself)
            toolkit_->detach_view(group, button);
        else
            toolkit_->detach_view(column, group);
        settle();
        // With the button alone removed, its neighbour in the group is next. With the group
        // removed that neighbour has left too, so the focus goes on to the button after the group.
        GtkWidget* expected = c.last ? widget_of(before)
                              : c.leaving == Leaving::Itself ? widget_of(beside)
                                                             : widget_of(after);
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        // The message names the button that got the focus instead. The null check comes first
        // because the focus may be on nothing.
        EXPECT_EQ(focus, expected) << "focus on "
                                   << (focus && GTK_IS_BUTTON(focus) ? gtk_button_get_label(GTK_BUTTON(focus)) : "another widget");
        close_window(window);
    }
}

// A picker's focus lands inside it (on the drop-down's button, one of
// the row's buttons), never on the picker's own widget: it still reports
// the focus coming in and going out, as every other control does, so the
// keyboard and automation know where the focus is.
TEST_F(Controls, APickerReportsTheFocusComingInAndGoingOut) {
    struct Case {
        const char* name;
        std::uint8_t style;
    };
    for (const Case& c : {Case{"drop-down", 0}, Case{"row of buttons", 1}, Case{"column of radio buttons", 2}}) {
        SCOPED_TRACE(c.name);
        // The second entry is chosen, so in the two styles made of buttons the selected one is not
        // the first. Where exactly Tab lands is left open below: anywhere inside the picker will
        // do.
        PickerProps props({"English", "Deutsch", "العربية"}, 1);
        props.style = c.style;
        ViewRef view = make("vesk.picker", props, 41);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // A plain GTK button that does not belong to the toolkit. Its own focus changes stay out
        // of the log, so each report found is the picker's.
        GtkWidget* before = gtk_button_new_with_label("before");
        gtk_box_append(GTK_BOX(row), before);
        gtk_box_append(GTK_BOX(row), widget_of(view));
        GtkWindow* window = show_in_window(row);
        ASSERT_NE(window, nullptr);
        const auto reports = [&] { return log_.of_kind<event::FocusChanged>(); };
        ASSERT_TRUE(gtk_widget_grab_focus(before));
        settle();
        log_.events.clear();

        // Tab from the button before it goes into the picker.
        press_key(GDK_KEY_Tab);
        EXPECT_TRUE(iterate_until([&] { return !reports().empty(); }, std::chrono::seconds(3)))
            << "the focus came into the picker unreported";
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        // A widget is not its own ancestor, so this also fails if the focus lands on the picker's
        // outer widget instead of something inside it.
        EXPECT_TRUE(focus != nullptr && gtk_widget_is_ancestor(focus, widget_of(view)));
        if (!reports().empty()) {
            EXPECT_EQ(reports().back().node, 41u);
            EXPECT_EQ(reports().back().event, NodeEvent(event::FocusChanged{true}));
        }

        log_.events.clear();
        // Moving the focus back by a grab instead of a key leaves the picker by another route than
        // it came in, and the loss has to be reported all the same.
        ASSERT_TRUE(gtk_widget_grab_focus(before));
        EXPECT_TRUE(iterate_until([&] { return !reports().empty(); }, std::chrono::seconds(3)))
            << "the focus left the picker unreported";
        if (!reports().empty()) {
            EXPECT_EQ(reports().back().event, NodeEvent(event::FocusChanged{false}));
        }
        close_window(window);
    }
}

// Opening a drop-down's list takes the focus into the list's popover, and
// a choice or Escape puts it back on the drop-down's button: all the while
// the focus is the picker's, so it is reported as coming in once and not as
// lost, until it really goes.
TEST_F(Controls, ADropDownKeepsTheFocusWhileItsListIsOpen) {
    // Return closes the list by taking an entry and Escape by giving up. Both must hand the focus
    // back to the button in the same way.
    for (const unsigned closing : {unsigned(GDK_KEY_Return), unsigned(GDK_KEY_Escape)}) {
        SCOPED_TRACE(gdk_keyval_name(closing));
        ViewRef view = make("vesk.picker", PickerProps({"English", "Deutsch", "العربية"}, 0), 41);
        GtkWidget* drop_down = widget_of(view);
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        GtkWidget* before = gtk_button_new_with_label("before");
        gtk_box_append(GTK_BOX(row), before);
        gtk_box_append(GTK_BOX(row), drop_down);
        GtkWindow* window = show_in_window(row);
        ASSERT_NE(window, nullptr);
        GtkWidget* list = nullptr;
        // The list's popover is one of the drop-down's own children. Focus inside it is therefore
        // still within the picker, which is what lets the picker tell an open list from a real
        // loss.
        for (GtkWidget* c = gtk_widget_get_first_child(drop_down); c != nullptr; c = gtk_widget_get_next_sibling(c))
            if (GTK_IS_POPOVER(c)) list = c;
        ASSERT_NE(list, nullptr);
        const auto reports = [&] { return log_.of_kind<event::FocusChanged>(); };
        // The focus starts outside, so that the click is what brings it in and the one report
        // expected later has a definite cause.
        ASSERT_TRUE(gtk_widget_grab_focus(before));
        settle();
        log_.events.clear();

        ASSERT_TRUE(click(drop_down));
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(list); })) << "the list opens";
        settle();
        press_key(GDK_KEY_Down);
        press_key(closing);
        ASSERT_TRUE(iterate_until([&] { return !gtk_widget_get_mapped(list); })) << "the list closes";
        settle();
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        EXPECT_TRUE(focus != nullptr && gtk_widget_is_ancestor(focus, drop_down)) << "the focus is back on the button";
        // Opening, moving down and closing shift the focus at least twice inside the picker. A
        // count of one shows that none of those moves was taken for leaving and coming back.
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].node, 41u);
        EXPECT_EQ(reports()[0].event, NodeEvent(event::FocusChanged{true}));

        ASSERT_TRUE(gtk_widget_grab_focus(before));
        EXPECT_TRUE(iterate_until([&] { return reports().size() == 2; })) << "the focus left unreported";
        if (reports().size() == 2) {
            EXPECT_EQ(reports()[1].event, NodeEvent(event::FocusChanged{false}));
        }
        close_window(window);
    }
}

TEST_F(Controls, ALabelShowingTheTextAlreadyIsLeftAlone) {
    ViewRef view = make("vesk.label", LabelProps({}, "same"));
    int notified = 0;
    // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    // That works only without captures, so the counter travels as the user data pointer.
    g_signal_connect(widget_of(view), "notify::label", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &notified);
    update(view, "vesk.label", LabelUpdate{LabelUpdate::PlainText{"same"}});
    EXPECT_EQ(notified, 0) << "no GTK call for an unchanged text";
    // The new text is the beginning of the old one, so a comparison that stopped at the end of the
    // new text would wrongly take the two as equal.
    update(view, "vesk.label", LabelUpdate{LabelUpdate::PlainText{"sam"}});
    EXPECT_EQ(notified, 1);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget_of(view))), "sam");
}

// --- Toggles ------------------------------------------------------------------------------

TEST_F(Controls, SwitchesAndCheckBoxesReportTogglesAlike) {
    // A switch and a check box are different GTK classes, but both have a property named active,
    // so the same steps drive them.
    for (std::uint8_t check_box : {0, 1}) {
        log_.events.clear();
        ToggleProps props(false);
        props.checkbox = check_box == 1;
        ViewRef view = make("vesk.toggle", props, 5);
        GtkWidget* toggle = widget_of(view);
        EXPECT_EQ(GTK_IS_CHECK_BUTTON(toggle), check_box == 1);
        EXPECT_EQ(GTK_IS_SWITCH(toggle), check_box == 0);
        g_object_set(toggle, "active", TRUE, nullptr);  // as the user's click does
        // Unchanged: no call, no report. Changed: reported like the user's
        // change, by design.
        update(view, "vesk.toggle", ToggleUpdate{ToggleUpdate::Value{true}});
        // Two reports in all: the click's true and this false. Since an equal value is dropped, a
        // program that answers each report by sending the same value back does not start a loop,
        // even though real changes made by updates are reported.
        update(view, "vesk.toggle", ToggleUpdate{ToggleUpdate::Value{false}});
        ASSERT_EQ(log_.of_kind<event::Toggled>().size(), 2u) << int(check_box);
        EXPECT_EQ(log_.events[0].event, NodeEvent(event::Toggled{true}));
        EXPECT_EQ(log_.events[1].event, NodeEvent(event::Toggled{false}));
        update(view, "vesk.toggle", ToggleUpdate{ToggleUpdate::Enabled{false}});
        EXPECT_FALSE(gtk_widget_get_sensitive(toggle));
    }
}

// --- Text fields ----------------------------------------------------------------------------

class TextFields : public Controls {
protected:
    // Calls the field's key handler as GTK would, without a window or focus. True means that the
    // toolkit took the key, false that it goes on to the entry, which is how the tests tell the
    // two apart.
    gboolean press(guint keyval, guint keycode, GdkModifierType state = GdkModifierType(0)) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(keys(), "key-pressed", keyval, keycode, state, &handled);
        return handled;
    }
    void release(guint keyval, guint keycode) {
        g_signal_emit_by_name(keys(), "key-released", keyval, keycode, GdkModifierType(0));
    }
    // Looked up from entry_ on each call, so entry_ has to be set before the first press, and
    // pointing it at another field redirects the helpers. The capture phase matters because the
    // toolkit must see a key before the entry's own handling uses it up.
    GtkEventController* keys() { return controller_of(entry_, GTK_TYPE_EVENT_CONTROLLER_KEY, GTK_PHASE_CAPTURE); }
    // The phases in the order they were reported, so one comparison checks their number, kind and
    // sequence together.
    std::vector<std::uint8_t> phases() const {
        std::vector<std::uint8_t> out;
        for (const Recorded& r : log_.of_kind<event::Key>()) out.push_back(r.event.get_if<event::Key>()->input.phase());
        return out;
    }
    GtkWidget* entry_ = nullptr;
};

TEST_F(TextFields, ArrowsArePressedRepeatedAndReleasedThroughTheKeyboardPath) {
    constexpr std::uint64_t kNode = 9001;
    // A field reports keys for nodes in the input set only. The set is not part of the fixture, so
    // these tests use node numbers that appear nowhere else in them.
    vesk_spec::node_sets_add_input(kNode);
    ViewRef view = make("vesk.text_field", TextFieldProps("abc"), kNode);
    entry_ = widget_of(view);
    constexpr guint kDown = 116;
    // A press without a release in between counts as a repeat. Once released the key is no longer
    // held, so the second release is dropped: five calls make four reports. The keypad's arrow
    // then starts a new press.
    EXPECT_TRUE(press(GDK_KEY_Down, kDown));
    EXPECT_TRUE(press(GDK_KEY_Down, kDown));  // held: the keyboard repeats it
    release(GDK_KEY_Down, kDown);
    release(GDK_KEY_Down, kDown);  // no press left to release
    EXPECT_TRUE(press(GDK_KEY_KP_Down, kDown));
    EXPECT_EQ(phases(), (std::vector<std::uint8_t>{KeyInput::kPressed, KeyInput::kRepeated, KeyInput::kReleased,
                                                   KeyInput::kPressed}));
    const auto keys_seen = log_.of_kind<event::Key>();
    EXPECT_EQ(keys_seen[0].node, kNode);
    EXPECT_EQ(keys_seen[0].event.get_if<event::Key>()->input.key(), Key::from_name("ArrowDown").code());
    // The third report is the release, which carries the same key code as its press although GTK
    // sends it through a separate signal.
    EXPECT_EQ(keys_seen[2].event.get_if<event::Key>()->input.key(), Key::from_name("ArrowDown").code());

    // Focus leaving forgets the held key: the next press is a new one.
    leave_focus(entry_);
    // The keypad press above was never released, so key code 116 was still down when the focus
    // left. Without forgetting it, this press could be taken for a repeat, since the release went
    // to some other widget.
    EXPECT_TRUE(press(GDK_KEY_Down, kDown));
    EXPECT_EQ(phases().back(), KeyInput::kPressed);
}

TEST_F(TextFields, ModifiedKeysOtherKeysAndNodesWithoutInputAreLeftToTheEntry) {
    constexpr std::uint64_t kNode = 9002;
    vesk_spec::node_sets_add_input(kNode);
    ViewRef view = make("vesk.text_field", TextFieldProps("abc"), kNode);
    entry_ = widget_of(view);
    struct Case {
        guint keyval;
        GdkModifierType state;
    };
    // Three named keys with a modifier, then an arrow that a single-line entry needs for its own
    // caret, and an ordinary letter. Taking any of them would break editing in the field.
    const Case cases[] = {
        {GDK_KEY_Escape, GDK_CONTROL_MASK},
        {GDK_KEY_Up, GDK_SHIFT_MASK},
        {GDK_KEY_Down, GDK_ALT_MASK},
        {GDK_KEY_Left, GdkModifierType(0)},
        {GDK_KEY_a, GdkModifierType(0)},
    };
    for (const Case& c : cases) EXPECT_FALSE(press(c.keyval, 9, c.state)) << c.keyval;
    EXPECT_TRUE(log_.of_kind<event::Key>().empty());
    // The same field takes Escape once Control is no longer held, which shows that the modifier
    // made the difference in the first case and not the key or the node.
    EXPECT_TRUE(press(GDK_KEY_Escape, 9));
    EXPECT_EQ(phases(), std::vector<std::uint8_t>{KeyInput::kPressed});

    log_.events.clear();
    // This node must never be added to the input set by another test in the process, or the press
    // below would be taken and reported.
    ViewRef outside = make("vesk.text_field", TextFieldProps("abc"), 9003);  // not in the input set
    entry_ = widget_of(outside);
    EXPECT_FALSE(press(GDK_KEY_Up, 111));
    EXPECT_TRUE(log_.events.empty());
}

TEST_F(TextFields, UpdatesReplaceTheTextWithoutAnEchoAndLeaveTheUsersOwnAlone) {
    TextFieldProps props("start");
    props.placeholder = "hint";
    props.alignment = 2;
    props.frameless = 1;
    ViewRef view = make("vesk.text_field", props, 4);
    GtkWidget* entry = widget_of(view);
    EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(entry)), "hint");
    EXPECT_FLOAT_EQ(gtk_editable_get_alignment(GTK_EDITABLE(entry)), 1.0f);
    EXPECT_FALSE(gtk_entry_get_has_frame(GTK_ENTRY(entry)));

    // The second member tells the two kinds of text apart. With 0 it is the program's text and
    // replaces what is shown. With 1, as further down, it is the user's own text coming back, and
    // the field is left as it stands.
    update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{"other", 0}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "other");
    EXPECT_TRUE(log_.of_kind<event::TextChanged>().empty());

    // Puts the caret where neither a rewrite nor a reset would leave it, so the position read
    // after the returning text shows that the entry was not touched at all, even though that text
    // differs from what is shown.
    gtk_editable_set_position(GTK_EDITABLE(entry), 2);
    update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{"the echo", 1}});
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "other");
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 2);

    EXPECT_TRUE(log_.of_kind<event::TextChanged>().empty());
    // Made outside an update, so it counts as typing. GTK replaces a text by deleting and then
    // inserting, which may signal more than one change, so the test looks at the last report and
    // not at the number.
    gtk_editable_set_text(GTK_EDITABLE(entry), "typed");  // the user's change
    ASSERT_FALSE(log_.of_kind<event::TextChanged>().empty());
    EXPECT_EQ(log_.events.back().event, NodeEvent(event::TextChanged{"typed"}));

    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(log_.events.back().event, NodeEvent(event::Submitted{}));

    update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Placeholder{std::nullopt}});
    // Null and an empty string both mean that there is no placeholder, and either is accepted.
    const char* hint = gtk_entry_get_placeholder_text(GTK_ENTRY(entry));
    EXPECT_STREQ(hint ? hint : "", "");
}

// The program rewriting a focused field's text as the user types there
// (upper-casing, trimming) keeps the caret where the user is: GTK put it at
// the start, so the next key landed before the text. A field without the
// focus, or with a selection, takes the text as GTK places it.
TEST_F(TextFields, AProgramTextKeepsTheCaretOfTheUserTypingInTheField) {
    struct Case {
        const char* name;
        const char* before;
        int caret;
        const char* after;
        int expected;
    };
    // Carets are counted in characters, not bytes: in the two-byte case position 2 lies after the
    // second é, four bytes in. With blanks trimmed in front, position 4 in "  abcd" lies between b
    // and c, and it stays between them as position 2. An emptied field can only have its caret at
    // 0.
    const Case cases[] = {
        {"upper-cased in the middle", "abxcd", 3, "ABXCD", 3},
        {"upper-cased at the end", "abc", 3, "ABC", 3},
        {"blanks trimmed at the start", "  abcd", 4, "abcd", 2},
        {"blanks trimmed at the end", "abcd  ", 2, "abcd", 2},
        {"two-byte characters upper-cased", "\xC3\xA9\xC3\xA9x", 2, "\xC3\x89\xC3\x89X", 2},
        {"emptied", "abc", 1, "", 0},
    };
    ViewRef view = make("vesk.text_field", TextFieldProps(""), 4);
    GtkWidget* entry = widget_of(view);
    GtkWindow* window = show_in_window(entry);
    ASSERT_NE(window, nullptr);
    focus_window(window);
    // The caret is kept only for a field with the focus, so without this grab and the active
    // window the cases would be testing GTK's own placement.
    ASSERT_TRUE(gtk_widget_grab_focus(entry));
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gtk_editable_set_text(GTK_EDITABLE(entry), c.before);
        gtk_editable_set_position(GTK_EDITABLE(entry), c.caret);
        // The view is reused from case to case. The text and caret set just before count as the
        // user's, so each case starts from a known state whatever the last one left behind.
        update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{c.after, 0}});
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), c.after);
        EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), c.expected);
    }

    gtk_editable_set_text(GTK_EDITABLE(entry), "abcd");
    gtk_editable_select_region(GTK_EDITABLE(entry), 1, 3);
    update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Text{"ABCD", 0}});
    // Position 0 is where GTK puts the caret after replacing a text, so keeping the caret is
    // limited to a plain caret without a selection.
    EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 0) << "a selection is not the user typing";
    close_window(window);
}

TEST_F(TextFields, SelectionsAreClampedToTheTextAndOrdered) {
    ViewRef view = make("vesk.text_field", TextFieldProps("h\xC3\xA9llo"), 4);  // five characters
    GtkWidget* entry = widget_of(view);
    struct Case {
        std::uint64_t start, end;
        int from, to;
    };
    // Both ends are first limited to the five characters of the text and then put in order: 7 and
    // 2 become 5 and 2, and so 2 to 5. The largest 64-bit number also comes down to 5 and gives 0
    // to 5. Counting bytes would allow 6.
    const Case cases[] = {{7, 2, 2, 5}, {1, 3, 1, 3}, {std::numeric_limits<std::uint64_t>::max(), 0, 0, 5}};
    for (const Case& c : cases) {
        update(view, "vesk.text_field", TextFieldUpdate{TextFieldUpdate::Selection{c.start, c.end}});
        // Neither value is a possible bound, so a call that failed to fill them in would show up
        // as a mismatch.
        int from = -1, to = -1;
        gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &from, &to);
        EXPECT_EQ(from, c.from) << c.start << "," << c.end;
        EXPECT_EQ(to, c.to) << c.start << "," << c.end;
    }
}

// --- Sliders ------------------------------------------------------------------------------------

TEST_F(Controls, SliderStepsHaveAFloor) {
    struct Case {
        double minimum, maximum;
        std::uint8_t explicit_step;
        double step;
        double expected;
    };
    // Without a step of its own the slider uses a thousandth of its range: 0 to 200 gives 0.2. A
    // range of no width, a step of zero and a step that is not a number all end at the floor of
    // 1e-9, so the step is always positive.
    const Case cases[] = {
        {0, 1, 0, 0, 0.001},  {0, 200, 0, 0, 0.2},  {3, 3, 0, 0, 1e-9},
        {0, 1, 1, 0, 1e-9},   {0, 1, 1, 0.25, 0.25}, {0, 1, 1, std::nan(""), 1e-9},
    };
    for (const Case& c : cases) {
        SliderProps props(c.minimum);
        props.min = c.minimum;
        props.max = c.maximum;
        // The step is left unset unless the case gives one. That keeps an explicit zero apart from
        // no step at all: over 0 to 1 the former gives 1e-9 and the latter 0.001.
        if (c.explicit_step) props.step = c.step;
        EXPECT_DOUBLE_EQ(detail::slider_step(props), c.expected);
        ViewRef view = make("vesk.slider", props);
        GtkWidget* scale = widget_of(view);
        ASSERT_TRUE(GTK_IS_SCALE(scale));
        // Checks the built widget as well as the calculation, since the keyboard moves by the
        // increment stored in the adjustment.
        EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(gtk_range_get_adjustment(GTK_RANGE(scale))), c.expected);
        EXPECT_FALSE(gtk_scale_get_draw_value(GTK_SCALE(scale)));
    }
}

TEST_F(Controls, SliderUpdatesSkipSmallChangesAndNeverEcho) {
    SliderProps props(0.5);
    ViewRef view = make("vesk.slider", props, 8);
    GtkRange* range = GTK_RANGE(widget_of(view));
    struct Case {
        double value;
        double shown;
    };
    // The cases build on each other. A move of 0.0005 is too small and leaves 0.5, one of 0.002 is
    // taken, a value that is not a number is ignored and leaves 0.502, and the last is a plain
    // large change.
    const Case cases[] = {{0.5005, 0.5}, {0.502, 0.502}, {std::nan(""), 0.502}, {0.2, 0.2}};
    for (const Case& c : cases) {
        update(view, "vesk.slider", SliderUpdate{SliderUpdate::Value{c.value}});
        EXPECT_DOUBLE_EQ(gtk_range_get_value(range), c.shown) << c.value;
    }
    EXPECT_TRUE(log_.events.empty()) << "no value event for the backend's own changes";
    // Set outside an update, so it passes for the user's own movement. It is reported as a change
    // in progress, and the commit has to wait for the key further down.
    gtk_range_set_value(range, 0.7);  // the user's drag
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].event, NodeEvent(event::ValueChanging{0.7}));
    GtkEventController* keys = controller_of(GTK_WIDGET(range), GTK_TYPE_EVENT_CONTROLLER_KEY, GTK_PHASE_CAPTURE);
    gboolean handled = FALSE;
    // Emitting the signals runs the toolkit's handlers but not GTK's key bindings, so the value
    // stays at 0.7. The commit comes with the release, after a press that this slider saw itself.
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Right, 114u, GdkModifierType(0), &handled);
    g_signal_emit_by_name(keys, "key-released", GDK_KEY_Right, 114u, GdkModifierType(0));
    EXPECT_EQ(log_.events.back().event, NodeEvent(event::ValueCommitted{0.7}));
}

// A key commits what its own press did. The Tab and Shift+Tab that bring
// the focus in were pressed on another control and released on the
// slider: they leave its value as it was and commit nothing.
TEST_F(Controls, SliderCommitsOnlyTheKeysPressedOnIt) {
    SliderProps props(7);
    props.min = 2;
    props.max = 14;
    props.step = 1.0;
    ViewRef view = make("vesk.slider", props);
    GtkWidget* scale = widget_of(view);
    gtk_widget_set_size_request(scale, 300, -1);
    // The buttons on both sides give Tab and Shift+Tab somewhere to come from, so the slider can
    // be entered in either direction.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* before = gtk_button_new_with_label("Before");
    GtkWidget* after = gtk_button_new_with_label("After");
    gtk_box_append(GTK_BOX(column), before);
    gtk_box_append(GTK_BOX(column), scale);
    gtk_box_append(GTK_BOX(column), after);
    GtkWindow* window = show_in_window(column);
    ASSERT_NE(window, nullptr);
    gtk_widget_grab_focus(before);
    settle();
    // Reads the log afresh on each call, so the same helper serves as the condition to wait for
    // and as the list to compare.
    const auto commits = [&] {
        std::vector<double> out;
        for (const Recorded& r : log_.of_kind<event::ValueCommitted>())
            out.push_back(r.event.get_if<event::ValueCommitted>()->value);
        return out;
    };
    log_.events.clear();
    press_key(GDK_KEY_Tab);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(scale); }));
    // The focus arrives on the key's press. Settling lets the release reach the slider too, and
    // that release is the event that could cause a wrong commit.
    settle();
    EXPECT_EQ(commits(), std::vector<double>{}) << "Tab in";
    press_key(GDK_KEY_Right);
    ASSERT_TRUE(iterate_until([&] { return !commits().empty(); }));
    EXPECT_EQ(commits(), std::vector<double>{8});
    press_key(GDK_KEY_Tab);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(after); }));
    press_key(GDK_KEY_Tab, kShift);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_has_focus(scale); }));
    settle();
    // Four Tab presses and releases in and out later, the list still holds just the 8 from the
    // Right key. The Left key below then takes the value back to 7 and adds the second commit.
    EXPECT_EQ(commits(), std::vector<double>{8}) << "Tab out and Shift+Tab back in";
    press_key(GDK_KEY_Left);
    ASSERT_TRUE(iterate_until([&] { return commits().size() == 2; }));
    EXPECT_EQ(commits(), (std::vector<double>{8, 7}));
    close_window(window);
}

// The mouse's changes end like the keyboard's: once the button is up the
// value the slider was left at is committed, once.
TEST_F(Controls, SliderCommitsWhereAMouseDragOrClickLeavesIt) {
    struct Case {
        const char* gesture;
        double from_x;  // the press, across the 300-pixel slider
        double to_x;    // the release
    };
    // The slider starts at 7, five twelfths of the way along, or about 125 of the 300 pixels.
    // Releases at 250, 40 and 60 are all well away from that, so each gesture has to change the
    // value.
    const Case cases[] = {{"a drag", 20, 250}, {"a drag back", 280, 40}, {"a click", 60, 60}};
    for (const Case& c : cases) {
        const ShownSlider shown = show_stepped_slider();
        ASSERT_NE(shown.window, nullptr);
        GtkWidget* scale = shown.scale;
        const double middle = gtk_widget_get_height(scale) / 2.0;
        if (c.from_x == c.to_x) ASSERT_TRUE(click(scale, 1, c.from_x, middle));
        else ASSERT_TRUE(drag(scale, c.from_x, middle, scale, c.to_x, middle));
        // Read after the button is up. The exact value depends on the theme's handle and margins,
        // so the test takes what the slider shows and compares the commit with it.
        const double left = gtk_range_get_value(GTK_RANGE(scale));
        EXPECT_NE(left, 7) << c.gesture << " moved the slider";
        const std::vector<Recorded> commits = log_.of_kind<event::ValueCommitted>();
        ASSERT_EQ(commits.size(), 1u) << c.gesture;
        EXPECT_EQ(commits[0].event, NodeEvent(event::ValueCommitted{left})) << c.gesture;
        // The commit has to be the very last event. A change reported after it would leave the
        // program with a value newer than the one it was told was final.
        EXPECT_EQ(log_.events.back().event, NodeEvent(event::ValueCommitted{left})) << c.gesture << ": last";
        close_window(shown.window);
    }
}

// Each wheel step that moves the slider is committed where it left it; a
// step past an end, which moves nothing, commits nothing.
TEST_F(Controls, SliderCommitsEachWheelStepThatMovesIt) {
    const ShownSlider shown = show_stepped_slider();
    ASSERT_NE(shown.window, nullptr);
    GtkWidget* scale = shown.scale;
    std::vector<double> moved;
    double last = 7;
    // Button 4 turns the wheel up, 5 down; the last steps go past the minimum.
    for (const int button : {4, 4, 5, 5, 5, 5, 5, 5}) {
        ASSERT_TRUE(click(scale, button));
        const double now = gtk_range_get_value(GTK_RANGE(scale));
        // Compared with the value before the click, so a step that runs into the end of the range
        // is left out of the expected list.
        if (now != last) moved.push_back(now);
        last = now;
    }
    // Without this the comparison below would also hold for a wheel that did nothing, since both
    // lists would be empty.
    ASSERT_GE(moved.size(), 2u) << "the wheel moves the slider both ways";
    EXPECT_EQ(last, 2) << "down to the minimum";
    std::vector<double> committed;
    for (const Recorded& r : log_.of_kind<event::ValueCommitted>())
        committed.push_back(r.event.get_if<event::ValueCommitted>()->value);
    // Equal lists mean one commit for each step that moved, with the right value and in the right
    // order, and none for the steps beyond the minimum.
    EXPECT_EQ(committed, moved);
    close_window(shown.window);
}

// --- Dividers, progress, images -------------------------------------------------------------------

TEST_F(Controls, DividersFollowTheirOrientationAndFallBackHorizontal) {
    ViewRef first = make("vesk.divider", DividerProps{1});
    GtkWidget* vertical = widget_of(first);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(vertical)), GTK_ORIENTATION_VERTICAL);
    // A divider is no target for the pointer, so clicks on it go to whatever lies beneath.
    EXPECT_FALSE(gtk_widget_get_can_target(vertical));
    // Properties of the wrong type on purpose. The divider still has to be built, with its default
    // orientation.
    ViewRef second = make("vesk.divider", LabelProps{});
    GtkWidget* fallback = widget_of(second);
    ASSERT_TRUE(GTK_IS_SEPARATOR(fallback));
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(fallback)), GTK_ORIENTATION_HORIZONTAL);
}

TEST_F(Controls, IndeterminateProgressIsASpinnerOfItsSize) {
    struct Case {
        std::uint8_t large, spinning;
        int size;
    };
    // Size and motion are independent: 48 pixels for a large spinner and 24 for a small one,
    // whether or not it turns. The second case makes sure that a resting spinner is still built as
    // one.
    for (const Case& c : {Case{1, 1, 48}, Case{1, 0, 48}, Case{0, 1, 24}}) {
        ProgressProps props;
        props.large = c.large;
        props.spinning = c.spinning;
        ViewRef view = make("vesk.progress", props);
        GtkWidget* spinner = widget_of(view);
        ASSERT_TRUE(GTK_IS_SPINNER(spinner));
        int width = 0, height = 0;
        gtk_widget_get_size_request(spinner, &width, &height);
        EXPECT_EQ(width, c.size);
        EXPECT_EQ(height, c.size);
        EXPECT_EQ(gtk_spinner_get_spinning(GTK_SPINNER(spinner)), c.spinning == 1);
        EXPECT_EQ(detail::control_state().spinners.get(spinner), std::optional<double>(c.size));
        // Sent to all three, so it starts the one at rest and leaves the two that already turn as
        // they are.
        update(view, "vesk.progress", ProgressUpdate{ProgressUpdate::Byte{1}});
        EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
        update(view, "vesk.progress", ProgressUpdate{ProgressUpdate::Fraction{0.5}});  // not a bar: nothing
    }
}

// A running spinner on a page that another page of the stack covers is
// out of sight, yet its animation kept the window drawing every frame
// while nothing else moved; so did one added to the covered page. Covered,
// they let the window rest; on top again, they turn, and they still report
// themselves running throughout.
TEST_F(Controls, ASpinnerOutOfSightLetsTheWindowRest) {
    // Navigation style 1 is built as a leaflet, which keeps covered pages as children but unmaps
    // them. The test relies on that to tell covered from removed.
    vesk_core::NavProps nav_props;
    nav_props.style = 1;
    ViewRef nav = make("vesk.nav", nav_props, 30);
    auto* leaflet = ADW_LEAFLET(widget_of(nav));
    ASSERT_TRUE(ADW_IS_LEAFLET(leaflet));
    GtkWindow* window = show_in_window(widget_of(nav));
    ASSERT_NE(window, nullptr);
    ProgressProps props;
    props.spinning = 1;
    ViewRef spinner_view = make("vesk.progress", props, 40);
    GtkWidget* spinner = widget_of(spinner_view);
    ViewRef below = make("vesk.nav_page", vesk_core::NavPageProps{.title = "Trips", .column = 2}, 31);
    toolkit_->attach_view(below, spinner_view, 0);
    toolkit_->attach_view(nav, below, 0);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
    ASSERT_NE(clock, nullptr);
    // Resting: no frame drawn for a fifth of a second, where a turning
    // spinner draws a dozen; it may take a few frames to come to rest.
    const auto resting = [&] {
        // The frame clock's counter goes up with each frame, so an unchanged count over the 200
        // milliseconds means that nothing asked the window to draw.
        const gint64 before = gdk_frame_clock_get_frame_counter(clock);
        iterate_for(std::chrono::milliseconds(200));
        return gdk_frame_clock_get_frame_counter(clock) == before;
    };
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(spinner); }));
    // Checks the measurement itself before it is relied on: if resting() gave true with a spinner
    // in sight, the later expectations would prove nothing.
    EXPECT_FALSE(resting()) << "a spinner in sight turns";

    ViewRef above = make("vesk.nav_page", vesk_core::NavPageProps{.title = "Trip", .column = 2}, 32);
    toolkit_->attach_view(nav, above, 1);
    // While one page slides over the other both are drawn, so the spinner is unmapped only once
    // the transition has ended.
    ASSERT_TRUE(iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }));
    ASSERT_FALSE(gtk_widget_get_mapped(spinner));
    // Each try of the condition itself runs the main loop for 200 milliseconds, so this repeats
    // the measurement until a quiet stretch is found or the time is up.
    EXPECT_TRUE(iterate_until(resting)) << "a covered spinner kept the window drawing";
    // The program asked for a turning spinner and has not stopped it, so the widget must still say
    // so. Resting cannot be done by simply switching its spinning property off.
    EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(spinner)));
    // One added to the covered page has never been in sight.
    ViewRef later = make("vesk.progress", props, 41);
    toolkit_->attach_view(below, later, 1);
    EXPECT_TRUE(iterate_until(resting)) << "a spinner added under the top page kept the window drawing";

    toolkit_->detach_view(nav, above);
    toolkit_->update_view(nav, "vesk.nav", std::any(vesk_core::NavUpdate{vesk_core::NavUpdate::Pop{}}), nullptr);
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(spinner); }));
    // The slide back draws frames of its own. It has to be over before the next measurement, or
    // its frames could be mistaken for the spinner's.
    ASSERT_TRUE(iterate_until([&] { return !adw_leaflet_get_child_transition_running(leaflet); }));
    settle();
    EXPECT_FALSE(resting()) << "on top again, the spinners turn";
    // Stops the first spinner, so the frames counted next can come only from the one that was
    // added while the page was covered.
    gtk_spinner_stop(GTK_SPINNER(spinner));
    EXPECT_TRUE(gtk_widget_get_mapped(widget_of(later)));
    EXPECT_FALSE(resting()) << "the one added while covered turns too";
    close_window(window);
}

TEST_F(Controls, ProgressFractionsSkipTinyChanges) {
    ProgressProps props;
    props.fraction = 0.5;
    ViewRef view = make("vesk.progress", props);
    GtkProgressBar* bar = GTK_PROGRESS_BAR(widget_of(view));
    struct Case {
        double fraction, shown;
    };
    // Each case starts from what the one before left. A change of 0.00005 is skipped, a value that
    // is not a number is ignored, 0.75 is shown as it is, and 7 is limited to a full bar.
    for (const Case& c : {Case{0.50005, 0.5}, Case{std::nan(""), 0.5}, Case{0.75, 0.75}, Case{7, 1}}) {
        update(view, "vesk.progress", ProgressUpdate{ProgressUpdate::Fraction{c.fraction}});
        EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(bar), c.shown) << c.fraction;
    }
    // The counterpart of the fraction sent to a spinner above: an update meant for the other kind
    // of indicator must be ignored and not applied to a widget of the wrong class.
    update(view, "vesk.progress", ProgressUpdate{ProgressUpdate::Byte{0}});  // not a spinner: nothing
}

TEST_F(Controls, ImagesLoadTheirBytesAndTakeColourAndSourceUpdates) {
    ImageProps props;
    props.content = ImageContent{red_png()};
    props.fit = 1;
    ViewRef view = make("vesk.image", props);
    GtkWidget* picture = widget_of(view);
    EXPECT_EQ(gtk_picture_get_content_fit(GTK_PICTURE(picture)), GTK_CONTENT_FIT_COVER);
    // Like the divider, a picture lets the pointer through to what is behind it.
    EXPECT_FALSE(gtk_widget_get_can_target(picture));
    EXPECT_EQ(first_pixel(picture), 0xffff0000u);
    update(view, "vesk.image", ImageUpdate{ImageUpdate::Tint{ThemeColor::fixed({0, 0, 1, 1})}});
    // The tint replaces the colour of each pixel and keeps its alpha: opaque red 0xffff0000 turns
    // into opaque blue 0xff0000ff.
    EXPECT_EQ(first_pixel(picture), 0xff0000ffu) << "recoloured, alpha kept";
    // The colour is recorded with the image so that a later reload, as after a change of
    // appearance, can tint it again.
    const auto record = detail::control_state().images.get(picture);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->color, ThemeColor::fixed({0, 0, 1, 1}));
    // Bytes that are no image leave the picture as it was.
    update(view, "vesk.image", ImageUpdate{ImageUpdate::Content{ImageContent{std::make_shared<const std::string>("nope")}}});
    // Still the blue pixel, so the old texture is replaced only after new bytes have been decoded.
    // Clearing it first would make first_pixel return 0 here.
    EXPECT_EQ(first_pixel(picture), 0xff0000ffu);
    update(view, "vesk.image", ImageUpdate{ImageUpdate::Content{ImageContent{std::uint64_t{424242}}}});
    EXPECT_EQ(first_pixel(picture), 0xff0000ffu) << "an unknown handle changes nothing";
}

}  // namespace
}  // namespace vesk_toolkit_gtk
