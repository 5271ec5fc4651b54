// Bindings over signals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "lib/detail/runtime_state.h"
#include "reactive_test_support.h"
#include "vesk/reactive/binding.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

using namespace vesk_reactive;
using reactive_test::fatal_message;
using reactive_test::ReactiveTest;

namespace {

using Bindings = ReactiveTest;

// Writes through the binding land in the signal itself, and reads come back from it, so the two
// never hold separate copies.
TEST_F(Bindings, ReadAndWriteTheWrappedSignal) {
    Signal<std::set<std::string>> expanded(std::set<std::string>{"a"});
    Binding<std::set<std::string>> binding = Binding<std::set<std::string>>::from_signal(expanded);
    EXPECT_EQ(binding.get(), std::set<std::string>{"a"});
    binding.set({"a", "b"});
    EXPECT_EQ(expanded.get(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(binding.get_untracked().size(), 2u);
    EXPECT_EQ(binding.try_get(), expanded.get());
}

TEST_F(Bindings, SetIfChangedWithAnEqualValueWakesNothing) {
    Signal<std::optional<std::int64_t>> selection(std::int64_t{4});
    auto binding = Binding<std::optional<std::int64_t>>::from_signal(selection);
    int runs = 0;
    Effect::create([&] { binding.get(); ++runs; });
    binding.set_if_changed(std::int64_t{4});
    // Four equals the stored four, so no write happens and no turn is asked for. The nullopt below
    // differs and brings the single rerun, making two runs.
    EXPECT_EQ(scheduled_turns, 0);
    binding.set_if_changed(std::nullopt);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(selection.get(), std::nullopt);
}

// NaN compares unequal to itself, so the equality test cannot take it for an unchanged value and
// the effect runs a second time.
TEST_F(Bindings, SetIfChangedAlwaysWritesNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Signal<double> value(nan);
    auto binding = Binding<double>::from_signal(value);
    int runs = 0;
    Effect::create([&] { value.get(); ++runs; });
    binding.set_if_changed(nan);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

TEST_F(Bindings, AReaderSubscribesToTheWrappedSignalNotTheHandle) {
    Signal<int> value(1);
    auto binding = Binding<int>::from_signal(value);
    int runs = 0;
    const ReactiveKey effect = Effect::create([&] { binding.get(); ++runs; });
    {
        detail::Hold rt;
        // Exactly one source, the signal's own key: reading through the handle adds no dependency
        // on the handle.
        EXPECT_EQ(rt->nodes.at(effect).source_keys(), std::vector<ReactiveKey>{value.key()});
    }
    value.set(2);
    Runtime::run_turn();
    EXPECT_EQ(runs, 2);
}

TEST_F(Bindings, ADisposedBindingNamesItsConstructorAndTryGetAnswersNone) {
    Signal<int> value(1);
    const OwnerKey scope = Owner::create();
    // The binding's handle belongs to scope while value belongs to the outer owner, so disposing
    // scope kills the handle and leaves the signal alive.
    auto binding = with_owner(scope, [&] { return Binding<int>::from_signal(value); });
    Owner::dispose(scope);
    const std::string message = fatal_message([&] { binding.get(); });
    EXPECT_EQ(message, "vesk-reactive: read of disposed Signal created at " +
                           format_location(binding.handle().location()) +
                           " (use try_with in closures that can outlive their scope)");
    // The location in the message is where the handle was made, inside the binding's constructor,
    // and not the line in this test that called from_signal.
    EXPECT_NE(message.find("binding.cpp"), std::string::npos) << message;
    // A write through the dead handle fails with the same read message, word for word.
    EXPECT_EQ(fatal_message([&] { binding.set(3); }), message);
    const ReactiveKey effect = Effect::create([&] { EXPECT_EQ(binding.try_get(), std::nullopt); });
    detail::Hold rt;
    // A try_get that finds nothing also subscribes to nothing, so this effect has no source that
    // could wake it.
    EXPECT_TRUE(rt->nodes.at(effect).source_keys().empty());
}

// The two bindings are made on different lines, yet their locations match, so a location cannot
// tell one binding from another.
TEST_F(Bindings, EveryBindingSharesTheConstructorsLocation) {
    Signal<int> value(1);
    auto a = Binding<int>::from_signal(value);
    auto b = Binding<int>::from_signal(value);
    EXPECT_EQ(format_location(a.handle().location()), format_location(b.handle().location()));
}

}  // namespace
