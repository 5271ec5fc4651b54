// The stepper, progress, divider and image leaves over the mock toolkit.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/layout/layout_behaviour.h"
#include "vesk/core/tree/element_tree.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/element_ids.h"
#include "vesk/pieces/image/image.h"
#include "vesk/pieces/leaves/button.h"
#include "vesk/pieces/leaves/progress.h"
#include "vesk/pieces/stepper/stepper.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"
#include "vesk/spec/controls/stepper/stepper_props.h"

namespace vesk_pieces::testing {
namespace {

namespace ev = vesk_core::event;
// NaN compares unequal to everything, itself included, so the tests below look for it with
// std::isnan or expect std::nullopt in its place; EXPECT_EQ against kNan would fail even on a
// match.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tests built on this fixture act on a node either by writing a signal and running a turn, or by
// sending an event through emit(). They then read the outcome from the widget's props, from the
// updates sent to it, or from the state mirrored on the node.
class LeafTest : public PieceTest {
protected:
    // Entries are std::any, so a caller must cast to the exact update type. Tests take the size
    // before they act and compare against it afterwards, which keeps anything sent during the
    // build out of the count.
    const std::vector<std::any>& updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view); }
    // The turn after the event lets the effects woken by the handler's signal writes run before
    // the caller checks anything. Tests that write a signal directly have to run that turn
    // themselves.
    void emit(NodeId n, vesk_core::NodeEvent event) {
        mock().emit(n.packed(), std::move(event));
        vesk_reactive::Runtime::run_turn();
    }
    // Dereferences the lookup without a check, so the node must have a widget state. The result is
    // a copy: call this again after a change, because an earlier result does not follow the node.
    vesk_core::WidgetState state(NodeId n) { return *vesk_core::tree_widget_state(n); }
};

// --- The range rule ---------------------------------------------------------------

TEST(StepperRange, ClampsAndRefusesNaNCandidates) {
    struct Case {
        double min, max, candidate;
        // std::nullopt means the candidate was refused, which is different from being clamped to a
        // bound.
        std::optional<double> expected;
    };
    // Infinite candidates clamp like any other number: +inf gives 10 and -inf gives 0. A range of
    // one point is valid, so 7 in 3..3 gives 3. NaN has no nearest bound and is refused.
    for (const Case& c : {Case{0, 10, 5, 5.0}, Case{0, 10, -1, 0.0}, Case{0, 10, 11, 10.0}, Case{0, 10, kInf, 10.0},
                          Case{0, 10, -kInf, 0.0}, Case{3, 3, 7, 3.0}, Case{0, 10, kNan, std::nullopt}}) {
        EXPECT_EQ(stepper_range(c.min, c.max, c.candidate), c.expected) << c.candidate;
    }
}

// Bad bounds raise a fatal error, unlike a bad candidate, which is reported as std::nullopt. The
// candidate is 1 in each row, an ordinary number, so the failure comes from the bounds alone.
TEST(StepperRange, ABrokenRangeIsFatal) {
    struct Case {
        double min, max;
        const char* message;
    };
    for (const Case& c : {Case{5, 1, "min > max, or either was NaN. min = 5, max = 1"},
                          Case{kNan, 1, "min > max, or either was NaN. min = nan, max = 1"},
                          Case{0, kNan, "min > max, or either was NaN. min = 0, max = nan"}}) {
        try {
            (void)stepper_range(c.min, c.max, 1);
            // Reached only if stepper_range returned normally; without it, a range that was
            // wrongly accepted would pass the test unnoticed.
            ADD_FAILURE() << c.message;
        } catch (const vesk_process::FatalError& error) {
            // The whole text is compared, so the number format is part of the contract: 5 is
            // printed without decimals and NaN as "nan".
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// --- The native stepper -------------------------------------------------------------

class StepperTest : public LeafTest {
protected:
    // The signal is written before the stepper is built, because the build takes its starting
    // value from it. Each call binds another stepper to the same value_ and nothing here removes
    // the earlier ones, so looping tests look at the node just returned. The step is fixed at 1.
    NodeId build(double value, double min = 0, double max = 10, std::uint32_t decimals = 0) {
        value_.set(value);
        return Stepper{vesk_core::ElementId(ids::kStepper), value_, min, max, 1, decimals}.build(root());
    }
    // Stands for the application's side of the binding: steppers write accepted input here, and
    // tests write here to act as the application.
    vesk_reactive::Signal<double> value_{0.0};
};

// The number shown and its text are checked separately, since the decimals affect the text alone.
TEST_F(StepperTest, BuildsTheClampedValueMirroredWithItsText) {
    struct Case {
        double value;
        std::uint32_t decimals;
        double shown;
        const char* text;
    };
    // 2.5 with no decimals reads "2" while the value stays 2.5. 14 is clamped to 10 first and then
    // formatted with one decimal, giving "10.0". A NaN start shows 0, the lower bound here.
    for (const Case& c : {Case{2.5, 2, 2.5, "2.50"}, Case{2.5, 0, 2.5, "2"}, Case{14, 1, 10, "10.0"},
                          Case{-3, 0, 0, "0"}, Case{kNan, 0, 0, "0"}}) {
        const NodeId n = build(c.value, 0, 10, c.decimals);
        // The pointer form of any_cast yields null on a type mismatch, so the assertion that
        // follows stops the test before props is dereferenced.
        const auto* props = std::any_cast<vesk_spec::StepperProps>(&mock().widget(tree().node(n)->native_view)->props);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->value, c.shown) << c.value;
        EXPECT_EQ(state(n).text, c.text) << c.value;
        EXPECT_EQ(state(n).value, c.shown) << c.value;
        EXPECT_EQ(tree().node(n)->kind, "vesk.piece.stepper");
    }
}

TEST_F(StepperTest, ABrokenRangeAbortsTheBuild) {
    value_.set(1);
    // Constructor and build() sit in one statement, so the test holds whichever of the two rejects
    // the range 4..2.
    EXPECT_THROW(Stepper(vesk_core::ElementId(ids::kStepper), value_, 4, 2, 1, 0).build(root()),
                 vesk_process::FatalError);
}

TEST_F(StepperTest, NativeEventsWriteThroughTheRangeRule) {
    struct Case {
        const char* what;
        vesk_core::NodeEvent event;
        // Each case starts from 6, so an expected 6 means the event left the signal alone.
        double expected;
    };
    // Text is parsed and then clamped: "70" becomes 10. The text "inf" is ignored, although
    // stepper_range would clamp an infinite candidate to 10, so non-finite text is dropped before
    // the range rule. Custom events count when their key is "stepper:value" or empty; another
    // control's key is ignored even with a valid number.
    const std::vector<Case> cases = {
        {"text", ev::TextChanged{"4"}, 4},
        {"text above max", ev::TextChanged{"70"}, 10},
        {"unparsable text", ev::TextChanged{"abc"}, 6},
        {"text nan", ev::TextChanged{"nan"}, 6},
        {"text inf", ev::TextChanged{"inf"}, 6},
        {"changing", ev::ValueChanging{3}, 3},
        {"committed below min", ev::ValueCommitted{-2}, 0},
        {"changing NaN", ev::ValueChanging{kNan}, 6},
        {"committed NaN", ev::ValueCommitted{kNan}, 6},
        {"keyed", ev::Custom{"4", "stepper:value", 0}, 4},
        {"unnamed", ev::Custom{"8", "", 0}, 8},
        {"other key", ev::Custom{"4", "timepicker:value", 0}, 6},
        {"keyed nan", ev::Custom{"nan", "stepper:value", 0}, 6},
        {"tap", ev::Tap{1, 1}, 6},
    };
    for (const Case& c : cases) {
        // Building anew resets value_ to 6, so no case inherits the result of the one before it.
        const NodeId n = build(6);
        emit(n, c.event);
        EXPECT_EQ(value_.get_untracked(), c.expected) << c.what;
        // Checked apart from the signal, because a NaN could reach the mirrored state even when
        // the write to the signal was refused.
        EXPECT_FALSE(std::isnan(state(n).value)) << c.what;
    }
}

TEST_F(StepperTest, AValueChangeSendsTheClampedValueOnceAndMirrorsItsText) {
    const NodeId n = build(2, 0, 5, 1);
    // The baseline for both steps: the first change must add one update, and the second must add
    // none.
    const std::size_t before = updates(n).size();
    value_.set(7);
    vesk_reactive::Runtime::run_turn();
    ASSERT_EQ(updates(n).size(), before + 1);
    // 7 is above the maximum of 5, so the control is sent 5, and with one decimal the mirrored
    // text is "5.0".
    EXPECT_EQ(std::any_cast<vesk_spec::StepperUpdate>(updates(n).back()).value, 5);
    EXPECT_EQ(state(n).text, "5.0");
    value_.set(9);  // clamps to the 5 already shown
    vesk_reactive::Runtime::run_turn();
    // The signal did change, from 7 to 9, but both clamp to 5. Whether to send is decided on the
    // clamped value, not on the raw one.
    EXPECT_EQ(updates(n).size(), before + 1);
}

// The application refuses numbers above 5 in an effect that runs before
// the stepper's mirror and puts back the value the mirror last sent: the
// control, which shows the number the user gave, is told that value again.
TEST_F(StepperTest, ANumberTheApplicationTurnsBackIsUndoneOnScreen) {
    struct Case {
        const char* what;
        vesk_core::NodeEvent event;
    };
    const std::vector<Case> cases = {
        {"keyed", ev::Custom{"7", "stepper:value", 0}},
        {"changing", ev::ValueChanging{8}},
        {"text", ev::TextChanged{"9"}},
    };
    // Registered before any stepper is built, which puts it ahead of their mirrors. Writing 3
    // wakes it again, but 3 is not above 5, so it settles. One registration serves all cases
    // because they share value_.
    vesk_reactive::property_effect([this] { return value_.get(); }, [this](const double& v) {
        if (v > 5) value_.set(3);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The range is 0..10, so 7, 8 and 9 pass the range rule, and it is the effect that turns
        // them back.
        const NodeId n = build(3);
        const std::size_t before = updates(n).size();
        emit(n, c.event);
        EXPECT_EQ(value_.get_untracked(), 3);
        // For "7" the signal goes 3, 7, 3 within the turn, so the mirror finds the value it last
        // sent. Comparing with that value alone would send nothing and leave 7 on screen; the
        // update expected here is the repeated 3.
        ASSERT_EQ(updates(n).size(), before + 1);
        EXPECT_EQ(std::any_cast<vesk_spec::StepperUpdate>(updates(n).back()).value, 3);
        EXPECT_EQ(state(n).value, 3);
        emit(n, ev::Custom{"3", "stepper:value", 0});  // the control's report of that value
        // A report that agrees with the signal must not be answered, or control and mirror could
        // keep replying to each other.
        EXPECT_EQ(updates(n).size(), before + 1);
    }
}

// stepper_commit returns the number it wrote, after clamping, or std::nullopt when it wrote
// nothing. It needs just the target, so no node is built.
TEST_F(StepperTest, ACommitIgnoresTextsWithoutAFiniteNumber) {
    value_.set(1);
    const StepperValue target{value_, 0, 5};
    struct Case {
        const char* text;
        std::optional<double> written;
    };
    // With the range 0..5, "7" is written and returned as 5. "1e999" is too large for a double and
    // is treated like text without a number, not clamped to the maximum.
    for (const Case& c : {Case{"7", 5.0}, Case{"2.5", 2.5}, Case{"abc", std::nullopt}, Case{"", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"-inf", std::nullopt}, Case{"1e999", std::nullopt}}) {
        // Read again for each row, because accepted rows move the signal: the refused texts after
        // "2.5" must leave 2.5 in place.
        const double before = value_.get_untracked();
        EXPECT_EQ(stepper_commit(target, c.text), c.written) << c.text;
        EXPECT_EQ(value_.get_untracked(), c.written.value_or(before)) << c.text;
    }
}

TEST_F(StepperTest, KeyedButtonIdsPercentEncodeTheStepperId) {
    const vesk_core::ElementId id = vesk_core::ElementId::keyed(ids::kStepperIncrement, "trip days");
    // The space in the key becomes %20, while the colon that joins the base id and the key stays
    // as it is.
    EXPECT_EQ(id.text(), "stepper_increment:trip%20days");
}

// --- Progress and divider -------------------------------------------------------------

TEST_F(LeafTest, ProgressClampsItsFractionAtBuildAndInUpdates) {
    vesk_reactive::Signal<double> fraction(1.7);
    // The lambda holds a copy of the signal, yet sees later writes to the original: copies of a
    // Signal share one state. The computed sources in the tests below rely on this too.
    const NodeId n = Progress::bar(Source<double>::computed([fraction] { return fraction.get(); })).build(root());
    const auto* props = std::any_cast<vesk_core::ProgressProps>(&mock().widget(tree().node(n)->native_view)->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->fraction, 1.0);
    const std::size_t before = updates(n).size();
    struct Case {
        double set;
        // How many further updates this row must cause, added to the running total.
        std::size_t sends;
        double sent;
    };
    std::size_t sent = 0;
    // From the clamped start of 1.0, -0.2 sends 0.0, and -5 clamps to 0.0 again and sends nothing.
    // NaN passes through the clamp unchanged and is sent both times, because it never equals the
    // value sent before.
    for (const Case& c : {Case{-0.2, 1, 0.0}, Case{-5, 0, 0.0}, Case{0.4, 1, 0.4}, Case{kNan, 1, kNan},
                          Case{kNan, 1, kNan}}) {
        fraction.set(c.set);
        vesk_reactive::Runtime::run_turn();
        sent += c.sends;
        ASSERT_EQ(updates(n).size(), before + sent) << c.set;
        // The reference form of any_cast throws on a wrong type, and std::get throws on a wrong
        // alternative, so another kind of update fails the test here.
        const auto& update = std::any_cast<const vesk_core::ProgressUpdate&>(updates(n).back());
        const double got = std::get<vesk_core::ProgressUpdate::Fraction>(update.value).fraction;
        if (std::isnan(c.sent)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(got, c.sent) << c.set;
        }
    }
}

TEST_F(LeafTest, StaticProgressSendsNothingAndSpinningFollowsItsSource) {
    vesk_reactive::Signal<bool> spinning(false);
    const NodeId fixed_bar = Progress::bar(0.5).build(root());
    const NodeId fixed_activity = Progress::activity(true).large().build(root());
    const NodeId live = Progress::activity(Source<bool>::computed([spinning] { return spinning.get(); })).build(root());
    const std::size_t bar_before = updates(fixed_bar).size();
    const std::size_t activity_before = updates(fixed_activity).size();
    const std::size_t live_before = updates(live).size();
    spinning.set(true);
    vesk_reactive::Runtime::run_turn();
    // Writing the same value again must add nothing: one update is expected for the two writes
    // together.
    spinning.set(true);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(fixed_bar).size(), bar_before);
    EXPECT_EQ(updates(fixed_activity).size(), activity_before);
    ASSERT_EQ(updates(live).size(), live_before + 1);
    const auto& update = std::any_cast<const vesk_core::ProgressUpdate&>(updates(live).back());
    // The spinning flag travels as a byte, with 1 for true.
    EXPECT_EQ(std::get<vesk_core::ProgressUpdate::Byte>(update.value).value, 1);
    const auto* props =
        std::any_cast<vesk_core::ProgressProps>(&mock().widget(tree().node(fixed_activity)->native_view)->props);
    // An empty fraction is what sets an activity indicator apart from a bar, whose props carry a
    // number.
    EXPECT_FALSE(props->fraction.has_value());
    EXPECT_EQ(props->large, 1);
    EXPECT_EQ(state(fixed_activity).checked, 1);  // mirrored as indeterminate
}

TEST_F(LeafTest, DividersFillTheirAxisAndAVerticalOneMeasuresItsWidget) {
    const NodeId horizontal = Divider().build(root());
    const NodeId vertical = Divider(DividerAxis::Vertical).build(root());
    EXPECT_EQ(tree().node(horizontal)->layout_params.fills_width, 1);
    EXPECT_EQ(tree().node(vertical)->layout_params.fills_height, 1);
    const auto* props = std::any_cast<vesk_core::DividerProps>(&mock().widget(tree().node(vertical)->native_view)->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->vertical, 1);
    // A size unlike the proposal below, whose height is 200, so the result shows which of the two
    // the measurement followed.
    mock().set_natural_size(tree().node(vertical)->native_view, {40, 1});
    vesk_core::LayoutContext context(tree(), vertical, 0, 0, 400, 300, false);
    const vesk_core::Size size =
        tree().node(vertical)->behaviour->measure(context, {}, vesk_core::SizeProposal{std::nullopt, 200.0});
    EXPECT_EQ(size, (vesk_core::Size{40, 1}));  // the widget measures, not the proposal
}

// --- Image ---------------------------------------------------------------------------

TEST_F(LeafTest, ImageSizingFollowsRatioOrProposal) {
    const auto doc = std::make_shared<const std::string>("<svg/>");
    const NodeId ratio = Image::svg(doc).aspect_ratio(2.0).build(root());
    const NodeId fill = Image::svg(doc).fill().build(root());
    struct Case {
        NodeId node;
        vesk_core::SizeProposal proposal;
        vesk_core::Size expected;
    };
    // The ratio is width over height. With 2.0, a width of 300 gives a height of 150, and a height
    // of 50 gives a width of 100. When both sides are proposed the result fits inside: 300 x 100
    // would need a height of 150, so the height limits it to 200 x 100. A filling image takes the
    // proposal as it is, with 0 for a side left open.
    for (const Case& c : {Case{ratio, {300.0, std::nullopt}, {300, 150}}, Case{ratio, {std::nullopt, 50.0}, {100, 50}},
                          Case{ratio, {300.0, 100.0}, {200, 100}}, Case{ratio, {100.0, 100.0}, {100, 50}},
                          Case{fill, {200.0, std::nullopt}, {200, 0}}, Case{fill, {std::nullopt, std::nullopt}, {0, 0}}}) {
        vesk_core::LayoutContext context(tree(), c.node, 0, 0, 400, 300, false);
        // The failure message prints -1 for a side that was not proposed.
        EXPECT_EQ(tree().node(c.node)->behaviour->measure(context, {}, c.proposal), c.expected)
            << c.proposal.width.value_or(-1) << " x " << c.proposal.height.value_or(-1);
    }
    const auto* props = std::any_cast<vesk_core::ImageProps>(&mock().widget(tree().node(ratio)->native_view)->props);
    ASSERT_NE(props, nullptr);
    // The ratio goes to the widget as well as to the layout behaviour measured above.
    EXPECT_EQ(props->aspect_ratio, 2.0);
}

TEST_F(LeafTest, SharedImageBytesAreComparedByIdentity) {
    auto first = std::make_shared<const std::string>("PNG-bytes");
    vesk_reactive::Signal<std::shared_ptr<const std::string>> bytes(first);
    const NodeId n = Image::content(Source<vesk_core::ImageContent>::computed([bytes] {
                         return vesk_core::ImageContent{bytes.get()};
                     })).build(root());
    const std::size_t before = updates(n).size();
    bytes.set(first);  // the same buffer again
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), before);
    auto copy = std::make_shared<const std::string>(*first);  // equal bytes, a new buffer
    bytes.set(copy);
    vesk_reactive::Runtime::run_turn();
    // The characters are equal, so a comparison by content would have sent nothing; the new
    // pointer alone causes the update.
    ASSERT_EQ(updates(n).size(), before + 1);
    const auto& update = std::any_cast<const vesk_core::ImageUpdate&>(updates(n).back());
    const auto& content = std::get<vesk_core::ImageUpdate::Content>(update.value).content;
    // Compares shared pointers, so it holds only if the update carries this very buffer and not
    // another with equal bytes.
    EXPECT_EQ(std::get<std::shared_ptr<const std::string>>(content.value), copy);
}

TEST_F(LeafTest, SymbolImagesLoadTheirWeightsAsset) {
    // The weight is a suffix on the asset name, and the regular weight uses the bare name.
    EXPECT_EQ(symbol_asset_name("star", SymbolWeight::Bold), "star__bold");
    EXPECT_EQ(symbol_asset_name("star", SymbolWeight::Light), "star__light");
    EXPECT_EQ(symbol_asset_name("star", SymbolWeight::Regular), "star");
    vesk_reactive::Signal<std::string> name(std::string("star"));
    const NodeId n = SymbolImage(Source<std::string>::computed([name] { return name.get(); }), SymbolWeight::Bold)
                         .build(root());
    const auto* props = std::any_cast<vesk_core::ImageProps>(&mock().widget(tree().node(n)->native_view)->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(std::get<std::string>(props->content.value), "star__bold");
    const std::size_t before = updates(n).size();
    name.set("star");
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), before);
    // Only the name is reactive here. The weight given at construction is applied to each new
    // name, so "moon" is sent as "moon__bold".
    name.set("moon");
    vesk_reactive::Runtime::run_turn();
    ASSERT_EQ(updates(n).size(), before + 1);
    const auto& update = std::any_cast<const vesk_core::ImageUpdate&>(updates(n).back());
    EXPECT_EQ(std::get<std::string>(std::get<vesk_core::ImageUpdate::Content>(update.value).content.value),
              "moon__bold");
}

// --- Button ---------------------------------------------------------------------------

TEST_F(LeafTest, APressRunsOnlyWhileEnabledReadsTrue) {
    vesk_reactive::Signal<bool> enabled(true);
    int presses = 0;
    const NodeId n = Button(std::string("Go"))
                         .enabled(Source<bool>::computed([enabled] { return enabled.get(); }))
                         .on_press(std::make_shared<const std::function<void()>>([&] { ++presses; }))
                         .build(root());
    // Shows that the handler is connected, which gives the unchanged count further down its
    // meaning.
    emit(n, ev::Activated{});
    EXPECT_EQ(presses, 1);
    enabled.set(false);
    vesk_reactive::Runtime::run_turn();
    emit(n, ev::Activated{});
    // Both kinds of event are tried while disabled, and neither may reach the handler.
    emit(n, ev::Tap{0, 0});
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(state(n).enabled);
    // Guards the back() call below, which is undefined on an empty vector.
    ASSERT_FALSE(updates(n).empty());
    const auto& update = std::any_cast<const vesk_core::ButtonUpdate&>(updates(n).back());
    EXPECT_FALSE(std::get<vesk_core::ButtonUpdate::Enabled>(update.value).enabled);
}

TEST_F(LeafTest, ButtonEffectsStartFromTheBuiltValues) {
    // Every computed property sends nothing until its value changes.
    vesk_reactive::Signal<bool> checked(true);
    vesk_reactive::Signal<std::uint8_t> variant(2);
    const NodeId n = Button(std::string("Go"))
                         .checked(Source<bool>::computed([checked] { return checked.get(); }))
                         .style_override(Source<vesk_core::ButtonStyle>::computed(
                             [variant] { return vesk_core::ButtonStyle{variant.get(), std::nullopt}; }))
                         .build(root());
    const auto* props = std::any_cast<vesk_core::ButtonProps>(&mock().widget(tree().node(n)->native_view)->props);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->style.variant, 2);
    EXPECT_TRUE(props->checked);
    const std::size_t before = updates(n).size();
    // Gives the effects a turn with nothing changed, so an update sent merely because an effect
    // ran for the first time would show in the count.
    vesk_reactive::Runtime::run_turn();
    checked.set(true);
    variant.set(2);
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), before);
    checked.set(false);
    variant.set(5);
    vesk_reactive::Runtime::run_turn();
    // Two properties changed in one turn give two updates, one for each, not a combined one.
    ASSERT_EQ(updates(n).size(), before + 2);
    bool saw_checked = false;
    bool saw_style = false;
    // The order of the two updates is not part of the contract, so they are found by their variant
    // alternative. Each flag also requires the new value: unchecked, and variant 5.
    for (std::size_t i = before; i < updates(n).size(); ++i) {
        const auto& update = std::any_cast<const vesk_core::ButtonUpdate&>(updates(n)[i]);
        if (const auto* c = std::get_if<vesk_core::ButtonUpdate::Checked>(&update.value)) saw_checked = !c->checked;
        if (const auto* st = std::get_if<vesk_core::ButtonUpdate::Style>(&update.value)) saw_style = st->style.variant == 5;
    }
    EXPECT_TRUE(saw_checked);
    EXPECT_TRUE(saw_style);
}

TEST_F(LeafTest, ATitleChangeOfAButtonWithAnIconSendsOneContentUpdate) {
    vesk_reactive::Signal<std::string> title(std::string("Save"));
    const NodeId n = Button(Source<std::string>::computed([title] { return title.get(); }))
                         .icon(vesk_core::ListItemIcon{std::uint8_t{0}})
                         .icon_placement(1)
                         .build(root());
    const std::size_t before = updates(n).size();
    title.set("Save");
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(updates(n).size(), before);
    title.set("Saved");
    vesk_reactive::Runtime::run_turn();
    ASSERT_EQ(updates(n).size(), before + 1);
    const auto& update = std::any_cast<const vesk_core::ButtonUpdate&>(updates(n).back());
    // The title arrives together with the icon and its placement in one Content update, so the two
    // unchanged parts must be repeated in it.
    const auto& content = std::get<vesk_core::ButtonUpdate::Content>(update.value);
    EXPECT_EQ(content.title, "Saved");
    EXPECT_EQ(content.icon, (vesk_core::ListItemIcon{std::uint8_t{0}}));
    EXPECT_EQ(content.icon_placement, 1);
    EXPECT_EQ(state(n).text, "Saved");
}

TEST_F(LeafTest, ALongerTitleWidensTheButtonAtTheNextLayout) {
    // A title that follows the language (the Settings screen's theme button)
    // grows when the language changes; the button was left at the width of
    // its first title, which cut the new one with an ellipsis.
    vesk_reactive::Signal<std::string> title(std::string("Dark mode"));
    const NodeId n = Button(Source<std::string>::computed([title] { return title.get(); })).build(root());
    tree().layout();
    ASSERT_TRUE(tree().node(n)->frame);
    const double first = tree().node(n)->frame->width;
    title.set("الوضع الداكن");
    vesk_reactive::Runtime::run_turn();
    // No layout is requested by hand: the title change itself must have marked the tree, or this
    // call would keep the old frame.
    tree().layout();
    ASSERT_TRUE(tree().node(n)->frame);
    EXPECT_GT(tree().node(n)->frame->width, first);
    // The width is that of the new text measured with no width limit, so nothing is cut.
    EXPECT_EQ(tree().node(n)->frame->width,
              vesk_core::MockToolkit::measure_text_metric(state(n).text, std::nullopt).width);
}

TEST_F(LeafTest, AButtonWithAnIconIsMeasuredAgainWhenItsTitleChanges) {
    // A button with an icon takes a new title with its icon in one content
    // change; without a new measurement a longer title (another language)
    // stayed cut at the width of the first and ran into its neighbours.
    struct Case {
        const char* name;
        std::uint8_t placement;
    };
    for (const Case& c : {Case{"icon beside the title", 0}, Case{"icon above the title", 1}}) {
        SCOPED_TRACE(c.name);
        vesk_reactive::Signal<std::string> title(std::string("Map"));
        const NodeId n = Button(Source<std::string>::computed([title] { return title.get(); }))
                             .icon(vesk_core::ListItemIcon{std::uint8_t{0}})
                             .icon_placement(c.placement)
                             .build(root());
        tree().layout();
        ASSERT_TRUE(tree().node(n)->frame);
        const double first = tree().node(n)->frame->width;
        title.set("Karte anzeigen");
        vesk_reactive::Runtime::run_turn();
        // Read between the turn and the layout, this shows that the content change itself asked
        // for a new measurement.
        EXPECT_TRUE(tree().needs_layout_flag());
        tree().layout();
        ASSERT_TRUE(tree().node(n)->frame);
        EXPECT_GT(tree().node(n)->frame->width, first);
        // In the mock the expected width is that of the text alone, for both placements; the icon
        // adds nothing to it.
        EXPECT_EQ(tree().node(n)->frame->width,
                  vesk_core::MockToolkit::measure_text_metric("Karte anzeigen", std::nullopt).width);
        // Takes the button out of the tree so that the next placement is laid out without it.
        vesk_core::tree_remove_node(n);
    }
}

TEST_F(LeafTest, AnImageIsMeasuredAgainWhenItsSourceChanges) {
    // A new picture has a size of its own: laid out at the old one's size it
    // was squeezed into it, or never seen when the first had none.
    struct Case {
        const char* name;
        // Takes the signal by value; the copy shares its state, so the test can rename the source
        // through its own signal.
        std::function<NodeId(vesk_reactive::Signal<std::string>, NodeId)> build;
    };
    const Case cases[] = {
        {"image", [](vesk_reactive::Signal<std::string> name, NodeId parent) {
             return Image::content(Source<vesk_core::ImageContent>::computed([name] {
                        return vesk_core::ImageContent{name.get()};
                    })).build(parent);
         }},
        {"symbol", [](vesk_reactive::Signal<std::string> name, NodeId parent) {
             return SymbolImage(Source<std::string>::computed([name] { return name.get(); }), SymbolWeight::Regular)
                 .build(parent);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_reactive::Signal<std::string> name(std::string("small"));
        const NodeId n = c.build(name, root());
        const vesk_core::ViewRef view = tree().node(n)->native_view;
        mock().set_natural_size(view, vesk_core::Size{16, 16});
        // The first layout is requested explicitly, after the mock has been given a size. The
        // second has no such request and depends on the source change alone.
        tree().request_layout();
        tree().layout();
        ASSERT_TRUE(tree().node(n)->frame);
        EXPECT_EQ(tree().node(n)->frame->width, 16);
        // Set before the name changes, so the new size is already there when the tree measures
        // again. The same view is used, since a source change updates the widget in place.
        mock().set_natural_size(view, vesk_core::Size{120, 80});  // what the new source shows
        name.set("large");
        vesk_reactive::Runtime::run_turn();
        EXPECT_TRUE(tree().needs_layout_flag());
        tree().layout();
        ASSERT_TRUE(tree().node(n)->frame);
        EXPECT_EQ(tree().node(n)->frame->width, 120);
        EXPECT_EQ(tree().node(n)->frame->height, 80);
        vesk_core::tree_remove_node(n);
    }
}

}  // namespace
}  // namespace vesk_pieces::testing
