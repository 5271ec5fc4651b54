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

void drop_job(gpointer data) { delete static_cast<JobBox*>(data); }

}  // namespace

guint post_idle(int priority, std::function<void()> job) {
    return g_idle_add_full(priority, &run_job, new JobBox{std::move(job)}, &drop_job);
}

guint post_timeout(guint milliseconds, int priority, std::function<void()> job) {
    return g_timeout_add_full(priority, milliseconds, &run_job, new JobBox{std::move(job)},
                              &drop_job);
}

}  // namespace vesk_toolkit_gtk
