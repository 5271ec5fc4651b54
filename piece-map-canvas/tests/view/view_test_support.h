#pragma once
// The map view's fixture: a tree over the mock toolkit, a reactive owner
// for the view, frames fired by hand at chosen times through the frame
// request hook, a controllable animation clock, and a main poster that
// queues the loader tasks' wakes until the test drains them.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tree_test_support.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/piece_map/map_state.h"
#include "vesk/piece_map_canvas/view/map_view.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"
#include "vesk/testing/queue_poster.h"

namespace map_view_testing {

using namespace vesk_piece_map_canvas;
using vesk_piece_map::MapState;

inline constexpr const char* kEmptyStyle = R"({"version": 8, "sources": {}, "layers": []})";

using vesk_testing::install_queue_poster;
using vesk_testing::run_posted_jobs;

class MapViewTest : public vesk_core::testing::TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        install_queue_poster();
        vesk_reactive::Runtime::install_turn_scheduler([] {});
        owner_ = vesk_reactive::Owner::create();
        vesk_reactive::set_current_owner(owner_);
        vesk_core::set_frame_request_hook([this](vesk_core::NodeId, vesk_core::TickHandler tick) {
            ticks_.push_back(std::move(tick));
            return vesk_core::CancelHandle([] {});
        });
        map_.emplace(MapState::create(0, 0, 3));
        options_.emplace(MapViewOptions::create(*map_));
    }
    void TearDown() override {
        vesk_reactive::Owner::dispose(owner_);
        vesk_reactive::set_current_owner(vesk_reactive::Owner::root());
        run_posted_jobs();
        view_.reset();
        TreeTest::TearDown();
    }

    const MapState& map() const { return *map_; }
    const MapViewOptions& options() const { return *options_; }

    // A view state over the tree's root, its viewport 800 x 600, its clock
    // the test's `now`.
    MapView make_view(std::string style = kEmptyStyle) {
        view_ = create_map_view_state(std::move(style), *options_, root());
        set_viewport(*view_, 800, 600);
        view_->clock = [this] { return now_; };
        vesk_reactive::Runtime::run_turn();
        return view_;
    }

    // Delivers one display frame at time `t` to every node that asked.
    void frame(double t) {
        now_ = t;
        std::vector<vesk_core::TickHandler> due = std::move(ticks_);
        ticks_.clear();
        for (auto& tick : due) tick(vesk_core::TickInfo{std::nullopt, t});
        vesk_reactive::Runtime::run_turn();
    }
    // Frames every `step` seconds from `from` up to `to` (inclusive).
    void frames(double from, double to, double step) {
        for (double t = from; t <= to + 1e-9; t += step) frame(t);
    }
    bool frame_asked() const { return !ticks_.empty(); }

    double now_ = 0;
    vesk_reactive::OwnerKey owner_;
    std::optional<MapState> map_;
    std::optional<MapViewOptions> options_;
    MapView view_;
    std::vector<vesk_core::TickHandler> ticks_;
};

}  // namespace map_view_testing
