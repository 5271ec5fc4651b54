#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/color.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {
namespace {

using testing::outcome;
using testing::parse_errors;

std::string at_zoom(const char* expression, double zoom) {
    testing::Inputs inputs;
    inputs.zoom = zoom;
    return outcome(expression, inputs);
}

TEST(Interpolate, CurvesBetweenStops) {
    const char* linear = R"(["interpolate", ["linear"], ["zoom"], 10, 1, 20, 3])";
    EXPECT_EQ(at_zoom(linear, 15), "2");
    EXPECT_EQ(at_zoom(linear, 5), "1");
    EXPECT_EQ(at_zoom(linear, 25), "3");
    EXPECT_EQ(at_zoom(linear, 10), "1");
    EXPECT_EQ(at_zoom(R"(["interpolate", ["exponential", 2], ["zoom"], 0, 0, 10, 1023])", 5), "31");
    EXPECT_EQ(at_zoom(R"(["interpolate", ["exponential", 1], ["zoom"], 0, 0, 10, 10])", 4), "4");
    ExprValue bezier;
    {
        testing::Inputs inputs;
        inputs.properties = R"({"x": 3})";
        bezier = testing::value_of(R"(["interpolate", ["cubic-bezier", 0, 0, 1, 1], ["get", "x"], 0, 0, 10, 10])", inputs);
    }
    ASSERT_TRUE(bezier.is_number());
    EXPECT_NEAR(bezier.as_number(), 3, 1e-5);
    EXPECT_EQ(at_zoom(R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [0, 0]], 10, ["literal", [10, 20]]])", 5),
              "[5,10]");
    EXPECT_EQ(at_zoom(R"(["interpolate", ["linear"], ["zoom"], 0, ["to-color", "black"], 10, ["to-color", "white"]])", 5),
              R"({"r":0.5,"g":0.5,"b":0.5,"a":1})");
}

// An exponential curve whose powers overflow a double (a large base, or a
// base over a wide range of feature values) or whose powers both round to 1
// still lies between its stops. Expected values: (b^d - 1) / (b^r - 1) is
// b^(d - r) where b^-d is negligible, and d / r for a base next to 1. Each
// row is read by the tree walk and, as "line-width", by the compiled property.
TEST(Interpolate, ExponentialCurvesStayBetweenTheirStopsWhereThePowersOverflow) {
    struct Row {
        const char* expression;
        double input;  // the zoom, and the feature's "p"
        double expected;
    };
    const Row rows[] = {
        // 1e20^-0.5 = 1e-10 of the way from 0 to 10.
        {R"(["interpolate", ["exponential", 1e20], ["zoom"], 0, 0, 22, 10])", 21.5, 1e-9},
        {R"(["interpolate", ["exponential", 1e300], ["zoom"], 0, 0, 2, 10])", 1.5, 1e-149},
        {R"({"stops": [[0, 1], [10, 8]], "base": 1e300})", 9.5, 1 + 7e-150},
        // 1.5^-1 = 2/3 and 1.5^-2 = 4/9 of the way from 2 to 20.
        {R"(["interpolate", ["exponential", 1.5], ["get", "p"], 0, 2, 1000000, 20])", 999999, 14},
        {R"(["interpolate", ["exponential", 1.5], ["get", "p"], 0, 2, 1000000, 20])", 999998, 10},
        {R"(["interpolate", ["exponential", 1.5], ["get", "p"], 0, 2, 1000000, 20])", 500000, 2},
        {R"(["interpolate", ["exponential", 1.0000000000000002], ["get", "p"], 0, 0, 1e-10, 10])", 5e-11, 5},
        {R"(["interpolate", ["exponential", 0.9999999999999999], ["get", "p"], 0, 0, 1e-10, 10])", 5e-11, 5},
        // Powers within range keep the formula as written: 0.5 / (1 - 2^-10) of 10.
        {R"(["interpolate", ["exponential", 0.5], ["get", "p"], 0, 0, 10, 10])", 1, 5.004887585532747},
    };
    for (const Row& row : rows) {
        testing::Inputs inputs;
        inputs.zoom = row.input;
        inputs.properties = nlohmann::json{{"p", row.input}}.dump();
        nlohmann::json paint = {{"line-width", nlohmann::json::parse(row.expression)}};
        auto property = read_property(PropertyContext{"roads", &paint, nullptr}, "line-width");
        ASSERT_TRUE(property) << row.expression;
        TileFeature feature;
        feature.properties["p"] = ExprValue(row.input);
        const EvalContext context{.zoom = row.input, .feature = &feature};
        std::vector<ExprValue> values{property->evaluate(context)};
        if (row.expression[0] == '[') values.push_back(testing::value_of(row.expression, inputs));
        for (const ExprValue& value : values) {
            ASSERT_TRUE(value.is_number()) << row.expression;
            EXPECT_NEAR(value.as_number(), row.expected, row.expected * 1e-9) << row.expression << " at " << row.input;
        }
    }
}

TEST(Interpolate, SingleStopAndNanInput) {
    EXPECT_EQ(outcome(R"(["interpolate", ["linear"], ["number", ["get", "x"]], 0, 5])"), "5");
    EXPECT_EQ(outcome(R"(["interpolate", ["linear"], ["sqrt", ["get", "x"]], 0, 0, 10, 10])",
                      testing::with_properties(R"({"x": -1})")),
              "error  Input is not a number.");
    EXPECT_EQ(outcome(R"(["interpolate", ["linear"], ["sqrt", ["get", "x"]], 0, 7])",
                      testing::with_properties(R"({"x": -1})")),
              "7");
}

TEST(Interpolate, ParseMessages) {
    struct Row {
        const char* expression;
        const char* errors;
    };
    const Row rows[] = {
        {R"(["interpolate", ["linear"], ["zoom"], 0, "a", 10, "b"])", " Type string is not interpolatable."},
        {R"(["interpolate", ["linear"], ["zoom"], 10, 1, 10, 2])",
         R"([5] Input/output pairs for "interpolate" expressions must be arranged with input values in strictly ascending order.)"},
        {R"(["interpolate-hcl", ["linear"], ["zoom"], ["get", "a"], "red"])",
         R"([3] Input/output pairs for "interpolate" expressions must be defined using literal numeric values (not computed expressions) for the input values.)"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 1])", "parsed"},
        {R"(["interpolate", ["linear"], ["zoom"], 0])", " Expected at least 4 arguments, but found only 3."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 1, 2])", " Expected an even number of arguments."},
        {R"(["interpolate", ["quadratic"], ["zoom"], 0, 1])", "[1][0] Unknown interpolation type quadratic"},
        {R"(["interpolate", [5], ["zoom"], 0, 1])", "[1][0] Unknown interpolation type undefined"},
        {R"(["interpolate", ["cubic-bezier", 0.4, 0, 1.2, 1], ["zoom"], 0, 1])",
         "[1] Cubic bezier interpolation requires four numeric arguments with values between 0 and 1."},
        {R"(["interpolate", ["exponential", "2"], ["zoom"], 0, 1])", "[1][1] Exponential interpolation requires a numeric base."},
        {R"(["interpolate", "linear", ["zoom"], 0, 1])", "[1] Expected an interpolation type expression."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [1]], 1, ["literal", [1, 2]]])",
         "[6] Expected array<number, 1> but found array<number, 2> instead."},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_errors(row.expression), row.errors) << row.expression;
}

TEST(Interpolate, MismatchedOutputsYieldTheLowerOne) {
    ExprValue::Array a{0.0, 0.0, 0.0};
    ExprValue::Array b{10.0, "x"};
    std::vector<Expression> outputs;
    outputs.push_back(Expression{ExprType::value(), ExpressionKind::Literal{ExprValue(a)}, ""});
    outputs.push_back(Expression{ExprType::value(), ExpressionKind::Literal{ExprValue(b)}, ""});
    Expression input{ExprType::number(), ExpressionKind::Literal{ExprValue(5.0)}, ""};
    Expression node{ExprType::value(),
                    ExpressionKind::Interpolate{InterpolationKind::Linear, {0, 0, 0, 0}, {0, 10}, outputs, input, ColorSpace::Rgb},
                    ""};
    EvalResult arrays = node.evaluate(EvalContext{});
    ASSERT_TRUE(arrays.ok());
    ASSERT_EQ(arrays->as_array().size(), 2u);
    EXPECT_EQ(arrays->as_array()[0], ExprValue(5.0));
    EXPECT_TRUE(std::isnan(arrays->as_array()[1].as_number()));

    std::get<ExpressionKind::Interpolate>(node.kind).outputs[1] =
        Expression{ExprType::value(), ExpressionKind::Literal{ExprValue(StyleColor{})}, ""};
    std::get<ExpressionKind::Interpolate>(node.kind).outputs[0] =
        Expression{ExprType::value(), ExpressionKind::Literal{ExprValue(3.0)}, ""};
    EXPECT_EQ(*node.evaluate(EvalContext{}), ExprValue(3.0));
}

TEST(ColorSpaces, LabAndHcl) {
    LabColor white = rgb_to_lab(StyleColor{1, 1, 1, 1});
    EXPECT_EQ(white.a, 0);
    EXPECT_EQ(white.b, 0);
    EXPECT_NEAR(white.l, 100, 1e-3);
    EXPECT_EQ(lab_to_rgb(LabColor{0, 0, 0, 0.25}), (StyleColor{0, 0, 0, 0.25}));

    StyleColor grey = interpolate_color(StyleColor{0, 0, 0, 1}, StyleColor{1, 1, 1, 1}, ColorSpace::Hcl, 0.5);
    EXPECT_NEAR(grey.red, grey.green, 1e-7);
    EXPECT_NEAR(grey.green, grey.blue, 1e-7);
    EXPECT_GT(grey.red, 0.3);
    EXPECT_LT(grey.red, 0.6);

    // Hues 350 and 10 meet at 0 (red-ish), not at 180 (cyan-ish).
    auto lab_at_hue = [](double hue) {
        double angle = hue * 0.017453292519943295;
        return lab_to_rgb(LabColor{50, 40 * std::cos(angle), 40 * std::sin(angle), 1});
    };
    StyleColor mid = interpolate_color(lab_at_hue(350), lab_at_hue(10), ColorSpace::Hcl, 0.5);
    LabColor mid_lab = rgb_to_lab(mid);
    EXPECT_GT(mid_lab.a, 0);
    EXPECT_NEAR(mid_lab.b, 0, 2);

    StyleColor rgb = interpolate_color(StyleColor{1, 0, 0, 1}, StyleColor{0, 0, 1, 0}, ColorSpace::Rgb, 0.25);
    EXPECT_EQ(rgb, (StyleColor{0.75, 0, 0.25, 0.75}));
    StyleColor lab = interpolate_color(StyleColor{1, 0, 0, 1}, StyleColor{1, 0, 0, 1}, ColorSpace::Lab, 0.5);
    EXPECT_NEAR(lab.red, 1, 1e-3);
    EXPECT_NEAR(lab.green, 0, 1e-3);
}

// The conversion back to RGB switches from the linear segment to the power
// curve at 0.00304, below the usual 0.0031308. A grey whose linear value is
// 0.00305 lies between the two: the power curve gives 0.0394157, the linear
// segment would give 0.0394060.
TEST(ColorSpaces, GammaSwitchesToThePowerCurveAbove0_00304) {
    StyleColor grey = lab_to_rgb(LabColor{2.755054, 0, 0, 1});
    EXPECT_NEAR(grey.red, 0.0394156681, 1e-9);
    EXPECT_NEAR(grey.green, 0.0394156702, 1e-9);
    EXPECT_NEAR(grey.blue, 0.0394156709, 1e-9);
    // Well below the switch the segment is linear: 12.92 times the value.
    StyleColor dark = lab_to_rgb(LabColor{1, 0, 0, 1});
    EXPECT_NEAR(dark.red, 0.014303168813, 1e-11);
}

// Blending towards a colour without a hue keeps the other colour's chroma
// only when that colour's lightness is exactly 0 or exactly 1 (1 on the 0..100
// scale, a near-black grey; white at 100 blends the chroma). Expected values
// follow the conversion formulas worked by hand for each pair at t = 0.5.
TEST(ColorSpaces, HclKeepsTheChromaOnlyBesideLightness0Or1) {
    // This grey's lightness is exactly 1.
    const double g = 0.014303169461642552;
    ASSERT_EQ(rgb_to_lab(StyleColor{g, g, g, 1}).l, 1.0);
    struct Row {
        const char* name;
        StyleColor from;
        StyleColor to;
        StyleColor expected;
    };
    const Row rows[] = {
        {"red to grey of lightness 1", {1, 0, 0, 1}, {g, g, g, 1}, {0.657542823, 0, 0, 1}},
        {"grey of lightness 1 to red", {g, g, g, 1}, {1, 0, 0, 1}, {0.657542823, 0, 0, 1}},
        {"red to black", {1, 0, 0, 1}, {0, 0, 0, 1}, {0.651364608, 0, 0, 1}},
        {"red to white", {1, 0, 0, 1}, {1, 1, 1, 1}, {1, 0.624119845, 0.503082373, 1}},
        {"white to red", {1, 1, 1, 1}, {1, 0, 0, 1}, {1, 0.624119845, 0.503082373, 1}},
    };
    for (const Row& row : rows) {
        StyleColor mid = interpolate_color(row.from, row.to, ColorSpace::Hcl, 0.5);
        EXPECT_NEAR(mid.red, row.expected.red, 1e-7) << row.name;
        EXPECT_NEAR(mid.green, row.expected.green, 1e-7) << row.name;
        EXPECT_NEAR(mid.blue, row.expected.blue, 1e-7) << row.name;
        EXPECT_EQ(mid.alpha, row.expected.alpha) << row.name;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
