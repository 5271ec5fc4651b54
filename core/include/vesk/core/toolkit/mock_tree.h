// An element tree over a fresh MockToolkit, installed as the thread's tree:
// what tests and benchmarks of the layers above the core start from.
#pragma once

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

struct MockTreeHandles {
    MockToolkit* mock;  // owned by the installed tree
    Tree* tree;
};

// The tree lays out a 400 × 300 main window by default; events the mock
// emits are delivered to the tree's sink.
inline MockTreeHandles install_mock_tree(double width = 400, double height = 300) {
    auto toolkit = std::make_unique<MockToolkit>();
    MockToolkit* mock = toolkit.get();
    const ViewRef root_view = toolkit->create_window_root();
    auto tree = std::make_unique<Tree>(std::move(toolkit), root_view, width, height);
    Tree* installed = tree.get();
    install_tree(std::move(tree));
    mock->set_event_sink(&event_sink);
    return {mock, installed};
}

}  // namespace vesk_core
