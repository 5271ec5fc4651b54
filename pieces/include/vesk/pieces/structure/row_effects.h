#pragma once
// Row effects: small compare-and-apply effects that keep a row's native
// properties in step with its RowHandle, touching the tree only when the
// derived value changed, and the one row reaction (the fallback tree row's
// disclosure tap).
//
//   row_shape_effect       starts with the shape the list applied when it
//                          built the cell, so its first run applies nothing;
//   row_progress_ring      a canvas whose drawing is one stroked arc;
//   row_element_id_effect  starts empty: its first run sets the id.
// All run at priority 0 under the cell's or row piece's owner.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/element_id/element_id.h"
#include "vesk/core/list/list_functions.h"
#include "vesk/core/theme.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/canvas/canvas.h"
#include "vesk/pieces/decorators/row_binding.h"
#include "vesk/pieces/structure/list_model.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

// A visible row of the tree piece's list fallback: the tree row's key and,
// as the slot's position, its depth (0 for roots). It is the row slot the
// row decoration follows (row_binding.h).
using TreeRowItem = RowSlot<std::uint64_t>;

template <typename Handle>
using RowShapeFn = std::shared_ptr<const std::function<vesk_core::RowShape(const Handle&)>>;

template <typename Handle>
void row_shape_effect(RowShapeFn<Handle> shape, Handle handle, vesk_core::RowShape applied, NodeId cell,
                      std::uint8_t option) {
    vesk_reactive::property_effect_from<vesk_core::RowShape>(
        std::move(applied), [shape, handle] { return (*shape)(handle); },
        [cell, option](const vesk_core::RowShape& now) { vesk_core::tree_row_shape(cell, option, now); });
}

// The keyed element id of `declaration` with the key text `key()` answers
// (tracked), set on the node the row's node resolves to.
template <typename KeyText>
void row_element_id_effect(KeyText key, const vesk_core::ElementIdDeclaration& declaration, NodeId node) {
    vesk_reactive::property_effect(
        [key = std::move(key), &declaration] {
            return std::string(vesk_core::ElementId::keyed(declaration, key()).text());
        },
        [node](const std::string& id) { vesk_core::tree_set_element_id(node, id); });
}

// A 64-bit key written in decimal, for the city rows' ids.
inline std::string decimal_key(std::uint64_t key) { return std::to_string(key); }

// The ring's drawing at a canvas size: an arc from −90° sweeping
// progress × 360° (progress clamped to [0, 1]; NaN gives 0), inset by one
// unit, stroke width 2, in the tint or palette role 0.
DrawItems progress_ring_items(double width, double height, double progress,
                              const std::optional<vesk_core::ThemeColor>& tint);

// The row's progress ring: a canvas whose draw operation reads the row's
// progress and tint through the two callables (tracked).
template <typename Progress, typename Tint>
Canvas row_progress_ring(Progress progress, Tint tint) {
    return Canvas([progress = std::move(progress), tint = std::move(tint)](DrawItems& items, double w, double h) {
        const double p = progress();
        const std::optional<vesk_core::ThemeColor> colour = tint();
        items = progress_ring_items(w, h, p, colour);
    });
}

// The disclosure tap of a fallback tree row: on a tap, when the row's node
// key has children, flips its expanded state. Reads are untracked.
template <typename HasChildren, typename IsExpanded, typename SetExpanded>
auto row_tap_toggle(vesk_reactive::Signal<TreeRowItem> item, HasChildren has_children, IsExpanded is_expanded,
                    SetExpanded set_expanded) {
    return [item, has_children = std::move(has_children), is_expanded = std::move(is_expanded),
            set_expanded = std::move(set_expanded)](const vesk_core::NodeEvent& event) {
        if (!event.get_if<vesk_core::event::Tap>()) return;
        vesk_reactive::untrack([&] {
            const std::uint64_t key = item.get().key;
            if (!has_children(key)) return;
            set_expanded(key, !is_expanded(key));
        });
    };
}

}  // namespace vesk_pieces
