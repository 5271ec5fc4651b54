// Tile rasters: the frame's images and fallbacks, the job queue and its
// order, the raster cache bound, the kick, and the raster task with its
// timing rule, failures and late answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "paint_test_support.h"
#include "vesk/piece_map_canvas/render/raster_tiles.h"
#include "vesk/reactive/effect.h"

namespace map_view_testing {
namespace {

using vesk_core::MockImageAnswer;
using vesk_process::Level;
using vesk_spec::Image;
using vesk_spec::ImageRect;

class TileRasters : public MapPaintTest {
protected:
    // One frame tile filling a 256 px canvas: `tile` seen at its own zoom.
    MapView single_tile_view(TileId tile) {
        MapView view = styled_view();
        look_at(tile);
        return view;
    }
    // The tile images of a frame (the label bitmap left out).
    std::vector<const Image*> images(const std::vector<DrawCommand>& list) {
        // Without a label bitmap `label` stays empty, and an id never equals an empty optional, so
        // the filter then keeps all images. The pointers returned point into `list`, so they must
        // be read before another frame is assigned to that variable.
        std::optional<std::uint64_t> label;
        if (const auto& labels = view_->inner.borrow()->labels) label = labels->bitmap.id();
        std::vector<const Image*> out;
        for (const Image* image : render_testing::commands_of<Image>(list)) {
            if (image->image_id != label) out.push_back(image);
        }
        return out;
    }
    // Queues one job for `tile` served by `decoded` of source "s".
    void queue_job(TileId tile, std::shared_ptr<const DecodedTile> decoded) {
        // This goes past the paint that would normally queue the job, so a test can pair any tile
        // with any input. The area keeps its default, which renders as the whole 512 by 512 tile.
        view_->inner.borrow_mut()->raster_jobs.push_back(RasterJob{tile, {{"s", std::move(decoded)}}});
    }
    // Starts the queued job at time 0 and answers it `ms` later.
    void render_one(double ms) {
        // The clock counts in seconds: 151 ms becomes 0.151. It moves after the pump has recorded
        // the tile and before the answer arrives, so the whole time counts as painting and none as
        // recording. For that the mock must hold its answers.
        now_ = 0;
        raster_job_pump(view_);
        now_ = ms / 1000.0;
        mock().deliver_held_images();
        settle();
    }
};

TEST_F(TileRasters, OutdatedInputsDrawTheAncestorsPartAndQueueOneJobAtATime) {
    const TileId tile{2, 1, 1};
    MapView view = single_tile_view(tile);
    add_source("s", 0, 14);
    ready("s", tile);
    // The tile's own raster was made from source tile 0/0/0 (level, column, row), while the source
    // now has 2/1/1 itself. The inputs differ, so the raster is out of date; the parent 1/0/0,
    // with image 6, is what is left to draw.
    put_raster(tile, {{"s", TileId{0, 0, 0}}}, 5);
    put_raster(TileId{1, 0, 0}, {}, 6);
    std::vector<DrawCommand> list = paint(256, 256);
    auto drawn = images(list);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->image_id, 6u) << "the out-of-date raster is not drawn for its own tile";
    EXPECT_EQ(drawn[0]->has_source, 1);
    // The source is in image pixels: the parent raster is 1024 wide at 2x, and the tile is its
    // child in column 1, row 1, so it starts at 512. The destination is in canvas pixels: a 512
    // pixel tile centred on a 256 pixel canvas starts at (256 - 512) / 2 = -128.
    EXPECT_EQ(drawn[0]->source, (ImageRect{512, 512, 512, 512})) << "the lower right quarter of the parent";
    EXPECT_EQ(drawn[0]->dest, (ImageRect{-128, -128, 512, 512}));
    ASSERT_EQ(view->inner.borrow()->raster_jobs.size(), 1u);

    // With the answer held, the state between the start and the end of the task can be looked at.
    mock().set_image_answer(MockImageAnswer::Late);
    raster_job_pump(view);
    {
        auto inner = view->inner.borrow();
        const RasterEntry& entry = inner->rasters.at(tile);
        EXPECT_TRUE(entry.rendering);
        EXPECT_FALSE(entry.raster) << "the job replaced the old entry and its image";
        // The inputs are written when the job starts, not when it ends, so frames painted
        // meanwhile see the tile as up to date and under way.
        EXPECT_EQ(entry.inputs, (std::vector<RasterInput>{{"s", tile}}));
        EXPECT_EQ(inner->raster_tasks, 1u);
    }
    list = paint(256, 256);
    EXPECT_TRUE(view->inner.borrow()->raster_jobs.empty()) << "a tile being recorded gets no second job";
    EXPECT_EQ(images(list).size(), 1u) << "the parent still stands in";

    mock().deliver_held_images();
    settle();
    list = paint(256, 256);
    drawn = images(list);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0]->has_source, 0) << "the tile's own raster, whole";
    EXPECT_NE(drawn[0]->image_id, 6u);
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 0u);
}

TEST_F(TileRasters, FallbacksSearchFourAncestorsThenTheChildren) {
    struct Case {
        const char* name;
        TileId tile;
        std::vector<TileId> with_raster;
        std::vector<ImageRect> expected;  // destinations, in drawing order
    };
    // From level 6 the search covers levels 5, 4, 3 and 2, nearest first. For tile 22/5/5 the
    // fourth ancestor is 18/0/0, since 5 shifted right by 4 is 0; children are tried only after
    // the ancestors, and not at level 22. An ancestor fills the tile's whole 512 pixel square, a
    // child only its 256 pixel quarter. The first case lists its children out of order to show
    // that drawing order does not follow insertion.
    const Case cases[] = {
        {"level 0: the four children, in row order", {0, 0, 0},
         {{1, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}},
         {{-128, -128, 256, 256}, {128, -128, 256, 256}, {-128, 128, 256, 256}, {128, 128, 256, 256}}},
        {"children without a raster stay empty", {0, 0, 0}, {{1, 1, 0}}, {{128, -128, 256, 256}}},
        {"level 22 tries ancestors only", {22, 5, 5}, {{23, 10, 10}}, {}},
        {"the fourth ancestor serves", {22, 5, 5}, {{18, 0, 0}, {17, 0, 0}}, {{-128, -128, 512, 512}}},
        {"the nearest ancestor wins over the children", {6, 8, 8}, {{4, 2, 2}, {5, 4, 4}, {7, 16, 16}},
         {{-128, -128, 512, 512}}},
        {"levels 1 and 0 are not searched from level 6", {6, 8, 8}, {{1, 0, 0}, {0, 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = single_tile_view(c.tile);
        std::uint64_t id = 100;
        for (const TileId& t : c.with_raster) put_raster(t, {}, id++);
        const std::vector<DrawCommand> list = paint(256, 256);
        const auto drawn = images(list);
        ASSERT_EQ(drawn.size(), c.expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // The destinations come out of floating point camera arithmetic, which leaves tiny
            // differences at deep levels such as 22, so they are not compared exactly.
            EXPECT_NEAR(drawn[i]->dest.x, c.expected[i].x, 1e-6);
            EXPECT_NEAR(drawn[i]->dest.y, c.expected[i].y, 1e-6);
            EXPECT_NEAR(drawn[i]->dest.width, c.expected[i].width, 1e-6);
        }
        EXPECT_EQ(options().stats.get_untracked().bitmaps, c.expected.size());
        // GoogleTest calls this pair only around the whole test. Calling it by hand gives the next
        // case a fresh map, mock and view, and the last SetUp leaves a fixture for the framework's
        // own TearDown. Borrows of the view must have ended by now.
        TearDown();
        SetUp();
    }
}

TEST_F(TileRasters, JobsComeNearestFirstAndTheCacheKeepsVisibleAndRenderingEntries) {
    const TileId centre{3, 4, 4};
    MapView view = styled_view();
    add_source("s", 0, 0);
    ready("s", TileId{0, 0, 0});
    look_at(centre);
    (void)paint(1536, 1536);
    std::vector<TileId> order;
    for (const RasterJob& job : view->inner.borrow()->raster_jobs) order.push_back(job.tile);
    // 1536 pixels are three tiles of 512, so the view centred on one tile shows a grid of 3 by 3.
    // The source stops at level 0, so its single tile serves all nine.
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order[0], centre);
    // The four sides are equally far from the centre, and the tie is settled by row and then
    // column: row 3 first, then columns 3 and 5 of row 4, then row 5.
    const std::vector<TileId> sides{{3, 4, 3}, {3, 3, 4}, {3, 5, 4}, {3, 4, 5}};
    EXPECT_EQ(std::vector<TileId>(order.begin() + 1, order.begin() + 5), sides) << "equal distances in grid order";

    // 40 entries: the 9 visible, 2 rendering, 29 others used at frames
    // 1..29 far from the view: the 8 least recently used go.
    {
        auto inner = view->inner.borrow_mut();
        // The queue is emptied because the nine tiles get up-to-date rasters below. Frame 100
        // makes the uses at frames 1 to 29 lie in the past.
        inner->raster_jobs.clear();
        inner->frame_number = 100;
    }
    for (const TileId& t : order) put_raster(t, {{"s", TileId{0, 0, 0}}}, 0, 0, true);
    // These two were last used at frame 0, earlier than the 29 others, so by age alone they would
    // go first. They stay because a task is still to answer for them.
    for (std::uint32_t i = 0; i < 2; ++i) put_raster(TileId{12, i, 0}, {}, 0, 0, true);
    for (std::uint32_t i = 1; i <= 29; ++i) put_raster(TileId{12, i, 7}, {}, 0, i);
    (void)paint(1536, 1536);
    auto inner = view->inner.borrow();
    // 9 visible, 2 rendering and 21 of the others make 32. The entries used at frames 1 to 8 are
    // gone, and the one used at frame 9 is the oldest of the others still kept.
    EXPECT_EQ(inner->rasters.size(), 32u);
    for (std::uint32_t i = 1; i <= 29; ++i) EXPECT_EQ(inner->rasters.contains(TileId{12, i, 7}), i > 8) << i;
    for (std::uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(inner->rasters.contains(TileId{12, i, 0}));
}

TEST_F(TileRasters, TheKickStartsWorkAtTheNextFrameOrItselfAfterThreeFrames) {
    mock().set_image_answer(MockImageAnswer::Late);
    MapView view = single_tile_view(TileId{2, 1, 1});
    add_source("s", 0, 14);
    ready("s", TileId{2, 1, 1});
    (void)paint(256, 256);
    // The paint only asks for the callback; recording starts outside the paint, when the next
    // frame runs it.
    EXPECT_TRUE(has_frame_callback(*view, FrameSlot::RasterKick));
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 0u);
    frame(0.016);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::RasterKick));
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 1u) << "the callback ran the pump";
    // The first task has to end here, or the count of running tasks would not be back at 0 for the
    // second half.
    mock().deliver_held_images();
    settle();

    // A stalled frame clock: the frames themselves start the work.
    ready("s", TileId{2, 1, 2});
    look_at(TileId{2, 1, 2});
    (void)paint(256, 256);
    ASSERT_TRUE(has_frame_callback(*view, FrameSlot::RasterKick));
    (void)paint(256, 256);
    (void)paint(256, 256);
    // The callback was asked for by the first of these paints. The second and third leave it
    // waiting, and the fourth, three frames after the request, starts the job itself and withdraws
    // the callback, so that the job is not started twice.
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 0u) << "two frames later the callback still waits";
    (void)paint(256, 256);
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 1u);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::RasterKick));
    mock().deliver_held_images();
    settle();
}

TEST_F(TileRasters, SixPaintsAveragingOver150MsSwitchTo1x) {
    struct Case {
        std::vector<double> ms;
        bool downgrade;
    };
    // The first batch adds up to 900 ms, an average of exactly 150, and does not switch: the
    // average must be above the limit. The last has far slower paints but never fills a batch of
    // six.
    const Case cases[] = {
        {{100, 120, 140, 160, 180, 200}, false},
        {{151, 151, 151, 151, 151, 151}, true},
        {{1000, 1000, 1000, 1000, 1000}, false},  // five samples are no batch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms.size());
        mock().set_image_answer(MockImageAnswer::Late);
        MapView view = styled_view();
        auto decoded = ready("s", TileId{1, 0, 0});
        for (std::uint32_t i = 0; i < c.ms.size(); ++i) {
            // Column i % 2 and row i / 2 give a different tile for each sample, for example column
            // 1, row 2 for i = 5, so no job finds a raster already made for its tile.
            queue_job(TileId{1, i % 2, i / 2}, decoded);
            render_one(c.ms[i]);
        }
        auto logs = view_logs(Level::Info);
        {
            auto inner = view->inner.borrow();
            EXPECT_EQ(inner->raster_scale, c.downgrade ? 1.0 : 2.0);
            // A full batch is cleared whether or not it led to a switch, so six samples leave 0
            // and five leave 5.
            EXPECT_EQ(inner->raster_samples.size(), c.ms.size() % 6);
            if (c.downgrade) {
                // The rasters made at 2x are dropped with the switch, so later frames ask for the
                // tiles again at the new scale.
                EXPECT_TRUE(inner->rasters.empty());
                EXPECT_EQ(logs, (std::vector<std::string>{
                                    "vesk-piece-map: rasters average 151 ms to paint at 2x; switching to 1x"}));
            } else {
                EXPECT_TRUE(logs.empty());
                EXPECT_FALSE(inner->rasters.empty());
            }
        }
        TearDown();
        SetUp();
    }
}

TEST_F(TileRasters, AfterTheSwitchTilesRenderAt1xAndTakeNoSamples) {
    mock().set_image_answer(MockImageAnswer::Late);
    MapView view = styled_view();
    auto decoded = ready("s", TileId{1, 0, 0});
    // The scale is set directly, which gives the state after a switch without rendering six slow
    // tiles first.
    view->inner.borrow_mut()->raster_scale = 1.0;
    queue_job(TileId{1, 0, 0}, decoded);
    // Forgets the calls made while the view was set up, so that exactly one export is left to
    // find.
    mock().clear_calls();
    render_one(500);
    const auto calls = mock().calls_named("export_raster");
    ASSERT_EQ(calls.size(), 1u);
    // Width, height and scale as the renderer got them: the picture keeps its 512 units at either
    // scale, and only the scale factor changes.
    EXPECT_EQ(calls[0].detail, "512 512 1");
    // A paint of 500 ms is far above the limit, but at 1x there is no lower scale to switch to, so
    // it is not collected.
    EXPECT_TRUE(view->inner.borrow()->raster_samples.empty());
    const auto debug = view_logs(Level::Debug);
    ASSERT_FALSE(debug.empty());
    // The whole line is compared, counts included, so a change to the frame layers or to the ready
    // tile's contents changes this text too. Recording takes 0.0 ms because the test clock stands
    // still during the pump.
    EXPECT_EQ(debug.back(),
              "vesk-piece-map: raster TileId { z: 1, x: 0, y: 0 }: recorded in 0.0 ms, painted in 500.0 ms at 1x (8 "
              "ops, 2 fills, 0 strokes, 6 segments, 0 images)");
}

TEST_F(TileRasters, FailedPrunedAndStaleRendersEachEndTheirOwnWay) {
    mock().set_image_answer(MockImageAnswer::Fail);
    MapView view = styled_view();
    auto decoded = ready("s", TileId{1, 0, 0});
    queue_job(TileId{1, 0, 0}, decoded);
    render_one(10);
    EXPECT_EQ(view_logs(Level::Warn), (std::vector<std::string>{"vesk-piece-map: raster TileId { z: 1, x: 0, y: 0 }: "
                                                                 "rendering failed: mock renderer refused"}));
    // The entry made when the job started must go again: if it stayed marked as rendering, no
    // later frame would queue the tile.
    EXPECT_FALSE(view->inner.borrow()->rasters.contains(TileId{1, 0, 0})) << "a later frame asks again";
    EXPECT_TRUE(view->inner.borrow()->raster_samples.empty()) << "a failure is no sample";

    // Pruned while rendering: the image is dropped, the sample counts.
    mock().set_image_answer(MockImageAnswer::Late);
    queue_job(TileId{1, 1, 0}, decoded);
    now_ = 0;
    raster_job_pump(view);
    // The entry has to disappear between start and answer, which is why this part does not use
    // render_one. The paint took its 20 ms all the same, so it still tells how fast the renderer
    // is.
    view->inner.borrow_mut()->rasters.clear();
    now_ = 0.02;
    mock().deliver_held_images();
    settle();
    EXPECT_TRUE(view->inner.borrow()->rasters.empty());
    EXPECT_EQ(view->inner.borrow()->raster_samples.size(), 1u);
    EXPECT_EQ(mock().live_images(), 0u) << "the image was released at once";

    // The view reset while rendering: nothing is logged or stored and the
    // next job is not started.
    queue_job(TileId{1, 0, 1}, decoded);
    queue_job(TileId{1, 1, 1}, decoded);
    raster_job_pump(view);
    // Raising the number alone makes the running task outdated while the entry and the queue stay
    // in place, so the checks below can see that the task touched neither.
    view->generation += 1;
    // Empties the log after the start of the job, so that what is found below can only come from
    // its end.
    vesk_core::testing::capture_logger().take();
    mock().deliver_held_images();
    settle();
    auto inner = view->inner.borrow();
    EXPECT_TRUE(vesk_core::testing::records_for(kViewLogTarget).empty());
    EXPECT_TRUE(inner->rasters.at(TileId{1, 0, 1}).rendering) << "the entry is left as it was";
    EXPECT_FALSE(inner->rasters.at(TileId{1, 0, 1}).raster);
    EXPECT_EQ(inner->raster_tasks, 0u) << "the count still comes down";
    EXPECT_EQ(inner->raster_jobs.size(), 1u) << "no next job";
}

// A new load (the label language changed) while a render of the old one
// runs: the new frames queue their jobs behind it, and once it ends a frame
// is asked for, which starts them; nothing else may repaint a map at rest.
TEST_F(TileRasters, JobsQueuedBehindASupersededRenderStartWhenItEnds) {
    // Label passes are answered at once, so that only the render is held.
    const TileId tile{2, 1, 1};
    MapView view = single_tile_view(tile);
    add_source("s", 0, 14);
    ready("s", tile);
    (void)paint(256, 256);
    settle();
    mock().set_image_answer(MockImageAnswer::Late);
    // The frame runs the callback asked for by the paint above, and the render it starts is now
    // held.
    frame(0.016);
    ASSERT_EQ(view->inner.borrow()->raster_tasks, 1u);

    reset_view(*view);
    view->inner.borrow_mut()->style = render_testing::style(kFrameLayers);
    add_source("s", 0, 14);
    ready("s", tile);
    // The mode applies to requests made from here on: the new label pass is answered at once,
    // while the old tile render stays held until it is delivered.
    mock().set_image_answer(MockImageAnswer::AtOnce);
    (void)paint(256, 256);
    settle();
    ASSERT_EQ(view->inner.borrow()->raster_jobs.size(), 1u);
    ASSERT_FALSE(has_frame_callback(*view, FrameSlot::RasterKick)) << "the kick waits for the running render";

    // The effect runs once when it is first scheduled, which brings the count from -1 to 0; from
    // then on it counts repaint requests. The counter is shared between the effect's copy and the
    // test.
    auto repaints = std::make_shared<int>(-1);
    vesk_reactive::Effect::create([view, repaints] {
        view->repaint.track();
        ++*repaints;
    });
    vesk_reactive::Runtime::run_turn();
    // Held answers are wanted again for the new load's render, so that its task is still running
    // when it is counted at the end.
    mock().set_image_answer(MockImageAnswer::Late);
    mock().deliver_held_images();
    settle();
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(*repaints, 1) << "the superseded render's end asks for a frame";
    // Both loads use the same tile id, so the old picture would pass for the new load's raster if
    // it were stored.
    EXPECT_FALSE(view->inner.borrow()->rasters.contains(tile)) << "and stores nothing";

    (void)paint(256, 256);
    // With no task running any more, the paint above could ask for the callback again, and this
    // frame runs it.
    frame(0.032);
    EXPECT_EQ(view->inner.borrow()->raster_tasks, 1u) << "the new load's job started";
    mock().deliver_held_images();
    settle();
}

TEST_F(TileRasters, DisposingTheViewGivesBackEveryImageAndTileItMade) {
    // A page that shows a map is left and made again on every visit: what a
    // gone view kept would add up visit after visit.
    mock().set_image_answer(MockImageAnswer::Late);
    MapView view = styled_view();
    auto decoded = ready("s", TileId{1, 0, 0});
    queue_job(TileId{1, 0, 0}, decoded);
    render_one(10);
    queue_job(TileId{1, 1, 0}, decoded);
    render_one(10);
    // No frame was painted, so there is no label bitmap, and the two images alive are the two tile
    // rasters.
    ASSERT_EQ(mock().live_images(), 2u);
    // Drops the test's own reference, so that it does not keep the decoded tile alive beyond the
    // view.
    decoded.reset();
    dispose_map_view(*view);
    EXPECT_EQ(mock().live_images(), 0u);
    auto inner = view->inner.borrow();
    EXPECT_TRUE(inner->rasters.empty());
    EXPECT_TRUE(inner->tiles.empty());
    EXPECT_FALSE(inner->labels);
}

TEST_F(TileRasters, APartlyDrawnTileIsCompletedWhenAFrameShowsMoreOfIt) {
    // The tile (3, 3, 3) seen at its own zoom on a 256 px canvas lands on
    // (-128, -128, 512, 512): a cold frame draws the middle cells alone.
    // The second frame pans the camera by (dx, dy) canvas pixels, or grows
    // the canvas, or turns the map: the raster is extended to the union of
    // both (whole 32-unit cells) and then drawn alone where that part lands.
    struct Case {
        const char* name;
        double dx, dy, size, bearing;  // the second frame's camera and canvas side
        ScreenRect first;
        ScreenRect then;
        ImageRect dest;  // where the extended raster lands at the second camera
    };
    // In the first case the view covers tile units 228 to 484 across, which whole cells widen to
    // 224 to 512; joined with the held 128 to 384 this gives x 128, width 384. It lands at -128 -
    // 100 + 128 = -100. In the second the view would begin at -22 and is cut off at the tile's
    // edge, 0. In the turned case the destination is half a pixel larger on each side: -64 - 0.5
    // and 384 + 1.
    const Case cases[] = {
        {"a pan to the east", 100, 0, 256, 0, {128, 128, 256, 256}, {128, 128, 384, 256}, {-100, 0, 384, 256}},
        {"a pan to the north-west past the corner", -150, -90, 256, 0, {128, 128, 256, 256}, {0, 32, 384, 352},
         {22, -6, 384, 352}},
        {"a larger canvas", 0, 0, 400, 0, {128, 128, 256, 256}, {32, 32, 448, 448}, {-24, -24, 448, 448}},
        {"a canvas grown past the tile", 0, 0, 600, 0, {128, 128, 256, 256}, {0, 0, 512, 512}, {44, 44, 512, 512}},
        {"the map turned by 45 degrees", 0, 0, 256, 45, {128, 128, 256, 256}, {64, 64, 384, 384},
         {-64.5, -64.5, 385, 385}},
    };
    const TileId tile{3, 3, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock().set_image_answer(MockImageAnswer::Late);
        MapView view = single_tile_view(tile);
        add_source("s", 0, 14);
        ready("s", tile);
        (void)paint(256, 256);
        {
            auto inner = view->inner.borrow();
            ASSERT_EQ(inner->raster_jobs.size(), 1u);
            // The tile starts at pixel -128, so the canvas shows its units 128 to 384 in both
            // directions. Nothing is held yet, so the job has no part to extend.
            EXPECT_EQ(inner->raster_jobs[0].area, c.first);
            EXPECT_FALSE(inner->raster_jobs[0].base);
        }
        raster_job_pump(view);
        mock().deliver_held_images();
        settle();
        std::vector<DrawCommand> list = paint(256, 256);
        std::vector<const Image*> drawn = images(list);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0]->dest, (ImageRect{0, 0, 256, 256})) << "the cells shown, where they land";
        // Kept as a number because `drawn` points into the list that the next paints replace.
        const std::uint64_t first_image = drawn[0]->image_id;
        {
            auto inner = view->inner.borrow();
            EXPECT_TRUE(inner->raster_jobs.empty()) << "what the frame shows is held";
            EXPECT_EQ(inner->rasters.at(tile).raster->info().width, c.first.width * 2);
        }

        // Level 3 has 8 tiles across the world, so 3.5 spans is the middle of tile 3. At this zoom
        // one world unit is 8 canvas pixels, hence the division: a pan of 100 pixels moves the
        // centre by 12.5 units.
        const double span = kTileUnits / 8;
        map().center.set(vesk_piece_map::world_to_lon_lat(3.5 * span + c.dx / 8, 3.5 * span + c.dy / 8));
        map().bearing.set(c.bearing);
        vesk_reactive::Runtime::run_turn();
        list = paint(c.size, c.size);
        drawn = images(list);
        ASSERT_EQ(drawn.size(), 1u) << "the part held stands in meanwhile";
        EXPECT_EQ(drawn[0]->image_id, first_image);
        {
            auto inner = view->inner.borrow();
            ASSERT_EQ(inner->raster_jobs.size(), 1u);
            const RasterJob& job = inner->raster_jobs[0];
            EXPECT_EQ(job.area, c.then);
            // The job carries the held image and the area it covers, so the recorder can copy that
            // part and draw only the rest.
            ASSERT_TRUE(job.base);
            EXPECT_EQ(job.base->id(), first_image);
            EXPECT_EQ(job.base_area, c.first);
        }
        raster_job_pump(view);
        {
            auto inner = view->inner.borrow();
            // An out-of-date raster is dropped when its job starts, but this one is still right
            // for the part it covers, so it can go on being drawn.
            EXPECT_TRUE(inner->rasters.at(tile).raster) << "the held raster stays while the larger one renders";
            EXPECT_TRUE(inner->rasters.at(tile).rendering);
        }
        list = paint(c.size, c.size);
        EXPECT_TRUE(view->inner.borrow()->raster_jobs.empty()) << "no second job while extending";
        EXPECT_EQ(images(list).size(), 1u);
        mock().deliver_held_images();
        settle();
        list = paint(c.size, c.size);
        drawn = images(list);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_NE(drawn[0]->image_id, first_image);
        // The camera's centre has been through longitude and latitude and back, so the positions
        // may differ in the last digits.
        EXPECT_NEAR(drawn[0]->dest.x, c.dest.x, 1e-9);
        EXPECT_NEAR(drawn[0]->dest.y, c.dest.y, 1e-9);
        EXPECT_NEAR(drawn[0]->dest.width, c.dest.width, 1e-9);
        EXPECT_NEAR(drawn[0]->dest.height, c.dest.height, 1e-9);
        {
            auto inner = view->inner.borrow();
            EXPECT_TRUE(inner->raster_jobs.empty());
            EXPECT_EQ(inner->rasters.at(tile).covered, c.then);
            // The image is as large as the covered area at 2x: a width of 384 units gives 768
            // pixels, not the 1024 of a whole tile.
            EXPECT_EQ(inner->rasters.at(tile).raster->info().width, c.then.width * 2);
        }
        EXPECT_EQ(options().stats.get_untracked().bitmaps, 1u);
        TearDown();
        SetUp();
    }
}

TEST_F(TileRasters, ATileRecordedBeforeTheSpriteImageIsRecordedAgainOnceItsPatternsCanDraw) {
    // A sheet's index comes before its image, and tiles come meanwhile: a
    // tile recorded then has its patterned areas empty, though its decoded
    // tile stays the same once the image is there.
    struct Case {
        const char* name;
        const char* layers;
        bool recorded_again;
    };
    const Case cases[] = {
        {"a fill with a pattern of the sheet",
         R"([{"id": "bg", "type": "background", "paint": {"background-color": "#336699"}},
             {"id": "land", "type": "fill", "source": "s", "source-layer": "land", "paint": {"fill-pattern": "dots"}}])",
         true},
        {"plain fills", kFrameLayers, false},
    };
    const TileId tile{2, 1, 1};
    // Each call builds a new sheet with the same icon index, so the only difference between the
    // two sheets used here is whether the image is there.
    const auto sheet = [](std::optional<vesk_core::ImageHandle> image) {
        auto sprite = std::make_shared<SpriteSheet>();
        sprite->icons["dots"] = SpriteIcon{0, 0, 64, 64, 1};
        sprite->names = sprite_image_names(sprite->icons);
        sprite->image = std::move(image);
        return sprite;
    };
    // The images drawn by each raster's picture since the last look (their
    // debug lines, taken from the log), in order.
    const auto raster_images = [] {
        std::vector<std::string> counts;
        for (const std::string& line : view_logs(Level::Debug)) {
            if (!line.starts_with("vesk-piece-map: raster ")) continue;
            // Cuts out the number before the line's last word: from "6 segments, 0 images)" it
            // takes the "0" between the last two spaces.
            const std::size_t end = line.rfind(" images)");
            const std::size_t start = line.rfind(' ', end - 1);
            counts.push_back(line.substr(start + 1, end - start - 1));
        }
        return counts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = styled_view(c.layers);
        look_at(tile);
        add_source("s", 0, 14);
        ready("s", tile);
        // The index knows the icon but there is no image behind it, so the fill's pattern can be
        // looked up and still not be drawn.
        view->inner.borrow_mut()->sprite = sheet(std::nullopt);
        (void)paint(256, 256);
        raster_job_pump(view);
        settle();
        std::vector<DrawCommand> list = paint(256, 256);
        ASSERT_EQ(images(list).size(), 1u);
        const std::uint64_t first = images(list)[0]->image_id;
        EXPECT_EQ(raster_images(), (std::vector<std::string>{"0"})) << "no pattern without the image";

        {
            auto inner = view->inner.borrow_mut();
            inner->sprite = sheet(raster_image(900, 64));
            inner->label_generation += 1;
        }
        mock().set_image_answer(MockImageAnswer::Late);
        list = paint(256, 256);
        ASSERT_EQ(images(list).size(), 1u);
        EXPECT_EQ(images(list)[0]->image_id, first) << "the tile as it was stands in meanwhile";
        // The decoded tile is the same in both cases, so comparing inputs alone would queue
        // nothing. Only the raster that lacked a pattern is asked for again; plain fills would
        // come out the same and cost a render for nothing.
        EXPECT_EQ(view->inner.borrow()->raster_jobs.size(), c.recorded_again ? 1u : 0u);
        if (c.recorded_again) {
            raster_job_pump(view);
            list = paint(256, 256);
            ASSERT_EQ(images(list).size(), 1u);
            // The start of the job must not drop the old raster here, or the tile would go blank
            // until the answer came.
            EXPECT_EQ(images(list)[0]->image_id, first) << "still, while the new raster renders";
            EXPECT_TRUE(view->inner.borrow()->raster_jobs.empty()) << "one job at a time";
            mock().deliver_held_images();
            settle();
            // The middle of the tile, 256 units square, in 64-pixel pattern tiles.
            EXPECT_EQ(raster_images(), (std::vector<std::string>{"25"})) << "the pattern is drawn from the image";
            list = paint(256, 256);
            ASSERT_EQ(images(list).size(), 1u);
            EXPECT_NE(images(list)[0]->image_id, first);
            EXPECT_EQ(images(list)[0]->dest, (ImageRect{0, 0, 256, 256}));
        }
        (void)paint(256, 256);
        // The new raster must count as complete. If it were still taken as waiting for the image,
        // each frame would queue the tile again.
        EXPECT_TRUE(view->inner.borrow()->raster_jobs.empty()) << "the tile is done";
        TearDown();
        SetUp();
    }
}

TEST(RecordTile, EachInputIsPlacedByItsOwnTileOnA512PixelSquare) {
    auto style = render_testing::style(kFrameLayers);
    auto square = [](TileId id) {
        return render_testing::tile({render_testing::layer("land", {render_testing::square(0, 0, 512)})}, id);
    };
    struct Case {
        TileId tile;
        TileId input;
        double low;
        double high;
    };
    // A parent is drawn at twice the size and moved so that the wanted quarter falls on 0 to 512.
    // Tile 1/1/1 is in the right column of 0/0/0, so the parent runs from -512 to 512; tile 3/0/7
    // is in the left column of 2/0/3, so it runs from 0 to 1024.
    const Case cases[] = {
        {{1, 1, 1}, {1, 1, 1}, 0, 512},
        {{1, 1, 1}, {0, 0, 0}, -512, 512},  // the parent covers twice the square, shifted up and left
        {{3, 0, 7}, {2, 0, 3}, 0, 1024},
    };
    for (const Case& c : cases) {
        const Picture picture = record_tile(style, c.tile, {{"s", square(c.input)}}, nullptr, c.tile.z);
        EXPECT_EQ(picture.width, 512);
        EXPECT_EQ(picture.height, 512);
        const auto fills = render_testing::commands_of<vesk_spec::Fill>(picture.commands);
        // The last fill is the land square, which is drawn above the background. Only its x
        // coordinates are compared.
        ASSERT_FALSE(fills.empty());
        std::vector<double> xs;
        for (const auto& element : std::get<vesk_spec::Path>(fills.back()->shape).elements) {
            std::visit([&](const auto& e) {
                // Path elements without coordinates, such as the one that closes a shape, have no
                // `x` and are passed over at compile time.
                if constexpr (requires { e.x; }) xs.push_back(e.x);
            }, element);
        }
        EXPECT_EQ(*std::min_element(xs.begin(), xs.end()), c.low);
        EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), c.high);
        // Text is left out of the tile pictures; the view draws its labels from a separate bitmap.
        for (const auto& command : picture.commands) EXPECT_FALSE(std::holds_alternative<vesk_spec::Text>(command));
    }
}

TEST(RecordRasterJob, AnExtensionCopiesTheHeldPartAndDrawsOnlyWhatItLacks) {
    auto style = render_testing::style(kFrameLayers);
    const TileId tile{2, 1, 1};
    const auto decoded =
        render_testing::tile({render_testing::layer("land", {render_testing::square(0, 0, 512)})}, tile);
    struct Case {
        const char* name;
        ScreenRect area;
        std::optional<ScreenRect> base;
    };
    const Case cases[] = {
        {"a first raster of the middle", {128, 64, 256, 320}, std::nullopt},
        {"grown to the east", {128, 128, 384, 256}, ScreenRect{128, 128, 256, 256}},
        {"grown on every side", {0, 0, 512, 512}, ScreenRect{192, 128, 128, 256}},
        {"grown to the north and west", {0, 0, 384, 384}, ScreenRect{128, 128, 256, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterJob job{tile, {{"s", decoded}}, c.area};
        if (c.base) {
            // A made-up handle is enough because nothing is rendered: the recorder puts only its
            // id into the picture, and the size of the copy comes from `base_area`.
            job.base = vesk_core::ImageHandle(77, vesk_core::ImageInfo{1, 1, 2.0, 0, true});
            job.base_area = *c.base;
        }
        const Picture picture = record_raster_job(style, job, nullptr);
        EXPECT_EQ(picture.width, c.area.width);
        EXPECT_EQ(picture.height, c.area.height);
        const auto images = render_testing::commands_of<Image>(picture.commands);
        const auto clips = render_testing::commands_of<vesk_spec::Clip>(picture.commands);
        // The land square reaches every edge of the area, in the area's own
        // coordinates.
        const auto fills = render_testing::commands_of<vesk_spec::Fill>(picture.commands);
        ASSERT_FALSE(fills.empty());
        double low = 1e9, high = -1e9;
        for (const auto& element : std::get<vesk_spec::Path>(fills.back()->shape).elements) {
            std::visit([&](const auto& e) {
                if constexpr (requires { e.x; }) {
                    low = std::min(low, e.x);
                    high = std::max(high, e.x);
                }
            }, element);
        }
        // Positions are shifted by the area's corner. For the area starting at x 128 the square
        // from 0 to 512 runs from -128 to 384.
        EXPECT_EQ(low, -c.area.x);
        EXPECT_EQ(high, 512 - c.area.x);
        if (!c.base) {
            EXPECT_TRUE(images.empty());
            continue;
        }
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]->image_id, 77u);
        // The copy is placed relative to the new area as well: a base at x 192 in an area from 0
        // lands at 192, and one at 128 in an area from 128 lands at 0.
        EXPECT_EQ(images[0]->dest, (ImageRect{c.base->x - c.area.x, c.base->y - c.area.y, c.base->width,
                                              c.base->height}));
        // The clip that follows leaves out the held cells, so a copy placed after it would be cut
        // away.
        EXPECT_TRUE(std::holds_alternative<Image>(picture.commands.front())) << "the copy comes first";
        // The first clip bounds what is drawn: every cell of the area but
        // those the copy holds.
        ASSERT_FALSE(clips.empty());
        const auto& elements = std::get<vesk_spec::Path>(clips[0]->shape).elements;
        std::vector<ScreenRect> bands;
        // Each band of the clip is a closed rectangle of five path elements, so the path is read
        // in steps of five and each group is reduced to its bounding box.
        for (std::size_t i = 0; i + 5 <= elements.size(); i += 5) {
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (std::size_t k = i; k < i + 5; ++k) {
                std::visit([&](const auto& e) {
                    if constexpr (requires { e.x; }) {
                        x0 = std::min(x0, e.x), x1 = std::max(x1, e.x);
                        y0 = std::min(y0, e.y), y1 = std::max(y1, e.y);
                    }
                }, elements[k]);
            }
            bands.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        // Tests the centre of each 32-unit cell, which never lies on an edge because the areas are
        // made of whole cells. Growing to the east, the centre at x 16 is tile unit 144, inside
        // the base's 128 to 384, so it is held; the one at 272 is unit 400 and must be drawn.
        for (double y = 16; y < c.area.height; y += 32) {
            for (double x = 16; x < c.area.width; x += 32) {
                const bool held = x + c.area.x > c.base->x && x + c.area.x < c.base->x + c.base->width &&
                                  y + c.area.y > c.base->y && y + c.area.y < c.base->y + c.base->height;
                const bool drawn = std::any_of(bands.begin(), bands.end(), [&](const ScreenRect& b) {
                    return x > b.x && x < b.x + b.width && y > b.y && y < b.y + b.height;
                });
                // The check works both ways: a missing cell would leave a hole, and a held cell
                // drawn again would be painted over the copy.
                EXPECT_EQ(drawn, !held) << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace map_view_testing
