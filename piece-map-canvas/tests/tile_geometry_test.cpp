// Ring projection with thinning and Douglas-Peucker simplification, rings as
// canvas paths, the stored group copy and the counters' debug form.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "vesk/piece_map_canvas/render/tile_groups.h"

namespace vesk_piece_map_canvas {
namespace {

using Parts = std::vector<std::vector<TilePoint>>;

std::string path_kinds(const CanvasShape& shape) {
    std::string kinds;
    for (const PathElement& element : std::get<vesk_spec::Path>(shape).elements) {
        kinds += std::holds_alternative<vesk_spec::MoveTo>(element)   ? 'M'
                 : std::holds_alternative<vesk_spec::LineTo>(element) ? 'L'
                                                                      : '?';
    }
    return kinds;
}

TEST(ProjectRings, ThinningAndClosing) {
    struct Case {
        const char* name;
        Parts parts;
        RingsClosed closed;
        std::vector<std::size_t> ring_sizes;
        ScreenRect bounds;
    };
    const Case cases[] = {
        {"empty geometry", {}, RingsClosed::No, {}, {0, 0, 0, 0}},
        {"empty part", {{}}, RingsClosed::Yes, {}, {0, 0, 0, 0}},
        // All within 0.75 px of the first: first and last remain.
        {"crowded open line", {{{0, 0}, {0.1, 0.1}, {0.5, 0.2}, {0.6, 0.7}}}, RingsClosed::No, {2}, {0, 0, 0.6, 0.7}},
        {"crowded closed ring", {{{0, 0}, {0.1, 0.1}, {0.5, 0.2}, {0, 0}}}, RingsClosed::Yes, {1}, {0, 0, 0, 0}},
        {"closed square of five points", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, RingsClosed::Yes, {4},
         {0, 0, 10, 10}},
        {"open square keeps its end", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, RingsClosed::No, {5},
         {0, 0, 10, 10}},
        {"a step of exactly 0.75 is kept", {{{0, 0}, {0.75, 0}, {1.5, 5}}}, RingsClosed::No, {3}, {0, 0, 1.5, 5}},
        {"outer ring and hole", {{{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}, {{5, 5}, {5, 10}, {10, 10}, {5, 5}}},
         RingsClosed::Yes, {4, 3}, {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        ProjectedRings projected = project_rings(c.parts, c.closed, 0, 0, 1);
        std::vector<std::size_t> sizes;
        for (const auto& ring : projected.rings) sizes.push_back(ring.size());
        EXPECT_EQ(sizes, c.ring_sizes) << c.name;
        EXPECT_EQ(projected.bounds, c.bounds) << c.name;
    }
}

TEST(ProjectRings, TransformsByScaleAndOrigin) {
    ProjectedRings projected = project_rings(Parts{{{0, 0}, {4096, 2048}}}, RingsClosed::No, 100, -50, 0.125);
    ASSERT_EQ(projected.rings.size(), 1u);
    EXPECT_EQ(projected.rings[0], (PixelLine{{100, -50}, {612, 206}}));
    EXPECT_EQ(projected.bounds, (ScreenRect{100, -50, 512, 256}));
    // NaN coordinates stay out of the bounds.
    ProjectedRings with_nan = project_rings(Parts{{{0, 0}, {NAN, 3}, {10, 5}}}, RingsClosed::No, 0, 0, 1);
    EXPECT_EQ(with_nan.bounds, (ScreenRect{0, 0, 10, 5}));
}

TEST(ProjectRings, NearlyStraightLineKeepsItsEnds) {
    std::vector<TilePoint> line;
    for (int i = 0; i <= 200; ++i) line.push_back({i * 5.0, (i % 2) * 0.35});
    ProjectedRings projected = project_rings(Parts{line}, RingsClosed::No, 0, 0, 1);
    ASSERT_EQ(projected.rings.size(), 1u);
    EXPECT_EQ(projected.rings[0], (PixelLine{{0, 0}, {1000, 0}}));
}

double distance_to_segment(PixelPoint p, PixelPoint a, PixelPoint b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length_squared = dx * dx + dy * dy;
    double t = length_squared == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST(ProjectRings, EveryDroppedPointLiesNearTheKeptLine) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> wobble(0, 0.6);
    for (int round = 0; round < 100; ++round) {
        // A random walk with small sideways noise: thinning keeps every point
        // (steps of 1 px), so all drops are the simplification's.
        std::vector<TilePoint> line;
        double y = 0;
        for (int i = 0; i < 300; ++i) {
            y += wobble(random);
            line.push_back({static_cast<double>(i), y});
        }
        ProjectedRings projected = project_rings(Parts{line}, RingsClosed::No, 0, 0, 1);
        ASSERT_EQ(projected.rings.size(), 1u);
        const PixelLine& kept = projected.rings[0];
        ASSERT_EQ(kept.front(), (PixelPoint{line.front().x, line.front().y}));
        ASSERT_EQ(kept.back(), (PixelPoint{line.back().x, line.back().y}));
        // Kept points are in input order; each dropped point lies between two
        // consecutive kept ones and within 0.4 px of the segment joining them.
        std::size_t segment = 0;
        for (const TilePoint& point : line) {
            PixelPoint p{point.x, point.y};
            while (segment + 1 < kept.size() && kept[segment + 1].x < p.x) ++segment;
            if (segment + 1 >= kept.size()) break;
            if (p == kept[segment] || p == kept[segment + 1]) continue;
            EXPECT_LE(distance_to_segment(p, kept[segment], kept[segment + 1]), 0.4 + 1e-9) << "round " << round;
        }
    }
}

// A zigzag whose swing grows along the line: every split of the
// simplification peels a single point off its range, so a search of every
// range looks at the square of the line's length (100,000 points, a tile of
// a few hundred kilobytes, held the thread for half a minute). Every point
// stays, as the plain search keeps them, and the work stays in proportion.
TEST(ProjectRings, AZigzagOfGrowingSwingIsSimplifiedInProportionToItsLength) {
    constexpr std::size_t kPoints = 100000;
    std::vector<TilePoint> line;
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double swing = 2.0 * static_cast<double>(i);
        line.push_back({2.0 * static_cast<double>(i), i % 2 == 0 ? -swing : swing});
    }
    const std::uint64_t before = geometry_work().simplify_visits;
    ProjectedRings projected = project_rings(Parts{line}, RingsClosed::No, 0, 0, 1);
    const std::uint64_t visits = geometry_work().simplify_visits - before;
    ASSERT_EQ(projected.rings.size(), 1u);
    ASSERT_EQ(projected.rings[0].size(), kPoints);
    for (std::size_t i = 0; i < kPoints; i += 997) {
        EXPECT_EQ(projected.rings[0][i], (PixelPoint{line[i].x, line[i].y})) << "point " << i;
    }
    EXPECT_LE(visits, kSimplifyVisitsPerPoint * kPoints);
}

TEST(RingsToPath, ClosedRingsEndWithALineToTheStart) {
    ProjectedRings square = project_rings(Parts{{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, RingsClosed::Yes, 0, 0, 1);
    CanvasShape path = rings_to_path(square.rings, RingsClosed::Yes);
    EXPECT_EQ(path_kinds(path), "MLLLL");
    const auto& elements = std::get<vesk_spec::Path>(path).elements;
    const auto& last = std::get<vesk_spec::LineTo>(elements.back());
    EXPECT_EQ(last.x, 0);
    EXPECT_EQ(last.y, 0);
    EXPECT_EQ(std::get<vesk_spec::Path>(path).even_odd, 0);

    EXPECT_EQ(path_kinds(rings_to_path(square.rings, RingsClosed::No)), "MLLL");
    EXPECT_EQ(path_kinds(rings_to_path({{{1, 1}}}, RingsClosed::Yes)), "M");
    EXPECT_EQ(path_kinds(rings_to_path({{{1, 1}, {2, 2}}}, RingsClosed::Yes)), "ML");
    // Rings follow each other in one path.
    EXPECT_EQ(path_kinds(rings_to_path({{{0, 0}, {5, 0}, {5, 5}}, {{1, 1}, {2, 1}, {2, 2}}}, RingsClosed::Yes)),
              "MLLLMLLL");
}

TEST(TileGroups, ReplaceMakesAnElementWiseCopy) {
    auto group = [](const char* source, double x) { return TileGroup{source, {{x, 0, 1, 1}}, nullptr, x, 0, 256, 256}; };
    std::vector<TileGroup> stored{group("a", 1), group("b", 2), group("c", 3)};
    replace_tile_groups({group("x", 9)}, stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].source, "x");
    EXPECT_EQ(stored[0].origin_x, 9);
    replace_tile_groups({group("p", 4), group("q", 5)}, stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].source, "q");
    EXPECT_EQ(stored[1].clips, (std::vector<ScreenRect>{{5, 0, 1, 1}}));
}

TEST(Stats, DebugForm) {
    EXPECT_EQ(debug_text(Stats{1, 2, 0, 0, 0, 0}),
              "Stats { layers: 1, features: 2, labels: 0, icons: 0, collided: 0, bitmaps: 0 }");
}

}  // namespace
}  // namespace vesk_piece_map_canvas
