// Align, fill, padding and frame: layout-only nodes around the piece. The
// padding and frame behaviours read their values from the behaviour object
// itself, which their bindings rewrite between layouts; each operation does
// the tree's own inset or fixed-size arithmetic with the values of the moment.

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

double spacing_value(Spacing step) {
    switch (step) {
        case Spacing::XSmall: return 4;
        case Spacing::Small: return 8;
        case Spacing::Medium: return 12;
        case Spacing::Large: return 16;
        case Spacing::XLarge: return 24;
    }
    // Reached only by a value outside the named steps, such as a cast integer, which is treated as
    // XLarge.
    return 24;
}

namespace detail {
namespace {

using vesk_core::LayoutContext;
using vesk_core::LayoutParams;
using vesk_core::Size;
using vesk_core::SizeProposal;
using vesk_core::Frame;

// Both sides travel as one value, so a single binding covers them and a change of both is one
// rewrite. The comparison lets the binding skip a size equal to the last one. An unset side is not
// the same as 0: it asks for no fixed length.
struct FrameSize {
    std::optional<double> width;
    std::optional<double> height;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// A behaviour whose value a binding rewrites in place: each pass builds the
// tree's own behaviour from the current value, so the arithmetic stays the
// tree's.
template <typename Value, auto Make>
class CellLayout final : public vesk_core::LayoutBehaviour {
public:
    explicit CellLayout(Value value) : value_(value) {}
    // Changes the stored value only. The caller has to invalidate the node's layout afterwards, or
    // the new value waits for the next pass that happens to come.
    void set(Value value) { value_ = value; }
    Size measure(LayoutContext& c, const std::vector<NodeId>& children, SizeProposal p) override {
        return Make(value_).measure(c, children, p);
    }
    // The behaviour is built anew for this call, so nothing computed in measure is carried over to
    // it; only the stored value links the two.
    void place(LayoutContext& c, const std::vector<NodeId>& children, Frame b) override {
        Make(value_).place(c, children, b);
    }
    std::optional<double> baseline(LayoutContext& c, const std::vector<NodeId>& children, double w,
                                   double h) override {
        return Make(value_).baseline(c, children, w, h);
    }

private:
    Value value_;
};

vesk_core::InsetLayout make_inset_layout(const EdgeInsets& insets) {
    return vesk_core::InsetLayout(insets.to_insets());
}
vesk_core::FixedSizeLayout make_size_layout(const FrameSize& size) {
    return vesk_core::FixedSizeLayout(size.width, size.height);
}

using CellInsetLayout = CellLayout<EdgeInsets, make_inset_layout>;
using CellSizeLayout = CellLayout<FrameSize, make_size_layout>;

// Frame sides are never refused: infinite, NaN and negative lengths lay out
// as 0.
double sanitize(double v) { return (!std::isfinite(v) || v < 0) ? 0.0 : v; }

// An unset side stays unset, while a bad length becomes 0: 40 gives 40, -5 and NaN give 0. Since
// NaN never gets through, a computed side that keeps answering NaN compares equal to the last size
// and causes no new layout. A computed side is called here, so its signals are tracked unless the
// caller reads untracked.
std::optional<double> read_side(const std::optional<Dimension>& side) {
    if (!side) return std::nullopt;
    if (const double* fixed = std::get_if<double>(&*side)) return sanitize(*fixed);
    return sanitize((*std::get<DimensionFn>(*side))());
}

bool is_computed(const std::optional<Dimension>& side) { return side && std::holds_alternative<DimensionFn>(*side); }

class Aligned final : public Piece {
public:
    Aligned(BoxedPiece inner, Alignment alignment) : inner_(std::move(inner)), alignment_(alignment) {}
    NodeId build(NodeId parent) && override {
        const NodeId node =
            vesk_core::add_layout_node(parent, std::make_shared<vesk_core::AlignLayout>(alignment_), {}, false);
        build_boxed(std::move(inner_), node);
        return node;
    }

private:
    BoxedPiece inner_;
    Alignment alignment_;
};

class Filled final : public Piece {
public:
    Filled(BoxedPiece inner, bool fill_width, bool fill_height)
        : inner_(std::move(inner)), fill_width_(fill_width), fill_height_(fill_height) {}
    NodeId build(NodeId parent) && override {
        LayoutParams hints;
        // The weight is set whichever axis is filled. The axes are given twice: in the hints,
        // which travel with the node, and to the node's own layout below.
        hints.flex_weight = 1.0;
        hints.fills_width = fill_width_ ? 1 : 0;
        hints.fills_height = fill_height_ ? 1 : 0;
        const NodeId node = vesk_core::add_layout_node(
            parent, std::make_shared<vesk_core::FillLayout>(fill_width_, fill_height_), hints, false);
        build_boxed(std::move(inner_), node);
        return node;
    }

private:
    BoxedPiece inner_;
    bool fill_width_;
    bool fill_height_;
};

class Padded final : public Piece {
public:
    Padded(InsetsSource insets, BoxedPiece inner) : insets_(std::move(insets)), inner_(std::move(inner)) {}
    NodeId build(NodeId parent) && override {
        const InsetsFn* computed = std::get_if<InsetsFn>(&insets_);
        // The first value is read untracked, so the build itself does not depend on the insets'
        // signals; the binding below does.
        const EdgeInsets current =
            computed ? vesk_reactive::untrack([&] { return (**computed)(); }) : std::get<EdgeInsets>(insets_);
        // The node and the binding share this one object, which is how a later set reaches the
        // layout without replacing the node's behaviour.
        auto behaviour = std::make_shared<CellInsetLayout>(current);
        const NodeId node = vesk_core::add_layout_node(parent, behaviour, {}, false);
        build_boxed(std::move(inner_), node);
        if (computed) {
            // Insets are used as given (no sanitizing); a NaN side compares
            // unequal and so lays out again on every run.
            vesk_reactive::property_effect_from(
                current, [compute = *computed] { return (*compute)(); },
                [behaviour, node](const EdgeInsets& insets) {
                    // The value is written before the invalidation, so the pass that follows reads
                    // the new insets.
                    behaviour->set(insets);
                    vesk_core::tree_invalidate_layout(node);
                });
        }
        return node;
    }

private:
    InsetsSource insets_;
    BoxedPiece inner_;
};

class Framed final : public Piece {
public:
    Framed(std::optional<Dimension> width, std::optional<Dimension> height, BoxedPiece inner)
        : width_(std::move(width)), height_(std::move(height)), inner_(std::move(inner)) {}
    NodeId build(NodeId parent) && override {
        // One computed side is enough for a binding, which then reads both: with a computed width
        // and a fixed height of 40, each run answers the new width and 40 again. This has to be
        // settled before the sides are moved into the binding.
        const bool live = is_computed(width_) || is_computed(height_);
        const FrameSize current =
            vesk_reactive::untrack([&] { return FrameSize{read_side(width_), read_side(height_)}; });
        auto behaviour = std::make_shared<CellSizeLayout>(current);
        // Both sides fixed: the node's size never depends on its content, so
        // a change inside it stops measure invalidation here.
        const bool fixed_size = !live && width_ && height_;
        // With a width of 100 and no height the flag is false, since the height still follows the
        // content. A computed side also makes it false, because the size can change later.
        const NodeId node = vesk_core::add_layout_node(parent, behaviour, {}, fixed_size);
        build_boxed(std::move(inner_), node);
        if (live) {
            vesk_reactive::property_effect_from(
                current, [width = std::move(width_), height = std::move(height_)] {
                    // Run by the binding and not under untrack, so the signals read by either side
                    // trigger the next run.
                    return FrameSize{read_side(width), read_side(height)};
                },
                [behaviour, node](const FrameSize& size) {
                    behaviour->set(size);
                    vesk_core::tree_invalidate_layout(node);
                });
        }
        return node;
    }

private:
    std::optional<Dimension> width_;
    std::optional<Dimension> height_;
    BoxedPiece inner_;
};

}  // namespace

Modifier align_modifier(Alignment alignment) {
    // The alignment is copied, not moved, so unlike the padding and frame modifiers this one can
    // be applied more than once.
    return [alignment](BoxedPiece inner) -> BoxedPiece { return std::make_unique<Aligned>(std::move(inner), alignment); };
}

Modifier fill_modifier(FillAxis axis) {
    return [axis](BoxedPiece inner) -> BoxedPiece {
        // Each flag is switched off by the opposite axis: kFillVertical gives width false and
        // height true, kFillHorizontal the reverse, and any other value fills both.
        return std::make_unique<Filled>(std::move(inner), axis != kFillVertical, axis != kFillHorizontal);
    };
}

Modifier padding_modifier(InsetsSource insets) {
    // The insets are moved out of the closure on the first call, so the modifier is good for one
    // piece.
    return [insets = std::move(insets)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<Padded>(std::move(insets), std::move(inner));
    };
}

Modifier frame_modifier(std::optional<Dimension> width, std::optional<Dimension> height) {
    return [width = std::move(width), height = std::move(height)](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<Framed>(std::move(width), std::move(height), std::move(inner));
    };
}

}  // namespace detail
}  // namespace vesk_pieces
