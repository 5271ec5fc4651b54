/*
 * Tests the case, match, step and comparison expressions in two stages. parse_errors shows what
 * parsing reports, and outcome parses an expression, evaluates it against one feature's properties
 * and gives the value or the error as text. Each message starts with the key of the argument at
 * fault, so the tables pin down where an error is reported as well as its wording. The tests are
 * independent of each other and keep no state.
 */
#include <gtest/gtest.h>

#include "expression_support.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::outcome;
using testing::parse_errors;
using testing::with_properties;

// Each row compares the complete text, so a changed key, word or full stop fails it. A row that
// must parse expects "parsed".
TEST(DecisionParse, MessagesOfCaseMatchStepAndComparisons) {
    struct Row {
        const char* expression;
        const char* errors;
    };
    // A key counts positions in the JSON array with the operator at 0, so [2][2] is the second
    // argument of the "+" that is itself the second argument of match. An empty key means the
    // whole expression and leaves just the leading space. Labels are compared as numbers: 1 and
    // 1.0 are duplicates, and so are 0 and -0. The limit 9007199254740991 is 2^53 - 1; above it
    // neighbouring integers can share one double.
    const Row rows[] = {
        {R"(["case", true, 1])", " Expected at least 3 arguments, but found only 2."},
        {R"(["case", true, 1, false, 2])", " Expected an odd number of arguments."},
        {R"(["case", ["has", "c"], "a", 5])", "[3] Expected string but found number instead."},
        {R"(["match", ["get", "x"], [], "a", "b"])", "[2] Expected at least one branch label."},
        {R"(["match", ["get", "x"], 1.5, "a", "b"])", "[2] Numeric branch labels must be integer values."},
        {R"(["match", ["get", "x"], 9007199254740992, "a", "b"])",
         "[2] Branch labels must be integers no larger than 9007199254740991."},
        {R"(["match", ["get", "x"], 9007199254740991, "a", "b"])", "parsed"},
        {R"(["match", ["get", "x"], 1, "a", 1.0, "b", "c"])", "[4] Branch labels must be unique."},
        {R"(["match", ["get", "x"], [0, -0], "a", "b"])", "[2] Branch labels must be unique."},
        {R"(["match", ["get", "x"], 1, "a", "1", "b", "c"])", "[4] Expected number but found string instead."},
        {R"(["match", ["get", "x"], [true], "a", "b"])", "[2] Branch labels must be numbers or strings."},
        {R"(["match", ["string", ["get", "x"]], 1, "a", "b"])", "[1] Expected number but found string instead."},
        {R"(["match", ["get", "x"], 1, ["+", 1, "a"], "b"])", "[2][2] Expected number but found string instead."},
        {R"(["match", "x"])", " Expected at least 4 arguments, but found only 1."},
        {R"(["match", "x", 1, "a", "b", "c"])", " Expected an even number of arguments."},
        {R"(["step", ["zoom"], "a", 5, "b", 5, "c"])",
         R"([5] Input/output pairs for "step" expressions must be arranged with input values in strictly ascending order.)"},
        {R"(["step", ["zoom"], "a", ["+", 1, 2], "b"])",
         R"([3] Input/output pairs for "step" expressions must be defined using literal numeric values (not computed expressions) for the input values.)"},
        {R"(["step", ["zoom"], "a", 5])", " Expected at least 4 arguments, but found only 3."},
        {R"(["==", 1, "1"])", " Cannot compare types 'number' and 'string'."},
        {R"(["==", null, 1])", " Cannot compare types 'null' and 'number'."},
        {R"(["<", true, false])", R"([1] "<" comparisons are not supported for type 'boolean'.)"},
        {R"(["==", ["get", "a"], ["literal", [1]]])", R"([2] "==" comparisons are not supported for type 'array<number, 1>'.)"},
        {R"(["==", 1, 2, ["collator", {}]])", " Cannot use collator to compare non-string types."},
        {R"(["==", 1])", " Expected two or three arguments."},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_errors(row.expression), row.errors) << row.expression;
}

TEST(DecisionEval, CaseMatchAndStepSelectTheirOutput) {
    struct Row {
        const char* expression;
        const char* properties;
        const char* expected;
    };
    // A value of the wrong type ends case with an error, but in match it merely fails to match:
    // the text "3" goes to the fallback. A stop of step includes its own input, so 4.9 gives "a",
    // 5 gives "b" and 7 still gives "b". Dividing 0 by 0 gives NaN, which has no place among the
    // stops and is an error.
    const Row rows[] = {
        {R"(["case", ["get", "a"], "x", "y"])", R"({"a": true})", R"("x")"},
        {R"(["case", ["get", "a"], "x", "y"])", R"({"a": "yes"})",
         "error [1] Expected value to be of type boolean, but found string instead."},
        {R"(["match", ["get", "x"], 3, "three", "other"])", R"({"x": 3.0})", R"("three")"},
        {R"(["match", ["get", "x"], 3, "three", "other"])", R"({"x": 3.5})", R"("other")"},
        {R"(["match", ["get", "x"], 3, "three", "other"])", R"({"x": "3"})", R"("other")"},
        {R"(["match", ["get", "x"], [0, 1], "low", "other"])", R"({"x": -0.0})", R"("low")"},
        {R"(["match", ["get", "x"], ["a", "b"], "ab", "c", "c", "other"])", R"({"x": "b"})", R"("ab")"},
        {R"(["step", ["get", "z"], "a", 5, "b"])", R"({"z": 4.9})", R"("a")"},
        {R"(["step", ["get", "z"], "a", 5, "b"])", R"({"z": 5})", R"("b")"},
        {R"(["step", ["get", "z"], "a", 5, "b", 10, "c"])", R"({"z": 7})", R"("b")"},
        {R"(["step", ["get", "z"], "a", 5, "b", 10, "c"])", R"({"z": 10})", R"("c")"},
        {R"(["step", ["/", ["get", "a"], 0], "x", 0, "y", 1, "z"])", R"({"a": 0})", "error  Input is not a number."},
        {R"(["step", ["get", "missing"], "only"])", "{}", "parse"},
    };
    for (const Row& row : rows) {
        std::string result = outcome(row.expression, with_properties(row.properties));
        // "parse" is a marker and not an expected text: such a row only has to fail while parsing,
        // whatever the message says.
        if (std::string(row.expected) == "parse") {
            EXPECT_NE(result.find("parse error"), std::string::npos) << row.expression;
        } else {
            EXPECT_EQ(result, row.expected) << row.expression << " with " << row.properties;
        }
    }
}

// The unselected branch holds an expression that fails when evaluated, so getting "y" shows it was
// skipped. Evaluating branches eagerly would turn all three into errors.
TEST(DecisionEval, BranchesNotSelectedAreNotEvaluated) {
    // The string type is passed as the expected type of the whole expression, and the empty braces
    // stand for a context without properties.
    EXPECT_EQ(outcome(R"(["case", false, ["error", "no"], "y"])", {}, ExprType::string()), R"("y")");
    EXPECT_EQ(outcome(R"(["match", "a", "b", ["error", "no"], "y"])", {}, ExprType::string()), R"("y")");
    EXPECT_EQ(outcome(R"(["step", 1, "y", 5, ["error", "no"]])", {}, ExprType::string()), R"("y")");
}

// Covers operands whose type is known only during evaluation, where the checks that parsing makes
// for literals have to happen later.
TEST(DecisionEval, ComparisonsWithUntypedArguments) {
    struct Row {
        const char* expression;
        const char* properties;
        const char* expected;
    };
    // With one typed side, the untyped side is asserted to have that type; with two untyped sides,
    // the pair is checked when evaluated. Equality doesn't fail on mixed types: 1 and "1" are
    // simply unequal, and a missing property equals null. Arrays read from properties are unequal
    // even with the same content, so "==" is false and "!=" true for [1] and [1].
    const Row rows[] = {
        {R"(["<", ["get", "a"], 5])", R"({"a": "x"})",
         // The inserted assertion carries the comparison's own key.
         "error  Expected value to be of type number, but found string instead."},
        {R"(["<", ["get", "a"], ["get", "b"]])", R"({"a": 1, "b": "1"})",
         R"(error  Expected arguments for "<" to be (string, string) or (number, number), but found (number, string) instead.)"},
        {R"(["<", ["get", "a"], ["get", "b"]])", R"({"a": "a", "b": "b"})", "true"},
        {R"(["==", ["get", "a"], "1"])", R"({"a": 1})", "false"},
        {R"(["==", ["get", "a"], null])", "{}", "true"},
        {R"(["==", ["get", "a"], ["get", "b"]])", R"({"a": [1], "b": [1]})", "false"},
        {R"(["!=", ["get", "a"], ["get", "b"]])", R"({"a": [1], "b": [1]})", "true"},
        {R"([">=", ["get", "a"], 2])", R"({"a": 2})", "true"},
        {R"(["<=", ["get", "a"], 2])", R"({"a": 3})", "false"},
        {R"(["==", ["get", "a"], "e", ["collator", {"diacritic-sensitive": false}]])", R"({"a": "\u00e9"})", "true"},
        {R"(["==", ["get", "a"], "e", ["collator", {"diacritic-sensitive": true}]])", R"({"a": "\u00e9"})", "false"},
        {R"(["<", ["get", "a"], "B", ["collator", {}]])", R"({"a": "a"})", "true"},
        {R"(["==", ["get", "a"], 1, ["collator", {}]])", R"({"a": 1})", "true"},
    };
    // The collator rows at the end of the table show that accents count only when asked for, and
    // that "a" sorts before "B", although its character code, 97, is above 66. With an untyped
    // operand a collator is accepted at parsing and has no effect on two numbers, whereas two
    // number literals with a collator are refused by the parser.
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.expression, with_properties(row.properties)), row.expected)
            << row.expression << " with " << row.properties;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
