/*
 * Keeps each dialog request as a pending entry under a growing id and hands the caller an answer
 * to poll. Entry and answer share one slot: completing the entry removes it, stores the value
 * there and wakes the last poller. A dialog is either passed to the tree to be shown or, in
 * scripted mode or without a tree, just stays pending until something responds by id.
 */
#include "vesk/core/present/presentations.h"

#include <cstdlib>
#include <string_view>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

vesk_async::Poll<PresentationValue> PresentationAnswer::poll(const vesk_async::Waker& waker) {
    if (slot_->response) {
        PresentationValue value = std::move(*slot_->response);
        // The value is handed out once; a poll after that is pending again.
        slot_->response.reset();
        slot_->waker.reset();
        return value;
    }
    // Each pending poll replaces the waker, so only the latest one is woken.
    slot_->waker = waker;
    return vesk_async::kPending;
}

PresentationAnswer present_dialog(PresentationRequest request) {
    CoreState& state = core_state();
    const std::uint64_t id = state.present.next_presentation_id++;
    auto slot = std::make_shared<ResponseSlot>();
    // Fixed here for the life of the entry; respond_to_presentation relies on it to know whether
    // the tree has a dialog to cancel.
    const bool native = dialog_mode() == kDialogsNative && has_tree();
    {
        auto presentations = state.present.presentations.borrow_mut();
        presentations->insert_or_assign(id, PendingPresentation{request, slot, native});
    }
    if (native) {
        // A tree taken at this moment shows it once free; the entry is
        // already pending, so an answer arriving first is not lost.
        run_or_post_callback([id, request = std::move(request)] {
            try_with_tree([&](ElementTree& tree) { tree.present_dialog(id, request); });
        });
    }
    return PresentationAnswer(id, std::move(slot));
}

void complete_presentation(std::uint64_t id, PresentationValue value) {
    CoreState* state = try_core_state();
    if (state == nullptr) return;
    std::optional<PendingPresentation> entry;
    {
        auto presentations = state->present.presentations.borrow_mut();
        auto it = presentations->find(id);
        // An unknown or already answered id is ignored, so the first answer wins.
        if (it == presentations->end()) return;
        entry.emplace(std::move(it->second));
        presentations->erase(it);
    }
    // The value must be in place before the wake, or the woken poll could find nothing. The borrow
    // has ended by now, so woken code can present another dialog.
    entry->slot->response = std::move(value);
    std::optional<vesk_async::Waker> waker = std::exchange(entry->slot->waker, std::nullopt);
    if (waker) waker->wake();
}

// Returns 1 for a pending dialog meant for the tree, 0 for another pending one and 2 when the id
// is not pending.
std::uint8_t presentation_shown_natively(std::uint64_t id) {
    CoreState& state = core_state();
    auto presentations = state.present.presentations.borrow();
    auto it = presentations->find(id);
    if (it == presentations->end()) return 2;
    return it->second.shown_natively ? 1 : 0;
}

std::optional<std::pair<std::uint64_t, PresentationRequest>> oldest_pending_presentation() {
    CoreState& state = core_state();
    auto presentations = state.present.presentations.borrow();
    const PendingPresentation* oldest = nullptr;
    std::uint64_t oldest_id = 0;
    for (const auto& [id, entry] : *presentations) {
        // Ids only grow between presentations, so the smallest is the oldest; the scan does not
        // depend on the container's order.
        if (oldest == nullptr || id < oldest_id) {
            oldest = &entry;
            oldest_id = id;
        }
    }
    if (oldest == nullptr) return std::nullopt;
    return std::pair{oldest_id, oldest->request};
}

std::uint8_t dialog_mode() {
    CoreState& state = core_state();
    // The environment is read while the mode is undecided and the result is kept, so changing the
    // variable afterwards has no effect.
    if (state.present.dialog_mode == kDialogModeUndecided) {
        const char* value = std::getenv("VESK_TEST_DIALOGS");
        state.present.dialog_mode =
            value != nullptr && std::string_view(value) == "scripted" ? kDialogsScripted : kDialogsNative;
    }
    return state.present.dialog_mode;
}

vesk_process::Result<vesk_process::Unit, std::string> set_dialog_mode(std::uint8_t mode) {
    CoreState& state = core_state();
    // Setting the mode already in force succeeds even with dialogs pending; only a real change is
    // refused.
    if (mode != dialog_mode() && !state.present.presentations.borrow()->empty()) {
        return vesk_process::Err(std::string(kPendingDialogsMessage));
    }
    state.present.dialog_mode = mode;
    return vesk_process::Unit{};
}

// --- Automation's view of the pending presentations -------------------------

std::optional<std::pair<std::uint64_t, PresentationRequest>> newest_presentation() {
    CoreState& state = core_state();
    auto presentations = state.present.presentations.borrow();
    const PendingPresentation* newest = nullptr;
    std::uint64_t newest_id = 0;
    for (const auto& [id, entry] : *presentations) {
        if (newest == nullptr || id > newest_id) {
            newest = &entry;
            newest_id = id;
        }
    }
    if (newest == nullptr) return std::nullopt;
    return std::pair{newest_id, newest->request};
}

void respond_to_presentation(std::uint64_t id, PresentationValue value) {
    // Read before completing, which erases the entry and would make this return 2.
    const std::uint8_t shown = presentation_shown_natively(id);
    if (shown == 2) return;
    complete_presentation(id, std::move(value));
    if (shown == 1) try_with_tree([id](ElementTree& tree) { tree.cancel_dialog(id); });
    pump_events();
    drain_posted_callbacks();
}

}  // namespace vesk_core
