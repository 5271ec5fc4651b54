#pragma once
// Whether the application outlives its last ordinary window: a quit policy
// and the number of status items registered with the core.

#include <cstdint>
#include <string>
#include <vector>

#include "vesk/process/borrow_cell.h"

namespace vesk_core {

enum class QuitPolicy : std::uint8_t { Automatic = 0, KeepRunning = 1, QuitWithLastWindow = 2 };

// Only the number of items counts here.
struct StatusItemEntry {
    std::string id;
};

struct StatusRecord {
    vesk_process::BorrowCell<std::vector<StatusItemEntry>> items;
    QuitPolicy quit_policy = QuitPolicy::Automatic;
    // 0 not held, 1 held, 2 not yet decided.
    std::uint8_t held = 2;
};

StatusRecord& status_record();
// KeepRunning: true; QuitWithLastWindow: false; Automatic: while an item exists.
bool keeps_running();
// At activation: tells the backend to hold the application when the policy
// keeps it running without windows.
void apply_hold_policy();

}  // namespace vesk_core
