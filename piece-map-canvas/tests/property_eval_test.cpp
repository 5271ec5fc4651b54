// Layer properties read as the typed values drawing needs, with their
// fallbacks, the number texts of labels, and whether a style sets a property.

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/render/property_eval.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// `key` as the style writes it under "paint", or absent for a null text.
PropertyValue property(const char* key, const char* written) {
    // Whatever the key, the value goes under "paint", even for keys such as line-cap or text-font.
    // A null text leaves the object empty, which is how a test asks for the behaviour of an absent
    // property.
    Json paint = Json::object();
    if (written != nullptr) paint[key] = Json::parse(written);
    auto value = read_property(PropertyContext{"layer", &paint, nullptr}, key);
    // GoogleTest's ASSERT macros work only in functions returning void, so this helper reports a
    // failure with EXPECT and names the key and the written text.
    EXPECT_TRUE(value) << key << " " << (written ? written : "absent") << ": "
                       << (value ? "" : value.error().to_text());
    return std::move(value).value();
}

// An expression compiled without a type to enforce, for values the typed
// compiler refuses up front but data can still produce.
PropertyValue untyped(const char* expression, ExprValue default_value) {
    // With no type given, an expression such as the string "3" compiles even where a number is
    // wanted, so the evaluators below have to deal with the mismatch themselves. The caller
    // supplies the default they fall back to.
    auto compiled = compile_expression(Json::parse(expression), std::nullopt);
    EXPECT_TRUE(compiled) << expression;
    return PropertyValue{std::move(compiled).value(), std::move(default_value), true, std::nullopt, true};
}

// Has no feature, so any "get" in an expression finds nothing and the fallback applies.
const EvalContext kContext{.zoom = 10};

TEST(PropertyEval, NumbersAndColoursFallBack) {
    // The fallback has two steps: a value of the wrong type gives way to the property's default,
    // here 1, and if the default is no number either, the result is 0. The string is not
    // converted, although it reads as one.
    EXPECT_EQ(eval_number(untyped(R"("3")", ExprValue(1.0)), kContext), 1);  // a string is no number
    EXPECT_EQ(eval_number(untyped(R"("3")", ExprValue("x")), kContext), 0);
    EXPECT_EQ(eval_number(property("line-width", "4.5"), kContext), 4.5);
    EXPECT_EQ(eval_number(property("line-width", nullptr), kContext), 1);
    EXPECT_EQ(eval_number(property("line-width", R"(["get", "missing"])"), kContext), 1);

    struct Case {
        const char* key;
        const char* written;
        StyleColor expected;
    };
    // Colours fall back in the same way: first to the default, then to transparent when there is
    // none. The last case guards the difference between a failure and a real value: a colour
    // written as fully transparent must stay so and not turn into the default black.
    const Case cases[] = {
        {"fill-color", R"("red")", {1, 0, 0, 1}},
        {"fill-color", R"(["get", "tint"])", {0, 0, 0, 1}},  // no property: the default black
        {"fill-color", R"(["to-string", ["get", "tint"]])", {0, 0, 0, 1}},
        {"fill-outline-color", R"(["get", "tint"])", {0, 0, 0, 0}},  // no default: transparent
        {"fill-color", "\"rgba(0, 0, 0, 0)\"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_color(property(c.key, c.written), kContext), c.expected) << c.written;

    // A string that is no colour text, from feature data.
    TileFeature feature;
    feature.properties["tint"] = ExprValue("not a colour");
    feature.geometry_type = 1;
    // The context points to the feature and does not copy it, so the new tint set further down is
    // seen by the next evaluation. The feature must outlive the context for the same reason.
    EvalContext with_feature{.zoom = 10, .feature = &feature};
    EXPECT_EQ(eval_color(property("fill-color", R"(["get", "tint"])"), with_feature), (StyleColor{0, 0, 0, 1}));
    feature.properties["tint"] = ExprValue("blue");
    EXPECT_EQ(eval_color(property("fill-color", R"(["to-color", ["get", "tint"]])"), with_feature),
              (StyleColor{0, 0, 1, 1}));
}

TEST(PropertyEval, ListsNamesAndStrings) {
    // Elements of the wrong type are skipped one by one and the rest keep their order, so the same
    // list gives 2 and 1 as numbers and "x" as strings.
    EXPECT_EQ(eval_number_list(untyped(R"(["literal", [2, "x", 1]])", ExprValue()), kContext),
              (std::vector<double>{2, 1}));
    EXPECT_EQ(eval_string_list(untyped(R"(["literal", [2, "x", 1]])", ExprValue()), kContext),
              (std::vector<std::string>{"x"}));
    // A value that is no list at all is not wrapped into one; the default list replaces it.
    // Without a default, as for line-dasharray, the result is empty.
    EXPECT_EQ(eval_number_list(untyped("7", ExprValue(ExprValue::Array{ExprValue(3.0)})), kContext),
              (std::vector<double>{3}));
    EXPECT_TRUE(eval_number_list(property("line-dasharray", nullptr), kContext).empty());
    EXPECT_EQ(eval_string_list(property("text-font", nullptr), kContext),
              (std::vector<std::string>{"Open Sans Regular", "Arial Unicode MS Regular"}));
    EXPECT_EQ(eval_image_name(property("fill-pattern", R"("")"), kContext), std::nullopt);
    EXPECT_EQ(eval_image_name(property("fill-pattern", R"("stripes")"), kContext), "stripes");
    EXPECT_EQ(eval_image_name(property("fill-pattern", nullptr), kContext), std::nullopt);
    EXPECT_EQ(eval_string(property("line-cap", nullptr), kContext), "butt");
    EXPECT_EQ(eval_string(property("line-cap", R"("round")"), kContext), "round");
    EXPECT_FALSE(eval_bool(property("text-optional", nullptr), kContext));
    EXPECT_TRUE(eval_bool(property("text-optional", "true"), kContext));
}

TEST(PropertyEval, LabelTexts) {
    struct Case {
        const char* written;
        const char* expected;
    };
    // Numbers are written out in full without an exponent, and a "format" expression is reduced to
    // its sections joined together, without their options. A boolean is not turned into a word but
    // yields the default.
    const Case cases[] = {
        {"42", "42"},
        {"1e16", "10000000000000000"},
        {"4.25", "4.25"},
        {R"("Bergen")", "Bergen"},
        {R"(["format", "a", {}, "b", {}])", "ab"},
        {"true", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(eval_text(untyped(c.written, ExprValue("")), kContext), c.expected) << c.written;
    EXPECT_EQ(eval_text(property("text-field", R"(["get", "name"])"), kContext), "");
}

TEST(PropertyEval, NumberTexts) {
    struct Case {
        double value;
        const char* expected;
    };
    // The rows cover the edges of number formatting: minus zero loses its sign, 999999999999999
    // and 1e15 sit on either side of a change in digit count, and large or tiny values never use
    // an exponent, so 1e-7 becomes "0.0000001". NaN and the infinities have fixed texts.
    const Case cases[] = {
        {42, "42"},
        {-7, "-7"},
        {-0.0, "0"},
        {4.25, "4.25"},
        {0.1, "0.1"},
        {1e16, "10000000000000000"},
        {1e15, "1000000000000000"},
        {999999999999999, "999999999999999"},
        {-1.5e20, "-150000000000000000000"},
        {1e-7, "0.0000001"},
        {NAN, "NaN"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.expected) << c.value;
}

TEST(PropertyEval, GivenFlags) {
    struct Case {
        const char* key;
        const char* written;
        bool given;
    };
    // For a data-driven property, a constant counts as given only if it differs from the default,
    // so "#000000" does not count but "#000001" does. An expression always counts, even one that
    // yields the default line width of 1. For a layer-wide property such as text-padding the
    // answer is true even when nothing is written, so the flag does not tell whether the style
    // mentions it.
    const Case cases[] = {
        {"fill-outline-color", nullptr, false},
        {"fill-outline-color", R"("black")", true},  // no default: anything written is given
        {"fill-outline-color", R"(["get", "x"])", true},
        {"fill-color", R"("#000000")", false},       // restates the default of a data-driven property
        {"fill-color", R"("#000001")", true},
        {"line-width", R"(["literal", 1])", true},   // an expression, whatever it gives
        {"text-padding", "2", true},                 // restating the default of a layer-wide property
        {"text-padding", nullptr, true},             // absent is the same constant
        {"text-padding", "3", true},
        {"line-dasharray", R"([2, 1])", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_given(property(c.key, c.written)), c.given) << c.key << " " << (c.written ? c.written : "absent");
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
