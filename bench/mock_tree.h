// A fresh element tree over the counting mock toolkit for benchmarks whose
// runs check what they sent: each run starts from empty core state, and the
// toolkit stays reachable so the run can read its operation counters.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_bench {

// A benchmark that measured the wrong thing must not print a figure.
inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

struct MockTree {
    vesk_core::NodeId root;
    vesk_core::MockToolkit* mock;  // owned by the installed tree
};

// Events the run emits through the mock are delivered to the tree's sink.
inline MockTree fresh_mock_tree() {
    vesk_core::reset_core_state();
    auto toolkit = std::make_unique<vesk_core::MockToolkit>();
    vesk_core::MockToolkit* mock = toolkit.get();
    mock->set_recording(vesk_core::MockRecording::Count);
    auto root_view = toolkit->create_window_root();
    vesk_core::install_tree(std::make_unique<vesk_core::Tree>(std::move(toolkit), root_view, 400, 300));
    mock->set_event_sink(&vesk_core::event_sink);
    return {vesk_core::tree_main_root(), mock};
}

}  // namespace vesk_bench
