#pragma once
// Shields and node capabilities.
//
// A shield tells reactive readers that something covers the interface;
// readers of shield_active hold their work back and are re-run when
// shield_changed is notified. A node capability is an operation only nodes
// of one kind offer (a web view evaluating a script): it runs through the
// piece-operation registry, keyed by node kind and capability name.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/piece_ops/piece_op_registry.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/trigger.h"

namespace vesk_core {

struct ShieldRecord {
    vesk_process::BorrowCell<std::vector<std::string>> shields;
    std::optional<vesk_reactive::Trigger> shield_changed;
};

ShieldRecord& shield_record();
// Created on first use under the root owner.
vesk_reactive::Trigger shield_changed();
// Tracked: whether any shield is up.
bool shield_active();

inline constexpr std::string_view kWebViewEval = "vesk.webview.eval";
// What a web view's evaluator hands its completion: the script's result
// text, or the engine's error text when `ok` is false.
struct WebEvalOutcome {
    bool ok = true;
    std::string text;
};

// Whether a handler for the node's kind took the request. Without one (or
// without the node) the reply is dropped uncalled.
bool invoke_node_capability(NodeId node, std::string_view capability, std::string argument, PieceOpDone reply);

}  // namespace vesk_core
