#pragma once
// The per-thread registry of piece operations: named operations a kind of
// node offers to automation (such as "vesk.webview.eval"), keyed by the
// node kind and the operation name, compared byte for byte. It belongs to
// the thread's core state: reset_core_state() clears it. Nothing in the
// system registers one yet, so lookups miss and callers take their
// fallback.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/tree/node_id.h"

namespace vesk_core {

using PieceOpDone = std::function<void(std::any result)>;
using PieceOp = std::function<void(NodeId target, std::vector<std::any> args, PieceOpDone done)>;

void register_piece_op(std::string kind, std::string operation, PieceOp op);
// A new reference to the operation, or null.
std::shared_ptr<const PieceOp> lookup_piece_op(std::string_view kind, std::string_view operation);

}  // namespace vesk_core
