// Gesture decorations: no node of their own; the gesture goes on the node
// the piece built and the handler is registered there, under the owner
// current during the build.

#include <memory>
#include <utility>

#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"

namespace vesk_pieces::detail {
namespace {

// One class serves all gesture kinds; drag_option_ is read only when the kind is Drag.
class WithGesture final : public Piece {
public:
    WithGesture(BoxedPiece inner, NodeEventHandler handler, vesk_core::GestureKind kind, std::uint8_t drag_option)
        : inner_(std::move(inner)), handler_(std::move(handler)), kind_(kind), drag_option_(drag_option) {}
    NodeId build(NodeId parent) && override {
        // The inner piece comes first because the gesture needs its node. That same node is
        // answered, so several gesture decorations around one piece all land on it.
        const NodeId node = build_boxed(std::move(inner_), parent);
        if (kind_ == vesk_core::GestureKind::Drag) {
            vesk_core::add_drag_gesture(node, drag_option_);
        } else {
            vesk_core::tree_add_gesture(node, kind_);
        }
        // Events are passed on unfiltered: a handler may see events of other kinds on the same
        // node and has to check the kind itself, as the reaction in tap_at_modifier does.
        vesk_core::register_event_handler(node, [handler = std::move(handler_)](const NodeEvent& event) {
            (*handler)(event);
        });
        return node;
    }

private:
    BoxedPiece inner_;
    NodeEventHandler handler_;
    vesk_core::GestureKind kind_;
    std::uint8_t drag_option_;
};

}  // namespace

Modifier gesture_modifier(NodeEventHandler handler, vesk_core::GestureKind kind) {
    return [handler = std::move(handler), kind](BoxedPiece inner) mutable -> BoxedPiece {
        // The option only fills the parameter here; gestures that need a drag option go through
        // drag_modifier.
        return std::make_unique<WithGesture>(std::move(inner), std::move(handler), kind, kNoInputOption);
    };
}

Modifier drag_modifier(NodeEventHandler handler, std::uint8_t option) {
    return [handler = std::move(handler), option](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithGesture>(std::move(inner), std::move(handler), vesk_core::GestureKind::Drag,
                                             option);
    };
}

// Turns a handler of points into a handler of events: a tap at x 10, y 20 calls the action with
// the point (10, 20), and other events are ignored.
Modifier tap_at_modifier(TapAtFn action) {
    auto reaction = [action = std::move(action)](const NodeEvent& event) {
        if (const auto* tap = event.get_if<vesk_core::event::Tap>()) (*action)(vesk_core::Point{tap->x, tap->y});
    };
    return [reaction = std::move(reaction)](BoxedPiece inner) mutable -> BoxedPiece {
        // The wrapper is a template over the reaction's own closure type, which has no name, hence
        // the decltype.
        return std::make_unique<WithTap<decltype(reaction)>>(std::move(inner), std::move(reaction));
    };
}

}  // namespace vesk_pieces::detail
