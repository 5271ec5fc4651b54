// The style decoration: a "vesk.container" node carrying the style's look,
// a size hook while the look depends on the node's size or may change, and a
// binding for a computed style that sends only unequal styles.

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/layout/single_child_layouts.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decoration_methods.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/owner.h"

namespace vesk_pieces {

// Turns a BoxStyle into container props and keeps them current while the node lives. The first
// build, the size hook and the style effect all compute radius and clip through this one function.
// Hook and effect share two heap cells, the last accepted size and the latest style, so that
// either one can recompute with what the other saw last. The node is built with a size of 0 by 0,
// so a Fraction radius is 0 until the hook reports a real size.
ContainerProps style_props(const BoxStyle& style, bool clip, double width, double height) {
    double radius = 0;
    if (style.radius_kind == RadiusKind::Points) {
        radius = style.radius > 0 ? style.radius : 0;  // NaN gives 0
    } else {
        // A NaN height leaves the width alone to decide. The fraction is held to 0..1 of half the
        // smaller side: 200 by 80 at 0.5 gives half 40 and radius 20.
        const double smaller = std::isnan(height) ? width : std::min(width, height);
        const double half = 0.5 * smaller > 0 ? 0.5 * smaller : 0;  // NaN gives 0
        const double fraction = style.radius > 1 ? 1 : (style.radius > 0 ? style.radius : 0);
        radius = half * fraction;
    }
    ContainerProps props;
    props.shadow = style.shadow;
    props.border = style.border;
    props.corner_radius = radius;
    props.background = style.background;
    props.corners = style.corners;
    props.surface = vesk_core::kNoSurface;
    // With a shadow only the caller's clip counts. Without one a Fraction style clips even at
    // radius 0, so the flag does not flip when the first size arrives.
    props.clip = clip || (!style.shadow && (radius > 0 || style.radius_kind == RadiusKind::Fraction));
    return props;
}

namespace detail {
namespace {

struct SizeCell {
    double width = 0;
    double height = 0;
};

// Sub-pixel jitter of the layout must not recompute and resend the props.
constexpr double kResizeThreshold = 0.25;

// The negated comparison makes a NaN on either side count as moved. From 100, a change to 100.2 is
// ignored and one to 100.3 is taken.
bool moved(double now, double last) { return !(std::fabs(now - last) <= kResizeThreshold); }

class Styled final : public Piece {
public:
    Styled(BoxStyleValue value, BoxedPiece inner, bool clip) : value_(std::move(value)), inner_(std::move(inner)), clip_(clip) {}

    NodeId build(NodeId parent) && override {
        const BoxStyleFn* computed = std::get_if<BoxStyleFn>(&value_);
        // Read untracked, so that building subscribes nothing around it to the style's signals;
        // the effect below does the tracking.
        BoxStyle first = computed ? vesk_reactive::untrack([&] { return (**computed)(); }) : std::get<BoxStyle>(value_);
        auto size = std::make_shared<SizeCell>();
        const NodeId node = vesk_core::add_node(parent, "vesk.container", std::any(style_props(first, clip_, 0, 0)),
                                                std::make_shared<vesk_core::StyledLayout>(), {}, false);
        build_boxed(std::move(inner_), node);
        // Copied before `first` is moved into the effect, and held by shared pointer because hook
        // and effect outlive this call.
        auto style = std::make_shared<BoxStyle>(first);
        const bool clip = clip_;
        // A computed style needs the hook even if it starts with Points, since a later value may
        // be a Fraction.
        if (computed || first.radius_kind == RadiusKind::Fraction) {
            vesk_core::register_size_hook(node, [size, style, clip](double w, double h) -> std::optional<std::any> {
                if (!moved(w, size->width) && !moved(h, size->height)) return std::nullopt;
                size->width = w;
                size->height = h;
                // Tested only after the size is stored: a style that turns to Fraction later is
                // then computed by the effect from the current size.
                if (style->radius_kind != RadiusKind::Fraction) return std::nullopt;
                return std::any(vesk_core::ContainerUpdate{vesk_core::ContainerUpdate::Props{style_props(*style, clip, w, h)}});
            });
            vesk_reactive::on_cleanup(vesk_reactive::Owner::current(), [node] { vesk_core::remove_size_hook(node); });
        }
        if (computed) {
            vesk_reactive::property_effect_from(
                std::move(first), [compute = *computed] { return (*compute)(); },
                [size, style, clip, node](const BoxStyle& now) {
                    *style = now;
                    // The shared style is already replaced here, so a size hook that fires later
                    // works from the new one.
                    vesk_core::tree_update_node(
                        node,
                        std::any(vesk_core::ContainerUpdate{
                            vesk_core::ContainerUpdate::Props{style_props(now, clip, size->width, size->height)}}),
                        false);
                });
        }
        return node;
    }

private:
    BoxStyleValue value_;
    BoxedPiece inner_;
    bool clip_;
};

}  // namespace

// The lambda is mutable because it moves the style out into the piece, so a modifier serves one
// piece.
Modifier style_modifier(BoxStyleValue style, bool clip) {
    return [style = std::move(style), clip](BoxedPiece inner) mutable -> BoxedPiece {
        return std::make_unique<Styled>(std::move(style), std::move(inner), clip);
    };
}

}  // namespace detail
}  // namespace vesk_pieces
