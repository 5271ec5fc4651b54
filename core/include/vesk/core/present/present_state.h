#pragma once
// The presentation sub-record of the core record: the user-interface task
// executor and the dialogs waiting for their answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vesk/async/waker.h"
#include "vesk/core/present/presentation_request.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/process/borrow_cell.h"

namespace vesk_core {

// A boxed future without output, polled on the user-interface thread.
class UiTask {
public:
    virtual ~UiTask() = default;
    // True when the task is finished.
    virtual bool poll(const vesk_async::Waker& waker) = 0;
    // Releases what the task holds. May fail; the destructor never does, so
    // whoever drops a task runs this first where a failure can be handled.
    virtual void cleanup() = 0;

    // Made once at spawn and handed to every poll: it carries only the id.
    vesk_async::Waker waker;
};

using BoxedUiTask = std::unique_ptr<UiTask>;

// Shared between a pending presentation and the task awaiting its answer.
struct ResponseSlot {
    std::optional<PresentationValue> response;
    std::optional<vesk_async::Waker> waker;
};

struct PendingPresentation {
    PresentationRequest request;
    std::shared_ptr<ResponseSlot> slot;
    // True while the backend shows the request as a native dialog.
    bool shown_natively = false;
};

inline constexpr std::uint8_t kDialogsNative = 0;
inline constexpr std::uint8_t kDialogsScripted = 1;
inline constexpr std::uint8_t kDialogModeUndecided = 2;

struct PresentState {
    // Ids woken while their task was being polled.
    vesk_process::BorrowCell<std::vector<std::uint64_t>> rewake;
    // A null entry is a task being polled further up the stack.
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, BoxedUiTask>> tasks;
    // 0 is never given out.
    std::uint64_t next_task_id = 1;
    vesk_process::BorrowCell<std::unordered_map<std::uint64_t, PendingPresentation>> presentations;
    std::uint64_t next_presentation_id = 1;
    std::uint8_t dialog_mode = kDialogModeUndecided;
    bool shut_down = false;
};

}  // namespace vesk_core
