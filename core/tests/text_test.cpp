// Text values: fixed and computed forms, tracked and untracked resolution,
// copies that share the callable.

#include <gtest/gtest.h>

#include <memory>

#include "vesk/core/core_state.h"
#include "vesk/core/text.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_core {
namespace {

// Signals, effects and texts need no node tree here, so a fresh core state before each test is the
// whole setup.
class TextValues : public ::testing::Test {
protected:
    void SetUp() override { reset_core_state(); }
};

TEST_F(TextValues, FixedTextsResolveToEqualIndependentCopies) {
    for (const Text& text : {Text(), Text(""), Text("caf\xC3\xA9")}) {
        std::string a = text.resolve();
        const std::string b = text.resolve_untracked();
        EXPECT_EQ(a, b);
        // Changing the returned string must not reach the stored text: a later resolution still
        // gives the value without the "!".
        a += "!";
        EXPECT_NE(text.resolve(), a);
    }
}

TEST_F(TextValues, OnlyTheTrackedResolutionSubscribesTheRunningEffect) {
    vesk_reactive::Signal<std::string> name(std::string("Ada"));
    // The callable captures the signal by value, yet the copy refers to the same signal, so the
    // later set is seen through it.
    const Text greeting = Text::reactive([name] { return "Hi " + name.get(); });
    int tracked_runs = 0, untracked_runs = 0;
    std::string seen;
    vesk_reactive::Effect::create([&] {
        ++tracked_runs;
        seen = greeting.resolve();
    });
    vesk_reactive::Effect::create([&] {
        ++untracked_runs;
        static_cast<void>(greeting.resolve_untracked());
    });
    // Both effects ran once on creation. Only the one that used resolve() depends on the name, so
    // the turn takes it to 2 runs and leaves the other at 1, although both called the same
    // callable.
    name.set("Grace");
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(tracked_runs, 2);
    EXPECT_EQ(untracked_runs, 1);
    EXPECT_EQ(seen, "Hi Grace");
}

TEST_F(TextValues, ACopySharesTheCallableAndEveryResolutionCallsItAgain) {
    auto calls = std::make_shared<int>(0);
    // The optional lets the test destroy the original while its copy lives on and must still
    // resolve.
    std::optional<Text> original = Text::reactive([calls] { return std::to_string(++*calls); });
    const Text copy = *original;
    EXPECT_EQ(*calls, 0);  // copying calls nothing
    original.reset();
    EXPECT_EQ(copy.resolve(), "1");
    EXPECT_EQ(copy.resolve(), "2");
    // The two owners are the test's own pointer and the capture inside the callable. The results
    // "1" and "2" show that no resolved value is kept between calls.
    EXPECT_EQ(calls.use_count(), 2);  // one callable, held by the copy
}

}  // namespace
}  // namespace vesk_core
