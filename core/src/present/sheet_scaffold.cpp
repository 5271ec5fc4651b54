/*
 * Builds the nodes behind a sheet and returns the topmost one. The work goes from the outside in:
 * a host under the parent, then a scrim and a card as children of the host, and last the request's
 * content callback, which fills the card.
 */
#include "vesk/core/present/sheet_scaffold.h"

#include <any>

#include "vesk/core/present/sheet_layout.h"
#include "vesk/core/tree/container_props.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_core {
namespace {

NodeId scaffold_node(NodeId parent, const ContainerProps& props, std::shared_ptr<LayoutBehaviour> layout,
                     bool measure_boundary) {
    LayoutParams params;
    params.fills_width = 1;
    params.fills_height = 1;
    const NodeId node = tree_create_node("vesk.container", std::any(props), std::move(layout), params, measure_boundary);
    tree_append_child(parent, node);
    return node;
}

}  // namespace

NodeId build_sheet_scaffold(NodeId parent, SheetRequest request) {
    const NodeId host = scaffold_node(parent, ContainerProps{}, std::make_shared<SheetLayout>(request.large != 0), true);

    ContainerProps scrim_props;
    scrim_props.background = Paint::solid(ThemeColor::fixed(vesk_geometry::Color{0, 0, 0, 0.32}));
    scrim_props.surface = 2;
    const NodeId scrim = scaffold_node(host, scrim_props, std::make_shared<OverlayLayout>(), false);
    if (request.dismiss) {
        tree_add_tap_gesture(scrim);
        // The handler keeps its own copy of dismiss, since it runs after request has gone out of
        // scope. Without a dismiss callback the scrim gets neither the gesture nor the handler.
        register_event_handler(scrim, [dismiss = request.dismiss](const NodeEvent& event) {
            if (event.get_if<event::Tap>()) (*dismiss)();
        });
    }

    ContainerProps card_props;
    card_props.corner_radius = 12.0;
    card_props.surface = 1;
    card_props.clip = true;
    const NodeId card = scaffold_node(host, card_props, std::make_shared<OverlayLayout>(), true);
    // Content runs last, when the card is already linked through host to parent, so nodes it adds
    // join a connected subtree.
    vesk_reactive::UniqueFunction<void(NodeId)> content = std::move(request.content);
    content(card);
    return host;
}

}  // namespace vesk_core
