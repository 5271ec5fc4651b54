/*
 * Draws a canvas node by recording items from the application's draw operation and sending them to
 * the node as an encoded command stream. Building the piece adds the node, lets its resize events
 * notify a trigger, and creates an effect at property priority that owns the drawing state. A run
 * of that effect tracks the trigger, reads the node's size, records the items and fetches the
 * palette if a colour needs it. A recording equal to the last one sent ends the run there.
 */
#include "vesk/pieces/canvas/canvas.h"

#include <any>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/trigger.h"
#include "vesk/spec/draw_commands.h"

namespace vesk_pieces {
namespace {

// A colour held as a plain Color is fixed; any other alternative counts as needing the palette.
bool color_uses_palette(const vesk_core::ThemeColor& color) {
    return !std::holds_alternative<vesk_geometry::Color>(color.value);
}

template <typename Gradient>
bool stops_use_palette(const Gradient& gradient) {
    // One palette colour among the stops is enough; a gradient without stops yields false.
    for (const auto& stop : gradient.stops) {
        if (color_uses_palette(stop.color)) return true;
    }
    return false;
}

bool paint_uses_palette(const vesk_spec::Paint& paint) {
    return std::visit(
        [](const auto& p) {
            if constexpr (std::is_same_v<std::decay_t<decltype(p)>, vesk_core::ThemeColor>) {
                return color_uses_palette(p);
            } else {
                return stops_use_palette(p);
            }
        },
        paint);
}

}  // namespace

bool draw_items_use_palette(const DrawItems& items) {
    for (const vesk_spec::DrawItem& item : items) {
        const bool uses = std::visit(
            [](const auto& it) {
                using T = std::decay_t<decltype(it)>;
                if constexpr (std::is_same_v<T, vesk_spec::Fill> || std::is_same_v<T, vesk_spec::Stroke> ||
                              std::is_same_v<T, vesk_spec::Instanced>) {
                    return paint_uses_palette(it.paint);
                } else if constexpr (std::is_same_v<T, vesk_spec::Shadow>) {
                    // A shadow that carries no colour doesn't count as using the palette.
                    return it.color && color_uses_palette(*it.color);
                } else {
                    return false;
                }
            },
            item);
        if (uses) return true;
    }
    return false;
}

void CanvasDrawState::run() {
    trigger_.track();
    // Read untracked, so a new size reaches this effect through the trigger alone. Without a frame
    // the draw operation still runs, with a size of 0 by 0.
    const std::optional<vesk_core::Frame> frame = vesk_reactive::untrack([&] { return vesk_core::tree_frame(node_); });
    const double width = frame ? frame->width : 0.0;
    const double height = frame ? frame->height : 0.0;
    Applied now;
    (*draw_)(now.items, width, height);
    // With fixed colours only, the palette stays empty and so plays no part in the comparison
    // below: a different palette alone then sends nothing.
    if (draw_items_use_palette(now.items)) now.palette = vesk_core::current_palette();
    if (last_ && *last_ == now) return;
    vesk_reactive::untrack([&] {
        auto stream = std::make_shared<const vesk_core::DrawCommandStream>(
            now.palette ? vesk_spec::encode_draw_commands(now.items, *now.palette)
                        : vesk_spec::encode_draw_commands(now.items));
        vesk_core::tree_draw_canvas(node_, std::move(stream));
    });
    // Stored only after the send: if encoding or sending throws, the next run doesn't mistake
    // these items for ones already sent.
    last_ = std::move(now);
}

NodeId Canvas::build(NodeId parent) && {
    // The draw operation goes into the drawing effect with the first build:
    // a canvas built again (or made from an empty operation) has none, and
    // its effect would call through nothing.
    if (!draw_) vesk_process::fatal("vesk: Canvas has no draw operation (a piece is built once)");
    const NodeId node =
        vesk_core::add_native_node(parent, "vesk.canvas", std::any(vesk_core::CanvasProps{}), vesk_core::LayoutParams{});
    const vesk_reactive::Trigger trigger;
    vesk_core::register_event_handler(node, [trigger](const vesk_core::NodeEvent& event) {
        if (event.get_if<vesk_core::event::Resized>()) trigger.notify();
    });
    vesk_reactive::create_effect(vesk_reactive::make_shared_fn<void>([state = CanvasDrawState(trigger, node, std::move(draw_))]() mutable {
                                     state.run();
                                 }),
                                 vesk_reactive::kPropertyPriority, std::source_location::current());
    return node;
}

}  // namespace vesk_pieces
