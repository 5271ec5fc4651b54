// The map piece: a canvas node carrying the five gesture handlers, laid
// in one container with the attribution badge over its bottom leading
// corner.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolbar/toolbar_model.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/piece_map_canvas/attribution/attribution.h"
#include "vesk/piece_map_canvas/view/gestures.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/pieces/canvas/canvas.h"
#include "vesk/pieces/decorators/basic_pieces.h"

namespace vesk_piece_map_canvas {

namespace {

using vesk_core::GestureKind;
using vesk_core::NodeEvent;
using vesk_pieces::NodeEventHandler;

using Handler = void (*)(const MapView&, const NodeEvent&);

// The handler holds its own share of the view, so the state lives at least as long as the handler
// does.
NodeEventHandler handler_of(const MapView& view, Handler handler) {
    return std::make_shared<const std::function<void(const NodeEvent&)>>(
        [view, handler](const NodeEvent& event) { handler(view, event); });
}

// The drawing node: the canvas runs the paint routine with its size, again
// whenever the size or something the routine read changes.
vesk_pieces::FnPiece map_canvas(MapView view) {
    return vesk_pieces::FnPiece([view = std::move(view)](vesk_core::NodeId parent) {
        vesk_pieces::Canvas canvas([view](vesk_pieces::DrawItems& into, double width, double height) {
            paint_map(view, into, width, height);
        });
        const vesk_core::NodeId node = std::move(canvas).build(parent);
        // The node's id exists only once build has returned, so the view learns it here.
        view->gesture_node = node;
        return node;
    });
}

}  // namespace

// Nothing is created until the piece is built, so the view's effects and cleanup belong to the
// owner current at that time. The URL is copied because the text behind a string_view may be gone
// by then.
vesk_pieces::BoxedPiece map_view(std::string_view style_url, MapViewOptions options) {
    return vesk_pieces::box_piece(vesk_pieces::FnPiece(
        [url = std::string(style_url), options = std::move(options)](vesk_core::NodeId parent) mutable {
            // The URL and options are moved out, so this builder is good for one build. Frame
            // callbacks hang on the root node, as the canvas node does not exist yet.
            MapView view = create_map_view_state(std::move(url), std::move(options), vesk_core::root_node());
            return vesk_pieces::build_boxed(map_view_piece(std::move(view)), parent);
        }));
}

// Takes a state that already exists, so a caller that made its own view can keep a share of it
// beside the piece.
vesk_pieces::BoxedPiece map_view_piece(MapView view) {
    return vesk_pieces::box_piece(vesk_pieces::FnPiece([view = std::move(view)](vesk_core::NodeId parent) {
            // A drag and a Pan gesture are separate inputs with separate handlers; both work on
            // the same shared view.
            auto piece = map_canvas(view)
                             .on_drag(handler_of(view, &map_pan_handler))
                             .on_gesture(handler_of(view, &map_scroll_pan_handler), GestureKind::Pan)
                             .on_gesture(handler_of(view, &map_pinch_handler), GestureKind::Pinch)
                             .on_gesture(handler_of(view, &map_rotate_handler), GestureKind::Rotate)
                             .on_gesture(handler_of(view, &map_tap_gesture_handler), GestureKind::Tap)
                             .overlay(
                                 [entries = view->attribution_entries](vesk_core::NodeId layer) {
                                     // The badge gets only the entries signal, not the view.
                                     // reset_view empties that signal, so the old style's credits
                                     // go while a new style loads.
                                     return vesk_pieces::build_boxed(attribution_badge(entries), layer);
                                 },
                                 vesk_core::Alignment::BottomLeading);
            return std::move(piece).build(parent);
    }));
}

}  // namespace vesk_piece_map_canvas
