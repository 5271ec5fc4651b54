// Vector-tile messages written field by field: the decoded shape, one
// message per fault, and the copy budget.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "map_data_support.h"
#include "vesk/piece_map_canvas/mvt/vector_tile.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::Bytes;
using map_data_testing::command;
using map_data_testing::heap_held_since;
using map_data_testing::heap_in_use;
using map_data_testing::Proto;
using map_data_testing::zigzag;

Proto layer_with(const Proto& feature, std::string_view name = "roads") {
    Proto layer;
    layer.text(1, name).message(2, feature).text(3, "kind").text(3, "lanes");
    layer.message(4, Proto().text(1, "primary")).message(4, Proto().uint(5, 2));
    return layer;
}
Bytes tile_of(const Proto& layer) { return Proto().message(3, layer).data(); }

std::string decode_error(const Bytes& bytes) {
    auto result = decode_vector_tile(bytes);
    return result ? std::string("ok") : result.error().to_text();
}

TEST(VectorTile, DecodesLayersFeaturesAndGeometry) {
    Proto line;
    line.uint(1, 42).packed(2, {0, 0, 1, 1}).uint(3, 2);
    line.packed(4, {command(1, 1), zigzag(2), zigzag(3), command(2, 2), zigzag(1), zigzag(-1), zigzag(-3), zigzag(0)});
    // Features ahead of the tables they index.
    Proto layer;
    layer.text(1, "roads").message(2, line).text(3, "kind").text(3, "lanes");
    layer.message(4, Proto().text(1, "primary")).message(4, Proto().uint(5, 2)).uint(5, 512).uint(15, 2);
    Proto empty_layer;
    empty_layer.text(1, "water");
    Bytes bytes = Proto().message(3, layer).message(3, empty_layer).data();

    auto layers = decode_vector_tile(bytes);
    ASSERT_TRUE(layers) << layers.error().to_text();
    ASSERT_EQ(layers->size(), 2u);
    const TileLayer& roads = (*layers)[0];
    EXPECT_EQ(roads.name, "roads");
    EXPECT_EQ(roads.extent, 512u);
    EXPECT_EQ(roads.version, 2u);
    ASSERT_EQ(roads.features.size(), 1u);
    const TileFeature& feature = roads.features[0];
    EXPECT_EQ(feature.type(), GeomType::LineString);
    EXPECT_EQ(feature.id, ExprValue(42.0));
    EXPECT_EQ(feature.properties.at("kind"), ExprValue("primary"));
    EXPECT_EQ(feature.properties.at("lanes"), ExprValue(2.0));
    ASSERT_EQ(feature.part_count(), 1u);
    std::vector<TilePoint> expected{{2, 3}, {3, 2}, {0, 2}};
    EXPECT_EQ(std::vector<TilePoint>(feature.part(0).begin(), feature.part(0).end()), expected);

    const TileLayer& water = (*layers)[1];
    EXPECT_EQ(water.extent, 4096u);
    EXPECT_EQ(water.version, 1u);
    EXPECT_TRUE(water.features.empty());

    auto nothing = decode_vector_tile({});
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->empty());
}

TEST(VectorTile, GeometryRules) {
    auto only_feature = [](const Proto& feature) {
        auto layers = decode_vector_tile(tile_of(layer_with(feature)));
        EXPECT_TRUE(layers) << layers.error().to_text();
        return layers ? (*layers)[0].features[0] : TileFeature{};
    };
    // A ring of MoveTo, three LineTo and ClosePath gets its first point again.
    Proto ring;
    ring.uint(3, 3).packed(4, {command(1, 1), zigzag(0), zigzag(0), command(2, 3), zigzag(4), zigzag(0), zigzag(0),
                               zigzag(4), zigzag(-4), zigzag(0), command(7, 1)});
    TileFeature polygon = only_feature(ring);
    ASSERT_EQ(polygon.part_count(), 1u);
    EXPECT_EQ(polygon.part(0).size(), 5u);
    EXPECT_EQ(polygon.part(0).back(), (TilePoint{0, 0}));

    // A ring already closed by its last LineTo is left as it is.
    Proto closed;
    closed.uint(3, 3).packed(4, {command(1, 1), zigzag(0), zigzag(0), command(2, 3), zigzag(4), zigzag(0), zigzag(0),
                                 zigzag(4), zigzag(-4), zigzag(-4), command(7, 1)});
    EXPECT_EQ(only_feature(closed).part(0).size(), 4u);

    // ClosePath on a line does nothing.
    Proto line;
    line.uint(3, 2).packed(4, {command(1, 1), zigzag(1), zigzag(1), command(2, 1), zigzag(5), zigzag(0), command(7, 1)});
    EXPECT_EQ(only_feature(line).part(0).size(), 2u);

    // MoveTo with count 3 in a point feature: three parts of one point.
    Proto points;
    points.uint(3, 1).packed(4, {command(1, 3), zigzag(1), zigzag(1), zigzag(1), zigzag(1), zigzag(1), zigzag(1)});
    TileFeature multipoint = only_feature(points);
    ASSERT_EQ(multipoint.part_count(), 3u);
    EXPECT_EQ(multipoint.part(2)[0], (TilePoint{3, 3}));

    // Zigzag on 32 bits: 3 is -2, and the largest word is -2^31.
    Proto extremes;
    extremes.uint(3, 1).packed(4, {command(1, 2), 3, 0xFFFFFFFFu, 0xFFFFFFFFu, 0});
    TileFeature far = only_feature(extremes);
    EXPECT_EQ(far.part(0)[0], (TilePoint{-2, -2147483648.0}));
    EXPECT_EQ(far.part(1)[0], (TilePoint{-2 - 2147483648.0, -2147483648.0}));

    // No geometry and no tags.
    TileFeature bare = only_feature(Proto().uint(3, 1));
    EXPECT_EQ(bare.part_count(), 0u);
    EXPECT_TRUE(bare.properties.empty());
    EXPECT_FALSE(bare.id);
}

TEST(VectorTile, TagsAndValues) {
    Proto layer;
    layer.text(1, "l").text(3, "a").text(3, "b");
    // A value with a string, then a double: the later one wins.
    layer.message(4, Proto().text(1, "gone").fixed64(3, 0x4004000000000000ull));  // 2.5
    layer.message(4, Proto().fixed32(2, 0x3FC00000u));                             // 1.5f
    layer.message(4, Proto().uint(4, 0xFFFFFFFFFFFFFFFFull));                      // int -1
    layer.message(4, Proto().uint(6, 3));                                          // sint -2
    layer.message(4, Proto().uint(7, 5));                                          // bool
    layer.message(4, Proto());                                                     // null
    layer.message(2, Proto().packed(2, {0, 0, 1, 1, 0, 2}));
    layer.message(2, Proto().packed(2, {0, 3, 1, 4}).packed(2, {0, 5}));
    auto layers = decode_vector_tile(tile_of(layer));
    ASSERT_TRUE(layers) << layers.error().to_text();
    const auto& features = (*layers)[0].features;
    EXPECT_EQ(features[0].properties.at("a"), ExprValue(-1.0));  // a repeated key keeps the later value
    EXPECT_EQ(features[0].properties.at("b"), ExprValue(1.5));
    EXPECT_EQ(features[1].properties.at("a"), ExprValue());
    EXPECT_EQ(features[1].properties.at("b"), ExprValue(true));
    Proto first_value;
    first_value.text(1, "l").text(3, "a").message(4, Proto().text(1, "gone").fixed64(3, 0x4004000000000000ull));
    first_value.message(2, Proto().packed(2, {0, 0}));
    EXPECT_EQ((*decode_vector_tile(tile_of(first_value)))[0].features[0].properties.at("a"), ExprValue(2.5));
}

TEST(VectorTile, EachFaultHasItsText) {
    auto with_feature = [](const Proto& feature) { return tile_of(layer_with(feature)); };
    Proto group_field;
    group_field.text(1, "l").key(9, 3);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"truncated varint", {0x1A, 0x80}, "truncated varint"},
        {"ten byte varint", Bytes{0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
         "varint longer than ten bytes"},
        {"group field", tile_of(group_field), "wire type 3"},
        {"wire type 7", {0x0F}, "wire type 7"},
        {"truncated field", {0x1A, 0x05, 0x0A}, "truncated field"},
        {"length overflow", Bytes{0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "length overflow"},
        {"packed value too large", with_feature(Proto().packed(4, {}).key(4, 0).varint(0x100000000ull)),
         "uint32 out of range"},
        {"extent too large", tile_of(Proto().text(1, "l").uint(5, 0x100000000ull)), "uint32 out of range"},
        {"name not UTF-8", tile_of(Proto().bytes(1, {0xC3, 0x28})), "layer name is not UTF-8"},
        {"key not UTF-8", tile_of(Proto().text(1, "l").bytes(3, {0xFF})), "key is not UTF-8"},
        {"value not UTF-8", tile_of(Proto().text(1, "l").message(4, Proto().bytes(1, {0xED, 0xA0, 0x80}))),
         "string value is not UTF-8"},
        {"no name", tile_of(Proto().uint(5, 4096)), "layer without a name"},
        {"extent 0", tile_of(Proto().text(1, "l").uint(5, 0)), "layer extent 0"},
        {"geometry type", with_feature(Proto().uint(3, 4)), "geometry type 4"},
        {"odd tags", with_feature(Proto().packed(2, {0, 0, 1})), "feature tags are not key/value pairs"},
        {"key index", with_feature(Proto().packed(2, {2, 0})), "tag key index 2 out of range"},
        {"value index", with_feature(Proto().packed(2, {0, 9})), "tag value index 9 out of range"},
        {"count 0", with_feature(Proto().uint(3, 2).packed(4, {command(1, 0)})), "geometry command with count 0"},
        {"overrun", with_feature(Proto().uint(3, 2).packed(4, {command(1, 2), 0, 0, 0})),
         "geometry command overruns the stream"},
        {"LineTo first", with_feature(Proto().uint(3, 2).packed(4, {command(2, 1), 0, 0})), "LineTo before any MoveTo"},
        {"command 3", with_feature(Proto().uint(3, 2).packed(4, {command(3, 1)})), "geometry command 3"},
        // The first fault wins: the bad key index comes before the bad command.
        {"first fault", with_feature(Proto().packed(2, {5, 0}).packed(4, {command(4, 1)})),
         "tag key index 5 out of range"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.bytes), "invalid: mvt: " + c.text) << c.what;
}

TEST(VectorTile, CopiesStayWithinTheBudget) {
    // One large value under many tags: each tag would copy 1 MiB.
    std::string huge(1 << 20, 'x');
    Proto layer;
    layer.text(1, "l").text(3, "k").message(4, Proto().text(1, huge));
    for (int feature = 0; feature < 200; ++feature) layer.message(2, Proto().packed(2, {0, 0}));
    EXPECT_EQ(decode_error(tile_of(layer)), "invalid: mvt: tile decodes to more than 128 MiB");

    // Many empty features: each costs a record, though its bytes are two.
    Proto many;
    many.text(1, "l");
    Bytes empty_features;
    for (int feature = 0; feature < 4'000'000; ++feature) {
        empty_features.push_back(0x12);
        empty_features.push_back(0x00);
    }
    many.raw(empty_features);
    EXPECT_EQ(decode_error(tile_of(many)), "invalid: mvt: tile decodes to more than 128 MiB");

    // A value shared by a few tags stays well within it.
    Proto modest;
    modest.text(1, "l").text(3, "k").message(4, Proto().text(1, huge));
    for (int feature = 0; feature < 20; ++feature) modest.message(2, Proto().packed(2, {0, 0}));
    EXPECT_EQ(decode_error(tile_of(modest)), "ok");

    // The layer holds a 4 MiB text once, but reading the properties of its
    // 100 features out would copy it 100 times.
    Proto shared;
    shared.text(1, "l").text(3, "k").message(4, Proto().text(1, std::string(4 << 20, 'x')));
    for (int feature = 0; feature < 100; ++feature) shared.message(2, Proto().packed(2, {0, 0}));
    EXPECT_EQ(decode_error(tile_of(shared)), "invalid: mvt: tile decodes to more than 128 MiB");
}

TEST(VectorTile, ADroppedTileLeavesNothingHeld) {
    // Tiles whose layers name a few long keys, each tile its own: once the
    // decoded layers are dropped, their key texts go with them, however
    // many such tiles the thread has decoded.
    const std::size_t before = heap_in_use();
    for (int tile = 0; tile < 16; ++tile) {
        Proto layer;
        layer.text(1, "l");
        for (int key = 0; key < 40; ++key) {
            layer.text(3, std::to_string(tile) + "." + std::to_string(key) + std::string(100'000, 'k'));
        }
        layer.message(4, Proto().uint(5, 1)).message(2, Proto().packed(2, {0, 0}));
        auto layers = decode_vector_tile(tile_of(layer));
        ASSERT_TRUE(layers) << layers.error().to_text();
        EXPECT_EQ((*layers)[0].features[0].properties.size(), 1u);
    }
    // Each tile named 4 MB of keys, which its table held twice.
    EXPECT_LT(heap_held_since(before), std::size_t{8} << 20);
}

// A dense city tile as a street map's building layer has it: 80,605
// polygons of 26 points with six properties each over a table of 20,000
// values, about 7 MB of tile. Each property costs its entry (and the texts
// it names), not a map node per feature.
TEST(VectorTile, DenseTilesDecode) {
    constexpr int kFeatures = 80'605;
    constexpr int kValues = 20'000;
    const std::vector<std::string> keys = {"class", "subclass", "name", "name:en", "render_height",
                                           "render_min_height", "colour", "hide_3d", "osm_id", "ref"};
    Proto layer;
    layer.text(1, "building").uint(5, 4096).uint(15, 2);
    for (const std::string& key : keys) layer.text(3, key);
    for (int value = 0; value < kValues; ++value) {
        if (value % 4 == 0) {
            layer.message(4, Proto().uint(5, static_cast<std::uint64_t>(value)));
        } else {
            layer.message(4, Proto().text(1, "Building " + std::to_string(value)));
        }
    }
    std::mt19937 random(81);
    std::uniform_int_distribution<int> delta(-60, 60);
    std::uniform_int_distribution<std::uint32_t> value_index(0, kValues - 1);
    for (int index = 0; index < kFeatures; ++index) {
        std::vector<std::uint32_t> tags;
        for (std::uint32_t key = 0; key < 6; ++key) {
            tags.push_back((key + static_cast<std::uint32_t>(index)) % keys.size());
            tags.push_back(value_index(random));
        }
        std::vector<std::uint32_t> ring{command(1, 1), zigzag(delta(random) + 2048), zigzag(delta(random) + 2048),
                                        command(2, 25)};
        for (int point = 0; point < 50; ++point) ring.push_back(zigzag(delta(random)));
        ring.push_back(command(7, 1));
        Proto feature;
        feature.uint(1, static_cast<std::uint64_t>(index) + 1).packed(2, tags).uint(3, 3).packed(4, ring);
        layer.message(2, feature);
    }
    const Bytes bytes = tile_of(layer);
    EXPECT_GT(bytes.size(), std::size_t{6'500'000});

    auto layers = decode_vector_tile(bytes);
    ASSERT_TRUE(layers) << layers.error().to_text();
    const auto& features = (*layers)[0].features;
    ASSERT_EQ(features.size(), std::size_t{kFeatures});
    EXPECT_EQ(features.back().id, ExprValue(static_cast<double>(kFeatures)));
    EXPECT_EQ(features.back().properties.size(), 6u);
    EXPECT_EQ(features.back().part(0).size(), 27u);
}

TEST(VectorTile, FeaturesHoldOnlyThePointsTheyMake) {
    // Lines skip ClosePath and a ring repeats its first point once: the
    // point list is made as long as the commands make it, not as long as
    // the command list could.
    std::vector<std::uint32_t> words{command(1, 1), zigzag(1), zigzag(1), command(2, 2), zigzag(4), zigzag(0),
                                     zigzag(0), zigzag(4)};
    words.insert(words.end(), 10'000, command(7, 1));
    for (std::uint32_t type : {2u, 3u}) {
        auto layers = decode_vector_tile(tile_of(layer_with(Proto().uint(3, type).packed(4, words))));
        ASSERT_TRUE(layers) << layers.error().to_text();
        const TileFeature& feature = (*layers)[0].features[0];
        EXPECT_EQ(feature.points.size(), type == 3 ? 4u : 3u);
        EXPECT_LE(feature.points.capacity(), feature.points.size() + 1) << type;
        EXPECT_EQ(feature.part_starts.capacity(), 1u) << type;
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
