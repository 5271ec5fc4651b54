/*
 * Creates the shield record on first use, answers reactively whether any shield is up, and
 * forwards capability calls to the handler registered for a node's kind.
 */
#include "vesk/core/shield/shield.h"

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/owner.h"

namespace vesk_core {

ShieldRecord& shield_record() {
    CoreState& state = core_state();
    if (!state.shield) state.shield = std::make_shared<ShieldRecord>();
    return *state.shield;
}

vesk_reactive::Trigger shield_changed() {
    ShieldRecord& record = shield_record();
    if (!record.shield_changed) {
        // Created under the root owner, so the trigger does not belong to whichever scope happens
        // to ask first.
        vesk_reactive::with_owner(vesk_reactive::Owner::root(), [&] { record.shield_changed.emplace(); });
    }
    return *record.shield_changed;
}

bool shield_active() {
    shield_changed().track();
    return !shield_record().shields.borrow()->empty();
}

// True means a handler was called, not that it succeeded. On false, reply has not been passed on.
bool invoke_node_capability(NodeId node, std::string_view capability, std::string argument, PieceOpDone reply) {
    const auto kind = tree_kind(node);
    if (!kind) return false;
    // A new reference: the registry is free again before the handler runs.
    const auto handler = lookup_piece_op(*kind, capability);
    if (!handler) return false;
    (*handler)(node, {std::any(std::move(argument))}, std::move(reply));
    return true;
}

}  // namespace vesk_core
