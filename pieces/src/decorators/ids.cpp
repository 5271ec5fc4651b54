// The id decorations: a fixed id on the resolved node, an id that follows a
// callable, and an id text on the node the inner build answered.

#include <string>
#include <utility>

#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces::detail {

NodeCallback id_callback(vesk_core::ElementId id) {
    return [id = std::move(id)](NodeId node) { vesk_core::tree_set_element_id(node, std::string(id.text())); };
}

NodeCallback reactive_id_callback(ElementIdFn compute) {
    return [compute = std::move(compute)](NodeId node) {
        // Seeded with nothing: the first run always applies; later runs
        // only when the id's text changed.
        vesk_reactive::property_effect([compute] { return std::string((*compute)().text()); },
                                       [node](const std::string& text) { vesk_core::tree_set_element_id(node, text); });
    };
}

namespace {

class WithTextId final : public Piece {
public:
    WithTextId(BoxedPiece inner, std::string id) : inner_(std::move(inner)), id_(std::move(id)) {}
    NodeId build(NodeId parent) && override {
        const NodeId node = build_boxed(std::move(inner_), parent);
        vesk_core::tree_assign_element_id(node, std::move(id_));
        vesk_core::tree_mark_tweaked(node);
        return node;
    }

private:
    BoxedPiece inner_;
    std::string id_;
};

}  // namespace

Modifier text_id_modifier(std::string id) {
    return [id = std::move(id)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<WithTextId>(std::move(inner), std::move(id));
    };
}

}  // namespace vesk_pieces::detail
