/*
 * Describes a progress ring as a draw list holding one stroked arc.
 */
#include "vesk/pieces/structure/row_effects.h"

#include <algorithm>

namespace vesk_pieces {

DrawItems progress_ring_items(double width, double height, double progress,
                              const std::optional<vesk_core::ThemeColor>& tint) {
    // NaN is caught first because std::clamp would let it through. A progress of 0.25 gives a
    // sweep of 90 degrees.
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    vesk_spec::Arc arc;
    arc.start = -90;
    arc.sweep = clamped * 360;
    arc.x = 1;
    arc.y = 1;
    // The inset of 1 on each side leaves room for half the stroke's width of 2, and fmax keeps
    // tiny sizes from going negative.
    arc.width = std::fmax(width - 2, 0);
    arc.height = std::fmax(height - 2, 0);
    vesk_spec::Stroke stroke;
    stroke.shape = arc;
    stroke.style.width = 2.0;
    stroke.paint = tint.value_or(vesk_core::ThemeColor::role(0));
    DrawItems items;
    items.push_back(std::move(stroke));
    return items;
}

}  // namespace vesk_pieces
