// The label bitmap: how it follows the camera, when it counts as fresh,
// when a pass runs now or waits one repaint, and the labels task that
// rasterizes the pass with its failures, late answers and log line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "paint_test_support.h"
#include "vesk/reactive/effect.h"

namespace map_view_testing {
namespace {

using vesk_core::MockImageAnswer;
using vesk_process::Level;

// Cases start from labelled_view(), which leaves one finished pass stored in `labels`. They then
// move the camera or raise the view's counters, paint, and read back with label_transform() where
// the stored bitmap was drawn. Where a loop needs a new start for each round, it calls TearDown()
// and SetUp() itself.
class LabelBitmap : public MapPaintTest {
public:
    // The cases' set-ups reach these through the fixture.
    using MapViewTest::map;

    // A view at zoom 3 over one tile with a named place, whose first label
    // pass has finished.
    MapView labelled_view() {
        // Late holds the renderer's answers until deliver_held_images(), so the pass is still in
        // flight when label_pass_running is read after the paint. The setting outlives this
        // method: a pass that a case starts later is held too.
        mock().set_image_answer(MockImageAnswer::Late);
        MapView view = styled_view();
        add_source("s", 0, 0);
        auto decoded = render_testing::tile(
            {render_testing::layer("land", {render_testing::square(0, 0, 512)}),
             render_testing::layer("places", {render_testing::point(256, 256, {{"name", ExprValue(std::string("Mid"))}})})},
            TileId{0, 0, 0});
        // The decoded tile goes into the view's tile map as ready, so no fetch or decode takes
        // part and the first paint already has a name to place.
        view->inner.borrow_mut()->tiles[TileKey{"s", TileId{0, 0, 0}}] = TileSlot::ready(decoded);
        look_at(TileId{3, 4, 3});
        (void)paint();
        EXPECT_TRUE(view->inner.borrow()->label_pass_running);
        // The answers go out first and settle() then runs the tasks they woke; settling first
        // would leave the labels task still waiting.
        mock().deliver_held_images();
        settle();
        EXPECT_FALSE(view->inner.borrow()->label_pass_running);
        EXPECT_TRUE(view->inner.borrow()->labels);
        return view;
    }
    // Needs a stored bitmap, as after labelled_view(): `labels` is dereferenced without a check.
    Camera pass_camera() { return view_->inner.borrow()->labels->camera; }
    // Moves the centre so that the content shifts by (dx, dy) px.
    void pan_by(double dx, double dy) {
        // The sign follows the content, not the centre: pan_by(-10, 4) draws the old bitmap 10 px
        // further left and 4 px further down.
        const Camera moved = pan_camera_by(current_camera(*view_), dx, dy);
        map().center.set({moved.lon, moved.lat});
        // The turn runs the effects that depend on the centre before the caller paints.
        vesk_reactive::Runtime::run_turn();
    }
    // The result refers into `list`, so the caller must keep the list alive while it reads the
    // transform; the tests bind the list to a local first.
    static const vesk_spec::Transform& label_transform(const std::vector<DrawCommand>& list) {
        // Save, Transform, Image, Restore just before the overlays' Restore.
        for (std::size_t i = list.size(); i-- > 2;) {
            if (std::holds_alternative<vesk_spec::Image>(list[i]) &&
                std::holds_alternative<vesk_spec::Transform>(list[i - 1])) {
                return std::get<vesk_spec::Transform>(list[i - 1]);
            }
        }
        // Static because a reference is returned: a plain local would be gone by the time the
        // caller reads it. ADD_FAILURE() does not stop the test, and the zero scale cannot match
        // the scale a case expects.
        static const vesk_spec::Transform none{0, 0, 0, 0, 0, 0};
        ADD_FAILURE() << "no label bitmap drawn";
        return none;
    }
};

// Read from two things after a paint: PassNow means label_pass_running is set, Deferred means a
// Repaint frame callback is waiting, and Fresh means neither.
enum class Decision { Fresh, PassNow, Deferred };

// Each case paints once after its change and checks two separate answers: where the old bitmap is
// drawn, which must fit the new camera even when it is stale, and what the view decided about a
// new pass.
TEST_F(LabelBitmap, TheBitmapFollowsTheCameraAndStalenessDecidesThePass) {
    const double pi = std::acos(-1.0);
    struct Case {
        const char* name;
        std::function<void(LabelBitmap&, const MapView&)> change;
        // The canvas width of the case's paint; the height stays 600. At 900 the centre moves from
        // 400 to 450, so the old bitmap shifts right by 50.
        double width;
        Decision decision;
        // In the order xx, yx, xy, yy, x0, y0: a bitmap point (x, y) lands at (xx * x + xy * y +
        // x0, yx * x + yy * y + y0).
        vesk_spec::Transform transform;
    };
    // One zoom level doubles the scale, so 0.02 of a level gives about 1.01396. Scaling about the
    // canvas centre (400, 300) then needs an offset of about (-5.58, -4.19).
    const double k = std::exp2(0.02);
    // A bearing of 30 turns the content by -30 degrees, so the cosine is about 0.866 and the sine
    // -0.5. Keeping (400, 300) in place gives an offset of about (-96.41, 240.19).
    const double c30 = std::cos(-30 * pi / 180);
    const double s30 = std::sin(-30 * pi / 180);
    // On an 800 by 600 canvas a quarter of the smaller side is 150 px. The limit itself is still
    // fresh and 151 is stale, so the comparison must be strict.
    const Case cases[] = {
        {"unchanged", [](LabelBitmap&, const MapView&) {}, 800, Decision::Fresh, {1, 0, 0, 1, 0, 0}},
        {"a pan of a few pixels", [](LabelBitmap& t, const MapView&) { t.pan_by(-10, 4); }, 800, Decision::Fresh,
         {1, 0, 0, 1, -10, 4}},
        {"a pan beyond a quarter of the smaller side", [](LabelBitmap& t, const MapView&) { t.pan_by(151, 0); }, 800,
         Decision::Deferred, {1, 0, 0, 1, 151, 0}},
        {"a pan of exactly a quarter", [](LabelBitmap& t, const MapView&) { t.pan_by(0, 150); }, 800,
         Decision::Fresh, {1, 0, 0, 1, 0, 150}},
        {"zooming by 0.02",
         [](LabelBitmap& t, const MapView&) {
             // Scale has a far tighter limit than panning: this step moves the canvas corners by
             // only a few pixels, yet the bitmap counts as stale.
             t.map().zoom.set(3.02);
             vesk_reactive::Runtime::run_turn();
         },
         800, Decision::Deferred, {k, 0, 0, k, 400 - k * 400, 300 - k * 300}},
        {"a new tile arrived", [](LabelBitmap&, const MapView& v) { v->inner.borrow_mut()->label_generation += 1; },
         800, Decision::Deferred, {1, 0, 0, 1, 0, 0}},
        {"rotating by 30 degrees",
         [](LabelBitmap& t, const MapView&) {
             t.map().bearing.set(30);
             vesk_reactive::Runtime::run_turn();
         },
         800, Decision::Deferred,
         {c30, s30, -s30, c30, 400 - (c30 * 400 - s30 * 300), 300 - (s30 * 400 + c30 * 300)}},
        {"a resized canvas", [](LabelBitmap&, const MapView&) {}, 900, Decision::Deferred,
         {1, 0, 0, 1, 450 - 400, 0}},
        {"stale six frames after the pass",
         [](LabelBitmap& t, const MapView& v) {
             t.pan_by(200, 0);
             // The pan alone would only defer, as in the 151 px case. The advanced frame counter
             // is what turns the decision into a pass at once.
             v->inner.borrow_mut()->frame_number += 5;
         },
         800, Decision::PassNow, {1, 0, 0, 1, 200, 0}},
        {"stale with more tile groups than the pass had",
         [](LabelBitmap& t, const MapView& v) {
             t.pan_by(200, 0);
             // With 0 recorded for the last pass, the groups the view has now count as more than
             // it had, so the pass does not wait for the frame count.
             v->inner.borrow_mut()->label_pass_groups = 0;
         },
         800, Decision::PassNow, {1, 0, 0, 1, 200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = labelled_view();
        c.change(*this, view);
        const std::vector<DrawCommand> list = paint(c.width, 600);
        const vesk_spec::Transform& m = label_transform(list);
        // The scale and rotation terms are near 1, while the offsets are pixels computed from a
        // centre in degrees, so the offsets get the wider tolerance.
        EXPECT_NEAR(m.xx, c.transform.xx, 1e-9);
        EXPECT_NEAR(m.yx, c.transform.yx, 1e-9);
        EXPECT_NEAR(m.xy, c.transform.xy, 1e-9);
        EXPECT_NEAR(m.yy, c.transform.yy, 1e-9);
        EXPECT_NEAR(m.x0, c.transform.x0, 1e-6);
        EXPECT_NEAR(m.y0, c.transform.y0, 1e-6);
        // Images are still held here, so a pass started by this paint cannot have finished and
        // cleared the flag.
        const bool running = view->inner.borrow()->label_pass_running;
        const bool deferred = has_frame_callback(*view, FrameSlot::Repaint);
        EXPECT_EQ(running, c.decision == Decision::PassNow);
        EXPECT_EQ(deferred, c.decision == Decision::Deferred);
        if (c.decision == Decision::Deferred) {
            // The following frames decide again; one callback serves them.
            (void)paint(c.width, 600);
            EXPECT_TRUE(has_frame_callback(*view, FrameSlot::Repaint));
            // Starts at -1 because the effect runs once when it is created. The turn below brings
            // the count to 0, and from then on it counts notifications of `repaint`.
            auto repaints = std::make_shared<int>(-1);
            vesk_reactive::Effect::create([view, repaints] {
                view->repaint.track();
                ++*repaints;
            });
            vesk_reactive::Runtime::run_turn();
            // Drives one frame, which uses up the waiting callback. Two paints asked for a
            // repaint, yet the count must reach 1, not 2.
            frame(1);
            EXPECT_EQ(*repaints, 1) << "the callback notifies repaint once";
            EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint));
        }
        // A pass or raster may still be in flight, so it is finished before the fixture is torn
        // down.
        mock().deliver_held_images();
        settle();
        TearDown();
        SetUp();
    }
}

// A pass placed just on one side of the antimeridian serves the view just
// on the other: the bitmap stays beside the centre, not a world away.
TEST_F(LabelBitmap, TheBitmapStaysInPlaceAcrossTheAntimeridian) {
    // 0.2 degrees at zoom 3 is 0.2 / 360 * 512 * 8 px.
    const double step = 0.2 / 360 * 512 * 8;
    // In the first case the view lies 0.2 degrees east of the pass, so the content moves left by
    // about 2.28 px. Plain subtraction of the longitudes would give -359.8 degrees and put the
    // bitmap about 4094 px away. The last case has both centres on one side, as a control.
    const struct {
        double pass_lon, view_lon, x0;
    } cases[] = {
        {179.9, -179.9, -step},
        {-179.9, 179.9, step},
        {179.7, 179.9, -step},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pass_lon) + " seen from " + std::to_string(c.view_lon));
        MapView view = labelled_view();
        // The view keeps the pass's latitude, so only the longitude differs and y0 must stay 0.
        const double lat = pass_camera().lat;
        // Rewrites the camera of the stored bitmap instead of running a pass there; the placement
        // is computed from this camera.
        view->inner.borrow_mut()->labels->camera.lon = c.pass_lon;
        map().center.set({c.view_lon, lat});
        vesk_reactive::Runtime::run_turn();
        const std::vector<DrawCommand> list = paint();
        const vesk_spec::Transform& m = label_transform(list);
        EXPECT_NEAR(m.x0, c.x0, 1e-6);
        EXPECT_NEAR(m.y0, 0, 1e-6);
        EXPECT_FALSE(view->inner.borrow()->label_pass_running) << "a pan of two pixels needs no new pass";
        EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint));
        mock().deliver_held_images();
        settle();
        TearDown();
        SetUp();
    }
}

// While the canvas is resized, the picture placed for the old size is drawn
// at that size, moved with the centre, and its labels stay where they were
// drawn over the map rather than stretching with the canvas.
TEST_F(LabelBitmap, AfterAResizeTheOldPictureKeepsItsOwnSize) {
    // The offset is half the change in size: 900 by 500 gives (50, -50), 320 by 400 gives (-240,
    // -100) and 1040 by 860 gives (120, 130).
    const struct {
        double width, height;
    } sizes[] = {{900, 500}, {320, 400}, {1040, 860}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        MapView view = labelled_view();
        const std::vector<DrawCommand> list = paint(size.width, size.height);
        const vesk_spec::Transform& m = label_transform(list);
        EXPECT_NEAR(m.x0, (size.width - 800) / 2, 1e-6);
        EXPECT_NEAR(m.y0, (size.height - 600) / 2, 1e-6);
        const vesk_spec::Image* picture = nullptr;
        // label_transform() gives only the transform, so the image is looked up again; the last
        // match is kept, the same one that method finds from the end.
        for (std::size_t i = 1; i < list.size(); ++i) {
            if (std::holds_alternative<vesk_spec::Transform>(list[i - 1]) &&
                std::holds_alternative<vesk_spec::Image>(list[i]))
                picture = &std::get<vesk_spec::Image>(list[i]);
        }
        ASSERT_NE(picture, nullptr);
        // Drawn at the size of the pass's canvas, whatever the new canvas measures.
        EXPECT_EQ(picture->dest, (vesk_spec::ImageRect{0, 0, 800, 600}));
        mock().deliver_held_images();
        settle();
        TearDown();
        SetUp();
    }
}

// The application may write the zoom signal beyond its limits; the map
// shows the limit, and a pass placed there is fresh, so the map settles
// instead of repainting and placing its labels again and again at rest.
TEST_F(LabelBitmap, APassAtAZoomLimitIsFreshWhileTheSignalLiesBeyondIt) {
    for (const double zoom : {30.0, -2.0}) {
        SCOPED_TRACE(zoom);
        MapView view = labelled_view();
        map().zoom.set(zoom);
        vesk_reactive::Runtime::run_turn();
        // Enough frames for the stale bitmap to get its pass in this paint instead of a deferred
        // repaint.
        view->inner.borrow_mut()->frame_number += 6;
        (void)paint();
        ASSERT_TRUE(view->inner.borrow()->label_pass_running);
        mock().deliver_held_images();
        settle();
        // The pass must record the clamped zoom. If it recorded the raw 30, the comparison with
        // the shown camera would differ at every frame and the bitmap would never count as fresh.
        EXPECT_EQ(pass_camera().zoom, vesk_piece_map::clamp_zoom(zoom));
        // Several paints at rest: a bitmap judged stale would show up as a running pass or a
        // waiting Repaint callback.
        for (int again = 0; again < 8; ++again) {
            (void)paint();
            vesk_reactive::Runtime::run_turn();
        }
        EXPECT_FALSE(view->inner.borrow()->label_pass_running) << "no further pass";
        EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint)) << "no further repaint asked";
        TearDown();
        SetUp();
    }
}

// A map that stays on screen defers a repaint again and again (each new
// tile, each resize, each camera step): what every deferred repaint asked
// of the frame service must go once its frame has come, or a long-lived
// map keeps one record, and a hold on its view, per repaint.
TEST_F(LabelBitmap, RepaintsDeferredOverLongUseLeaveNoHoldOnTheView) {
    MapView view = labelled_view();
    int deferred = 0;
    const auto rounds = [&](int count) {
        for (int round = 0; round < count; ++round) {
            // Makes the stored bitmap stale in every round, and the alternating width adds a
            // resize, so rounds keep deferring repaints.
            view->inner.borrow_mut()->label_generation += 1;
            (void)paint(round % 2 == 0 ? 900 : 800, 600);
            if (has_frame_callback(*view, FrameSlot::Repaint)) ++deferred;
            frame(now_ + 0.016);
            mock().deliver_held_images();
            settle();
        }
    };
    // The first rounds settle what the view holds while it works.
    rounds(4);
    // The baseline is taken after the warm-up rounds; holds that the view's normal work keeps are
    // then part of it and only growth counts.
    const long held = view.use_count();
    deferred = 0;
    rounds(40);
    // Guards against an empty proof: without deferred repaints the use count would stay level
    // whatever the callbacks did.
    EXPECT_GT(deferred, 20) << "the rounds deferred too few repaints to show anything";
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint));
    EXPECT_LE(view.use_count(), held) << "finished repaint callbacks still hold the view";
}

TEST_F(LabelBitmap, WhileAPassIsInFlightNothingNewStarts) {
    MapView view = labelled_view();
    // Set by hand with no task behind it, so nothing clears it during the test.
    view->inner.borrow_mut()->label_pass_running = true;
    // 300 px is beyond the 150 px limit, and the frame counter below is far ahead. Without the
    // flag this paint would start a pass at once.
    pan_by(300, 300);
    view->inner.borrow_mut()->frame_number += 20;
    mock().clear_calls();
    (void)paint();
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint));
    // Tile rasters may still be exported in this paint. Only a label pass would export the whole
    // 800 by 600 canvas at scale 2.
    for (const auto& call : mock().calls_named("export_raster")) EXPECT_NE(call.detail, "800 600 2");
}

// A new load (the label language changed) while a pass of the old one
// runs: its frames start no pass of their own, and once the old pass ends a
// frame is asked for, whose pass places the new load's labels.
TEST_F(LabelBitmap, APassWantedBehindASupersededPassRunsWhenItEnds) {
    MapView view = labelled_view();
    // The tile rasters drawn first, so that only the pass is left in flight.
    frame(now_ + 0.016);
    // Finishing one raster may let another start, so this repeats until none is left. Otherwise
    // the held answers delivered later would include tile rasters, whose ends could also ask for a
    // repaint.
    while (view->inner.borrow()->raster_tasks > 0) {
        mock().deliver_held_images();
        settle();
    }
    view->inner.borrow_mut()->label_generation += 1;
    view->inner.borrow_mut()->frame_number += 6;
    (void)paint();
    ASSERT_TRUE(view->inner.borrow()->label_pass_running);
    ASSERT_EQ(view->inner.borrow()->raster_tasks, 0u);

    // Stands in for the start of a new load: the reset drops what the old load held, and the
    // style, source and tile are then put back by hand.
    reset_view(*view);
    view->inner.borrow_mut()->style = render_testing::style(kFrameLayers);
    add_source("s", 0, 0);
    view->inner.borrow_mut()->tiles[TileKey{"s", TileId{0, 0, 0}}] = TileSlot::ready(render_testing::tile(
        {render_testing::layer("places", {render_testing::point(256, 256, {{"name", ExprValue(std::string("Mid"))}})})},
        TileId{0, 0, 0}));
    (void)paint();
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::Repaint)) << "nothing new starts while the old pass runs";

    auto repaints = std::make_shared<int>(-1);
    vesk_reactive::Effect::create([view, repaints] {
        view->repaint.track();
        ++*repaints;
    });
    vesk_reactive::Runtime::run_turn();
    // This is the old pass's answer, arriving after the reset. Its result belongs to the earlier
    // load, so it may only clear the running flag and ask for a frame.
    mock().deliver_held_images();
    settle();
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(*repaints, 1) << "the superseded pass's end asks for a frame";
    EXPECT_FALSE(view->inner.borrow()->labels) << "and stores nothing";

    (void)paint();
    EXPECT_TRUE(view->inner.borrow()->label_pass_running) << "the new load's pass";
    mock().deliver_held_images();
    settle();
    EXPECT_TRUE(view->inner.borrow()->labels);
}

TEST_F(LabelBitmap, ThePassRasterizesAtTwiceTheCanvasAndWritesItsStatsOnlyWhenTheyDiffer) {
    mock().set_image_answer(MockImageAnswer::Late);
    MapView view = styled_view();
    add_source("s", 0, 0);
    auto decoded = render_testing::tile(
        {render_testing::layer("places", {render_testing::point(256, 256, {{"name", ExprValue(std::string("Mid"))}})})},
        TileId{0, 0, 0});
    view->inner.borrow_mut()->tiles[TileKey{"s", TileId{0, 0, 0}}] = TileSlot::ready(decoded);
    look_at(TileId{0, 0, 0});
    // From -1 the effect's first run brings this to 0, so it counts later writes of the stats
    // signal.
    auto writes = std::make_shared<int>(-1);
    vesk_reactive::Effect::create([o = options(), writes] {
        o.stats.get();
        ++*writes;
    });
    vesk_reactive::Runtime::run_turn();
    mock().clear_calls();
    (void)paint(300, 200);
    vesk_reactive::Runtime::run_turn();
    const auto exports = mock().calls_named("export_raster");
    ASSERT_EQ(exports.size(), 1u);
    // The detail reads width, height and scale: the canvas size with a factor of 2.
    EXPECT_EQ(exports[0].detail, "300 200 2");
    const Stats stats = options().stats.get_untracked();
    EXPECT_EQ(stats.labels, 1u);
    EXPECT_EQ(stats.layers, 1u);
    EXPECT_EQ(*writes, 1);

    // The same pass again writes nothing.
    mock().deliver_held_images();
    settle();
    // A raised generation makes the bitmap stale and six more frames make the pass run now. It
    // finds the same label and layer, so the stats are equal and the signal stays quiet.
    view->inner.borrow_mut()->label_generation += 1;
    view->inner.borrow_mut()->frame_number += 6;
    (void)paint(300, 200);
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(view->inner.borrow()->label_pass_running);
    EXPECT_EQ(*writes, 1);
    mock().deliver_held_images();
    settle();
}

TEST_F(LabelBitmap, ACanvasTooLargeForTwiceItsSizeIsRasterizedAtTheLargestScaleThatFits) {
    struct Case {
        const char* name;
        double width;
        double height;
    };
    // A map across several screens, one wider than the image service's side
    // even at its own size, and one whose twice-size bitmap has too many
    // pixels though each side would fit.
    const Case cases[] = {
        {"wider than half the largest side", 9000, 200},
        {"wider than the largest side", 20000, 100},
        {"more pixels than an image may have", 6000, 6000},
        {"more pixels, with sides that round up", 7000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock().set_image_answer(MockImageAnswer::Late);
        MapView view = styled_view();
        add_source("s", 0, 0);
        auto decoded = render_testing::tile(
            {render_testing::layer("places",
                                   {render_testing::point(256, 256, {{"name", ExprValue(std::string("Mid"))}})})},
            TileId{0, 0, 0});
        view->inner.borrow_mut()->tiles[TileKey{"s", TileId{0, 0, 0}}] = TileSlot::ready(decoded);
        look_at(TileId{0, 0, 0});
        // Empties the captured log, so the check for warnings at the end sees this case only.
        vesk_core::testing::capture_logger().take();
        mock().clear_calls();
        (void)paint(c.width, c.height);
        vesk_reactive::Runtime::run_turn();
        const auto exports = mock().calls_named("export_raster");
        ASSERT_EQ(exports.size(), 1u) << "the pass reached the renderer";
        double width = 0, height = 0, scale = 0;
        std::istringstream(exports[0].detail) >> width >> height >> scale;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        const auto [pw, ph] = vesk_core::pixel_size(width, height, scale);
        EXPECT_LE(pw, vesk_core::kMaxRasterSide);
        EXPECT_LE(ph, vesk_core::kMaxRasterSide);
        EXPECT_LE(std::uint64_t{pw} * ph, vesk_core::kMaxRasterPixels);
        // As sharp as the bounds allow, not merely small enough.
        EXPECT_GT(std::max({pw / 16384.0, ph / 16384.0, double(pw) * ph / 67108864.0}), 0.99) << scale;
        mock().deliver_held_images();
        settle();
        EXPECT_FALSE(view->inner.borrow()->label_pass_running);
        EXPECT_TRUE(view->inner.borrow()->labels) << "the names are shown";
        for (const auto& r : vesk_core::testing::records_for(kViewLogTarget)) {
            EXPECT_NE(r.level, Level::Warn) << r.message;
        }
    }
}

TEST_F(LabelBitmap, TheLabelsTaskStoresLogsFailsAndVanishesAsTheViewDemands) {
    struct Case {
        const char* name;
        MockImageAnswer answer;
        Level level;
        bool dispose;
        bool stored;
        std::size_t warnings;
        bool debug_line;
    };
    const Case cases[] = {
        {"success with debug on", MockImageAnswer::Late, Level::Debug, false, true, 0, true},
        {"success with debug off", MockImageAnswer::Late, Level::Info, false, true, 0, false},
        {"failure", MockImageAnswer::Fail, Level::Debug, false, false, 1, false},
        {"the view disposed", MockImageAnswer::Late, Level::Debug, true, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapView view = labelled_view();
        const std::uint64_t old_bitmap = view->inner.borrow()->labels->bitmap.id();
        // Set after labelled_view(), so the first pass succeeds and there is an old bitmap for a
        // failed pass to leave in place.
        mock().set_image_answer(c.answer);
        vesk_process::set_max_level(c.level);
        // 400 px and six frames together force the pass into the next paint.
        pan_by(400, 0);
        view->inner.borrow_mut()->frame_number += 6;
        auto repaints = std::make_shared<int>(-1);
        vesk_reactive::Effect::create([view, repaints] {
            view->repaint.track();
            ++*repaints;
        });
        vesk_reactive::Runtime::run_turn();
        vesk_core::testing::capture_logger().take();
        (void)paint();
        const int before = *repaints;
        // Disposed while the pass is in flight, so its answer arrives at a view that is already
        // gone.
        if (c.dispose) dispose_map_view(*view);
        mock().deliver_held_images();
        settle();
        vesk_reactive::Runtime::run_turn();
        {
            auto inner = view->inner.borrow();
            EXPECT_FALSE(inner->label_pass_running) << "cleared whatever the outcome";
            if (c.dispose) {
                EXPECT_FALSE(inner->labels) << "a disposed view gives its bitmap back";
            } else {
                ASSERT_TRUE(inner->labels);
                // A failed pass keeps the old bitmap on screen; only a successful one replaces it,
                // which shows as a new id.
                EXPECT_EQ(inner->labels->bitmap.id() != old_bitmap, c.stored);
            }
        }
        const auto records = vesk_core::testing::records_for(kViewLogTarget);
        std::size_t warnings = 0;
        bool debug_line = false;
        for (const auto& r : records) {
            if (r.level == Level::Warn && r.message.starts_with("vesk-piece-map: labels")) {
                ++warnings;
                EXPECT_EQ(r.message, "vesk-piece-map: labels: rendering failed: mock renderer refused");
            }
            if (r.message.starts_with("vesk-piece-map: labels at frame ")) {
                debug_line = true;
                EXPECT_NE(r.message.find(": placed in 0.0 ms, painted in 0.0 ms, Stats { layers: "),
                          std::string::npos)
                    << r.message;
            }
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(debug_line, c.debug_line);
        // Failure notifies `repaint` just as success does; only disposal keeps it quiet.
        EXPECT_EQ(*repaints > before, !c.dispose);
        // The log level is set for the process, so it is put back before the next case.
        vesk_process::set_max_level(Level::Debug);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace map_view_testing
