// Text measurement and its cache, the text scale, style merging, and
// synthesized text entry, over the mock toolkit (8 px per code point at a
// 16 px line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/text_entry.h"
#include "vesk/core/text_measure.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core::testing {
namespace {

// Measures against the mock backend. The helper sets only size and family and leaves the other
// fields at their defaults, so two fonts in a test differ only in what that test changes.
class TextServices : public TreeTest {
protected:
    MeasureFont font(double size = 16, std::optional<std::string> family = std::nullopt) {
        MeasureFont f;
        f.size = size;
        f.family = std::move(family);
        return f;
    }
};

// Each call that misses the cache reaches the mock once, so the call count tells hits from misses.
// The repeated "hello" is a hit; a change of text, family, size, weight or style alone makes a new
// entry. "hello" is 5 code points at 8 px, hence 40.
TEST_F(TextServices, BackendAnswersAreCachedPerTextAndFont) {
    const TextMetrics first = measure_text("hello", font());
    EXPECT_EQ(first.width, 40);
    EXPECT_EQ(measure_text("hello", font()).width, 40);
    EXPECT_EQ(mock().count("measure_text"), 1u);
    // Family and text are kept apart by the family's length.
    measure_text("bc", font(16, "a"));
    // Family and text simply joined would read "abc" for this call and the one before, and the
    // second would wrongly get the first one's answer.
    measure_text("c", font(16, "ab"));
    measure_text("hello", font(32));
    MeasureFont bold = font();
    bold.weight = 6;
    measure_text("hello", bold);
    MeasureFont italic = font();
    italic.style = 1;
    measure_text("hello", italic);
    EXPECT_EQ(mock().count("measure_text"), 6u);
}

// The cache holds two generations. 512 distinct texts fill the current one; the next miss moves
// them to the previous one and starts again with a single entry, so recent texts stay available
// without the cache growing at every new text.
TEST_F(TextServices, TheFiveHundredThirteenthTextStartsANewGeneration) {
    for (int i = 0; i < 512; ++i) measure_text("text " + std::to_string(i), font());
    EXPECT_EQ(core_state().environment.borrow()->measure_cache.current.size(), 512u);
    measure_text("one more", font());
    {
        // The block ends the borrow before the next measurement, which writes to this same cache.
        auto env = core_state().environment.borrow();
        EXPECT_EQ(env->measure_cache.current.size(), 1u);
        EXPECT_EQ(env->measure_cache.previous.size(), 512u);
    }
    mock().clear_calls();
    measure_text("text 0", font());  // a hit in the previous generation
    EXPECT_EQ(mock().count("measure_text"), 0u);
    // A hit in the previous generation is also entered in the current one, which goes from 1 entry
    // to 2 without a backend call.
    EXPECT_EQ(core_state().environment.borrow()->measure_cache.current.size(), 2u);
}

// Without a backend the metrics are computed from code points and font size. Ten characters at
// size 20 give 120, or 12 each (0.6 of the size), with a height of 24 (1.2 of it). These estimates
// must stay out of the cache, or they would be served in place of real measurements later.
TEST(TextEstimate, WithoutABackendNothingIsCached) {
    reset_core_state();
    MeasureFont f;
    f.size = 20;
    const TextMetrics m = measure_text("0123456789", f);
    EXPECT_EQ(m.width, 120);
    EXPECT_EQ(m.height, 24);
    EXPECT_EQ(m.baseline, 18);
    EXPECT_EQ(m.cap_height, 14);
    // Three code points at 6 each give 18; counting the five UTF-8 bytes would give 30.
    EXPECT_EQ(estimate_text_metrics("\xc3\xa9t\xc3\xa9", 10).width, 18);  // code points, not bytes
    EXPECT_TRUE(core_state().environment.borrow()->measure_cache.current.empty());
    EXPECT_EQ(text_scale(), 1.0);
    EXPECT_FALSE(refresh_text_scale());
    reset_core_state();
}

// An index from 0 to 8 maps to (index + 1) * 100, so 3 gives 400. An index beyond the table, such
// as 255, gives 0 rather than a computed weight.
TEST(FontWeight, IndexToCssWeight) {
    const std::pair<std::uint8_t, std::uint16_t> cases[] = {{0, 100}, {3, 400}, {8, 900}, {255, 0}};
    for (auto [index, weight] : cases) EXPECT_EQ(font_weight_value(index), weight) << int(index);
}

// The desktop's font or text scale changed: a text measured before is
// measured again, as the backend's answer for a text without a family (in
// the interface font) changed with it.
TEST_F(TextServices, ANewTextScaleOrFontMeasuresTextsAgain) {
    measure_text("hello", font());
    measure_text("hello", font(16, "Mock Sans"));
    ASSERT_EQ(mock().count("measure_text"), 2u);
    const std::uint64_t generation = text_metrics_generation();
    // The refresh outdates texts with a named family as well as those without one, so both are
    // measured again and the count goes from 2 to 4.
    EXPECT_TRUE(refresh_text_scale());
    EXPECT_EQ(text_metrics_generation(), generation + 1);
    measure_text("hello", font());
    measure_text("hello", font(16, "Mock Sans"));
    EXPECT_EQ(mock().count("measure_text"), 4u);
    measure_text("hello", font());
    EXPECT_EQ(mock().count("measure_text"), 4u) << "and kept again";
}

// The effect records 1.0 when it is created. The refresh takes over the mock's new scale, and the
// turn runs the effect once more, adding 1.5.
TEST_F(TextServices, TextScaleIsFollowedReactively) {
    std::vector<double> seen;
    vesk_reactive::Effect::create([&] { seen.push_back(text_scale()); });
    mock().set_text_scale(1.5);
    EXPECT_TRUE(refresh_text_scale());
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(seen, (std::vector<double>{1.0, 1.5}));
}

TEST(MergeTextStyle, OverlayRules) {
    PartialTextStyle base;
    base.label = "base";
    base.description = "kept";
    base.role = 5;
    base.role_qualifier = 2;
    base.flag_a = 1;
    base.tristate_a = 1;
    base.tristate_b = 0;
    PartialTextStyle overlay;
    overlay.label = "over";
    overlay.tristate_a = 0;  // set
    overlay.tristate_b = 2;  // unset
    const PartialTextStyle merged = merge_text_style(base, overlay);
    EXPECT_EQ(merged.label, "over");
    EXPECT_EQ(merged.description, "kept");
    EXPECT_EQ(merged.role, 5);  // kind 0 in the overlay leaves the pair
    EXPECT_EQ(merged.role_qualifier, 2);
    EXPECT_EQ(merged.flag_a, 1);  // false flags leave true ones
    EXPECT_EQ(merged.tristate_a, 0);
    EXPECT_EQ(merged.tristate_b, 0);
    // Role and qualifier are taken together once the overlay's role is not 0, so its qualifier 0
    // replaces the base's 2 instead of counting as unset.
    overlay.role = 1;
    overlay.role_qualifier = 0;
    overlay.flag_b = 1;
    const PartialTextStyle second = merge_text_style(base, overlay);
    EXPECT_EQ(second.role, 1);
    EXPECT_EQ(second.role_qualifier, 0);
    EXPECT_EQ(second.flag_b, 1);
}

// The tap records events in order of delivery and drops its first argument, so the tests compare
// what was sent and in which order, not to which node.
class TextEntry : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        set_event_tap([this](std::uint64_t, const NodeEvent& e) { seen_.push_back(e); });
    }
    std::vector<NodeEvent> seen_;
};

TEST_F(TextEntry, ATextFieldGetsItsNativeTextThenOneTextChanged) {
    for (const std::string text : {"Lisbon", ""}) {
        // Clearing before the field is built means an event sent by building or attaching it would
        // fail the comparison too. The field starts as "old", so entering an empty text is a real
        // change and is still reported.
        seen_.clear();
        const NodeId field = native("vesk.text_field", TextFieldProps{"old"});
        tree().append_child(root(), field);
        enter_text(field, text);
        EXPECT_EQ(mock().widget(tree().native_view(field))->text, text);
        EXPECT_EQ(seen_, (std::vector<NodeEvent>{event::TextChanged{text}}));
    }
}

// A label keeps its own text "x": entry on a node that is no text field only sends events, the
// custom one before the text change.
TEST_F(TextEntry, OtherNodesGetTheSynthesizedEventFirst) {
    const NodeId label_node = label("x");
    tree().append_child(root(), label_node);
    enter_text(label_node, "typed");
    EXPECT_EQ(mock().widget(tree().native_view(label_node))->text, "x");
    EXPECT_EQ(seen_, (std::vector<NodeEvent>{event::Custom{"typed", "vesk:synthesized-text", 0},
                                             event::TextChanged{"typed"}}));
}

TEST(TextEntryWithoutTree, IsFatal) {
    // The reset leaves no tree installed, so the call fails for that reason, whatever the node id
    // is.
    reset_core_state();
    try {
        enter_text(NodeId{1, 1}, "x");
        ADD_FAILURE() << "no failure";
    } catch (const vesk_process::FatalError& error) {
        EXPECT_STREQ(error.what(), "vesk: no tree installed on this thread");
    }
    reset_core_state();
}

}  // namespace
}  // namespace vesk_core::testing
