/*
 * Keeps the current capture request and its state together in one mailbox, so an answer to a
 * replaced request is dropped.
 */
#include "vesk/spec/capture/capture_slot.h"

namespace vesk_spec {

bool CaptureSlot::begin(std::uint32_t id) {
    auto box = mailbox_.borrow_mut();
    if (box->request == id) return false;
    box->state = CapturePending{};
    box->request = id;
    return true;
}

// A payload counts once: a second delivery for the same id finds the state no longer pending.
void CaptureSlot::deliver(std::uint32_t id, std::optional<std::vector<std::uint8_t>> payload) {
    auto box = mailbox_.borrow_mut();
    if (box->request != id || !std::holds_alternative<CapturePending>(box->state)) return;
    box->state = CaptureDelivered{std::move(payload)};
}

CaptureState CaptureSlot::take() const {
    auto box = mailbox_.borrow();
    return box->state;
}

std::optional<std::uint32_t> CaptureSlot::request() const {
    auto box = mailbox_.borrow();
    return box->request;
}

}  // namespace vesk_spec
