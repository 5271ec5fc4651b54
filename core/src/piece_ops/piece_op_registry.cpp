#include "vesk/core/piece_ops/piece_op_registry.h"
#include "piece_ops/detail/piece_op_reset.h"

#include <map>
#include <utility>

#include "vesk/process/fatal.h"

namespace vesk_core {
namespace {

struct Registry {
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const PieceOp>> ops;
    int guard = 0;  // −1 taken exclusively, >0 shared
};

struct Slot {
    Registry registry;
    bool destroyed = false;
    ~Slot() { destroyed = true; }
};

thread_local Slot t_slot;

Registry& registry() {
    if (t_slot.destroyed) vesk_process::fatal("vesk: piece operations used during thread teardown (core/src/piece_ops)");
    return t_slot.registry;
}


}  // namespace

void register_piece_op(std::string kind, std::string operation, PieceOp op) {
    Registry& r = registry();
    if (r.guard != 0) vesk_process::fatal("vesk: piece operation registry already in use (core/src/piece_ops)");
    // A replaced operation goes only once the registry is free again: what
    // it holds may register or look up operations as it is destroyed.
    std::shared_ptr<const PieceOp> replaced;
    r.guard = -1;
    replaced = std::exchange(r.ops[{std::move(kind), std::move(operation)}],
                             std::make_shared<const PieceOp>(std::move(op)));
    r.guard = 0;
}

std::shared_ptr<const PieceOp> lookup_piece_op(std::string_view kind, std::string_view operation) {
    Registry& r = registry();
    if (r.guard < 0) vesk_process::fatal("vesk: piece operation registry already in use (core/src/piece_ops)");
    ++r.guard;
    std::shared_ptr<const PieceOp> found;
    if (auto it = r.ops.find({std::string(kind), std::string(operation)}); it != r.ops.end()) found = it->second;
    --r.guard;
    return found;
}

namespace detail {

void clear_piece_ops() {
    if (t_slot.destroyed) return;
    Registry& r = t_slot.registry;
    if (r.guard != 0) vesk_process::fatal("vesk: piece operation registry already in use (core/src/piece_ops)");
    // Taken out whole before any goes: a destroyed operation may register or
    // look up operations, and the map must not change while it is cleared.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<const PieceOp>> cleared;
    cleared.swap(r.ops);
}

}  // namespace detail

}  // namespace vesk_core
