#pragma once
// The row decoration: gives a list row's content node the row's element id
// and keeps row state, position and id in step when the list reuses the row
// for another item.
//
// It is written over what it uses of a row model:
//   model.item_for_key(key)          -> an optional item
//   model.refresh_row(state, key)    rebuilds the row's state into `state`
// and over the row's slot signal, which tells a built row the key it now
// shows and its position.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/service_functions.h"
#include "vesk/pieces/decorators/piece.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename Key>
struct RowSlot {
    Key key{};
    std::uint16_t position = 0;
    friend bool operator==(const RowSlot&, const RowSlot&) = default;
};

using RowPositionCell = std::shared_ptr<double>;

template <typename Model>
using RowItem = typename std::decay_t<decltype(*std::declval<Model&>().item_for_key(
    std::declval<const typename Model::Key&>()))>;

template <typename Model>
using RowIdFormatter = std::shared_ptr<const std::function<std::string(const RowItem<Model>&)>>;

template <typename Model>
class WithRowBinding final : public Piece {
public:
    using Key = typename Model::Key;
    using State = typename Model::State;

    WithRowBinding(BoxedPiece inner, std::shared_ptr<Model> model, vesk_reactive::Signal<RowSlot<Key>> slot,
                   vesk_reactive::Signal<State> state, Key key, RowPositionCell position,
                   std::optional<RowIdFormatter<Model>> formatter)
        : inner_(std::move(inner)), model_(std::move(model)), slot_(slot), state_(state), key_(std::move(key)),
          position_(std::move(position)), formatter_(std::move(formatter)) {}

    NodeId build(NodeId parent) && override {
        const NodeId node = build_boxed(std::move(inner_), parent);
        if (formatter_) apply_id(*model_, **formatter_, key_, node);
        // The first run only reads the slot (and so subscribes); a later one
        // follows the row to its new key, re-applying the id even when its
        // text is unchanged. Tree rows keep their cells at normal priority,
        // after the node properties of their surroundings.
        vesk_reactive::reacting_effect(
            vesk_reactive::EffectPriority{vesk_reactive::kNormalPriority},
            [slot = slot_] { return slot.get(); },
            [model = model_, state = state_, position = position_, formatter = formatter_, node,
             first = true](const RowSlot<Key>& now) mutable {
                if (first) {
                    first = false;
                    return;
                }
                model->refresh_row(state, now.key);
                if (position) *position = static_cast<double>(now.position);
                if (formatter) apply_id(*model, **formatter, now.key, node);
            });
        vesk_core::tree_mark_tweaked(node);
        return node;
    }

private:
    static void apply_id(Model& model, const std::function<std::string(const RowItem<Model>&)>& format,
                         const Key& key, NodeId node) {
        // An item the model no longer has keeps the id as it was.
        if (auto item = model.item_for_key(key)) vesk_core::tree_assign_element_id(node, format(*item));
    }

    BoxedPiece inner_;
    std::shared_ptr<Model> model_;
    vesk_reactive::Signal<RowSlot<Key>> slot_;
    vesk_reactive::Signal<State> state_;
    Key key_;
    RowPositionCell position_;
    std::optional<RowIdFormatter<Model>> formatter_;
};

}  // namespace vesk_pieces
