// The activation before the backend has started its loop: this program never
// installs the main poster, so the first post of the launch aborts, after
// the tree is mounted. It runs on a thread of its own, whose core record and
// reactive runtime (with the hooks the activation adds) end with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "vesk/core/run.h"
#include "vesk/core/toolkit/mock_toolkit.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/poster.h"

namespace vesk_core::testing {
namespace {

class CountedRoot final : public RootPiece {
public:
    explicit CountedRoot(int* builds) : builds_(builds) {}
    NodeId build(NodeId parent) && override {
        ++*builds_;
        return parent;
    }

private:
    int* builds_;
};

TEST(Activation, WithoutAMainPosterTheFirstPostAbortsAfterTheMount) {
    ASSERT_FALSE(vesk_reactive::main_poster_installed());
    std::string message;
    int builds = 0;
    bool mounted = false;
    std::thread([&] {
        MockToolkit mock;
        const RootBuilder builder = [&] { return std::make_unique<CountedRoot>(&builds); };
        try {
            mount_root(mock, builder, mock.create_window_root(), 400, 300);
        } catch (const vesk_process::FatalError& error) {
            message = error.what();
        }
        mounted = has_tree() && mock.has_sink();
        uninstall_tree();  // before the mock it reaches goes
    }).join();
    EXPECT_EQ(message, "vesk-reactive: no main poster installed (backend not started)");
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(mounted);
}

}  // namespace
}  // namespace vesk_core::testing
