#pragma once
// Dialogs waiting for their answers, and whether dialogs show natively or
// wait for automation (the dialog mode).
//
// present_dialog stores a pending presentation under a fresh id and, unless
// the mode is scripted, asks the element tree to show it; the future it
// answers is ready once complete_presentation delivers the value, whether
// the backend reported it or automation answered.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/async/future.h"
#include "vesk/core/present/present_state.h"
#include "vesk/core/present/presentation_request.h"
#include "vesk/process/result.h"

namespace vesk_core {

inline constexpr const char* kPendingDialogsMessage =
    "answer pending dialogs with respond before changing dialog_mode";

// Awaits the answer of one presentation.
class PresentationAnswer {
public:
    using Output = PresentationValue;
    PresentationAnswer(std::uint64_t id, std::shared_ptr<ResponseSlot> slot) : id_(id), slot_(std::move(slot)) {}

    std::uint64_t id() const { return id_; }
    vesk_async::Poll<PresentationValue> poll(const vesk_async::Waker& waker);

private:
    std::uint64_t id_;
    std::shared_ptr<ResponseSlot> slot_;
};

// Stores the request as pending and shows it natively unless dialogs are
// scripted (or no element tree is installed, when it waits like a scripted
// one). Poll the answer from a user-interface task.
PresentationAnswer present_dialog(PresentationRequest request);

// Delivers an answer: a value for an id that is not pending is dropped.
void complete_presentation(std::uint64_t id, PresentationValue value);
// 1 pending and shown natively, 0 pending and held, 2 not pending.
std::uint8_t presentation_shown_natively(std::uint64_t id);
// The pending presentation with the smallest id.
std::optional<std::pair<std::uint64_t, PresentationRequest>> oldest_pending_presentation();
// kDialogsNative or kDialogsScripted; decided on first use from
// VESK_TEST_DIALOGS (exactly "scripted" scripts them).
std::uint8_t dialog_mode();
// Refused with kPendingDialogsMessage while a presentation is pending and the
// mode would change.
vesk_process::Result<vesk_process::Unit, std::string> set_dialog_mode(std::uint8_t mode);

// --- Automation's view of the pending presentations -------------------------

// The pending presentation with the highest id (the one shown last).
std::optional<std::pair<std::uint64_t, PresentationRequest>> newest_presentation();
// Answers a pending presentation as its dialog would: stores the value and
// wakes the task awaiting it, then asks the tree to close the native dialog
// when the presentation is shown as one (its own dismissal then finds
// nothing pending). An id that is not pending is ignored.
void respond_to_presentation(std::uint64_t id, PresentationValue value);

}  // namespace vesk_core
