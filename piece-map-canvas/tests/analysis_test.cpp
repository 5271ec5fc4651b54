/*
 * Checks the static analysis of parsed expressions: whether a tree depends on the feature or on
 * anything at all, where a zoom curve may stand, and how children are listed and counted. Each
 * case is written as JSON text, parsed by one helper and handed to the analysis functions, with no
 * evaluation.
 */
#include <gtest/gtest.h>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/analysis.h"

namespace vesk_piece_map_canvas {
namespace {

// A parse failure is reported with its text, and an empty expression is returned so the remaining
// cases still run.
Expression tree_of(const char* text) {
    auto tree = parse_expression(testing::json(text));
    EXPECT_TRUE(tree.ok()) << text;
    return tree ? std::move(*tree) : Expression{};
}

// A get with a third argument reads that object, so a literal one leaves the feature out, while
// properties brings it back in.
TEST(Analysis, FeatureDependence) {
    EXPECT_FALSE(is_feature_constant(tree_of(R"(["get", "k"])")));
    EXPECT_TRUE(is_feature_constant(tree_of(R"(["get", "k", ["literal", {"k": 1}]])")));
    EXPECT_FALSE(is_feature_constant(tree_of(R"(["get", "k", ["properties"]])")));
    EXPECT_FALSE(is_feature_constant(tree_of(R"(["+", 1, ["number", ["feature-state", "x"]]])")));
    EXPECT_FALSE(is_feature_constant(tree_of(R"(["==", ["geometry-type"], "Point"])")));
    EXPECT_TRUE(is_feature_constant(tree_of(R"(["zoom"])")));
    // A var reports no children, although its copy reads the feature.
    EXPECT_TRUE(is_feature_constant(tree_of(R"(["let", "a", 1, ["var", "a"]])")));
}

// Stricter than the test above: zoom does not depend on the feature, yet it is not constant.
TEST(Analysis, ConstantTest) {
    EXPECT_FALSE(is_constant(tree_of(R"(["error", "x"])")));
    EXPECT_FALSE(is_constant(tree_of(R"(["collator", {}])")));
    EXPECT_FALSE(is_constant(tree_of(R"(["global-state", "x"])")));
    EXPECT_FALSE(is_constant(tree_of(R"(["zoom"])")));
    EXPECT_TRUE(is_constant(tree_of(R"(["literal", 1])")));
}

TEST(Analysis, ZoomCurvePlacement) {
    struct Row {
        const char* expression;
        const char* result;
    };
    const char* top_level = "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";
    const char* only_one = "Only one zoom-based \"step\" or \"interpolate\" subexpression may be used in an expression.";
    // Coalesce and let pass a curve through, whereas an operator such as + around it is an error.
    // A bare zoom outside any curve yields none rather than an error.
    const Row rows[] = {
        {R"(["interpolate", ["linear"], ["zoom"], 5, 1, 10, 2])", "curve"},
        {R"(["coalesce", ["step", ["zoom"], 1, 5, 2], 0])", "curve"},
        {R"(["let", "a", 1, ["step", ["zoom"], 1, 5, 2]])", "curve"},
        {R"(["+", ["step", ["zoom"], 1, 5, 2], 1])", top_level},
        {R"(["step", ["zoom"], 1, 5, ["step", ["zoom"], 1, 5, 2]])", only_one},
        {R"(["coalesce", ["step", ["zoom"], 1, 5, 2], ["step", ["zoom"], 3, 5, 4]])", only_one},
        {R"(["+", ["zoom"], 1])", "none"},
        {R"(["get", "x"])", "none"},
    };
    for (const Row& row : rows) {
        // The tree is kept in a variable because the curve found may be a pointer into it.
        Expression tree = tree_of(row.expression);
        ZoomCurve curve = find_zoom_curve(tree);
        std::string result = std::holds_alternative<std::monostate>(curve)      ? "none"
                             : std::holds_alternative<const Expression*>(curve) ? "curve"
                                                                                 : std::get<std::string>(curve);
        EXPECT_EQ(result, row.result) << row.expression;
    }
    // The children are pointers into a temporary tree, which lives just long enough because both
    // calls share one expression.
    EXPECT_TRUE(contains_zoom(Expression::children(tree_of(R"(["+", ["zoom"], 1])"))));
    EXPECT_FALSE(contains_zoom({}));
}

TEST(Analysis, ChildrenInEvaluationOrder) {
    Expression tree = tree_of(R"(["case", ["get", "a"], 1, ["get", "b"], 2, 3])");
    std::vector<const Expression*> kids = Expression::children(tree);
    ASSERT_EQ(kids.size(), 5u);
    // Keys are positions in the JSON array, where the operator itself takes index 0, so the first
    // argument is 1.
    EXPECT_EQ(kids[0]->key, "[1]");
    EXPECT_EQ(kids[1]->key, "[2]");
    EXPECT_EQ(kids[2]->key, "[3]");
    EXPECT_EQ(kids[4]->key, "[5]");
    // The case, two branches of (boolean assertion, get, key literal, output), the fallback.
    EXPECT_EQ(expression_size(tree), 1 + 2 * (3 + 1) + 1u);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
