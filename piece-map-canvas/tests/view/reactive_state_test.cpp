// The map's signals as the operations use them: which signals each
// operation writes and in what order, which reads of the frame are
// tracked, and the order in which the records create their signals.
//
// Writes are observed by one effect per signal. While a row runs, the turn
// scheduler runs each turn at once, so an operation called outside any
// effect shows its writes one by one in the order it makes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paint_test_support.h"
#include "vesk/piece_map_canvas/view/gestures.h"
#include "vesk/piece_map_canvas/view/map_loading.h"
#include "vesk/reactive/effect.h"

namespace map_view_testing {
namespace {

using vesk_piece_map::LonLat;
using vesk_piece_map::MapStatus;
using vesk_piece_map::MarkerSpec;
using vesk_reactive::Effect;
using vesk_reactive::Runtime;
using Names = std::vector<std::string>;

// Watching and recording meet in log_: the effects made by watch append signal names to it, and
// writes_of empties it, runs one action and hands back what was appended. A test has to call
// watch_all before writes_of, or there are no effects and each action seems to write nothing.
class ReactiveState : public MapPaintTest {
protected:
    // Makes an effect that subscribes to a signal by reading it through `read`. The value is
    // dropped, so the log tells that a signal notified, not what it held.
    template <typename Read>
    void watch(std::string name, Read read) {
        // The flag sits behind a pointer because the effect's lambda is not mutable, and so that
        // copies of the closure share one flag. An effect's first run comes from its creation, not
        // from a write, and must leave no entry in the log.
        auto first = std::make_shared<bool>(true);
        Effect::create([name, read, first, log = log_] {
            read();
            if (std::exchange(*first, false)) return;
            log->push_back(name);
        });
    }
    // Each lambda copies the whole record and reads the copy, which works as long as a copied
    // signal still refers to the same state. The closing turn lets effects that have yet to run
    // spend their first, unlogged run here. Left until later, that run would swallow the first
    // real write.
    void watch_all(const MapView& view) {
        const vesk_piece_map::MapState& m = map();
        const MapViewOptions& o = options();
        watch("center", [m] { m.center.get(); });
        watch("zoom", [m] { m.zoom.get(); });
        watch("status", [m] { m.status.get(); });
        watch("attribution", [m] { m.attribution.get(); });
        watch("bearing", [m] { m.bearing.get(); });
        watch("markers", [m] { m.markers.get(); });
        watch("shapes", [m] { m.shapes.get(); });
        watch("interactions", [m] { m.interactions.get(); });
        watch("event", [m] { m.event.get(); });
        watch("camera_request", [m] { m.camera_request.get(); });
        watch("next_marker_id", [m] { m.next_marker_id.get(); });
        watch("pending_tiles", [o] { o.pending_tiles.get(); });
        watch("stats", [o] { o.stats.get(); });
        watch("label_language", [o] { o.label_language.get(); });
        watch("tapped_features", [o] { o.tapped_features.get(); });
        watch("attribution_entries", [view] { view->attribution_entries.get(); });
        // Subscribes with track() since repaint carries no value to read; it is raised with
        // notify().
        watch("repaint", [view] { view->repaint.track(); });
        Runtime::run_turn();
    }
    // The writes `action` makes, in order.
    Names writes_of(const std::function<void()>& action) {
        // Drops what was logged between rows, such as writes made while setting up.
        log_->clear();
        // One turn per write keeps the order and the repeats. If center and zoom were both written
        // before a single turn, the log would follow the order in which the effects run, and two
        // writes to one signal would leave one entry.
        Runtime::install_turn_scheduler([] { Runtime::run_turn(); });
        action();
        Runtime::run_turn();
        // Leaves a scheduler that does nothing, so later writes wait for an explicit run_turn().
        Runtime::install_turn_scheduler([] {});
        return std::exchange(*log_, {});
    }

    // Owned jointly with the effects' closures, so an effect that outlives the fixture's body
    // still appends to a live list.
    std::shared_ptr<Names> log_ = std::make_shared<Names>();
};

// Longitude comes first. Both arguments are doubles, so a swapped pair compiles without complaint.
MarkerSpec pin_at(double lon, double lat) {
    MarkerSpec spec;
    spec.label = "Pin";
    spec.lon = lon;
    spec.lat = lat;
    return spec;
}

// The rows are steps of one story on one view, not separate cases, so their order matters. The
// first row adds the marker that later rows update as id 1 and tap at 0, 0, while id 99 stays
// absent throughout.
TEST_F(ReactiveState, EachOperationWritesItsSignalsInItsOrder) {
    // Labels tasks finish only when the test says, so their repaints stay
    // out of the frames' rows.
    mock().set_image_answer(vesk_core::MockImageAnswer::Late);
    MapView view = styled_view();
    watch_all(view);
    const auto tile_source = add_source("s", 0, 14);
    struct Row {
        const char* operation;
        std::function<void()> action;
        Names writes;
        // Writes made inside an effect run in the effects' order, not the
        // operation's: only the set is compared.
        bool ordered = true;
    };
    // The lambdas capture by reference and run in the loop below, so each sees the state left by
    // the rows before it and not the state at the time the table is built.
    const Row rows[] = {
        {"MapState::add_marker", [&] { map().add_marker(pin_at(0, 0)); }, {"next_marker_id", "markers"}},
        {"MapState::update_marker without that marker", [&] { map().update_marker(99, pin_at(1, 1)); }, {}},
        {"MapState::update_marker", [&] { map().update_marker(1, pin_at(0, 0)); }, {"markers"}},
        {"MapState::marker", [&] { (void)map().marker(1); }, {}},
        {"MapState::zoom_by at 22",
         [&] {
             // This set is logged as a zoom write too. Clearing the log after it means that the
             // single expected entry can come only from zoom_by.
             map().zoom.set(22);
             log_->clear();
             map().zoom_by(1);
         },
         {"zoom"}},
        {"MapState::fit_bounds, applied by the view's tracked request effect",
         [&] {
             // The request itself writes camera_request alone; the view's effect answers by
             // booking a camera flight. Cancelling that flight keeps its center and zoom writes
             // out of the rows below, which run frames.
             map().fit_bounds(-10, -10, 10, 10, 0);
             EXPECT_TRUE(has_frame_callback(*view, FrameSlot::CameraFlight));
             cancel_frame_callback(*view, FrameSlot::CameraFlight);
         },
         {"camera_request"}},
        {"current_camera", [&] { (void)current_camera(*view); }, {}},
        {"camera commit with the bearing unchanged",
         [&] {
             // Passing the map's own bearing back makes the commit carry an equal value, and the
             // expected list shows that an equal bearing is not written.
             set_camera(view, camera_at(3, 4, 5, map().bearing.get_untracked(), 800, 600));
             frame(1);
         },
         {"center", "zoom"}},
        {"camera commit with a new bearing",
         [&] {
             // Position and zoom repeat the 3, 4, 5 of the row above, yet center and zoom are
             // expected again: those two are written even when equal, while the bearing is written
             // only because 45 differs.
             set_camera(view, camera_at(3, 4, 5, 45, 800, 600));
             frame(2);
         },
         {"center", "zoom", "bearing"}},
        {"map_tap_handler on a pin",
         [&] {
             // The pin's place on screen is worked out from the current camera, since the commits
             // above moved and turned the map. The tap goes 18 above the anchor to hit the pin's
             // body.
             const ScreenPoint anchor = world_to_screen(current_camera(*view), vesk_piece_map::lon_lat_to_world(0, 0));
             map_tap_handler(view, anchor.x, anchor.y - 18);
             EXPECT_TRUE(options().tapped_features.get_untracked().empty());
         },
         {"tapped_features", "event"}},
        {"map_tap_handler beside the pins", [&] { map_tap_handler(view, 1, 1); }, {"tapped_features", "event"}},
        {"merge_attribution (the attribution task's writes)", [&] { merge_attribution(*view, "© Makers"); },
         {"attribution", "attribution_entries"}},
        {"report_load_failure", [&] { report_load_failure(*view, "style", LoadError::invalid("broken")); },
         {"status", "repaint"}},
        {"load_tiles_task with nothing pending",
         [&] { spawn_map_task(load_tiles_task(view, view->generation, "s", TileId{1, 0, 0})); },
         {"pending_tiles", "repaint"}},
        {"paint_map without a size, bitmaps 3",
         [&] {
             // Gives the frame something to reset, and the clear hides this set. The frame leaves
             // the bitmap count at 0, so the next row, the same paint, has nothing to change and
             // writes nothing.
             options().stats.set(Stats{0, 0, 0, 0, 0, 3});
             log_->clear();
             (void)paint(0, 0);
         },
         {"stats"}},
        {"paint_map without a size, bitmaps 0", [&] { (void)paint(0, 0); }, {}},
        {"reset_view",
         [&] {
             // The style and source are put back by hand, which touches no signal, so that the
             // paint rows below have tiles to load. It is the same source object, whose gate the
             // next row sets.
             reset_view(*view);
             view->inner.borrow_mut()->style = render_testing::style(kFrameLayers);
             view->inner.borrow_mut()->sources["s"] = tile_source;
         },
         {"status", "attribution", "tapped_features", "attribution_entries", "pending_tiles", "repaint"}},
        {"paint_map starting tile loads",
         [&] {
             // The gate must be in place before the paint. A source that answered at once would
             // finish its loads and write pending_tiles and repaint again. Held back, the loads
             // are still pending in the row after, which therefore starts none and writes nothing.
             map().zoom.set(1);
             tile_source->gate = std::make_shared<GateState>();
             log_->clear();
             (void)paint();
         },
         {"pending_tiles"}},
        {"paint_map again, nothing new", [&] { (void)paint(); }, {}},
        {"MapViewOptions::set_language, which reloads the style",
         [&] { options().set_language("de"); },
         {"label_language", "status", "attribution", "tapped_features", "attribution_entries", "pending_tiles",
          "repaint"},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        Names written = writes_of(row.action);
        Names expected = row.writes;
        // For a row compared as a set, repeats are dropped from what was written, so status logged
        // twice counts once. The expected names are only sorted, so a row must list each name
        // once.
        if (!row.ordered) {
            std::sort(written.begin(), written.end());
            written.erase(std::unique(written.begin(), written.end()), written.end());
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(written, expected);
    }
    // The gate is never opened, so the loads begun in the paint row cannot have counted themselves
    // down; the zero comes from the reset that the language change sets off.
    EXPECT_EQ(options().pending_tiles.get_untracked(), 0u) << "the reset left the gated loads uncounted";
}

// Paints inside an effect, so a signal that paint_map reads with tracking makes the effect run
// again when written. Counting runs before and after a write tells tracked reads from untracked
// ones.
TEST_F(ReactiveState, OnlyTheFrameInputsAreTrackedAndNotBeforeTheFrameHasASizeOrAStyle) {
    struct Row {
        const char* write;
        std::function<void()> action;
        bool with_size;
        bool with_style;
        bool reruns;
    };
    MapView view = styled_view();
    add_source("s", 0, 14);
    // What is tracked depends on the path the frame takes. Markers rerun a frame of side 300 but
    // not one of side 0, and status counts only when the style is null. Repaint reruns even the
    // frame without a size, which is how such a frame can be woken.
    const Row rows[] = {
        {"repaint", [&] { view->repaint.notify(); }, true, true, true},
        {"center", [&] { map().center.set(LonLat{1, 1}); }, true, true, true},
        {"zoom", [&] { map().zoom.set(2); }, true, true, true},
        {"bearing", [&] { map().bearing.set(10); }, true, true, true},
        {"markers", [&] { map().add_marker(pin_at(0, 0)); }, true, true, true},
        {"shapes", [&] { map().shapes.set({}); }, true, true, true},
        {"pending_tiles", [&] { options().pending_tiles.set(7); }, true, true, false},
        {"stats", [&] { options().stats.set(Stats{1, 1, 1, 1, 1, 1}); }, true, true, false},
        {"status", [&] { map().status.set(MapStatus::loading()); }, true, true, false},
        {"attribution", [&] { map().attribution.set("x"); }, true, true, false},
        {"interactions", [&] { map().interactions.set({}); }, true, true, false},
        {"label_language untouched by the frame", [&] { map().event.set(std::nullopt); }, true, true, false},
        {"center without a size", [&] { map().center.set(LonLat{2, 2}); }, false, true, false},
        {"zoom without a size", [&] { map().zoom.set(3); }, false, true, false},
        {"markers without a size", [&] { map().add_marker(pin_at(1, 1)); }, false, true, false},
        {"repaint without a size", [&] { view->repaint.notify(); }, false, true, true},
        // Without a style the box still shows the application's shapes and
        // pins, and whether the map failed.
        {"shapes without a style", [&] { map().shapes.set({}); }, true, false, true},
        {"status without a style", [&] { map().status.set(MapStatus::failed("style: gone")); }, true, false, true},
        {"center without a style", [&] { map().center.set(LonLat{3, 3}); }, true, false, true},
    };
    // Held here because rows without a style null the view's pointer, and a later row may need the
    // same style back.
    std::shared_ptr<const Style> style = view->inner.borrow()->style;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.write);
        view->inner.borrow_mut()->style = row.with_style ? style : nullptr;
        const double side = row.with_size ? 300 : 0;
        auto runs = std::make_shared<int>(0);
        // An owner per row ties the effect's life to that row. Without the dispose below, effects
        // from earlier rows would go on painting the shared view during later ones.
        vesk_reactive::OwnerKey owner = vesk_reactive::Owner::create();
        vesk_reactive::with_owner(owner, [&] {
            Effect::create([view, runs, side] {
                std::vector<DrawCommand> list;
                paint_map(view, list, side, side);
                ++*runs;
            });
        });
        // The first turn makes the initial run, settle() finishes the loads and labels it started,
        // and the second turn absorbs the reruns they cause. Only then is the count taken;
        // otherwise a late repaint would pass for a rerun caused by the row's write.
        Runtime::run_turn();
        settle();
        Runtime::run_turn();
        const int before = *runs;
        row.action();
        Runtime::run_turn();
        // Asks whether it ran again, not how often, as one write may lead to several runs.
        EXPECT_EQ(*runs > before, row.reruns);
        vesk_reactive::Owner::dispose(owner);
    }
}

TEST_F(ReactiveState, TheRecordsCreateTheirSignalsInTheirOrder) {
    MapView view = make_view();
    const vesk_piece_map::MapState& m = map();
    // The order of this list is the expectation itself, so a new signal has to be entered at its
    // place in the sequence.
    const std::uint_least32_t controller[] = {
        m.center.location().line(),       m.zoom.location().line(),         m.status.location().line(),
        m.attribution.location().line(),  m.bearing.location().line(),      m.markers.location().line(),
        m.shapes.location().line(),       m.interactions.location().line(), m.event.location().line(),
        m.camera_request.location().line(), m.next_marker_id.location().line()};
    EXPECT_TRUE(std::is_sorted(std::begin(controller), std::end(controller)));
    EXPECT_EQ(std::adjacent_find(std::begin(controller), std::end(controller)), std::end(controller));
    const MapViewOptions& o = options();
    const std::uint_least32_t view_signals[] = {o.pending_tiles.location().line(), o.stats.location().line(),
                                                o.label_language.location().line(),
                                                o.tapped_features.location().line()};
    EXPECT_TRUE(std::is_sorted(std::begin(view_signals), std::end(view_signals)));
    EXPECT_EQ(std::adjacent_find(std::begin(view_signals), std::end(view_signals)), std::end(view_signals));
    // With two signals, one strict comparison covers both the order and the distinct lines.
    EXPECT_LT(view->attribution_entries.location().line(), view->repaint.location().line());
}

}  // namespace
}  // namespace map_view_testing
