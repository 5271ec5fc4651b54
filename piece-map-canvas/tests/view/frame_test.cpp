// One frame of the map as a whole: its command sequence in every state
// (no size, no style, loading, rotated, pins at the culling edge), what
// re-runs it, its statistics and its log line.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "paint_test_support.h"
#include "vesk/pieces/decorators/basic_pieces.h"
#include "vesk/reactive/effect.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::LonLat;
using vesk_piece_map::MapStatus;
using vesk_piece_map::Marker;
using vesk_piece_map::MarkerSpec;
using vesk_reactive::Runtime;

// All expected coordinates derive from this side: the canvas centre is at 128, and a 512 px tile
// centred there starts at 128 - 256 = -128.
constexpr double kSide = 256;
constexpr TileId kTile{2, 1, 1};
constexpr std::uint64_t kRasterImage = 77;
const char* kBackgroundOnly = R"([{"id": "bg", "type": "background", "paint": {"background-color": "#336699"}}])";

using FrameCommands = MapPaintTest;

// The marker whose anchor lies `outside` px left of the canvas, level
// with its centre.
MarkerSpec pin_left_of_canvas(const Camera& camera, double outside) {
    // The x is negative, so an `outside` of 39 asks for the world point under screen x -39, y 128.
    // The answer holds for the given camera alone, so the camera and the viewport must be set
    // before the pin is made.
    const WorldPoint world = screen_to_world(camera, ScreenPoint{-outside, kSide / 2});
    const LonLat at = vesk_piece_map::world_to_lon_lat(world.x, world.y);
    MarkerSpec spec;
    spec.label = "Paris";
    spec.lon = at.lon;
    spec.lat = at.lat;
    spec.color = {0.8, 0.1, 0.1, 1};
    return spec;
}

TEST_F(FrameCommands, EachStateOfAFrameGivesItsCommandSequence) {
    // One row of the table. `width` serves as the height too, and `kinds` has one character per
    // command, brackets included, so a position in the string is also the index into the list: in
    // "(C(CF)(G))" the G is list[7].
    struct Case {
        const char* name;
        std::function<void(const vesk_piece_map::MapState&, const MapView&)> setup;
        double width;
        const char* kinds;
        // Null where the command kinds are the whole expectation; the loop tests for that, since
        // calling an empty std::function throws.
        std::function<void(const std::vector<DrawCommand>&)> check;
        // The stats signal's count after the frame (6 before it).
        std::uint64_t bitmaps = 1;
    };
    const auto rect_of = [](const DrawCommand& c) { return std::get<vesk_spec::Image>(c).dest; };
    // The expected bitmap count tells three outcomes apart: 0 when a canvas without size resets
    // it, 6 when a frame without a style leaves the seeded value alone, and 1 when the single
    // raster is drawn.
    const Case cases[] = {
        {"no size", [](const vesk_piece_map::MapState&, const MapView&) {}, 0, "", nullptr, 0},
        {"no style", [](const vesk_piece_map::MapState&, const MapView& v) { v->inner.borrow_mut()->style.reset(); }, kSide, "(CF)",
         [](const std::vector<DrawCommand>& list) {
             const auto& fill = std::get<vesk_spec::Fill>(list[2]);
             EXPECT_EQ(fill.shape, CanvasShape(vesk_spec::Rect{0, 0, kSide, kSide}));
             EXPECT_EQ(fill.paint, Paint(vesk_core::ThemeColor::fixed(Rgba{0.93, 0.93, 0.92, 1.0})));
         },
         6},
        // The style failed: the grey box shows the struck-through map, and
        // the application's pins stay where they are.
        {"no style, failed",
         [](const vesk_piece_map::MapState& m, const MapView& v) {
             v->inner.borrow_mut()->style.reset();
             m.status.set(MapStatus::failed("style: refused"));
         },
         kSide, "(CFSSSS)", nullptr, 6},
        {"no style, a pin",
         [](const vesk_piece_map::MapState& m, const MapView& v) {
             // Without a style the pin still adds the same eleven commands, FSFFFFTTTTT, as the
             // styled case with a pin at 39 px; here they follow the grey fill inside the same
             // outer pair.
             v->inner.borrow_mut()->style.reset();
             m.add_marker(pin_left_of_canvas(current_camera(*v), 39));
         },
         kSide, "(CFFSFFFFTTTTT)", nullptr, 6},
        {"bearing 0", [](const vesk_piece_map::MapState&, const MapView&) {}, kSide, "(C(CF)(G))",
         [&](const std::vector<DrawCommand>& list) {
             // At bearing 0 the tile keeps its exact 512 px size and no transform is emitted.
             EXPECT_EQ(rect_of(list[7]), (vesk_spec::ImageRect{-128, -128, 512, 512}));
         }},
        {"loading", [](const vesk_piece_map::MapState& m, const MapView&) { m.status.set(MapStatus::loading()); }, kSide,
         "(C(CF)(G))T",
         [](const std::vector<DrawCommand>& list) {
             // The text comes after the closing bracket, so it is painted last, over the map and
             // outside the outer group.
             const auto& text = std::get<vesk_spec::Text>(list.back());
             EXPECT_EQ(text.text, "Loading");
             EXPECT_EQ(text.x, kSide / 2);
             EXPECT_EQ(text.y, kSide / 2);
             EXPECT_EQ(text.size, 13);
             EXPECT_EQ(text.color, (Rgba{0.4, 0.4, 0.4, 1.0}));
             EXPECT_EQ(text.align, vesk_spec::TextAlign::Center);
             EXPECT_EQ(text.baseline, vesk_spec::TextBaseline::Middle);
             EXPECT_EQ(text.family, std::nullopt);
             EXPECT_EQ(text.weight, 255);
         }},
        {"bearing 360", [](const vesk_piece_map::MapState& m, const MapView&) { m.bearing.set(360); }, kSide, "(C(CF)(XG))",
         [&](const std::vector<DrawCommand>& list) {
             // The X command is present although the map is not visibly turned: the choice between
             // the plain and the rotated path follows the signal's value, not the resulting angle.
             EXPECT_EQ(std::get<vesk_spec::Transform>(list[7]), vesk_spec::Transform{})
                 << "360 degrees is the identity rotation";
             // Half a pixel is added on each side: -128 - 0.5 = -128.5 and 512 + 1 = 513.
             EXPECT_EQ(rect_of(list[8]), (vesk_spec::ImageRect{-128.5, -128.5, 513, 513}))
                 << "a bearing signal other than 0 grows the tile";
         }},
        {"bearing 30", [](const vesk_piece_map::MapState& m, const MapView&) { m.bearing.set(30); }, kSide, "(C(CF)(XG))",
         [&](const std::vector<DrawCommand>& list) {
             const auto& x = std::get<vesk_spec::Transform>(list[7]);
             // The map turns against the bearing, hence the minus sign; acos(-1) is pi.
             const double theta = -30 * std::acos(-1.0) / 180;
             EXPECT_DOUBLE_EQ(x.xx, std::cos(theta));
             EXPECT_DOUBLE_EQ(x.yx, std::sin(theta));
             EXPECT_DOUBLE_EQ(x.xy, -std::sin(theta));
             // The offsets keep the canvas centre fixed. With cos 0.866 and sin -0.5, x0 is 128 -
             // 110.85 - 64 = -46.85, and the point (128, 128) maps to x = 110.85 + 64 - 46.85 =
             // 128.
             EXPECT_DOUBLE_EQ(x.x0, 128 - 128 * std::cos(theta) + 128 * std::sin(theta));
             EXPECT_DOUBLE_EQ(x.y0, 128 - 128 * std::sin(theta) - 128 * std::cos(theta));
             EXPECT_EQ(rect_of(list[8]), (vesk_spec::ImageRect{-128.5, -128.5, 513, 513}));
         }},
        {"pin 39 px outside",
         [](const vesk_piece_map::MapState& m, const MapView& v) { m.add_marker(pin_left_of_canvas(current_camera(*v), 39)); },
         kSide, "(C(CF)(G)FSFFFFTTTTT)", nullptr},
        {"pin 41 px outside",
         [](const vesk_piece_map::MapState& m, const MapView& v) { m.add_marker(pin_left_of_canvas(current_camera(*v), 41)); },
         kSide, "(C(CF)(G))", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, because some setups drop its style.
        MapView view = styled_view(kBackgroundOnly);
        add_source("s", 0, 14);
        ready("s", kTile);
        put_raster(kTile, {{"s", kTile}}, kRasterImage);
        look_at(kTile);
        set_viewport(*view, kSide, kSide);
        // Six different values, so that a count the frame wrote can be told from one it left
        // alone.
        options().stats.set(Stats{1, 2, 3, 4, 5, 6});
        // Runs after the camera and viewport are in place, since the pin cases read them, and
        // before the turn that delivers the changed signals.
        c.setup(map(), view);
        Runtime::run_turn();
        const std::vector<DrawCommand> list = paint(c.width, c.width);
        EXPECT_EQ(kinds(list), c.kinds);
        if (c.check) c.check(list);
        EXPECT_EQ(options().stats.get_untracked().bitmaps, c.bitmaps);
        // The map state outlives the view made in this iteration, so a pin, bearing or status left
        // here would change the next case's commands.
        map().markers.set({});
        map().bearing.set(0);
        map().status.set(MapStatus::ready());
    }
}

TEST_F(FrameCommands, AFrameLogsItsLineAndAnUnchangedFrameRepeatsItsCommands) {
    mock().set_image_answer(vesk_core::MockImageAnswer::Late);
    MapView view = styled_view();
    auto source = add_source("s", 0, 14);
    // The gate holds back the source's answers, so no tile can arrive between the two frames
    // compared below.
    source->gate = std::make_shared<GateState>();
    (void)vesk_core::testing::capture_logger().take();
    const std::vector<DrawCommand> first = paint();
    std::vector<std::string> frames;
    for (const std::string& line : view_logs(vesk_process::Level::Debug)) {
        if (line.starts_with("vesk-piece-map: frame ")) frames.push_back(line);
    }
    ASSERT_EQ(frames.size(), 1u);
    // The op count must equal the length of the list that paint returned, which ties the log line
    // to the commands.
    EXPECT_EQ(frames[0], fmt::format("vesk-piece-map: frame 0.0 ms (0.0 ms in buckets), {} ops, 0 blits, 0 tiles",
                                     first.size()))
        << "nothing loaded yet: no blits, no groups";
    EXPECT_EQ(paint(), first) << "the same camera and no new data";
    // A frame that repeats its commands is still counted.
    EXPECT_EQ(view->inner.borrow()->frame_number, 2u);

    (void)vesk_core::testing::capture_logger().take();
    vesk_process::set_max_level(vesk_process::Level::Info);
    (void)paint();
    // Still asks for debug lines, so a frame line written despite the Info limit would be found.
    for (const std::string& line : view_logs(vesk_process::Level::Debug)) {
        EXPECT_FALSE(line.starts_with("vesk-piece-map: frame ")) << "no line without debug logging";
    }
    // Held requests are let go and finished before the test ends.
    source->gate->release();
    settle();
}

TEST_F(FrameCommands, HugeLabelsAndAMinimumZoomOf30LeaveFramesGoingOn) {
    MapView view = styled_view(R"([
      {"id": "bg", "type": "background", "paint": {"background-color": "#336699"}},
      {"id": "names", "type": "symbol", "source": "s", "source-layer": "places",
       "layout": {"text-field": "{name}", "text-size": 1e9}}])");
    add_source("s", 0, 0);
    auto far = add_source("t", 30, 30);
    // The tile is put straight into the view's table as ready, so the label has data from the
    // first frame without a fetch.
    view->inner.borrow_mut()->tiles[TileKey{"s", TileId{0, 0, 0}}] = TileSlot::ready(render_testing::tile(
        {render_testing::layer("places", {render_testing::point(256, 256, {{"name", ExprValue(std::string("Huge"))}})})}));
    map().zoom.set(0);
    Runtime::run_turn();
    // Work that one frame starts is finished by settle, so the later frames run with its results.
    for (int i = 0; i < 3; ++i) {
        const std::vector<DrawCommand> list = paint();
        EXPECT_TRUE(render_testing::balanced(list));
        settle();
    }
    // The map is at zoom 0 and this source has tiles at zoom 30 alone, so nothing may be requested
    // from it.
    EXPECT_TRUE(far->fetched->empty());
    EXPECT_TRUE(view->inner.borrow()->labels) << "the pass finished with whatever it could place";
}

TEST_F(FrameCommands, TheMapPiecesCanvasRunsTheFrameAndFollowsRepaint) {
    MapView view = make_view();
    // A nonzero count makes the frame's reset visible.
    options().stats.set(Stats{0, 0, 0, 0, 0, 5});
    vesk_pieces::build_boxed(map_view_piece(view), root());
    Runtime::run_turn();
    // Before layout the canvas has no size: the frame only resets the count.
    EXPECT_EQ(options().stats.get_untracked().bitmaps, 0u);
    // The frame itself writes this signal; if it also depended on it, this write would run it
    // again and the 5 would become 0.
    options().stats.set(Stats{0, 0, 0, 0, 0, 5});
    Runtime::run_turn();
    EXPECT_EQ(options().stats.get_untracked().bitmaps, 5u) << "stats are not a frame input";
    // No input has changed and the canvas still has no size, so the reset to 0 can come from the
    // notification alone.
    view->repaint.notify();
    Runtime::run_turn();
    EXPECT_EQ(options().stats.get_untracked().bitmaps, 0u) << "repaint runs the canvas's frame again";
}

}  // namespace
}  // namespace map_view_testing
