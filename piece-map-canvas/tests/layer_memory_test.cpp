// What a parsed style holds for layers that write no property: styles come
// from the network, so a document of many bare layers must cost memory in
// proportion to the document, and every slot it left out must still give
// its default; and what reading a layer's legacy filter allocates. Measured
// at the allocator (vesk/testing/counting_heap.h, which replaces the global
// operator new and delete of this program).

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "expression_support.h"
#include "vesk/piece_map_canvas/expression/legacy_filter.h"
#include "vesk/piece_map_canvas/style/property_spec.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/testing/counting_heap.h"

namespace vesk_piece_map_canvas {
namespace {

using Json = nlohmann::json;

// A document of `count` layers of `type` with nothing but an id and a source.
std::string bare_layers(std::string_view type, std::size_t count) {
    std::string text = R"({"version": 8, "sources": {"s": {"type": "vector"}}, "layers": [)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += R"({"id": "l)" + std::to_string(i) + R"(", "type": ")" + std::string(type) + R"(", "source": "s"})";
    }
    return text + "]}";
}

constexpr const char* kDrawnTypes[] = {"background", "fill", "fill-extrusion", "line", "symbol", "circle"};

// A loader holds the parsed document while the style is read from it; what
// the style keeps of a layer that wrote nothing is bounded by a few times
// what that layer's parsed JSON holds. A tree compiled for each left-out
// slot made a bare symbol layer hold forty times as much.
TEST(LayerMemory, BareLayersCostInProportionToTheDocument) {
    constexpr std::size_t kLayers = 4000;
    // The defaults each key compiles to once per program are made before
    // the measured parse.
    for (const char* type : kDrawnTypes) ASSERT_TRUE(parse_style(Json::parse(bare_layers(type, 1))).ok());
    for (const char* type : kDrawnTypes) {
        const std::string text = bare_layers(type, kLayers);
        std::optional<Json> document;
        const std::size_t before_document = vesk_testing::heap_live_bytes.load();
        document = Json::parse(text);
        const std::size_t document_bytes = vesk_testing::heap_live_bytes.load() - before_document;

        std::optional<vesk_process::Result<Style, LoadError>> style;
        const std::size_t before_style = vesk_testing::heap_live_bytes.load();
        style.emplace(parse_style(*document));
        const std::size_t style_bytes = vesk_testing::heap_live_bytes.load() - before_style;
        ASSERT_TRUE(style->ok()) << type << ": " << style->error().to_text();
        ASSERT_EQ((*style)->layers.size(), kLayers);
        EXPECT_LE(style_bytes, 4 * document_bytes)
            << type << ": the style holds " << style_bytes / kLayers << " bytes a layer, its document "
            << document_bytes / kLayers;
    }
}

// Every slot of a layer that left it out gives the spec's default, at any
// zoom, for a feature or none, and reads as that constant.
// A "none" copied its elements into a new "any" before converting that, so
// a filter of nested "none" was copied once per level of its nesting: one
// 100 levels deep over 100,000 comparisons took seconds to read. What the
// conversion allocates is now bounded by a few copies of the filter.
TEST(LayerMemory, NestedLegacyFiltersAllocateInProportionToTheirSize) {
    constexpr std::size_t kLeaves = 2000;
    constexpr std::size_t kDepth = 200;
    for (const char* wrapper : {"all", "any", "none"}) {
        const Json filter = testing::nested_legacy_filter(wrapper, kLeaves, kDepth);
        const std::size_t copy_bytes = vesk_testing::heap_allocated_during([&] { Json copy = filter; });
        const std::size_t converted_bytes = vesk_testing::heap_allocated_during([&] {
            ExpectedTypes types;
            Json converted = convert_legacy_filter(filter, types);
        });
        EXPECT_LE(converted_bytes, 8 * copy_bytes) << wrapper << ": a copy allocates " << copy_bytes;
    }
}

TEST(LayerMemory, AbsentSlotsGiveTheirDefaults) {
    for (const char* type : kDrawnTypes) {
        auto style = parse_style(Json::parse(bare_layers(type, 3)));
        ASSERT_TRUE(style.ok()) << type;
        TileFeature feature;
        for (const StyleLayer& layer : style->layers) {
            std::size_t slots = 0;
            for_each_property(layer.kind, [&](std::string_view key, const PropertyValue& property) {
                ++slots;
                const PropertySpec spec = property_spec(key);
                const ExprValue expected = spec.default_value ? *spec.default_value : ExprValue();
                EXPECT_EQ(property.default_value(), expected) << type << " " << key;
                EXPECT_EQ(property.constant(), std::optional<ExprValue>(expected)) << type << " " << key;
                EXPECT_TRUE(property.feature_constant) << type << " " << key;
                for (double zoom : {0.0, 7.5, 22.0}) {
                    EXPECT_EQ(property.evaluate(EvalContext{.zoom = zoom}), expected) << type << " " << key;
                    EXPECT_EQ(property.evaluate(EvalContext{.zoom = zoom, .feature = &feature}), expected)
                        << type << " " << key;
                }
            });
            EXPECT_GT(slots, 0u) << type;
        }
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
