/*
 * Checks the array and text operators of the expression language from their JSON source down to
 * the printed answer. Most tests are tables whose rows go through outcome, which turns a value or
 * a failure into one line of text, or through parse_errors, which does the same for what the
 * parser reports. Two tests parse and evaluate by hand instead, because they need property texts
 * that are ill-formed or megabytes long. The last one pins parse messages together with the static
 * types the parser infers.
 */
#include <gtest/gtest.h>

#include "expression_support.h"

#include "../src/expression/detail/flat_program.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::outcome;
using testing::parse_errors;
using testing::with_properties;

// An evaluation failure prints as "error", the path of the failing part and the message. For the
// whole expression the path is empty, which is why two spaces follow "error" in most rows; "error
// [2]" blames the second operand.
TEST(ArrayString, Evaluation) {
    struct Row {
        const char* expression;
        const char* properties;
        const char* expected;
    };
    // The index comes from a property, so its value is unknown while parsing and the bounds are
    // checked at evaluation. The bound quoted in the message is the last valid index: 1 for two
    // elements, and -1 for the empty array further down.
    const char* at = R"(["at", ["get", "i"], ["literal", ["a", "b"]]])";
    // A negative from-index differs by haystack. In the text "abcb" a start of -1 still finds the
    // first "b" at 1, while in the array [2, 1, 2] it means the last element, so 2 is found at 2
    // and not at 0. A negative slice start counts from the end, so -2 on "abcdef" leaves "ef". An
    // empty haystack answers false before the needle's type is looked at, and a number or null
    // needle is searched for in its written form.
    const Row rows[] = {
        {at, R"({"i": 1})", R"("b")"},
        {at, R"({"i": 2})", "error  Array index out of bounds: 2 > 1."},
        {at, R"({"i": -1})", "error  Array index out of bounds: -1 < 0."},
        {at, R"({"i": 1.5})", "error  Array index must be an integer, but found 1.5 instead."},
        {R"(["at", ["get", "i"], ["literal", []]])", R"({"i": 0})", "error  Array index out of bounds: 0 > -1."},
        {R"(["at", 0, ["get", "a"]])", R"({"a": "x"})", "error [2] Expected value to be of type array, but found string instead."},
        {R"(["in", 1, ["literal", [0, 1]]])", "{}", "true"},
        {R"(["in", ["/", 0, 0], ["literal", [1]]])", "{}", "false"},
        {R"(["in", ["get", "a"], ["get", "s"]])", R"({"a": [1], "s": ""})", "false"},
        {R"(["in", ["get", "a"], ["get", "s"]])", R"({"a": [1], "s": "x"})",
         "error  Expected first argument to be of type boolean, string, number or null, but found array<number, 1> instead."},
        {R"(["in", null, "is null here"])", "{}", "true"},
        {R"(["in", 1, "a1"])", "{}", "true"},
        {R"(["in", "", "a"])", "{}", "true"},
        {R"(["in", true, ["get", "h"]])", R"({"h": 5})",
         "error  Expected second argument to be of type array or string, but found number instead."},
        {R"(["index-of", "b", "abcb", -1])", "{}", "1"},
        {R"(["index-of", 2, ["literal", [2, 1, 2]], -1])", "{}", "2"},
        {R"(["index-of", 2, ["literal", [2, 1, 2]], 5])", "{}", "-1"},
        {R"(["index-of", "b", "abc", 10])", "{}", "-1"},
        {R"(["index-of", "\u00e9", "\u00e0\u00e9"])", "{}", "1"},
        {R"(["index-of", "x", ["get", "h"]])", R"({"h": null})",
         "error  Expected second argument to be of type array or string, but found null instead."},
        {R"(["slice", "abcdef", -2])", "{}", R"("ef")"},
        {R"(["slice", ["literal", [1, 2, 3]], 2, 1])", "{}", "[]"},
        {R"(["slice", ["literal", [1, 2, 3]], 1])", "{}", "[2,3]"},
        {R"(["slice", "\u00e0\u00e9\u00ee", 1, 2])", "{}", "\"\xC3\xA9\""},
        {R"(["slice", ["get", "v"], 0])", R"({"v": 5})",
         "error  Expected first argument to be of type array or string, but found number instead."},
        {R"(["length", "\u00e0\u00e9"])", "{}", "2"},
        {R"(["length", ["literal", [1, 2, 3]]])", "{}", "3"},
        {R"(["length", ["get", "v"]])", R"({"v": true})",
         "error  Expected value to be of type string or array, but found boolean instead."},
        {R"(["semiliteral", [1, ["get", "x"]]])", R"({"x": "y"})", R"([1,"y"])"},
    };
    // Several rows share one expression, so the message names the properties as well to tell them
    // apart.
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.expression, with_properties(row.properties)), row.expected)
            << row.expression << " with " << row.properties;
    }
}

// Positions count characters (Unicode scalar values): a character beyond the
// Basic Multilingual Plane, written in JSON as a surrogate pair, is one, and
// so is each part of an emoji sequence (skin tone, joiner) and a combining
// mark; a from-index counts characters too.
TEST(ArrayString, StringPositionsCountCharacters) {
    struct Row {
        const char* expression;
        const char* expected;
    };
    // Nothing is normalised: in "e", U+0301, U+00E9 the single-character form is found at 2 and
    // does not match the first two. The family emoji is three people and two joiners, so its
    // length is 5. An empty needle is found at the from-index, held to the text's length: 1 gives
    // 1, but 9 in a text of two characters gives 2.
    const Row rows[] = {
        {R"(["index-of", "b", "\ud83d\ude00\ud83d\ude00b"])", "2"},
        {R"(["index-of", "\ud83d\ude00", "a\ud83d\ude00b\ud83d\ude00", 2])", "3"},
        {R"(["index-of", "\u00e9", "e\u0301\u00e9"])", "2"},
        {R"(["index-of", "\u0301", "e\u0301"])", "1"},
        {R"(["index-of", "\u6771", "\u6771\u4eac\u6771", 1])", "2"},
        {R"(["index-of", "", "\u6771\u4eac", 1])", "1"},
        {R"(["index-of", "", "\u6771\u4eac", 9])", "2"},
        {R"(["index-of", "\u4eac", "\u6771\u4eac", 9])", "-1"},
        {R"(["index-of", "\ud83c\udffd", "\ud83d\udc4d\ud83c\udffd"])", "1"},
        {R"(["length", "\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67"])", "5"},
        {R"(["slice", "a\ud83d\ude00b", 1, 2])", "\"\xF0\x9F\x98\x80\""},
        {R"(["in", "\u00e9", "cafe\u0301"])", "false"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.expression), row.expected) << row.expression;
}

// Texts that reach an expression from the application itself may hold
// ill-formed UTF-8; each ill-formed sequence counts as one character, read
// as U+FFFD, as "length" and "slice" count it.
TEST(ArrayString, IllFormedTextCountsEachBadSequenceAsOneCharacter) {
    // The expression is parsed once and takes all three operands from properties. Bytes such as FF
    // cannot stand in valid JSON text, so the rows set them directly as values.
    auto index_of = parse_expression(testing::json(R"(["index-of", ["get", "n"], ["get", "h"], ["get", "f"]])"));
    ASSERT_TRUE(index_of.ok());
    TileFeature feature;
    EvalContext context;
    // The context keeps a pointer, so the property changes made in the loop below are what the
    // next evaluation reads.
    context.feature = &feature;
    struct Row {
        std::string needle;
        std::string haystack;
        double from;
        double expected;
    };
    // First row: "a" is 0, FF is 1, FE is 2, so "b" is at 3. Second row: the cut-off sequence E2
    // 82 is one character, then "b", "é", "b", so a search from 2 finds 3. FF matches FE because
    // both read as U+FFFD, yet a lone A9 must not match the second byte of a well-formed "é".
    // Literals are split before "b" because a hex escape would otherwise swallow it as another
    // digit.
    const Row rows[] = {
        {"b", "a\xFF\xFE" "b", 0, 3},
        {"b", "\xE2\x82" "b\xC3\xA9" "b", 2, 3},
        {"\xFF", "a\xFE", 0, 1},
        {"\xA9", "\xC3\xA9", 0, -1},
    };
    for (const Row& row : rows) {
        feature.properties["n"] = ExprValue(row.needle);
        feature.properties["h"] = ExprValue(row.haystack);
        feature.properties["f"] = ExprValue(row.from);
        EXPECT_EQ(*index_of->evaluate(context), ExprValue(row.expected)) << row.haystack;
    }
}

// A long tile text searched for a long text that nearly matches at every
// offset: a search that compared the needle afresh at each offset took the
// product of the lengths (here minutes), holding the drawing
// thread; the answers come in proportion to the lengths.
TEST(ArrayString, LongTextsAreSearchedInProportionToTheirLength) {
    TileFeature feature;
    const std::size_t kHaystack = std::size_t{4} << 20;
    // Half the haystack's length, all "a" but for the final "b". Each of the 2,097,153 offsets in
    // the plain haystack therefore agrees for 2,097,151 characters before it fails, some 4.4
    // million million comparisons if done naively.
    std::string needle(kHaystack / 2, 'a');
    needle.back() = 'b';
    feature.properties["h"] = ExprValue(std::string(kHaystack, 'a'));
    feature.properties["n"] = ExprValue(needle);
    // The needle's own run of "a" blends into the text before it, but its "b" is the only one, so
    // the sole match starts exactly at kHaystack. A search that skips too far after a near match
    // would miss it.
    feature.properties["found"] = ExprValue(std::string(kHaystack, 'a') + needle);
    EvalContext context;
    context.feature = &feature;
    struct Row {
        const char* expression;
        ExprValue expected;
    };
    // "split" has to find the same matches: without one the text stays a single part, and with the
    // match at the very end there are two, the second of them empty.
    const Row rows[] = {
        {R"(["in", ["get", "n"], ["get", "h"]])", ExprValue(false)},
        {R"(["in", ["get", "n"], ["get", "found"]])", ExprValue(true)},
        {R"(["index-of", ["get", "n"], ["get", "h"]])", ExprValue(-1.0)},
        {R"(["index-of", ["get", "n"], ["get", "found"]])", ExprValue(static_cast<double>(kHaystack))},
        {R"(["length", ["split", ["get", "h"], ["get", "n"]]])", ExprValue(1.0)},
        {R"(["length", ["split", ["get", "found"], ["get", "n"]]])", ExprValue(2.0)},
    };
    for (const Row& row : rows) {
        auto tree = parse_expression(testing::json(row.expression));
        ASSERT_TRUE(tree.ok()) << row.expression;
        EvalResult value = tree->evaluate(context);
        ASSERT_TRUE(value.ok()) << row.expression;
        EXPECT_EQ(*value, row.expected) << row.expression;
    }
    // A filter's flat form searches a literal text the same way.
    for (const char* key : {"h", "found"}) {
        const std::string& text = feature.properties[key].as_string();
        // Here the haystack is written into the filter as a literal and only the needle is read
        // from the feature.
        auto filter = parse_expression(nlohmann::json::array({"in", nlohmann::json::array({"get", "n"}), text}));
        ASSERT_TRUE(filter.ok());
        std::shared_ptr<const detail::FlatProgram> program = detail::FlatProgram::lower(*filter);
        // A null program would mean the filter has no flat form, and then the search this loop is
        // about would not run at all.
        ASSERT_NE(program, nullptr);
        bool found = false;
        // The return value tells whether the program ran; the answer itself arrives through the
        // second argument.
        ASSERT_TRUE(program->run_boolean(context, found)) << key;
        // The key is wrapped in a string_view so that characters are compared; two plain pointers
        // would compare addresses.
        EXPECT_EQ(found, std::string_view(key) == "found") << key;
    }
}

TEST(ArrayString, ParseRulesAndTypes) {
    struct Row {
        const char* expression;
        const char* errors;
    };
    // Each error is its path, a space and the message, and several are joined by " | ". An empty
    // path leaves the leading space seen in most rows. "in" reports the faults of both operands,
    // while "semiliteral" stops at its first bad element: [1][0][0] is operand 1, element 0, and
    // the place where an operator name was expected.
    const Row rows[] = {
        {R"(["in", ["literal", [1]], ["literal", [[1]]]])",
         " Expected first argument to be of type boolean, string, number or null, but found array<number, 1> instead"},
        {R"(["length", ["literal", {}]])", " Expected argument of type string or array, but found object instead."},
        {R"(["slice", true, 0])", " Expected first argument to be of type array or string, but found boolean instead"},
        {R"(["semiliteral", [[1], [2]]])",
         R"([1][0][0] Expression name must be a string, but found number instead. If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["semiliteral", 1, 2])", " 'semiliteral' expression requires exactly one argument, but found 2 instead."},
        {R"(["at", 1])", " Expected 2 arguments, but found 1 instead."},
        {R"(["in", ["+", 1, "a"], ["+", 2, "b"]])",
         "[1][2] Expected number but found string instead. | [2][2] Expected number but found string instead."},
        {R"(["index-of", 1])", " Expected 2 or 3 arguments, but found 1 instead."},
        {R"(["length"])", " Expected 1 argument, but found 0 instead."},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_errors(row.expression), row.errors) << row.expression;

    // A failed parse comes back as the word "failed", so it shows up as an ordinary mismatch in
    // the comparisons below.
    auto type_of = [](const char* expression) {
        auto tree = parse_expression(testing::json(expression));
        return tree ? tree->type.to_text() : std::string("failed");
    };
    // Elements of one simple type keep it, mixed ones fall back to value. Array elements keep
    // their type only when there is a single one: two of array<number, 1> already give
    // array<value, 2>.
    EXPECT_EQ(type_of(R"(["semiliteral", [1, ["get", "x"]]])"), "array<value, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [1, ["+", 1, 2]]])"), "array<number, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [["literal", [1]], ["literal", [2]]]])"), "array<value, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [["literal", [1]]]])"), "array<array<number, 1>, 1>");
    EXPECT_EQ(type_of(R"(["semiliteral", []])"), "array<value, 0>");
    EXPECT_EQ(type_of(R"(["semiliteral", "a"])"), "string");
    // The type is that of the input, length included, although the value of this slice is the
    // one-element [2].
    EXPECT_EQ(type_of(R"(["slice", ["literal", [1, 2]], 1])"), "array<number, 2>");
    EXPECT_EQ(type_of(R"(["at", 0, ["literal", ["a"]]])"), "string");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
