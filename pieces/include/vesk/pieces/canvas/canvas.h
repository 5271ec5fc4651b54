#pragma once
// Canvas: a "vesk.canvas" node whose drawing a draw operation makes from
// the node's size and whatever state it reads.
//
// The build creates the node with an empty drawing, a redraw trigger, a
// handler that notifies the trigger on each size change (event 32), and the
// draw effect (priority 0). Each run reads the trigger and the node's laid
// out frame (0 × 0 before the first layout; the frame itself is not
// reactive), calls the draw operation with an empty list and that size,
// tracked, and hands the list to the tree only when it differs from the
// last one applied: same length and items pairwise equal (IEEE, so a NaN
// always redraws). Items that name palette roles or light and dark pairs
// are encoded against the tracked palette, which then takes part in the
// comparison, so a palette change redraws them; a drawing of fixed colours
// never subscribes the palette.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/core/theme.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/spec/draw_item.h"

namespace vesk_pieces {

using DrawItems = std::vector<vesk_spec::DrawItem>;
using DrawFn = std::shared_ptr<const std::function<void(DrawItems& into, double width, double height)>>;

// Whether any colour of the items resolves through the palette.
bool draw_items_use_palette(const DrawItems& items);

// The draw effect's body, shared with the row progress ring: draws through
// `draw` at the node's current size and applies a changed drawing.
class CanvasDrawState {
public:
    CanvasDrawState(vesk_reactive::Trigger trigger, NodeId node, DrawFn draw)
        : trigger_(trigger), node_(node), draw_(std::move(draw)) {}
    void run();

private:
    struct Applied {
        DrawItems items;
        std::optional<vesk_core::Palette> palette;
        friend bool operator==(const Applied&, const Applied&) = default;
    };
    vesk_reactive::Trigger trigger_;
    NodeId node_;
    DrawFn draw_;
    std::optional<Applied> last_;
};

class Canvas : public Decoratable<Canvas> {
public:
    explicit Canvas(DrawFn draw) : draw_(std::move(draw)) {}
    template <typename F>
        requires std::is_invocable_v<F&, DrawItems&, double, double>
    explicit Canvas(F draw)
        : draw_(std::make_shared<const std::function<void(DrawItems&, double, double)>>(std::move(draw))) {}

    NodeId build(NodeId parent) &&;

private:
    DrawFn draw_;
};

}  // namespace vesk_pieces
