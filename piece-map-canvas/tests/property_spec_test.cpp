// The property vocabulary: types, defaults and data rules.

#include <gtest/gtest.h>

#include "vesk/piece_map_canvas/style/property_spec.h"

namespace vesk_piece_map_canvas {
namespace {

TEST(PropertySpec, EnumerationsKeepTheirWordsInOrder) {
    PropertySpec cap = property_spec("line-cap");
    ASSERT_TRUE(cap.type.is(ExprType::Tag::Enum));
    EXPECT_EQ(cap.type.allowed(), (std::vector<std::string>{"butt", "round", "square"}));
    EXPECT_EQ(cap.default_value, ExprValue("butt"));
    EXPECT_TRUE(cap.data_driven);

    PropertySpec anchor = property_spec("icon-anchor");
    EXPECT_EQ(anchor.type.allowed(),
              (std::vector<std::string>{"center", "left", "right", "top", "bottom", "top-left", "top-right",
                                        "bottom-left", "bottom-right"}));
    EXPECT_EQ(property_spec("text-rotation-alignment").type.allowed(),
              property_spec("icon-rotation-alignment").type.allowed());
}

TEST(PropertySpec, UnknownKeysArePermissive) {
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
        std::optional<ExprValue> expected;
    };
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
    for (const Case& c : cases) EXPECT_EQ(property_spec(c.key).default_value, c.expected) << c.key;
}

TEST(PropertySpec, TypesAndDataRules) {
    struct Case {
        const char* key;
        const char* type;
        bool data_driven;
    };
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
        if (std::string_view(c.type) == "enum") {
            EXPECT_TRUE(spec.type.is(ExprType::Tag::Enum)) << c.key;
        } else {
            EXPECT_EQ(spec.type.to_text(), c.type) << c.key;
        }
        EXPECT_EQ(spec.data_driven, c.data_driven) << c.key;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
