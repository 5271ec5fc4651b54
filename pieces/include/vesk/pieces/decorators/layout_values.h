#pragma once
// The parameters of the layout decorations: alignment, fill axes, insets,
// spacing steps and frame dimensions.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/toolkit/records.h"

namespace vesk_pieces {

// Nine positions, row × 3 + column (0 top-left … 8 bottom-right); the
// horizontal fraction mirrors under a right-to-left layout.
using Alignment = vesk_core::Alignment;

// 0 fills the width only, 1 the height only, 2 (or any other value) both.
using FillAxis = std::uint8_t;
inline constexpr FillAxis kFillHorizontal = 0;
inline constexpr FillAxis kFillVertical = 1;
inline constexpr FillAxis kFillBoth = 2;

// Top, left, bottom, right. Left and right are the tree's leading and
// trailing sides, so they swap under a right-to-left layout.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    static EdgeInsets all(double v) { return {v, v, v, v}; }
    vesk_core::Insets to_insets() const { return {top, left, bottom, right}; }
    // Plain float equality: a NaN side makes the insets unequal to anything.
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// Uniform inset steps: 4, 8, 12, 16, 24.
enum class Spacing : std::uint8_t { XSmall = 0, Small = 1, Medium = 2, Large = 3, XLarge = 4 };
// The step's inset; a value outside the table takes the largest step.
double spacing_value(Spacing step);

using InsetsFn = std::shared_ptr<const std::function<EdgeInsets()>>;
// Fixed insets, or a callable whose reads a binding follows.
using InsetsSource = std::variant<EdgeInsets, InsetsFn>;

using DimensionFn = std::shared_ptr<const std::function<double()>>;
// A fixed length, or a callable answering one.
using Dimension = std::variant<double, DimensionFn>;

}  // namespace vesk_pieces
