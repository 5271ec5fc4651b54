/*
 * Counts nested batches in the runtime state and, once the count is back at zero, reports or
 * requests the turn that queued work and turn-end callbacks need.
 */
#include "vesk/reactive/batch.h"

#include "detail/runtime_state.h"

namespace vesk_reactive::detail {

void begin_batch() {
    Hold rt;
    rt->batch_depth += 1;
}

void end_batch() {
    Hold rt;
    if (rt->batch_depth > 0) rt->batch_depth -= 1;
}

bool batch_end_needs_turn() {
    Hold rt;
    // After two begins, the inner end leaves depth 1, so this stays false.
    return rt->batch_depth == 0 && !rt->draining &&
           (!rt->queue.empty() || !rt->turn_end_callbacks.empty());
}

void request_turn_after_unwound_batch() {
    TurnScheduler scheduler;
    {
        Hold rt;
        if (rt->batch_depth != 0 || rt->draining || rt->turn_requested) return;
        if (rt->queue.empty() && rt->turn_end_callbacks.empty()) return;
        // Set under the Hold, so further calls return early while it stays set.
        rt->turn_requested = true;
        scheduler = rt->turn_scheduler;
    }
    // Released, as every call of the scheduler is.
    if (scheduler) (*scheduler)();
}

bool turn_end_deferral_active() {
    Hold rt;
    return rt->batch_depth > 0 || rt->draining;
}

void add_turn_end_callback(CleanupFn callback) {
    Hold rt;
    rt->turn_end_callbacks.push_back(std::move(callback));
}

}  // namespace vesk_reactive::detail
