// The decode job, prefilled buckets and get-or-build, on small tiles and
// styles written for the test.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "map_data_support.h"
#include "vesk/async/blocking.h"
#include "vesk/piece_map_canvas/mvt/decoded_tile.h"
#include "vesk/piece_map_canvas/view/shared_tiles.h"

namespace vesk_piece_map_canvas {
namespace {

using map_data_testing::Bytes;
using map_data_testing::command;
using map_data_testing::heap_held_since;
using map_data_testing::heap_in_use;
using map_data_testing::Proto;
using map_data_testing::zigzag;

// Layer "roads": features of kind "a", "b", "a" and one with no kind.
Bytes roads_tile() {
    // Fields are written by their vector tile numbers. In a layer, 1 is the name, 2 a feature, 3 a
    // key and 4 a value; in a feature, 2 holds the tags, 3 the geometry type and 4 the geometry.
    Proto layer;
    layer.text(1, "roads").text(3, "kind").message(4, Proto().text(1, "a")).message(4, Proto().text(1, "b"));
    // Tags are pairs of indexes into the layer's keys and values. {0, 1} therefore means kind =
    // "b", and the values 0, 1, 0 give "a", "b", "a". Each of these features is a line from (0, 0)
    // to (4, 4).
    for (std::uint32_t value : {0u, 1u, 0u}) {
        layer.message(2, Proto().uint(3, 2).packed(2, {0, value}).packed(4, {command(1, 1), 0, 0, command(2, 1),
                                                                            zigzag(4), zigzag(4)}));
    }
    // The last feature is a point without tags, so reading its kind gives null.
    layer.message(2, Proto().uint(3, 1).packed(4, {command(1, 1), 2, 2}));
    // "roads" comes first, so it is layer 0 of the decoded tile; "water" has a name and nothing
    // else.
    return Proto().message(3, layer).message(3, Proto().text(1, "water")).data();
}

// Parses a style and returns it as shared and constant, so that a decode job and the test can hold
// the same layers.
std::shared_ptr<const Style> style_of(const char* text) {
    auto style = parse_style(nlohmann::json::parse(text));
    EXPECT_TRUE(style) << style.error().to_text();
    return std::make_shared<const Style>(std::move(*style));
}

// The order of these layers matters, because buckets are asked for by a layer's position here.
// Position 2 names a layer that the tile lacks and position 3 another source, so neither gets a
// bucket.
const char* kStyle = R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": ["t"]},
    "o": {"type": "vector", "tiles": ["u"]}}, "layers": [
    {"id": "all", "type": "line", "source": "s", "source-layer": "roads"},
    {"id": "a", "type": "line", "source": "s", "source-layer": "roads", "filter": ["==", ["get", "kind"], "a"]},
    {"id": "missing", "type": "fill", "source": "s", "source-layer": "buildings"},
    {"id": "other", "type": "line", "source": "o", "source-layer": "roads"},
    {"id": "zoomed", "type": "line", "source": "s", "source-layer": "roads", "filter": [">=", ["zoom"], 3]},
    {"id": "fails", "type": "line", "source": "s", "source-layer": "roads",
     "filter": ["==", ["to-number", ["get", "kind"]], 0]},
    {"id": "length", "type": "line", "source": "s", "source-layer": "roads",
     "filter": [">", ["length", ["get", "kind"]], 0]},
    {"id": "points", "type": "circle", "source": "s", "source-layer": "roads",
     "filter": ["==", ["geometry-type"], "Point"]}
]})";

TEST(DecodeJob, PrefillsTheBucketsOfItsSource) {
    auto style = style_of(kStyle);
    auto decoded = tile_decode_job({{roads_tile(), TilePacking::Plain}, "s", style, {3, 1, 2}});
    ASSERT_TRUE(decoded) << decoded.error().to_text();
    const DecodedTile& tile = **decoded;
    EXPECT_EQ(tile.tile(), (TileId{3, 1, 2}));
    EXPECT_EQ(tile.byte_count(), roads_tile().size());
    ASSERT_EQ(tile.layers().size(), 2u);
    // Style layers 0, 1, 4, 5, 6 and 7 draw from "roads" of source "s".
    EXPECT_EQ(tile.bucket_count(), 6u);
    const TileLayer& roads = tile.layers()[0];
    // The index is the position in the style, not a count of buckets. bucket() builds what it
    // can't find, so the number of prefilled buckets had to be checked before this is called;
    // afterwards a gap in the prefill would be hidden.
    auto features_of = [&](std::size_t index) { return tile.bucket(index, style->layers[index], roads)->features; };
    EXPECT_EQ(features_of(0), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(features_of(1), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(features_of(4), (std::vector<std::uint32_t>{0, 1, 2, 3})) << "the tile's zoom 3 is used";
    // Feature 3 has no kind, and null converts to the number 0, so it alone passes.
    EXPECT_EQ(features_of(5), (std::vector<std::uint32_t>{3})) << "texts that are no numbers fail";
    EXPECT_EQ(features_of(6), (std::vector<std::uint32_t>{0, 1, 2})) << "a failing filter drops its feature";
    EXPECT_EQ(features_of(7), (std::vector<std::uint32_t>{3}));
    // This compares pointers: both calls must return the same shared bucket, not two equal ones.
    EXPECT_EQ(tile.bucket(1, style->layers[1], roads), tile.bucket(1, style->layers[1], roads));

    // At zoom 2 the filter "zoom >= 3" drops every feature. The bucket is still there but empty,
    // so callers needn't treat that case as a missing bucket.
    auto low = tile_decode_job({{roads_tile(), TilePacking::Plain}, "s", style, {2, 0, 0}});
    EXPECT_TRUE((*low)->bucket(4, style->layers[4], (*low)->layers()[0])->features.empty());
}

TEST(DecodeJob, WithoutAStyleAndOnFailures) {
    // These bytes carry no gzip signature, so GzipWhenSigned takes them as they are. Without a
    // style there is nothing to prefill.
    auto plain = tile_decode_job({{roads_tile(), TilePacking::GzipWhenSigned}, "s", nullptr, {0, 0, 0}});
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)->bucket_count(), 0u);

    auto packed = tile_decode_job({{map_data_testing::gzip_of(roads_tile()), TilePacking::Gzip}, "s", nullptr, {}});
    ASSERT_TRUE(packed);
    // The byte count is the size after unpacking, not the size received.
    EXPECT_EQ((*packed)->byte_count(), roads_tile().size());
    EXPECT_EQ((*packed)->layers().size(), 2u);

    // Gzip, unlike GzipWhenSigned, insists on a gzip member, so plain bytes are an error. The text
    // after "invalid:" tells which stage failed, gzip here and mvt below.
    auto bad_gzip = tile_decode_job({{roads_tile(), TilePacking::Gzip}, "s", nullptr, {}});
    EXPECT_EQ(bad_gzip.error().to_text(), "invalid: gzip: not a gzip member");
    auto bad_tile = tile_decode_job({{Bytes{0x1A, 0x02, 0x28, 0x00}, TilePacking::Plain}, "s", style_of(kStyle), {}});
    EXPECT_EQ(bad_tile.error().to_text(), "invalid: mvt: layer without a name");
}

TEST(DecodeJob, RunsOnTheBlockingPoolAndSharesItsBuckets) {
    auto style = style_of(kStyle);
    vesk_async::LocalExecutor executor;
    TileDecodeInput input{{roads_tile(), TilePacking::Plain}, "s", style, {3, 0, 0}};
    // The input is moved into the closure and from there into the job, which needs the closure to
    // be mutable. The job then owns its bytes and shares the style, so nothing on the calling side
    // has to outlive it.
    auto result = executor.block_on(vesk_async::spawn_blocking(
        [input = std::move(input)]() mutable { return tile_decode_job(std::move(input)); }));
    ASSERT_TRUE(result);
    // Two results are nested: the outer one tells whether the blocking call completed, the inner
    // one whether the tile decoded. Both are checked before the double dereference.
    ASSERT_TRUE(*result);
    std::shared_ptr<const DecodedTile> tile = **result;

    // Two threads asking for a bucket the prefill did not build both get a
    // correct answer; the map ends with one of them.
    StyleLayer everything;
    std::vector<std::thread> threads;
    // The vector gets its full size before any thread starts, so it doesn't reallocate, and each
    // thread writes only its own element.
    std::vector<std::shared_ptr<const LayerBucket>> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // i is captured by value because the loop changes it while threads run. The default layer
        // has no filter, so all four features are expected, and 99 is an index the prefill did not
        // use.
        threads.emplace_back([&, i] { answers[i] = tile->bucket(99, everything, tile->layers()[0]); });
    }
    // Joining comes before the answers are read; without it the reads below would race with the
    // writes.
    for (auto& thread : threads) thread.join();
    for (const auto& answer : answers) EXPECT_EQ(answer->features.size(), 4u);
    // Whichever thread's bucket was kept, later calls must all return that one.
    EXPECT_EQ(tile->bucket(99, everything, tile->layers()[0]), tile->bucket(99, everything, tile->layers()[0]));
    // No labels were stored for this tile, and the lookup answers null instead of building them.
    EXPECT_EQ(tile->cached_labels({1, 12}), nullptr);
}

// Tiles that decode to many times their size, packed as servers send them:
// what the shared tile cache charges for one is about what it holds, so
// that the cache's budget bounds what it keeps.
TEST(DecodeJob, ATileIsChargedWhatItHolds) {
    // The fixed seed gives the same tiles in each run, as the output of mt19937 is set by the
    // standard.
    std::mt19937 random(7);
    auto coordinate = [&random] { return zigzag(static_cast<std::int32_t>(random() % 4096)); };
    Proto empty_features;
    empty_features.text(1, "l");
    // An empty feature takes two bytes on the wire, a tag and a length of 0, yet decoding still
    // makes an entry for it. This is the strongest growth from small input among the three cases.
    for (int feature = 0; feature < 200'000; ++feature) empty_features.message(2, Proto());
    Proto places;
    places.text(1, "places").text(3, "name").text(3, "class");
    // The 2000 values are shared: features refer to them by index, so 50,000 features with two
    // properties each repeat no text.
    for (int value = 0; value < 2000; ++value) places.message(4, Proto().text(1, "Place " + std::to_string(value)));
    for (int feature = 0; feature < 50'000; ++feature) {
        places.message(2, Proto()
                              .uint(1, static_cast<std::uint64_t>(feature))
                              .packed(2, {0, static_cast<std::uint32_t>(random() % 2000), 1,
                                          static_cast<std::uint32_t>(random() % 2000)})
                              .uint(3, 1)
                              .packed(4, {command(1, 1), coordinate(), coordinate()}));
    }
    Proto rings;
    rings.text(1, "buildings");
    for (int feature = 0; feature < 20'000; ++feature) {
        // The count in command(2, 12) must equal the number of points that the loop adds, since
        // the decoder reads that many pairs before the next command.
        std::vector<std::uint32_t> ring{command(1, 1), coordinate(), coordinate(), command(2, 12)};
        for (int point = 0; point < 12; ++point) {
            // The cast comes before the subtraction because random() is unsigned, and 0 - 20 would
            // wrap to a huge number. The steps run from -20 to 20.
            ring.push_back(zigzag(static_cast<std::int32_t>(random() % 41) - 20));
            ring.push_back(zigzag(static_cast<std::int32_t>(random() % 41) - 20));
        }
        ring.push_back(command(7, 1));
        rings.message(2, Proto().uint(3, 3).packed(4, ring));
    }
    struct Case {
        const char* what;
        Bytes tile;
    };
    const Case cases[] = {
        {"empty features", Proto().message(3, empty_features).data()},
        {"points with two properties", Proto().message(3, places).data()},
        {"small polygons", Proto().message(3, rings).data()},
    };
    for (const Case& c : cases) {
        // The test's own tiles exist before this reading, and the packed copy is a temporary that
        // is gone when the second reading is taken. The difference is therefore about what the
        // decoded tile keeps.
        const std::size_t before = heap_in_use();
        auto decoded = tile_decode_job({{map_data_testing::gzip_of(c.tile), TilePacking::Gzip}, "s", nullptr, {}});
        ASSERT_TRUE(decoded) << c.what << ": " << decoded.error().to_text();
        const std::size_t held = heap_held_since(before);
        // The charge may be at most a quarter too low and about twice too high. For a tile that
        // holds 1,000,000 bytes, it must lie between 750,000 and 2,004,096. Charging too little is
        // the tighter side, because it would let the cache outgrow its budget.
        EXPECT_GE(shared_tile_cost(**decoded), held / 4 * 3) << c.what << " holds " << held << " bytes";
        EXPECT_LE(shared_tile_cost(**decoded), 2 * held + 4096) << c.what << " holds " << held << " bytes";
    }
}

}  // namespace
}  // namespace vesk_piece_map_canvas
