/*
 * Checks what parse_expression builds from JSON and what it refuses. Valid input is judged by the
 * kind and type of the resulting node or by the evaluated outcome, and invalid input by the key
 * and message of its errors. The first tests cover error texts, the wrapping of untyped values and
 * the folding of constant subtrees. The later ones generate very large or deep expressions as text
 * and check the limits on depth, node count and bytes of constant values, mostly with a smaller
 * expression that must still parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/analysis.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::json;
using testing::outcome;
using testing::parse_errors;

// The node kind's position in ExpressionKind, for asserting what the parser built.
std::size_t kind_of(const std::string& expression, std::optional<ExprType> expected = std::nullopt,
                    TypeAnnotation annotation = TypeAnnotation::Assert) {
    auto tree = parse_expression(json(expression), expected, annotation);
    // This has to be EXPECT and not ASSERT, because the ASSERT macros return without a value and
    // so only work in functions returning void.
    EXPECT_TRUE(tree.ok()) << expression;
    // 99 matches none of the index constants below, so a failed parse also fails the caller's
    // comparison.
    return tree ? tree->kind.index() : 99;
}

std::string type_of(const std::string& expression, std::optional<ExprType> expected = std::nullopt) {
    auto tree = parse_expression(json(expression), expected);
    // A failed parse is not reported here; it shows up as "failed" in the caller's comparison.
    return tree ? tree->type.to_text() : "failed";
}

// These are positions of alternatives within ExpressionKind, so they must be changed together with
// the order of that list.
constexpr std::size_t kLiteral = 0;
constexpr std::size_t kAssertion = 1;
constexpr std::size_t kCoercion = 2;
constexpr std::size_t kCall = 3;
constexpr std::size_t kCoalesce = 12;

TEST(ExpressionParser, ReportsEachMalformedFormWithItsKey) {
    struct Row {
        const char* expression;
        // With nullopt no type is demanded of the whole expression, so any error comes from its
        // own form.
        std::optional<ExprType> expected;
        const char* errors;
    };
    // A key lists the element indexes from the root down. For the unknown operator inside the
    // product, [1][2][0] means element 1 of the sum, element 2 of the product, then the name at 0.
    // Null and arrays are both described as "object" when they stand where a name belongs. The bad
    // colour is reported at parse time because its argument is constant and the conversion is
    // folded.
    const Row rows[] = {
        {"5", ExprType::string(), " Expected string but found number instead."},
        {"{}", std::nullopt, R"( Bare objects invalid. Use ["literal", {...}] instead.)"},
        {"[]", std::nullopt, R"( Expected an array with at least one element. If you wanted a literal array, use ["literal", []].)"},
        {"[1, 2]", std::nullopt, R"([0] Expression name must be a string, but found number instead. If you wanted a literal array, use ["literal", [...]].)"},
        {"[null]", std::nullopt, R"([0] Expression name must be a string, but found object instead. If you wanted a literal array, use ["literal", [...]].)"},
        {"[[1]]", std::nullopt, R"([0] Expression name must be a string, but found object instead. If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["foo"])", std::nullopt, R"([0] Unknown expression "foo". If you wanted a literal array, use ["literal", [...]].)"},
        {R"([""])", std::nullopt, R"([0] Unknown expression "". If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["within", 1, 2])", std::nullopt, " within expression"},
        {R"(["sqrt", 1, 2])", std::nullopt, " Expected arguments of type (number), but found (number, number) instead."},
        {R"(["-", "a"])", std::nullopt, "[1] Expected number but found string instead."},
        {R"(["-"])", std::nullopt, " Expected arguments of type (number, number) | (number), but found () instead."},
        {R"(["array", "number", -1, ["get", "v"]])", std::nullopt, R"([2] The length argument to "array" must be a positive integer literal)"},
        {R"(["array", "number", 1.5, ["get", "v"]])", std::nullopt, R"([2] The length argument to "array" must be a positive integer literal)"},
        {R"(["array", "int", ["get", "v"]])", std::nullopt, R"([1] The item type argument of "array" must be one of string, number, boolean)"},
        {R"(["number"])", std::nullopt, " Expected at least one argument."},
        {R"(["to-string", 1, 2])", std::nullopt, " Expected one argument."},
        {R"(["literal"])", std::nullopt, " 'literal' expression requires exactly one argument, but found 0 instead."},
        {R"(["coalesce"])", std::nullopt, " Expected at least one argument."},
        {R"(["/", 1, ["literal", "a"]])", std::nullopt, "[2] Expected number but found string instead."},
        {R"(["to-color", "nope"])", std::nullopt, " Could not parse color from value 'nope'"},
        {R"(["+", ["*", 1, ["FAKE", 1]], 10])", std::nullopt, R"([1][2][0] Unknown expression "FAKE". If you wanted a literal array, use ["literal", [...]].)"},
        {R"(["+", 1, 2, 3, 4, 5, 6, 7, 8, 9, ["-", "a"]])", std::nullopt, "[10][1] Expected number but found string instead."},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_errors(row.expression, row.expected), row.errors) << row.expression;
}

TEST(ExpressionParser, UnsupportedOperatorsAreFlagged) {
    for (const char* name : {"within", "distance", "elevation", "accumulated", "line-progress", "heatmap-density",
                             "resolved-locale", "is-supported-script"}) {
        // The operators are given without arguments, so the error must come from the name alone,
        // before any check of argument counts.
        auto tree = parse_expression(json(std::string("[\"") + name + "\"]"));
        ASSERT_FALSE(tree.ok());
        EXPECT_TRUE(tree.error().front().unsupported) << name;
        EXPECT_EQ(tree.error().front().message, std::string(name) + " expression");
    }
}

TEST(ExpressionParser, WrapsValueTypedNodesByAnnotation) {
    // A property read has no static type, so the annotation chooses what surrounds it: a check, a
    // conversion or nothing. Color is the exception among these rows, as a conversion is used even
    // when an assertion is asked for.
    EXPECT_EQ(kind_of(R"(["get", "x"])", ExprType::number(), TypeAnnotation::Assert), kAssertion);
    EXPECT_EQ(kind_of(R"(["get", "x"])", ExprType::number(), TypeAnnotation::Coerce), kCoercion);
    EXPECT_EQ(kind_of(R"(["get", "x"])", ExprType::number(), TypeAnnotation::Omit), kCall);
    EXPECT_EQ(kind_of(R"(["get", "x"])", ExprType::color(), TypeAnnotation::Assert), kCoercion);
    EXPECT_EQ(kind_of(R"(["get", "x"])", ExprType::enumeration({"a"}), TypeAnnotation::Assert), kAssertion);
    // The node reports the expected type and not that of the read inside, because the wrapper is
    // now the root.
    EXPECT_EQ(type_of(R"(["get", "x"])", ExprType::number()), "number");
    // "red" against color becomes a conversion, folded at once into a colour literal.
    auto red = parse_expression(json(R"("red")"), ExprType::color());
    ASSERT_TRUE(red.ok());
    ASSERT_EQ(red->kind.index(), kLiteral);
    EXPECT_EQ(red->as<ExpressionKind::Literal>()->value, ExprValue(StyleColor{1, 0, 0, 1}));
}

TEST(ExpressionParser, FoldsConstantSubtrees) {
    EXPECT_EQ(kind_of(R"(["+", 1, 2])"), kLiteral);
    EXPECT_EQ(outcome(R"(["+", 1, 2])"), "3");
    EXPECT_EQ(kind_of(R"(["+", 1, ["get", "x"]])"), kCall);
    // With no arguments nothing depends on the feature, so these forms fold as well.
    EXPECT_EQ(kind_of(R"(["all"])"), kLiteral);
    EXPECT_EQ(kind_of(R"(["+"])"), kLiteral);
    // Conversion tries its arguments in turn: "a" is not a number, so the constant 1 is the
    // result.
    EXPECT_EQ(kind_of(R"(["to-number", "a", 1])"), kLiteral);
    EXPECT_EQ(outcome(R"(["to-number", "a", 1])"), "1");
    // "error" is never folded and, being of type error, passes every expected type.
    EXPECT_EQ(kind_of(R"(["error", "x"])", ExprType::number()), kCall);
    // A failing constant in a non-constant position fails only when evaluated.
    EXPECT_EQ(parse_errors(R"(["to-color", ["concat", "no", "pe"]])"), " Could not parse color from value 'nope'");
    // One property read keeps the whole concat from folding, so the same bad colour surfaces as an
    // evaluation error. The two spaces stand around an empty key.
    EXPECT_EQ(outcome(R"(["to-color", ["concat", "no", ["get", "p"]]])", testing::with_properties(R"({"p": "pe"})")),
              "error  Could not parse color from value 'nope'");
}

TEST(ExpressionParser, TypesOfGeneralForms) {
    EXPECT_EQ(type_of(R"(["array", "number", 2, ["get", "v"]])"), "array<number, 2>");
    // A length of 0 is accepted, while the table of malformed forms refuses -1 and 1.5.
    EXPECT_EQ(type_of(R"(["array", "number", 0, ["get", "v"]])"), "array<number, 0>");
    EXPECT_EQ(type_of(R"(["array", ["get", "v"]])"), "array");
    EXPECT_EQ(type_of(R"(["literal", [1, 2]])"), "array<number, 2>");
    // An empty literal has no items to infer a type from, so it takes the item type that is
    // expected of it.
    EXPECT_EQ(type_of(R"(["literal", []])", ExprType::array(ExprType::string())), "array<string>");
    // The number check has to go around the whole coalesce. Placed on the read of "a", it would
    // fail on a missing property before the fallback 0 could be tried.
    auto coalesce = parse_expression(json(R"(["coalesce", ["get", "a"], 0])"), ExprType::number());
    ASSERT_TRUE(coalesce.ok());
    const auto* assertion = coalesce->as<ExpressionKind::Assertion>();
    ASSERT_NE(assertion, nullptr);
    ASSERT_EQ(assertion->args.front().kind.index(), kCoalesce);
    // No assertion is inserted inside the coalesce.
    EXPECT_EQ(assertion->args.front().as<ExpressionKind::Coalesce>()->args.front().kind.index(), kCall);
}

TEST(ExpressionParser, LocationKeysOfWrappedNodes) {
    // The check was inserted by the parser, yet it reports the key of the argument it wraps, here
    // element 2 of the sum.
    EXPECT_EQ(outcome(R"(["+", 1, ["get", "a"]])", testing::with_properties(R"({"a": "x"})")),
              "error [2] Expected value to be of type number, but found string instead.");
}

// Wraps 1 in unary minus signs, so a depth of 2 gives ["-", ["-", 1]]. An even depth evaluates to
// 1 again.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"(["-", )";
    text += "1";
    for (int i = 0; i < depth; ++i) text += "]";
    return text;
}

TEST(ExpressionParser, RefusesNestingDeeperThanTheBound) {
    EXPECT_EQ(outcome(nested(200)), "1");
    auto tree = parse_expression(json(nested(5000)));
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().front().message, "Expression is nested deeper than 256 levels.");
    // Each level adds "[1]", three characters, to the key. The length therefore shows that parsing
    // stopped at the first level past the bound and did not walk on to level 5000.
    EXPECT_EQ(tree.error().front().key.size(), 257u * 3u);
}

TEST(ExpressionParser, RefusesLiteralsNestedDeeperThanTheBound) {
    // Built as text: copying so deep a JSON value would itself recurse.
    std::string array = R"(["literal", )" + std::string(20000, '[') + std::string(20000, ']') + "]";
    // The object goes through semiliteral and the array through literal, so the bound is checked
    // for both forms and for both kinds of container.
    std::string object = R"(["semiliteral", )";
    for (int i = 0; i < 20000; ++i) object += R"({"a": )";
    object += "1" + std::string(20000, '}') + "]";
    for (const std::string& text : {array, object}) {
        auto tree = parse_expression(json(text));
        ASSERT_FALSE(tree.ok()) << text.substr(0, 20);
        EXPECT_EQ(tree.error().back().message, "Expression is nested deeper than 256 levels.");
    }
    // Ordinary nesting inside a literal still passes and keeps its shape.
    EXPECT_EQ(outcome(R"(["literal", [[[1]]]])"), "[[[1]]]");
}

TEST(ExpressionParser, RefusesExponentialGrowthThroughVarCopies) {
    // Each level binds the previous one twice: 2^40 nodes if copied out.
    std::string text = R"(["get", "x"])";
    for (int level = 0; level < 40; ++level) {
        // Each level reuses the name "v" and shadows the one inside it. The text grows by a fixed
        // amount per level while the tree would double.
        text = R"(["let", "v", )" + text + R"(, ["+", ["var", "v"], ["var", "v"]]])";
    }
    auto tree = parse_expression(json(text));
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().back().message, "Expression is too large: more than 1000000 nodes.");
}

// "[head, item, item, ...]" with `count` items, each made from its index,
// and `tail` before the closing bracket.
std::string long_array(const std::string& head, std::size_t count, std::string (*item)(std::size_t),
                       const std::string& tail = "") {
    // The head may hold several elements already, such as an operator with its first arguments, so
    // the array can have more than `count` elements.
    std::string text = "[" + head;
    for (std::size_t i = 0; i < count; ++i) text += "," + item(i);
    return text + tail + "]";
}

TEST(ExpressionParser, RefusesLongArraysBeforeBuildingThem) {
    // Arrays longer than the bounds allow are refused at their own key, before
    // their form reserves room for them or parses an argument: such an
    // array would otherwise build a million nodes (or values several times
    // its size) on its way to the refusal, or past it.
    const std::string nodes = "Expression is too large: more than 1000000 nodes.";
    // With 40 bytes a value, 500,000 numbers take 20,000,000 bytes and pass this limit, while
    // 100,000 take 4,000,000 and stay within it.
    const std::string values = "Expression is too large: its constant values take more than 16777216 bytes.";
    // These lambdas must not capture anything, since long_array takes a plain function pointer.
    auto one = [](std::size_t) { return std::string("1"); };
    auto text = [](std::size_t) { return std::string(R"("a")"); };
    // Gives a condition at even places and a result at odd ones, as "case" expects. The row that
    // uses it therefore has an even count and adds the fallback through the tail.
    auto truth = [](std::size_t i) { return std::string(i % 2 == 0 ? "true" : "1"); };
    // Rising numbers give interpolate its stops in ascending order, 2,000,002 of them making
    // 1,000,001 stops. They also keep the match labels distinct, starting after the -1 in the
    // head.
    auto number = [](std::size_t i) { return std::to_string(i); };
    struct Row {
        std::string expression;
        std::string key;      // of the error, or "parsed"
        std::string message;
    };
    // Most long arrays sit at the root or are reported there, with an empty key. The one nested as
    // the second argument of a sum is reported at [2], which shows that the refusal names the long
    // array itself and not the expression around it.
    const Row rows[] = {
        {long_array(R"("+")", 1'000'001, one), "", nodes},
        {long_array(R"("concat")", 1'000'001, text), "", nodes},
        {long_array(R"("coalesce")", 1'000'001, one), "", nodes},
        {long_array(R"("case")", 1'000'002, truth, ", 0"), "", nodes},
        {long_array(R"("interpolate", ["linear"], ["zoom"])", 2'000'002, number), "", nodes},
        {"[\"+\", 0, " + long_array(R"("+")", 1'000'001, one) + "]", "[2]", nodes},
        {"[\"semiliteral\", " + long_array("0", 1'000'001, one) + "]", "", nodes},
        // Labels take room as nodes do.
        {R"(["match", ["get", "k"], )" + long_array("-1", 1'000'001, number) + ", 1, 0]", "", nodes},
        {R"(["match", ["get", "k"], )" + long_array("-1", 100'000, number) + ", 1, 0]", "parsed", ""},
        // 40 bytes a value: half a million numbers pass the budget.
        {"[\"literal\", " + long_array("0", 500'000, one) + "]", "", values},
        {"[\"literal\", " + long_array("0", 100'000, one) + "]", "parsed", ""},
    };
    for (const Row& row : rows) {
        auto tree = parse_expression(json(row.expression));
        if (row.key == "parsed") {
            // Only the start of the expression is printed, as a failure would otherwise write
            // megabytes to the log.
            EXPECT_TRUE(tree.ok()) << row.expression.substr(0, 60);
            continue;
        }
        ASSERT_FALSE(tree.ok()) << row.expression.substr(0, 60);
        // Exactly one error is expected: had the arguments been parsed as well, they could have
        // added errors of their own.
        ASSERT_EQ(tree.error().size(), 1u) << row.expression.substr(0, 60);
        EXPECT_EQ(tree.error().front().key, row.key) << row.expression.substr(0, 60);
        EXPECT_EQ(tree.error().front().message, row.message) << row.expression.substr(0, 60);
    }
}

// `levels` nested lets, each binding the previous level (through `wrap`,
// which holds one "{}") and using the variable twice in `body`.
std::string doubling(int levels, const std::string& seed, const std::string& wrap, const std::string& body) {
    // One level with the seed "ab" and the concat strings used below gives ["let", "x", ["concat",
    // "ab", ""], ["concat", ["var", "x"], ["var", "x"]]].
    std::string text = seed;
    for (int level = 0; level < levels; ++level) {
        std::string bound = wrap;
        // The placeholder is searched for before the inner text goes in, so braces in that text
        // are not mistaken for it. A wrap without "{}" would make replace throw std::out_of_range.
        bound.replace(bound.find("{}"), 2, text);
        text = R"(["let", "x", )" + bound + ", " + body + "]";
    }
    return text;
}

TEST(ExpressionParser, FoldedValuesCountAgainstTheirBudget) {
    // Folding each level doubles the value: the small JSON would expand to
    // 2^levels copies of the seed. Refused once the folded values pass the
    // budget, long before memory runs out.
    const std::string too_large = "Expression is too large: its constant values take more than 16777216 bytes.";
    const std::string concat_wrap = R"(["concat", {}, ""])";
    const std::string concat_body = R"(["concat", ["var", "x"], ["var", "x"]])";
    const std::string array_body = R"(["semiliteral", [["var", "x"], ["var", "x"]]])";
    struct Row {
        std::string expression;
        std::string outcome;  // the first error, or the length of the folded text
    };
    // Ten levels turn the 2 bytes of "ab" into 2 * 2^10 = 2048. By level 23 a single text would
    // fill the 16777216 bytes, so 28 levels are refused just as 60 are. The last row also runs 40
    // levels, but each one ends in the length of a text, a short number, so nothing grows and it
    // parses.
    const Row rows[] = {
        {doubling(28, R"("ab")", concat_wrap, concat_body), too_large},
        {doubling(60, R"("ab")", concat_wrap, concat_body), too_large},
        {doubling(10, R"("ab")", concat_wrap, concat_body), "2048"},
        {doubling(40, "1", "{}", array_body), too_large},
        {doubling(40, R"(["literal", [1, 2, 3, 4]])", "{}", R"(["length", ["concat", ["to-string", ["var", "x"]], ["to-string", ["var", "x"]]]])"), "parsed"},
    };
    for (const Row& row : rows) {
        auto tree = parse_expression(json(row.expression));
        std::string found;
        if (!tree) {
            found = tree.error().back().message;
        } else if (const auto* literal = tree->as<ExpressionKind::Literal>(); literal && literal->value.is_string()) {
            found = std::to_string(literal->value.as_string().size());
        } else {
            // Covers any parsed result that is not a constant string, such as the number left by
            // the last row.
            found = "parsed";
        }
        EXPECT_EQ(found, row.outcome) << row.expression.substr(0, 80);
    }
}

TEST(ExpressionParser, VarCopiesCountTowardsTheDepthBound) {
    std::string text = R"(["get", "x"])";
    // The operand is the only 1 in the nested text, so finding that character gives the place to
    // insert the previous text. Six rounds of 40 put 240 minus signs around the property read.
    for (int level = 0; level < 6; ++level) text = nested(40).replace(nested(40).find('1'), 1, text);
    // A binding as deep as the bound, used at depth 40, would exceed it.
    std::string deep = R"(["let", "v", )" + text + R"(, )" + nested(40).replace(nested(40).find('1'), 1, R"(["var", "v"])") + "]";
    // The bound value alone stays under 256 levels, but 40 levels of use plus 240 of its own make
    // at least 280. The variable has to count with the depth of what it stands for, not as a
    // single leaf.
    auto tree = parse_expression(json(deep));
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().back().message, "Expression is nested deeper than 256 levels.");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
