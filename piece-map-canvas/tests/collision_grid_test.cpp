// The collision grid: cell rectangles, strict overlap, and agreement with a
// brute-force scan over random boxes of every kind, with bounded work for
// boxes that span the whole coordinate range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vesk/piece_map_canvas/symbol/collision_grid.h"

namespace vesk_piece_map_canvas {
namespace {

using Cells = std::set<std::pair<std::int32_t, std::int32_t>>;

// Gathers the cells that cell_range_any visits for a box. A set drops both the order and repeats
// of the walk, so the next test records its visits in a vector instead.
Cells cells_of(const ScreenRect& box) {
    Cells cells;
    cell_range_any(cell_range_of(box), [&](std::int32_t x, std::int32_t y) {
        cells.emplace(x, y);
        // A callback that returns true ends the walk, so false is what makes it reach the whole
        // range.
        return false;
    });
    return cells;
}

TEST(CollisionGrid, CellRectanglesIncludeBothEnds) {
    // The right edge is 0 + 64 = 64, which already belongs to cell 1, while the bottom edge 10
    // stays in row 0. Three lines down, an edge at 63.9 remains in cell 0.
    EXPECT_EQ(cells_of({0, 0, 64, 10}), (Cells{{0, 0}, {1, 0}}));
    // The box runs from -1 to 1 on both axes. Negative coordinates must round down to cell -1;
    // rounding toward zero would fold them into cell 0 and lose three of the four cells.
    EXPECT_EQ(cells_of({-1, -1, 2, 2}), (Cells{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}));
    EXPECT_EQ(cells_of({0, 0, 63.9, 63.9}), (Cells{{0, 0}}));
    // Casting NaN or an out-of-range double to an integer is undefined in C++, so cell_of has to
    // settle these cases itself: NaN becomes 0 and the rest clamp to the ends of int32.
    EXPECT_EQ(cell_of(NAN), 0);
    EXPECT_EQ(cell_of(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(cell_of(-INFINITY), std::numeric_limits<std::int32_t>::min());
}

TEST(CollisionGrid, TheWalkEndsAtTheLargestCell) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    std::vector<std::pair<std::int32_t, std::int32_t>> visited;
    // The range holds two cells of one row and ends at the largest int32. A loop that steps past
    // its last cell before comparing would overflow here.
    cell_range_any(CellRange{kMax - 1, kMax, kMax, kMax}, [&](std::int32_t x, std::int32_t y) {
        visited.emplace_back(x, y);
        return false;
    });
    EXPECT_EQ(visited, (std::vector<std::pair<std::int32_t, std::int32_t>>{{kMax - 1, kMax}, {kMax, kMax}}));
    int calls = 0;
    // The last x, -1, lies before the first x, 0, so the range is empty. The callback would return
    // true if called, so both the false result and the zero count show that it was not.
    EXPECT_FALSE(cell_range_any(CellRange{0, 0, -1, 5}, [&](std::int32_t, std::int32_t) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
    // Row by row; the first true ends the walk.
    visited.clear();
    // The walk raises x first, then y. It stops at (0, 1), the third cell, so (1, 1) is not
    // visited.
    EXPECT_TRUE(cell_range_any(CellRange{0, 0, 1, 1}, [&](std::int32_t x, std::int32_t y) {
        visited.emplace_back(x, y);
        return x == 0 && y == 1;
    }));
    EXPECT_EQ(visited, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {1, 0}, {0, 1}}));
}

TEST(CollisionGrid, OverlapIsStrict) {
    CollisionGrid grid(ScreenRect{0, 0, 800, 600});
    EXPECT_FALSE(grid.collides({0, 0, 10, 10}));  // empty grid
    grid.insert({0, 0, 10, 10});
    struct Case {
        ScreenRect query;
        bool expected;
    };
    // The stored box covers 0 to 10 on both axes. A query starting at x = 10 shares only an edge
    // with it, while one starting at 9.999 reaches 0.001 inside. A NaN coordinate fails to
    // overlap.
    const Case cases[] = {
        {{10, 0, 5, 5}, false},       // touches the edge x = 10
        {{9.999, 0, 5, 5}, true},
        {{10, 10, 5, 5}, false},      // the corner only
        {{20, 20, 5, 5}, false},      // same cell, no overlap
        {{-5, -5, 30, 30}, true},     // encloses it
        {{2, 2, 1, 1}, true},         // inside it
        {{NAN, 0, 5, 5}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid.collides(c.query), c.expected) << c.query.x << "," << c.query.y;
    }
    // cell_hits looks in one given cell only. The query overlaps the stored box, yet cell (3, 3)
    // answers false because the box lies wholly within cell (0, 0).
    EXPECT_TRUE(grid.cell_hits({5, 5, 1, 1}, 0, 0));
    EXPECT_FALSE(grid.cell_hits({5, 5, 1, 1}, 3, 3));
    // The same box twice: two entries, the same answers.
    grid.insert({0, 0, 10, 10});
    EXPECT_EQ(grid.boxes().size(), 2u);
    EXPECT_TRUE(grid.collides({9.999, 0, 5, 5}));
    EXPECT_FALSE(grid.collides({10, 0, 5, 5}));
}

// Kind 0 gives ordinary screen coordinates. Kind 1 multiplies them by 2^40, about 1.1e12, which
// puts nearly all of them beyond the int32 cell range; the other kinds give one extreme value
// each.
double pick(std::mt19937_64& random, int kind) {
    std::uniform_real_distribution<double> small(-300, 900);
    switch (kind) {
    case 0: return small(random);
    case 1: return std::ldexp(small(random), 40);
    case 2: return -1e308;
    case 3: return NAN;
    case 4: return INFINITY;
    default: return -INFINITY;
    }
}

// Sizes are not negative here, but they may be zero, NaN, infinite or 1e300.
double pick_size(std::mt19937_64& random, int kind) {
    std::uniform_real_distribution<double> small(0, 200);
    switch (kind) {
    case 0: return small(random);
    case 1: return 0;
    case 2: return 1e300;
    case 3: return NAN;
    default: return INFINITY;
    }
}

ScreenRect random_box(std::mt19937_64& random) {
    std::discrete_distribution<int> position({90, 4, 1, 2, 1, 1});
    std::discrete_distribution<int> size({90, 3, 3, 2, 2});
    // Braced initialisation evaluates left to right, so the draws happen in the order x, y, width,
    // height. Constructor parentheses would leave that order to the compiler and make a failing
    // seed harder to replay.
    return ScreenRect{pick(random, position(random)), pick(random, position(random)), pick_size(random, size(random)),
                      pick_size(random, size(random))};
}

TEST(CollisionGrid, AgreesWithABruteForceScan) {
    // The fixed seed repeats the same run with a given standard library; the algorithms of the
    // distributions are left to the library, so boxes may differ between libraries.
    std::mt19937_64 random(20261227);
    for (int round = 0; round < 40; ++round) {
        CollisionGrid grid(ScreenRect{0, 0, 800, 600});
        std::vector<ScreenRect> stored;
        for (int step = 0; step < 200; ++step) {
            ScreenRect query = random_box(random);
            bool expected = false;
            // boxes_overlap is the reference here, so the test proves that the grid finds the same
            // hits as a full scan, not that the overlap rule itself is right.
            for (const ScreenRect& box : stored) expected = expected || boxes_overlap(query, box);
            ASSERT_EQ(grid.collides(query), expected)
                << "round " << round << " step " << step << " query " << query.x << " " << query.y << " "
                << query.width << " " << query.height;
            // The box is stored only after it was queried, otherwise it could hit itself. Every
            // second step stores one, so a round ends with 100 boxes, and the grid and the plain
            // list must receive the same ones.
            if (step % 2 == 0) {
                grid.insert(query);
                stored.push_back(query);
            }
        }
    }
}

TEST(CollisionGrid, HugeBoxesCostTheBoxCountNotTheCellCount) {
    // A label of text-size 1e9 or padding 1e12 covers ~2^64 cells.
    label_work() = LabelWork{};
    // The work counter outlives the grid, so it was cleared first; otherwise work counted earlier
    // would weigh on the limit at the end.
    CollisionGrid grid(ScreenRect{0, 0, 800, 600});
    grid.insert({-1e12, -1e12, 2e12, 2e12});
    grid.insert({100, 100, 10, 10});
    EXPECT_TRUE(grid.collides({0, 0, 1, 1}));
    // -1e300 plus infinity is infinity, so this query reaches across both stored boxes without
    // producing a NaN edge.
    EXPECT_TRUE(grid.collides({-1e300, -1e300, INFINITY, INFINITY}));
    EXPECT_TRUE(grid.collides({-1e9, 50, 2e9, 2e9}));
    grid.insert({0, -INFINITY, 1, INFINITY});  // x + width NaN-free, y + height NaN: never overlaps
    // The large box ends at 1e12, so a query at 2e12 misses it, although both are far beyond the
    // int32 cells and clamp to the same last cell. The answer must come from the real coordinates.
    EXPECT_FALSE(grid.collides({2e12, 2e12, 1, 1}));
    EXPECT_LE(label_work().grid_cells, 4 * kMaxBoxCells);
}

}  // namespace
}  // namespace vesk_piece_map_canvas
