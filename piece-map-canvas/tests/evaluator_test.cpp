/*
 * Checks expression evaluation by running small JSON expressions and comparing their printed
 * result with expected text. A success prints as JSON, and a failure prints as the word error, the
 * key of the node that raised it and a message; two spaces after error mean an empty key, which is
 * the root node. Table tests go through check_cases, while those needing images, zoom, feature
 * state or no feature fill an Inputs themselves. Others skip the text form and call
 * compare_values, parse_expression or a hand-built Call node directly. Each test builds its own
 * inputs, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "expression_support.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::Case;
using testing::json;
using testing::outcome;
using testing::with_properties;

// Rows list the expression, the expected text and, optionally, the feature's properties as JSON.
// The check is an EXPECT, so one bad row does not hide those after it. All rows share one source
// line, so the message adds the expression and properties to tell them apart.
void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.expression, with_properties(c.properties)), c.expected)
            << c.expression << " with " << c.properties;
    }
}

// With a as "x" and b as 2, the first argument fails the type check and the second supplies the 2.
// The message about the found type appears once no argument is left. The last row proves that a
// match ends the search, since evaluating the error call would fail the expression.
TEST(Evaluator, AssertionsTryArgumentsInOrder) {
    check_cases({
        {R"(["number", ["get", "a"], ["get", "b"]])", "2", R"({"a": "x", "b": 2})"},
        {R"(["number", ["get", "a"], ["get", "b"]])",
         "error  Expected value to be of type number, but found string instead.", R"({"a": "x", "b": "y"})"},
        {R"(["number", ["get", "a"], ["error", "unreached"]])", "1", R"({"a": 1})"},
    });
}

// The "at" node is element 2 of the "+" array, hence the key [2] rather than the root's empty one.
// The literal has one element, so the message compares 5 with the last valid index, 0.
TEST(Evaluator, ErrorsKeepTheKeyOfTheNodeThatRaisedThem) {
    check_cases({
        {R"(["+", 1, ["at", ["get", "i"], ["literal", [1]]]])", "error [2] Array index out of bounds: 5 > 0.",
         R"({"i": 5})"},
    });
}

TEST(Evaluator, CoalesceStopsAtTheFirstValueAndNeverSkipsErrors) {
    check_cases({
        {R"(["coalesce", ["get", "missing"], 7])", "7"},
        {R"(["coalesce", ["get", "missing"]])", "null"},
    });
    // With no expected type the error call would set the output type to error
    // and refuse the 7; against number both arguments parse.
    EXPECT_EQ(outcome(R"(["coalesce", ["error", "x"], 7])", {}, ExprType::number()), "error [1] x");
    // Coalesce treats an image missing from the available set like a null and moves on, so "a" is
    // passed over for "b".
    testing::Inputs only_b;
    only_b.images = ImageNames({"b"});
    EXPECT_EQ(outcome(R"(["coalesce", ["image", "a"], ["image", "b"]])", only_b), R"({"name":"b","available":true})");
    // When every image is unavailable, the result is the first requested name as a plain string,
    // "a" and not "b".
    testing::Inputs none;
    none.images = ImageNames();
    EXPECT_EQ(outcome(R"(["coalesce", ["image", "a"], ["image", "b"]])", none), R"("a")");
    // A null in last place wins over the name of the unavailable image before it.
    EXPECT_EQ(outcome(R"(["coalesce", ["image", "a"], ["get", "missing"]])", none), "null");
}

// A binding's error surfaces through its var, not at the let itself. It keeps the key of the bound
// expression, element 2 of the let, although the var that triggered it is element 3.
TEST(Evaluator, LetEvaluatesOnlyBindingsThatAreUsed) {
    check_cases({
        {R"(["let", "x", ["error", "e"], 1])", "1"},
        {R"(["let", "x", ["error", "e"], ["var", "x"]])", "error [2] e"},
        {R"(["let", "x", ["number", ["get", "s"]], 1])", "1", R"({"s": "text"})"},
    });
}

TEST(CompareValues, EqualityIsKindStrict) {
    const ExprValue one(1.0);
    const ExprValue text_one("1");
    const ExprValue null;
    const ExprValue no(false);
    const ExprValue red(StyleColor{1, 0, 0, 1});
    const ExprValue nan(std::nan(""));
    EXPECT_FALSE(compare_values(one, text_one, ComparisonOp::Equal));
    EXPECT_FALSE(compare_values(null, no, ComparisonOp::Equal));
    // Colours have no equality here: even a colour and itself compare unequal, so NotEqual below
    // must give true.
    EXPECT_FALSE(compare_values(red, red, ComparisonOp::Equal));
    EXPECT_TRUE(compare_values(one, text_one, ComparisonOp::NotEqual));
    EXPECT_TRUE(compare_values(null, no, ComparisonOp::NotEqual));
    EXPECT_TRUE(compare_values(red, red, ComparisonOp::NotEqual));
    EXPECT_TRUE(compare_values(nan, nan, ComparisonOp::NotEqual));
    EXPECT_TRUE(compare_values(ExprValue(0.0), ExprValue(-0.0), ComparisonOp::Equal));
    // NaN is tried on both sides because an ordering built by negating the opposite comparison
    // would return true for one of them.
    EXPECT_FALSE(compare_values(nan, one, ComparisonOp::Less));
    EXPECT_FALSE(compare_values(one, nan, ComparisonOp::Less));
    EXPECT_FALSE(compare_values(ExprValue(true), ExprValue(false), ComparisonOp::Less));
    EXPECT_TRUE(compare_values(ExprValue("a"), ExprValue("b"), ComparisonOp::Less));
    EXPECT_TRUE(compare_values(ExprValue("a"), ExprValue("ab"), ComparisonOp::Less));
    // Text is ordered by code value, not alphabetically: "B" is 0x42 and "a" is 0x61.
    EXPECT_TRUE(compare_values(ExprValue("B"), ExprValue("a"), ComparisonOp::Less));
    // The first byte, 0xC3, must compare as unsigned. As a signed char it would be negative and
    // sort before "z", 0x7A.
    EXPECT_TRUE(compare_values(ExprValue("\xC3\xA9"), ExprValue("z"), ComparisonOp::Greater));
}

// Empty calls return the identity of their operation; for "+" that is negative zero, so 1 divided
// by it is -Infinity. JSON has no infinities or NaN and prints them as null, so rows that must
// tell them apart wrap the call in to-string. Min and max skip NaN, which leaves max of a lone NaN
// at -Infinity. The remainder takes the sign of the dividend, and halves round away from zero.
// Adding 0.5 and flooring would turn 0.49999999999999994 into 1.
TEST(BuiltinCalls, ArithmeticFollowsIeeeRules) {
    check_cases({
        {R"(["+"])", "0"},
        {R"(["/", 1, ["+"]])", "null"},  // -Infinity as JSON text
        {R"(["*"])", "1"},
        {R"(["to-string", ["min"]])", R"("Infinity")"},
        {R"(["to-string", ["max"]])", R"("-Infinity")"},
        {R"(["all"])", "true"},
        {R"(["any"])", "false"},
        {R"(["concat"])", R"("")"},
        {R"(["+", 1, 2, 3])", "6"},
        {R"(["*", 2, 0.5])", "1"},
        {R"(["to-string", ["/", 1, 0]])", R"("Infinity")"},
        {R"(["%", -7, 3])", "-1"},
        {R"(["to-string", ["%", 1, 0]])", R"("NaN")"},
        {R"(["^", 2, 0.5])", "1.4142135623730951"},
        {R"(["min", 3, ["sqrt", -1], 1])", "1"},
        {R"(["to-string", ["max", ["sqrt", -1]]])", R"("-Infinity")"},
        {R"(["round", 2.5])", "3"},
        {R"(["round", -2.5])", "-3"},
        {R"(["round", 0.49999999999999994])", "0"},
        {R"(["log10", 1000])", "2.9999999999999996"},
        {R"(["log2", 8])", "3"},
        {R"(["-", 5, 7])", "-2"},
        {R"(["-", ["sqrt", -1]])", "null"},  // NaN
        {R"(["abs", -3])", "3"},
        {R"(["floor", -1.5])", "-2"},
        {R"(["ceil", -1.5])", "-1"},
        {R"(["ln2"])", "0.6931471805599453"},
        {R"(["pi"])", "3.141592653589793"},
        {R"(["e"])", "2.718281828459045"},
    });
    // The printed text cannot show the sign of a zero, as the "+" row with "0" demonstrates, so
    // the sign bit is read from the value itself.
    ExprValue negative_zero = testing::value_of(R"(["round", -0.4])");
    ASSERT_TRUE(negative_zero.is_number());
    EXPECT_TRUE(std::signbit(negative_zero.as_number()));
    EXPECT_TRUE(std::signbit(testing::value_of(R"(["+"])").as_number()));
}

// The error sits at element 2 and shows up just when the first operand leaves the answer open:
// true for "all", false for "any".
TEST(BuiltinCalls, LogicStopsEarly) {
    check_cases({
        {R"(["all", false, ["error", "x"]])", "false"},
        {R"(["any", true, ["error", "x"]])", "true"},
        {R"(["all", true, ["error", "x"]])", "error [2] x"},
        {R"(["!", false])", "true"},
    });
}

// An empty separator splits into characters, not bytes, so the two-byte é stays whole. Empty text
// gives no pieces with an empty separator but one empty piece with a comma. Case mapping may
// change the length (ß becomes SS) and depends on position: a sigma ending a word becomes the
// final form. Concat adds nothing for null.
TEST(BuiltinCalls, TextOperators) {
    check_cases({
        {R"(["split", "a,,b", ","])", R"(["a","","b"])"},
        {R"(["split", ",a,", ","])", R"(["","a",""])"},
        {R"(["split", "abc", ""])", R"(["a","b","c"])"},
        {R"(["split", "", ""])", "[]"},
        {R"(["split", "", ","])", R"([""])"},
        {R"(["split", "\u00e9t\u00e9", ""])", "[\"\xC3\xA9\",\"t\",\"\xC3\xA9\"]"},
        {R"(["join", ["array", "string", ["get", "x"]], "-"])", R"("a")", R"({"x": ["a"]})"},
        {R"(["upcase", "Stra\u00dfe"])", R"("STRASSE")"},
        {R"(["downcase", "\u039f\u03a3"])", "\"\xCE\xBF\xCF\x82\""},
        {R"(["concat", "a", 1, true, null])", R"("a1true")"},
    });
}

// The x in the raw string delimiters is needed because the expected text contains a closing
// parenthesis followed by a quote, which would end a plain raw string early. To-rgba gives
// channels on a 0 to 255 scale but alpha from 0 to 1: hex 80 is 128, and 128 / 255 is 0.50196. An
// array of mixed kinds, or an empty one, has item type value.
TEST(BuiltinCalls, ColoursAndTypes) {
    check_cases({
        {R"(["to-string", ["rgb", 255, 0, 0]])", R"x("rgba(255,0,0,1)")x"},
        {R"(["rgb", ["get", "r"], 0, 0])",
         "error  Invalid rgba value [300, 0, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255.", R"({"r": 300})"},
        {R"(["rgba", 0, 0, 0, ["get", "a"]])", "error  Invalid rgba value [0, 0, 0, 2]: 'a' must be between 0 and 1.",
         R"({"a": 2})"},
        {R"(["to-rgba", ["to-color", "#ff000080"]])", "[255,0,0,0.5019607843137255]"},
        {R"(["typeof", ["literal", [1, 2, 3]]])", R"("array<number, 3>")"},
        {R"(["typeof", ["literal", []]])", R"("array<value, 0>")"},
        {R"(["typeof", ["literal", [1, "a"]]])", R"("array<value, 2>")"},
        {R"(["typeof", ["to-color", "red"]])", R"("color")"},
        {R"(["error", ["get", "m"]])", "error  Bad value", R"({"m": "Bad value"})"},
    });
}

// Calls built directly, with argument values the parser's assertions would
// otherwise stop before the operator sees them.
ExprValue call(BuiltinOp op, std::vector<ExprValue> args) {
    std::vector<Expression> nodes;
    for (ExprValue& arg : args) {
        // The type must be taken before the next line moves the argument into its literal.
        ExprType type = type_of_value(arg);
        nodes.push_back(Expression{std::move(type), ExpressionKind::Literal{std::move(arg)}, ""});
    }
    Expression node{ExprType::value(), ExpressionKind::Call{std::move(nodes), op}, ""};
    EvalResult result = node.evaluate(EvalContext{});
    // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here
    // and null is returned in place of dereferencing an error.
    EXPECT_TRUE(result.ok());
    return result ? *result : ExprValue();
}

TEST(BuiltinCalls, OperatorsReadUnexpectedKindsWithoutFailing) {
    // Join writes a null element as "null", unlike concat, which drops it.
    EXPECT_EQ(value_to_text(call(BuiltinOp::Join, {ExprValue(ExprValue::Array{"a", ExprValue(), "b"}), "-"})), "a-null-b");
    EXPECT_EQ(value_to_text(call(BuiltinOp::Join, {ExprValue(5.0), "-"})), "");
    EXPECT_EQ(value_to_text(call(BuiltinOp::ToRgba, {ExprValue("red")})), "[0,0,0,0]");
    EXPECT_EQ(call(BuiltinOp::Has, {ExprValue("k"), ExprValue(5.0)}), ExprValue(false));
    EXPECT_EQ(call(BuiltinOp::Get, {ExprValue("k"), ExprValue("text")}), ExprValue());
    EXPECT_TRUE(std::isnan(call(BuiltinOp::Subtract, {ExprValue("x")}).as_number()));
    EXPECT_EQ(call(BuiltinOp::Not, {ExprValue(0.0)}), ExprValue(true));
    // Operands are judged by truthiness: 1 passes and the empty string does not, so the result is
    // false.
    EXPECT_EQ(call(BuiltinOp::All, {ExprValue(1.0), ExprValue("")}), ExprValue(false));
    EXPECT_TRUE(std::isnan(call(BuiltinOp::Abs, {ExprValue()}).as_number()));
    // isnan ignores the sign, so a separate check makes sure that abs clears it on NaN too.
    EXPECT_FALSE(std::signbit(call(BuiltinOp::Abs, {ExprValue()}).as_number()));
}

// Without a feature, lookups give null or false, but "properties" still gives an empty object. The
// geometry type is null here, whereas a feature with no geometry type set reports "Unknown" in the
// table below.
TEST(BuiltinCalls, FeatureDataWithAndWithoutAFeature) {
    testing::Inputs no_feature;
    no_feature.has_feature = false;
    EXPECT_EQ(outcome(R"(["get", "name"])", no_feature), "null");
    EXPECT_EQ(outcome(R"(["has", "name"])", no_feature), "false");
    EXPECT_EQ(outcome(R"(["properties"])", no_feature), "{}");
    EXPECT_EQ(outcome(R"(["geometry-type"])", no_feature), "null");
    EXPECT_EQ(outcome(R"(["id"])", no_feature), "null");
    EXPECT_EQ(outcome(R"(["feature-state", "hover"])", no_feature), "null");
    check_cases({
        {R"(["get", "k", ["literal", {"k": 1}]])", "1"},
        {R"(["properties"])", R"({"a":1,"b":2})", R"({"b": 2, "a": 1})"},
        {R"(["geometry-type"])", R"("Unknown")"},
    });
    testing::Inputs state;
    state.feature_state = R"({"hover": true})";
    EXPECT_EQ(outcome(R"(["feature-state", "hover"])", state), "true");
    testing::Inputs zoomed;
    zoomed.zoom = 7.5;
    EXPECT_EQ(outcome(R"(["zoom"])", zoomed), "7.5");
}

// Null converts to 0, so a missing property never reaches the fallback 5, while "abc" fails and
// does. Surrounding spaces are ignored and empty text is 0. Arrays follow their contents: ["7"]
// reads as 7 and [] as 0, but [1,2] is refused.
TEST(Coercions, ToNumber) {
    check_cases({
        {R"(["to-number", ["get", "s"]])", "31", R"({"s": "0x1F"})"},
        {R"(["to-number", ["get", "s"]])", "12", R"({"s": " 12 "})"},
        {R"(["to-number", ["get", "s"]])", "0", R"({"s": ""})"},
        {R"(["to-number", ["get", "s"]])", "1000", R"({"s": "1e3"})"},
        {R"(["to-string", ["to-number", ["get", "s"]]])", R"("Infinity")", R"({"s": "Infinity"})"},
        {R"(["to-string", ["to-number", ["get", "s"]]])", R"("-Infinity")", R"({"s": "-inf"})"},
        {R"(["to-number", ["get", "s"]])", R"(error  Could not convert "inf" to number.)", R"({"s": "inf"})"},
        {R"(["to-number", ["get", "s"]])", R"(error  Could not convert "NaN" to number.)", R"({"s": "NaN"})"},
        {R"(["to-number", ["get", "s"]])", R"(error  Could not convert "0x" to number.)", R"({"s": "0x"})"},
        {R"(["to-number", ["get", "s"]])", R"(error  Could not convert "0x-1" to number.)", R"({"s": "0x-1"})"},
        {R"(["to-number", ["get", "s"]])", R"(error  Could not convert "abc" to number.)", R"({"s": "abc"})"},
        {R"(["to-number", ["get", "s"], 5])", "5", R"({"s": "abc"})"},
        {R"(["to-number", ["get", "missing"], 5])", "0"},
        {R"(["to-number", true])", "1"},
        {R"(["to-number", ["get", "a"]])", "7", R"({"a": ["7"]})"},
        {R"(["to-number", ["get", "a"]])", "error  Could not convert [null] to number.", R"({"a": [null]})"},
        {R"(["to-number", ["get", "a"]])", "0", R"({"a": []})"},
        {R"(["to-number", ["get", "a"]])", "error  Could not convert [1,2] to number.", R"({"a": [1, 2]})"},
    });
}

// A decimal beyond a double's range reads as zero or infinity by its order of
// magnitude: hundreds of zeros after the point make it tiny with no exponent,
// hundreds of digits make it huge whatever the exponent's sign.
TEST(Coercions, ToNumberBeyondTheDoubleRangeGoesByMagnitude) {
    // The value is 10^-401, far below the smallest double. Even with the e+5 added in a later row
    // it is 10^-396 and still reads as zero.
    const std::string tiny = "0." + std::string(400, '0') + "1";
    // Here the digits give 10^400 and the exponent lowers it to 10^390, still above the largest
    // double of about 1.8 * 10^308.
    const std::string huge = "1" + std::string(400, '0') + "e-10";
    const std::string to_text = R"(["to-string", ["to-number", ["get", "s"]]])";
    check_cases({
        {to_text, R"("0")", R"({"s": ")" + tiny + R"("})"},
        {to_text, R"("Infinity")", R"({"s": ")" + huge + R"("})"},
        {to_text, R"("0")", R"({"s": ")" + tiny + R"(e+5"})"},
        {to_text, R"("Infinity")", R"({"s": "1e400"})"},
        {to_text, R"("0")", R"({"s": "1E-400"})"},
    });
}

// Any non-empty text is true, including "false". To-color tries its arguments in order and, if all
// fail, reports the last failure, so 'bad' is named and not [1,2]. Range messages repeat the array
// as given, without a default alpha, and show a non-numeric channel as NaN.
TEST(Coercions, ToBooleanStringAndColor) {
    check_cases({
        {R"(["to-boolean", 0])", "false"},
        {R"(["to-boolean", ""])", "false"},
        {R"(["to-boolean", null])", "false"},
        {R"(["to-boolean", "false"])", "true"},
        {R"(["to-color", ["get", "c"]])", "error  Could not parse color from value 'nope'", R"({"c": "nope"})"},
        {R"(["to-string", ["to-color", ["get", "c"], "red"]])", R"x("rgba(255,0,0,1)")x", R"({"c": "nope"})"},
        {R"(["to-string", ["to-color", ["get", "c"]]])", R"x("rgba(255,0,0,1)")x", R"({"c": [255, 0, 0]})"},
        {R"(["to-string", ["to-color", ["get", "c"]]])", R"x("rgba(255,0,0,0.5)")x", R"({"c": [255, 0, 0, 0.5]})"},
        {R"(["to-color", ["get", "c"]])",
         "error  Invalid rgba value [300, 0, 0]: 'r', 'g', and 'b' must be between 0 and 255.", R"({"c": [300, 0, 0]})"},
        {R"(["to-color", ["get", "c"]])",
         "error  Invalid rgba value [255, 0, NaN]: 'r', 'g', and 'b' must be between 0 and 255.",
         R"({"c": [255, 0, "x"]})"},
        {R"(["to-color", ["get", "c"]])", "error  Invalid rgba value [255, 0, 0, 2]: 'a' must be between 0 and 1.",
         R"({"c": [255, 0, 0, 2]})"},
        {R"(["to-color", ["get", "c"]])",
         "error  Invalid rgba value [1,2]: expected an array containing either three or four numeric values.",
         R"({"c": [1, 2]})"},
        {R"(["to-color", ["get", "c"], ["get", "d"]])", "error  Could not parse color from value 'bad'",
         R"({"c": [1, 2], "d": "bad"})"},
        {R"(["to-color", ["get", "c"]])", "error  Could not parse color from value '5'", R"({"c": 5})"},
    });
}

TEST(Coercions, ImplicitFormattedAndImage) {
    // The expected type passed to the parser is what converts the plain string from "get" into an
    // image; the expression itself names no conversion.
    auto image = parse_expression(json(R"(["get", "i"])"), ExprType::resolved_image());
    ASSERT_TRUE(image.ok());
    TileFeature feature;
    // An empty name yields null rather than an image with no name.
    feature.properties["i"] = ExprValue("");
    EvalContext context;
    context.feature = &feature;
    EXPECT_TRUE(image->evaluate(context)->is_null());
    // The context holds a pointer to the feature, so this change is seen by the next evaluation
    // without parsing again. No image set is given, so "pin" comes back marked unavailable.
    feature.properties["i"] = ExprValue("pin");
    EXPECT_EQ(*image->evaluate(context), ExprValue(ExprValue::Image{false, "pin"}));

    auto formatted = parse_expression(json(R"(["get", "t"])"), ExprType::formatted());
    ASSERT_TRUE(formatted.ok());
    // The number goes through its text form, so 3.0 becomes one section reading "3", with the
    // section's other fields left at their defaults.
    feature.properties["t"] = ExprValue(3.0);
    FormattedSection section;
    section.text = "3";
    EXPECT_EQ(*formatted->evaluate(context), ExprValue(ExprValue::Formatted{{section}}));
}

}  // namespace
}  // namespace vesk_piece_map_canvas
