// Decoded tiles shared by the views of one style: the budget and its order
// of eviction, the memory warning, and a new view of the same style taking
// what an earlier one decoded instead of asking its source again.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paint_test_support.h"
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/piece_map_canvas/view/shared_tiles.h"

namespace map_view_testing {
namespace {

std::shared_ptr<const DecodedTile> tile_of(TileId id, std::size_t bytes) {
    auto tile = std::make_shared<DecodedTile>(std::vector<TileLayer>{}, id);
    tile->set_byte_count(bytes);
    return tile;
}

TEST(SharedTiles, TheLeastRecentlyUsedGoPastTheBudgetAndStylesDoNotMix) {
    const TileId a{3, 1, 1};
    const TileId b{3, 2, 1};
    const TileId c{3, 3, 1};
    const std::size_t one = shared_tile_cost(*tile_of(a, 1000));
    SharedTileCache cache(2 * one);
    cache.put(7, "s", a, tile_of(a, 1000));
    cache.put(7, "s", b, tile_of(b, 1000));
    EXPECT_EQ(cache.bytes(), 2 * one);
    ASSERT_TRUE(cache.find(7, "s", a)) << "a is now the most recently used";
    cache.put(7, "s", c, tile_of(c, 1000));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find(7, "s", a));
    EXPECT_FALSE(cache.find(7, "s", b)) << "b was the least recently used";
    EXPECT_TRUE(cache.find(7, "s", c));
    EXPECT_LE(cache.bytes(), 2 * one);

    // Another style, another source, a replaced entry, a tile past the budget.
    EXPECT_FALSE(cache.find(8, "s", a));
    EXPECT_FALSE(cache.find(7, "t", a));
    cache.put(7, "s", a, tile_of(a, 1000));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.bytes(), 2 * one);
    cache.put(7, "s", b, tile_of(b, 10 * one));
    EXPECT_FALSE(cache.find(7, "s", b)) << "a tile costing more than the budget is not kept";
    EXPECT_EQ(cache.size(), 2u);
}

TEST(SharedTiles, StyleIdentityNamesTheDocumentAndTheLabelLanguage) {
    EXPECT_EQ(style_identity("{}", "de"), style_identity("{}", "de"));
    EXPECT_NE(style_identity("{}", "de"), style_identity("{}", "fr"));
    EXPECT_NE(style_identity("{}", ""), style_identity("{ }", ""));
    EXPECT_NE(style_identity("{}", ""), 0u) << "0 shares nothing";
}

using SharedTileViews = MapPaintTest;

TEST_F(SharedTileViews, AViewOfTheSameStyleTakesTheSharedTileAndAMemoryWarningEmptiesTheCache) {
    shared_tile_cache().clear();
    const TileId tile{2, 1, 1};
    MapView view = styled_view();
    auto source = add_source("s", 0, 2);
    look_at(tile);
    const Camera camera = current_camera(*view);
    const std::vector<CoveringTile> covering = covering_tiles(camera, 2);
    for (const CoveringTile& c : covering)
        shared_tile_cache().put(99, "s", TileId{c.z, c.x, c.y}, tile_of(TileId{c.z, c.x, c.y}, 100));

    // A style set by hand has no identity: it shares nothing and asks.
    (void)select_frame_tiles(view, camera);
    EXPECT_FALSE(source->fetched->empty());

    view->inner.borrow_mut()->tiles.clear();
    source->fetched->clear();
    view->inner.borrow_mut()->style_key = 99;
    (void)select_frame_tiles(view, camera);
    EXPECT_TRUE(source->fetched->empty()) << "every covering tile came from the shared cache";
    EXPECT_NE(ready_tile(*view, "s", TileId{covering.front().z, covering.front().x, covering.front().y}), nullptr);

    vesk_core::emit_lifecycle(vesk_core::LifecyclePhase::DidReceiveMemoryWarning);
    EXPECT_EQ(shared_tile_cache().size(), 0u);
}

// A map shown again (a page visited a second time) finds its tiles in the
// shared cache, often while its first pass, made before its source had
// opened and so empty, is still being rasterized. That pass must not stand
// as the labels of the frames that show the shared tiles: a further pass
// places their names.
TEST_F(SharedTileViews, LabelsOfATileTakenFromTheSharedCacheArePlacedOnceAnEarlierPassEnds) {
    shared_tile_cache().clear();
    mock().set_image_answer(vesk_core::MockImageAnswer::Late);
    const TileId tile{0, 0, 0};
    MapView view = styled_view();
    view->inner.borrow_mut()->style_key = 99;
    shared_tile_cache().put(
        99, "s", tile,
        render_testing::tile({render_testing::layer(
                                 "places", {render_testing::point(256, 256, {{"name", ExprValue(std::string("Mid"))}})})},
                             tile));
    look_at(tile);

    (void)paint();
    ASSERT_TRUE(view->inner.borrow()->label_pass_running) << "the pass of a map with no source yet";
    auto source = add_source("s", 0, 0);
    (void)paint();
    ASSERT_TRUE(source->fetched->empty()) << "the tile came from the shared cache";
    mock().deliver_held_images();
    settle();
    ASSERT_TRUE(view->inner.borrow()->labels);
    EXPECT_EQ(options().stats.get_untracked().labels, 0u);

    (void)paint();
    EXPECT_TRUE(view->inner.borrow()->label_pass_running) << "a pass over the shared tile";
    mock().deliver_held_images();
    settle();
    EXPECT_EQ(options().stats.get_untracked().labels, 1u);
    for (int again = 0; again < 8; ++again) (void)paint();
    EXPECT_FALSE(view->inner.borrow()->label_pass_running) << "and then the labels are fresh";
}

}  // namespace
}  // namespace map_view_testing
