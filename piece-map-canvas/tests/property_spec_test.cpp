// The property vocabulary: types, defaults and data rules.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk/piece_map_canvas/style/property_spec.h"
#include "vesk/piece_map_canvas/style/property_value.h"

namespace vesk_piece_map_canvas {
namespace {

// The permitted words sit in type.allowed() and are compared as an ordered vector, so moving a
// word fails here just as renaming one does.
TEST(PropertySpec, EnumerationsKeepTheirWordsInOrder) {
    PropertySpec cap = property_spec("line-cap");
    // ASSERT stops the test when the type is not an enum, since the word list read next has
    // meaning only for that tag.
    ASSERT_TRUE(cap.type.is(ExprType::Tag::Enum));
    EXPECT_EQ(cap.type.allowed(), (std::vector<std::string>{"butt", "round", "square"}));
    EXPECT_EQ(cap.default_value, ExprValue("butt"));
    EXPECT_TRUE(cap.data_driven);

    PropertySpec anchor = property_spec("icon-anchor");
    EXPECT_EQ(anchor.type.allowed(),
              (std::vector<std::string>{"center", "left", "right", "top", "bottom", "top-left", "top-right",
                                        "bottom-left", "bottom-right"}));
    // The two alignment keys are compared with each other, not with a list; the words themselves
    // are pinned by the alignments string in TheWholeVocabulary.
    EXPECT_EQ(property_spec("text-rotation-alignment").type.allowed(),
              property_spec("icon-rotation-alignment").type.allowed());
}

// Lookup is by the exact key: another case, a trailing space or an empty key finds no entry. Such
// a key does not fail; it gets type Value, no default and permission to read feature data.
TEST(PropertySpec, UnknownKeysArePermissive) {
    // "fill-extrusion-color" has no entry of its own. Extrusion layers go through
    // read_extrusion_property, which is asked for the plain fill key instead.
    for (const char* key : {"Line-Cap", "line-cap ", "fill-extrusion-color", "", "visibility"}) {
        PropertySpec spec = property_spec(key);
        EXPECT_TRUE(spec.type.is(ExprType::Tag::Value)) << key;
        EXPECT_FALSE(spec.default_value.has_value()) << key;
        EXPECT_TRUE(spec.data_driven) << key;
    }
}

TEST(PropertySpec, Defaults) {
    struct Case {
        const char* key;
        // An empty optional means the key has no default at all, which differs from an empty
        // value: text-field defaults to the text "", icon-image to nothing.
        std::optional<ExprValue> expected;
    };
    // The fourth colour component is the alpha, so the halo default {0, 0, 0, 0} is fully
    // transparent while the background default {0, 0, 0, 1} is opaque black.
    const Case cases[] = {
        {"text-halo-color", ExprValue(StyleColor{0, 0, 0, 0})},
        {"background-color", ExprValue(StyleColor{0, 0, 0, 1})},
        {"fill-outline-color", std::nullopt},
        {"icon-image", std::nullopt},
        {"line-dasharray", std::nullopt},
        {"symbol-sort-key", std::nullopt},
        {"text-font", ExprValue(ExprValue::Array{"Open Sans Regular", "Arial Unicode MS Regular"})},
        {"text-offset", ExprValue(ExprValue::Array{0.0, 0.0})},
        {"text-field", ExprValue("")},
        {"text-line-height", ExprValue(1.2)},
        {"symbol-spacing", ExprValue(250.0)},
        {"fill-antialias", ExprValue(true)},
        {"icon-optional", ExprValue(false)},
    };
    // Comparing optionals checks presence and value together, so a default that appears on
    // line-dasharray fails just as a changed number on symbol-spacing does.
    for (const Case& c : cases) EXPECT_EQ(property_spec(c.key).default_value, c.expected) << c.key;
}

TEST(PropertySpec, TypesAndDataRules) {
    struct Case {
        const char* key;
        // The display text of the type, or the bare word "enum", which checks the tag alone and
        // leaves the permitted words to the other tests.
        const char* type;
        bool data_driven;
    };
    // Several rows are chosen as near twins with different data rules: text-padding must be
    // constant but icon-padding may read features, and the same split holds for the two rotation
    // alignments.
    const Case cases[] = {
        {"text-field", "formatted", true},
        {"text-font", "array<string>", true},
        {"line-dasharray", "array<number>", true},
        {"fill-pattern", "resolvedImage", true},
        {"fill-antialias", "boolean", false},
        {"text-padding", "number", false},
        {"icon-padding", "number", true},
        {"text-rotation-alignment", "enum", false},
        {"icon-rotation-alignment", "enum", true},
        {"background-color", "color", false},
        {"circle-stroke-color", "color", true},
    };
    for (const Case& c : cases) {
        PropertySpec spec = property_spec(c.key);
        // The string_view makes this a comparison of characters; comparing the const char*
        // directly would compare addresses.
        if (std::string_view(c.type) == "enum") {
            EXPECT_TRUE(spec.type.is(ExprType::Tag::Enum)) << c.key;
        } else {
            EXPECT_EQ(spec.type.to_text(), c.type) << c.key;
        }
        EXPECT_EQ(spec.data_driven, c.data_driven) << c.key;
    }
}

// The type as one text: the display of the type, or "enum:" and the allowed
// words joined by commas.
std::string type_text(const ExprType& type) {
    if (!type.is(ExprType::Tag::Enum)) return type.to_text();
    std::string out = "enum:";
    // The comma goes before each word but the first, so butt, round and square give
    // "enum:butt,round,square". The order of allowed() is kept, which makes the order part of the
    // comparison.
    for (std::size_t i = 0; i < type.allowed().size(); ++i) out += (i > 0 ? "," : "") + type.allowed()[i];
    return out;
}

// The whole vocabulary, once, as the style language defines it: for every key
// its type, its default, whether it may read feature data, and whether a
// zoom function of the older syntax interpolates between its stops or steps.
TEST(PropertySpec, TheWholeVocabulary) {
    // Two small enums stand in for booleans so that a table row reads as words; the checks below
    // turn them back into booleans.
    enum Data { Constant, FeatureData };
    enum Zoom { Steps, Interpolates };
    // The words must stand in the order of allowed(), because type_text joins them without
    // sorting.
    const std::string anchors = "enum:center,left,right,top,bottom,top-left,top-right,bottom-left,bottom-right";
    const std::string alignments = "enum:map,viewport,auto,viewport-glyph";
    const ExprValue black(StyleColor{0, 0, 0, 1});
    const ExprValue clear(StyleColor{0, 0, 0, 0});
    const ExprValue zero_offset(ExprValue::Array{0.0, 0.0});
    const ExprValue fonts(ExprValue::Array{"Open Sans Regular", "Arial Unicode MS Regular"});
    const std::optional<ExprValue> none;
    struct Row {
        std::string key;
        std::string type;
        // Used twice for each row: as the expected default_value of the spec, and as the value a
        // layer evaluates to when it leaves the key out.
        std::optional<ExprValue> fallback;
        Data data;
        Zoom zoom;
    };
    // The zoom column follows the type, not the key: numbers, colours and number arrays
    // interpolate, while booleans, enums, images, formatted text and string arrays step. That is
    // why line-dasharray and text-font differ although both are arrays.
    const Row rows[] = {
        {"background-color", "color", black, Constant, Interpolates},
        {"background-opacity", "number", ExprValue(1.0), Constant, Interpolates},
        {"fill-antialias", "boolean", ExprValue(true), Constant, Steps},
        {"fill-color", "color", black, FeatureData, Interpolates},
        {"fill-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"fill-outline-color", "color", none, FeatureData, Interpolates},
        {"fill-pattern", "resolvedImage", none, FeatureData, Steps},
        {"line-cap", "enum:butt,round,square", ExprValue("butt"), FeatureData, Steps},
        {"line-join", "enum:bevel,round,miter", ExprValue("miter"), FeatureData, Steps},
        {"line-miter-limit", "number", ExprValue(2.0), FeatureData, Interpolates},
        {"line-color", "color", black, FeatureData, Interpolates},
        {"line-width", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"line-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"line-offset", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"line-gap-width", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"line-dasharray", "array<number>", none, FeatureData, Interpolates},
        {"line-pattern", "resolvedImage", none, FeatureData, Steps},
        {"circle-radius", "number", ExprValue(5.0), FeatureData, Interpolates},
        {"circle-color", "color", black, FeatureData, Interpolates},
        {"circle-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"circle-stroke-width", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"circle-stroke-color", "color", black, FeatureData, Interpolates},
        {"circle-stroke-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"symbol-placement", "enum:point,line,line-center", ExprValue("point"), Constant, Steps},
        {"symbol-spacing", "number", ExprValue(250.0), Constant, Interpolates},
        {"symbol-sort-key", "number", none, FeatureData, Interpolates},
        {"symbol-z-order", "enum:auto,viewport-y,source", ExprValue("auto"), Constant, Steps},
        {"text-field", "formatted", ExprValue(""), FeatureData, Steps},
        {"text-font", "array<string>", fonts, FeatureData, Steps},
        {"text-size", "number", ExprValue(16.0), FeatureData, Interpolates},
        {"text-max-width", "number", ExprValue(10.0), FeatureData, Interpolates},
        {"text-line-height", "number", ExprValue(1.2), Constant, Interpolates},
        {"text-letter-spacing", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"text-justify", "enum:auto,left,center,right", ExprValue("center"), FeatureData, Steps},
        {"text-anchor", anchors, ExprValue("center"), FeatureData, Steps},
        {"text-max-angle", "number", ExprValue(45.0), Constant, Interpolates},
        {"text-rotation-alignment", alignments, ExprValue("auto"), Constant, Steps},
        {"text-transform", "enum:none,uppercase,lowercase", ExprValue("none"), FeatureData, Steps},
        {"text-offset", "array<number>", zero_offset, FeatureData, Interpolates},
        {"text-padding", "number", ExprValue(2.0), Constant, Interpolates},
        {"text-optional", "boolean", ExprValue(false), Constant, Steps},
        {"text-allow-overlap", "boolean", ExprValue(false), Constant, Steps},
        {"text-ignore-placement", "boolean", ExprValue(false), Constant, Steps},
        {"text-color", "color", black, FeatureData, Interpolates},
        {"text-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"text-halo-color", "color", clear, FeatureData, Interpolates},
        {"text-halo-width", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"icon-image", "resolvedImage", none, FeatureData, Steps},
        {"icon-size", "number", ExprValue(1.0), FeatureData, Interpolates},
        {"icon-rotate", "number", ExprValue(0.0), FeatureData, Interpolates},
        {"icon-anchor", anchors, ExprValue("center"), FeatureData, Steps},
        {"icon-offset", "array<number>", zero_offset, FeatureData, Interpolates},
        {"icon-padding", "number", ExprValue(2.0), FeatureData, Interpolates},
        {"icon-rotation-alignment", alignments, ExprValue("auto"), FeatureData, Steps},
        {"icon-optional", "boolean", ExprValue(false), Constant, Steps},
        {"icon-allow-overlap", "boolean", ExprValue(false), Constant, Steps},
        {"icon-ignore-placement", "boolean", ExprValue(false), Constant, Steps},
        {"icon-opacity", "number", ExprValue(1.0), FeatureData, Interpolates},
    };
    // The count covers the rows of this table, so adding or removing a row means changing the
    // number too.
    ASSERT_EQ(std::size(rows), 58u);
    // One expression serves all rows: it depends on the feature, and its result type is not known
    // at compile time, so it compiles against any type here that allows feature data.
    const nlohmann::json reads_feature = nlohmann::json::parse(R"(["get", "p"])");
    for (const Row& row : rows) {
        PropertySpec spec = property_spec(row.key);
        EXPECT_EQ(type_text(spec.type), row.type) << row.key;
        EXPECT_EQ(spec.default_value, row.fallback) << row.key;
        EXPECT_EQ(spec.data_driven, row.data == FeatureData) << row.key;
        // interpolatable_for sees only the type, so two keys of the same type cannot differ in
        // this column.
        EXPECT_EQ(interpolatable_for(spec.type) == Interpolatable::Yes, row.zoom == Interpolates) << row.key;

        // What a layer gets: an absent key is its default (null without
        // one); a feature-data expression compiles only where allowed.
        nlohmann::json empty = nlohmann::json::object();
        // The paint object exists but lacks the key, and no layout is given, so the value can come
        // only from the spec.
        auto absent = read_property(PropertyContext{.layer_id = "l", .paint = &empty}, row.key);
        // The result is dereferenced next, so a failed read has to stop here. ASSERT leaves the
        // whole test, so the rows after a failing one are not checked.
        ASSERT_TRUE(absent.ok()) << row.key;
        // For line-cap this expects "butt"; for icon-image, which has no default, value_or
        // supplies a default-built ExprValue, which is null.
        EXPECT_EQ(absent->evaluate(EvalContext{}), row.fallback.value_or(ExprValue())) << row.key;
        // With a string first in the inner pair, the nlohmann library reads these braces as an
        // object of one member, such as {"line-width": ["get", "p"]}, and not as nested arrays.
        nlohmann::json paint = {{row.key, reads_feature}};
        auto feature = read_property(PropertyContext{.layer_id = "l", .paint = &paint}, row.key);
        if (row.data == FeatureData) {
            EXPECT_TRUE(feature.ok()) << row.key;
        } else {
            ASSERT_FALSE(feature.ok()) << row.key;
            // The text is built in layers: the data rule gives its own "invalid: ..." error, and
            // reading the property puts the layer and the key in front with a second "invalid:".
            EXPECT_EQ(feature.error().to_text(),
                      "invalid: layer l: " + row.key + ": invalid: data expressions not supported");
        }
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
