// Labels and list item rows on the private display: the Pango attributes a
// label record becomes, wrapping and ellipsizing, links, selection reports,
// label updates, the row's parts and the label measurement.
#include <algorithm>
#include <cmath>
#include <functional>

#include <X11/keysym.h>

#include "display_support.h"
#include "synthetic_input.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/toolkit_gtk/label_selection.h"
#include "vesk/toolkit_gtk/labels.h"
#include "vesk/toolkit_gtk/measurement.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/text_styles.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using namespace vesk_core;

class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        // 96 dpi, whatever the display says.
        g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 98304, nullptr);
        toolkit_ = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
        toolkit_->set_event_sink(log_.sink());
    }
    void TearDown() override { install_event_sink(nullptr); }

    ViewRef label(LabelProps props, std::uint64_t node = 7) {
        return toolkit_->create_view("vesk.label", std::move(props), node);
    }
    static GtkLabel* gtk(const ViewRef& view) { return GTK_LABEL(widget_of(view)); }

    std::unique_ptr<GtkToolkit> toolkit_;
    EventLog log_;
};

// The label's attribute of one type, or null.
struct Attributes {
    explicit Attributes(GtkLabel* label) {
        if (PangoAttrList* list = gtk_label_get_attributes(label)) all = pango_attr_list_get_attributes(list);
    }
    ~Attributes() { g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy)); }
    const PangoAttribute* find(PangoAttrType type) const {
        for (GSList* at = all; at; at = at->next) {
            auto* attribute = static_cast<PangoAttribute*>(at->data);
            if (attribute->klass->type == type) return attribute;
        }
        return nullptr;
    }
    int integer(PangoAttrType type) const {
        const PangoAttribute* attribute = find(type);
        return attribute ? reinterpret_cast<const PangoAttrInt*>(attribute)->value : -1;
    }
    std::string text(PangoAttrType type) const {
        const PangoAttribute* attribute = find(type);
        return attribute ? reinterpret_cast<const PangoAttrString*>(attribute)->value : "";
    }
    GSList* all = nullptr;
};

LabelProps props_of(std::uint64_t kind, std::uint8_t weight = kWeightUnset) {
    LabelProps props;
    props.text = "Label";
    props.style.font = vesk_core::Font::named(kind);
    props.style.weight = weight;
    return props;
}

TEST_F(Labels, StyleBecomesPangoAttributes) {
    struct Case {
        const char* name;
        std::uint64_t kind;
        std::uint8_t weight;
        int pango_weight;
        int size;
    };
    const std::vector<Case> cases = {
        {"style 4 is semibold", 4, kWeightUnset, 600, 13 * 1024},
        {"every other style regular", 0, kWeightUnset, 400, 26 * 1024},
        {"index 0", 6, 0, 200, 13 * 1024},
        {"index 1", 6, 1, 100, 13 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRef view = label(props_of(c.kind, c.weight));
        Attributes attributes(gtk(view));
        EXPECT_EQ(attributes.integer(PANGO_ATTR_WEIGHT), c.pango_weight);
        EXPECT_EQ(attributes.integer(PANGO_ATTR_SIZE), c.size);
        EXPECT_EQ(attributes.find(PANGO_ATTR_LETTER_SPACING), nullptr);
        EXPECT_FALSE(gtk_widget_get_can_target(widget_of(view))) << "clicks pass through";
    }
}

TEST_F(Labels, SpacingLineHeightColourAndFamily) {
    LabelProps spaced = props_of(6);
    spaced.letter_spacing = 0.1;
    EXPECT_EQ(Attributes(gtk(label(spaced))).integer(PANGO_ATTR_LETTER_SPACING), 1775);

    LabelProps tight = props_of(8);
    tight.style.scale = 0.01;
    tight.line_height = 0.5;
    EXPECT_EQ(Attributes(gtk(label(tight))).integer(PANGO_ATTR_ABSOLUTE_LINE_HEIGHT), 1024);

    LabelProps clear = props_of(6);
    clear.color = ThemeColor::fixed({1, 0, 0, 0});
    {
        Attributes attributes(gtk(label(clear)));
        EXPECT_EQ(attributes.integer(PANGO_ATTR_FOREGROUND_ALPHA), 1) << "alpha 0 still draws as 1";
        const auto* foreground = reinterpret_cast<const PangoAttrColor*>(attributes.find(PANGO_ATTR_FOREGROUND));
        ASSERT_NE(foreground, nullptr);
        EXPECT_EQ(foreground->color.red, 65535);
        EXPECT_EQ(foreground->color.green, 0);
    }

    LabelProps family = props_of(12);
    family.style.font = vesk_core::Font::custom(20, "Serif");
    EXPECT_EQ(Attributes(gtk(label(family))).text(PANGO_ATTR_FAMILY), "Serif");
    family.style.monospace = 1;
    EXPECT_EQ(Attributes(gtk(label(family))).text(PANGO_ATTR_FAMILY), "monospace");

    LabelProps nan_size = props_of(6);
    nan_size.style.scale = std::nan("");
    nan_size.letter_spacing = std::nan("");
    Attributes attributes(gtk(label(nan_size)));
    EXPECT_EQ(attributes.integer(PANGO_ATTR_SIZE), 0) << "a NaN size never reaches Pango";
    EXPECT_EQ(attributes.find(PANGO_ATTR_LETTER_SPACING), nullptr);
}

TEST_F(Labels, AColourIsDrawnWholeNotAtTheThemesTextAlpha) {
    // The theme's text colour carries an alpha (0.8 in the light style);
    // a label's own colour must not take it, or an accent loses contrast.
    LabelProps props = props_of(0);
    props.text = "HHHH";
    props.color = ThemeColor::fixed({22.0 / 255, 108.0 / 255, 104.0 / 255, 1});
    ViewRef view = label(props);
    EXPECT_EQ(Attributes(gtk(view)).integer(PANGO_ATTR_FOREGROUND_ALPHA), 65535);

    GtkWidget* widget = widget_of(view);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), widget);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) > 0; }));
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_NE(node, nullptr);
    GskRenderer* renderer = gsk_cairo_renderer_new();
    ASSERT_TRUE(gsk_renderer_realize(renderer, nullptr, nullptr));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
    // The most opaque pixel (premultiplied B, G, R, A): inside a stem, where
    // the glyph covers the pixel whole.
    std::size_t best = 0;
    for (std::size_t at = 0; at < pixels.size(); at += 4)
        if (pixels[at + 3] > pixels[best + 3]) best = at;
    EXPECT_EQ(pixels[best + 3], 255) << "the text is drawn at an alpha below 1";
    EXPECT_NEAR(pixels[best + 2], 22, 2);
    EXPECT_NEAR(pixels[best + 1], 108, 2);
    EXPECT_NEAR(pixels[best], 104, 2);
    g_object_unref(texture);
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Labels, WrappingLinesAndEllipsizing) {
    struct Case {
        const char* name;
        std::uint8_t wrap;
        std::uint32_t max_lines;
        std::uint8_t truncation;
        PangoEllipsizeMode ellipsize;
        int lines;
        GtkOverflow overflow;
    };
    const std::vector<Case> cases = {
        {"one line ellipsized at the end", 0, 0, 0, PANGO_ELLIPSIZE_END, -1, GTK_OVERFLOW_VISIBLE},
        {"one line, start", 0, 0, 1, PANGO_ELLIPSIZE_START, -1, GTK_OVERFLOW_VISIBLE},
        {"wrapping without a limit", 1, 0, 0, PANGO_ELLIPSIZE_NONE, -1, GTK_OVERFLOW_VISIBLE},
        {"wrapping to three lines, middle", 1, 3, 2, PANGO_ELLIPSIZE_MIDDLE, 3, GTK_OVERFLOW_HIDDEN},
        {"truncation 3 never ellipsizes", 1, 3, 3, PANGO_ELLIPSIZE_NONE, 3, GTK_OVERFLOW_HIDDEN},
        {"a huge limit is capped", 1, 4000000000u, 0, PANGO_ELLIPSIZE_END, G_MAXINT, GTK_OVERFLOW_HIDDEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelProps props = props_of(6);
        props.wrap = c.wrap;
        props.max_lines = c.max_lines;
        props.truncation = c.truncation;
        ViewRef view = label(props);
        EXPECT_EQ(gtk_label_get_wrap(gtk(view)), c.wrap != 0);
        EXPECT_EQ(gtk_label_get_wrap_mode(gtk(view)), PANGO_WRAP_WORD_CHAR);
        EXPECT_EQ(gtk_label_get_ellipsize(gtk(view)), c.ellipsize);
        EXPECT_EQ(gtk_label_get_lines(gtk(view)), c.lines);
        EXPECT_EQ(gtk_widget_get_overflow(widget_of(view)), c.overflow);
    }
}

TEST_F(Labels, LinkedRunsMakeAPointerTargetAndReportLinks) {
    LabelProps props = props_of(6);
    props.text = "see the docs";
    StyledRun plain;
    plain.start = 0;
    plain.end = 3;
    plain.italic = 1;
    props.runs = {plain};
    ViewRef unlinked = label(props);
    EXPECT_FALSE(gtk_widget_get_can_target(widget_of(unlinked)));
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(unlinked))), "see the docs");

    StyledRun link;
    link.start = 8;
    link.end = 12;
    link.link = "https://example.invalid/docs";
    props.runs = {plain, link};
    ViewRef linked = label(props, 21);
    EXPECT_TRUE(gtk_widget_get_can_target(widget_of(linked)));
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(linked))), "see the docs") << "the markup shows the plain text";

    gboolean handled = FALSE;
    g_signal_emit_by_name(widget_of(linked), "activate-link", "https://example.invalid/docs", &handled);
    EXPECT_TRUE(handled) << "GTK never opens the link itself";
    auto links = log_.of_kind<event::LinkActivated>();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].node, 21u);
    EXPECT_EQ(links[0].event.get_if<event::LinkActivated>()->uri, "https://example.invalid/docs");
}

// A label lies over a button (an overlay, as a credit over a map): built
// with a link it takes the click, and once an update has taken its links
// away the click passes to the button again, as through a label built
// without them; unless the label has become a target of its own since.
TEST_F(Labels, ALabelWhoseLinksAreGoneLetsClicksThroughAgain) {
    struct Case {
        const char* name;
        std::function<void(const ViewRef&)> change;
        bool passes_through;
    };
    StyledRun bold;
    bold.start = 0;
    bold.end = 6;
    bold.weight = 6;
    StyledRun link;
    link.start = 0;
    link.end = 6;
    link.link = "https://example.invalid/credit";
    const auto styled = [](const ViewRef& view, const StyledRun& run) {
        update_label(widget_of(view), LabelUpdate{LabelUpdate::StyledText{"credit line", {run}}});
    };
    const auto plain = [](const ViewRef& view) {
        update_label(widget_of(view), LabelUpdate{LabelUpdate::PlainText{"credit line"}});
    };
    const std::vector<Case> cases = {
        {"runs without a link", [&](const ViewRef& view) { styled(view, bold); }, true},
        {"a plain text", plain, true},
        {"a link kept", [&](const ViewRef& view) { styled(view, link); }, false},
        {"selectable, then no link",
         [&](const ViewRef& view) {
             toolkit_->set_selectable(view, true);
             plain(view);
         },
         false},
        {"a tap gesture, then no link",
         [&](const ViewRef& view) {
             toolkit_->enable_gesture(view, 24, static_cast<std::uint8_t>(GestureKind::Tap));
             plain(view);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelProps props = props_of(6);
        props.text = "credit line";
        props.runs = {link};
        ViewRef view = label(props, 24);
        GtkWidget* button = gtk_button_new_with_label("beneath");
        int clicks = 0;
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, int* n) { ++*n; }), &clicks);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_widget_set_size_request(overlay, 300, 100);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), button);
        gtk_widget_set_halign(widget_of(view), GTK_ALIGN_START);
        gtk_widget_set_valign(widget_of(view), GTK_ALIGN_START);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), widget_of(view));
        GtkWindow* window = show_in_window(overlay);
        ASSERT_NE(window, nullptr);
        c.change(view);
        settle();
        EXPECT_EQ(gtk_widget_get_can_target(widget_of(view)), !c.passes_through);
        ASSERT_TRUE(click(widget_of(view), 1, 20, gtk_widget_get_height(widget_of(view)) / 2.0));
        settle();
        EXPECT_EQ(clicks, c.passes_through ? 1 : 0);
        close_window(window);
    }
}

// A person's click on a link, and Enter on it once the label has the
// focus, each report the link once, with its target as the program wrote
// it: markup characters, an address outside ASCII, and the blanks a link's
// markup would turn into spaces on the way (a tab, a line feed, a carriage
// return).
TEST_F(Labels, AFollowedLinkReportsItsTargetAsWrittenOnce) {
    const std::vector<std::string> targets = {
        "https://example.invalid/?a=1&b=2&amp;c=<3>",
        "https://example.invalid/\"quoted\" and 'single'",
        "https://b\xC3\xBC" "cher.example/stra\xC3\x9F" "e",
        "https://example.invalid/a\tb\nc\rd\r\ne",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        log_.events.clear();
        LabelProps props = props_of(6);
        props.text = "see the docs now";
        StyledRun link;
        link.start = 8;
        link.end = 12;
        link.link = target;
        props.runs = {link};
        ViewRef view = label(props, 23);
        GtkWindow* window = show_in_window(widget_of(view));
        ASSERT_NE(window, nullptr);
        const auto reported = [&] {
            std::vector<std::string> uris;
            for (const Recorded& r : log_.of_kind<event::LinkActivated>())
                uris.push_back(r.event.get_if<event::LinkActivated>()->uri);
            return uris;
        };

        // The middle of "docs", in the label's own coordinates.
        PangoRectangle where;
        pango_layout_index_to_pos(gtk_label_get_layout(gtk(view)), 10, &where);
        int x = 0;
        int y = 0;
        gtk_label_get_layout_offsets(gtk(view), &x, &y);
        ASSERT_TRUE(click(widget_of(view), 1, x + pango_units_to_double(where.x + where.width / 2),
                          y + pango_units_to_double(where.y + where.height / 2)));
        ASSERT_TRUE(iterate_until([&] { return !reported().empty(); })) << "the click followed no link";
        settle();
        EXPECT_EQ(reported(), std::vector<std::string>{target});

        gtk_widget_grab_focus(widget_of(view));
        press_key(XK_Return);
        ASSERT_TRUE(iterate_until([&] { return reported().size() >= 2; })) << "Enter followed no link";
        settle();
        EXPECT_EQ(reported(), (std::vector<std::string>{target, target}));
        close_window(window);
    }
}

// A click follows the link whose character is under the pointer, on either
// half of it. GTK alone takes the right half of a character for the next
// character: the half before a link opened it, the last half of a link
// opened nothing, or the link touching it.
TEST_F(Labels, AClickFollowsTheLinkOfTheCharacterUnderThePointer) {
    GtkSettings* settings = gtk_settings_get_default();
    int double_click_time = 0;
    g_object_get(settings, "gtk-double-click-time", &double_click_time, nullptr);
    // Clicks one after the other on the same character are separate clicks.
    g_object_set(settings, "gtk-double-click-time", 1, nullptr);
    struct Link {
        std::size_t start;
        std::size_t end;
        const char* target;
    };
    struct Case {
        const char* text;
        std::vector<Link> links;
    };
    const std::vector<Case> cases = {
        {"12", {{0, 1, "#note-1"}, {1, 2, "#note-2"}}},
        {"x?y", {{1, 2, "#help"}}},
        {"ab cd", {{0, 2, "#first"}, {3, 5, "#second"}}},
        // Right to left, the first character at the right.
        {"\xD7\x90\xD7\x91 \xD7\x92", {{2, 4, "#bet"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LabelProps props = props_of(6);
        props.text = c.text;
        for (const Link& link : c.links) {
            StyledRun run;
            run.start = link.start;
            run.end = link.end;
            run.link = link.target;
            props.runs.push_back(run);
        }
        ViewRef view = label(props, 24);
        GtkWindow* window = show_in_window(widget_of(view));
        ASSERT_NE(window, nullptr);
        int left = 0;
        int top = 0;
        gtk_label_get_layout_offsets(gtk(view), &left, &top);
        for (std::size_t at = 0; at < props.text.size(); ++at) {
            if ((static_cast<unsigned char>(props.text[at]) & 0xC0) == 0x80) continue;
            std::string expected;
            for (const Link& link : c.links)
                if (link.start <= at && at < link.end) expected = link.target;
            PangoRectangle where;
            pango_layout_index_to_pos(gtk_label_get_layout(gtk(view)), static_cast<int>(at), &where);
            for (double part : {0.25, 0.75}) {
                SCOPED_TRACE(::testing::Message() << "byte " << at << " at " << part);
                log_.events.clear();
                ASSERT_TRUE(click(widget_of(view), 1, left + pango_units_to_double(where.x + where.width * part),
                                  top + pango_units_to_double(where.y + where.height / 2)));
                if (!expected.empty()) iterate_until([&] { return !log_.of_kind<event::LinkActivated>().empty(); });
                std::vector<std::string> followed;
                for (const Recorded& r : log_.of_kind<event::LinkActivated>())
                    followed.push_back(r.event.get_if<event::LinkActivated>()->uri);
                EXPECT_EQ(followed, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
            }
        }
        close_window(window);
    }
    g_object_set(settings, "gtk-double-click-time", double_click_time, nullptr);
}

// The pointer shows the hand over a link's characters, both halves of
// each, and nowhere else: where a click follows the link.
TEST_F(Labels, ThePointerShowsTheHandOverALinksCharactersOnly) {
    LabelProps props = props_of(6);
    props.text = "x?y ab";
    StyledRun help;
    help.start = 1;
    help.end = 2;
    help.link = "#help";
    StyledRun word;
    word.start = 4;
    word.end = 6;
    word.link = "#word";
    props.runs = {help, word};
    ViewRef view = label(props, 25);
    GtkWindow* window = show_in_window(widget_of(view));
    ASSERT_NE(window, nullptr);
    int left = 0;
    int top = 0;
    gtk_label_get_layout_offsets(gtk(view), &left, &top);
    const auto shape = [&] {
        GdkCursor* cursor = gtk_widget_get_cursor(widget_of(view));
        return std::string(cursor != nullptr && gdk_cursor_get_name(cursor) ? gdk_cursor_get_name(cursor) : "");
    };
    for (std::size_t at = 0; at < props.text.size(); ++at) {
        const bool linked = (at >= 1 && at < 2) || at >= 4;
        PangoRectangle where;
        pango_layout_index_to_pos(gtk_label_get_layout(gtk(view)), static_cast<int>(at), &where);
        for (double part : {0.25, 0.75}) {
            SCOPED_TRACE(::testing::Message() << "byte " << at << " at " << part);
            ASSERT_TRUE(move_pointer(widget_of(view), left + pango_units_to_double(where.x + where.width * part),
                                     top + pango_units_to_double(where.y + where.height / 2)));
            settle();
            EXPECT_EQ(shape(), linked ? "pointer" : "");
        }
    }
    close_window(window);
}

// A label whose runs carry links measures as the same text without them
// (Pango alone does not read a link's markup).
TEST_F(Labels, LinkedTextMeasuresAsTheSameTextWithoutTheLink) {
    LabelProps props = props_of(6);
    props.text = "\u00a9 Map contributors";
    StyledRun run;
    run.start = 0;
    run.end = props.text.size();
    props.runs = {run};
    const Size plain = toolkit_->measure_label(label(props), "vesk.label", {});
    ASSERT_GT(plain.width, 40);
    props.runs[0].link = "https://example.invalid/copyright?a=1&b=2";
    EXPECT_EQ(toolkit_->measure_label(label(props), "vesk.label", {}), plain);
}

// A linked or markdown label at a scale hands its runs that scale: they show
// at the label's size, so the label measures as its plain text does.
TEST_F(Labels, RunsAtTheLabelsScaleMeasureAsThePlainLabel) {
    for (const double scale : {0.5, 1.25, 2.0}) {
        SCOPED_TRACE(scale);
        LabelProps props = props_of(6);
        props.text = "Map contributors";
        props.style.scale = scale;
        const Size plain = toolkit_->measure_label(label(props), "vesk.label", {});
        StyledRun run;
        static_cast<TextStyle&>(run) = props.style;
        run.start = 0;
        run.end = props.text.size();
        run.link = "https://example.invalid/copyright";
        props.runs = {run};
        EXPECT_EQ(toolkit_->measure_label(label(props), "vesk.label", {}), plain);
    }
}

TEST_F(Labels, UpdatesRewriteTheRecordAndApplyItWhole) {
    LabelProps props = props_of(6);
    props.letter_spacing = 0.1;
    ViewRef view = label(props);
    GtkWidget* widget = widget_of(view);

    TextStyle bold = props.style;
    bold.weight = 6;
    update_label(widget, LabelUpdate{LabelUpdate::Style{bold}});
    Attributes after_style(gtk(view));
    EXPECT_EQ(after_style.integer(PANGO_ATTR_WEIGHT), 700);
    EXPECT_EQ(after_style.integer(PANGO_ATTR_LETTER_SPACING), 1775) << "the spacing stays";

    update_label(widget, LabelUpdate{LabelUpdate::Layout{0, 0, 2, 1}});
    EXPECT_EQ(gtk_label_get_ellipsize(gtk(view)), PANGO_ELLIPSIZE_START);
    EXPECT_EQ(Attributes(gtk(view)).find(PANGO_ATTR_LETTER_SPACING), nullptr);

    StyledRun link;
    link.start = 0;
    link.end = 2;
    link.link = "#route";
    update_label(widget, LabelUpdate{LabelUpdate::StyledText{"go there", {link}}});
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "go there");
    EXPECT_TRUE(gtk_widget_get_can_target(widget));

    update_label(widget, LabelUpdate{LabelUpdate::StyledText{"plain again", {}}});
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "plain again");
    EXPECT_EQ(Attributes(gtk(view)).integer(PANGO_ATTR_WEIGHT), 700) << "attributes are back";

    // The same text makes no call: a notify would reach "notify::label".
    int notified = 0;
    g_signal_connect(widget, "notify::label", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer count) {
        ++*static_cast<int*>(count);
    }), &notified);
    update_label(widget, LabelUpdate{LabelUpdate::PlainText{"plain again"}});
    EXPECT_EQ(notified, 0);
    update_label(widget, LabelUpdate{LabelUpdate::PlainText{"changed"}});
    EXPECT_EQ(notified, 1);
}

// A NUL in a styled text would have ended the markup GTK reads with its
// elements open: Pango refused it, with a warning, and the label kept
// showing its old text.
TEST_F(Labels, AStyledTextWithANulStillReplacesTheText) {
    ViewRef view = label(props_of(6));
    GtkWidget* widget = widget_of(view);
    StyledRun bold;
    bold.start = 0;
    bold.end = 4;
    bold.weight = 6;
    update_label(widget, LabelUpdate{LabelUpdate::StyledText{std::string("new\0 text", 9), {bold}}});
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "new text");
}

// Runs taken away from a styled label leave plain text, also when the text
// stays the same: the markup's bold and link must not outlive the runs.
TEST_F(Labels, StyledTextWithoutRunsDropsTheMarkupOfTheSameText) {
    LabelProps props = props_of(6);
    props.text = "go there";
    StyledRun bold;
    bold.start = 0;
    bold.end = 2;
    bold.weight = 6;
    StyledRun link;
    link.start = 3;
    link.end = 8;
    link.link = "#route";
    props.runs = {bold, link};
    ViewRef view = label(props);
    GtkWidget* widget = widget_of(view);
    ASSERT_TRUE(gtk_label_get_use_markup(gtk(view)));

    update_label(widget, LabelUpdate{LabelUpdate::StyledText{"go there", {}}});
    EXPECT_FALSE(gtk_label_get_use_markup(gtk(view)));
    EXPECT_EQ(std::string(gtk_label_get_label(gtk(view))), "go there");
    EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "go there");
    EXPECT_EQ(Attributes(gtk(view)).integer(PANGO_ATTR_WEIGHT), 400) << "the record's attributes apply";
}

// A label built with runs that is then given a plain text shows that text
// in the label's own style, and a later change of its colour, style or
// layout keeps showing it rather than the text it was built with.
TEST_F(Labels, APlainTextReplacesTheRunsOfAStyledLabel) {
    struct Case {
        const char* name;
        LabelUpdate after;
    };
    TextStyle larger = props_of(6).style;
    larger.scale = 2.0;
    const std::vector<Case> cases = {
        {"colour", LabelUpdate{LabelUpdate::Color{ThemeColor::fixed({1, 0, 0, 1})}}},
        {"style", LabelUpdate{LabelUpdate::Style{larger}}},
        {"layout", LabelUpdate{LabelUpdate::Layout{0, 0, 2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelProps props = props_of(6);
        props.text = "old <b> & words";
        StyledRun bold;
        bold.start = 0;
        bold.end = 3;
        bold.weight = 6;
        props.runs = {bold};
        ViewRef view = label(props);
        GtkWidget* widget = widget_of(view);
        ASSERT_TRUE(gtk_label_get_use_markup(gtk(view)));

        update_label(widget, LabelUpdate{LabelUpdate::PlainText{"new <i> & words, longer"}});
        EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "new <i> & words, longer");
        EXPECT_EQ(Attributes(gtk(view)).integer(PANGO_ATTR_SIZE), 13 * 1024) << "the label's own style applies";
        LabelProps plain = props_of(6);
        plain.text = "new <i> & words, longer";
        EXPECT_EQ(toolkit_->measure_label(view, "vesk.label", {}), toolkit_->measure_label(label(plain), "vesk.label", {}))
            << "measured as the text it shows";

        update_label(widget, c.after);
        EXPECT_FALSE(gtk_label_get_use_markup(gtk(view)));
        EXPECT_EQ(std::string(gtk_label_get_text(gtk(view))), "new <i> & words, longer");
    }
}

TEST_F(Labels, SelectionsAreReportedInBytesOnce) {
    LabelProps props = props_of(6);
    props.text = "a\xC3\xA9" "bcd";
    props.selectable = 1;
    props.wrap = 1;  // GTK selects nothing in an ellipsized label
    ViewRef view = label(props, 33);
    GtkLabel* widget = gtk(view);
    gtk_label_set_selectable(widget, TRUE);

    gtk_label_select_region(widget, 2, 5);
    check_label_selection(GTK_WIDGET(widget));
    check_label_selection(GTK_WIDGET(widget));
    gtk_label_select_region(widget, 0, 0);
    check_label_selection(GTK_WIDGET(widget));
    check_label_selection(GTK_WIDGET(widget));

    auto reports = log_.of_kind<event::TextSelectionChanged>();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].node, 33u);
    EXPECT_EQ(reports[0].event, NodeEvent(event::TextSelectionChanged{3, 6}));
    EXPECT_EQ(reports[1].event, NodeEvent(event::TextSelectionChanged{0, 0}));

    // A new text while something is selected reaches the check through
    // "notify::label" and an idle.
    gtk_label_select_region(widget, 0, 1);
    check_label_selection(GTK_WIDGET(widget));
    log_.events.clear();
    gtk_label_set_text(widget, "other");
    EXPECT_TRUE(iterate_until([&] { return !log_.of_kind<event::TextSelectionChanged>().empty(); }));
    EXPECT_EQ(log_.events.back().event, NodeEvent(event::TextSelectionChanged{0, 0}));

    // A label without the flag reports nothing.
    LabelProps quiet = props;
    quiet.selectable = 0;
    ViewRef other = label(quiet, 34);
    gtk_label_set_selectable(gtk(other), TRUE);
    gtk_label_select_region(gtk(other), 0, 2);
    check_label_selection(widget_of(other));
    for (const Recorded& r : log_.events) EXPECT_NE(r.node, 34u);
    // A label that was never on screen keeps the primary selection past its
    // end (only unrealizing gives it up): a later test's selection would
    // make GTK clear the selection of a label that is gone.
    gtk_label_select_region(gtk(other), 0, 0);
}

// A person selects in one label and then in another: the second takes the
// primary selection, GTK clears the first label's selection without any
// event of that label, and the first must still report that it was cleared.
TEST_F(Labels, ASelectionTakenByAnotherLabelIsReportedCleared) {
    LabelProps props = props_of(6);
    props.selectable = 1;
    props.text = "first label";
    ViewRef first = label(props, 41);
    props.text = "second label";
    ViewRef second = label(props, 42);
    for (const ViewRef& view : {first, second}) toolkit_->set_selectable(view, true);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), widget_of(first));
    gtk_box_append(GTK_BOX(box), widget_of(second));
    GtkWindow* window = show_in_window(box);
    ASSERT_NE(window, nullptr);
    const auto last_report = [&](std::uint64_t node) -> std::optional<NodeEvent> {
        std::optional<NodeEvent> last;
        for (const Recorded& r : log_.of_kind<event::TextSelectionChanged>())
            if (r.node == node) last = r.event;
        return last;
    };

    ASSERT_TRUE(click(widget_of(first), 1, 2, gtk_widget_get_height(widget_of(first)) / 2.0));
    press_key(XK_Home);
    press_key(XK_Right, kShift);
    press_key(XK_Right, kShift);
    EXPECT_TRUE(iterate_until([&] { return last_report(41) == NodeEvent(event::TextSelectionChanged{0, 2}); }));

    ASSERT_TRUE(click(widget_of(second), 1, 2, gtk_widget_get_height(widget_of(second)) / 2.0));
    press_key(XK_Home);
    press_key(XK_End, kShift);
    EXPECT_TRUE(iterate_until([&] { return last_report(42) == NodeEvent(event::TextSelectionChanged{0, 12}); }));
    int start = 0;
    int end = 0;
    ASSERT_FALSE(gtk_label_get_selection_bounds(gtk(first), &start, &end)) << "GTK cleared the first selection";
    EXPECT_TRUE(iterate_until([&] { return last_report(41) == NodeEvent(event::TextSelectionChanged{0, 0}); },
                              std::chrono::seconds(2)));
    close_window(window);
}

// GTK shows each byte of a label's text that is no UTF-8 as U+FFFD, three
// bytes where the text has one. A person's selection, made with the keys,
// is reported in bytes of the text the label was given, so that the
// program's slice is the one on screen: a bad byte the selection covers is
// that one byte, and one before it shifts nothing.
TEST_F(Labels, SelectionsCountTheBytesOfTheGivenText) {
    struct Case {
        const char* name;
        std::string text;
        bool styled;       // shown through markup, as runs make it
        bool updated;      // given by an update after the label was built
        int from;          // characters (cursor positions) before the selection
        int count;         // cursor positions selected
        std::uint64_t start;
        std::uint64_t end;
    };
    const std::vector<Case> cases = {
        {"ascii", "plain text", false, false, 2, 3, 2, 5},
        {"two-byte character", "a\xC3\xA9" "bcd", false, false, 2, 3, 3, 6},
        {"combining accent", "e\xCC\x81tude", false, false, 0, 1, 0, 3},
        {"bad byte before", "\xFF" "ab cd", false, false, 1, 2, 1, 3},
        {"bad byte inside", "ab\xFE" "cd", false, false, 1, 3, 1, 4},
        {"bad byte after", "abc\xC3", false, false, 0, 2, 0, 2},
        {"truncated sequence", "x\xE2\x82" "y", false, false, 1, 2, 1, 3},
        {"real U+FFFD before a bad byte", "\xEF\xBF\xBD\x80z", false, false, 1, 2, 3, 5},
        {"styled, bad byte before", "\xFF" "bold text", true, false, 1, 4, 1, 5},
        {"styled, bad byte inside", "bo\x80ld", true, false, 1, 3, 1, 4},
        {"styled, NUL left out", std::string("a\0bcd", 5), true, false, 1, 2, 2, 4},
        // CR LF is one cursor position.
        {"styled, CR LF before", "a\r\nbold", true, false, 2, 2, 3, 5},
        {"styled, lone CR and CR LF inside", "a\rb\r\nc", true, false, 0, 4, 0, 5},
        {"updated, bad byte before", "\xC0\xAF" "after", false, true, 2, 5, 2, 7},
        {"updated styled, bad byte inside", "ab\xF5" "cd", true, true, 1, 3, 1, 4},
    };
    std::uint64_t node = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++node;
        LabelProps props = props_of(6);
        props.selectable = 1;
        props.text = c.updated ? std::string("first") : c.text;
        StyledRun bold;
        bold.weight = 7;
        if (c.styled && !c.updated) {
            bold.end = props.text.size();
            props.runs = {bold};
        }
        ViewRef view = label(props, node);
        if (c.updated) {
            if (c.styled) {
                bold.end = c.text.size();
                update_label(widget_of(view), LabelUpdate{LabelUpdate::StyledText{c.text, {bold}}});
            } else {
                update_label(widget_of(view), LabelUpdate{LabelUpdate::PlainText{c.text}});
            }
        }
        ASSERT_EQ(gtk_label_get_use_markup(gtk(view)), c.styled);
        toolkit_->set_selectable(view, true);
        GtkWindow* window = show_in_window(widget_of(view));
        ASSERT_NE(window, nullptr);
        log_.events.clear();
        ASSERT_TRUE(click(widget_of(view), 1, 2, gtk_widget_get_height(widget_of(view)) / 2.0));
        press_key(XK_Home);
        for (int i = 0; i < c.from; ++i) press_key(XK_Right);
        for (int i = 0; i < c.count; ++i) press_key(XK_Right, kShift);
        const auto last = [&]() -> std::pair<std::uint64_t, std::uint64_t> {
            auto reports = log_.of_kind<event::TextSelectionChanged>();
            if (reports.empty()) return {0, 0};
            const auto* change = reports.back().event.get_if<event::TextSelectionChanged>();
            return {change->start, change->end};
        };
        const std::pair<std::uint64_t, std::uint64_t> expected{c.start, c.end};
        EXPECT_TRUE(iterate_until([&] { return last() == expected; }))
            << "last report " << last().first << ".." << last().second;
        // The next label's window takes the primary selection from this one.
        gtk_label_select_region(gtk(view), 0, 0);
        close_window(window);
    }
}

// --- List item rows -----------------------------------------------------------------------

std::vector<GtkWidget*> children(GtkWidget* widget) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
    return out;
}

TEST_F(Labels, ListItemRowsShowTheirParts) {
    ListItemProps props;
    props.title = "Berlin";
    props.detail = "3.6 M";
    ViewRef view = toolkit_->create_view("vesk.list_item", props, 9);
    GtkWidget* row = widget_of(view);
    ASSERT_TRUE(GTK_IS_BOX(row));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(row)), 12);
    auto parts = children(row);
    ASSERT_EQ(parts.size(), 4u);
    auto column = children(parts[1]);
    ASSERT_EQ(column.size(), 2u);
    EXPECT_FALSE(gtk_widget_get_visible(parts[0])) << "no icon, no leading slot";
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(column[0]))), "Berlin");
    EXPECT_FALSE(gtk_widget_get_visible(column[1])) << "no subtitle";
    EXPECT_TRUE(gtk_widget_has_css_class(column[1], "caption"));
    EXPECT_TRUE(gtk_widget_get_visible(parts[2]));
    EXPECT_TRUE(gtk_widget_has_css_class(parts[2], "numeric"));
    EXPECT_FALSE(gtk_widget_get_visible(parts[3])) << "not checked";

    update_list_item(row, ListItemUpdate{ListItemUpdate::Subtitle{"Germany"}});
    update_list_item(row, ListItemUpdate{ListItemUpdate::Checked{true}});
    update_list_item(row, ListItemUpdate{ListItemUpdate::Detail{""}});
    EXPECT_TRUE(gtk_widget_get_visible(column[1]));
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(column[1]))), "Germany");
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(column[0]))), "Berlin") << "one part at a time";
    EXPECT_FALSE(gtk_widget_get_visible(parts[2]));
    EXPECT_TRUE(gtk_widget_get_visible(parts[3]));

    // An image that cannot be found shows no leading slot.
    update_list_item(row, ListItemUpdate{ListItemUpdate::Icon{ListItemIcon{std::string("no-such-image")}}});
    EXPECT_FALSE(gtk_widget_get_visible(parts[0]));
    // Wrong props give the placeholder label, and a row update on a label
    // does nothing.
    ViewRef wrong = toolkit_->create_view("vesk.list_item", LabelProps{}, 10);
    EXPECT_TRUE(GTK_IS_LABEL(widget_of(wrong)));
    update_list_item(widget_of(wrong), ListItemUpdate{ListItemUpdate::Title{"x"}});
}

// --- Measurement --------------------------------------------------------------------------

TEST_F(Labels, MeasurementFollowsWrappingAndLineLimits) {
    LabelProps one_line = props_of(6);
    one_line.text = "word";
    const Size line = toolkit_->measure_label(label(one_line), "vesk.label", {});
    ASSERT_GT(line.height, 0);

    // Text that needs five lines at the proposed width, limited to two.
    LabelProps long_text = props_of(6);
    long_text.text = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron";
    long_text.wrap = 1;
    const Size natural = toolkit_->measure_label(label(long_text), "vesk.label", {});
    const double width = std::ceil(natural.width / 5.0) + 4;
    const Size unlimited = toolkit_->measure_label(label(long_text), "vesk.label", {width, std::nullopt});
    EXPECT_GE(unlimited.height, 4 * line.height);
    long_text.max_lines = 2;
    const Size two = toolkit_->measure_label(label(long_text), "vesk.label", {width, std::nullopt});
    EXPECT_LE(two.width, width);
    EXPECT_NEAR(two.height, 2 * line.height, 1.0);

    // One line, narrowed from its natural width.
    LabelProps wide = props_of(6);
    wide.text = "a label of a good length that is wider than a hundred pixels";
    const Size narrowed = toolkit_->measure_label(label(wide), "vesk.label", {100.0, std::nullopt});
    EXPECT_EQ(narrowed.width, 100);
    EXPECT_EQ(narrowed.height, line.height);
    EXPECT_EQ(toolkit_->measure_label(label(wide), "vesk.label", {std::nan(""), std::nan("")}),
              toolkit_->measure_label(label(wide), "vesk.label", {}))
        << "NaN proposals are ignored";
}

TEST_F(Labels, AFontPastTheLargestSizeMeasuresAtIt) {
    // FreeType sizes no font past 65535 pixels, and cairo then keeps the
    // font's face in error, so that its text stopped drawing in the whole
    // program; sizes of some millions of points measured a negative height.
    LabelProps props = props_of(6);
    props.style.font = vesk_core::Font::sized(largest_point_size(96));
    const Size largest = toolkit_->measure_label(label(props), "vesk.label", {});
    ASSERT_GT(largest.height, 0);
    for (const double size : {1e5, 3e6, 1e9, 1e300}) {
        props.style.font = vesk_core::Font::sized(size);
        EXPECT_EQ(toolkit_->measure_label(label(props), "vesk.label", {}), largest) << size;
    }
    props.style.font = vesk_core::Font::sized(13);
    StyledRun run;
    run.start = 0;
    run.end = props.text.size();
    run.scale = 1e9;
    props.runs = {run};
    EXPECT_EQ(toolkit_->measure_label(label(props), "vesk.label", {}), largest) << "a run scaled past it";
}

TEST_F(Labels, LetterSpacingWidensTheMeasuredWidth) {
    // 13 points at 96 dpi: a factor of 1.3 / (13 × 96 / 72) is 1.3 pixels.
    const double factor = 1.3 / (13.0 * 96.0 / 72.0);
    const auto pango_width = [](GtkLabel* l) {
        PangoLayout* layout = pango_layout_new(gtk_widget_get_pango_context(GTK_WIDGET(l)));
        pango_layout_set_text(layout, gtk_label_get_text(l), -1);
        pango_layout_set_attributes(layout, gtk_label_get_attributes(l));
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        g_object_unref(layout);
        return width;
    };
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        LabelProps props = props_of(6);
        props.text = "spacing";
        props.letter_spacing = sign * factor;
        ViewRef view = label(props);
        const Size measured = toolkit_->measure_label(view, "vesk.label", {});
        EXPECT_EQ(measured.width, pango_width(gtk(view)) + (sign > 0 ? 2 : 0));
    }
}

TEST_F(Labels, FixedSizesOfOtherKinds) {
    ViewRef divider = toolkit_->create_view("vesk.divider", DividerProps{}, 1);
    EXPECT_EQ(toolkit_->measure_label(divider, "vesk.divider", {300.0, std::nullopt}), (Size{300, 1}));
    ViewRef canvas = toolkit_->create_view("vesk.canvas", CanvasProps{}, 2);
    EXPECT_EQ(toolkit_->measure_label(canvas, "vesk.canvas", {40.0, std::nullopt}), (Size{40, 0}));
    ViewRef slider = toolkit_->create_view("vesk.slider", SliderProps{}, 3);
    const Size slider_size = toolkit_->measure_label(slider, "vesk.slider", {});
    EXPECT_EQ(slider_size.width, 180);
    EXPECT_GE(slider_size.height, 24);
    EXPECT_EQ(toolkit_->measure_label(slider, "vesk.slider", {250.0, std::nullopt}).width, 250);
    ListItemProps item;
    item.title = "Row";
    ViewRef row = toolkit_->create_view("vesk.list_item", item, 4);
    gtk_widget_set_size_request(widget_of(row), 500, 300);
    const Size row_size = toolkit_->measure_label(row, "vesk.list_item", {});
    EXPECT_GE(row_size.height, 44);
    EXPECT_LT(row_size.height, 300) << "the size request does not feed back";
    int w = 0, h = 0;
    gtk_widget_get_size_request(widget_of(row), &w, &h);
    EXPECT_EQ(w, 500) << "and is restored";
    EXPECT_EQ(h, 300);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
