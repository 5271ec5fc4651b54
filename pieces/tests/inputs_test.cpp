// The input pieces over the mock toolkit: toggle, slider, text field (plain
// and numeric), picker and date picker.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/tree/key.h"
#include "vesk/localization/localization.h"
#include "vesk/reactive/batch.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/datetime/date_picker.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/inputs/picker.h"
#include "vesk/pieces/leaves/text_field.h"
#include "vesk/pieces/leaves/toggle.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

namespace ev = vesk_core::event;
using vesk_core::Date;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

class InputTest : public PieceTest {
protected:
    const std::vector<std::any>& updates(NodeId n) { return mock().updates_of(tree().node(n)->native_view); }
    template <typename Props>
    const Props& props(NodeId n) {
        const auto* p = std::any_cast<Props>(&mock().widget(tree().node(n)->native_view)->props);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    // The updates of record U and alternative A, in order.
    template <typename U, typename A>
    std::vector<A> sent(NodeId n) {
        std::vector<A> out;
        for (const std::any& update : updates(n))
            if (const auto* u = std::any_cast<U>(&update))
                if (const auto* a = std::get_if<A>(&u->value)) out.push_back(*a);
        return out;
    }
    void emit(NodeId n, vesk_core::NodeEvent event) {
        mock().emit(n.packed(), std::move(event));
        vesk_reactive::Runtime::run_turn();
    }
    void turn() { vesk_reactive::Runtime::run_turn(); }
    std::vector<bool> toggle_states(NodeId n) {
        std::vector<bool> out;
        for (const auto& u : sent<vesk_core::ToggleUpdate, vesk_core::ToggleUpdate::Value>(n)) out.push_back(u.on);
        return out;
    }
    std::vector<bool> toggle_enabled(NodeId n) {
        std::vector<bool> out;
        for (const auto& u : sent<vesk_core::ToggleUpdate, vesk_core::ToggleUpdate::Enabled>(n))
            out.push_back(u.enabled);
        return out;
    }
    std::vector<double> slider_values(NodeId n) {
        std::vector<double> out;
        for (const auto& u : sent<vesk_core::SliderUpdate, vesk_core::SliderUpdate::Value>(n)) out.push_back(u.value);
        return out;
    }
    bool state_enabled(NodeId n) { return tree().node(n)->enabled != 0; }
    // Counts the signal's notifications from now on.
    template <typename T>
    std::shared_ptr<int> count_writes(vesk_reactive::Signal<T> signal) {
        auto writes = std::make_shared<int>(-1);
        vesk_reactive::Effect::create([signal, writes] {
            (void)signal.get();
            ++*writes;
        });
        return writes;
    }
};

// --- Toggle and slider ------------------------------------------------------------

TEST_F(InputTest, AToggleMirrorsTheApplicationAndIgnoresTheEchoOfIt) {
    vesk_reactive::Signal<bool> on(false);
    const NodeId n = Toggle(on).checkbox().build(root());
    EXPECT_TRUE(props<vesk_core::ToggleProps>(n).checkbox);
    const auto writes = count_writes(on);
    on.set(true);
    turn();
    EXPECT_EQ(toggle_states(n), std::vector<bool>{true});
    emit(n, ev::Toggled{true});
    EXPECT_EQ(*writes, 1);
    emit(n, ev::Toggled{false});
    EXPECT_FALSE(on.get_untracked());
    EXPECT_EQ(*writes, 2);
    // The write that came from the widget is pushed back once (the mirror
    // compares with what it pushed, true), which the backend sets quietly.
    EXPECT_EQ(toggle_states(n), (std::vector<bool>{true, false}));
}

TEST_F(InputTest, AComputedEnabledStateIsSentOnceAtCreationThenOnChange) {
    vesk_reactive::Signal<bool> allowed(true);
    vesk_reactive::Signal<bool> on(true);
    const NodeId n = Toggle(on).enabled(Source<bool>::computed([allowed] { return allowed.get(); })).build(root());
    EXPECT_EQ(toggle_enabled(n), std::vector<bool>{true});
    allowed.set(true);
    turn();
    EXPECT_EQ(toggle_enabled(n), std::vector<bool>{true});
    allowed.set(false);
    turn();
    EXPECT_EQ(toggle_enabled(n), (std::vector<bool>{true, false}));
    EXPECT_FALSE(state_enabled(n));
}

TEST(SliderValue, SnapsAndClampsOnlyWithAPositiveStep) {
    struct Case {
        std::optional<double> step;
        double min, max, given, written;
    };
    for (const Case& c : {Case{0.5, 0, 10, 3.74, 3.5}, Case{0.5, 0, 10, 3.75, 4.0}, Case{0.5, 0, 10, -2, 0},
                          Case{0.5, 0, 10, 12.3, 10}, Case{2, 1, 10, 4.0, 5.0}, Case{std::nullopt, 0, 10, 12.3, 12.3},
                          Case{0.0, 0, 10, -4, -4}, Case{-1.0, 0, 10, 11, 11},
                          // A maximum off the grid: past it the value is the maximum itself, below it the
                          // nearest grid point.
                          Case{3, 0, 10, 11, 10}, Case{3, 0, 10, 10.4, 9}, Case{3, 0, 10, 1e300, 10},
                          Case{4, -10, -2, 5, -2}, Case{0.5, 0, 10, 10.2, 10},
                          // A decimal step lands on the number the grid names, not on the binary
                          // sum beside it (0.30000000000000004).
                          Case{0.1, 0, 5, 0.31, 0.3}, Case{0.1, 0, 5, 0.69, 0.7}, Case{0.1, 0.2, 5, 0.33, 0.3},
                          Case{0.05, 0, 1, 0.149, 0.15}, Case{0.1, -1, 1, -0.42, -0.4},
                          Case{0.1, 0, 5, 4.98, 5}, Case{1.0 / 3, 0, 10, 0.7, 2.0 / 3}}) {
        EXPECT_EQ(slider_value(c.step, c.min, c.max, c.given), c.written) << c.given;
    }
    EXPECT_TRUE(std::isnan(slider_value(0.5, 0, 10, kNan)));
}

TEST_F(InputTest, ASliderWritesSnappedValuesFromBothValueEvents) {
    vesk_reactive::Signal<double> value(1.0);
    const NodeId n = Slider(value, 0, 10).step(0.5).build(root());
    EXPECT_EQ(tree().node(n)->layout_params.fills_width, 1);
    const auto writes = count_writes(value);
    emit(n, ev::ValueChanging{3.74});
    EXPECT_EQ(value.get_untracked(), 3.5);
    emit(n, ev::ValueCommitted{3.5});
    EXPECT_EQ(*writes, 2);  // an equal value is written again
    EXPECT_EQ(slider_values(n), std::vector<double>{3.5});
}

// The thumb goes to the step the value is kept at, also when the step
// rounds the user's value back to the one held, where the value itself does
// not change; an unstepped slider is left where the user put it.
TEST_F(InputTest, ASliderShowsTheStepItKeptWhenTheValueStaysTheSame) {
    struct Case {
        std::optional<double> step;
        double given;
        std::vector<double> pushed;
    };
    const Case cases[] = {
        {1.0, 7.3, {7}},       // rounded back to the value held
        {1.0, 6.8, {7}},
        {1.0, 7.6, {8}},       // a new value: the mirror's own push, once
        {1.0, 7.0, {}},        // on the step already
        {1.0, 42.0, {10}},     // past the maximum, and a new value
        {std::nullopt, 7.3, {7.3}},
    };
    for (const Case& c : cases) {
        for (const bool committed : {false, true}) {
            vesk_reactive::Signal<double> value(7.0);
            Slider slider(value, 0, 10);
            if (c.step) slider = std::move(slider).step(*c.step);
            const NodeId n = std::move(slider).build(root());
            if (committed) emit(n, ev::ValueCommitted{c.given});
            else emit(n, ev::ValueChanging{c.given});
            EXPECT_EQ(slider_values(n), c.pushed) << c.given << (committed ? " committed" : " changing");
        }
    }
    // At the maximum already, a value past it is shown at the maximum.
    vesk_reactive::Signal<double> full(10.0);
    const NodeId n = Slider(full, 0, 10).step(1).build(root());
    emit(n, ev::ValueChanging{10.4});
    EXPECT_EQ(slider_values(n), std::vector<double>{10});
}

// An application that refuses a change with an effect of its own that runs
// before the control's mirror (a property effect made before the control)
// turns the value back to the one the mirror last pushed: the toggle, the
// slider or the date picker is told that value again, or it would go on
// showing the user's choice.
TEST_F(InputTest, AChangeTheApplicationTurnsBackBeforeTheMirrorRunsIsUndoneOnScreen) {
    {
        SCOPED_TRACE("toggle");
        vesk_reactive::Signal<bool> on(false);
        vesk_reactive::property_effect([on] { return on.get(); }, [on](const bool& v) {
            if (v) on.set(false);
        });
        const NodeId n = Toggle(on).build(root());
        emit(n, ev::Toggled{true});
        EXPECT_FALSE(on.get_untracked());
        EXPECT_EQ(toggle_states(n), std::vector<bool>{false});
        emit(n, ev::Toggled{false});  // the backend's report of that push
        EXPECT_EQ(toggle_states(n), std::vector<bool>{false});
    }
    for (const std::optional<double> step : {std::optional<double>(), std::optional<double>(1.0)}) {
        SCOPED_TRACE(step ? "stepped slider" : "slider");
        vesk_reactive::Signal<double> value(2.0);
        vesk_reactive::property_effect([value] { return value.get(); }, [value](const double& v) {
            if (v > 5) value.set(2.0);
        });
        Slider slider(value, 0, 10);
        if (step) slider = std::move(slider).step(*step);
        const NodeId n = std::move(slider).build(root());
        emit(n, ev::ValueChanging{7.0});
        EXPECT_EQ(value.get_untracked(), 2.0);
        EXPECT_EQ(slider_values(n), std::vector<double>{2.0});
        emit(n, ev::ValueChanging{3.0});  // a change it keeps
        EXPECT_EQ(slider_values(n), (std::vector<double>{2.0, 3.0}));
    }
    {
        SCOPED_TRACE("date picker");
        vesk_reactive::Signal<Date> day(Date{2024, 1, 5});
        vesk_reactive::property_effect([day] { return day.get(); }, [day](const Date& d) {
            if (d.year > 2024) day.set(Date{2024, 1, 5});
        });
        const NodeId n = DatePicker(day).build(root());
        const auto dates = [&] {
            std::vector<Date> out;
            for (const auto& u : sent<vesk_core::DateUpdate, vesk_core::DateUpdate::Value>(n)) out.push_back(u.date);
            return out;
        };
        emit(n, ev::TextChanged{"2025-03-01"});
        EXPECT_EQ(day.get_untracked(), (Date{2024, 1, 5}));
        EXPECT_EQ(dates(), std::vector<Date>{(Date{2024, 1, 5})});
        emit(n, ev::TextChanged{"2024-02-01"});
        EXPECT_EQ(dates(), (std::vector<Date>{Date{2024, 1, 5}, Date{2024, 2, 1}}));
    }
}

TEST_F(InputTest, ASliderHoldingNaNPushesItOnEveryRun) {
    vesk_reactive::Signal<double> value(kNan);
    const NodeId n = Slider(value, 0, 10).build(root());
    for (int run = 0; run < 2; ++run) {
        value.set(kNan);
        turn();
    }
    // The creation run already differs from the NaN the props carried.
    EXPECT_EQ(slider_values(n).size(), 3u);
}

TEST_F(InputTest, ASteppedSliderOverABrokenRangeIsFatal) {
    vesk_reactive::Signal<double> value(1.0);
    EXPECT_THROW(Slider(value, 5, 1).step(1).build(root()), vesk_process::FatalError);
    EXPECT_NO_THROW(Slider(value, 5, 1).build(root()));
}

// --- Text field -----------------------------------------------------------------

class TextFieldTest : public InputTest {
protected:
    struct Pushed {
        std::string text;
        bool from_widget;
        friend bool operator==(const Pushed&, const Pushed&) = default;
    };
    std::vector<Pushed> texts(NodeId n) {
        std::vector<Pushed> out;
        for (const auto& t : sent<vesk_core::TextFieldUpdate, vesk_core::TextFieldUpdate::Text>(n))
            out.push_back(Pushed{t.text, t.keep != 0});
        return out;
    }
    NumberBinding number(double value, double min = 1, double max = 9) {
        number_.set(value);
        return NumberBinding{number_, min, max, std::nullopt, 0};
    }
    vesk_reactive::Signal<std::string> text_{std::string()};
    vesk_reactive::Signal<double> number_{0.0};
};

TEST_F(TextFieldTest, TypingWritesEveryKeystrokeAndTheEchoLeavesTheEntryAlone) {
    const NodeId n = TextField(text_).build(root());
    EXPECT_EQ(tree().node(n)->layout_params.fills_width, 1);
    std::vector<std::string> seen;
    vesk_reactive::Effect::create([this, &seen] { seen.push_back(text_.get()); });
    emit(n, ev::TextChanged{"a"});
    emit(n, ev::TextChanged{"ab"});
    EXPECT_EQ(seen, (std::vector<std::string>{"", "a", "ab"}));
    EXPECT_EQ(texts(n), (std::vector<Pushed>{{"a", true}, {"ab", true}}));
}

TEST_F(TextFieldTest, AnApplicationWriteReplacesWhatWasTypedAndNotSubmitted) {
    int submits = 0;
    const NodeId n =
        TextField(text_).on_submit(std::make_shared<const std::function<void()>>([&] { ++submits; })).build(root());
    emit(n, ev::TextChanged{"ab"});
    text_.set("xyz");
    turn();
    EXPECT_EQ(texts(n).back(), (Pushed{"xyz", false}));
    const auto writes = count_writes(text_);
    emit(n, ev::Submitted{});
    EXPECT_EQ(*writes, 0);
    EXPECT_EQ(submits, 1);
}

// The mirror remembers its last push across keystrokes and application
// writes: deleting back to an earlier text (down to the empty one the field
// was built with) is pushed, so is a write of an earlier typed text, a
// second write of the text last pushed is not, and typing after a write
// reports the new text.
TEST_F(TextFieldTest, TheLastPushFollowsTypingAndApplicationWrites) {
    const NodeId n = TextField(text_).build(root());
    for (const char* typed : {"a", "ab", "a", ""}) emit(n, ev::TextChanged{typed});
    for (int write = 0; write < 2; ++write) {
        text_.set("ab");
        turn();
    }
    emit(n, ev::TextChanged{"abc"});
    const auto writes = count_writes(text_);
    emit(n, ev::Submitted{});
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(text_.get_untracked(), "abc");
    EXPECT_EQ(texts(n), (std::vector<Pushed>{
                            {"a", true}, {"ab", true}, {"a", true}, {"", true}, {"ab", false}, {"abc", true}}));
}

TEST_F(TextFieldTest, SubmittingAndLeavingWriteThePendingTextAgain) {
    int submits = 0;
    const NodeId n =
        TextField(text_).on_submit(std::make_shared<const std::function<void()>>([&] { ++submits; })).build(root());
    emit(n, ev::TextChanged{"hi"});
    const auto writes = count_writes(text_);
    emit(n, ev::Submitted{});
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(submits, 1);
    emit(n, ev::TextChanged{"hit"});
    emit(n, ev::FocusChanged{true});
    EXPECT_EQ(*writes, 2);
    emit(n, ev::FocusChanged{false});
    EXPECT_EQ(*writes, 3);
    emit(n, ev::FocusChanged{false});  // nothing pending any more
    EXPECT_EQ(*writes, 3);
    EXPECT_EQ(text_.get_untracked(), "hit");
}

TEST_F(TextFieldTest, TheLongestTextCountsCodePoints) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    for (const Case& c : {Case{"abcd", "abc"}, Case{"aéb€d", "aéb"}, Case{"ab", "ab"}, Case{"😀😀😀😀", "😀😀😀"}}) {
        text_.set("");
        const NodeId n = TextField(text_).max_length(3).build(root());
        emit(n, ev::TextChanged{c.typed});
        EXPECT_EQ(text_.get_untracked(), c.kept) << c.typed;
        const bool shortened = std::string(c.typed) != c.kept;
        const std::vector<Pushed> pushed = texts(n);
        ASSERT_FALSE(pushed.empty()) << c.typed;
        // A shortened text is set on the entry at once.
        if (shortened) {
            EXPECT_EQ(pushed.front(), (Pushed{c.kept, false})) << c.typed;
        }
        const auto options = mock().input_options_of(tree().node(n)->native_view);
        ASSERT_EQ(options.size(), 1u);
        EXPECT_EQ(options[0].max_length, std::optional<std::uint32_t>(3));
    }
}

// Keys that reach the field as events with their text (the automation's
// key step) type it as the entry would with the caret at the end: the
// entry is told the new text and the binding follows as with typing.
// Releases, shortcuts, keys without text and disabled, read-only or full
// fields take nothing.
TEST_F(TextFieldTest, KeyEventsWithTextTypeItAtTheEnd) {
    using vesk_core::KeyInput;
    const auto key = [](const char* text, std::uint8_t phase = KeyInput::kPressed, std::uint8_t modifiers = 0) {
        std::optional<std::string> typed;
        if (text != nullptr) typed = text;
        return ev::Key{KeyInput(typed, vesk_core::Key::character(U'c').code(), phase, modifiers)};
    };
    text_.set("ab");
    const NodeId n = TextField(text_).build(root());
    emit(n, key("c"));
    emit(n, key("\u00e9", KeyInput::kRepeated));
    emit(n, key(nullptr));
    emit(n, key("c", KeyInput::kReleased));
    emit(n, key("x", KeyInput::kPressed, KeyInput::kControl | KeyInput::kPrimary));
    emit(n, key("x", KeyInput::kPressed, KeyInput::kAlt));
    emit(n, key("D", KeyInput::kPressed, KeyInput::kShift));
    EXPECT_EQ(text_.get_untracked(), "abc\u00e9D");
    // Each key's text is set on the entry; the mirror's push after it is the echo.
    EXPECT_EQ(texts(n), (std::vector<Pushed>{{"abc", false},
                                            {"abc", true},
                                            {"abc\u00e9", false},
                                            {"abc\u00e9", true},
                                            {"abc\u00e9D", false},
                                            {"abc\u00e9D", true}}));
    // Typing through the entry and keys mix: a key lands after what was typed.
    emit(n, ev::TextChanged{"z"});
    emit(n, key("y"));
    EXPECT_EQ(text_.get_untracked(), "zy");

    vesk_reactive::Signal<std::string> fixed{std::string("ro")};
    const NodeId read_only = TextField(fixed).read_only(true).build(root());
    emit(read_only, key("x"));
    EXPECT_EQ(fixed.get_untracked(), "ro");
    EXPECT_TRUE(texts(read_only).empty());

    // A disabled field, or one in a disabled group, takes no key a person
    // could not type there either.
    vesk_reactive::Signal<std::string> off_text{std::string("off")};
    const NodeId off = TextField(off_text).enabled(false).build(root());
    emit(off, key("x"));
    EXPECT_EQ(off_text.get_untracked(), "off");
    EXPECT_TRUE(texts(off).empty());
    vesk_reactive::Signal<std::string> grouped_text{std::string("in")};
    const NodeId group = vesk_core::add_native_node(root(), "vesk.box", {}, {});
    const NodeId grouped = TextField(grouped_text).build(group);
    tree().set_enabled(group, false);
    emit(grouped, key("x"));
    EXPECT_EQ(grouped_text.get_untracked(), "in");
    tree().set_enabled(group, true);
    emit(grouped, key("x"));
    EXPECT_EQ(grouped_text.get_untracked(), "inx");

    vesk_reactive::Signal<std::string> short_text{std::string("ab")};
    const NodeId limited = TextField(short_text).max_length(3).build(root());
    emit(limited, key("cd"));
    emit(limited, key("e"));
    EXPECT_EQ(short_text.get_untracked(), "abc");

    // A numeric field keeps what keys type pending until it is committed.
    const NodeId numeric = TextField(number(5)).build(root());
    emit(numeric, key("3"));
    EXPECT_EQ(number_.get_untracked(), 5);
    emit(numeric, key("x", KeyInput::kPressed, KeyInput::kControl));
    emit(numeric, ev::Submitted{});
    EXPECT_EQ(number_.get_untracked(), 9) << "53 clamped into 1..9";
}

TEST_F(TextFieldTest, ANumericFieldCommitsOnEnterAndShowsTheClampedValue) {
    const NodeId n = TextField(number(5)).build(root());
    EXPECT_EQ(props<vesk_core::TextFieldProps>(n).text, "5");
    emit(n, ev::TextChanged{"12"});
    EXPECT_EQ(number_.get_untracked(), 5);
    emit(n, ev::Submitted{});
    EXPECT_EQ(number_.get_untracked(), 9);
    EXPECT_EQ(texts(n), (std::vector<Pushed>{{"9", false}}));
}

// An application that writes the value a numeric field last showed while
// the user's uncommitted text is in the entry (a reset, or an Escape that
// reverts to the value held) replaces what was typed: the entry shows the
// value again, and leaving the field afterwards does not commit the
// discarded text over it. Typed text that does not parse goes the same way.
TEST_F(TextFieldTest, AWriteOfTheShownValueReplacesTheTextTypedOverIt) {
    for (const char* typed : {"7", "abc"}) {
        const NodeId n = TextField(number(5)).build(root());
        emit(n, ev::TextChanged{typed});
        number_.set(5);
        turn();
        EXPECT_EQ(texts(n), (std::vector<Pushed>{{"5", false}})) << typed;
        const auto writes = count_writes(number_);
        emit(n, ev::FocusChanged{false});
        EXPECT_EQ(*writes, 0) << typed;
        EXPECT_EQ(number_.get_untracked(), 5) << typed;
    }
}

TEST_F(TextFieldTest, ACommitOverTheValueItAlreadyHasShowsTheValue) {
    // 12 over a maximum of 9 writes 9 again; the display text stays "9", so
    // only the commit itself can put the entry back in step.
    const NodeId n = TextField(number(9)).build(root());
    const auto writes = count_writes(number_);
    emit(n, ev::TextChanged{"12"});
    emit(n, ev::FocusChanged{false});
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(texts(n), (std::vector<Pushed>{{"9", false}}));
    // An unparsable text stays shown.
    emit(n, ev::TextChanged{"abc"});
    emit(n, ev::Submitted{});
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(texts(n).size(), 1u);
}

TEST_F(TextFieldTest, TheCommitGrammar) {
    struct Case {
        const char* text;
        std::optional<double> committed;
    };
    for (const Case& c : {Case{" 4.5 ", 4.5}, Case{"abc", std::nullopt}, Case{"inf", std::nullopt},
                          Case{"nan", std::nullopt}, Case{"+3", 3.0}, Case{"-2.5", 1.0}, Case{"6e0", 6.0},
                          Case{"1e999", std::nullopt}, Case{"7.", 7.0}, Case{".5", 1.0}, Case{"", std::nullopt},
                          Case{"+", std::nullopt}, Case{"4 5", std::nullopt}, Case{"0x5", std::nullopt},
                          Case{"3e", std::nullopt}}) {
        const NodeId n = TextField(number(5)).build(root());
        emit(n, ev::TextChanged{c.text});
        emit(n, ev::Submitted{});
        EXPECT_EQ(number_.get_untracked(), c.committed.value_or(5)) << c.text;
    }
}

TEST_F(TextFieldTest, DisposingTheOwnerCommitsANumericPendingTextOnly) {
    const vesk_reactive::OwnerKey numeric_owner = vesk_reactive::Owner::create();
    NodeId numeric;
    vesk_reactive::with_owner(numeric_owner, [&] { numeric = TextField(number(5)).build(root()); });
    emit(numeric, ev::TextChanged{"7"});
    vesk_reactive::Owner::dispose(numeric_owner);
    EXPECT_EQ(number_.get_untracked(), 7);

    const vesk_reactive::OwnerKey plain_owner = vesk_reactive::Owner::create();
    NodeId plain;
    vesk_reactive::with_owner(plain_owner, [&] { plain = TextField(text_).build(root()); });
    emit(plain, ev::TextChanged{"typed"});
    const auto writes = count_writes(text_);
    vesk_reactive::Owner::dispose(plain_owner);
    turn();
    EXPECT_EQ(*writes, 0);
}

TEST_F(TextFieldTest, ABrokenNumberRangeIsFatal) {
    for (auto [min, max] : {std::pair{5.0, 1.0}, std::pair{kNan, 1.0}}) {
        try {
            (void)TextField(number(3, min, max)).build(root());
            ADD_FAILURE() << min << " " << max;
        } catch (const vesk_process::FatalError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("min > max, or either was NaN. min = ", 0), 0u);
        }
    }
}

TEST_F(TextFieldTest, OnlyTheFirstFieldOfARowTakesItsLabel) {
    const vesk_reactive::OwnerKey row = vesk_reactive::Owner::create();
    vesk_reactive::Signal<std::string> title(std::string("Name"));
    vesk_reactive::provide_context(
        row, FieldLabelContext{Source<std::string>::computed([title] { return title.get(); }),
                               std::make_shared<std::uint8_t>(0)});
    NodeId first;
    NodeId second;
    vesk_reactive::with_owner(row, [&] {
        first = TextField(text_).build(root());
        second = TextField(text_).build(root());
    });
    EXPECT_EQ(props<vesk_core::TextFieldProps>(first).label, "Name");
    EXPECT_EQ(props<vesk_core::TextFieldProps>(second).label, "");
    title.set("Full name");
    turn();
    const auto labels = sent<vesk_core::TextFieldUpdate, vesk_core::TextFieldUpdate::Label>(first);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, "Full name");
    EXPECT_TRUE((sent<vesk_core::TextFieldUpdate, vesk_core::TextFieldUpdate::Label>(second).empty()));
}

TEST_F(TextFieldTest, InputOptionsGoToTheBackendWhenSetAndWhenTheyChange) {
    const NodeId plain = TextField(text_).build(root());
    EXPECT_TRUE(mock().input_options_of(tree().node(plain)->native_view).empty());

    vesk_reactive::Signal<bool> hidden(true);
    const NodeId secret =
        TextField(text_).secure(Source<bool>::computed([hidden] { return hidden.get(); })).content_type(5).build(root());
    auto options = [&] { return mock().input_options_of(tree().node(secret)->native_view); };
    ASSERT_EQ(options().size(), 1u);
    EXPECT_TRUE(options()[0].secure);
    EXPECT_EQ(options()[0].content_type, 5);
    hidden.set(true);
    turn();
    EXPECT_EQ(options().size(), 1u);
    hidden.set(false);
    turn();
    ASSERT_EQ(options().size(), 2u);
    EXPECT_FALSE(options()[1].secure);
}

// --- Picker ------------------------------------------------------------------------

class PickerTest : public InputTest {
protected:
    static std::vector<PickerOption<std::string>> options(std::vector<std::string> values) {
        std::vector<PickerOption<std::string>> out;
        for (const std::string& v : values) out.push_back({v, Source<std::string>(v)});
        return out;
    }
    // Each update as a short text: "options a,b", "selected 1", "enabled 0".
    std::vector<std::string> log(NodeId n) {
        std::vector<std::string> out;
        for (const std::any& update : updates(n)) {
            const auto* u = std::any_cast<vesk_core::PickerUpdate>(&update);
            if (!u) continue;
            if (const auto* o = std::get_if<vesk_core::PickerUpdate::Options>(&u->value)) {
                std::string text = "options ";
                for (std::size_t i = 0; i < o->labels.size(); ++i) text += (i ? "," : "") + o->labels[i];
                out.push_back(text);
            } else if (const auto* s = std::get_if<vesk_core::PickerUpdate::Selected>(&u->value)) {
                out.push_back("selected " + std::to_string(s->index));
            } else if (const auto* e = std::get_if<vesk_core::PickerUpdate::Enabled>(&u->value)) {
                out.push_back(std::string("enabled ") + (e->enabled ? "1" : "0"));
            }
        }
        return out;
    }
    vesk_reactive::Signal<std::string> value_{std::string("b")};
};

TEST_F(PickerTest, AChoiceWritesItsValueAndTheMirrorSelectsItOnce) {
    const NodeId n = Picker<std::string>(options({"a", "b", "c"}), value_).build(root());
    EXPECT_EQ(props<vesk_core::PickerProps>(n).selected, 1u);
    EXPECT_TRUE(props<vesk_core::PickerProps>(n).enabled);
    emit(n, ev::Selected{2});
    EXPECT_EQ(value_.get_untracked(), "c");
    EXPECT_EQ(log(n), std::vector<std::string>{"selected 2"});
    emit(n, ev::Selected{5});
    emit(n, ev::Selected{vesk_core::kNoIndex});
    EXPECT_EQ(value_.get_untracked(), "c");
}

// A choice the application turns back with an effect that runs before the
// picker's mirror is undone on screen, as for a toggle; a choice of another
// option of the value held is left alone.
TEST_F(PickerTest, AChoiceTheApplicationTurnsBackBeforeTheMirrorRunsIsUndoneOnScreen) {
    vesk_reactive::property_effect([this] { return value_.get(); }, [this](const std::string& v) {
        if (v == "c") value_.set("b");
    });
    const NodeId n = Picker<std::string>(options({"a", "b", "c", "b"}), value_).build(root());
    emit(n, ev::Selected{2});
    EXPECT_EQ(value_.get_untracked(), "b");
    EXPECT_EQ(log(n), std::vector<std::string>{"selected 1"});
    emit(n, ev::Selected{3});  // the same value under another option
    EXPECT_EQ(log(n), std::vector<std::string>{"selected 1"});
    emit(n, ev::Selected{0});
    EXPECT_EQ(log(n), (std::vector<std::string>{"selected 1", "selected 0"}));
}

TEST_F(PickerTest, AValueNoOptionHasLeavesTheSelectionAndMatchingAgainIsPushed) {
    const NodeId n = Picker<std::string>(options({"a", "b", "c"}), value_).build(root());
    value_.set("zzz");
    turn();
    EXPECT_TRUE(log(n).empty());
    value_.set("b");
    turn();
    value_.set("a");
    turn();
    EXPECT_EQ(log(n), (std::vector<std::string>{"selected 1", "selected 0"}));
}

TEST_F(PickerTest, AValueNoOptionHasAtBuildSelectsNoneUntilItMatchesTheFirstOption) {
    // Showing the first option for an unknown value would show a wrong
    // choice; and the first option must still be pushed once it matches.
    value_.set("zzz");
    const NodeId n = Picker<std::string>(options({"a", "b", "c"}), value_).build(root());
    EXPECT_EQ(props<vesk_core::PickerProps>(n).selected, 3u);
    value_.set("a");
    turn();
    EXPECT_EQ(log(n), std::vector<std::string>{"selected 0"});
}

TEST_F(PickerTest, NewLabelsAreSentWithTheSelectionAndNewValuesAloneAreUsedQuietly) {
    vesk_reactive::Signal<int> locale(0);
    auto computed = Source<std::vector<PickerOption<std::string>>>::computed([locale] {
        const int l = locale.get();
        std::vector<PickerOption<std::string>> out;
        // Locale 2 keeps the labels of locale 1 but swaps the values.
        for (const char* v : {"a", "b", "c"}) {
            std::string value = l == 2 ? std::string(v) + "2" : std::string(v);
            out.push_back({value, Source<std::string>(l == 0 ? std::string(v) : std::string(v) + "!")});
        }
        return out;
    });
    value_.set("c");
    const NodeId n = Picker<std::string>(computed, value_).build(root());
    locale.set(1);
    turn();
    EXPECT_EQ(log(n), (std::vector<std::string>{"options a!,b!,c!", "selected 2"}));
    locale.set(2);
    turn();
    EXPECT_EQ(log(n).size(), 2u);
    emit(n, ev::Selected{0});
    EXPECT_EQ(value_.get_untracked(), "a2");
}

TEST_F(PickerTest, APickerBuiltWithoutOptionsIsEnabledWhenOptionsArrive) {
    vesk_reactive::Signal<std::vector<std::string>> values(std::vector<std::string>{});
    auto computed = Source<std::vector<PickerOption<std::string>>>::computed([values] { return options(values.get()); });
    const NodeId n = Picker<std::string>(computed, value_).build(root());
    EXPECT_FALSE(props<vesk_core::PickerProps>(n).enabled);
    values.set({"a", "b"});
    turn();
    EXPECT_EQ(log(n), (std::vector<std::string>{"enabled 1", "options a,b", "selected 1"}));
    values.set({});
    turn();
    EXPECT_EQ(log(n)[3], "enabled 0");
}

TEST_F(PickerTest, TheSelectionTheOptionsSentIsTheOneTheMirrorRemembers) {
    // Labels change and the current value moves from index 1 to 0; writing
    // the value now at index 1 must select it.
    vesk_reactive::Signal<bool> reversed(false);
    auto computed = Source<std::vector<PickerOption<std::string>>>::computed([reversed] {
        return reversed.get() ? options({"b", "a"}) : options({"a", "b"});
    });
    const NodeId n = Picker<std::string>(computed, value_).build(root());
    reversed.set(true);
    turn();
    value_.set("a");
    turn();
    EXPECT_EQ(log(n), (std::vector<std::string>{"options b,a", "selected 0", "selected 1"}));
}

// After new options the control must show the option that holds the value:
// one that moved under the same labels, or one that matches again after
// lists that did not hold it (where the control kept some other selection).
TEST_F(PickerTest, NewOptionsLeaveTheControlOnTheOptionThatHoldsTheValue) {
    struct Case {
        const char* name;
        // Each list in turn, as label=value pairs; the value is "b" throughout
        // until `then` is written.
        std::vector<std::vector<std::pair<std::string, std::string>>> lists;
        std::optional<std::string> then;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the value moves under the same labels",
         {{{"Stop", "a"}, {"Stop", "b"}}, {{"Stop", "b"}, {"Stop", "a"}}},
         std::nullopt,
         {"selected 0"}},
        {"the same labels and values push nothing",
         {{{"a", "a"}, {"b", "b"}}, {{"a", "a"}, {"b", "b"}}},
         std::nullopt,
         {}},
        {"the value matches where the last pushed index was",
         {{{"a", "a"}, {"b", "b"}}, {{"p", "p"}}, {{"p", "p"}, {"q", "q"}}},
         std::string("q"),
         {"options p", "options p,q", "selected 1"}},
        {"labels alone change, the value stays where it was",
         {{{"a", "a"}, {"b", "b"}}, {{"A", "a"}, {"B", "b"}}},
         std::nullopt,
         {"options A,B", "selected 1"}},
    };
    for (const Case& c : cases) {
        vesk_reactive::Signal<std::size_t> turn_of(0);
        const auto lists = c.lists;
        auto computed = Source<std::vector<PickerOption<std::string>>>::computed([turn_of, lists] {
            std::vector<PickerOption<std::string>> out;
            for (const auto& [label, value] : lists[turn_of.get()]) out.push_back({value, Source<std::string>(label)});
            return out;
        });
        value_.set("b");
        const NodeId n = Picker<std::string>(computed, value_).build(root());
        for (std::size_t i = 1; i < c.lists.size(); ++i) {
            turn_of.set(i);
            turn();
        }
        if (c.then) {
            value_.set(*c.then);
            turn();
        }
        EXPECT_EQ(log(n), c.log) << c.name;
    }
}

TEST_F(PickerTest, OnlyADropDownTakesTheRowLabel) {
    for (PickerStyle style : {PickerStyle::DropDown, PickerStyle::Segmented}) {
        const vesk_reactive::OwnerKey row = vesk_reactive::Owner::create();
        auto taken = std::make_shared<std::uint8_t>(0);
        vesk_reactive::provide_context(row, FieldLabelContext{Source<std::string>(std::string("Unit")), taken});
        NodeId n;
        vesk_reactive::with_owner(row, [&] {
            n = Picker<std::string>(options({"a", "b"}), value_).style(style).build(root());
        });
        const bool drop_down = style == PickerStyle::DropDown;
        EXPECT_EQ(props<vesk_core::PickerProps>(n).label, drop_down ? "Unit" : "");
        EXPECT_EQ(*taken, drop_down ? 1 : 0);
        EXPECT_EQ(tree().node(n)->layout_params.fills_width, drop_down ? 1 : 0);
    }
}

// --- Date picker --------------------------------------------------------------------

TEST(DateArithmetic, DaysSinceTheEpoch) {
    struct Case {
        double days;
        std::optional<Date> date;
    };
    for (const Case& c : {Case{0, Date{1970, 1, 1}}, Case{-1, Date{1969, 12, 31}}, Case{0.9, Date{1970, 1, 1}},
                          Case{-0.9, Date{1970, 1, 1}}, Case{kNan, Date{1970, 1, 1}}, Case{19'782, Date{2024, 2, 29}},
                          Case{-719'468, Date{0, 3, 1}}, Case{-719'469, Date{0, 2, 29}},
                          Case{2'932'896, Date{9999, 12, 31}}, Case{1e300, std::nullopt}, Case{-1e300, std::nullopt},
                          Case{std::numeric_limits<double>::infinity(), std::nullopt}}) {
        EXPECT_EQ(date_from_day_number(c.days), c.date) << c.days;
    }
    // The last and first days of 32-bit years, and one beyond each.
    const auto last = date_from_days(784'351'576'776);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, (Date{2'147'483'647, 12, 31}));
    EXPECT_FALSE(date_from_days(784'351'576'777).has_value());
    const auto first = date_from_days(-784'353'015'833);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (Date{-2'147'483'647 - 1, 1, 1}));
    EXPECT_FALSE(date_from_days(-784'353'015'834).has_value());
}

class DatePickerTest : public InputTest {
protected:
    std::vector<Date> pushed(NodeId n) {
        std::vector<Date> out;
        for (const auto& u : sent<vesk_core::DateUpdate, vesk_core::DateUpdate::Value>(n)) out.push_back(u.date);
        return out;
    }
    static vesk_core::NodeEvent named(std::string text, double number = 0) {
        return ev::Custom{std::move(text), "datepicker:value", ev::Custom::from_float(number)};
    }
    vesk_reactive::Signal<Date> value_{Date{2024, 1, 5}};
};

TEST_F(DatePickerTest, BuildingClampsTheValueIntoTheRange) {
    const NodeId n = DatePicker(value_).min(Date{2024, 1, 10}).build(root());
    EXPECT_EQ(value_.get_untracked(), (Date{2024, 1, 10}));
    EXPECT_EQ(props<vesk_core::DateProps>(n).value, (Date{2024, 1, 10}));
    turn();
    EXPECT_TRUE(pushed(n).empty());
    // The application's own writes are shown unclamped.
    value_.set(Date{2023, 6, 1});
    turn();
    EXPECT_EQ(pushed(n), std::vector<Date>{(Date{2023, 6, 1})});
}

// A switch of the interface's language sends the date again with a
// relayout: the backend writes it in the new language, at a new width.
TEST_F(DatePickerTest, ALanguageSwitchSendsTheDateAgainToBeMeasuredAnew) {
    const vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
    value_.set(Date{2031, 7, 9});
    const NodeId n = vesk_reactive::with_owner(owner, [&] { return DatePicker(value_).build(root()); });
    turn();
    tree().request_layout();
    tree().layout();
    ASSERT_FALSE(tree().node(n)->needs_measure);
    EXPECT_TRUE(pushed(n).empty());
    const std::string before = vesk_reactive::untrack([] { return vesk_localization::locale_signal().get(); });
    vesk_localization::locale_signal().set("de");
    turn();
    // (Pickers of earlier tests in this program may still answer too.)
    const std::vector<Date> sent = pushed(n);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Date{2031, 7, 9}), 1);
    EXPECT_TRUE(tree().node(n)->needs_measure);
    vesk_reactive::Owner::dispose(owner);
    vesk_localization::locale_signal().set(before);
    turn();
}

TEST_F(DatePickerTest, PickedDatesAreParsedOrCountedThenClamped) {
    struct Case {
        const char* what;
        vesk_core::NodeEvent event;
        Date written;
    };
    const Date start{2000, 6, 15};
    const std::vector<Case> cases = {
        {"beyond max", named("2025-03-01"), Date{2024, 12, 31}},
        {"leap day", named("2024-02-29"), Date{2024, 2, 29}},
        {"no leap day", named("2023-02-29"), start},
        {"short form", named("2024-1-5"), start},
        {"leading blank", named(" 2024-01-05"), start},
        {"with time", named("2024-01-05T00:00"), start},
        {"day zero", named("", 0), Date{1970, 1, 1}},
        {"day before", named("", -1), Date{1969, 12, 31}},
        {"fraction", named("", 0.9), Date{1970, 1, 1}},
        {"negative fraction", named("", -0.9), Date{1970, 1, 1}},
        {"year out of range", named("", 1e300), start},
        {"text event", ev::TextChanged{"2010-10-10"}, Date{2010, 10, 10}},
        {"bad text event", ev::TextChanged{"2010-13-10"}, start},
        {"other event", ev::Tap{1, 1}, start},
    };
    for (const Case& c : cases) {
        value_.set(start);
        const NodeId n = DatePicker(value_).max(Date{2024, 12, 31}).build(root());
        emit(n, c.event);
        EXPECT_EQ(value_.get_untracked(), c.written) << c.what;
    }
}

TEST_F(DatePickerTest, PickingTheHeldDateWritesItAgain) {
    const NodeId n = DatePicker(value_).build(root());
    const auto writes = count_writes(value_);
    emit(n, named("2024-01-05"));
    EXPECT_EQ(*writes, 1);
}

// The calendar shows the day the user clicked; a day outside the range
// must be replaced there by the date kept, also when the value already
// held that date (a second early pick leaves it at min), or the calendar
// shows a day that is not the one saved.
TEST_F(DatePickerTest, APickOutsideTheRangeIsAnsweredWithTheDateKept) {
    const NodeId n = DatePicker(value_).min(Date{2024, 1, 10}).max(Date{2024, 12, 31}).build(root());
    turn();
    struct Case {
        const char* picked;
        Date kept;
    };
    const Case picks[] = {
        {"2024-01-02", Date{2024, 1, 10}},  // the value is already min
        {"2024-01-03", Date{2024, 1, 10}},
        {"2025-02-01", Date{2024, 12, 31}},
        {"2025-03-01", Date{2024, 12, 31}},
        {"2024-01-10", Date{2024, 1, 10}},  // min itself
        {"2023-12-31", Date{2024, 1, 10}},
    };
    for (const Case& c : picks) {
        const std::size_t before = pushed(n).size();
        emit(n, named(c.picked));
        EXPECT_EQ(value_.get_untracked(), c.kept) << c.picked;
        const std::vector<Date> sent = pushed(n);
        ASSERT_GT(sent.size(), before) << c.picked << ": the calendar was not told the date kept";
        EXPECT_EQ(sent.back(), c.kept) << c.picked;
    }
    // A pick inside the range is what the calendar shows already.
    const std::size_t before = pushed(n).size();
    emit(n, named("2024-01-10"));
    EXPECT_EQ(pushed(n).size(), before);
}

TEST_F(DatePickerTest, AnEarlyDateEndsAsMaxWhenMinIsAfterMax) {
    const NodeId n = DatePicker(value_).min(Date{2024, 6, 1}).max(Date{2024, 3, 1}).build(root());
    emit(n, named("2020-01-01"));
    EXPECT_EQ(value_.get_untracked(), (Date{2024, 3, 1}));
}

}  // namespace
}  // namespace vesk_pieces::testing
