#pragma once
// Bindings: how a piece reads and writes a value its caller provides.
//
// BindingSource<T> is the interface of such a source; a Signal is one (see
// SignalSource). A Binding<T> is a copyable handle to a shared source object
// kept in a signal of its own, created under the current owner and dropped
// with it. Every Binding operation except try_get reads that signal
// untracked, so a piece subscribes to the source's value, not to the handle.
// A binding used after its owner was disposed fails with the disposed-signal
// message naming Binding::from_signal; try_get answers none instead.

#include <memory>
#include <optional>
#include <source_location>
#include <utility>

#include "vesk/reactive/signal.h"

namespace vesk_reactive {

namespace detail {
// The creation location of every binding: inside Binding::from_signal's
// support code.
std::source_location binding_creation_location();
}  // namespace detail

template <typename T>
class BindingSource {
public:
    virtual ~BindingSource() = default;
    // Tracked.
    virtual T get() const = 0;
    virtual T get_untracked() const = 0;
    virtual void set(T value) const = 0;
    // Writes made on behalf of the user and of the program; both default to
    // set. Nothing in the framework calls them yet.
    virtual void set_from_user(T value) const { set(std::move(value)); }
    virtual void set_from_program(T value) const { set(std::move(value)); }
    // Hooks told of a value about to be committed, and of a commit; by
    // default they do nothing.
    virtual void preview(T value) const { (void)value; }
    virtual void commit() const {}
};

// A Signal seen as a BindingSource.
template <typename T>
class SignalSource final : public BindingSource<T> {
public:
    explicit SignalSource(Signal<T> signal) : signal_(signal) {}
    T get() const override { return signal_.get(); }
    T get_untracked() const override { return signal_.get_untracked(); }
    void set(T value) const override { signal_.set(std::move(value)); }

private:
    Signal<T> signal_;
};

template <typename T>
class Binding {
public:
    using SourcePtr = std::shared_ptr<const BindingSource<T>>;

    // Wraps a copy of `signal` into a new source object kept in a new signal
    // under the current owner. Reads and writes nothing.
    static Binding from_signal(Signal<T> signal) {
        // Every binding's creation location is one fixed place in the runtime
        // library, not the caller's.
        return Binding(Signal<SourcePtr>(std::make_shared<const SignalSource<T>>(signal),
                                         detail::binding_creation_location()));
    }

    const Signal<SourcePtr>& handle() const { return handle_; }

    T get() const { return source()->get(); }
    T get_untracked() const { return source()->get_untracked(); }
    void set(T value) const { source()->set(std::move(value)); }
    // Writes only a value unequal to the current one (T's ==; a NaN on either
    // side is always written).
    void set_if_changed(T value) const {
        SourcePtr src = source();
        if (src->get_untracked() == value) return;
        src->set(std::move(value));
    }
    // Reads the binding's own signal tracked; none when it is disposed.
    std::optional<T> try_get() const {
        std::optional<SourcePtr> src = handle_.try_get();
        if (!src || !*src) return std::nullopt;
        return (*src)->get();
    }

private:
    explicit Binding(Signal<SourcePtr> handle) : handle_(handle) {}
    SourcePtr source() const { return handle_.get_untracked(); }

    Signal<SourcePtr> handle_;
};

}  // namespace vesk_reactive
