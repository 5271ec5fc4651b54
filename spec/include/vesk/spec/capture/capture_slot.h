#pragma once
// The capture mailbox: how a backend tells a caller (the automation server's
// screenshot step) that a frame has been painted since its request.
//
// The GTK backend keeps one slot per window. Its capture-after-paint
// operation calls `begin`; when that returns true it hooks the frame clock's
// "after-paint" signal once and queues a redraw, whose handler calls
// `deliver` with the same id. The caller asks again with the same id until
// `take` answers delivered.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "vesk/process/borrow_cell.h"

namespace vesk_spec {

struct CapturePending {
    friend bool operator==(const CapturePending&, const CapturePending&) = default;
};

struct CaptureDelivered {
    std::optional<std::vector<std::uint8_t>> payload;
    friend bool operator==(const CaptureDelivered&, const CaptureDelivered&) = default;
};

using CaptureState = std::variant<CapturePending, CaptureDelivered>;

class CaptureSlot {
public:
    // Starts request `id`. The same id as the current request changes
    // nothing and returns false; any other id drops a delivered payload,
    // makes the slot pending and returns true.
    bool begin(std::uint32_t id);

    // Delivers `payload` for request `id`. Ignored (the payload dropped)
    // unless `id` is the current request and the slot is still pending.
    void deliver(std::uint32_t id, std::optional<std::vector<std::uint8_t>> payload);

    // The current answer, unchanged by asking.
    CaptureState take() const;

    std::optional<std::uint32_t> request() const;

private:
    struct Mailbox {
        std::optional<std::uint32_t> request;
        CaptureState state;
    };
    vesk_process::BorrowCell<Mailbox> mailbox_;
};

}  // namespace vesk_spec
