// The drop step: the one input step that posts no event. It offers its
// payload to the drop target the element (or its nearest ancestor) carries,
// through the same acceptance and delivery steps the backend runs for a
// real drag, so the target's callbacks see what a person's drop gives.

#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vesk/core/toolkit/transfer.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/arms.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"

namespace vesk_script {

namespace {

// One item of one representation.
vesk_core::TransferItem text_item(std::string mime, std::string_view data) {
    return vesk_core::TransferItem{{vesk_core::TransferRepresentation{std::move(mime), vesk_core::SharedBytes::copy_of(data)}}};
}

}  // namespace

Response run_arm(const ops::Drop& op) {
    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();

    std::shared_ptr<const vesk_core::DropTargetSpec> target;
    for (std::optional<vesk_core::NodeId> at = *node; at && !target; at = vesk_core::tree_parent(*at)) {
        target = vesk_core::tree_drop_target_of(*at);
    }
    if (!target) return Response::failure(fmt::format("{} has no drop target", vesk_script::quoted(op.id)), true);

    // Paths go in as given, unescaped: the step stands for what a file
    // manager offers, and the target reads them back the same way.
    vesk_core::TransferPayload payload;
    if (!op.files.empty()) {
        std::string uris;
        for (const std::string& path : op.files) uris += "file://" + path + "\r\n";
        payload.items.push_back(text_item("text/uri-list", uris));
    }
    if (op.text) payload.items.push_back(text_item("text/plain", *op.text));

    vesk_core::DropInfo info;
    info.formats = vesk_core::payload_mime_types(payload);
    info.actions = {vesk_core::DropAction::Copy, vesk_core::DropAction::Move, vesk_core::DropAction::Link};
    // The point is the addressed element's, even when an ancestor takes
    // the drop.
    const vesk_core::Point point = gesture_point(*node, op.at);
    info.x = point.x;
    info.y = point.y;
    info.local = false;

    const std::string phase = op.phase.value_or("drop");
    if (phase == "enter") {
        if (!vesk_core::drop_target_decide(*target, info)) {
            return Response::failure(fmt::format("{} refuses this drag", vesk_script::quoted(op.id)), false);
        }
    } else if (phase == "leave") {
        vesk_core::drop_target_leave(*target);
    } else if (phase == "drop") {
        if (!vesk_core::drop_target_decide(*target, info) ||
            !vesk_core::drop_target_deliver(*target, info, std::move(payload))) {
            return Response::failure(fmt::format("{} refused the drop", vesk_script::quoted(op.id)), false);
        }
    } else {
        return Response::failure(
            fmt::format("unknown drop phase {} (enter, leave or drop)", vesk_script::quoted(*op.phase)), false);
    }
    vesk_reactive::Runtime::run_turn();
    return Response::success();
}

}  // namespace vesk_script
