#include "vesk/reactive/memo.h"

#include <fmt/format.h>

#include "vesk/process/fatal.h"

namespace vesk_reactive::detail {

void fail_disposed_memo(const std::source_location& created_at) {
    vesk_process::fatal(
        fmt::format("vesk-reactive: read of disposed Memo created at {}", format_location(created_at)));
}

void fail_memo_type_mismatch() { vesk_process::fatal("vesk-reactive: memo type mismatch"); }

ValueCell* read_memo_cell_or_fail(ReactiveKey key, const std::source_location& created_at) {
    ValueCell* cell = read_memo_cell(key);
    if (cell == nullptr) fail_disposed_memo(created_at);
    return cell;
}

ReactiveNode& read_memo_node_or_fail(ReactiveKey key, const std::source_location& created_at) {
    // A memo whose owner went before its first read has no value: read_memo_cell
    // answers null for it, as for a stale key.
    ReactiveNode* node = read_memo_node(key);
    if (node == nullptr || !node->has_value()) fail_disposed_memo(created_at);
    return *node;
}

}  // namespace vesk_reactive::detail
