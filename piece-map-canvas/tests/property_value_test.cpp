// Property values: compilation against the spec with the data and zoom
// rules, the error texts, evaluation with defaults, and the filter test.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// Only the tail of the expected text; the cases put the layer and key prefix in front. It applies
// to a bare zoom as well as to zoom inside arithmetic.
constexpr const char* kZoomMessage =
    "\"zoom\" expression may only be used as input to a top-level \"step\" or \"interpolate\" expression.";
// Expected when a zoom curve has a second zoom curve inside one of its outputs.
constexpr const char* kOneCurveMessage =
    "Only one zoom-based \"step\" or \"interpolate\" subexpression may be used in an expression.";

// The property `key` written as `value` under "paint" of the layer "roads":
// "ok" or the error's display text.
std::string compile_outcome(const char* key, const char* value) {
    // The property is written under paint only and the layout pointer is null, so the outcome
    // depends on this one value.
    Json paint = Json::object();
    // The value is JSON text, so a plain string needs its own quotes inside the literal, as in
    // "\"wide\"".
    paint[key] = Json::parse(value);
    auto property = read_property(PropertyContext{"roads", &paint, nullptr}, key);
    return property ? "ok" : property.error().to_text();
}

// Each row goes through the same path as a layer's property: the value is parsed, compiled against
// the type of its key, then held to the data and zoom rules.
TEST(PropertyValue, CompileRules) {
    struct Case {
        const char* key;
        const char* value;
        std::string expected;
    };
    // A get with an object argument reads that object and not the feature, so text-padding accepts
    // it. A zoom step still counts as top-level inside coalesce or let, but zoom under "+" does
    // not. An array whose first item is no operator, such as the font list, is a constant. An
    // unlisted enum word such as "sideways" compiles, whereas a string for a number or an
    // unreadable colour fails.
    const Case cases[] = {
        {"text-padding", R"(["get", "width"])", "invalid: layer roads: text-padding: invalid: data expressions not supported"},
        {"line-width", R"(["get", "width"])", "ok"},
        {"text-padding", R"(["get", "k", ["literal", {"k": 1}]])", "ok"},
        {"line-width", R"(["interpolate", ["linear"], ["zoom"], 5, 1, 10, 2])", "ok"},
        {"line-width", R"(["+", ["zoom"], 1])", std::string("invalid: layer roads: line-width: invalid: ") + kZoomMessage},
        {"line-width", R"(["coalesce", ["step", ["zoom"], 1, 5, 2], 0])", "ok"},
        {"line-width", R"(["let", "a", 1, ["step", ["zoom"], 1, 5, 2]])", "ok"},
        {"line-width", R"(["step", ["zoom"], 1, 5, ["step", ["zoom"], 2, 8, 3]])",
         std::string("invalid: layer roads: line-width: invalid: ") + kOneCurveMessage},
        {"line-width", R"(["zoom"])", std::string("invalid: layer roads: line-width: invalid: ") + kZoomMessage},
        {"line-dasharray", "[2, 1]", "ok"},
        {"text-font", R"(["Open Sans Regular"])", "ok"},
        {"line-width", R"(["literal"])",
         "invalid: layer roads: line-width: invalid: expression: 'literal' expression requires exactly one argument, "
         "but found 0 instead."},
        {"line-width", R"(["within", {"type": "Polygon"}])", "invalid: layer roads: line-width: unsupported: within expression"},
        {"line-color", "\"not a colour\"",
         "invalid: layer roads: line-color: invalid: expression: Could not parse color from value 'not a colour'"},
        {"line-cap", "\"sideways\"", "ok"},
        {"line-width", "\"wide\"", "invalid: layer roads: line-width: invalid: expression: Expected number but found string instead."},
        {"line-width", R"({"stops": [[0, 1]], "type": "categorical"})",
         "invalid: layer roads: line-width: invalid: Unknown zoom function type \"categorical\""},
        {"line-width", R"({"stops": [[0, 1], [10, 4]], "base": 1.5})", "ok"},
        {"text-max-angle", R"({"property": "p", "stops": [[0, 1]]})",
         "invalid: layer roads: text-max-angle: invalid: data expressions not supported"},
        {"text-field", "\"{name} ({ref})\"", "ok"},
        {"no-such-key", R"(["get", "x"])", "ok"},
    };
    // The value is printed beside the key because many rows share line-width, and the key alone
    // would not tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(compile_outcome(c.key, c.value), c.expected) << c.key << " " << c.value;
}

// Covers how a list of parse errors becomes a single load error: first one from a real
// compilation, then lists built by hand to reach the joining and priority rules.
TEST(PropertyValue, ParseErrorsJoinWithTheirKeys) {
    auto compiled = compile_expression(Json::parse(R"(["number-format", 1, {"locale": 1}])"), ExprType::string());
    ASSERT_FALSE(compiled.ok());
    EXPECT_EQ(compiled.error().to_text(), "invalid: expression[1]: Expected string but found number instead.");

    // Each entry holds a path, a message and a flag for unsupported features. The path is appended
    // to the word "expression", so an empty path prints "expression" and "[2][1]" prints
    // "expression[2][1]"; the entries are joined by "; " in their order.
    std::vector<ParseError> three{{"", "first", false}, {"[1]", "second", false}, {"[2][1]", "third", false}};
    EXPECT_EQ(parse_failure_error(three).to_text(),
              "invalid: expression: first; expression[1]: second; expression[2][1]: third");
    // From here the list mixes three ordinary errors with two flagged as unsupported.
    three.push_back({"[3]", "within expression", true});
    three.push_back({"[4]", "distance expression", true});
    // One unsupported entry outranks the ordinary errors although they come first. The earliest
    // flagged message is used alone, without its path, so "distance expression" does not appear.
    EXPECT_EQ(parse_failure_error(three), LoadError::unsupported("within expression"));
    // An empty list still yields an error with a general text, not an empty message.
    EXPECT_EQ(parse_failure_error({}).to_text(), "invalid: expression: could not be parsed");
}

TEST(PropertyValue, LookupPrefersPaintAndFallsBackToDefaults) {
    // line-cap is written in both objects to show which one wins; line-width is written in the
    // layout alone.
    Json paint = Json::parse(R"({"line-cap": "round", "line-join": "bevel"})");
    Json layout = Json::parse(R"({"line-cap": "square", "line-width": 3})");
    // The context takes the addresses of both objects, so they must outlive the reads made through
    // it.
    PropertyContext context{"l", &paint, &layout};
    EvalContext at_zoom{.zoom = 5};
    EXPECT_EQ(read_property(context, "line-cap")->evaluate(at_zoom), ExprValue("round"));
    EXPECT_EQ(read_property(context, "line-width")->evaluate(at_zoom), ExprValue(3.0));
    // A null layout is allowed. The width of 3 is then out of reach and the default of the spec,
    // 1.0, applies.
    EXPECT_EQ(read_property(PropertyContext{"l", &paint, nullptr}, "line-width")->evaluate(at_zoom), ExprValue(1.0));
    auto image = read_property(context, "icon-image");
    ASSERT_TRUE(image.ok());
    // Neither object names icon-image and it has no default, so the read succeeds and evaluates to
    // null instead of failing.
    EXPECT_TRUE(image->evaluate(at_zoom).is_null());
    // An absent property depends on nothing in the feature, so it counts as constant.
    EXPECT_TRUE(image->feature_constant);
    EXPECT_EQ(read_property(context, "text-halo-color")->evaluate(EvalContext{.zoom = 22}),
              ExprValue(StyleColor{0, 0, 0, 0}));
}

TEST(PropertyValue, ExtrusionReadsItsOwnKeysFromPaintOnly) {
    // The plain "fill-color" is a decoy: the extrusion reader must pass over it.
    Json paint = Json::parse(R"({"fill-color": "red", "fill-extrusion-opacity": 0.5})");
    Json layout = Json::parse(R"({"fill-extrusion-color": "blue"})");
    EvalContext context{};
    // Asked for "fill-color", the reader looks for "fill-extrusion-color". The paint has none, so
    // the answer is the fill-color default, opaque black, and not the red written under the plain
    // key.
    EXPECT_EQ(read_extrusion_property(&paint, "b", "fill-color")->evaluate(context), ExprValue(StyleColor{0, 0, 0, 1}));
    // Here the prefixed key exists, so 0.5 replaces the default opacity of 1.0.
    EXPECT_EQ(read_extrusion_property(&paint, "b", "fill-opacity")->evaluate(context), ExprValue(0.5));
    (void)layout;  // never consulted by the extrusion reader: it takes no layout at all

    // A get without its argument makes the compilation fail under the prefixed key.
    Json bad = Json::parse(R"({"fill-extrusion-color": ["get"]})");
    auto failed = read_extrusion_property(&bad, "b", "fill-color");
    ASSERT_FALSE(failed.ok());
    // The error names the key as it was asked for, "fill-color", not the prefixed key in the
    // paint. rfind with position 0 tests only the start of the text, so the wording after the
    // prefix is left open.
    EXPECT_EQ(failed.error().to_text().rfind("invalid: layer b: fill-color: invalid: expression", 0), 0u)
        << failed.error().to_text();
}

TEST(PropertyValue, EvaluationFailureGivesTheDefaultForThatFeatureOnly) {
    // The inner "number" asserts the type and converts nothing: 4 lanes give 10 / 4 = 2.5, while
    // the text "many" raises an evaluation error.
    Json paint = Json::parse(R"({"line-width": ["/", 10, ["number", ["get", "lanes"]]]})");
    auto width = read_property(PropertyContext{"l", &paint, nullptr}, "line-width");
    ASSERT_TRUE(width.ok());
    // The get makes the width depend on the feature, so one evaluated result may not be reused for
    // other features.
    EXPECT_FALSE(width->feature_constant);
    TileFeature good;
    good.properties.emplace("lanes", ExprValue(4.0));
    TileFeature bad;
    bad.properties.emplace("lanes", ExprValue("many"));
    EXPECT_EQ(width->evaluate(EvalContext{.feature = &good}), ExprValue(2.5));
    // The error does not reach the caller; this feature gets the line-width default of 1.0, while
    // the one before it kept its own 2.5.
    EXPECT_EQ(width->evaluate(EvalContext{.feature = &bad}), ExprValue(1.0));
    // The compiled expression, evaluated directly, reports the error that the property replaces
    // with its default. Its path, expression[2], is the second operand of the division, where the
    // assertion stands.
    auto raw = width->compiled().evaluate_typed(EvalContext{.feature = &bad});
    ASSERT_FALSE(raw.ok());
    EXPECT_EQ(raw.error().to_text().rfind("invalid: expression[2]", 0), 0u) << raw.error().to_text();
}

TEST(PropertyValue, ListsKeepOnlyTheirOwnKind) {
    // Items of another kind are dropped without a placeholder, so 1, "a", 2.5, null becomes {1,
    // 2.5} and later items move to a lower index.
    ExprValue::Array mixed{1.0, "a", 2.5, ExprValue()};
    EXPECT_EQ(value_number_list(mixed), (std::vector<double>{1, 2.5}));
    ExprValue::Array fonts{"Open Sans Regular", 3.0, "Arial Unicode MS Regular"};
    EXPECT_EQ(value_text_list(fonts), (std::vector<std::string>{"Open Sans Regular", "Arial Unicode MS Regular"}));
    // An image carries a name, but it is not a text value, so "shop" is not picked up; nothing
    // remains and the list is empty.
    ExprValue::Array no_texts{ExprValue(ExprValue::Image{true, "shop"}), ExprValue(StyleColor{}), 4.0};
    EXPECT_TRUE(value_text_list(no_texts).empty());

    // No default: a failing dash expression or a non-array gives no dashes.
    Json paint = Json::parse(R"({"line-dasharray": ["array", "number", ["get", "dash"]]})");
    // This key has no default, so a failed evaluation has nothing to fall back on.
    auto dashes = read_property(PropertyContext{"l", &paint, nullptr}, "line-dasharray");
    ASSERT_TRUE(dashes.ok());
    TileFeature feature;
    feature.properties.emplace("dash", ExprValue("x"));
    EXPECT_TRUE(dashes->evaluate_number_list(EvalContext{.feature = &feature}).empty());
    // Assignment through the index replaces the earlier value; emplace on a map would keep the "x"
    // already stored under this key.
    feature.properties["dash"] = ExprValue(ExprValue::Array{3.0, 1.0});
    EXPECT_EQ(dashes->evaluate_number_list(EvalContext{.feature = &feature}), (std::vector<double>{3, 1}));

    // Both pointers may be null. The text-offset default is {0, 0}, so the list has two zeros
    // where the dashes above gave none.
    auto offset = read_property(PropertyContext{"l", nullptr, nullptr}, "text-offset");
    EXPECT_EQ(offset->evaluate_number_list(EvalContext{}), (std::vector<double>{0, 0}));
}

// Number lists of any length still blend by zoom, as expressions and as
// legacy zoom functions: the first output fixes the length of the others.
TEST(PropertyValue, NumberListsInterpolateAtTheLengthOfTheirFirstOutput) {
    struct Case {
        const char* key;
        const char* value;
        // Matters only for rows that compile; the rows expecting an error carry 0, which is not
        // used.
        double zoom;
        std::string expected;
    };
    // The exponential row gives (2^0.5 - 1) / (2^1 - 1) = 0.41421, times 4 and 8. Zoom 12 lies
    // halfway between 10 and 14, so 0.6 and 1.4 blend to 1. At zoom 10 the last stop answers
    // alone, so the first output, which would need the feature's "o", does no harm. A first output
    // of two numbers makes the later output of three an error at its own index, 6.
    const Case cases[] = {
        {"text-offset", R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [0, 0]], 10, ["literal", [1, 2]]])", 5,
         "0.5 1"},
        {"icon-offset", R"(["interpolate", ["exponential", 2], ["zoom"], 0, ["literal", [0, 0]], 1, ["literal", [4, 8]]])",
         0.5, "1.65685 3.31371"},
        {"text-offset", R"({"stops": [[10, [0, 0.6]], [14, [0, 1.4]]]})", 12, "0 1"},
        {"line-dasharray", R"({"stops": [[0, [2, 1]], [10, [4, 2]]]})", 5, "3 1.5"},
        {"line-dasharray", R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [2, 1, 4]], 10, ["literal", [4, 3, 2]]])",
         5, "3 2 3"},
        {"text-offset", R"(["interpolate", ["linear"], ["zoom"], 0, ["array", "number", 2, ["get", "o"]], 10, ["literal", [1, 2]]])",
         10, "1 2"},
        {"text-offset", R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", [0, 0]], 10, ["literal", [1, 2, 3]]])", 0,
         "invalid: layer l: text-offset: invalid: expression[6]: Expected array<number, 2> but found array<number, 3> "
         "instead."},
        {"text-offset", R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", ["a"]], 10, ["literal", ["b"]]])", 0,
         "invalid: layer l: text-offset: invalid: expression[4]: Expected array<number> but found array<string, 1> "
         "instead."},
        {"text-font", R"(["interpolate", ["linear"], ["zoom"], 0, ["literal", ["a"]], 10, ["literal", ["b"]]])", 0,
         "invalid: layer l: text-font: invalid: expression: Type array<string> is not interpolatable."},
    };
    // The result or the error text lands in one string, so a single expected column serves both
    // kinds of row.
    for (const Case& c : cases) {
        Json paint = Json::object();
        paint[c.key] = Json::parse(c.value);
        auto property = read_property(PropertyContext{"l", &paint, nullptr}, c.key);
        std::string got;
        if (!property) {
            got = property.error().to_text();
        } else {
            for (double number : property->evaluate_number_list(EvalContext{.zoom = c.zoom})) {
                // The g format keeps six significant digits, so 1.656854... prints as 1.65685 and
                // a whole number prints without a decimal point.
                got += (got.empty() ? "" : " ") + fmt::format("{:g}", number);
            }
        }
        EXPECT_EQ(got, c.expected) << c.key << " " << c.value;
    }
}

// An old style's identity function with a "default" on a label or an image
// property: the feature's value where it has one, else the default. Each
// compiles; none refuses its style.
TEST(PropertyValue, IdentityFunctionsWithADefaultOnLabelsAndImages) {
    struct Case {
        const char* key;
        // The feature's properties as the text of a JSON object; "{}" is a feature without the
        // property, which brings out the default.
        const char* properties;
        std::string expected;
    };
    // The label row with the number 12 expects the text "12", so the value is converted for the
    // label. For images the name becomes an image value, and "available" is false because the
    // context passes no list of images.
    const Case cases[] = {
        {"text-field", R"({"p": "Main Street"})", R"("Main Street")"},
        {"text-field", R"({"p": 12})", R"("12")"},
        {"text-field", "{}", R"("fallback")"},
        {"icon-image", R"({"p": "bus"})", R"({"name":"bus","available":false})"},
        {"icon-image", "{}", R"({"name":"fallback","available":false})"},
        {"fill-pattern", "{}", R"({"name":"fallback","available":false})"},
        {"line-pattern", R"({"p": "dots"})", R"({"name":"dots","available":false})"},
    };
    for (const Case& c : cases) {
        Json paint = Json::object();
        // The function is the same for each row; only the key, and so the expected type, and the
        // feature vary.
        paint[c.key] = Json::parse(R"({"type": "identity", "property": "p", "default": "fallback"})");
        auto property = read_property(PropertyContext{"l", &paint, nullptr}, c.key);
        // Compiling at all is half of what is tested, and the property is dereferenced below, so a
        // refusal ends the test with its error text.
        ASSERT_TRUE(property.ok()) << c.key << ": " << property.error().to_text();
        TileFeature feature;
        feature.properties = value_from_json(Json::parse(c.properties)).as_object();
        // Comparing JSON text tells the kinds apart: a text shows in quotes, so "12" cannot pass
        // for the number 12, and an image shows its fields.
        EXPECT_EQ(value_to_json_text(property->evaluate(EvalContext{.feature = &feature})), c.expected)
            << c.key << " on " << c.properties;
    }
}

// An icon named in the older token syntax ("{maki}-11") takes its name from
// the feature, written as a text or as a zoom function's stop, by the same
// token rule; a text without a token, and a pattern's name, stay as written.
TEST(PropertyValue, IconNamesWithTokensReadTheFeature) {
    struct Case {
        const char* key;
        const char* value;
        const char* properties;
        double zoom;
        std::string expected;
    };
    // Image names step and do not blend: zoom 15 still uses the stop at 14 and gives bus_11, and
    // zoom 17 reaches the second stop exactly and gives bus_15.
    constexpr const char* kStops = R"({"stops": [[14, "{class}_11"], [17, "{class}_15"]]})";
    // A token is a non-empty name between an opening brace and the next closing one. In "{{maki}"
    // the inner brace opens it, so the first brace stays and the result is "{park". An unpaired
    // brace is plain text, and "{}" stays as written even for a feature with an empty property
    // name. A missing property counts as empty text: "-11" survives on its own, but a name that
    // ends up empty gives null, meaning no icon.
    const Case cases[] = {
        {"icon-image", R"("{maki}-11")", R"({"maki": "park"})", 10, "park-11"},
        {"icon-image", R"("{maki}")", R"({"maki": "park"})", 10, "park"},
        {"icon-image", R"("{class}_{rank}")", R"({"class": "bus", "rank": 2})", 10, "bus_2"},
        {"icon-image", R"("x{maki}x")", R"({"maki": true})", 10, "xtruex"},
        // A feature without the property: the rest of the name, or no icon.
        {"icon-image", R"("{maki}-11")", "{}", 10, "-11"},
        {"icon-image", R"("{maki}")", "{}", 10, "null"},
        // No token: the name as written.
        {"icon-image", R"("pin")", R"({"maki": "park"})", 10, "pin"},
        {"icon-image", R"("{}")", R"({"": "park"})", 10, "{}"},
        {"icon-image", R"("a{maki")", R"({"maki": "park"})", 10, "a{maki"},
        {"icon-image", R"("a}b")", R"({"maki": "park"})", 10, "a}b"},
        {"icon-image", R"("{{maki}")", R"({"maki": "park"})", 10, "{park"},
        {"icon-image", kStops, R"({"class": "bus"})", 15, "bus_11"},
        {"icon-image", kStops, R"({"class": "bus"})", 17, "bus_15"},
        {"fill-pattern", R"("{maki}")", R"({"maki": "park"})", 10, "{maki}"},
        {"line-pattern", R"("{maki}-11")", R"({"maki": "park"})", 10, "{maki}-11"},
    };
    for (const Case& c : cases) {
        Json layout = Json::object();
        // These values are written under layout, with paint null, unlike in most tests here.
        layout[c.key] = Json::parse(c.value);
        auto property = read_property(PropertyContext{"l", nullptr, &layout}, c.key);
        ASSERT_TRUE(property.ok()) << c.key << " " << c.value << ": " << property.error().to_text();
        TileFeature feature;
        feature.properties = value_from_json(Json::parse(c.properties)).as_object();
        ExprValue image = property->evaluate(EvalContext{.zoom = c.zoom, .feature = &feature});
        // An image is compared by its name alone; anything else goes through JSON text, so a
        // missing icon shows as "null".
        EXPECT_EQ(image.is_image() ? image.as_image().name : value_to_json_text(image), c.expected)
            << c.key << " " << c.value << " on " << c.properties << " at zoom " << c.zoom;
    }
}

// Categorical functions select by any number a style writes: fractions and
// integers past 2^53 as integers do, also per zoom level.
TEST(PropertyValue, CategoricalFunctionsOfAnyNumbers) {
    struct Case {
        const char* function;
        double zoom;
        const char* properties;
        double expected;
    };
    // Matching is exact: 2 lies between the stops 1.5 and 2.5 and gets the function's own default
    // of 9, as do the text "2.5" and a feature without the property.
    constexpr const char* kHalves = R"({"property": "h", "type": "categorical", "stops": [[1.5, 2], [2.5, 3]], "default": 9})";
    // 1e300 fits no 64-bit integer, so it has to be matched as a floating-point number. This
    // function has no default, so an unmatched 2 gives the line-width default of 1.
    constexpr const char* kHuge = R"({"property": "h", "type": "categorical", "stops": [[1, 4], [1e300, 5]]})";
    // The same value has a stop at two zoom levels. At zoom 5, halfway from 0 to 10, the selected
    // outputs 10 and 20 blend to 15; a value of 1 matches at neither level and gives the
    // line-width default of 1.
    constexpr const char* kPerZoom = R"({"property": "h", "type": "categorical",
        "stops": [[{"zoom": 0, "value": 0.5}, 10], [{"zoom": 10, "value": 0.5}, 20]]})";
    const Case cases[] = {
        {kHalves, 0, R"({"h": 2.5})", 3},
        {kHalves, 0, R"({"h": 1.5})", 2},
        {kHalves, 0, R"({"h": 2})", 9},
        {kHalves, 0, R"({"h": "2.5"})", 9},
        {kHalves, 0, "{}", 9},
        {kHuge, 0, R"({"h": 1e300})", 5},
        {kHuge, 0, R"({"h": 1})", 4},
        {kHuge, 0, R"({"h": 2})", 1},
        {R"({"property": "h", "type": "categorical", "stops": [[1, 4], [2, 5]]})", 0, R"({"h": 2})", 5},
        {kPerZoom, 5, R"({"h": 0.5})", 15},
        {kPerZoom, 5, R"({"h": 1})", 1},
    };
    // The key stays line-width throughout, so its default of 1 is the last resort in each row,
    // after any default of the function itself.
    for (const Case& c : cases) {
        Json paint = Json::object();
        paint["line-width"] = Json::parse(c.function);
        auto property = read_property(PropertyContext{"l", &paint, nullptr}, "line-width");
        ASSERT_TRUE(property.ok()) << c.function << ": " << property.error().to_text();
        TileFeature feature;
        feature.properties = value_from_json(Json::parse(c.properties)).as_object();
        EXPECT_EQ(property->evaluate(EvalContext{.zoom = c.zoom, .feature = &feature}), ExprValue(c.expected))
            << c.function << " on " << c.properties;
    }
}

TEST(PropertyValue, FilterAcceptsOnlyTrue) {
    // A layer without a filter accepts its features.
    EXPECT_TRUE(filter_accepts(std::nullopt, EvalContext{}));
    struct Case {
        const char* filter;
        bool accepted;
    };
    const Case cases[] = {
        {"true", true},
        {"false", false},
        {R"(["==", ["get", "kind"], "road"])", true},
        {R"(["==", ["get", "kind"], "rail"])", false},
        {R"(["to-boolean", ["get", "lanes"]])", true},
    };
    // One feature serves all the filters below: a text "kind" and a numeric "lanes", which
    // to-boolean turns into true because 2 is not zero.
    TileFeature feature;
    feature.properties.emplace("kind", ExprValue("road"));
    feature.properties.emplace("lanes", ExprValue(2.0));
    for (const Case& c : cases) {
        // The expected type is boolean, as for a real condition; the last checks show what happens
        // when the result is something else.
        auto compiled = compile_expression(Json::parse(c.filter), ExprType::boolean());
        ASSERT_TRUE(compiled.ok()) << c.filter;
        EXPECT_EQ(filter_accepts(*compiled, EvalContext{.feature = &feature}), c.accepted) << c.filter;
    }
    // A filter compiled with no expected type that yields a number rejects.
    auto number = compile_expression(Json::parse("1"), std::nullopt);
    ASSERT_TRUE(number.ok());
    // The value 1 is not converted to true: only the boolean itself passes.
    EXPECT_FALSE(filter_accepts(*number, EvalContext{}));
    // An evaluation error without a fallback rejects too.
    auto failing = compile_expression(Json::parse(R"(["boolean", ["get", "kind"]])"), ExprType::boolean());
    // Compilation succeeds because the type of "kind" is known only once there is a feature; the
    // assertion fails later, on the text "road".
    ASSERT_TRUE(failing.ok());
    EXPECT_FALSE(filter_accepts(*failing, EvalContext{.feature = &feature}));
}

TEST(PropertyValue, AnalysisFlags) {
    // The curve reads zoom, and one of its outputs reads the feature, so a single expression must
    // clear both flags.
    auto zoomed = compile_expression(Json::parse(R"(["interpolate", ["linear"], ["zoom"], 0, 1, 10, ["get", "w"]])"),
                                     ExprType::number());
    ASSERT_TRUE(zoomed.ok());
    EXPECT_FALSE(zoomed->zoom_constant);
    EXPECT_FALSE(zoomed->feature_constant);
    // compile_expression was given no default, so there is none to use when evaluation fails;
    // read_property is where the defaults of the spec come in.
    EXPECT_FALSE(zoomed->error_fallback.has_value());
    // A bare zoom compiles here, though CompileRules shows read_property refusing it for
    // line-width. The rule on where zoom may stand is therefore applied when a property is read,
    // not in compile_expression.
    auto root_zoom = compile_expression(Json::parse(R"(["zoom"])"), ExprType::number());
    ASSERT_TRUE(root_zoom.ok());
    EXPECT_FALSE(root_zoom->zoom_constant);
    auto constant = compile_expression(Json::parse("3"), ExprType::number());
    // A literal reads neither zoom nor feature, so both flags hold.
    EXPECT_TRUE(constant->zoom_constant && constant->feature_constant);
}

TEST(PropertyValue, DeepValuesAreRefusedBeforeAnyWalk) {
    Json deep = 1;
    // Each pass wraps the value in one more array. Moving hands the nested tree over; copying it
    // would walk the whole depth on each pass.
    for (int i = 0; i < 100000; ++i) deep = Json::array({std::move(deep)});
    Json paint = Json::object();
    paint["line-width"] = std::move(deep);
    auto property = read_property(PropertyContext{"l", &paint, nullptr}, "line-width");
    ASSERT_FALSE(property.ok());
    // The depth of 100000 is far past the limit of 1024. The refusal arrives as an ordinary load
    // error with layer and key, where a recursive walk of such a value could exhaust the stack.
    EXPECT_EQ(property.error().to_text(), "invalid: layer l: line-width: invalid: value is nested deeper than 1024 levels");
}

}  // namespace
}  // namespace vesk_piece_map_canvas

namespace vesk_piece_map_canvas {
namespace {

// The operator list decides whether an array is an expression or a constant;
// it must name exactly what the parser dispatches on.
TEST(PropertyValue, OperatorListMatchesTheParser) {
    // Each name is checked against both is_expression_operator and the parser. The list is written
    // by hand, so a new operator is covered only once it is added here too.
    const char* const names[] = {
        "literal", "array", "boolean", "number", "string", "object", "to-boolean", "to-color", "to-number",
        "to-string", "==", "!=", "<", ">", "<=", ">=", "at", "in", "index-of", "slice", "length", "let", "var",
        "case", "coalesce", "match", "step", "interpolate", "interpolate-hcl", "interpolate-lab", "collator",
        "number-format", "format", "image", "global-state", "semiliteral", "within", "distance", "elevation",
        "accumulated", "line-progress", "heatmap-density", "resolved-locale", "is-supported-script", "error",
        "typeof", "to-rgba", "rgb", "rgba", "has", "get", "feature-state", "properties", "geometry-type", "id",
        "zoom", "+", "*", "-", "/", "%", "ln2", "pi", "e", "^", "sqrt", "log10", "ln", "log2", "sin", "cos",
        "tan", "asin", "acos", "atan", "min", "max", "abs", "round", "floor", "ceil", "all", "any", "!",
        "upcase", "downcase", "concat", "split", "join",
    };
    for (const char* name : names) {
        EXPECT_TRUE(is_expression_operator(name)) << name;
        // The array holds the name and no arguments, so many of these fail to compile. That is
        // expected: the parser only has to recognise the name.
        auto compiled = compile_expression(Json::array({name}), std::nullopt);
        if (!compiled) {
            // A wrong argument count or an unsupported feature is an acceptable error; "Unknown
            // expression" would mean that the parser has no entry for a name the list claims.
            EXPECT_EQ(compiled.error().to_text().find("Unknown expression"), std::string::npos)
                << name << ": " << compiled.error().to_text();
        }
    }
    // The reverse check, with names that could be mistaken for operators: type names, another
    // case, an empty name and a font. The font matters because ["Open Sans Regular"] is read as a
    // constant list only when its first item is no operator.
    for (const char* name : {"Open Sans Regular", "value", "formatted", "resolvedImage", "LITERAL", ""}) {
        EXPECT_FALSE(is_expression_operator(name)) << name;
        auto compiled = compile_expression(Json::array({name}), std::nullopt);
        // Called directly, the parser treats the array as an expression, so these names must fail,
        // and for the reason checked next.
        ASSERT_FALSE(compiled.ok()) << name;
        EXPECT_NE(compiled.error().to_text().find("Unknown expression"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
