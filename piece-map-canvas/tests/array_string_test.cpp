#include <gtest/gtest.h>

#include "expression_support.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::outcome;
using testing::parse_errors;
using testing::with_properties;

TEST(ArrayString, Evaluation) {
    struct Row {
        const char* expression;
        const char* properties;
        const char* expected;
    };
    const char* at = R"(["at", ["get", "i"], ["literal", ["a", "b"]]])";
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
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(row.expression, with_properties(row.properties)), row.expected)
            << row.expression << " with " << row.properties;
    }
}

TEST(ArrayString, ParseRulesAndTypes) {
    struct Row {
        const char* expression;
        const char* errors;
    };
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

    auto type_of = [](const char* expression) {
        auto tree = parse_expression(testing::json(expression));
        return tree ? tree->type.to_text() : std::string("failed");
    };
    EXPECT_EQ(type_of(R"(["semiliteral", [1, ["get", "x"]]])"), "array<value, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [1, ["+", 1, 2]]])"), "array<number, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [["literal", [1]], ["literal", [2]]]])"), "array<value, 2>");
    EXPECT_EQ(type_of(R"(["semiliteral", [["literal", [1]]]])"), "array<array<number, 1>, 1>");
    EXPECT_EQ(type_of(R"(["semiliteral", []])"), "array<value, 0>");
    EXPECT_EQ(type_of(R"(["semiliteral", "a"])"), "string");
    EXPECT_EQ(type_of(R"(["slice", ["literal", [1, 2]], 1])"), "array<number, 2>");
    EXPECT_EQ(type_of(R"(["at", 0, ["literal", ["a"]]])"), "string");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
