/*
 * Makes two text measurers: one estimates from the text and size and ignores the font, the other
 * passes family, size, weight and italic flag to the core's measuring.
 */
#include "vesk/piece_map_canvas/render/render_context.h"

#include "vesk/core/text_measure.h"

namespace vesk_piece_map_canvas {

TextMeasurer estimating_measurer() {
    return [](std::string_view text, double size, const FontSpec&) {
        return vesk_core::estimate_text_metrics(text, size);
    };
}

TextMeasurer backend_measurer() {
    return [](std::string_view text, double size, const FontSpec& font) {
        vesk_core::MeasureFont measure{font.family, size, font.weight, static_cast<std::uint8_t>(font.italic ? 1 : 0)};
        return vesk_core::measure_text(text, measure);
    };
}

}  // namespace vesk_piece_map_canvas
