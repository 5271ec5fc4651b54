// The label's run checks, effective scale and selection reports, the
// selectable label over the mock toolkit, and the form caption context.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "piece_test_support.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/leaves/label.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces::testing {
namespace {

// Sets only the byte range and leaves the style members at their defaults, so the cases below turn
// on positions alone.
vesk_spec::StyledRun run(std::size_t start, std::size_t end) {
    vesk_spec::StyledRun r;
    r.start = start;
    r.end = end;
    return r;
}

TEST(LabelRuns, TheFirstFailingCheckNamesItsRun) {
    struct Case {
        std::string text;
        std::vector<vesk_spec::StyledRun> runs;
        const char* message;  // nullptr: valid
    };
    // Offsets count bytes, not characters. The accented sample is five bytes long with character
    // boundaries at 0, 2, 3 and 5, so 0..1 cuts the first character, 4..5 starts inside the last
    // one, and 2..5 passes because both ends sit on boundaries.
    const std::vector<Case> cases = {
        {"hello world", {}, nullptr},
        {"hello world", {run(0, 5), run(5, 11)}, nullptr},
        {"hello world", {run(0, 5), run(3, 8)},
         "run 1 starts at 3 but the previous run ends at 5 — runs must be ascending and non-overlapping"},
        {"hello", {run(0, 9)}, "run 0 ends at 9 but the text is 5 bytes"},
        {"hello", {run(4, 2)}, "run 0 has an inverted range 4..2"},
        {"\xC3\xA9t\xC3\xA9", {run(0, 1)}, "run 0 range 0..1 splits a multi-byte character"},
        {"\xC3\xA9t\xC3\xA9", {run(0, 2), run(4, 5)}, "run 1 range 4..5 splits a multi-byte character"},
        {"\xC3\xA9t\xC3\xA9", {run(0, 2), run(2, 5)}, nullptr},  // both ends of the text are fine
        {"abc", {run(1, 1), run(1, 2)}, nullptr},                // an empty run touches its neighbour
    };
    for (const Case& c : cases) {
        const auto result = validate_runs(c.text, c.runs);
        if (c.message) {
            ASSERT_FALSE(result.ok()) << c.message;
            // The whole message is compared, so the run index, the numbers and the wording are all
            // part of what validate_runs must keep.
            EXPECT_EQ(result.error(), c.message);
        } else {
            EXPECT_TRUE(result.ok()) << c.text << ": " << (result.ok() ? "" : result.error());
        }
    }
}

// A request of zero, below zero, infinity or NaN falls back to 1.0. A cap acts only when the
// system scale exceeds it, by the factor cap / system: 1.5 / 2.0 = 0.75 turns 1.0 into 0.75 and
// 2.0 into 1.5, while a system scale of 1.2 stays under the cap and changes nothing.
TEST(LabelScale, OnlyPositiveFiniteScalesAndTheCapOnTheSystemScale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double requested;
        std::optional<double> cap;
        double system;
        double expected;
    };
    for (const Case& c : {Case{0, std::nullopt, 1, 1.0}, Case{-2, std::nullopt, 1, 1.0}, Case{inf, std::nullopt, 1, 1.0},
                          Case{nan, std::nullopt, 1, 1.0}, Case{1.25, std::nullopt, 3, 1.25},
                          Case{1.0, 1.5, 2.0, 0.75}, Case{2.0, 1.5, 2.0, 1.5}, Case{1.0, 1.5, 1.2, 1.0}}) {
        // The comparison allows for rounding in the division. NaN equals nothing, itself included,
        // so a NaN that came through unchanged would fail here.
        EXPECT_DOUBLE_EQ(label_effective_scale(c.requested, c.cap, c.system), c.expected) << c.requested;
    }
}

// A bound past the end is pulled back to the text's length, so 2..40 over ten bytes becomes 2..10.
// An inverted or empty range, or one that cuts a character, gives a default LabelSelection instead
// of a shortened one.
TEST(LabelSelectionReport, ClampsAndRefusesRangesThatCutCharacters) {
    struct Case {
        std::string shown;
        std::uint64_t start, end;
        LabelSelection expected;
    };
    // Some literals are split in two because a hex escape swallows every hex digit after it:
    // without the split, the letter b or c would be read as part of the escape.
    const std::vector<Case> cases = {
        {"0123456789", 4, 2, {}},
        {"0123456789", 2, 40, {"23456789", 2, 10}},
        {"0123456789", 3, 3, {}},
        {"0123456789", 0, 10, {"0123456789", 0, 10}},
        {"0123456789", 50, 60, {}},  // both clamp to the end: empty
        {"a\xC3\xA9" "b", 2, 4, {}},       // starts inside é
        {"a\xC3\xA9" "b", 0, 2, {}},       // ends inside é
        {"a\xC3\xA9" "b", 1, 3, {"\xC3\xA9", 1, 3}},
        {"\xF0\x9F\x98\x80!", 0, 3, {}},  // ends inside a four-byte character
        // A byte that is no UTF-8 is a character of its own (shown as one
        // U+FFFD): a bound at it, continuation byte or not, cuts nothing.
        {"caf\x80 bar", 3, 8, {"\x80 bar", 3, 8}},
        {"ab\x80\x80" "cd", 1, 3, {"b\x80", 1, 3}},
        {"x\xC0\xAF" "y", 2, 4, {"\xAF" "y", 2, 4}},  // after an overlong lead
        {"a\xE2\x82" "z", 2, 4, {"\x82" "z", 2, 4}},  // inside a truncated sequence
        {"\xED\xA0\x80" "s", 1, 4, {"\xA0\x80" "s", 1, 4}},  // a surrogate's bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(label_selection(c.shown, c.start, c.end), c.expected) << c.start << ".." << c.end;
    }
}

// Adds nothing to PieceTest; it gives these tests a suite name of their own.
class SelectableLabel : public PieceTest {};

TEST_F(SelectableLabel, ReportsAgainstTheTextShownNow) {
    // The source below captures a copy of this signal, yet set() on the original must reach the
    // label, so the test relies on copies sharing one value.
    vesk_reactive::Signal<std::string> text(std::string("short"));
    std::vector<LabelSelection> seen;
    // The callback keeps a reference to seen, so seen has to outlive each event sent to the node.
    const NodeId n = Label(Source<std::string>::computed([text] { return text.get(); }))
                         .on_select(std::make_shared<const std::function<void(std::string, std::size_t, std::size_t)>>(
                             [&](std::string s, std::size_t a, std::size_t b) { seen.push_back({std::move(s), a, b}); }))
                         .build(root());
    const auto* props = std::any_cast<vesk_core::LabelProps>(&mock().widget(tree().node(n)->native_view)->props);
    ASSERT_NE(props, nullptr);
    // Nothing in the chain asks for selection by name; giving an on_select callback is what makes
    // the label selectable.
    EXPECT_EQ(props->selectable, 1);
    // The range 1..40 runs past the five bytes of "short" and is reported as 1..5 with "hort".
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::TextSelectionChanged{1, 40}));
    text.set("a longer text");
    // The new text reaches the label in this turn. Against the old text, 2..8 would be clamped to
    // 2..5 and report "ort" instead of "longer".
    vesk_reactive::Runtime::run_turn();
    mock().emit(n.packed(), vesk_core::NodeEvent(vesk_core::event::TextSelectionChanged{2, 8}));
    const std::vector<LabelSelection> expected = {{"hort", 1, 5}, {"longer", 2, 8}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(vesk_core::tree_widget_state(n)->text, "a longer text");
}

TEST_F(SelectableLabel, TheSameTextAgainSendsNoUpdate) {
    vesk_reactive::Signal<std::string> text(std::string("same"));
    const NodeId n = Label(Source<std::string>::computed([text] { return text.get(); })).build(root());
    // The count is taken after the build, so the check holds whatever the build itself sent.
    const std::size_t before = mock().updates_of(tree().node(n)->native_view).size();
    text.set("same");
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(mock().updates_of(tree().node(n)->native_view).size(), before);
}

class FieldCaption : public PieceTest {};

TEST_F(FieldCaption, OnlyTheFirstControlOfARowTakesTheCaption) {
    const vesk_reactive::OwnerKey row = vesk_reactive::Owner::create();
    // The flag sits behind a shared pointer, so each copy of the context sees when the caption has
    // been taken.
    vesk_reactive::provide_context(row, FieldLabelContext{Source<std::string>(std::string("Name")),
                                                          std::make_shared<std::uint8_t>(0)});
    std::vector<std::string> taken;
    vesk_reactive::with_owner(row, [&] {
        for (int control = 0; control < 2; ++control) {
            // The first pass reads the caption and take_field_caption marks it as used; the second
            // pass then reads nothing, which leaves one entry in taken.
            if (auto context = read_field_caption()) taken.push_back(take_field_caption(*context).get());
        }
        // Deeper controls see the same taken flag.
        const vesk_reactive::OwnerKey nested = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(nested, [&] { EXPECT_FALSE(read_field_caption().has_value()); });
    });
    EXPECT_EQ(taken, std::vector<std::string>{"Name"});
}

TEST_F(FieldCaption, AnEmptyOfferOrNoRowGivesNoCaption) {
    // No owner with a caption context is current here, so the lookup finds nothing.
    EXPECT_FALSE(read_field_caption().has_value());
    const vesk_reactive::OwnerKey shield = vesk_reactive::Owner::create();
    // The flag is still 0, so the empty answer comes from the missing caption and not from an
    // earlier control having taken it.
    vesk_reactive::provide_context(shield, FieldLabelContext{std::nullopt, std::make_shared<std::uint8_t>(0)});
    vesk_reactive::with_owner(shield, [&] { EXPECT_FALSE(read_field_caption().has_value()); });
}

}  // namespace
}  // namespace vesk_pieces::testing
