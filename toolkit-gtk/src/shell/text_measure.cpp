// Toolkit::measure_text: text measured without a widget, with the font
// rules of drawing-command playback, so a measured label and a drawn one
// agree.
#include <memory>
#include <string>
#include <unordered_map>

#include <pango/pangocairo.h>

#include "vesk/toolkit_gtk/gtk_toolkit.h"
#include "vesk/toolkit_gtk/shell/draw_player.h"

namespace vesk_toolkit_gtk {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// One Pango context per thread on the default PangoCairo font map.
PangoContext* measuring_context() {
    thread_local std::unique_ptr<PangoContext, ObjectUnref> context(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
    return context.get();
}

// The cap height depends only on the font: kept per description text.
// Cleared when it grows past kCapHeights, which a map's few label fonts
// never reach.
constexpr std::size_t kCapHeights = 256;

double cap_height_of(PangoContext* context, const PangoFontDescription* description) {
    thread_local std::unordered_map<std::string, double> cache;
    char* key_text = pango_font_description_to_string(description);
    std::string key(key_text);
    g_free(key_text);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, "H", 1);
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    const double cap = (pango_layout_get_baseline(layout) - ink.y) / 1024.0;
    g_object_unref(layout);
    if (cache.size() >= kCapHeights) cache.clear();
    cache.emplace(std::move(key), cap);
    return cap;
}

}  // namespace

std::optional<vesk_core::TextMetrics> GtkToolkit::measure_text(std::string_view text,
                                                                const vesk_core::FontDescription& font,
                                                                double size) {
    PangoContext* context = measuring_context();
    if (context == nullptr) return std::nullopt;
    // FreeType sizes no font past kLargestTextSize, and cairo then keeps the
    // font's face in error, so that the face's text stops drawing at every
    // size in the whole program: a larger text is measured at the largest
    // size and scaled, as outlines scale.
    const double factor = size > kLargestTextSize ? size / kLargestTextSize : 1.0;
    // The style byte's 1 is italic.
    PangoFontDescription* description =
        font_description_from(font.family, font.weight, font.style == 1, size / factor);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    set_layout_text(layout, text);
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const double unit = factor / 1024.0;
    vesk_core::TextMetrics metrics;
    metrics.ink = {ink.x * unit, ink.y * unit, ink.width * unit, ink.height * unit};
    metrics.width = logical.width * unit;
    metrics.height = logical.height * unit;
    metrics.baseline = pango_layout_get_baseline(layout) * unit;
    metrics.cap_height = cap_height_of(context, description) * factor;
    g_object_unref(layout);
    pango_font_description_free(description);
    return metrics;
}

}  // namespace vesk_toolkit_gtk
