// The map's gestures over the mock tree: synthetic node events go through
// the core's pump to the canvas node (the backend's GtkGestureZoom, Rotate
// and scroll controller cannot be driven here); release velocities are
// stored as the backend would store them, and frames fire at chosen times.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <nlohmann/json.hpp>

#include "view_test_support.h"
#include "vesk/core/gesture/gesture_state.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/piece_map_canvas/style/style.h"
#include "vesk/piece_map_canvas/view/gestures.h"
#include "vesk/piece_map_canvas/view/map_paint.h"

namespace map_view_testing {
namespace {

namespace event = vesk_core::event;
using vesk_core::NodeEvent;
using vesk_core::NodeId;
using vesk_piece_map::LonLat;
using vesk_piece_map::MapEvent;
using vesk_piece_map::MarkerSpec;

class MapGestures : public MapViewTest {
protected:
    void SetUp() override {
        MapViewTest::SetUp();
        map().zoom.set(3);
        view = make_view();
        built = vesk_pieces::build_boxed(map_view_piece(view), root());
        canvas = view->gesture_node;
        vesk_reactive::Runtime::run_turn();
        // Whatever the layout gave the canvas, the tests use 800 x 600.
        set_viewport(*view, 800, 600);

    }

    void send(NodeEvent e) {
        vesk_core::event_sink(canvas.packed(), std::move(e));
        vesk_reactive::Runtime::run_turn();
    }
    void drag(double x, double y, double dx, double dy, std::uint8_t phase) {
        send(NodeEvent(event::Drag{x, y, dx, dy, phase}));
    }
    void release_drag(double x, double y, double dx, double dy, double vx, double vy) {
        vesk_core::store_native_velocity(canvas, vesk_core::GestureKind::Drag, {vx, vy});
        drag(x, y, dx, dy, 2);
    }
    void tap(double x, double y) { send(NodeEvent(event::Tap{x, y})); }
    void pinch(double scale, std::uint8_t phase, double x = 400, double y = 300) {
        send(NodeEvent(event::Pinch{scale, x, y, phase}));
    }
    void rotate_degrees(double degrees, std::uint8_t phase) {
        send(NodeEvent(event::Rotate{degrees * std::numbers::pi / 180, 400, 300, phase}));
    }
    // The geographic point under a screen point now.
    LonLat under(ScreenPoint p) const {
        const WorldPoint w = screen_to_world(current_camera(*view), p);
        return vesk_piece_map::world_to_lon_lat(w.x, w.y);
    }
    std::uint64_t pin_at(ScreenPoint anchor) const {
        MarkerSpec spec;
        const LonLat at = under(anchor);
        spec.lon = at.lon;
        spec.lat = at.lat;
        return map().add_marker(spec);
    }

    MapView view;
    NodeId built;
    NodeId canvas;
};

TEST_F(MapGestures, ThePieceIsACanvasUnderAnOverlayContainerWithTheBadgeHiddenWhileEmpty) {
    EXPECT_EQ(vesk_core::tree_kind(built), "vesk.container");
    EXPECT_EQ(vesk_core::tree_kind(canvas), "vesk.canvas");
    EXPECT_EQ(vesk_core::tree_parent(canvas), built);
    EXPECT_EQ(vesk_core::tree_child_count(built), 2u);
    using vesk_core::GestureKind;
    std::vector<std::uint8_t> expected;
    for (GestureKind kind : {GestureKind::Drag, GestureKind::Pan, GestureKind::Pinch, GestureKind::Rotate,
                             GestureKind::Tap}) {
        expected.push_back(static_cast<std::uint8_t>(kind));
    }
    const vesk_core::MockWidget* widget = mock().widget(tree().native_view(canvas));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->gestures, expected) << "drag, pan, pinch, rotation, tap";
    auto live_labels = [this] {
        std::vector<std::string> texts;
        for (const auto& call : mock().calls_named("create_view")) {
            if (call.detail != "vesk.label") continue;
            if (!vesk_core::tree_contains(vesk_core::NodeId::unpack(call.other))) continue;
            if (const vesk_core::MockWidget* label = mock().widget(call.widget)) texts.push_back(label->text);
        }
        return texts;
    };
    EXPECT_TRUE(live_labels().empty()) << "no credit, no badge";
    view->attribution_entries.set({AttributionPart{"Tiles by someone", std::nullopt},
                                   AttributionPart{std::string(kProviderCredit), std::string(kProviderCopyrightPage)}});
    vesk_reactive::Runtime::run_turn();
    EXPECT_EQ(live_labels(), (std::vector<std::string>{"Tiles by someone", std::string(kProviderCredit)}));
    view->attribution_entries.set({});
    vesk_reactive::Runtime::run_turn();
    EXPECT_TRUE(live_labels().empty());
}

TEST_F(MapGestures, ADragPansByEachStepAndFlingsOnlyAboveTheMinimumSpeed) {
    const LonLat grabbed = under({400, 300});
    drag(400, 300, 0, 0, 0);
    drag(450, 330, 50, 30, 1);
    drag(500, 300, 100, 0, 1);
    release_drag(500, 300, 100, 0, 50, 0);
    frame(0);
    const WorldPoint now_at = screen_to_world(current_camera(*view), {500, 300});
    const LonLat moved = vesk_piece_map::world_to_lon_lat(now_at.x, now_at.y);
    EXPECT_NEAR(moved.lon, grabbed.lon, 1e-9) << "the grabbed point follows the finger";
    EXPECT_NEAR(moved.lat, grabbed.lat, 1e-9);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::PanFling)) << "50 px/s stops dead";
}

TEST_F(MapGestures, AFastReleaseFlingsAsIfAtFiveThousandPixelsPerSecond) {
    auto fling_travel = [&](double speed) {
        map().center.set({0, 0});
        drag(400, 300, 0, 0, 0);
        release_drag(400, 300, 0, 0, speed, 0);
        EXPECT_TRUE(has_frame_callback(*view, FrameSlot::PanFling)) << speed;
        const double start = map().center.get_untracked().lon;
        frame(now_ + 1);
        frame(now_ + 0.016);
        frame(now_ + 0.016);
        cancel_camera_motion(*view);
        return map().center.get_untracked().lon - start;
    };
    const double at_limit = fling_travel(5000);
    EXPECT_LT(at_limit, 0) << "content moving right moves the centre west";
    EXPECT_NEAR(fling_travel(8000), at_limit, 1e-9);
    EXPECT_GT(std::abs(fling_travel(1000)), 0.0);
    EXPECT_LT(std::abs(fling_travel(1000)), std::abs(at_limit));
}

TEST_F(MapGestures, PinchesZoomAboutTheFocalPointAndFlingWhenFastEnough) {
    // A scale of 0 or below counts as 0.000001 and ends at zoom 0.
    now_ = 1;
    pinch(1, 0);
    pinch(0, 1);
    pinch(-2, 2);
    frame(now_);
    EXPECT_EQ(map().zoom.get_untracked(), 0);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::ZoomFling));

    struct Case {
        double levels_per_second;
        bool flings;
    };
    for (const Case& c : {Case{0.3, false}, Case{10, true}}) {
        frame(now_ + 1);
        map().zoom.set(5);
        now_ = 10;
        const LonLat focus = under({600, 100});
        pinch(1, 0, 600, 100);
        now_ = 10.05;
        const double scale = std::exp2(c.levels_per_second * 0.05);
        pinch(scale, 1, 600, 100);
        pinch(scale, 2, 600, 100);
        EXPECT_EQ(has_frame_callback(*view, FrameSlot::ZoomFling), c.flings) << c.levels_per_second;
        EXPECT_NEAR(current_camera(*view).zoom, 5 + c.levels_per_second * 0.05, 1e-9);
        const LonLat kept = under({600, 100});
        EXPECT_NEAR(kept.lon, focus.lon, 1e-9);
        EXPECT_NEAR(kept.lat, focus.lat, 1e-9);
        if (!c.flings) continue;
        const double released = current_camera(*view).zoom;
        frame(20);  // the fling's first frame: no time has passed
        frame(20.01);
        // Limited to 6 levels per second, decayed over 10 ms.
        EXPECT_NEAR(current_camera(*view).zoom, released + 6 * std::pow(0.992, 10) * 0.01, 1e-9);
        cancel_camera_motion(*view);
    }
}

// Fingers that begin at one point have no distance to compare with: the
// scale they report is no number (0 / 0) or infinite, and the map keeps the
// zoom the pinch had reached instead of leaping to a limit.
TEST_F(MapGestures, PinchScalesWithoutARatioLeaveTheZoomWhereItIs) {
    const double unmeasured[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const double scale : unmeasured) {
        SCOPED_TRACE(scale);
        cancel_camera_motion(*view);
        map().zoom.set(5);
        frame(now_ + 1);
        now_ += 1;
        pinch(1, 0);
        pinch(2, 1);
        pinch(scale, 1);
        EXPECT_NEAR(current_camera(*view).zoom, 6, 1e-9) << "a step without a ratio";
        pinch(scale, 2);
        frame(now_ + 0.01);
        EXPECT_NEAR(map().zoom.get_untracked(), 6, 1e-9) << "a release without a ratio";
        pinch(scale, 1, 600, 100);
        frame(now_ + 0.02);
        EXPECT_NEAR(map().zoom.get_untracked(), 6, 1e-9) << "a lone step, as of the wheel";
    }
}

// A zooming wheel reaches the map as lone pinch steps (no begin or end):
// they add up about the pointer, from wherever the camera is, and never
// fling.
TEST_F(MapGestures, LonePinchStepsOfTheWheelAddUpAboutThePointer) {
    map().zoom.set(5);
    frame(now_ + 1);
    const LonLat focus = under({600, 100});
    for (int notch = 0; notch < 2; ++notch) pinch(std::sqrt(2.0), 1, 600, 100);
    EXPECT_NEAR(current_camera(*view).zoom, 6, 1e-9);
    const LonLat kept = under({600, 100});
    EXPECT_NEAR(kept.lon, focus.lon, 1e-9);
    EXPECT_NEAR(kept.lat, focus.lat, 1e-9);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::ZoomFling));
    pinch(1 / std::sqrt(2.0), 1, 600, 100);
    EXPECT_NEAR(current_camera(*view).zoom, 5.5, 1e-9);
}

// A notch of the wheel while the map flies (to the box the application
// framed, or in from a double tap) takes the map from where the flight has
// it; the flight does not carry on over it.
TEST_F(MapGestures, AWheelNotchDuringAFlightStopsItAndKeepsItsZoom) {
    map().zoom.set(5);
    frame(now_ + 1);
    map().fit_bounds(100, -10, 120, 10, 0);
    vesk_reactive::Runtime::run_turn();
    ASSERT_TRUE(has_frame_callback(*view, FrameSlot::CameraFlight));
    frame(now_ + 0.1);
    frame(now_ + 0.3);
    const Camera flown = current_camera(*view);
    const LonLat focus = under({600, 100});
    pinch(std::sqrt(2.0), 1, 600, 100);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
    frames(now_ + 0.1, now_ + 1.5, 0.1);
    EXPECT_NEAR(map().zoom.get_untracked(), flown.zoom + 0.5, 1e-9);
    const LonLat kept = under({600, 100});
    EXPECT_NEAR(kept.lon, focus.lon, 1e-9);
    EXPECT_NEAR(kept.lat, focus.lat, 1e-9);
    EXPECT_FALSE(frame_asked());
}

// The application may write the camera signals with values beyond their
// limits; the map shows them normalized, and gestures and taps act on what
// it shows, not on the raw values.
TEST_F(MapGestures, CameraSignalsWrittenOutOfRangeActAsTheMapShowsThem) {
    map().center.set({190, 89});
    map().zoom.set(30);
    map().bearing.set(370);
    frame(1);
    const Camera shown = frame_camera(map().center.get_untracked(), 30, 370, 800, 600);
    EXPECT_EQ(current_camera(*view), shown);

    // A pin drawn 100 px right of the centre answers a tap on its head.
    const WorldPoint w = screen_to_world(shown, {500, 300});
    const LonLat at = vesk_piece_map::world_to_lon_lat(w.x, w.y);
    MarkerSpec spec;
    spec.lon = at.lon;
    spec.lat = at.lat;
    const std::uint64_t pin = map().add_marker(spec);
    frame(2);
    tap(500, 300 - 18);
    for (double t : {0.0, 0.1, 0.2, 0.3, 0.35}) frame(3 + t);
    const std::optional<MapEvent> e = map().event.get_untracked();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MapEvent::Kind::MarkerTapped);
    EXPECT_EQ(e->marker_id, pin);

    // A pinch to half the size zooms out one level from what is shown.
    frame(5);
    now_ = 6;
    pinch(1, 0);
    pinch(0.5, 1);
    EXPECT_NEAR(current_camera(*view).zoom, 21, 1e-9);
}

TEST_F(MapGestures, RotationsUnlockAtFourDegreesAndSnapNorthWithinFive) {
    map().bearing.set(0);
    rotate_degrees(0, 0);
    rotate_degrees(3, 1);
    frame(0);
    EXPECT_EQ(map().bearing.get_untracked(), 0) << "3 degrees stay locked";
    rotate_degrees(-8, 1);
    EXPECT_NEAR(current_camera(*view).bearing, 4, 1e-9) << "the turn starts from zero at the threshold";
    rotate_degrees(-8, 2);
    EXPECT_TRUE(has_frame_callback(*view, FrameSlot::CameraFlight)) << "4 degrees fly back to north";
    frames(1, 1.5, 0.25);
    frame(1.6);
    EXPECT_EQ(map().bearing.get_untracked(), 0);

    rotate_degrees(0, 0);
    rotate_degrees(30, 1);
    rotate_degrees(30, 2);
    frame(2);
    EXPECT_NEAR(map().bearing.get_untracked(), -26, 1e-9);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::CameraFlight));
}

// Two fingers run the pinch, the rotation and the drag together, and the
// rotation ends with them even when it never turned: on a map facing north
// that end must not stop the fling the pinch or the drag has just begun.
TEST_F(MapGestures, ARotationEndingFacingNorthLeavesTheFlingsOfItsTouchGoing) {
    struct Case {
        const char* name;
        FrameSlot fling;
    };
    const Case cases[] = {{"pinch", FrameSlot::ZoomFling}, {"drag", FrameSlot::PanFling}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancel_camera_motion(*view);
        map().bearing.set(0);
        map().center.set({0, 0});
        map().zoom.set(5);
        frame(now_ + 1);
        now_ += 1;
        rotate_degrees(0, 0);
        if (c.fling == FrameSlot::ZoomFling) {
            pinch(1, 0);
            now_ += 0.05;
            pinch(2, 1);
            pinch(2, 2);
        } else {
            drag(400, 300, 0, 0, 0);
            release_drag(400, 300, 0, 0, 3000, 0);
        }
        ASSERT_TRUE(has_frame_callback(*view, c.fling));
        rotate_degrees(2, 2);
        EXPECT_TRUE(has_frame_callback(*view, c.fling)) << "the fling goes on";
        const Camera released = current_camera(*view);
        frame(now_ + 0.5);
        frame(now_ + 0.016);
        EXPECT_NE(current_camera(*view), released) << "and moves the map";
        EXPECT_EQ(map().bearing.get_untracked(), 0);
    }
}

TEST_F(MapGestures, TwoNearTapsZoomInByOneRoundedLevelAndWriteNoEvent) {
    map().zoom.set(3.6);
    frame(0);
    const LonLat target = under({420, 310});
    tap(400, 300);
    frame(0.1);
    tap(420, 310);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::TapTimer));
    frames(0.2, 0.5, 0.15);
    frame(0.6);
    EXPECT_EQ(map().zoom.get_untracked(), 5) << "round(3.6 + 1)";
    const LonLat kept = under({420, 310});
    EXPECT_NEAR(kept.lon, target.lon, 1e-9);
    EXPECT_NEAR(kept.lat, target.lat, 1e-9);
    EXPECT_EQ(map().event.get_untracked(), std::nullopt);
}

// A click on screen reaches the map as a drag that begins at the press and
// ends at the release, and a tap; the second click of a double click thus
// begins a drag near the first tap, which must stay the first of a double
// tap unless that press moves on into a tap-then-drag zoom.
TEST_F(MapGestures, ADoubleClickZoomsInThoughEachPressBeginsADrag) {
    struct Case {
        const char* name;
        double wander;         // how far the second press moves, in px
        bool tap_before_end;   // the tap reaches the map before the drag's end
    };
    const Case cases[] = {
        {"still, drag end first", 0, false},
        {"still, tap first", 0, true},
        {"wandering 4 px", 4, false},
    };
    double start = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map().zoom.set(3.6);
        map().event.set(std::nullopt);
        start = now_ + 10;
        frame(start);
        // The zoom keeps the point under the second click.
        const ScreenPoint second{400 + c.wander, 300};
        const LonLat target = under(second);
        const auto click = [&](double at, double wander) {
            now_ = at;
            drag(400, 300, 0, 0, 0);
            if (wander != 0) drag(400 + wander, 300, wander, 0, 1);
            if (c.tap_before_end) tap(400 + wander, 300);
            drag(400 + wander, 300, wander, 0, 2);
            if (!c.tap_before_end) tap(400 + wander, 300);
        };
        click(start + 0.02, 0);
        frame(start + 0.1);
        click(start + 0.15, c.wander);
        frames(start + 0.2, start + 0.8, 0.1);
        EXPECT_EQ(map().zoom.get_untracked(), 5) << "round(3.6 + 1)";
        const LonLat kept = under(second);
        EXPECT_NEAR(kept.lon, target.lon, 1e-9);
        EXPECT_NEAR(kept.lat, target.lat, 1e-9);
        EXPECT_EQ(map().event.get_untracked(), std::nullopt) << "no single tap resolved";
    }
}

// A press held near a fresh tap leaves that tap unresolved while it waits,
// and a later press far from it (or after the window) starts no double tap.
TEST_F(MapGestures, ASecondPressHeldStillResolvesNoTapAndArmsNoLaterOne) {
    frame(0);
    drag(400, 300, 0, 0, 0);
    drag(400, 300, 0, 0, 2);
    tap(400, 300);
    now_ = 0.1;
    drag(400, 300, 0, 0, 0);
    frames(0.1, 1, 0.1);
    EXPECT_EQ(map().event.get_untracked(), std::nullopt) << "the first tap waits while the second press is held";
    drag(400, 300, 0, 0, 2);  // a long press: no tap follows its release
    now_ = 2;
    drag(405, 300, 0, 0, 0);
    drag(405, 300, 0, 0, 2);
    tap(405, 300);
    frames(2, 2.5, 0.1);
    EXPECT_EQ(map().zoom.get_untracked(), 3) << "a tap seconds later is a tap of its own";
    const std::optional<MapEvent> e = map().event.get_untracked();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MapEvent::Kind::Tapped);
}

TEST_F(MapGestures, TapsFartherApartResolveAloneAndOnlyTheLastOne) {
    frame(0);
    tap(400, 300);
    frame(0.1);
    tap(440, 300);
    frames(0.2, 0.5, 0.1);
    const std::optional<MapEvent> e = map().event.get_untracked();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MapEvent::Kind::Tapped);
    EXPECT_EQ(e->x, 440);
    EXPECT_EQ(map().zoom.get_untracked(), 3);
}

TEST_F(MapGestures, PinsAreHitByHeadOrStemTopmostFirst) {
    const ScreenPoint anchor{400, 300};
    const std::uint64_t lower = pin_at(anchor);
    const std::uint64_t upper = pin_at(anchor);
    struct Case {
        double dx, dy;
        std::optional<std::uint64_t> hit;
    };
    const Case cases[] = {
        {-8, -3, upper},        // stem
        {-12, -3, std::nullopt},  // beside the stem, outside the head
        {0, 8, upper},          // the stem band reaches past the anchor
        {0, -18, upper},        // head centre
        {14, -18, upper},       // head edge
        {0, 10, std::nullopt},
    };
    double t = 0;
    for (const Case& c : cases) {
        frame(t += 1);
        tap(anchor.x + c.dx, anchor.y + c.dy);
        for (double at : {0.0, 0.1, 0.2, 0.3, 0.35}) frame(t + at);
        const std::optional<MapEvent> e = map().event.get_untracked();
        ASSERT_TRUE(e.has_value());
        if (c.hit) {
            EXPECT_EQ(e->kind, MapEvent::Kind::MarkerTapped) << c.dx << ", " << c.dy;
            EXPECT_EQ(e->marker_id, *c.hit);
        } else {
            EXPECT_EQ(e->kind, MapEvent::Kind::Tapped) << c.dx << ", " << c.dy;
        }
        EXPECT_TRUE(options().tapped_features.get_untracked().empty());
    }
    (void)lower;
}

// A click that wanders a few pixels quickly is a tap and, released fast
// enough, also flings the map. The tap resolves 0.3 s later, with the map
// moved on by then: it still answers for what was under the pointer when
// the click was made, the pin there or the feature drawn there.
TEST_F(MapGestures, AClickThatFlingsTheMapResolvesWhereItWasMade) {
    auto style = parse_style(nlohmann::json::parse(R"({"version": 8, "sources": {"s": {"type": "vector", "tiles": []}},
        "layers": [{"id": "dots", "type": "circle", "source": "s", "source-layer": "p"}]})"));
    ASSERT_TRUE(style);
    view->inner.borrow_mut()->style = std::make_shared<const Style>(std::move(style).value());
    TileFeature dot;
    dot.points = {{200, 282}};
    dot.part_starts = {0};
    dot.geometry_type = 1;
    auto tile = std::make_shared<const DecodedTile>(std::vector<TileLayer>{TileLayer{"p", {dot}, 2, 1024}},
                                                    TileId{3, 4, 3});
    // The last frame's group with the dot where the camera `c` shows it:
    // on the copy of the world nearest the camera's centre.
    WorldPoint dot_world;
    const auto group_for = [&](const Camera& c) {
        const ScreenPoint at =
            world_to_screen(c, {dot_world.x + shift_to_nearest_copy(c, dot_world.x), dot_world.y});
        const double x = at.x - 200;
        const double y = at.y - 282;
        return TileGroup{"s", {{x, y, 1024, 1024}}, tile, x, y, 1024, 1024};
    };
    const std::uint64_t pin = pin_at({400, 300});

    struct Case {
        const char* name;
        double center_lon;
        ScreenPoint press;     // the pin's head, or the dot
        bool tap_before_end;   // the tap reaches the map before the drag's end
        bool on_pin;
    };
    const Case cases[] = {
        {"on a pin, tap first", 0, {400, 282}, true, true},
        {"on a pin, drag end first", 0, {400, 282}, false, true},
        {"on a feature", 0, {200, 282}, true, false},
        {"on a feature, the fling crossing the antimeridian", -179.5, {200, 282}, true, false},
    };
    double t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map().center.set({c.center_lon, 0});
        map().event.set(std::nullopt);
        frame(t += 10);
        dot_world = screen_to_world(current_camera(*view), {200, 282});
        view->inner.borrow_mut()->tile_groups = {group_for(current_camera(*view))};
        const LonLat clicked = under(c.press);
        const ScreenPoint release{c.press.x + 4, c.press.y};
        now_ = t + 0.01;
        drag(c.press.x, c.press.y, 0, 0, 0);
        now_ = t + 0.03;
        drag(release.x, release.y, 4, 0, 1);
        if (c.tap_before_end) tap(release.x, release.y);
        release_drag(release.x, release.y, 4, 0, 400, 0);
        if (!c.tap_before_end) tap(release.x, release.y);
        for (double at = 0.05; at < 0.4; at += 0.05) {
            frame(t + at);
            view->inner.borrow_mut()->tile_groups = {group_for(current_camera(*view))};
        }
        if (c.center_lon < -179) {
            ASSERT_GT(map().center.get_untracked().lon, 170) << "the centre crossed the antimeridian";
        }
        const LonLat now_under = under(release);
        ASSERT_GT(std::abs(now_under.lon - clicked.lon), 1) << "the fling moved the map on";
        const std::optional<MapEvent> e = map().event.get_untracked();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->kind, c.on_pin ? MapEvent::Kind::MarkerTapped : MapEvent::Kind::Tapped);
        if (c.on_pin) {
            EXPECT_EQ(e->marker_id, pin);
        }
        EXPECT_EQ(e->x, release.x);
        EXPECT_NEAR(e->lon, clicked.lon, 1e-9) << "the point the click was on";
        EXPECT_NEAR(e->lat, clicked.lat, 1e-9);
        const std::vector<FeatureHit> hits = options().tapped_features.get_untracked();
        if (c.on_pin) {
            EXPECT_TRUE(hits.empty());
        } else {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].layer, "dots");
        }
    }
}

TEST_F(MapGestures, APinAnswersATapOnEveryCopyOfTheWorld) {
    // At zoom 0 the world is 512 px wide and the 800 px canvas shows it
    // twice over: the pin at x 100 shows again at 612.
    map().zoom.set(0);
    frame(1);
    const std::uint64_t pin = pin_at({100, 300});
    frame(2);
    tap(100 + 512, 300 - 18);
    for (double at : {0.0, 0.1, 0.2, 0.3, 0.35}) frame(3 + at);
    const std::optional<MapEvent> e = map().event.get_untracked();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, MapEvent::Kind::MarkerTapped);
    EXPECT_EQ(e->marker_id, pin);
}

TEST_F(MapGestures, ADragSoonAfterATapZoomsAboutTheTappedPointEvenWithPanOff) {
    for (bool pan : {true, false}) {
        map().interactions.set({pan, true, true});
        map().zoom.set(3);
        frame(now_ + 1);
        const double start = now_;
        const LonLat tapped = under({300, 200});
        tap(300, 200);
        for (double at : {0.0, 0.1, 0.2, 0.3, 0.35}) frame(start + at);
        ASSERT_TRUE(map().event.get_untracked().has_value()) << "the tap itself was resolved at 0.3 s";
        now_ = start + 0.4;
        drag(310, 200, 0, 0, 0);
        drag(310, 80, 0, -120, 1);
        drag(310, -40, 0, -240, 2);
        frame(start + 0.5);
        EXPECT_NEAR(map().zoom.get_untracked(), 5, 1e-12) << "240 px up is two levels";
        const LonLat kept = under({300, 200});
        EXPECT_NEAR(kept.lon, tapped.lon, 1e-9);
        EXPECT_NEAR(kept.lat, tapped.lat, 1e-9);
    }
}

TEST_F(MapGestures, DisabledGesturesDoNothing) {
    map().interactions.set({false, false, false});
    frame(0);
    const Camera before = current_camera(*view);
    drag(400, 300, 0, 0, 0);
    drag(500, 300, 100, 0, 1);
    release_drag(500, 300, 100, 0, 3000, 0);
    send(NodeEvent(event::Pan{40, 40, 0, 0, 0}));
    send(NodeEvent(event::Pan{40, 40, 0, 0, 2}));
    pinch(1, 0);
    pinch(4, 2);
    rotate_degrees(0, 0);
    rotate_degrees(45, 2);
    frame(0.1);
    EXPECT_EQ(current_camera(*view), before);
    EXPECT_FALSE(has_frame_callback(*view, FrameSlot::PanFling));

    map().interactions.set({true, true, true});
    send(NodeEvent(event::Pan{40, -20, 0, 0, 0}));
    send(NodeEvent(event::Pan{10, 0, 0, 0, 1}));
    frame(0.2);
    EXPECT_NE(map().center.get_untracked(), (LonLat{before.lon, before.lat})) << "two-finger pans move the map";
}

}  // namespace
}  // namespace map_view_testing
