/*
 * Tells whether a screen box overlaps one stored earlier, using a grid so that most queries need
 * to test only nearby boxes. insert files a box's index under the cells it covers, or in overflow_
 * when there are too many; collides consults both, or scans all boxes for a very large query. The
 * index lists refer to positions in boxes_, so its order must not change.
 */
#include "vesk/piece_map_canvas/symbol/collision_grid.h"

#include <cmath>

#include "vesk/process/numeric.h"

namespace vesk_piece_map_canvas {

// Strict comparisons: boxes that only touch, such as x 0 to 10 and 10 to 20, do not overlap.
bool boxes_overlap(const ScreenRect& q, const ScreenRect& b) {
    return q.x + q.width > b.x && b.x + b.width > q.x && q.y + q.height > b.y && b.y + b.height > q.y;
}

std::uint64_t CellRange::cell_count() const {
    // Both ends are inclusive, so 3 to 3 is one cell; a reversed range has none.
    if (x1 < x0 || y1 < y0) return 0;
    std::uint64_t columns = static_cast<std::uint64_t>(std::int64_t{x1} - x0) + 1;
    std::uint64_t rows = static_cast<std::uint64_t>(std::int64_t{y1} - y0) + 1;
    // Each side is at most 2^32, so the product is taken only when both are small.
    constexpr std::uint64_t kSide = std::uint64_t{1} << 32;
    // Stands in for a count too large to multiply out.
    if (columns > kSide / 2 || rows > kSide / 2) return std::uint64_t{1} << 62;
    return columns * rows;
}

// floor, not truncation, puts -0.5 in cell -1 instead of cell 0.
std::int32_t cell_of(double v, double cell_size) {
    return vesk_process::saturating_cast<std::int32_t>(std::floor(v / cell_size));
}

CellRange cell_range_of(const ScreenRect& box, double cell_size) {
    return CellRange{cell_of(box.x, cell_size), cell_of(box.y, cell_size), cell_of(box.x + box.width, cell_size),
                     cell_of(box.y + box.height, cell_size)};
}

std::size_t CollisionGrid::CellHash::operator()(const CellKey& key) const noexcept {
    // The unsigned cast stops a negative y from sign-extending over the half that holds x.
    std::uint64_t packed = (std::uint64_t{static_cast<std::uint32_t>(key.x)} << 32) | static_cast<std::uint32_t>(key.y);
    // A 64-bit mix, so that rows and columns spread over the buckets.
    packed ^= packed >> 33;
    packed *= 0xff51afd7ed558ccdULL;
    packed ^= packed >> 33;
    return static_cast<std::size_t>(packed);
}

void CollisionGrid::insert(const ScreenRect& box) {
    std::size_t index = boxes_.size();
    boxes_.push_back(box);
    CellRange range = cell_range_of(box, cell_size_);
    if (range.cell_count() > kMaxBoxCells) {
        overflow_.push_back(index);
        return;
    }
    cell_range_any(range, [&](std::int32_t x, std::int32_t y) {
        cells_[CellKey{x, y}].push_back(index);
        // False keeps the walk going, so every covered cell gets the index.
        return false;
    });
}

bool CollisionGrid::cell_hits(const ScreenRect& box, std::int32_t cell_x, std::int32_t cell_y) const {
    auto found = cells_.find(CellKey{cell_x, cell_y});
    if (found == cells_.end()) return false;
    for (std::size_t index : found->second) {
        if (boxes_overlap(box, boxes_[index])) return true;
    }
    return false;
}

bool CollisionGrid::collides(const ScreenRect& box) const {
    CellRange range = cell_range_of(box, cell_size_);
    std::uint64_t cells = range.cell_count();
    if (cells == 0) return false;
    if (cells > kMaxBoxCells) {
        // Any box overlapping this one shares one of its cells; testing them
        // all costs the box count instead of the cell count.
        for (const ScreenRect& stored : boxes_) {
            if (boxes_overlap(box, stored)) return true;
        }
        return false;
    }
    // These boxes are in no cell, so the walk below would miss them.
    for (std::size_t index : overflow_) {
        if (boxes_overlap(box, boxes_[index])) return true;
    }
    return cell_range_any(range, [&](std::int32_t x, std::int32_t y) { return cell_hits(box, x, y); });
}

}  // namespace vesk_piece_map_canvas
