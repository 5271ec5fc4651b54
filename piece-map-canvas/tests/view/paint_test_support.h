#pragma once
// Frames over hand-placed view state: a style set straight into the view,
// sources that answer at once or wait behind a gate, decoded tiles and
// rasters put into the caches, and the camera aimed at a tile.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render_support.h"
#include "view_test_support.h"
#include "vesk/piece_map_canvas/view/map_paint.h"

namespace map_view_testing {

using render_testing::kinds;

// A future that stays pending until the test opens it.
struct GateState {
    bool open = false;
    std::vector<vesk_async::Waker> wakers;
    void release() {
        open = true;
        for (const auto& waker : std::exchange(wakers, {})) waker.wake();
    }
};
struct GateFuture {
    using Output = vesk_async::Unit;
    std::shared_ptr<GateState> gate;
    vesk_async::Poll<Output> poll(const vesk_async::Waker& waker) {
        if (gate->open) return vesk_async::Unit{};
        gate->wakers.push_back(waker);
        return vesk_async::kPending;
    }
};

// Answers "no data" for every tile, at once or when its gate opens.
class FakeSource final : public TileSource {
public:
    FakeSource(std::uint8_t min, std::uint8_t max) : min_(min), max_(max) {}
    std::uint8_t min_zoom() const override { return min_; }
    std::uint8_t max_zoom() const override { return max_; }
    std::optional<TileBounds> bounds() const override { return std::nullopt; }
    std::optional<std::string> attribution() const override { return std::nullopt; }
    vesk_async::Task<TileFetchResult> fetch_tile(TileId tile) const override {
        fetched->push_back(tile);
        if (gate) {
            // Awaited as a named future: g++ 12 destroys a braced temporary
            // in a co_await twice.
            GateFuture wait{gate};
            co_await wait;
        }
        co_return TileFetchResult(std::optional<PackedTile>{});
    }

    std::shared_ptr<std::vector<TileId>> fetched = std::make_shared<std::vector<TileId>>();
    std::shared_ptr<GateState> gate;

private:
    std::uint8_t min_;
    std::uint8_t max_;
};

// A background, a fill layer "land" and a symbol layer "places" over "s".
inline constexpr const char* kFrameLayers = R"([
  {"id": "bg", "type": "background", "paint": {"background-color": "#336699"}},
  {"id": "land", "type": "fill", "source": "s", "source-layer": "land", "paint": {"fill-color": "#00ff00"}},
  {"id": "names", "type": "symbol", "source": "s", "source-layer": "places",
   "layout": {"text-field": "{name}", "text-size": 14}}
])";

class MapPaintTest : public MapViewTest {
protected:
    // A view whose style is `layers` over source "s" and that has no
    // sources opened yet; the map is Ready.
    MapView styled_view(const std::string& layers = kFrameLayers) {
        MapView view = make_view();
        view->inner.borrow_mut()->style = render_testing::style(layers);
        return view;
    }
    std::shared_ptr<FakeSource> add_source(const std::string& name, std::uint8_t min, std::uint8_t max) {
        auto source = std::make_shared<FakeSource>(min, max);
        view_->inner.borrow_mut()->sources[name] = source;
        return source;
    }
    // A Ready slot holding a tile with one land square over all of it.
    std::shared_ptr<const DecodedTile> ready(const std::string& source, TileId id) {
        auto decoded = render_testing::tile({render_testing::layer("land", {render_testing::square(0, 0, 512)})}, id);
        view_->inner.borrow_mut()->tiles[TileKey{source, id}] = TileSlot::ready(decoded);
        return decoded;
    }
    // A raster entry for `tile` recorded from `inputs`, with an image
    // unless `image` is 0.
    void put_raster(TileId tile, std::vector<RasterInput> inputs, std::uint64_t image, std::uint64_t last_used = 0,
                    bool rendering = false) {
        RasterEntry entry{std::move(inputs), std::nullopt, last_used, rendering};
        if (image != 0) entry.raster = raster_image(image);
        view_->inner.borrow_mut()->rasters[tile] = std::move(entry);
    }
    static vesk_core::ImageHandle raster_image(std::uint64_t id, std::uint32_t side = 1024) {
        return vesk_core::ImageHandle(id, vesk_core::ImageInfo{side, side, 2.0, 0, true});
    }
    // Centres the camera on the tile at its own zoom (plus `extra`).
    void look_at(TileId tile, double extra = 0) {
        const double span = 512.0 / std::exp2(tile.z);
        const auto centre = vesk_piece_map::world_to_lon_lat((tile.x + 0.5) * span, (tile.y + 0.5) * span);
        map().center.set(centre);
        map().zoom.set(tile.z + extra);
        vesk_reactive::Runtime::run_turn();
    }
    std::vector<DrawCommand> paint(double width = 800, double height = 600) {
        std::vector<DrawCommand> list;
        paint_map(view_, list, width, height);
        return list;
    }
    // Runs the wakes of finished work (tile loads, rasters, labels).
    void settle() {
        while (run_posted_jobs()) {
        }
    }
    // The messages logged under the view's target at `level`.
    static std::vector<std::string> view_logs(vesk_process::Level level) {
        std::vector<std::string> out;
        for (const auto& r : vesk_core::testing::records_for(kViewLogTarget)) {
            if (r.level == level) out.push_back(r.message);
        }
        return out;
    }
};

}  // namespace map_view_testing
