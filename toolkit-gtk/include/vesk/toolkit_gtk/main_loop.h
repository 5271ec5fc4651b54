#pragma once
// How GTK and GLib reach backend code: every signal handler, idle job and
// timeout job runs inside vesk_process::ffi_guard, so nothing unwinds into
// C. Handler state is boxed and released by the connection's destroy
// notify (for a widget: when it is destroyed).

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <glib-object.h>

#include "vesk/process/ffi_guard.h"

namespace vesk_toolkit_gtk {

// The answer of a handler that GTK asks whether it handled an event.
enum class Propagation { Stop, Proceed };

namespace detail {
template <typename... A>
struct SignalBox {
    std::function<void(A...)> body;
    static void call(A... args, gpointer data) {
        auto* box = static_cast<SignalBox*>(data);
        vesk_process::ffi_guard([&] { box->body(args...); });
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<SignalBox*>(data); }
};
template <typename... A>
struct ResultBox {
    std::function<Propagation(A...)> body;
    static gboolean call(A... args, gpointer data) {
        auto* box = static_cast<ResultBox*>(data);
        return vesk_process::ffi_guard(Propagation::Proceed, [&] { return box->body(args...); }) ==
               Propagation::Stop;
    }
    static void destroy(gpointer data, GClosure*) { delete static_cast<ResultBox*>(data); }
};
}  // namespace detail

// Connects a handler without a result. `A...` are GTK's arguments before
// the user data, exactly as the signal passes them.
template <typename... A>
gulong connect_signal(gpointer instance, const char* signal,
                      std::type_identity_t<std::function<void(A...)>> body) {
    using Box = detail::SignalBox<A...>;
    auto* box = new Box{std::move(body)};
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Box::call), box, &Box::destroy,
                                 GConnectFlags(0));
}

// Connects a handler GTK asks for a result: Stop becomes TRUE, Proceed
// FALSE; a contained panic answers Proceed.
template <typename... A>
gulong connect_signal_result(gpointer instance, const char* signal,
                             std::type_identity_t<std::function<Propagation(A...)>> body) {
    using Box = detail::ResultBox<A...>;
    auto* box = new Box{std::move(body)};
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Box::call), box, &Box::destroy,
                                 GConnectFlags(0));
}

// One-shot jobs on the default main context. The job runs once inside the
// guard; its source removes itself whether or not the job panicked.
// Priorities are GLib's (G_PRIORITY_DEFAULT 0, G_PRIORITY_DEFAULT_IDLE 200).
guint post_idle(int priority, std::function<void()> job);
guint post_timeout(guint milliseconds, int priority, std::function<void()> job);

// A weak reference to an object that jobs and handlers can share: it never
// keeps the object alive and is cleared when the last holder lets go.
std::shared_ptr<GWeakRef> share_weak_ref(gpointer object);
// Runs the job at idle with the object, when it is still alive by then; the
// job borrows the object for its run.
guint post_idle_while_alive(int priority, gpointer object, std::function<void(gpointer)> job);

}  // namespace vesk_toolkit_gtk
