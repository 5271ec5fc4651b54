// The map controller: its signals' first values, marker edits, zoom steps
// and fit-bounds requests, and which writes notify.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "vesk/piece_map/map_state.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/testing/counting_heap.h"

using namespace vesk_piece_map;
using vesk_reactive::Effect;
using vesk_reactive::Owner;
using vesk_reactive::Runtime;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

MarkerSpec pin(std::string label, double lon = 0, double lat = 0, std::string key = {}) {
    MarkerSpec spec;
    spec.label = std::move(label);
    spec.key = std::move(key);
    spec.lon = lon;
    spec.lat = lat;
    return spec;
}

class MapStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Runtime::install_turn_scheduler([] {});
        owner = Owner::create();
        vesk_reactive::set_current_owner(owner);
    }
    void TearDown() override {
        Owner::dispose(owner);
        vesk_reactive::set_current_owner(Owner::root());
    }

    // How often the signal notified after the counter's creation.
    template <typename T>
    std::shared_ptr<int> count_writes(const vesk_reactive::Signal<T>& signal) {
        auto runs = std::make_shared<int>(-1);
        Effect::create([signal, runs] {
            signal.get();
            ++*runs;
        });
        return runs;
    }

    vesk_reactive::OwnerKey owner;
};

TEST_F(MapStateTest, CreateNormalizesTheCameraAndFillsTheOtherSignals) {
    struct Case {
        double lon, lat, zoom;
        LonLat center;
        double expected_zoom;
    };
    const Case cases[] = {
        {kNaN, 100, 30, {0, kMaxLatitude}, 22},
        {180, 0, kInf, {-180, 0}, 0},
        {2.5, 48.75, 5, {2.5, 48.75}, 5},
        {-190, -kInf, -3, {170, 0}, 0},
    };
    for (const Case& c : cases) {
        const MapState map = MapState::create(c.lon, c.lat, c.zoom);
        EXPECT_EQ(map.center.get_untracked(), c.center);
        EXPECT_EQ(map.zoom.get_untracked(), c.expected_zoom);
    }
    const MapState map = MapState::create(0, 0, 1);
    EXPECT_EQ(map.status.get_untracked(), MapStatus::loading());
    EXPECT_EQ(map.attribution.get_untracked(), "");
    EXPECT_EQ(map.bearing.get_untracked(), 0.0);
    EXPECT_TRUE(map.markers.get_untracked().empty());
    EXPECT_TRUE(map.shapes.get_untracked().empty());
    EXPECT_EQ(map.interactions.get_untracked(), (Interactions{true, true, true}));
    EXPECT_EQ(map.event.get_untracked(), std::nullopt);
    EXPECT_EQ(map.camera_request.get_untracked(), std::nullopt);
    EXPECT_EQ(map.next_marker_id.get_untracked(), 1u);
}

TEST_F(MapStateTest, MarkersGetIdsInOrderAndUpdatesWriteOnlyOnAMatch) {
    const MapState map = MapState::create(0, 0, 1);
    auto writes = count_writes(map.markers);
    const std::uint64_t first = map.add_marker(pin("Lyon", 4.8, 45.7));
    Runtime::run_turn();
    const std::uint64_t second = map.add_marker(pin("Nice", 7.3, 43.7, "7"));
    Runtime::run_turn();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(map.next_marker_id.get_untracked(), 3u);
    EXPECT_EQ(*writes, 2);
    ASSERT_TRUE(map.marker(2).has_value());
    EXPECT_EQ(map.marker(2)->label, "Nice");
    EXPECT_EQ(map.marker(2)->key, "7");
    EXPECT_EQ(map.marker(3), std::nullopt);

    EXPECT_FALSE(map.update_marker(99, pin("nowhere")));
    Runtime::run_turn();
    EXPECT_EQ(*writes, 2) << "an update without a match writes nothing";

    // An equal spec still writes: the controller never compares.
    EXPECT_TRUE(map.update_marker(1, pin("Lyon", 4.8, 45.7)));
    Runtime::run_turn();
    EXPECT_EQ(*writes, 3);
    EXPECT_TRUE(map.update_marker(2, pin("Nizza")));
    Runtime::run_turn();
    EXPECT_EQ(*writes, 4);
    const std::vector<Marker> list = map.markers.get_untracked();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 1u);
    EXPECT_EQ(list[1].spec.label, "Nizza");
}

// A map of many markers built or moved one marker at a time: each marker
// added or changed leaves the others where they are, holding no copy of
// them meanwhile (which made 10,000 markers added one by one take seconds).
TEST_F(MapStateTest, AddingOrChangingAMarkerCopiesNoOtherMarker) {
    const MapState map = MapState::create(0, 0, 1);
    constexpr std::size_t kMarkers = 200;
    // Long enough that each label lives on the heap, as a copy of it would.
    const std::string label(1000, 'x');
    for (std::size_t i = 0; i < kMarkers; ++i) map.add_marker(pin(label));
    // The list's own buffer may grow (moving the labels, not copying them);
    // a copy of the labels alone takes kMarkers times their length.
    const std::size_t bound = kMarkers * label.size() / 2;
    struct Case {
        const char* what;
        std::function<void()> work;
    };
    const Case cases[] = {
        {"add", [&] { map.add_marker(pin("one more")); }},
        {"update", [&] { EXPECT_TRUE(map.update_marker(100, pin("changed"))); }},
    };
    for (const Case& c : cases) EXPECT_LT(vesk_testing::heap_peak_during(c.work), bound) << c.what;
    EXPECT_EQ(map.markers.get_untracked().size(), kMarkers + 1);
    EXPECT_EQ(map.marker(kMarkers + 1)->label, "one more");
    EXPECT_EQ(map.marker(100)->label, "changed");
    EXPECT_EQ(map.marker(99)->label, label);
}

TEST_F(MapStateTest, ZoomByClampsTheSum) {
    struct Case {
        double start, delta, expected;
    };
    for (const Case& c : {Case{21.5, 1, 22}, Case{0.5, -1, 0}, Case{3, kNaN, 0}, Case{3, 1.25, 4.25}}) {
        const MapState map = MapState::create(0, 0, c.start);
        map.zoom_by(c.delta);
        EXPECT_EQ(map.zoom.get_untracked(), c.expected) << c.start << " + " << c.delta;
    }
}

TEST_F(MapStateTest, FitBoundsPostsNumberedRequestsWithCleanedValues) {
    const MapState map = MapState::create(0, 0, 1);
    auto writes = count_writes(map.camera_request);
    map.fit_bounds(-130, -40, 155, 65, 24);
    EXPECT_EQ(map.camera_request.get_untracked(),
              (CameraRequest{FitBounds{24, -130, -40, 155, 65}, 1.0, 1}));
    map.fit_bounds(-130, -40, 155, 65, 24);
    EXPECT_EQ(map.camera_request.get_untracked()->seq, 2u);
    Runtime::run_turn();
    EXPECT_EQ(*writes, 1) << "both writes land in one turn";

    map.fit_bounds(190, -100, 540, kNaN, -5);
    EXPECT_EQ(map.camera_request.get_untracked(),
              (CameraRequest{FitBounds{0, -170, -kMaxLatitude, -180, 0}, 1.0, 3}));
    map.fit_bounds(0, 0, 1, 1, kInf);
    EXPECT_EQ(std::get<FitBounds>(map.camera_request.get_untracked()->move).padding, 0);
    // The western half of the world, its west edge computed a rounding past
    // -180: the box keeps its west end instead of starting at the east end.
    map.fit_bounds(-170.0 - 10.000000000000028, -40, 0, 40, 0);
    EXPECT_EQ(std::get<FitBounds>(map.camera_request.get_untracked()->move).west, -180);

    // A request the application wrote itself numbers the next one.
    map.camera_request.set(CameraRequest{CenterOn{1, 2, 3, std::nullopt}, 0.5, 40});
    map.fit_bounds(0, 0, 1, 1, 0);
    EXPECT_EQ(map.camera_request.get_untracked()->seq, 41u);
}

TEST_F(MapStateTest, OperationsCalledFromAnEffectSubscribeItToNothing) {
    const MapState map = MapState::create(0, 0, 1);
    auto runs = std::make_shared<int>(0);
    Effect::create([map, runs] {
        ++*runs;
        if (*runs > 1) return;
        map.add_marker(pin("a"));
        map.marker(1);
        map.zoom_by(1);
        map.fit_bounds(0, 0, 1, 1, 0);
    });
    Runtime::run_turn();
    map.zoom.set(5);
    map.markers.set({});
    map.next_marker_id.set(10);
    map.camera_request.set(std::nullopt);
    Runtime::run_turn();
    EXPECT_EQ(*runs, 1);
}

}  // namespace
