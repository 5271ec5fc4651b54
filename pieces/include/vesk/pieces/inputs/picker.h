#pragma once
// The single-choice input over option values of any type with == and
// copying: a drop-down (style 0), segmented buttons (1) or a radio list
// (2). The user's choice arrives as an option index and is written as that
// option's value; a value the application writes selects its option, and
// one no option has leaves the control's selection alone.
//
// The three effects share one state record: the option values of the last
// computed list, the enabled state pushed last and the selection pushed
// last. Sharing matters twice. A picker built without options is disabled;
// when computed options arrive (or all go away) the options effect
// recomputes the enabled state against the same last-pushed value the
// enabled effect compares with. And the Selected the options effect sends
// for the current value becomes the selection effect's remembered one, so a
// later write of the value at the old index is pushed, not skipped.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/props.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/updates.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/forms/form.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/node_contents.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

template <typename V>
struct PickerOption {
    V value;
    Source<std::string> label;
};

template <typename V>
struct ResolvedOptions {
    std::vector<V> values;
    std::vector<std::string> labels;
};

// The option values and labels in option order. Tracked or not as the
// caller runs it: the build calls it untracked, the options effect tracked.
template <typename V>
ResolvedOptions<V> picker_options(const Source<std::vector<PickerOption<V>>>& options) {
    ResolvedOptions<V> out;
    const std::vector<PickerOption<V>> list = options.get_tracked();
    out.values.reserve(list.size());
    out.labels.reserve(list.size());
    for (const PickerOption<V>& option : list) {
        out.values.push_back(option.value);
        out.labels.push_back(option.label.get_tracked());
    }
    return out;
}

enum class PickerStyle : std::uint8_t { DropDown = 0, Segmented = 1, Radio = 2 };

template <typename V>
class Picker : public Decoratable<Picker<V>> {
public:
    Picker(Source<std::vector<PickerOption<V>>> options, vesk_reactive::Signal<V> value)
        : options_(std::move(options)), value_(value) {}

    Picker enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }
    Picker style(PickerStyle style) && {
        style_ = style;
        return std::move(*this);
    }
    // Carried into the props unchanged.
    Picker reserved(std::vector<std::uint64_t> reserved) && {
        reserved_ = std::move(reserved);
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    struct State {
        NodeId node;
        std::vector<V> values;
        bool enabled_pushed = true;
        std::optional<std::size_t> selected;  // none: the value matched no option last time
        // The option the user chose since the last push, which the control
        // shows: a choice the application turned back before the mirror
        // ran left `selected` right but the control on the choice.
        std::optional<std::size_t> chosen;
    };

    static std::optional<std::size_t> index_of(const std::vector<V>& values, const V& value) {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] == value) return i;
        return std::nullopt;
    }

    Source<std::vector<PickerOption<V>>> options_;
    vesk_reactive::Signal<V> value_;
    Source<bool> enabled_{true};
    PickerStyle style_ = PickerStyle::DropDown;
    std::vector<std::uint64_t> reserved_;
};

namespace detail {
void picker_update(NodeId node, vesk_core::PickerUpdate update, bool relayout);
}  // namespace detail

template <typename V>
NodeId Picker<V>::build(NodeId parent) && {
    auto state = std::make_shared<State>();
    ResolvedOptions<V> first = vesk_reactive::untrack([&] { return picker_options(options_); });
    state->values = std::move(first.values);
    const std::optional<std::size_t> matched = index_of(state->values, value_.get_untracked());

    vesk_core::PickerProps props;
    props.options = first.labels;
    // A value that no option has selects none: one past the last option,
    // which the backends show as no selection, rather than a wrong option.
    props.selected = matched.value_or(first.labels.size());
    props.enabled = enabled_.get() && !props.options.empty();
    props.style = static_cast<std::uint8_t>(style_);
    props.reserved = std::move(reserved_);
    vesk_core::LayoutParams params;
    if (style_ == PickerStyle::DropDown) {
        // The title is resolved once: a later change of a computed title
        // does not reach the node.
        if (std::optional<FieldLabelContext> caption = read_field_caption()) {
            props.label = take_field_caption(*caption).get();
            params.fills_width = 1;
        }
    }
    state->enabled_pushed = props.enabled;
    state->selected = matched;
    const bool selection_relayout = style_ == PickerStyle::DropDown;
    const NodeId node = vesk_core::add_native_node(parent, "vesk.picker", std::any(std::move(props)), params);
    state->node = node;

    // Sends the enabled state when it differs from the one pushed last.
    auto push_enabled = [](State& s, bool on) {
        if (on == s.enabled_pushed) return;
        s.enabled_pushed = on;
        vesk_reactive::untrack(
            [&] { detail::picker_update(s.node, vesk_core::PickerUpdate{vesk_core::PickerUpdate::Enabled{on}}, false); });
    };

    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([state, enabled = enabled_, push_enabled] {
            const bool on = enabled.get_tracked() && !state->values.empty();
            push_enabled(*state, on);
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());

    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([state, options = options_, value = value_, enabled = enabled_,
                                             push_enabled, selection_relayout,
                                             last_labels = std::move(first.labels)]() mutable {
            ResolvedOptions<V> next = picker_options(options);
            const bool was_empty = state->values.empty();
            state->values = std::move(next.values);
            if (was_empty != state->values.empty()) push_enabled(*state, enabled.get() && !state->values.empty());
            const bool same_labels = next.labels == last_labels;
            vesk_reactive::untrack([&] {
                if (!same_labels)
                    detail::picker_update(state->node,
                                          vesk_core::PickerUpdate{vesk_core::PickerUpdate::Options{next.labels}}, true);
                // The value may sit at another index of the new options, even
                // under the same labels, and the control may have moved its
                // selection to fit a shorter list: the index remembered is the
                // one pushed for these options, or none, so that the value's
                // next match is pushed.
                // A choice's index is of the options before.
                state->chosen.reset();
                const std::optional<std::size_t> at = index_of(state->values, value.get_untracked());
                if (!at) {
                    state->selected.reset();
                    return;
                }
                if (same_labels && at == state->selected) return;
                state->selected = *at;
                detail::picker_update(
                    state->node,
                    vesk_core::PickerUpdate{vesk_core::PickerUpdate::Selected{static_cast<std::uint64_t>(*at)}},
                    selection_relayout);
            });
            if (!same_labels) last_labels = std::move(next.labels);
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());

    vesk_reactive::create_effect(
        vesk_reactive::make_shared_fn<void>([state, value = value_, selection_relayout] {
            const V current = value.get();
            const std::optional<std::size_t> at = index_of(state->values, current);
            // A value no option has leaves the control showing its selection;
            // matching again afterwards, at any index, is pushed.
            if (!at) {
                state->selected.reset();
                return;
            }
            // An option of the same value as the one matched (the first)
            // shows the value as well.
            const bool shows_value = !state->chosen ||
                                     (*state->chosen < state->values.size() && state->values[*state->chosen] == current);
            if (at == state->selected && shows_value) return;
            state->selected = *at;
            state->chosen.reset();
            vesk_reactive::untrack([&] {
                detail::picker_update(
                    state->node,
                    vesk_core::PickerUpdate{vesk_core::PickerUpdate::Selected{static_cast<std::uint64_t>(*at)}},
                    selection_relayout);
            });
        }),
        vesk_reactive::kPropertyPriority, std::source_location::current());

    vesk_core::register_event_handler(node, [state, value = value_](const vesk_core::NodeEvent& event) {
        const auto* chosen = event.get_if<vesk_core::event::Selected>();
        if (!chosen || chosen->index >= state->values.size()) return;
        state->chosen = static_cast<std::size_t>(chosen->index);
        value.set(V(state->values[chosen->index]));
    });
    return node;
}

}  // namespace vesk_pieces
