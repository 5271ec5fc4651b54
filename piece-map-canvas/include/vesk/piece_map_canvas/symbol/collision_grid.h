#pragma once
// The screen boxes of the labels placed so far in one label pass, registered
// in square cells so that a query looks only at the boxes near it.
//
// Overlap is strict: boxes that share only an edge or a corner do not
// collide, and a NaN coordinate never collides. One grid belongs to one run
// of the draw list on the user-interface thread; nothing is ever removed.
//
// Label sizes and paddings come from styles and tiles we do not control, so a
// box may span any number of cells. A stored box whose cell rectangle spans
// more than kMaxBoxCells cells is kept in an overflow list that every query
// tests directly, and a query that large tests every box: the answers are
// those of the cell walk, only the work is bounded.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vesk/piece_map_canvas/render/screen_geometry.h"

namespace vesk_piece_map_canvas {

// Strict on all four sides; false when any coordinate is NaN.
bool boxes_overlap(const ScreenRect& query, const ScreenRect& stored);

struct CellKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

// An inclusive rectangle of cells; empty when a last is below its first.
struct CellRange {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    // Number of cells, saturated at a value above every limit used here.
    std::uint64_t cell_count() const;
};

inline constexpr double kCollisionCellSize = 64.0;
inline constexpr std::uint64_t kMaxBoxCells = 1024;

// floor(v / cell size) saturated to 32 bits; NaN gives 0.
std::int32_t cell_of(double v, double cell_size = kCollisionCellSize);
CellRange cell_range_of(const ScreenRect& box, double cell_size = kCollisionCellSize);

// Visits the cells row by row (y outer), stopping at the first cell for which
// `test` answers true; answers whether one did. Counts each visit in
// label_work().grid_cells.
template <typename Test>
bool cell_range_any(const CellRange& range, Test&& test);

class CollisionGrid {
public:
    explicit CollisionGrid(ScreenRect viewport, double cell_size = kCollisionCellSize)
        : viewport_(viewport), cell_size_(cell_size) {}

    void insert(const ScreenRect& box);
    bool collides(const ScreenRect& box) const;
    bool cell_hits(const ScreenRect& box, std::int32_t cell_x, std::int32_t cell_y) const;

    const ScreenRect& viewport() const { return viewport_; }
    double cell_size() const { return cell_size_; }
    const std::vector<ScreenRect>& boxes() const { return boxes_; }

private:
    struct CellHash {
        std::size_t operator()(const CellKey& key) const noexcept;
    };

    std::vector<ScreenRect> boxes_;
    std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> cells_;
    // Indices of the boxes too large for the cells.
    std::vector<std::size_t> overflow_;
    ScreenRect viewport_;
    double cell_size_;
};

}  // namespace vesk_piece_map_canvas

#include "vesk/piece_map_canvas/symbol/label_anchors.h"

namespace vesk_piece_map_canvas {

template <typename Test>
bool cell_range_any(const CellRange& range, Test&& test) {
    LabelWork& work = label_work();
    // 64-bit counters: a bound at INT32_MAX must not wrap the loop.
    for (std::int64_t y = range.y0; y <= range.y1; ++y) {
        for (std::int64_t x = range.x0; x <= range.x1; ++x) {
            ++work.grid_cells;
            if (test(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))) return true;
        }
    }
    return false;
}

}  // namespace vesk_piece_map_canvas
