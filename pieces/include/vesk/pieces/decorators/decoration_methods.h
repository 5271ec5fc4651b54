#pragma once
// The decorations every piece type offers. Each takes the piece by value,
// appends one entry (a modifier, or an on-built callback for the two id
// forms) and answers the decorated piece, so that decorations chain:
//
//   Label(text).padding(8).fill(kFillBoth).id(ElementId(kTitle))
//
// Modifiers nest in the order added: the first added is the innermost
// wrapper. A wrapper with a node of its own (align, fill, padding, frame,
// style, overlay, background, opacity, context menu) creates it under its
// parent, builds the piece inside and then finishes (bindings, overlay
// content, hooks); one without (gestures, text id, row binding,
// accessibility) builds the piece first and works on the node it answered.
// Nothing reaches the tree before the build; bindings, hooks and handlers
// a wrapper makes belong to the owner current during the build.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/tree/gesture_kind.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/accessibility.h"
#include "vesk/pieces/decorators/content_values.h"
#include "vesk/pieces/decorators/layout_values.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/pieces/decorators/row_binding.h"
#include "vesk/pieces/decorators/style.h"

namespace vesk_pieces {

using AccessibilityMaker = vesk_reactive::UniqueFunction<AccessibilityDescription()>;

namespace detail {

NodeCallback id_callback(vesk_core::ElementId id);
NodeCallback reactive_id_callback(ElementIdFn compute);
Modifier text_id_modifier(std::string id);
Modifier align_modifier(Alignment alignment);
Modifier fill_modifier(FillAxis axis);
Modifier padding_modifier(InsetsSource insets);
Modifier frame_modifier(std::optional<Dimension> width, std::optional<Dimension> height);
Modifier style_modifier(BoxStyleValue style, bool clip);
Modifier overlay_modifier(OverlayBuilder content, Alignment alignment);
Modifier background_modifier(PaintSource paint);
Modifier opacity_modifier(Opacity opacity);
Modifier context_menu_modifier(MenuEntriesProvider provider);
Modifier gesture_modifier(NodeEventHandler handler, vesk_core::GestureKind kind);
Modifier drag_modifier(NodeEventHandler handler, std::uint8_t option);
Modifier tap_at_modifier(TapAtFn action);
Modifier accessibility_modifier(AccessibilityMaker maker);

// Builds the piece, adds the Tap gesture to its node and registers the
// reaction there (moved into the registration).
template <typename Reaction>
class WithTap final : public Piece {
public:
    WithTap(BoxedPiece inner, Reaction reaction) : inner_(std::move(inner)), reaction_(std::move(reaction)) {}
    NodeId build(NodeId parent) && override {
        const NodeId node = build_boxed(std::move(inner_), parent);
        vesk_core::tree_add_gesture(node, vesk_core::GestureKind::Tap);
        vesk_core::register_event_handler(node, std::move(reaction_));
        return node;
    }

private:
    BoxedPiece inner_;
    Reaction reaction_;
};

template <typename F>
std::shared_ptr<const std::function<std::invoke_result_t<F&>()>> share_fn(F f) {
    return std::make_shared<const std::function<std::invoke_result_t<F&>()>>(std::move(f));
}

}  // namespace detail

template <typename Self>
class DecorationMethods {
public:
    // --- ids ------------------------------------------------------------
    // Sets the id on the node the piece's own node resolves to.
    auto id(vesk_core::ElementId element_id) && {
        return std::move(self()).with_on_built(detail::id_callback(std::move(element_id)));
    }
    // Keeps the id equal to the callable's answer; an unchanged text makes
    // no tree call.
    template <typename F>
    auto reactive_id(F compute) && {
        return std::move(self()).with_on_built(detail::reactive_id_callback(detail::share_fn(std::move(compute))));
    }
    // Sets the text on the node the inner build answers (a wrapper's node
    // when a wrapper was added before) and marks it tweaked.
    auto text_id(std::string id_text) && {
        return std::move(self()).with_modifier(detail::text_id_modifier(std::move(id_text)));
    }

    // --- layout ---------------------------------------------------------
    auto align(Alignment alignment) && { return std::move(self()).with_modifier(detail::align_modifier(alignment)); }
    auto fill(FillAxis axis) && { return std::move(self()).with_modifier(detail::fill_modifier(axis)); }
    auto padding(EdgeInsets insets) && {
        return std::move(self()).with_modifier(detail::padding_modifier(InsetsSource(insets)));
    }
    auto padding(double all) && { return std::move(*this).padding(EdgeInsets::all(all)); }
    auto padding(Spacing step) && { return std::move(*this).padding(EdgeInsets::all(spacing_value(step))); }
    template <typename F>
        requires std::is_invocable_r_v<EdgeInsets, F&>
    auto padding(F compute) && {
        return std::move(self()).with_modifier(
            detail::padding_modifier(InsetsSource(InsetsFn(detail::share_fn(std::move(compute))))));
    }
    auto frame(double width, double height) && {
        return std::move(self()).with_modifier(detail::frame_modifier(Dimension(width), Dimension(height)));
    }
    auto frame_width(double width) && {
        return std::move(self()).with_modifier(detail::frame_modifier(Dimension(width), std::nullopt));
    }
    auto frame_height(double height) && {
        return std::move(self()).with_modifier(detail::frame_modifier(std::nullopt, Dimension(height)));
    }
    template <typename F>
        requires std::is_invocable_r_v<double, F&>
    auto frame_height(F compute) && {
        return std::move(self()).with_modifier(
            detail::frame_modifier(std::nullopt, Dimension(DimensionFn(detail::share_fn(std::move(compute))))));
    }
    // The general form: each side absent, fixed or computed.
    auto frame(std::optional<Dimension> width, std::optional<Dimension> height) && {
        return std::move(self()).with_modifier(detail::frame_modifier(std::move(width), std::move(height)));
    }

    // --- style and content ----------------------------------------------
    auto style(BoxStyleValue value, bool clip) && {
        return std::move(self()).with_modifier(detail::style_modifier(std::move(value), clip));
    }
    // A fixed style rounding all four corners by `radius`, clipping.
    auto style(double radius) && { return std::move(*this).style(BoxStyleValue(BoxStyle::rounded(radius)), true); }
    template <typename F>
        requires std::is_invocable_r_v<BoxStyle, F&>
    auto style(F compute, bool clip) && {
        return std::move(*this).style(BoxStyleValue(BoxStyleFn(detail::share_fn(std::move(compute)))), clip);
    }
    auto overlay(OverlayBuilder content, Alignment alignment) && {
        return std::move(self()).with_modifier(detail::overlay_modifier(std::move(content), alignment));
    }
    // Overlay content given as a piece (a DynamicValue whose value decides
    // what is laid over the decorated piece): built under the overlay node.
    template <PieceType P>
    auto overlay(P content, Alignment alignment) && {
        return std::move(*this).overlay(
            OverlayBuilder([content = std::move(content)](NodeId parent) mutable { return std::move(content).build(parent); }),
            alignment);
    }
    auto background(ThemeColor color) && {
        return std::move(self()).with_modifier(detail::background_modifier(PaintSource(Paint::solid(color))));
    }
    template <typename F>
        requires std::is_invocable_r_v<Paint, F&>
    auto background(F compute) && {
        return std::move(self()).with_modifier(
            detail::background_modifier(PaintSource(PaintFn(detail::share_fn(std::move(compute))))));
    }
    auto opacity(double value) && { return std::move(self()).with_modifier(detail::opacity_modifier(Opacity(value))); }
    template <typename F>
        requires std::is_invocable_r_v<double, F&>
    auto opacity(F compute) && {
        return std::move(self()).with_modifier(
            detail::opacity_modifier(Opacity(OpacityFn(detail::share_fn(std::move(compute))))));
    }
    auto context_menu(MenuEntriesProvider provider) && {
        return std::move(self()).with_modifier(detail::context_menu_modifier(std::move(provider)));
    }

    // --- gestures and rows ----------------------------------------------
    auto on_gesture(NodeEventHandler handler, vesk_core::GestureKind kind) && {
        return std::move(self()).with_modifier(detail::gesture_modifier(std::move(handler), kind));
    }
    auto on_drag(NodeEventHandler handler, std::uint8_t option = kNoInputOption) && {
        return std::move(self()).with_modifier(detail::drag_modifier(std::move(handler), option));
    }
    // Calls `action` without arguments for each Tap of the node.
    template <typename F>
        requires std::is_invocable_v<F&>
    auto on_tap(F action) && {
        auto reaction = [action = std::move(action)](const NodeEvent& event) mutable {
            if (event.get_if<vesk_core::event::Tap>()) action();
        };
        return std::move(self()).with_modifier([reaction = std::move(reaction)](BoxedPiece inner) mutable -> BoxedPiece {
            return std::make_unique<detail::WithTap<decltype(reaction)>>(std::move(inner), std::move(reaction));
        });
    }
    // Calls `action` with the point of each Tap.
    auto on_tap_at(TapAtFn action) && { return std::move(self()).with_modifier(detail::tap_at_modifier(std::move(action))); }
    template <typename Model>
    auto row_binding(std::shared_ptr<Model> model, vesk_reactive::Signal<RowSlot<typename Model::Key>> slot,
                     vesk_reactive::Signal<typename Model::State> state, typename Model::Key key,
                     RowPositionCell position, std::optional<RowIdFormatter<Model>> formatter) && {
        return std::move(self()).with_modifier(
            [model = std::move(model), slot, state, key = std::move(key), position = std::move(position),
             formatter = std::move(formatter)](BoxedPiece inner) mutable -> BoxedPiece {
                return std::make_unique<WithRowBinding<Model>>(std::move(inner), std::move(model), slot, state,
                                                               std::move(key), std::move(position),
                                                               std::move(formatter));
            });
    }

    // --- accessibility --------------------------------------------------
    // `maker` runs once, at build, and answers the description.
    template <typename F>
        requires std::is_invocable_r_v<AccessibilityDescription, F&>
    auto accessibility(F maker) && {
        return std::move(self()).with_modifier(detail::accessibility_modifier(AccessibilityMaker(std::move(maker))));
    }
    auto accessibility(AccessibilityDescription description) && {
        return std::move(*this).accessibility(
            [d = std::make_shared<AccessibilityDescription>(std::move(description))]() { return std::move(*d); });
    }

private:
    Self&& self() { return static_cast<Self&&>(*this); }
};

}  // namespace vesk_pieces
