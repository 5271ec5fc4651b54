// The hop and the server over a launched application: `run` over the mock
// toolkit, whose main loop is GLib's default context. The posters install
// once per process, so this program has a main of its own: it tries the hop
// before the launch (no poster yet), launches, and runs the tests on a
// thread beside the loop, as the server thread would, then quits the loop.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "hop_server_support.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/platform_names.h"
#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/reactive/poster.h"
#include "vesk/script/hop.h"

namespace vesk_script::testing {

RecordingLogger& logger() {
    static auto* instance = new RecordingLogger;
    return *instance;
}

BeforeLaunch& before_launch() {
    static BeforeLaunch record;
    return record;
}

namespace {

class FixedSize final : public vesk_core::LayoutBehaviour {
public:
    vesk_core::Size measure(vesk_core::LayoutContext&, const std::vector<vesk_core::NodeId>&,
                            vesk_core::SizeProposal) override {
        return {10, 10};
    }
    void place(vesk_core::LayoutContext&, const std::vector<vesk_core::NodeId>&, vesk_core::Frame) override {}
};

class EmptyRoot final : public vesk_core::RootPiece {
public:
    vesk_core::NodeId build(vesk_core::NodeId parent) && override {
        const vesk_core::NodeId node =
            vesk_core::tree_create_layout_node(std::make_shared<FixedSize>(), vesk_core::LayoutParams{}, false);
        vesk_core::tree_append_child(parent, node);
        return node;
    }
};

}  // namespace
}  // namespace vesk_script::testing

int main(int argc, char** argv) {
    using namespace vesk_script::testing;
    ::testing::InitGoogleTest(&argc, argv);
    // No other thread exists yet.
    setenv("VESK_LOG", "info", 1);
    vesk_process::set_logger(&logger());
    vesk_core::store_toolkit_name("mock");

    const auto started = std::chrono::steady_clock::now();
    const auto step = vesk_script_protocol::Step::from_json_text(R"({"op":"wait_for","id":"x"})");
    before_launch().answer = vesk_script::detail::run_step_on_ui_thread_with(step.value(), 0.25, 0.25, nullptr);
    before_launch().elapsed = std::chrono::steady_clock::now() - started;

    int status = 1;
    std::thread tests;
    vesk_core::MockToolkit* mock_toolkit = nullptr;
    vesk_core::on_lifecycle(vesk_core::LifecyclePhase::DidLaunch, [&] {
        tests = std::thread([&] {
            status = RUN_ALL_TESTS();
            vesk_reactive::post_main([&] { mock_toolkit->quit(); });
        });
    });
    auto mock = std::make_unique<vesk_core::MockToolkit>();
    mock_toolkit = mock.get();
    vesk_core::AppConfig config;
    config.name = "Script server probe";
    vesk_core::run(std::move(mock), std::move(config), [] { return std::make_unique<EmptyRoot>(); });
    if (tests.joinable()) tests.join();
    return status;
}
