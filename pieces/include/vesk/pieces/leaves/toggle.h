#pragma once
// The on/off and range inputs. Each builds one native node from the value
// it reads at build time, mirrors later writes of the application's signal
// to the node (skipping a value equal to the one pushed last) and writes the
// user's changes back into the signal.
//
// A slider with a positive step snaps what the user gives to
// min + round((v - min) / step) × step (halves away from zero) and keeps it
// within [min, max]; a NaN stays NaN. Without a positive step the value is
// written as it came, outside the range included. A positive step over a
// broken range (min > max, or a NaN bound) is fatal at build.

#include <any>
#include <optional>
#include <utility>

#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/pieces/decorators/decorated.h"
#include "vesk/pieces/sources/source.h"
#include "vesk/reactive/effect.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

// Keeps the node's enabled state in step with a computed source. The first
// run always sends the current state once (nothing counts as sent before),
// later runs only a change. `to_update` turns a boolean into the node
// kind's enabled update.
template <typename ToUpdate>
void bind_enabled(typename Source<bool>::Fn enabled, NodeId node, ToUpdate to_update) {
    vesk_reactive::property_effect([enabled = std::move(enabled)] { return (*enabled)(); },
                                   [node, to_update](const bool& on) {
                                       vesk_core::tree_update_node(node, std::any(to_update(on)), false);
                                   });
}

class Toggle : public Decoratable<Toggle> {
public:
    explicit Toggle(vesk_reactive::Signal<bool> value) : value_(value) {}

    Toggle enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }
    // A check box in place of a switch.
    Toggle checkbox(bool checkbox = true) && {
        checkbox_ = checkbox;
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    vesk_reactive::Signal<bool> value_;
    Source<bool> enabled_{true};
    bool checkbox_ = false;
};

// The value a slider writes for what the user gave: snapped and kept in
// range with a positive step, unchanged otherwise.
double slider_value(std::optional<double> step, double min, double max, double given);

class Slider : public Decoratable<Slider> {
public:
    Slider(vesk_reactive::Signal<double> value, double min, double max) : value_(value), min_(min), max_(max) {}

    Slider step(double step) && {
        step_ = step;
        return std::move(*this);
    }
    Slider enabled(Source<bool> enabled) && {
        enabled_ = std::move(enabled);
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

private:
    vesk_reactive::Signal<double> value_;
    double min_;
    double max_;
    std::optional<double> step_;
    Source<bool> enabled_{true};
};

}  // namespace vesk_pieces
