#pragma once
// Source<T>: a piece property that is either fixed when the piece is
// composed or computed by a shared callable that may read signals.
//
// A piece reads it once, untracked, into the props it creates its node
// with (`get`), then hands it to `bind`, which keeps the node's property in
// step with a computed source for as long as the owner current at the call
// lives. A fixed source costs nothing after the build: no effect and no
// subscription.
//
// The binding is a seeded property effect at property priority: its
// starting value is the callable's answer at bind time (the same state the
// node was created from), so its first run only subscribes; later runs
// apply only a value that differs (`==`, so text compares by bytes and a
// NaN always differs), through tree_update_node with the re-layout flag the
// piece chose. The conversion to the update record is a stateless callable
// the piece passes: each (value type, property) pair is its own instance.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/fatal.h"
#include "vesk/reactive/batch.h"
#include "vesk/reactive/effect.h"

namespace vesk_pieces {

template <typename T>
class Source {
public:
    using Fn = std::shared_ptr<const std::function<T()>>;

    Source(T value) : value_(std::move(value)) {}  // NOLINT: a fixed value converts
    Source(Fn compute) : value_(std::move(compute)) {}  // NOLINT
    template <typename F>
        requires(std::is_invocable_r_v<T, F&> && !std::is_convertible_v<F, T> && !std::is_same_v<std::decay_t<F>, Fn>)
    static Source computed(F compute) {
        return Source(Fn(std::make_shared<const std::function<T()>>(std::move(compute))));
    }
    static Source fixed(T value) { return Source(std::move(value)); }

    bool is_fixed() const { return std::holds_alternative<T>(value_); }
    const Fn* callable() const {
        const Fn* fn = std::get_if<Fn>(&value_);
        if (fn && !*fn) refuse_emptied();
        return fn;
    }

    // The current value; a computed one is called untracked, so reading a
    // source while a piece builds never subscribes the surrounding effect.
    T get() const {
        if (const T* fixed = std::get_if<T>(&value_)) return *fixed;
        return vesk_reactive::untrack([&] { return (*computed())(); });
    }
    // The value with tracking on (for pieces that evaluate the source inside
    // their own effects).
    T get_tracked() const {
        if (const T* fixed = std::get_if<T>(&value_)) return *fixed;
        return (*computed())();
    }

    // Keeps `node` in step with a computed source; `to_update` makes the
    // update record from a value. A fixed source is released and nothing
    // else happens.
    template <typename ToUpdate>
    static void bind(Source source, vesk_core::NodeId node, bool relayout, ToUpdate to_update) {
        static_assert(std::is_empty_v<ToUpdate>, "the conversion carries no data");
        if (source.is_fixed()) return;
        Fn fn = source.computed();
        T start = vesk_reactive::untrack([&] { return (*fn)(); });
        vesk_reactive::property_effect_from<T>(
            std::move(start), [fn] { return (*fn)(); },
            [node, relayout, to_update](const T& value) { vesk_core::tree_update_node(node, to_update(T(value)), relayout); });
    }

private:
    // A computed source gives its callable away when a build binds it, and
    // a piece value moved from keeps an emptied one: reading either again
    // (the piece built a second time, or built after a move) is refused by
    // name instead of calling through a null holder.
    const Fn& computed() const {
        const Fn& fn = std::get<Fn>(value_);
        if (!fn) refuse_emptied();
        return fn;
    }
    [[noreturn]] static void refuse_emptied() {
        vesk_process::fatal("vesk: a computed piece property read after its piece was built or moved from");
    }

    std::variant<T, Fn> value_;
};

}  // namespace vesk_pieces
