// The evaluator's direct road (plain numbers and booleans, borrowed values)
// must answer exactly what the full walk answers, value or error, for every
// shape it covers and every shape it hands back. Each expression below runs
// over every feature of a small set chosen to reach the branches, the
// missing and mistyped properties, and a missing feature.

#include <gtest/gtest.h>

#include <cmath>

#include "../src/expression/detail/direct_eval.h"
#include "expression_support.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::json;

struct Source {
    const char* expression;
    std::optional<ExprType> expected;
};

// NaN equals NaN here: the roads must agree, not the language's equality.
bool same_value(const ExprValue& a, const ExprValue& b) {
    if (a.is_number() && b.is_number() && std::isnan(a.as_number()) && std::isnan(b.as_number())) return true;
    return a == b;
}

std::string describe(const EvalResult& result) {
    if (!result) return "error " + result.error().key + " " + result.error().message;
    return value_to_json_text(*result);
}

std::vector<TileFeature> sample_features() {
    const char* const properties[] = {
        R"({"w": 2.5, "class": "motorway", "type": "a", "x": 3, "n": 1, "flag": true, "o": {"k": 4}})",
        R"({"w": 7, "class": "trunk", "type": "b", "x": 12.5, "n": 2, "flag": false, "o": {"k": "v"}})",
        R"({"w": 0, "class": "secondary", "type": "c", "x": -1, "n": 3})",
        R"({"w": "wide", "class": 5, "type": null, "x": "12", "n": "1"})",
        R"({"class": "", "type": "", "x": null})",
        R"({})",
    };
    std::vector<TileFeature> out;
    std::uint8_t geometry = 0;
    for (const char* text : properties) {
        TileFeature feature;
        feature.properties = value_from_json(json(text)).as_object();
        feature.geometry_type = geometry++ % 5;  // 4 is out of range: "Unknown"
        if (geometry % 2 == 0) feature.id = ExprValue(static_cast<double>(geometry));
        out.push_back(std::move(feature));
    }
    return out;
}

const Source kSources[] = {
    {R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "w"], 10, ["*", 2, ["get", "w"]], 20, ["*", 4, ["get", "w"]]])", ExprType::number()},
    {R"(["interpolate", ["exponential", 1.5], ["get", "x"], 0, 1, 10, ["-", ["get", "w"]], 20, 3])", ExprType::number()},
    {R"(["interpolate", ["cubic-bezier", 0.1, 0.2, 0.7, 1], ["zoom"], 5, ["get", "w"], 9, 6])", ExprType::number()},
    {R"(["match", ["get", "class"], "motorway", 5, "trunk", 4, ["primary", "secondary"], 3, 1])", ExprType::number()},
    {R"(["match", ["get", "n"], 1, "one", [2, 3], "few", "other"])", ExprType::string()},
    {R"(["case", ["==", ["get", "type"], "a"], ["+", ["get", "x"], 1], [">", ["get", "x"], 10], ["*", ["get", "x"], 2], 0])", ExprType::number()},
    {R"(["all", ["==", ["geometry-type"], "LineString"], ["in", ["get", "class"], ["literal", ["motorway", "trunk", "primary"]]], [">=", ["zoom"], 5]])", ExprType::boolean()},
    {R"(["any", ["!", ["has", "w"]], ["<", ["get", "class"], "s"], ["!=", ["id"], 2]])", ExprType::boolean()},
    {R"(["in", ["get", "type"], "abc"])", ExprType::boolean()},
    {R"(["in", ["get", "type"], ["get", "class"]])", ExprType::boolean()},
    {R"(["in", ["get", "n"], ["literal", [1, 3]]])", ExprType::boolean()},
    // Number comparisons of every operator, NaN (the root of -1) among them.
    {R"(["any", ["==", ["sqrt", ["get", "x"]], ["sqrt", ["get", "x"]]], ["!=", ["sqrt", ["get", "x"]], 1]])", ExprType::boolean()},
    {R"(["all", ["<", ["sqrt", ["get", "x"]], 4], [">", ["zoom"], ["sqrt", ["get", "x"]]], ["<=", ["sqrt", ["get", "x"]], 2], [">=", 9, ["sqrt", ["get", "x"]]]])", ExprType::boolean()},
    {R"(["in", ["get", "x"], ["literal", [3, -1, "a", null]]])", ExprType::boolean()},
    {R"(["step", ["get", "x"], "low", 0, "mid", 10, "high"])", std::nullopt},
    {R"(["let", "v", ["get", "x"], ["max", ["var", "v"], ["min", 4, ["var", "v"]], ["%", ["var", "v"], 3]]])", ExprType::number()},
    {R"(["/", ["^", ["get", "w"], 2], ["sqrt", ["abs", ["get", "x"]]]])", ExprType::number()},
    {R"(["round", ["+", ["ln2"], ["pi"], ["e"], ["floor", ["get", "x"]], ["ceil", ["get", "w"]]]])", ExprType::number()},
    {R"(["get", "k", ["get", "o"]])", std::nullopt},
    {R"(["has", "k", ["object", ["get", "o"], ["literal", {}]]])", ExprType::boolean()},
    {R"(["boolean", ["get", "flag"], false])", ExprType::boolean()},
    {R"(["string", ["get", "class"], ["get", "type"]])", std::nullopt},
    {R"(["number", ["get", "class"], ["get", "w"]])", std::nullopt},
    {R"(["id"])", std::nullopt},
    {R"(["geometry-type"])", std::nullopt},
    {R"(["get", "o"])", std::nullopt},
    {R"(["literal", {"a": [1, 2]}])", std::nullopt},
    {R"(["case", ["get", "flag"], ["literal", [1, 2]], ["literal", [3, 4]]])", std::nullopt},
    {R"(["coalesce", ["get", "missing"], ["get", "w"], 0])", std::nullopt},
    {R"(["to-number", ["get", "x"]])", ExprType::number()},
    {R"([">", ["get", "x"], ["get", "class"]])", ExprType::boolean()},
    {R"(["==", ["get", "class"], "MOTORWAY", ["collator", {"case-sensitive": false}]])", std::nullopt},
    {R"(["concat", ["get", "class"], "-", ["get", "x"]])", std::nullopt},
};

TEST(DirectEvaluation, AnswersWhatTheFullWalkAnswers) {
    const std::vector<TileFeature> features = sample_features();
    for (const Source& source : kSources) {
        auto tree = parse_expression(json(source.expression), source.expected);
        ASSERT_TRUE(tree) << source.expression << ": " << tree.error().front().message;
        for (double zoom : {0.0, 7.5, 25.0}) {
            for (std::size_t i = 0; i <= features.size(); ++i) {
                EvalContext context;
                context.zoom = zoom;
                context.feature = i < features.size() ? &features[i] : nullptr;
                EvalResult direct = tree->evaluate(context);
                EvalResult full = detail::evaluate_walk(*tree, context);
                bool same = direct ? (full && same_value(*direct, *full)) : (!full && direct.error() == full.error());
                EXPECT_TRUE(same) << source.expression << " at zoom " << zoom << " on feature " << i << ": direct "
                                  << describe(direct) << ", full walk " << describe(full);
            }
        }
    }
}

TEST(DirectEvaluation, PropertyValuesAndFiltersKeepTheirFallbacks) {
    const std::vector<TileFeature> features = sample_features();
    auto width = compile_property(json(R"(["*", ["get", "w"], 2])"), property_spec("line-width"), Interpolatable::Yes,
                                  TokenStrings::No);
    ASSERT_TRUE(width);
    PropertyValue value{std::move(width).value(), ExprValue(1.0), false, std::nullopt, true};
    std::optional<CompiledExpression> filter = analyze_expression(
        std::move(parse_expression(json(R"([">", ["number", ["get", "w"]], 1])"), ExprType::boolean())).value());
    filter->error_fallback = ExprValue(false);
    struct Expected {
        double width;
        bool passes;
    };
    // Feature 3 has a text "w" and feature 4 none: the assertion fails, so
    // the width falls back to its default and the filter rejects.
    const Expected expected[] = {{5, true}, {14, true}, {0, false}, {1, false}, {1, false}, {1, false}};
    for (std::size_t i = 0; i < features.size(); ++i) {
        EvalContext context;
        context.feature = &features[i];
        EXPECT_EQ(value.evaluate(context), ExprValue(expected[i].width)) << "feature " << i;
        EXPECT_EQ(filter_accepts(filter, context), expected[i].passes) << "feature " << i;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
