// Tile selection: the level each source is asked for, the frame grid and
// the tile serving each of its tiles, requests made once per entry, and
// the pruning of the decoded-tile cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "paint_test_support.h"

namespace map_view_testing {
namespace {

using TileSelection = MapPaintTest;

// The viewport is fixed at 800 x 600, so the set of covering tiles depends on centre and zoom
// alone.
Camera camera_over(double lon, double lat, double zoom) {
    return frame_camera({lon, lat}, zoom, 0, 800, 600);
}

// Each row selects one frame against one source and checks two levels separately: the grid follows
// the camera's zoom alone, while the requested level is that grid level brought into the source's
// range.
TEST_F(TileSelection, EachSourceIsAskedForAtItsLevelAndTheGridAtTheFrameLevel) {
    struct Case {
        std::uint8_t min;
        std::uint8_t max;
        double zoom;
        int requested;  // the level asked for; -1: none
        std::uint8_t grid;
    };
    // The grid is the zoom rounded down, except just under a whole level: 6.9992 counts as 7 while
    // 6.998 stays 6. A minimum may lie two levels above the grid and still be asked for (5 over 3,
    // 20 over 18); three levels (20 over 17) is too far.
    const Case cases[] = {
        {0, 14, 16.5, 14, 16},  {5, 14, 3.2, 5, 3},    {0, 22, 6.9992, 7, 7}, {0, 22, 6.998, 6, 6},
        {0, 14, 0, 0, 0},       {0, 14, 22, 14, 22},
        // No usable range: a minimum above 22 or above the maximum.
        {30, 30, 0, -1, 0},     {23, 255, 10, -1, 10}, {8, 4, 6, -1, 6},
        // A minimum far above the frame waits until the frame comes near.
        {20, 22, 0, -1, 0},     {20, 22, 17.5, -1, 17}, {20, 22, 18, 20, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "min " << int(c.min) << " max " << int(c.max) << " zoom " << c.zoom);
        MapView view = styled_view();
        auto source = add_source("s", c.min, c.max);
        const Camera camera = camera_over(2.35, 48.85, c.zoom);
        const FrameSelection frame = select_frame_tiles(view, camera);
        ASSERT_FALSE(frame.tiles.empty());
        for (const FrameTile& tile : frame.tiles) EXPECT_EQ(tile.tile.z, c.grid);
        if (c.requested < 0) {
            EXPECT_TRUE(source->fetched->empty());
            // No entry may be left behind either, since an entry in any state would block the
            // request once the frame comes near.
            EXPECT_TRUE(view->inner.borrow()->tiles.empty());
        } else {
            ASSERT_FALSE(source->fetched->empty());
            std::vector<TileId> expected;
            for (const CoveringTile& t : covering_tiles(camera, static_cast<std::uint8_t>(c.requested))) {
                const TileId id{t.z, t.x, t.y};
                // A linear search keeps the order of first appearance, which a sorted set would
                // lose. Repeats occur when a wide view shows the world more than once, as each
                // copy maps to the same id.
                if (std::find(expected.begin(), expected.end(), id) == expected.end()) expected.push_back(id);
            }
            EXPECT_EQ(*source->fetched, expected) << "the covering tiles in their order, world copies once";
        }
        // Every row needs an empty cache and fresh sources. SetUp has to follow because gtest runs
        // TearDown once more after the body.
        TearDown();
        SetUp();
    }
}

TEST_F(TileSelection, AFrameTileTakesTheNearestReadyLevelAtOrBelowTheSourceMaximum) {
    MapView view = styled_view();
    add_source("a", 0, 14);
    auto b = add_source("b", 0, 14);
    // The gate is set before the first selection so that b's level-14 load stays unfinished
    // throughout the checks.
    b->gate = std::make_shared<GateState>();
    const Camera camera = camera_over(2.35, 48.85, 16.5);
    const CoveringTile first = covering_tiles(camera, 16).front();
    // Going up one level halves x and y, so two levels shift by 2 and four by 4: x 33194 at level
    // 16 lies in 8298 at level 14 and 2074 at level 12.
    const TileId at14{14, first.x >> 2, first.y >> 2};
    const TileId at12{12, first.x >> 4, first.y >> 4};
    auto a14 = ready("a", at14);
    auto a16 = ready("a", TileId{16, first.x, first.y});  // never consulted above the maximum
    auto b12 = ready("b", at12);
    (void)a16;
    const FrameSelection frame = select_frame_tiles(view, camera);
    const FrameTile& tile = frame.tiles.front();
    ASSERT_EQ(tile.sources.size(), 2u);
    EXPECT_EQ(tile.sources[0].first, "a");
    EXPECT_EQ(tile.sources[0].second, a14);
    EXPECT_EQ(tile.sources[1].first, "b");
    EXPECT_EQ(tile.sources[1].second, b12) << "the ancestor serves while the level-14 tile is pending";

    // A source below its minimum at the frame level finds nothing: its
    // low levels are never asked for.
    auto c = add_source("c", 5, 14);
    // This tile is ready but finer than the level-3 grid, and the search only goes from the grid
    // level downward.
    ready("c", TileId{5, 0, 0});
    const FrameSelection low = select_frame_tiles(view, camera_over(0, 0, 3.2));
    for (const FrameTile& t : low.tiles) {
        for (const auto& [name, decoded] : t.sources) EXPECT_NE(name, "c");
    }
    // Groups left over from the level-16 frame above would make this count larger.
    EXPECT_EQ(view->inner.borrow()->tile_groups.size(), low.groups.size()) << "the frame's groups are kept";
    // The held loads are let through and drained here, before the fixture is torn down.
    b->gate->release();
    settle();
}

TEST_F(TileSelection, AnEntryInAnyStateIsNotAskedForAgainAndTheCountFollowsTheLoads) {
    MapView view = styled_view();
    auto source = add_source("s", 0, 14);
    source->gate = std::make_shared<GateState>();
    map().zoom.set(2);
    (void)paint();
    const std::size_t asked = source->fetched->size();
    // Without at least one request, the equalities below would hold trivially as 0 == 0.
    ASSERT_GT(asked, 0u);
    EXPECT_EQ(options().pending_tiles.get_untracked(), asked);
    (void)paint();
    EXPECT_EQ(source->fetched->size(), asked) << "pending entries are present";
    EXPECT_EQ(options().pending_tiles.get_untracked(), asked);

    source->gate->release();
    settle();
    // A load that fails leaves the count just as a successful one would.
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);
    for (const auto& [key, slot] : view->inner.borrow()->tiles) EXPECT_TRUE(slot.is_failed());
    (void)paint();
    (void)paint();
    EXPECT_EQ(source->fetched->size(), asked) << "failed entries are present too";
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u);
}

TEST_F(TileSelection, PruningRemovesTheUnwantedFarthestFromTheZoomAndNeverAPendingEntry) {
    MapView view = styled_view();
    add_source("s", 0, 3);
    const Camera camera = camera_over(10, 10, 3.7);
    std::size_t wanted = 0;
    for (const CoveringTile& t : covering_tiles(camera, 3)) {
        ready("s", TileId{3, t.x, t.y});
        // This counts list items, not entries, so the view must not show a tile twice or the
        // level-3 check below would not match.
        wanted += 1;
    }
    // Unwanted: 10 pending at level 12, 20 at level 10, 30 at level 8, the
    // rest at level 4 (distances 9, 7, 5 and 1 from zoom 3).
    {
        // The block ends the mutable borrow before the state is borrowed again below.
        auto inner = view->inner.borrow_mut();
        for (std::uint32_t i = 0; i < 10; ++i) inner->tiles[TileKey{"s", TileId{12, i, 0}}] = TileSlot::pending();
    }
    for (std::uint32_t i = 0; i < 20; ++i) ready("s", TileId{10, i, 0});
    for (std::uint32_t i = 0; i < 30; ++i) ready("s", TileId{8, i, 0});
    // Level 4 has 16 x 16 tiles, and i walks them row by row (17 gives x 1, y 1). At most 240 are
    // needed to reach 300, so the keys stay distinct and the loop ends.
    for (std::uint32_t i = 0; view->inner.borrow()->tiles.size() < 300; ++i) ready("s", TileId{4, i % 16, i / 16});

    (void)select_frame_tiles(view, camera);
    std::map<int, std::size_t> per_level;
    for (const auto& [key, slot] : view->inner.borrow()->tiles) per_level[key.tile.z] += 1;
    // At distance 9 these would be the first to go, yet they are passed over because they are
    // pending.
    EXPECT_EQ(per_level[12], 10u);
    // Indexing the map inserts 0 for a level with no entries, so a fully pruned level reads as 0.
    EXPECT_EQ(per_level[10], 0u);
    EXPECT_EQ(per_level[8], 6u) << "44 removed: the 20 farthest, then 24 of the next";
    EXPECT_EQ(per_level[3], wanted);
    EXPECT_EQ(view->inner.borrow()->tiles.size(), 256u);

    // At the bound nothing more goes.
    (void)select_frame_tiles(view, camera);
    // The bound is inclusive: 256 entries may stay, and only the excess is removed.
    EXPECT_EQ(view->inner.borrow()->tiles.size(), 256u);
}

TEST_F(TileSelection, WithManyLoadsInFlightTheCacheStaysAboveItsBound) {
    MapView view = styled_view();
    add_source("s", 0, 3);
    {
        auto inner = view->inner.borrow_mut();
        // Level 9 is above the source's maximum, so the frame wants none of these; being pending
        // is all that keeps them.
        for (std::uint32_t i = 0; i < 300; ++i) inner->tiles[TileKey{"s", TileId{9, i, 0}}] = TileSlot::pending();
    }
    (void)select_frame_tiles(view, camera_over(0, 0, 3));
    std::size_t pending = 0;
    // The selection adds its own level-3 requests to the cache, so only level 9 is counted.
    for (const auto& [key, slot] : view->inner.borrow()->tiles) pending += slot.is_pending() && key.tile.z == 9;
    EXPECT_EQ(pending, 300u);
}

}  // namespace
}  // namespace map_view_testing
