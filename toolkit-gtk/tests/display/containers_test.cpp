// Containers, scroll views, canvases and covers: their widgets, the surface
// style of containers and the updates of containers and covers.
#include <cairo.h>

#include <array>
#include <cstring>
#include <functional>

#include "container_support.h"
#include "../../src/lib/toolkit_state.h"
#include "../../src/lib/key_routing.h"
#include "../../src/lib/windows.h"
#include "synthetic_input.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/spec/renderer.h"
#include "vesk/toolkit_gtk/surface_records.h"
#include "vesk/toolkit_gtk/container_updates.h"
#include "vesk/toolkit_gtk/containers.h"
#include "vesk/toolkit_gtk/node_events.h"
#include "vesk/toolkit_gtk/shell/draw_conic.h"
#include "vesk/toolkit_gtk/shell/text_input.h"
#include "vesk/toolkit_gtk/widget_classes.h"

namespace vesk_toolkit_gtk {
namespace {

using namespace testing;
using vesk_core::Border;
using vesk_core::ContainerProps;
using vesk_core::ContainerUpdate;
using vesk_core::CoverUpdate;
using vesk_core::Paint;
using vesk_core::Shadow;
using vesk_core::ThemeColor;

class Containers : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_gtk();
        install_event_sink(log.sink());
    }
    void TearDown() override { install_event_sink([](std::uint64_t, vesk_core::NodeEvent) {}); }
    EventLog log;
};

std::vector<std::string> surface_classes(GtkWidget* widget) {
    std::vector<std::string> out;
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** c = classes; c && *c; ++c)
        if (std::string_view(*c).starts_with("vesk-surface-")) out.emplace_back(*c);
    g_strfreev(classes);
    return out;
}

std::string sheet_of(GtkWidget* widget) {
    auto record = surface_record_of(widget);
    return record ? record->rule : std::string();
}

GtkWidget* sunk(GtkWidget* widget) { return g_object_ref_sink(widget); }

// A toolkit whose content, a fixed area, fills a window of the given size
// as the main window's content does: what covers are shown over.
// With `header`, a header bar stands above the content, as in the main
// window's frame: covers come over the content and leave it in view.
struct CoverStage {
    CoverStage(int width, int height, bool header = false)
        : toolkit(GtkToolkit::create_with(vesk_spec::RendererRegistry{})),
          content(content_of(*toolkit, header)),
          window(gtk_widget_get_parent(content), width, height) {}

    static GtkWidget* content_of(GtkToolkit& toolkit, bool header) {
        GtkWidget* cell = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (header) gtk_box_append(GTK_BOX(cell), adw_header_bar_new());
        GtkWidget* content = gtk_fixed_new();
        gtk_widget_set_vexpand(content, true);
        gtk_box_append(GTK_BOX(cell), content);
        toolkit.set_content(content);
        return content;
    }

    // A page on the content: a field, then a button with `label` (the
    // control a cover opens over).
    struct Page {
        GtkWidget* page;
        GtkWidget* field;
        GtkWidget* button;
    };
    Page page_with_button(const char* label) {
        Page made{gtk_box_new(GTK_ORIENTATION_VERTICAL, 0), gtk_entry_new(), gtk_button_new_with_label(label)};
        gtk_box_append(GTK_BOX(made.page), made.field);
        gtk_box_append(GTK_BOX(made.page), made.button);
        gtk_fixed_put(GTK_FIXED(content), made.page, 0, 0);
        return made;
    }

    std::unique_ptr<GtkToolkit> toolkit;
    GtkWidget* content;
    SizedWindow window;
};

TEST_F(Containers, SurfaceKindsGiveTheirClassesAndSheets) {
    struct Case {
        const char* name;
        ContainerProps props;
        const char* css_class;   // null: neither "card" nor "background"
        bool sheet;              // a style sheet of its own
    };
    ContainerProps card;
    card.surface = vesk_core::kSurfaceCard;
    card.corner_radius = 12;  // the card class draws it
    ContainerProps plain_background;
    plain_background.surface = vesk_core::kSurfaceBackground;
    ContainerProps rounded_background = plain_background;
    rounded_background.corner_radius = 6;
    ContainerProps clipped_background = plain_background;
    clipped_background.clip = true;
    ContainerProps blank;  // the default: nothing drawn
    ContainerProps filled;
    filled.background = Paint::solid(ThemeColor::fixed({1, 0, 0, 1}));
    const Case cases[] = {
        {"card", card, "card", false},
        {"background, radius 0, no clip", plain_background, "background", false},
        {"background with a radius", rounded_background, "background", true},
        {"background with clip", clipped_background, "background", true},
        {"decoration without anything to draw", blank, nullptr, false},
        {"decoration with a fill", filled, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* widget = sunk(build_container(std::any(c.props), 5));
        EXPECT_TRUE(is_vesk_fixed(widget));
        EXPECT_EQ(gtk_widget_has_css_class(widget, "card"), c.css_class && std::string(c.css_class) == "card");
        EXPECT_EQ(gtk_widget_has_css_class(widget, "background"),
                  c.css_class && std::string(c.css_class) == "background");
        EXPECT_EQ(surface_record_of(widget) != nullptr, c.sheet);
        EXPECT_EQ(surface_classes(widget).size(), c.sheet ? 1u : 0u);
        g_object_unref(widget);
    }
    // Props of another type: a bare container.
    GtkWidget* bare = sunk(build_container(std::any(42), 5));
    EXPECT_TRUE(is_vesk_fixed(bare));
    EXPECT_EQ(surface_record_of(bare), nullptr);
    EXPECT_FALSE(container_style_of(bare).has_value());
    g_object_unref(bare);
}

TEST_F(Containers, ReapplyingKeepsOneProviderAndOneClass) {
    GtkWidget* widget = sunk(vesk_fixed_new());
    SurfaceDecoration first;
    first.fill = Paint::solid(ThemeColor::fixed({0, 0, 1, 1}));
    apply_surface_style(widget, first);
    auto record = surface_record_of(widget);
    ASSERT_NE(record, nullptr);
    GtkCssProvider* provider = record->provider;
    SurfaceDecoration second = first;
    second.corner_radius = 4;
    apply_surface_style(widget, second);
    apply_surface_style(widget, second);
    EXPECT_EQ(surface_record_of(widget)->provider, provider);
    EXPECT_EQ(surface_classes(widget), std::vector<std::string>{record->css_class});
    EXPECT_EQ(surface_record_of(widget)->decoration, second);
    EXPECT_NE(sheet_of(widget).find("border-radius: 4px 4px 4px 4px"), std::string::npos) << sheet_of(widget);
    // Two live widgets never share a class.
    GtkWidget* other = sunk(vesk_fixed_new());
    apply_surface_style(other, first);
    EXPECT_NE(surface_record_of(other)->css_class, record->css_class);
    g_object_unref(other);
    g_object_unref(widget);
}

TEST_F(Containers, OverflowFollowsClipShadowAndRadius) {
    struct Case {
        const char* name;
        bool shadow;
        double radius;
        bool clip;
        GtkOverflow expected;
    };
    const Case cases[] = {
        {"radius and shadow keep the shadow", true, 8, false, GTK_OVERFLOW_VISIBLE},
        {"radius alone clips the corners", false, 8, false, GTK_OVERFLOW_HIDDEN},
        {"clip clips even with a shadow", true, 0, true, GTK_OVERFLOW_HIDDEN},
        {"shadow alone stays visible", true, 0, false, GTK_OVERFLOW_VISIBLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* widget = sunk(vesk_fixed_new());
        // The opposite of what is expected, so that a missing call shows.
        gtk_widget_set_overflow(widget, c.expected == GTK_OVERFLOW_HIDDEN ? GTK_OVERFLOW_VISIBLE : GTK_OVERFLOW_HIDDEN);
        SurfaceDecoration d;
        if (c.shadow) d.shadow = Shadow{ThemeColor::fixed({0, 0, 0, 0.3}), 0, 2, 6};
        d.corner_radius = c.radius;
        d.clip = c.clip;
        apply_surface_style(widget, d);
        EXPECT_EQ(gtk_widget_get_overflow(widget), c.expected);
        g_object_unref(widget);
    }
    // With neither shadow nor radius nor clip the overflow is left alone.
    GtkWidget* widget = sunk(vesk_fixed_new());
    gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    SurfaceDecoration fill_only;
    fill_only.fill = Paint::solid(ThemeColor::fixed({0, 1, 0, 1}));
    apply_surface_style(widget, fill_only);
    EXPECT_EQ(gtk_widget_get_overflow(widget), GTK_OVERFLOW_HIDDEN);
    g_object_unref(widget);
}

// GTK's software renderer blurs a shadow on a surface that grows with the
// blur: a blur of a hundred thousand pixels crashed it, and one of
// thousands took seconds and a gigabyte a frame.
TEST_F(Containers, AHugeShadowBlurDrawsTheContainer) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
    GtkWidget* widget = vesk_fixed_new();
    gtk_widget_set_size_request(widget, 40, 30);
    gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
    gtk_window_set_child(GTK_WINDOW(window), widget);
    SurfaceDecoration d;
    d.fill = Paint::solid(ThemeColor::fixed({1, 0, 0, 1}));
    d.shadow = Shadow{ThemeColor::fixed({0, 0, 0, 1}), 0, 0, 1e5};
    apply_surface_style(widget, d);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(widget) == 40; }));

    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, 40, 30);
    g_object_unref(paintable);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    ASSERT_NE(node, nullptr);
    GskRenderer* renderer = gsk_cairo_renderer_new();
    ASSERT_TRUE(gsk_renderer_realize(renderer, nullptr, nullptr));
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 40, 30);
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &area);
    std::vector<guchar> pixels(40 * 30 * 4);
    gdk_texture_download(texture, pixels.data(), 40 * 4);
    // Premultiplied B, G, R, A at the middle: the fill.
    const std::size_t middle = (15 * 40 + 20) * 4;
    EXPECT_EQ((std::array<int, 4>{pixels[middle], pixels[middle + 1], pixels[middle + 2], pixels[middle + 3]}),
              (std::array<int, 4>{0, 0, 255, 255}));
    g_object_unref(texture);
    gsk_renderer_unrealize(renderer);
    g_object_unref(renderer);
    gsk_render_node_unref(node);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Containers, CornerMaskRoundsOnlyItsCorners) {
    GtkWidget* widget = sunk(vesk_fixed_new());
    SurfaceDecoration d;
    d.corner_radius = 8;
    d.corner_mask = 0b0101;  // top-left and bottom-right
    apply_surface_style(widget, d);
    EXPECT_NE(sheet_of(widget).find("border-radius: 8px 0px 8px 0px"), std::string::npos) << sheet_of(widget);
    g_object_unref(widget);

    // A plain widget gets its border as CSS; a container draws it itself.
    SurfaceDecoration bordered;
    bordered.border = Border{ThemeColor::fixed({0, 0, 0, 1}), 2};
    GtkWidget* plain = sunk(gtk_fixed_new());
    GtkWidget* container = sunk(vesk_fixed_new());
    apply_surface_style(plain, bordered);
    apply_surface_style(container, bordered);
    EXPECT_NE(sheet_of(plain).find("inset 0 0 0 2px"), std::string::npos) << sheet_of(plain);
    EXPECT_EQ(sheet_of(container).find("inset"), std::string::npos) << sheet_of(container);
    g_object_unref(plain);
    g_object_unref(container);
}

TEST_F(Containers, ScrollViewPolicies) {
    struct Case {
        const char* name;
        std::any props;
        GtkPolicyType horizontal;
        GtkPolicyType vertical;
        GtkOrientation across;  // the axis it does not scroll along
    };
    vesk_core::ScrollProps vertical;
    vesk_core::ScrollProps horizontal;
    horizontal.axis = 1;
    vesk_core::ScrollProps hidden_horizontal = horizontal;
    hidden_horizontal.hide_indicators = 1;
    vesk_core::ScrollProps hidden_vertical;
    hidden_vertical.hide_indicators = 1;
    const Case cases[] = {
        {"vertical", vertical, GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC, GTK_ORIENTATION_HORIZONTAL},
        {"horizontal", horizontal, GTK_POLICY_AUTOMATIC, GTK_POLICY_EXTERNAL, GTK_ORIENTATION_VERTICAL},
        {"horizontal without indicators", hidden_horizontal, GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL,
         GTK_ORIENTATION_VERTICAL},
        {"vertical without indicators", hidden_vertical, GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL,
         GTK_ORIENTATION_HORIZONTAL},
        {"props of another type", std::any(1.5), GTK_POLICY_EXTERNAL, GTK_POLICY_AUTOMATIC, GTK_ORIENTATION_HORIZONTAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* widget = sunk(build_scroll_view(c.props, 3));
        GtkPolicyType h, v;
        gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(widget), &h, &v);
        EXPECT_EQ(h, c.horizontal);
        EXPECT_EQ(v, c.vertical);
        EXPECT_TRUE(gtk_widget_has_css_class(widget, "vesk-scroll"));
        // The content is a GtkFixed inside the viewport GTK adds.
        GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
        ASSERT_TRUE(GTK_IS_VIEWPORT(viewport));
        GtkWidget* content = gtk_viewport_get_child(GTK_VIEWPORT(viewport));
        ASSERT_TRUE(GTK_IS_FIXED(content));
        // Content larger than the view on both axes leaves the view, across
        // its scrolling axis, at the size it was given.
        GtkWidget* large = gtk_label_new(nullptr);
        gtk_widget_set_size_request(large, 500, 500);
        gtk_fixed_put(GTK_FIXED(content), large, 0, 0);
        gtk_widget_set_size_request(widget, 100, 100);
        int minimum = 0;
        gtk_widget_measure(widget, c.across, -1, &minimum, nullptr, nullptr, nullptr);
        EXPECT_EQ(minimum, 100);
        g_object_unref(widget);
    }
}

// How many handlers the settings have for their overlay-scrolling
// notification: each found is blocked so that the next search passes it,
// then all are unblocked again.
std::size_t overlay_scrolling_handlers(GtkSettings* settings) {
    guint id = 0;
    GQuark detail = 0;
    g_signal_parse_name("notify::gtk-overlay-scrolling", G_TYPE_OBJECT, &id, &detail, false);
    const auto mask = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_UNBLOCKED);
    std::vector<gulong> found;
    while (gulong handler = g_signal_handler_find(settings, mask, id, detail, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(settings, handler);
        found.push_back(handler);
    }
    for (gulong handler : found) g_signal_handler_unblock(settings, handler);
    return found.size();
}

// A page with a scroll view shown and left again and again, as a long
// session does: the display's settings, which outlive every page, keep no
// handler of a scrolled window that is gone, and the desktop turning
// overlay scroll bars on and off afterwards reaches no freed window.
TEST_F(Containers, ScrollViewsShownAndGoneLeaveNoHandlerOnTheSettings) {
    const auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
    struct Case {
        const char* name;
        std::function<GtkWidget*()> build;
    };
    const Case cases[] = {
        {"the backend's scroll view", [] { return build_scroll_view(vesk_core::ScrollProps{}, 0); }},
        // As GTK's own widgets (a drop-down's list, a menu) make theirs.
        {"a scrolled window made by GTK's own constructor", [] { return gtk_scrolled_window_new(); }},
    };
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    SizedWindow window(page, 200, 200);
    GtkSettings* settings = gtk_widget_get_settings(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = overlay_scrolling_handlers(settings);
        for (int round = 0; round < 20; ++round) {
            GtkWidget* scrolled = c.build();
            gtk_box_append(GTK_BOX(page), scrolled);
            ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(scrolled); }));
            gtk_box_remove(GTK_BOX(page), scrolled);
        }
        ASSERT_EQ(overlay_scrolling_handlers(settings), before);
    }
    const GtkComplaints complaints;
    gboolean overlay = FALSE;
    g_object_get(settings, "gtk-overlay-scrolling", &overlay, nullptr);
    g_object_set(settings, "gtk-overlay-scrolling", !overlay, nullptr);
    g_object_set(settings, "gtk-overlay-scrolling", overlay, nullptr);
    EXPECT_EQ(complaints.since(), std::vector<std::string>());
}

TEST_F(Containers, ScrollViewReportsOffsetsOnlyWhenAsked) {
    vesk_core::ScrollProps reporting;
    reporting.report_offsets = true;
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* quiet = build_scroll_view(std::any(vesk_core::ScrollProps{}), 8);
    GtkWidget* loud = build_scroll_view(std::any(reporting), 9);
    gtk_box_append(GTK_BOX(box), quiet);
    gtk_box_append(GTK_BOX(box), loud);
    gtk_window_set_child(GTK_WINDOW(window), box);
    for (GtkWidget* w : {quiet, loud}) {
        gtk_widget_set_size_request(w, 100, 100);
        GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(w));
        if (GTK_IS_VIEWPORT(child)) child = gtk_viewport_get_child(GTK_VIEWPORT(child));
        gtk_widget_set_size_request(child, 100, 2000);
    }
    gtk_window_present(GTK_WINDOW(window));
    GtkAdjustment* loud_v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(loud));
    ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_mapped(loud) && gtk_adjustment_get_upper(loud_v) >= 2000; }));
    iterate_for(std::chrono::milliseconds(50));
    log.events.clear();
    // A hundred changes within one frame make one offset event, at the
    // frame, with the last value.
    for (GtkWidget* w : {quiet, loud}) {
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
        for (int i = 1; i <= 100; ++i) gtk_adjustment_set_value(v, 2.5 * i);
    }
    EXPECT_TRUE(log.of_kind<vesk_core::event::ScrollOffsetChanged>().empty());
    ASSERT_TRUE(iterate_until([&] { return !log.of_kind<vesk_core::event::ScrollOffsetChanged>().empty(); }));
    iterate_for(std::chrono::milliseconds(100));
    const auto offsets = log.of_kind<vesk_core::event::ScrollOffsetChanged>();
    ASSERT_EQ(offsets.size(), 1u);
    EXPECT_EQ(offsets[0].node, 9u);
    EXPECT_EQ(offsets[0].event.get_if<vesk_core::event::ScrollOffsetChanged>()->y, 250);
    gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(Containers, CanvasTakesFocusAndKeepsItsStream) {
    GtkWidget* canvas = sunk(build_canvas(31));
    EXPECT_TRUE(is_vesk_canvas(canvas));
    EXPECT_TRUE(gtk_widget_get_focusable(canvas));
    EXPECT_TRUE(gtk_widget_has_css_class(canvas, "vesk-focusable"));
    EXPECT_EQ(input_record(canvas)->node, std::optional<std::uint64_t>(31));
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry{});
    auto stream = std::make_shared<const vesk_core::DrawCommandStream>();
    toolkit->draw_canvas(GtkView::retain(canvas), stream);
    EXPECT_EQ(canvas_stream_of(canvas), stream);
    auto next = std::make_shared<const vesk_core::DrawCommandStream>();
    toolkit->draw_canvas(GtkView::retain(canvas), next);
    EXPECT_EQ(canvas_stream_of(canvas), next);
    EXPECT_EQ(stream.use_count(), 1) << "the replaced stream is released";
    g_object_unref(canvas);
}

// Pixel (x, y) of an ARGB32 surface as (a, r, g, b) bytes.
std::array<int, 4> pixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::uint32_t px;
    std::memcpy(&px, data + y * cairo_image_surface_get_stride(surface) + x * 4, sizeof px);
    return {int(px >> 24), int((px >> 16) & 0xFF), int((px >> 8) & 0xFF), int(px & 0xFF)};
}

TEST_F(Containers, ConicBackgroundCoversTheBoxAroundItsCentre) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 60);
    cairo_t* cr = cairo_create(surface);
    ConicFill fill;
    fill.centre_x = 0.25;  // off centre: the far corners are reached too
    fill.centre_y = 0.5;
    fill.start_angle = 0;  // pointing right
    fill.stops = {{0, 0xFFFF0000}, {0.5, 0xFF0000FF}, {1, 0xFFFF0000}};
    fill_rect_with_conic_gradient(cr, 100, 60, fill);
    cairo_destroy(cr);
    // Every corner is painted, opaque.
    for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {99, 59}, {0, 59}}) EXPECT_EQ(pixel(surface, x, y)[0], 255);
    // Right of the centre the gradient starts red; left of it, half way
    // round, it is blue.
    const auto right = pixel(surface, 95, 30);
    const auto left = pixel(surface, 2, 30);
    EXPECT_GT(right[1], 200);
    EXPECT_LT(right[3], 60);
    EXPECT_GT(left[3], 200);
    EXPECT_LT(left[1], 60);
    cairo_surface_destroy(surface);
}

TEST_F(Containers, BackgroundUpdatesCompareBeforeTheyRestyle) {
    GtkWidget* widget = sunk(build_container(std::any(ContainerProps{}), 4));
    const Paint red = Paint::solid(ThemeColor::fixed({1, 0, 0, 1}));
    update_container(widget, std::any(ContainerUpdate{ContainerUpdate::Background{red}}), nullptr);
    auto record = surface_record_of(widget);
    ASSERT_NE(record, nullptr);
    const std::string sheet = sheet_of(widget);
    EXPECT_NE(sheet.find("background-color: rgba(255,0,0,1)"), std::string::npos) << sheet;
    EXPECT_EQ(container_style_of(widget)->background, red);
    // The same paint again leaves the sheet alone; none removes it.
    update_container(widget, std::any(ContainerUpdate{ContainerUpdate::Background{red}}), nullptr);
    EXPECT_EQ(sheet_of(widget), sheet);
    update_container(widget, std::any(ContainerUpdate{ContainerUpdate::Background{std::nullopt}}), nullptr);
    EXPECT_EQ(sheet_of(widget).find("background-color"), std::string::npos) << sheet_of(widget);

    // Foreign updates and widgets of another class change nothing.
    const std::string before = sheet_of(widget);
    update_container(widget, std::any(vesk_core::SplitUpdate{vesk_core::SplitUpdate::Position{0.5}}), nullptr);
    update_container(widget, std::any(std::string("red")), nullptr);
    EXPECT_EQ(sheet_of(widget), before);
    GtkWidget* label = sunk(gtk_label_new("x"));
    update_container(label, std::any(ContainerUpdate{ContainerUpdate::Background{red}}), nullptr);
    EXPECT_EQ(surface_record_of(label), nullptr);
    g_object_unref(label);
    g_object_unref(widget);
}

TEST_F(Containers, ShadowUpdateOpensTheContainersAroundIt) {
    // outer (a plain decorated container) > middle (radius: clipped) > inner
    ContainerProps rounded;
    rounded.corner_radius = 10;
    ContainerProps plain;
    GtkWidget* outer = sunk(build_container(std::any(plain), 1));
    GtkWidget* middle = build_container(std::any(rounded), 2);
    GtkWidget* inner = build_container(std::any(plain), 3);
    gtk_fixed_put(GTK_FIXED(outer), middle, 0, 0);
    gtk_fixed_put(GTK_FIXED(middle), inner, 0, 0);
    ASSERT_EQ(gtk_widget_get_overflow(middle), GTK_OVERFLOW_HIDDEN);
    EXPECT_EQ(shadow_container_entry(outer), std::optional<bool>(false));
    EXPECT_FALSE(shadow_container_entry(middle).has_value());  // has a radius

    ContainerProps shadowed;
    shadowed.shadow = Shadow{ThemeColor::fixed({0, 0, 0, 0.4}), 0, 4, 12};
    update_container(inner, std::any(ContainerUpdate{ContainerUpdate::Props{shadowed}}), nullptr);
    EXPECT_EQ(shadow_container_entry(inner), std::optional<bool>(true));
    // The middle container is in no map: the walk ends there.
    EXPECT_EQ(gtk_widget_get_overflow(middle), GTK_OVERFLOW_HIDDEN);
    EXPECT_EQ(shadow_container_entry(outer), std::optional<bool>(false));
    g_object_unref(outer);

    // Directly inside a plain container the walk opens it.
    GtkWidget* parent = sunk(build_container(std::any(plain), 4));
    gtk_widget_set_overflow(parent, GTK_OVERFLOW_HIDDEN);
    GtkWidget* child = build_container(std::any(plain), 5);
    gtk_fixed_put(GTK_FIXED(parent), child, 0, 0);
    update_container(child, std::any(ContainerUpdate{ContainerUpdate::Props{shadowed}}), nullptr);
    EXPECT_EQ(shadow_container_entry(parent), std::optional<bool>(true));
    EXPECT_EQ(gtk_widget_get_overflow(parent), GTK_OVERFLOW_VISIBLE);
    g_object_unref(parent);
}

TEST_F(Containers, HalfHeightCoverTakesTheLowerHalf) {
    CoverStage stage(640, 801);
    std::unique_ptr<GtkToolkit>& toolkit = stage.toolkit;

    vesk_core::CoverProps sheet;
    sheet.half_height = 1;
    GtkWidget* half = sunk(build_cover(std::any(sheet), 70));
    GtkWidget* full = sunk(build_cover(std::any(vesk_core::CoverProps{}), 71));
    EXPECT_FALSE(gtk_widget_get_visible(half));
    EXPECT_EQ(cover_node_of(half), std::optional<std::uint64_t>(70));

    const ThemeColor tint = ThemeColor::fixed({0.2, 0.2, 0.2, 1});
    update_cover(*toolkit, half, std::any(CoverUpdate{CoverUpdate::Present{}}));
    update_cover(*toolkit, full, std::any(CoverUpdate{CoverUpdate::Present{tint}}));
    struct Expected {
        GtkWidget* widget;
        std::uint64_t node;
        double y;
        int height;
    };
    for (const Expected& e : {Expected{half, 70, 401, 400}, Expected{full, 71, 0, 801}}) {
        SCOPED_TRACE(e.node);
        EXPECT_EQ(gtk_widget_get_parent(e.widget), stage.content);
        EXPECT_TRUE(gtk_widget_get_visible(e.widget));
        int w = 0, h = 0;
        gtk_widget_get_size_request(e.widget, &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, e.height);
        float x = -1, y = -1;
        // GTK 4.8's gtk_fixed_get_child_position answers 0: the transform
        // is read instead.
        GskTransform* transform = gtk_fixed_get_child_transform(GTK_FIXED(stage.content), e.widget);
        if (transform) gsk_transform_to_translate(transform, &x, &y);
        else x = y = 0;
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, e.y);
    }
    EXPECT_TRUE(gtk_widget_has_css_class(half, "background"));
    EXPECT_FALSE(gtk_widget_has_css_class(full, "background"));
    const auto sizes = log.of_kind<vesk_core::event::Resized>();
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].node, 70u);
    EXPECT_EQ(sizes[0].event, vesk_core::NodeEvent(vesk_core::event::Resized{640, 400}));

    log.events.clear();
    update_cover(*toolkit, half, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    EXPECT_FALSE(gtk_widget_get_visible(half));
    EXPECT_EQ(gtk_widget_get_parent(half), nullptr);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].node, 70u);
    EXPECT_TRUE(log.events[0].event.is<vesk_core::event::Kind60>());
    // A foreign update or a widget of another class does nothing.
    log.events.clear();
    update_cover(*toolkit, full, std::any(ContainerUpdate{}));
    GtkWidget* label = sunk(gtk_label_new("x"));
    update_cover(*toolkit, label, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(gtk_widget_get_visible(full));
    update_cover(*toolkit, full, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    g_object_unref(label);
    g_object_unref(half);
    g_object_unref(full);
}

// A navigation level that counts the backs it takes, registered for its
// lifetime.
class BackCount {
public:
    BackCount() {
        auto level = std::make_shared<vesk_core::RouteHandler>();
        level->open = [](std::string_view) { return false; };
        level->back = [count = count_] {
            ++*count;
            return true;
        };
        level->current_segment = [] { return std::string(); };
        level->push = [](std::string_view) { return false; };
        level->path = [] { return std::vector<std::string>{}; };
        level->priority = [] { return std::uint64_t{0}; };
        level->is_active = [] { return true; };
        id_ = vesk_core::register_route_handler(level);
    }
    ~BackCount() { vesk_core::unregister_nav_handler(id_); }
    BackCount(const BackCount&) = delete;
    BackCount& operator=(const BackCount&) = delete;
    int count() const { return *count_; }

private:
    std::shared_ptr<int> count_ = std::make_shared<int>(0);
    std::uint64_t id_ = 0;
};

// A user's Alt+Left goes back in the navigation of what is shown: the split
// under no cover, a split inside the cover shown or one in another window;
// a split a cover hides is left where it is, so that the cover closes onto
// the page it opened over.
TEST_F(Containers, AltLeftGoesBackOnlyInTheNavigationShown) {
    struct Case {
        const char* name;
        bool cover_shown;
        enum { kUnderTheCover, kInTheCover, kInAnotherWindow } place;
        int backs;
    };
    const Case cases[] = {
        {"no cover", false, Case::kUnderTheCover, 1},
        {"a cover over the split", true, Case::kUnderTheCover, 0},
        {"the split inside the cover", true, Case::kInTheCover, 1},
        {"the split in another window", true, Case::kInAnotherWindow, 1},
    };
    for (const Case& c : cases) {
        const BackCount backs;

        CoverStage stage(400, 400);
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        const vesk_core::ViewRef split = stage.toolkit->create_view("vesk.nav", std::any(vesk_core::NavProps{}), 71);
        GtkWidget* split_widget = widget_of(split);
        gtk_widget_set_size_request(split_widget, 400, 400);
        GtkWindow* other = nullptr;
        if (c.place == Case::kInAnotherWindow) {
            other = show_in_window(split_widget);
            ASSERT_NE(other, nullptr) << c.name;
        } else {
            gtk_fixed_put(GTK_FIXED(c.place == Case::kInTheCover ? cover : stage.content), split_widget, 0, 0);
        }
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        settle();
        focus_window(other != nullptr ? other : stage.window.window());
        settle();

        press_key(GDK_KEY_Left, kAlt);
        EXPECT_TRUE(iterate_until([&] { return backs.count() >= c.backs; })) << c.name;
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(backs.count(), c.backs) << c.name;

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        if (other != nullptr) close_window(other);
        g_object_unref(cover);
    }
}

// The back button of a visible widget in the header bar, or null.
GtkWidget* back_button_shown(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget) && gtk_button_get_icon_name(GTK_BUTTON(widget)) &&
        std::string_view(gtk_button_get_icon_name(GTK_BUTTON(widget))) == "go-previous-symbolic")
        return widget;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* back = back_button_shown(child)) return back;
    return nullptr;
}

// A folded split puts its back button in the header bar, which a cover
// over the content leaves in view. A click on it goes back in the split
// shown, but not in one the cover hides: the cover would close onto
// another page than the one it opened over.
TEST_F(Containers, HeaderBackButtonGoesBackOnlyInTheSplitShown) {
    struct Case {
        const char* name;
        bool cover_shown;
        bool split_in_the_cover;
        int backs;
    };
    const Case cases[] = {
        {"no cover", false, false, 1},
        {"a cover over the split", true, false, 0},
        {"the split inside the cover", true, true, 1},
    };
    for (const Case& c : cases) {
        const BackCount backs;

        CoverStage stage(400, 400, true);
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        const vesk_core::ViewRef split = stage.toolkit->create_view("vesk.nav", std::any(vesk_core::NavProps{}), 71);
        GtkWidget* split_widget = widget_of(split);
        gtk_widget_set_size_request(split_widget, 400, 300);
        gtk_fixed_put(GTK_FIXED(c.split_in_the_cover ? cover : stage.content), split_widget, 0, 0);
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        settle();
        update_nav(split_widget, std::any(vesk_core::NavUpdate{vesk_core::NavUpdate::AwayFromDefault{true}}));
        settle();
        GtkWidget* back = back_button_shown(GTK_WIDGET(stage.window.window()));
        ASSERT_NE(back, nullptr) << c.name;

        EXPECT_TRUE(click(back)) << c.name;
        EXPECT_TRUE(iterate_until([&] { return backs.count() >= c.backs; })) << c.name;
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(backs.count(), c.backs) << c.name;

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        g_object_unref(cover);
    }
}

// The mouse's back button over a split goes back in it, but not while a
// cover hides the split: a half-height sheet leaves the page above it in
// view, and a press there would change the page the sheet closes onto.
TEST_F(Containers, MouseBackButtonGoesBackOnlyInTheSplitShown) {
    struct Case {
        const char* name;
        bool cover_shown;
        bool half_height;
        bool split_in_the_cover;
        int backs;
    };
    const Case cases[] = {
        {"no cover", false, false, false, 1},
        {"above a half-height cover", true, true, false, 0},
        {"the split inside the cover", true, false, true, 1},
    };
    for (const Case& c : cases) {
        const BackCount backs;
        CoverStage stage(400, 400);
        vesk_core::CoverProps props;
        props.half_height = c.half_height ? 1 : 0;
        GtkWidget* cover = sunk(build_cover(std::any(props), 70));
        const vesk_core::ViewRef split = stage.toolkit->create_view("vesk.nav", std::any(vesk_core::NavProps{}), 71);
        GtkWidget* split_widget = widget_of(split);
        gtk_widget_set_size_request(split_widget, 400, 400);
        gtk_fixed_put(GTK_FIXED(c.split_in_the_cover ? cover : stage.content), split_widget, 0, 0);
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        settle();

        EXPECT_TRUE(click(split_widget, 8, 200, 50)) << c.name;
        EXPECT_TRUE(iterate_until([&] { return backs.count() >= c.backs; })) << c.name;
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(backs.count(), c.backs) << c.name;

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        g_object_unref(cover);
    }
}

// A page stack keeps its page while a cover hides it, even when the
// keyboard focus stayed in the page under the cover: Alt+Left and the Back
// key leave it where it is. Without a cover they go back as usual.
TEST_F(Containers, APageStackUnderACoverKeepsItsPageOnBackKeys) {
    struct Case {
        const char* name;
        bool cover_shown;
        unsigned long keysym;
        unsigned modifiers;
        bool goes_back;
    };
    const Case cases[] = {
        {"Alt+Left, no cover", false, GDK_KEY_Left, kAlt, true},
        {"Alt+Left under a cover", true, GDK_KEY_Left, kAlt, false},
        {"Back under a cover", true, GDK_KEY_Back, kNoModifier, false},
    };
    for (const Case& c : cases) {
        log.events.clear();
        CoverStage stage(400, 400);
        vesk_core::NavProps props;
        props.style = 1;
        const vesk_core::ViewRef nav = stage.toolkit->create_view("vesk.nav", std::any(props), 60);
        GtkWidget* stack = widget_of(nav);
        std::vector<vesk_core::ViewRef> pages;
        for (std::uint64_t i = 0; i < 3; ++i) {
            pages.push_back(stage.toolkit->create_view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 61 + i));
            stage.toolkit->attach_view(nav, pages.back(), i);
        }
        gtk_widget_set_size_request(stack, 400, 400);
        gtk_fixed_put(GTK_FIXED(stage.content), stack, 0, 0);
        GtkWidget* button = gtk_button_new_with_label("in the page");
        gtk_widget_set_parent(button, widget_of(pages.back()));
        settle();
        focus_window(stage.window.window());
        gtk_widget_grab_focus(button);
        settle();
        ASSERT_TRUE(gtk_widget_has_focus(button)) << c.name;
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        settle();
        GtkWidget* shown = adw_leaflet_get_visible_child(ADW_LEAFLET(stack));

        press_key(c.keysym, c.modifiers);
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(log.of_kind<vesk_core::event::BackRequested>().size(), c.goes_back ? 1u : 0u) << c.name;
        EXPECT_EQ(adw_leaflet_get_visible_child(ADW_LEAFLET(stack)) != shown, c.goes_back) << c.name;

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        g_object_unref(cover);
    }
}

// A page's back button in its header bar, or the mouse's back button over
// the page, goes back in the page stack, but not while a cover hides the
// stack: above a half-height cover the page's top stays in view, and the
// page under the cover would change.
TEST_F(Containers, APageStackUnderACoverKeepsItsPageOnBackButtons) {
    struct Case {
        const char* name;
        bool cover_shown;
        bool mouse_back;  // else the page's own back button
        bool goes_back;
    };
    const Case cases[] = {
        {"the page's button, no cover", false, false, true},
        {"the page's button above a half-height cover", true, false, false},
        {"the mouse's back button, no cover", false, true, true},
        {"the mouse's back button above a half-height cover", true, true, false},
    };
    for (const Case& c : cases) {
        log.events.clear();
        CoverStage stage(400, 400);
        vesk_core::NavProps props;
        props.style = 1;
        const vesk_core::ViewRef nav = stage.toolkit->create_view("vesk.nav", std::any(props), 60);
        GtkWidget* stack = widget_of(nav);
        std::vector<vesk_core::ViewRef> pages;
        for (std::uint64_t i = 0; i < 2; ++i) {
            pages.push_back(stage.toolkit->create_view("vesk.nav_page", vesk_core::NavPageProps{.title = "Page", .column = 2}, 61 + i));
            stage.toolkit->attach_view(nav, pages.back(), i);
        }
        gtk_widget_set_size_request(stack, 400, 400);
        gtk_fixed_put(GTK_FIXED(stage.content), stack, 0, 0);
        vesk_core::CoverProps half;
        half.half_height = 1;
        GtkWidget* cover = sunk(build_cover(std::any(half), 70));
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        settle();
        GtkWidget* shown = adw_leaflet_get_visible_child(ADW_LEAFLET(stack));
        GtkWidget* back = back_button_shown(shown);
        ASSERT_NE(back, nullptr) << c.name;

        EXPECT_TRUE(c.mouse_back ? click(shown, 8, 200, 100) : click(back)) << c.name;
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(log.of_kind<vesk_core::event::BackRequested>().size(), c.goes_back ? 1u : 0u) << c.name;
        EXPECT_EQ(adw_leaflet_get_visible_child(ADW_LEAFLET(stack)) != shown, c.goes_back) << c.name;

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        g_object_unref(cover);
    }
}

// While a cover is up, the keys typed go to it and not to the page it
// hides, whatever had the focus there; once it goes, the focus is back
// where it was before.
TEST_F(Containers, KeysUnderAShownCoverReachOnlyTheCover) {
    struct Case {
        const char* name;
        bool cover_has_field;
        std::function<void()> input;
    };
    const Case cases[] = {
        {"typing", true, [] { type_text("ab"); }},
        {"Space", true, [] { press_key(GDK_KEY_space); }},
        {"Return", true, [] { press_key(GDK_KEY_Return); }},
        {"Tab walking the window", true, [] { for (int i = 0; i < 6; ++i) press_key(GDK_KEY_Tab); }},
        {"typing, nothing to focus in the cover", false, [] { type_text("ab"); }},
        {"Tab, nothing to focus in the cover", false, [] { for (int i = 0; i < 6; ++i) press_key(GDK_KEY_Tab); }},
    };
    // An entry's focus is on the text inside it.
    const auto holds_focus = [](GtkWidget* widget) {
        GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(widget));
        return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
    };
    for (const Case& c : cases) {
        CoverStage stage(400, 400);
        const auto [page, field, button] = stage.page_with_button("hidden");
        int clicks = 0;
        g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](int* n) { ++*n; }), &clicks);
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        GtkWidget* cover_field = gtk_entry_new();
        if (c.cover_has_field) gtk_fixed_put(GTK_FIXED(cover), cover_field, 0, 0);
        settle();
        focus_window(stage.window.window());
        // The focus under the cover is the one the keys could reach.
        for (GtkWidget* under : {field, button}) {
            gtk_widget_grab_focus(under);
            settle();
            ASSERT_TRUE(holds_focus(under)) << c.name;
            update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
            settle();
            c.input();
            iterate_for(std::chrono::milliseconds(30));
            GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(cover));
            EXPECT_TRUE(focus == nullptr || focus == cover || gtk_widget_is_ancestor(focus, cover)) << c.name;
            EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "") << c.name;
            EXPECT_EQ(clicks, 0) << c.name;

            update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
            settle();
            EXPECT_TRUE(holds_focus(under)) << c.name;
        }
        // Without the cover the page takes the keys again.
        gtk_widget_grab_focus(field);
        type_text("ab");
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "ab") << c.name;
        if (!c.cover_has_field) g_object_ref_sink(cover_field), g_object_unref(cover_field);
        g_object_unref(cover);
    }
}

// A screen reader walking the window reads only the topmost cover: the page
// and the covers beneath it are hidden from it while the cover is up, and
// come back as the covers go, but for a page its own node hides (a cover
// not shown is hidden as any widget out of view is). The accessible state
// is only readable through GTK's test context, which a child process with
// GTK_A11Y=test gets.
TEST(CoverReaders, ContentUnderAShownCoverIsHiddenFromScreenReaders) {
    Child child({VESK_GTK_CHILD, "cover-readers"}, {{"GTK_A11Y", "test"}}, {});
    const std::vector<std::string> lines = child.all_lines();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "HIDDEN none shown hidden hidden",
                         "HIDDEN lower-shown hidden hidden shown",
                         "HIDDEN upper-shown hidden hidden hidden",
                         "HIDDEN upper-dismissed hidden hidden shown",
                         "HIDDEN lower-dismissed shown hidden hidden",
                     }));
}

// A cover over a cover takes the focus from the lower one and gives it back
// when it goes; a cover dropped while shown gives the page its focus back.
TEST_F(Containers, FocusWalksBackDownTheCovers) {
    CoverStage stage(400, 400);
    GtkWidget* field = gtk_entry_new();
    gtk_fixed_put(GTK_FIXED(stage.content), field, 0, 0);
    GtkWidget* below = sunk(build_cover(std::any(vesk_core::CoverProps{}), 80));
    GtkWidget* above = sunk(build_cover(std::any(vesk_core::CoverProps{}), 81));
    GtkWidget* below_field = gtk_entry_new();
    GtkWidget* above_field = gtk_entry_new();
    gtk_fixed_put(GTK_FIXED(below), below_field, 0, 0);
    gtk_fixed_put(GTK_FIXED(above), above_field, 0, 0);
    settle();
    focus_window(stage.window.window());
    gtk_widget_grab_focus(field);
    settle();
    const auto holder = [&] {
        GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(field));
        for (GtkWidget* w : {field, below_field, above_field})
            if (focus != nullptr && (focus == w || gtk_widget_is_ancestor(focus, w))) return w;
        return static_cast<GtkWidget*>(nullptr);
    };
    const auto present = [&](GtkWidget* cover) {
        update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
    };
    const auto dismiss = [&](GtkWidget* cover) {
        update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        GtkWidget* focus;
    };
    const Step steps[] = {
        {"the lower cover opens", [&] { present(below); }, below_field},
        {"the upper cover opens", [&] { present(above); }, above_field},
        {"Tab stays in the upper cover", [] { for (int i = 0; i < 6; ++i) press_key(GDK_KEY_Tab); }, above_field},
        {"the upper cover goes", [&] { dismiss(above); }, below_field},
        {"the lower cover goes", [&] { dismiss(below); }, field},
        {"a cover opens again", [&] { present(below); }, below_field},
        {"it is dropped while shown",
         [&] {
             const vesk_core::ViewRef view = GtkView::retain(below);
             g_object_unref(below);
             stage.toolkit->remove_view(view);
             below = nullptr;
             gtk_widget_grab_focus(field);
         },
         field},
    };
    for (const Step& step : steps) {
        step.act();
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(holder(), step.focus) << step.name;
    }
    g_object_unref(above);
}

// The header bar stays in view and in reach of Tab above a cover. A cover
// shown again (its content replaced) while the focus is up there still gives
// the focus back, when it goes, to the control it first opened over.
TEST_F(Containers, ACoverShownAgainKeepsWhatItOpenedOver) {
    CoverStage stage(400, 400, true);
    GtkWidget* header = gtk_widget_get_first_child(gtk_widget_get_parent(stage.content));
    ASSERT_TRUE(ADW_IS_HEADER_BAR(header));
    GtkWidget* header_button = gtk_button_new_with_label("in the header");
    adw_header_bar_pack_start(ADW_HEADER_BAR(header), header_button);
    const auto [page, field, opener] = stage.page_with_button("opens the cover");
    GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
    gtk_fixed_put(GTK_FIXED(cover), gtk_entry_new(), 0, 0);
    settle();
    focus_window(stage.window.window());
    gtk_widget_grab_focus(opener);
    settle();
    const auto present = [&] { update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}})); };
    present();
    iterate_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(gtk_widget_grab_focus(header_button));
    present();
    iterate_for(std::chrono::milliseconds(30));
    update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    iterate_for(std::chrono::milliseconds(30));
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(stage.window.window())), opener);
    g_object_unref(cover);
}

// A cover dropped while shown (its page or row went) gives the focus back
// as a dismissal does: to the control it opened over, or, when that went
// with it, into what it lay over, never to nothing. Under another cover it
// leaves the focus in that one.
TEST_F(Containers, ACoverDroppedWhileShownGivesTheFocusBack) {
    struct Case {
        const char* name;
        bool opener_goes;
        bool under_another;
    };
    const Case cases[] = {
        {"the control it opened over stays", false, false},
        {"that control went with it", true, false},
        {"a cover over it stays", false, true},
    };
    for (const Case& c : cases) {
        CoverStage stage(400, 400);
        const auto [page, field, opener] = stage.page_with_button("opens the cover");
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        GtkWidget* cover_field = gtk_entry_new();
        gtk_fixed_put(GTK_FIXED(cover), cover_field, 0, 0);
        settle();
        focus_window(stage.window.window());
        gtk_widget_grab_focus(opener);
        settle();
        update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        iterate_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(gtk_widget_is_ancestor(gtk_root_get_focus(gtk_widget_get_root(cover)), cover_field)) << c.name;

        GtkWidget* above = sunk(build_cover(std::any(vesk_core::CoverProps{}), 71));
        GtkWidget* above_field = gtk_entry_new();
        gtk_fixed_put(GTK_FIXED(above), above_field, 0, 0);
        if (c.under_another) update_cover(*stage.toolkit, above, std::any(CoverUpdate{CoverUpdate::Present{}}));
        iterate_for(std::chrono::milliseconds(30));
        if (c.opener_goes) gtk_box_remove(GTK_BOX(page), opener);
        {
            const vesk_core::ViewRef view = GtkView::retain(cover);
            g_object_unref(cover);
            stage.toolkit->remove_view(view);
        }
        iterate_for(std::chrono::milliseconds(30));
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(stage.window.window()));
        if (c.under_another) {
            EXPECT_TRUE(focus != nullptr && gtk_widget_is_ancestor(focus, above_field)) << c.name;
            update_cover(*stage.toolkit, above, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        } else if (c.opener_goes) {
            EXPECT_TRUE(focus != nullptr && gtk_widget_is_ancestor(focus, page)) << c.name;
        } else {
            EXPECT_EQ(focus, opener) << c.name;
        }
        g_object_unref(above);
    }
}

// A cover opened from inside another's content remembers a control there
// as the place to give the focus back to. When the outer cover goes first
// (its content closing it, or the application clearing its key) and the
// inner one goes with that content, the focus goes back to where it was
// before the outer one opened, not to nothing.
TEST_F(Containers, ACoverOpenedFromAnotherGivesTheFocusBackBelowBoth) {
    struct Case {
        const char* name;
        bool outer_goes_first;
        GtkWidget* (*focus_after_inner)(GtkWidget* opener, GtkWidget* inner_opener);  // once the inner one went
    };
    const Case cases[] = {
        {"the inner cover goes first", false, [](GtkWidget*, GtkWidget* inner_opener) { return inner_opener; }},
        {"the outer cover goes while the inner one is up", true, [](GtkWidget* opener, GtkWidget*) { return opener; }},
    };
    for (const Case& c : cases) {
        CoverStage stage(400, 400);
        const auto [page, field, opener] = stage.page_with_button("opens the outer cover");
        GtkWidget* outer = sunk(build_cover(std::any(vesk_core::CoverProps{}), 70));
        GtkWidget* inner_opener = gtk_button_new_with_label("opens the inner cover");
        gtk_fixed_put(GTK_FIXED(outer), inner_opener, 0, 0);
        GtkWidget* inner = sunk(build_cover(std::any(vesk_core::CoverProps{}), 71));
        gtk_fixed_put(GTK_FIXED(inner), gtk_entry_new(), 0, 0);
        settle();
        focus_window(stage.window.window());
        gtk_widget_grab_focus(opener);
        settle();
        update_cover(*stage.toolkit, outer, std::any(CoverUpdate{CoverUpdate::Present{}}));
        iterate_for(std::chrono::milliseconds(30));
        ASSERT_TRUE(gtk_widget_grab_focus(inner_opener)) << c.name;
        update_cover(*stage.toolkit, inner, std::any(CoverUpdate{CoverUpdate::Present{}}));
        iterate_for(std::chrono::milliseconds(30));

        if (c.outer_goes_first) {
            update_cover(*stage.toolkit, outer, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
            iterate_for(std::chrono::milliseconds(30));
            // The inner cover's node lay in the outer one's content, which
            // goes once the dismissal is confirmed.
            const vesk_core::ViewRef view = GtkView::retain(inner);
            g_object_unref(inner);
            inner = nullptr;
            stage.toolkit->remove_view(view);
        } else {
            update_cover(*stage.toolkit, inner, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        }
        iterate_for(std::chrono::milliseconds(30));
        EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(stage.window.window())), c.focus_after_inner(opener, inner_opener))
            << c.name;
        if (!c.outer_goes_first) {
            update_cover(*stage.toolkit, outer, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
            iterate_for(std::chrono::milliseconds(30));
            EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(stage.window.window())), opener) << c.name;
        }
        if (inner) g_object_unref(inner);
        g_object_unref(outer);
    }
}

// F9 shows or hides the sidebar of the split shown: the split under no
// cover or one inside the cover shown. A split a cover hides keeps its
// sidebar as it was, as it keeps its page on Alt+Left: the sidebar flipped
// unseen, and the cover closed onto a split laid out otherwise.
TEST_F(Containers, F9TogglesOnlyTheSidebarShown) {
    struct Case {
        const char* name;
        bool cover_shown;
        bool split_in_the_cover;
        bool flips;
    };
    const Case cases[] = {
        {"no cover", false, false, true},
        {"a cover over the split", true, false, false},
        {"the split inside the cover", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverStage stage(1000, 400);
        GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 72));
        const vesk_core::ViewRef split = stage.toolkit->create_view("vesk.nav", std::any(vesk_core::NavProps{}), 73);
        GtkWidget* split_widget = widget_of(split);
        gtk_widget_set_size_request(split_widget, 1000, 400);
        gtk_fixed_put(GTK_FIXED(c.split_in_the_cover ? cover : stage.content), split_widget, 0, 0);
        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
        ASSERT_TRUE(iterate_until([&] { return gtk_widget_get_width(split_widget) == 1000; }));
        settle();
        focus_window(stage.window.window());
        settle();
        GtkWidget* sidebar = gtk_paned_get_start_child(GTK_PANED(gtk_widget_get_first_child(split_widget)));
        ASSERT_TRUE(gtk_widget_get_visible(sidebar));

        press_key(GDK_KEY_F9);
        if (c.flips) {
            EXPECT_TRUE(iterate_until([&] { return !gtk_widget_get_visible(sidebar); }));
        } else {
            iterate_for(std::chrono::milliseconds(30));
            EXPECT_TRUE(gtk_widget_get_visible(sidebar));
        }

        if (c.cover_shown) update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
        g_object_unref(cover);
    }
}

// A cover whose node goes while it is shown (its page went) leaves the
// overlays over the window: the window's resizes and Escape walk them, and
// the widget is gone once the tree drops it.
TEST_F(Containers, CoverRemovedWhileShownLeavesTheOverlays) {
    CoverStage stage(320, 400);
    std::unique_ptr<GtkToolkit>& toolkit = stage.toolkit;

    GtkWidget* below = sunk(build_cover(std::any(vesk_core::CoverProps{}), 80));
    GtkWidget* above = sunk(build_cover(std::any(vesk_core::CoverProps{}), 81));
    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Present{}}));
    update_cover(*toolkit, above, std::any(CoverUpdate{CoverUpdate::Present{}}));
    const auto overlays = [] { return *detail::toolkit_state().overlay_stack.borrow(); };
    ASSERT_EQ(overlays().size(), 2u);

    GWeakRef gone;
    g_weak_ref_init(&gone, above);
    {
        const vesk_core::ViewRef view = GtkView::retain(above);
        g_object_unref(above);
        toolkit->remove_view(view);
    }
    EXPECT_EQ(g_weak_ref_get(&gone), nullptr);
    g_weak_ref_clear(&gone);
    const std::vector<std::pair<GtkWidget*, std::uint64_t>> expected{{below, 80}};
    EXPECT_EQ(overlays(), expected);

    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    EXPECT_TRUE(overlays().empty());
    g_object_unref(below);
}

// Escape over the window goes to the topmost cover shown (a sheet over a
// sheet closes the upper one first) and stops there; once no cover is
// shown it passes on to the window's content.
TEST_F(Containers, EscapeAsksTheTopmostShownCoverToGo) {
    CoverStage stage(320, 400);
    std::unique_ptr<GtkToolkit>& toolkit = stage.toolkit;

    GtkWidget* below = sunk(build_cover(std::any(vesk_core::CoverProps{}), 90));
    vesk_core::CoverProps half;
    half.half_height = 1;
    GtkWidget* above = sunk(build_cover(std::any(half), 91));
    const auto escape = [&] {
        log.events.clear();
        const Propagation taken = detail::escape_handling(GDK_KEY_Escape);
        const auto backs = log.of_kind<vesk_core::event::BackRequested>();
        return std::pair{taken, backs.empty() ? std::uint64_t{0} : backs.back().node};
    };
    using Outcome = std::pair<Propagation, std::uint64_t>;

    EXPECT_EQ(escape(), (Outcome{Propagation::Proceed, 0}));
    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Present{}}));
    update_cover(*toolkit, above, std::any(CoverUpdate{CoverUpdate::Present{}}));
    EXPECT_EQ(escape(), (Outcome{Propagation::Stop, 91}));
    log.events.clear();
    EXPECT_EQ(detail::escape_handling(GDK_KEY_Return), Propagation::Proceed);
    EXPECT_TRUE(log.events.empty());

    update_cover(*toolkit, above, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    EXPECT_EQ(escape(), (Outcome{Propagation::Stop, 90}));
    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    EXPECT_EQ(escape(), (Outcome{Propagation::Proceed, 0}));
    // Shown again, it takes Escape again.
    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Present{}}));
    EXPECT_EQ(escape(), (Outcome{Propagation::Stop, 90}));
    update_cover(*toolkit, below, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    g_object_unref(above);
    g_object_unref(below);
}

// Escape while a field in the cover has an input-method sequence open
// cancels the sequence and leaves the cover shown; the window saw the key
// first and closed the cover, with the half-typed text in it, instead.
TEST_F(Containers, EscapeCancelsAnOpenSequenceBeforeItClosesTheCover) {
    CoverStage stage(320, 400);
    GtkWindow* window = stage.window.window();
    detail::add_key_handler(GTK_WIDGET(window), GTK_PHASE_CAPTURE, [](guint keyval, GdkModifierType) {
        return detail::escape_handling(keyval) == Propagation::Stop;
    });
    GtkWidget* cover = sunk(build_cover(std::any(vesk_core::CoverProps{}), 92));
    GtkWidget* entry = gtk_entry_new();
    gtk_fixed_put(GTK_FIXED(cover), entry, 0, 0);
    update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Present{}}));
    settle();
    focus_window(window);
    gtk_widget_grab_focus(entry);
    settle();
    press_key(GDK_KEY_u, kControl | kShift);
    type_text("e9");
    settle();
    ASSERT_TRUE(preedit_open(entry));
    log.events.clear();

    press_key(GDK_KEY_Escape);
    settle();
    EXPECT_TRUE(log.of_kind<vesk_core::event::BackRequested>().empty()) << "the cover was asked to go";
    EXPECT_FALSE(preedit_open(entry)) << "the sequence stayed open";
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "");

    press_key(GDK_KEY_Escape);
    settle();
    const auto backs = log.of_kind<vesk_core::event::BackRequested>();
    ASSERT_EQ(backs.size(), 1u) << "with no sequence open, Escape asks the cover to go";
    EXPECT_EQ(backs[0].node, 92u);
    update_cover(*stage.toolkit, cover, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    g_object_unref(cover);
}

// Escape held over covers shown one over another: the keyboard repeats the
// press until the key is let go. The press asks the top cover to go; its
// repeats ask nothing more and go nowhere else (the page under the covers
// would go back on them), and the next press after the release counts.
TEST_F(Containers, EscapeHeldAsksOneCoverToGo) {
    CoverStage stage(320, 400);
    GtkWindow* window = stage.window.window();
    detail::add_escape_keys(window);
    int reached_content = 0;
    detail::add_key_handler(stage.content, GTK_PHASE_BUBBLE, [&](guint keyval, GdkModifierType) {
        if (keyval == GDK_KEY_Escape) ++reached_content;
        return false;
    });
    GtkWidget* below = sunk(build_cover(std::any(vesk_core::CoverProps{}), 93));
    GtkWidget* above = sunk(build_cover(std::any(vesk_core::CoverProps{}), 94));
    update_cover(*stage.toolkit, below, std::any(CoverUpdate{CoverUpdate::Present{}}));
    update_cover(*stage.toolkit, above, std::any(CoverUpdate{CoverUpdate::Present{}}));
    settle();
    focus_window(window);
    GtkWidget* focus = gtk_button_new_with_label("focus");
    gtk_fixed_put(GTK_FIXED(stage.content), focus, 0, 0);
    settle();
    log.events.clear();
    const auto backs = [&] {
        std::vector<std::uint64_t> nodes;
        for (const auto& r : log.of_kind<vesk_core::event::BackRequested>()) nodes.push_back(r.node);
        return nodes;
    };

    constexpr int kRepeats = 4;
    const int presses = hold_key(window, GDK_KEY_Escape, kRepeats, [&] {
        ASSERT_EQ(backs(), std::vector<std::uint64_t>{94}) << "the press reached no cover";
        // The cover goes as its node asks, while the key is still held.
        update_cover(*stage.toolkit, above, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    });
    ASSERT_GT(presses, kRepeats) << "the server sent no repeats";
    EXPECT_EQ(backs(), std::vector<std::uint64_t>{94}) << "the repeats asked covers to go";
    EXPECT_EQ(reached_content, 0) << "the repeats went past the covers";

    press_key(GDK_KEY_Escape);
    EXPECT_EQ(backs(), (std::vector<std::uint64_t>{94, 93})) << "a new press counts";

    // With no cover shown, a held Escape is the content's, repeats and all.
    update_cover(*stage.toolkit, below, std::any(CoverUpdate{CoverUpdate::Dismiss{}}));
    gtk_widget_grab_focus(focus);
    reached_content = 0;
    EXPECT_EQ(hold_key(window, GDK_KEY_Escape, kRepeats), reached_content);
    EXPECT_GT(reached_content, kRepeats);
    g_object_unref(above);
    g_object_unref(below);
}

}  // namespace
}  // namespace vesk_toolkit_gtk
