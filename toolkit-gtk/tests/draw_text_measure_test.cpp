// measure_text: the font rules of playback, answered in device units as
// Pango measures the same layout.
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include "vesk/toolkit_gtk/gtk_toolkit.h"

namespace vesk_toolkit_gtk {
namespace {

struct PangoAnswer {
    PangoRectangle ink, logical;
    int baseline;
};

PangoAnswer pango_measure(const char* text, const char* family, PangoWeight weight, PangoStyle style, double size) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, family);
    pango_font_description_set_weight(d, weight);
    pango_font_description_set_style(d, style);
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text, -1);
    PangoAnswer answer;
    pango_layout_get_extents(layout, &answer.ink, &answer.logical);
    answer.baseline = pango_layout_get_baseline(layout);
    g_object_unref(layout);
    g_object_unref(context);
    return answer;
}

TEST(MeasureText, EqualsPangosOwnExtentsForTheSameFont) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    struct Case {
        const char* text;
        double weight;
        std::uint8_t style;
        PangoWeight pango_weight;
        PangoStyle pango_style;
        double size;
    };
    const std::vector<Case> cases = {
        {"Lisbon, 12°C", 400, 0, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL, 15},
        {"Hxg", 700, 1, PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC, 22.5},
        {"thin", 100, 0, PANGO_WEIGHT_ULTRALIGHT, PANGO_STYLE_NORMAL, 11},  // 100 is ultralight
        {"", 0, 0, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vesk_core::FontDescription font{"DejaVu Sans", c.weight, c.style};
        for (int round = 0; round < 2; ++round) {  // the second answer comes from the cached cap height
            const auto metrics = toolkit->measure_text(c.text, font, c.size);
            ASSERT_TRUE(metrics.has_value());
            const PangoAnswer p = pango_measure(c.text, "DejaVu Sans", c.pango_weight, c.pango_style, c.size);
            EXPECT_EQ(metrics->ink, (vesk_core::Rect{p.ink.x / 1024.0, p.ink.y / 1024.0, p.ink.width / 1024.0,
                                                     p.ink.height / 1024.0}));
            EXPECT_EQ(metrics->width, p.logical.width / 1024.0);
            EXPECT_EQ(metrics->height, p.logical.height / 1024.0);
            EXPECT_EQ(metrics->baseline, p.baseline / 1024.0);
            const PangoAnswer h = pango_measure("H", "DejaVu Sans", c.pango_weight, c.pango_style, c.size);
            EXPECT_EQ(metrics->cap_height, (h.baseline - h.ink.y) / 1024.0);
            EXPECT_GT(metrics->cap_height, 0);
        }
    }
}

// Text that is no valid UTF-8 (a Latin-1 name read as bytes) is drawn with
// each broken sequence shown as U+FFFD, quietly; measured, it answers the
// size of what is drawn and leaves no Pango warning on the terminal.
TEST(MeasureText, BrokenUtf8MeasuresAsItIsDrawnWithoutWarnings) {
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    // Pango's warnings go through GLib's default writer to standard error.
    ::testing::internal::CaptureStderr();
    struct Case {
        const char* text;
        const char* drawn;
    };
    const std::vector<Case> cases = {
        {"Caf\xe9 12", "Caf\xef\xbf\xbd 12"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"Z\xc3", "Z\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        vesk_core::FontDescription font{"DejaVu Sans", 400, 0};
        const auto metrics = toolkit->measure_text(c.text, font, 15);
        EXPECT_TRUE(metrics.has_value());
        if (!metrics) break;
        const PangoAnswer p = pango_measure(c.drawn, "DejaVu Sans", PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL, 15);
        EXPECT_EQ(metrics->width, p.logical.width / 1024.0);
        EXPECT_EQ(metrics->ink.width, p.ink.width / 1024.0);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vesk_toolkit_gtk

namespace vesk_toolkit_gtk {
namespace {

// Draws "Ag" at `size` pixels onto a small image; the context's status.
cairo_status_t draw_status(double size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, "DejaVu Sans");
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(layout, "Ag", -1);
    pango_cairo_show_layout(cr, layout);
    const cairo_status_t status = cairo_status(cr);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return status;
}

TEST(MeasureText, SizesPastWhatFreeTypeSizesScaleTheLargestAndLeaveTheFontDrawable) {
    // FreeType refuses a size past 65535 pixels per em, and cairo then
    // keeps the font's face in error: text of that face already drawn at an
    // ordinary size stopped drawing in the whole program.
    auto toolkit = GtkToolkit::create_with(vesk_spec::RendererRegistry::build({}));
    const vesk_core::FontDescription font{"DejaVu Sans", 400, 0};
    ASSERT_EQ(draw_status(13), CAIRO_STATUS_SUCCESS);
    const auto largest = toolkit->measure_text("Hxg", font, 65535);
    ASSERT_TRUE(largest.has_value());
    for (const double factor : {2.0, 1e3}) {
        SCOPED_TRACE(factor);
        const auto metrics = toolkit->measure_text("Hxg", font, 65535 * factor);
        ASSERT_TRUE(metrics.has_value());
        EXPECT_EQ(metrics->width, largest->width * factor);
        EXPECT_EQ(metrics->height, largest->height * factor);
        EXPECT_EQ(metrics->baseline, largest->baseline * factor);
        EXPECT_EQ(metrics->cap_height, largest->cap_height * factor);
        EXPECT_EQ(metrics->ink, (vesk_core::Rect{largest->ink.x * factor, largest->ink.y * factor,
                                                 largest->ink.width * factor, largest->ink.height * factor}));
        EXPECT_EQ(draw_status(13), CAIRO_STATUS_SUCCESS);
    }
}

}  // namespace
}  // namespace vesk_toolkit_gtk
