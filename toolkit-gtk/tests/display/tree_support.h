#pragma once
// A fixture for tests that drive the GTK backend through the element tree:
// a tree over a fresh backend, installed on the thread with the core's
// sink, and the events each node handler received.

#include <any>
#include <memory>
#include <utility>
#include <vector>

#include "display_support.h"
#include "vesk/core/core_state.h"
#include "vesk/core/tree/tree.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"

namespace vesk_toolkit_gtk::testing {

class ElementTreeTest : public ::testing::Test {
protected:
    void SetUp() override { install_tree_over(vesk_spec::RendererRegistry::build({})); }
    // The tree over a backend that renders the given kinds; the fixture's
    // own holds none beyond the backend's built-in widgets.
    void install_tree_over(vesk_spec::RendererRegistry renderers) {
        ensure_gtk();
        vesk_core::reset_core_state();
        auto toolkit = GtkToolkit::create_with(std::move(renderers));
        toolkit->set_event_sink(
            [](std::uint64_t target, vesk_core::NodeEvent event) { vesk_core::event_sink(target, std::move(event)); });
        GtkWidget* content = gtk_fixed_new();
        g_object_ref_sink(content);
        vesk_core::install_tree(
            std::make_unique<vesk_core::Tree>(std::move(toolkit), GtkView::adopt(content), 400, 300));
        root_ = vesk_core::with_tree([](vesk_core::ElementTree& t) { return t.main_root(); });
    }
    void TearDown() override { vesk_core::reset_core_state(); }

    // A native node under the root whose events land in `seen_`.
    vesk_core::NodeId native(const char* kind, std::any props) {
        const vesk_core::NodeId node = vesk_core::add_native_node(root_, kind, props, {});
        vesk_core::register_event_handler(
            node, [this, node](const vesk_core::NodeEvent& e) { seen_.push_back({node.packed(), e}); });
        return node;
    }
    static GtkWidget* widget(vesk_core::NodeId node) {
        return widget_of(vesk_core::with_tree([&](vesk_core::ElementTree& t) { return t.native_view(node); }));
    }

    vesk_core::NodeId root_;
    std::vector<Recorded> seen_;
};

}  // namespace vesk_toolkit_gtk::testing
