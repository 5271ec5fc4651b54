// The view's camera: one commit per frame, camera requests applied once per
// seq, flights over chosen frame times, and the cleanup stopping them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "view_test_support.h"
#include "vesk/piece_map_canvas/camera/camera_animation.h"
#include "vesk/piece_map_canvas/view/gestures.h"
#include "vesk/piece_map_canvas/view/map_paint.h"
#include "vesk/reactive/effect.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::CameraRequest;
using vesk_piece_map::CenterOn;
using vesk_piece_map::LonLat;
using vesk_reactive::Effect;
using vesk_reactive::Runtime;

using ViewCamera = MapViewTest;

// How many turns in which the signal notified.
template <typename T>
std::shared_ptr<int> count_writes(const vesk_reactive::Signal<T>& signal) {
    auto runs = std::make_shared<int>(-1);
    Effect::create([signal, runs] {
        signal.get();
        ++*runs;
    });
    return runs;
}

// A pinch let go at `start` after rising half a level in 50 ms, about
// (600, 100): a zoom fling of 10 levels a second.
void release_zoom_at_ten_levels_a_second(const MapView& view, double start) {
    view->inner.borrow_mut()->gestures.pinch.focal = {600, 100};
    view->inner.borrow_mut()->gestures.pinch.tracker.push(start - 0.05, 5, 0);
    start_zoom_fling(view, 5.5, start);
}

TEST_F(ViewCamera, CameraChangesBetweenFramesCostOneCommitOfTheLastCamera) {
    MapView view = make_view();
    auto centers = count_writes(map().center);
    auto zooms = count_writes(map().zoom);
    auto bearings = count_writes(map().bearing);
    for (int i = 1; i <= 10; ++i) set_camera(view, camera_at(i, i, 4, 0, 800, 600));
    Runtime::run_turn();
    EXPECT_EQ(*centers, 0) << "nothing is written before the frame";
    EXPECT_EQ(current_camera(*view).lon, 10) << "the pending camera is the current one";
    frame(0);
    EXPECT_EQ(map().center.get_untracked(), (LonLat{10, 10}));
    EXPECT_EQ(map().zoom.get_untracked(), 4);
    EXPECT_EQ(*centers, 1);
    EXPECT_EQ(*zooms, 1);
    EXPECT_EQ(*bearings, 0) << "an unchanged bearing is not written";
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraCommit));

    set_camera(view, camera_at(10, 10, 4, 30, 800, 600));
    frame(0.1);
    EXPECT_EQ(*bearings, 1);
    EXPECT_EQ(map().bearing.get_untracked(), 30);
}

TEST_F(ViewCamera, ARequestIsAppliedOncePerSeqAndNotWhenPostedBeforeTheView) {
    map().fit_bounds(-10, -10, 10, 10, 0);
    MapView view = make_view();
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight)) << "posted before the view: not applied";

    map().camera_request.set(map().camera_request.get_untracked());
    Runtime::run_turn();
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight)) << "the same seq again";

    map().fit_bounds(-10, -10, 10, 10, 0);
    Runtime::run_turn();
    EXPECT_TRUE(has_frame_callback(*view, FrameSlot::CameraFlight));
    frames(0, 1.0, 0.5);
    frame(1.1);
    const Camera expected = fit_bounds_camera(-10, -10, 10, 10, 800, 600, 0);
    EXPECT_NEAR(map().zoom.get_untracked(), expected.zoom, 1e-12);
    EXPECT_NEAR(map().center.get_untracked().lon, 0, 1e-9);

    // A centre-on request written by the application keeps the bearing it
    // does not name, and with duration 0 jumps at the next frame.
    map().bearing.set(12);
    map().camera_request.set(CameraRequest{CenterOn{20, 30, 7, std::nullopt}, 0, 10});
    Runtime::run_turn();
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
    frame(2);
    EXPECT_EQ(map().center.get_untracked(), (LonLat{20, 30}));
    EXPECT_EQ(map().zoom.get_untracked(), 7);
    EXPECT_EQ(map().bearing.get_untracked(), 12);
}

// An application framing its places as the screen opens posts the fit
// before the map's first layout; the map must come up framing them at its
// real size, not at the zoom that fits them into one pixel.
TEST_F(ViewCamera, AFitPostedBeforeTheViewHasASizeFramesAtTheFirstPaintedSize) {
    struct Case {
        const char* name;
        bool painted_empty;  // a paint at 0 x 0 came first
        bool center_after;   // a centre-on request follows the fit
    };
    const Case cases[] = {
        {"never painted", false, false},
        {"painted at 0 x 0", true, false},
        {"a later centre-on replaces the held fit", false, true},
    };
    std::uint64_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        MapView view = vesk_reactive::with_owner(scope, [&] {
            return create_map_view_state(kEmptyStyle, options(), root());
        });
        view->clock = [this] { return now_; };
        Runtime::run_turn();
        std::vector<DrawCommand> list;
        if (c.painted_empty) paint_map(view, list, 0, 0);
        // Paris, about 11 km across.
        map().camera_request.set(CameraRequest{vesk_piece_map::FitBounds{0, 2.25, 48.81, 2.42, 48.90}, 1.0, ++seq});
        if (c.center_after) map().camera_request.set(CameraRequest{CenterOn{20, 30, 7, std::nullopt}, 0, ++seq});
        Runtime::run_turn();
        paint_map(view, list, 800, 600);
        frames(now_ + 0.1, now_ + 2.0, 0.25);
        if (c.center_after) {
            EXPECT_EQ(map().center.get_untracked(), (LonLat{20, 30}));
            EXPECT_EQ(map().zoom.get_untracked(), 7);
        } else {
            const Camera expected = fit_bounds_camera(2.25, 48.81, 2.42, 48.90, 800, 600, 0);
            EXPECT_GT(expected.zoom, 10);
            EXPECT_NEAR(map().zoom.get_untracked(), expected.zoom, 1e-9);
            EXPECT_NEAR(map().center.get_untracked().lon, expected.lon, 1e-9);
            EXPECT_NEAR(map().center.get_untracked().lat, expected.lat, 1e-9);
        }
        vesk_reactive::Owner::dispose(scope);
        frames(now_ + 0.1, now_ + 0.3, 0.1);
    }
}

TEST_F(ViewCamera, AFlightCrossesTheAntimeridianEasedAndEndsOnTheExactTarget) {
    map().center.set({170, 10});
    map().zoom.set(4);
    MapView view = make_view();
    const Camera target = camera_at(-170, 10, 4, 0, 800, 600);
    animate_camera_to(view, target, 1.0);
    std::vector<double> lons;
    for (double t : {0.0, 0.5, 1.0}) {
        frame(t);
        lons.push_back(current_camera(*view).lon);
    }
    EXPECT_NEAR(lons[0], 170, 1e-9);
    EXPECT_NEAR(std::abs(lons[1]), 180, 1e-9) << "halfway lies on the antimeridian, not at 0";
    EXPECT_EQ(current_camera(*view), target);
    frame(1.1);
    EXPECT_EQ(map().center.get_untracked(), (LonLat{-170, 10}));
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
}

// A flight and a zoom fling move the camera every frame, and every frame
// shows it: the signals the map is drawn from take each frame's camera in
// that frame, not only every second one.
TEST_F(ViewCamera, AnimationsWriteTheCameraOfEachFrameInThatFrame) {
    struct Case {
        const char* name;
        FrameSlot slot;
    };
    const Case cases[] = {{"flight", FrameSlot::CameraFlight}, {"zoom fling", FrameSlot::ZoomFling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        MapView view = vesk_reactive::with_owner(scope, [&] { return make_view(); });
        map().center.set({0, 0});
        map().zoom.set(5);
        Runtime::run_turn();
        const double start = now_ + 1;
        if (c.slot == FrameSlot::CameraFlight) {
            animate_camera_to(view, camera_at(40, 40, 8, 0, 800, 600), 1.0);
        } else {
            release_zoom_at_ten_levels_a_second(view, start);
        }
        ASSERT_TRUE(has_frame_callback(*view, c.slot));
        auto centers = count_writes(map().center);
        auto zooms = count_writes(map().zoom);
        frame(start);  // no time has passed on the first frame
        const int before = *zooms;
        for (int n = 1; n < 30; ++n) {
            frame(start + n / 60.0);
            EXPECT_EQ(*zooms, before + n) << "frame " << n;
            EXPECT_EQ(*centers, before + n) << "frame " << n;
            const Camera shown = current_camera(*view);
            EXPECT_EQ(map().zoom.get_untracked(), shown.zoom) << "frame " << n << " shows its own camera";
            EXPECT_EQ(map().center.get_untracked(), (LonLat{shown.lon, shown.lat}));
        }
        EXPECT_NE(map().zoom.get_untracked(), 5) << "the map moved";
        vesk_reactive::Owner::dispose(scope);
        frames(now_ + 0.1, now_ + 0.3, 0.1);
    }
}

// The application moves the camera itself (its zoom buttons call zoom_by,
// which changes the zoom at once) while the map flies or flings: the
// motion's next frame must not put its own camera back over that write.
TEST_F(ViewCamera, AnApplicationsCameraWriteDuringAMotionEndsItAndIsKept) {
    struct Case {
        const char* name;
        FrameSlot slot;
        void (*write)(const MapState&);
    };
    const Case cases[] = {
        {"zoom_by during a flight", FrameSlot::CameraFlight, [](const MapState& m) { m.zoom_by(1); }},
        {"centre during a flight", FrameSlot::CameraFlight, [](const MapState& m) { m.center.set({-60, -20}); }},
        {"bearing during a flight", FrameSlot::CameraFlight, [](const MapState& m) { m.bearing.set(45); }},
        {"zoom_by during a zoom fling", FrameSlot::ZoomFling, [](const MapState& m) { m.zoom_by(1); }},
        {"centre during a zoom fling", FrameSlot::ZoomFling, [](const MapState& m) { m.center.set({-60, -20}); }},
        {"centre during a pan fling", FrameSlot::PanFling, [](const MapState& m) { m.center.set({-60, -20}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
        MapView view = vesk_reactive::with_owner(scope, [&] { return make_view(); });
        map().center.set({0, 0});
        map().zoom.set(5);
        map().bearing.set(0);
        Runtime::run_turn();
        const double start = now_ + 1;
        if (c.slot == FrameSlot::CameraFlight) {
            map().fit_bounds(-130, -40, 155, 65, 24);
            Runtime::run_turn();
        } else if (c.slot == FrameSlot::ZoomFling) {
            release_zoom_at_ten_levels_a_second(view, start);
        } else {
            start_pan_fling(view, 3000, 0);
        }
        ASSERT_TRUE(has_frame_callback(*view, c.slot));
        frames(start, start + 0.2, 1 / 60.0);
        ASSERT_TRUE(has_frame_callback(*view, c.slot)) << "still moving when the application writes";
        c.write(map());
        Runtime::run_turn();
        const LonLat center = map().center.get_untracked();
        const double zoom = map().zoom.get_untracked();
        const double bearing = map().bearing.get_untracked();
        frames(start + 0.25, start + 2, 1 / 60.0);
        EXPECT_EQ(map().center.get_untracked(), center);
        EXPECT_EQ(map().zoom.get_untracked(), zoom);
        EXPECT_EQ(map().bearing.get_untracked(), bearing);
        EXPECT_FALSE(has_frame_callback(*view, c.slot));
        EXPECT_FALSE(frame_asked()) << "nothing keeps asking for frames";
        vesk_reactive::Owner::dispose(scope);
        frames(now_ + 0.1, now_ + 0.3, 0.1);
    }
}

// The writes that come before a motion are where it starts from, not a
// write that stops it, even a zoom that is no number; and a request after
// a stopped flight flies again.
TEST_F(ViewCamera, AFlightStartsFromTheApplicationsEarlierWritesAndANewRequestFliesAgain) {
    MapView view = make_view();
    const Camera world = fit_bounds_camera(-130, -40, 155, 65, 800, 600, 24);
    map().zoom.set(std::numeric_limits<double>::quiet_NaN());
    map().center.set({30, 30});
    map().fit_bounds(-130, -40, 155, 65, 24);
    Runtime::run_turn();
    frames(0, 1.2, 1 / 60.0);
    EXPECT_EQ(current_camera(*view), world) << "the flight ends exactly on its target";

    map().zoom.set(9);
    map().fit_bounds(-10, -10, 10, 10, 0);
    Runtime::run_turn();
    frames(2, 2.3, 1 / 60.0);
    map().zoom_by(1);
    Runtime::run_turn();
    frames(2.35, 2.5, 1 / 60.0);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
    map().fit_bounds(-130, -40, 155, 65, 24);
    Runtime::run_turn();
    EXPECT_TRUE(has_frame_callback(*view, FrameSlot::CameraFlight));
    frames(3, 4.2, 1 / 60.0);
    EXPECT_EQ(current_camera(*view), world);
    EXPECT_FALSE(frame_asked());
}

TEST_F(ViewCamera, NoFlightForAZeroDurationOrAnEqualCamera) {
    MapView view = make_view();
    const Camera here = current_camera(*view);
    Camera resized = here;
    resized.width = 100;
    for (const auto& [target, duration] : {std::pair{here, 1.0}, std::pair{resized, 1.0},
                                           std::pair{camera_at(5, 5, 5, 0, 800, 600), 0.0},
                                           std::pair{camera_at(5, 5, 5, 0, 800, 600), -1.0}}) {
        const LonLat before = map().center.get_untracked();
        animate_camera_to(view, target, duration);
        EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
        EXPECT_EQ(map().center.get_untracked(), before) << "nothing moves before the frame";
        frame(now_ + 0.1);
    }
    EXPECT_EQ(map().center.get_untracked(), (LonLat{5, 5}));
}

// A request whose duration has no end (an application dividing a distance
// by a speed of 0) still brings the map to its target, and leaves no flight
// asking for frames.
TEST_F(ViewCamera, ARequestOfEndlessOrUnreadableDurationJumpsToItsTarget) {
    MapView view = make_view();
    const double durations[] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    std::uint64_t seq = 0;
    double lon = 0;
    for (const double duration : durations) {
        SCOPED_TRACE(duration);
        lon += 20;
        map().camera_request.set(CameraRequest{CenterOn{lon, 10, 6, std::nullopt}, duration, ++seq});
        Runtime::run_turn();
        frames(now_ + 0.1, now_ + 5, 0.5);
        EXPECT_EQ(map().center.get_untracked(), (LonLat{lon, 10}));
        EXPECT_EQ(map().zoom.get_untracked(), 6);
        EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
        EXPECT_FALSE(frame_asked());
    }
}

TEST_F(ViewCamera, DisposingDuringAFlightStopsItAndNoLaterFrameWritesASignal) {
    const vesk_reactive::OwnerKey scope = vesk_reactive::Owner::create();
    MapView view = vesk_reactive::with_owner(scope, [&] { return make_view(); });
    animate_camera_to(view, camera_at(40, 40, 8, 90, 800, 600), 1.0);
    frame(0);
    frame(0.5);
    frame(0.6);
    auto centers = count_writes(map().center);
    auto zooms = count_writes(map().zoom);
    auto bearings = count_writes(map().bearing);
    vesk_reactive::Owner::dispose(scope);
    EXPECT_FALSE(view->alive);
    for (FrameSlot slot : {FrameSlot::CameraFlight, FrameSlot::CameraCommit, FrameSlot::PanFling}) {
        EXPECT_FALSE(has_frame_callback(*view, slot));
    }
    frames(0.7, 2.0, 0.1);
    EXPECT_EQ(*centers, 0);
    EXPECT_EQ(*zooms, 0);
    EXPECT_EQ(*bearings, 0);
    EXPECT_FALSE(frame_asked());
}

}  // namespace
}  // namespace map_view_testing
