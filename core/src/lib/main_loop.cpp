#include "vesk/core/main_loop.h"

#include <glib.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "vesk/core/core_state.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"

namespace vesk_core {
namespace {

// One job on its way to the user-interface thread, owned by its GLib
// source until it runs.
struct PendingJob {
    vesk_reactive::Job job;
};

gboolean run_pending_job(gpointer data) {
    auto* pending = static_cast<PendingJob*>(data);
    vesk_process::ffi_guard([&] {
        // What run_or_post_callback does, without moving the job when the
        // tree is free (the usual case): run it now, contained.
        CoreState* state = try_core_state();
        if (state != nullptr && state->tree_guard == 0) {
            run_posted_task([pending] { pending->job(); });
            return;
        }
        // The tree is taken: the job waits for the next drain, which may
        // come after this source is gone, so it leaves the source.
        auto job = std::make_shared<vesk_reactive::Job>(std::move(pending->job));
        run_or_post_callback([job] { (*job)(); });
    });
    return G_SOURCE_REMOVE;
}

void free_pending_job(gpointer data) { delete static_cast<PendingJob*>(data); }

PendingJob* pending(vesk_reactive::Job job) { return new PendingJob{std::move(job)}; }

gboolean run_scheduled_turn(gpointer) {
    vesk_process::ffi_guard([] { run_or_post_callback([] { vesk_reactive::Runtime::run_turn(); }); });
    return G_SOURCE_REMOVE;
}

}  // namespace

void install_main_poster() {
    vesk_reactive::install_main_poster([](vesk_reactive::Job job) {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_pending_job, pending(std::move(job)), free_pending_job);
    });
}

void install_delayed_poster() {
    vesk_reactive::install_delayed_poster([](std::uint32_t delay_ms, vesk_reactive::DelayedTaskHandle handle) {
        auto job = vesk_reactive::Job([handle = std::move(handle)]() mutable { handle(); });
        g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_pending_job, pending(std::move(job)),
                           free_pending_job);
    });
}

void install_turn_scheduler() {
    vesk_reactive::Runtime::install_turn_scheduler([] { g_idle_add(run_scheduled_turn, nullptr); });
}

void install_task_spawner() {
    vesk_reactive::Runtime::install_task_spawner(
        [](vesk_async::Task<void> task) -> vesk_reactive::TaskCancel {
            const std::uint64_t id = spawn_ui_task(std::move(task));
            return [id] { forget_presentation(id); };
        });
}

}  // namespace vesk_core
