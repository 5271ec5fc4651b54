// The stepper's composite form over the mock toolkit: which form a stepper
// takes, the row of two buttons and a number field, presses, commits with
// and without a number format, the refusals of non-numbers and NaN, and the
// button titles from the framework catalogue across a locale switch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/localization/localization.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/stepper/stepper.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

namespace ev = vesk_core::event;
using vesk_reactive::Runtime;
// NaN is not equal even to itself, so results are checked with std::isnan, not EXPECT_EQ.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The two halves are a formatter that cuts the value to a whole number, 2 to "2 days", and a
// parser that reads only the first character. Tests using it therefore keep to single-digit
// values.
NumberCodec days_codec() {
    return NumberCodec{
        std::make_shared<const std::function<std::string(double)>>(
            [](double v) { return std::to_string(static_cast<int>(v)) + " days"; }),
        std::make_shared<const std::function<std::optional<double>(std::string_view)>>(
            [](std::string_view text) -> std::optional<double> {
                // The empty test must come first, since front() on an empty view is undefined.
                // Text not starting with a digit, such as "abc", is refused with nullopt.
                if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
                return static_cast<double>(text.front() - '0');
            })};
}

class CompositeStepper : public PieceTest {
protected:
    void SetUp() override {
        PieceTest::SetUp();
        ::unsetenv("VESK_LOCALE");
        // Pins the language before a stepper is built, so that titles such as "Decrease" do not
        // depend on the surroundings.
        vesk_localization::set_locale("en", {});
    }
    // The default mode, 1, gives the composite form whatever the backend answers, so most tests
    // need not set up a support answer. The minimum is fixed at 0.
    NodeId build(double start, double max = 10, double step = 1, std::optional<NumberCodec> format = std::nullopt,
                 std::uint8_t mode = 1) {
        value_.set(start);
        Stepper stepper{vesk_core::ElementId(ids::kStepper), value_, 0, max, step, 0};
        stepper.format = std::move(format);
        stepper.mode = mode;
        return std::move(stepper).build(root());
    }
    NodeId find(const std::string& element_id) {
        // A missing id is reported as a failure, and the test then carries on with an empty
        // NodeId.
        const std::optional<NodeId> n = vesk_core::tree_find_by_element_id(element_id);
        EXPECT_TRUE(n.has_value()) << element_id;
        return n.value_or(NodeId{});
    }
    // In the composite form the stepper's own id belongs to the text field, not to the row; the
    // buttons carry it after a prefix and a colon.
    NodeId field() { return find("stepper"); }
    NodeId increment() { return find("stepper_increment:stepper"); }
    NodeId decrement() { return find("stepper_decrement:stepper"); }
    // Runs a turn after the event, so effects have settled before the caller checks anything.
    void emit(NodeId n, vesk_core::NodeEvent event) {
        mock().emit(n.packed(), std::move(event));
        Runtime::run_turn();
    }
    // The commit events carry no text, so the typed text has to be reported first.
    void type_and(NodeId n, const std::string& text, vesk_core::NodeEvent commit) {
        emit(n, ev::TextChanged{text});
        emit(n, std::move(commit));
    }
    // The last text the stepper sent its field.
    std::optional<std::string> last_field_text() {
        std::optional<std::string> last;
        for (const std::any& u : mock().updates_of(tree().node(field())->native_view)) {
            // The pointer form of any_cast gives null for updates of another type instead of
            // throwing; text field updates that hold something other than text are passed over
            // too. With no text sent, the result is nullopt.
            const auto* update = std::any_cast<vesk_core::TextFieldUpdate>(&u);
            if (!update) continue;
            if (const auto* text = std::get_if<vesk_core::TextFieldUpdate::Text>(&update->value)) last = text->text;
        }
        return last;
    }
    vesk_reactive::Signal<double> value_{0.0};
};

TEST_F(CompositeStepper, TheFormFollowsModeFormatAndTheBackendsAnswer) {
    using vesk_core::CapSupport;
    struct Case {
        std::uint8_t mode;
        bool format;
        CapSupport answer;
        const char* kind;
    };
    // Mode 0 takes the native piece even when the backend answers Unsupported, mode 1 takes the
    // row even on Native, and mode 2 takes the native piece on Native but the row on Partial. A
    // format forces the row in modes 0 and 2.
    for (const Case& c : {Case{0, false, CapSupport::Unsupported, "vesk.piece.stepper"},
                          Case{0, true, CapSupport::Native, "vesk.container"},
                          Case{1, false, CapSupport::Native, "vesk.container"},
                          Case{2, false, CapSupport::Native, "vesk.piece.stepper"},
                          Case{2, true, CapSupport::Native, "vesk.container"},
                          Case{2, false, CapSupport::Partial, "vesk.container"},
                          Case{7, false, CapSupport::Unsupported, "vesk.container"}}) {
        // Gives each case a fresh start. GoogleTest has already run SetUp and will run TearDown
        // again at the end, so both must bear repetition.
        SetUp();
        mock().set_support_answer(vesk_core::Cap::Stepper, c.answer);
        const NodeId n = build(3, 10, 1, c.format ? std::optional(days_codec()) : std::nullopt, c.mode);
        EXPECT_EQ(tree().node(n)->kind, c.kind) << int(c.mode) << " " << c.format;
        TearDown();
    }
}

TEST_F(CompositeStepper, ARowOfTwoButtonsAroundTheFieldThatPressesClamp) {
    // With step 3, pressing up from 9 gives 12, clamped to 10; pressing down from 1 gives -2,
    // clamped to 0.
    const NodeId row = build(9, 10, 3);
    ASSERT_EQ(children(row).size(), 3u);
    EXPECT_EQ(vesk_core::tree_resolve_alias(row), field()) << "operations aimed at the row reach the field";
    EXPECT_EQ(tree().node(increment())->kind, "vesk.button");
    EXPECT_EQ(tree().node(field())->kind, "vesk.text_field");
    EXPECT_EQ(vesk_core::tree_widget_state(field())->text, "9");
    mock().click(tree().node(increment())->native_view);
    Runtime::run_turn();
    EXPECT_EQ(value_.get_untracked(), 10);
    EXPECT_EQ(vesk_core::tree_widget_state(field())->text, "10");
    value_.set(1);
    Runtime::run_turn();
    mock().click(tree().node(decrement())->native_view);
    Runtime::run_turn();
    EXPECT_EQ(value_.get_untracked(), 0);
    // No turn runs before the click, so the press has to read the NaN from the signal itself.
    // Adding the step to NaN gives NaN again.
    value_.set(kNan);
    mock().click(tree().node(increment())->native_view);
    Runtime::run_turn();
    EXPECT_TRUE(std::isnan(value_.get_untracked())) << "a NaN candidate writes nothing";
}

TEST_F(CompositeStepper, CommitsTakeFiniteNumbersAndAFormatShowsTheValueAgain) {
    struct Case {
        const char* typed;
        bool submit;  // else focus loss
        double expected;
    };
    // Submitting and losing focus both commit. 7 is clamped to the maximum 5, but "inf" is refused
    // and leaves 2 instead of being clamped to 5.
    for (const Case& c : {Case{"abc", true, 2}, Case{"7", true, 5}, Case{"4", false, 4}, Case{"inf", true, 2},
                          Case{"nan", false, 2}}) {
        SetUp();
        build(2, 5);
        type_and(field(), c.typed, c.submit ? vesk_core::NodeEvent(ev::Submitted{}) : vesk_core::NodeEvent(ev::FocusChanged{false}));
        EXPECT_EQ(value_.get_untracked(), c.expected) << c.typed;
        TearDown();
    }
    for (const Case& c : {Case{"abc", true, 2}, Case{"7", true, 5}, Case{"x", false, 2}}) {
        SetUp();
        build(2, 5, 1, days_codec());
        EXPECT_EQ(vesk_core::tree_widget_state(field())->text, "2 days");
        type_and(field(), c.typed, c.submit ? vesk_core::NodeEvent(ev::Submitted{}) : vesk_core::NodeEvent(ev::FocusChanged{false}));
        EXPECT_EQ(value_.get_untracked(), c.expected) << c.typed;
        // The field is sent formatted text even when the entry was refused: "abc" leaves the value
        // at 2, and "2 days" replaces what was typed. An accepted 7 shows as "5 days".
        EXPECT_EQ(last_field_text(), std::to_string(static_cast<int>(c.expected)) + " days") << c.typed;
        TearDown();
    }
}

TEST_F(CompositeStepper, NumberEventsOnTheFieldGoThroughTheRangeRule) {
    build(2, 5);
    struct Case {
        vesk_core::NodeEvent event;
        double expected;
    };
    // The cases build on each other: 2 becomes 4, 9 is clamped to 5, NaN leaves that 5 standing,
    // and -1 is clamped to 0. Changing events write the value just as committed ones do.
    const std::vector<Case> cases = {{vesk_core::NodeEvent(ev::ValueChanging{4}), 4},
                                     {vesk_core::NodeEvent(ev::ValueCommitted{9}), 5},
                                     {vesk_core::NodeEvent(ev::ValueChanging{kNan}), 5},
                                     {vesk_core::NodeEvent(ev::ValueCommitted{-1}), 0}};
    for (const Case& c : cases) {
        emit(field(), c.event);
        EXPECT_EQ(value_.get_untracked(), c.expected);
    }
}

TEST_F(CompositeStepper, ButtonTitlesFollowTheLocale) {
    build(2);
    // Copied before the switch, to have the English title to compare with afterwards.
    const std::string english = vesk_core::tree_widget_state(increment())->text;
    EXPECT_EQ(vesk_core::tree_widget_state(decrement())->text, "Decrease");
    vesk_localization::locale_signal().set("fr");
    Runtime::run_turn();
    EXPECT_NE(vesk_core::tree_widget_state(increment())->text, english);
    // tr is called after the switch, so it looks the title up in the new locale. The next check
    // rules out that both sides are merely the English text.
    EXPECT_EQ(vesk_core::tree_widget_state(decrement())->text, vesk_localization::tr("vesk_stepper_decrement"));
    EXPECT_NE(vesk_core::tree_widget_state(decrement())->text, "Decrease");
}

}  // namespace
}  // namespace vesk_pieces::testing
