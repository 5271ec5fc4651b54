// Stored callables, the builder-method convention and the stepper's press
// actions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "piece_test_support.h"
#include "vesk/pieces/inputs/stepper_press.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/pieces/structure/dynamic.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces::testing {
namespace {

// A piece value with one optional behaviour property, set by a builder
// method in the usual way.
struct Pressable {
    std::optional<StoredCallable<void()>> press;
    Pressable on_press(StoredCallable<void()> action) && {
        press = std::move(action);
        return std::move(*this);
    }
    template <typename F>
    Pressable on_press(F action) && {
        store_callable(press, std::move(action));
        return std::move(*this);
    }
};

TEST(StoredCallable, ABuilderMethodCalledTwiceKeepsOnlyTheSecondAndReleasesTheFirst) {
    int first_drops = 0, first_runs = 0, second_runs = 0;
    Pressable p = Pressable{}
                      .on_press([&, counter = std::make_shared<DropCounter>(first_drops)] { ++first_runs; })
                      .on_press([&] { ++second_runs; });
    EXPECT_EQ(first_drops, 1);
    (*p.press)();
    (*p.press)();
    EXPECT_EQ(first_runs, 0);
    EXPECT_EQ(second_runs, 2);
}

TEST(StoredCallable, CallOnceRunsTheBodyThenDropsItsHolder) {
    int drops = 0, runs = 0;
    StoredCallable<int(int)> add([&, counter = std::make_shared<DropCounter>(drops)](int x) {
        ++runs;
        return x + 1;
    });
    StoredCallable<int(int)> other = add;  // a build took a reference
    EXPECT_EQ(add.holders(), 2);
    EXPECT_EQ(std::move(add).call_once(1), 2);
    EXPECT_FALSE(add);
    EXPECT_EQ(drops, 0);  // the other holder keeps the captures
    EXPECT_EQ(std::move(other).call_once(2), 3);
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(runs, 2);
}

class SpentPieceValues : public PieceTest {};

// A piece value whose callables went to a build, or to another value by a
// move, is refused by name when it is built (again): none calls through the
// emptied holder it kept, and none leaves a node behind.
TEST_F(SpentPieceValues, AreRefusedByNameBeforeTheyMakeANode) {
    const char* const kProperty = "vesk: a computed piece property read after its piece was built or moved from";
    const char* const kRegion = "vesk: a dynamic region built after it was moved from";
    auto title = [] { return Source<std::string>::computed([] { return std::string("Save"); }); };
    struct Case {
        const char* name;
        std::function<void(NodeId)> spend_and_build_again;
        const char* message;
    };
    const Case cases[] = {
        {"a button with a computed title built twice",
         [&](NodeId parent) {
             Button button(title());
             (void)std::move(button).build(parent);
             (void)std::move(button).build(parent);
         },
         kProperty},
        {"a button moved from",
         [&](NodeId parent) {
             Button button = Button(title()).enabled(Source<bool>::computed([on = true] { return on; }));
             Button taken = std::move(button);
             (void)std::move(button).build(parent);
         },
         kProperty},
        {"a toggle with a computed enabled state moved from",
         [&](NodeId parent) {
             Toggle toggle = Toggle(vesk_reactive::Signal<bool>(false)).enabled(Source<bool>::computed([on = true] { return on; }));
             Toggle taken = std::move(toggle);
             (void)std::move(toggle).build(parent);
         },
         kProperty},
        {"a dynamic region moved from",
         [&](NodeId parent) {
             Dynamic region = Dynamic::when([] { return true; }, [] { return box_piece(EmptyPiece()); });
             Dynamic taken = std::move(region);
             (void)std::move(region).build(parent);
         },
         kRegion},
        {"a dynamic value region moved from",
         [&](NodeId parent) {
             auto region = DynamicValue<int>::of([] { return std::optional<int>(1); },
                                                 [](const int&) { return box_piece(EmptyPiece()); });
             auto taken = std::move(region);
             (void)std::move(region).build(parent);
         },
         kRegion},
    };
    for (const Case& c : cases) {
        const NodeId parent =
            vesk_core::add_layout_node(root(), std::make_shared<vesk_core::DefaultLayout>(), {}, false);
        try {
            c.spend_and_build_again(parent);
            ADD_FAILURE() << c.name << " was built";
        } catch (const vesk_process::FatalError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
        // A first build, where there was one, made the one node.
        EXPECT_LE(children(parent).size(), 1u) << c.name;
    }
}

class StepperPress : public PieceTest {};

TEST_F(StepperPress, StepsAndClampsToTheRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, min, max, step;
        StepDirection direction;
        double expected;
    };
    for (const Case& c : {
             Case{5, 0, 10, 1, StepDirection::Increment, 6},
             Case{5, 0, 10, 1, StepDirection::Decrement, 4},
             Case{10, 0, 10, 1, StepDirection::Increment, 10},  // at max stays at max
             Case{0, 0, 10, 1, StepDirection::Decrement, 0},
             Case{9.5, 0, 10, 2, StepDirection::Increment, 10},
             Case{-3, 0, 10, 1, StepDirection::Increment, 0},  // below the range: raised to min
             Case{4, 4, 4, 1, StepDirection::Increment, 4},     // an empty range holds its one value
             Case{nan, 0, 10, 1, StepDirection::Increment, nan},
             Case{1, 0, 10, nan, StepDirection::Decrement, 1},  // a NaN candidate writes nothing
         }) {
        vesk_reactive::Signal<double> value(c.value);
        stepper_press_action(value, c.min, c.max, c.step, c.direction)();
        const double got = value.get_untracked();
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.value;
        } else {
            EXPECT_EQ(got, c.expected) << c.value << " step " << c.step;
        }
    }
}

// Presses of a decimal step land on the decimals the field shows, both
// ways, and so reach the ends of the range.
TEST_F(StepperPress, DecimalStepsKeepTheDecimalTheyMake) {
    struct Case {
        double from, min, max, step;
        StepDirection direction;
        int presses;
        double expected;
    };
    for (const Case& c : {
             Case{0, 0, 1, 0.1, StepDirection::Increment, 3, 0.3},
             Case{0, 0, 1, 0.1, StepDirection::Increment, 10, 1},
             Case{1, 0, 1, 0.1, StepDirection::Decrement, 10, 0},
             Case{0.7, 0, 1, 0.1, StepDirection::Decrement, 4, 0.3},
             Case{0, -1, 1, 0.05, StepDirection::Decrement, 7, -0.35},
             Case{2.5, 0, 10, 0.25, StepDirection::Increment, 3, 3.25},
         }) {
        vesk_reactive::Signal<double> value(c.from);
        const auto press = stepper_press_action(value, c.min, c.max, c.step, c.direction);
        for (int i = 0; i < c.presses; ++i) press();
        EXPECT_EQ(value.get_untracked(), c.expected) << c.from << " pressed " << c.presses << " times by " << c.step;
    }
    // A value of the application's that is no short decimal is stepped as it is.
    vesk_reactive::Signal<double> third(1.0 / 3);
    stepper_press_action(third, 0, 10, 1, StepDirection::Increment)();
    EXPECT_EQ(third.get_untracked(), 1.0 / 3 + 1);
}

TEST_F(StepperPress, ABadRangeIsFatalAndWritesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double min, max;
        const char* message;
    };
    for (const Case& c : {Case{10, 0, "min > max, or either was NaN. min = 10, max = 0"},
                          Case{nan, 1, "min > max, or either was NaN. min = nan, max = 1"},
                          Case{0, nan, "min > max, or either was NaN. min = 0, max = nan"}}) {
        vesk_reactive::Signal<double> value(3);
        int runs = 0;
        vesk_reactive::Effect::create([&] {
            value.get();
            ++runs;
        });
        try {
            press_stepper(value, c.min, c.max, 1, StepDirection::Increment);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const vesk_process::FatalError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        vesk_reactive::Runtime::run_turn();
        EXPECT_EQ(value.get_untracked(), 3);
        EXPECT_EQ(runs, 1);  // nothing was written
    }
}

TEST_F(StepperPress, ReadsTheValueWithoutSubscribing) {
    vesk_reactive::Signal<double> value(1);
    const auto press = stepper_press_action(value, 0, 10, 1, StepDirection::Increment);
    int runs = 0;
    vesk_reactive::Effect::create([&] {
        ++runs;
        press();  // inside an effect: must not make it depend on the value
    });
    vesk_reactive::Runtime::run_turn();
    value.set(5);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(value.get_untracked(), 5);
}

}  // namespace
}  // namespace vesk_pieces::testing
