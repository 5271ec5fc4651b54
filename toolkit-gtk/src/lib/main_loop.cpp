/*
 * Queues one-shot jobs on GLib's main loop, as idles or timeouts; each source owns its job in a
 * heap box, and the alive variant skips the job once its object is gone.
 */
#include "vesk/toolkit_gtk/main_loop.h"

#include <optional>

namespace vesk_toolkit_gtk {

namespace {

// A job runs once: the first dispatch takes it out of its box.
struct JobBox {
    std::optional<std::function<void()>> job;
};

gboolean run_job(gpointer data) {
    auto* box = static_cast<JobBox*>(data);
    if (box->job) {
        std::function<void()> job = std::move(*box->job);
        box->job.reset();
        vesk_process::ffi_guard([&] { job(); });
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source goes, whether the job ran or the source was removed first, so
// run_job must not free the box.
void drop_job(gpointer data) { delete static_cast<JobBox*>(data); }

}  // namespace

guint post_idle(int priority, std::function<void()> job) {
    return g_idle_add_full(priority, &run_job, new JobBox{std::move(job)}, &drop_job);
}

guint post_timeout(guint milliseconds, int priority, std::function<void()> job) {
    return g_timeout_add_full(priority, milliseconds, &run_job, new JobBox{std::move(job)},
                              &drop_job);
}

// GLib tracks a weak reference by its address, so copies of a closure share one heap GWeakRef
// instead of copying it.
std::shared_ptr<GWeakRef> share_weak_ref(gpointer object) {
    auto weak = std::shared_ptr<GWeakRef>(new GWeakRef, [](GWeakRef* w) {
        g_weak_ref_clear(w);
        delete w;
    });
    g_weak_ref_init(weak.get(), object);
    return weak;
}

guint post_idle_while_alive(int priority, gpointer object, std::function<void(gpointer)> job) {
    return post_idle(priority, [weak = share_weak_ref(object), job = std::move(job)] {
        gpointer target = g_weak_ref_get(weak.get());
        if (target == nullptr) return;
        job(target);
        g_object_unref(target);
    });
}

}  // namespace vesk_toolkit_gtk
