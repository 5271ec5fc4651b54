/*
 * Decides whether the application stays alive without windows, from the quit policy and the status
 * items, and passes that decision to the element tree.
 */
#include "vesk/core/status/status.h"

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

StatusRecord& status_record() {
    CoreState& state = core_state();
    if (!state.status) state.status = std::make_shared<StatusRecord>();
    return *state.status;
}

bool keeps_running() {
    StatusRecord& status = status_record();
    switch (status.quit_policy) {
        case QuitPolicy::KeepRunning: return true;
        case QuitPolicy::QuitWithLastWindow: return false;
        case QuitPolicy::Automatic: break;
    }
    return !status.items.borrow()->empty();
}

void apply_hold_policy() {
    StatusRecord& status = status_record();
    // The value 2 remains when the policy asks for no hold, and the tree is then not told
    // anything. Under KeepRunning, or Automatic with an item present, held becomes 1.
    status.held = 2;
    const bool no_items = status.items.borrow()->empty();
    if ((status.quit_policy == QuitPolicy::Automatic && no_items) ||
        status.quit_policy == QuitPolicy::QuitWithLastWindow) {
        return;
    }
    const bool hold = keeps_running();
    status.held = hold ? 1 : 0;
    (void)try_with_tree([&](ElementTree& t) { t.hold_application(hold); });
}

}  // namespace vesk_core
