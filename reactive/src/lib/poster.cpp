/*
 * Hands jobs to posters that a backend installs once per process, either straight away or after a
 * delay. A delayed task does not travel with its timer: it waits in a mutex-guarded registry
 * shared by all threads, and the poster receives a handle carrying only the task's id and
 * deadline. Calling that handle drains the registry of what is due, so tasks run in deadline order
 * even when timers fire out of order. Posting before the matching poster is installed is fatal.
 */
#include "vesk/reactive/poster.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "vesk/process/fatal.h"

namespace vesk_reactive {

namespace {

// Set-once slots: a reader sees either nothing or a completely built poster.
// Installed posters live until the process ends.
std::atomic<const MainPoster*> g_main_poster{nullptr};
std::atomic<const DelayedPoster*> g_delayed_poster{nullptr};

template <typename Poster>
bool install_once(std::atomic<const Poster*>& slot, Poster poster) {
    auto* installed = new Poster(std::move(poster));
    const Poster* expected = nullptr;
    // Only the first install wins. The release half publishes the finished poster to the acquire
    // loads in the post functions; a losing poster was never visible to them, so it can be deleted
    // at once.
    if (slot.compare_exchange_strong(expected, installed, std::memory_order_acq_rel)) return true;
    delete installed;
    return false;
}

struct DelayedTask {
    Job task;
    std::uint64_t id;
    std::thread::id thread;
    std::chrono::steady_clock::time_point deadline;
};

struct Registry {
    std::mutex mutex;
    std::vector<DelayedTask> tasks;  // order carries no meaning
    std::uint64_t next_id = 0;
};

Registry& registry() {
    // Never destroyed: tasks may still be registered while statics go away.
    static Registry* instance = new Registry();
    return *instance;
}

}  // namespace

void DelayedTaskHandle::operator()() {
    // Disarmed before the run, so a second call, even one made from inside a task, does nothing.
    if (!std::exchange(armed_, false)) return;
    run_due_delayed_tasks(id_, deadline_);
}

bool install_main_poster(MainPoster poster) { return install_once(g_main_poster, std::move(poster)); }

bool install_delayed_poster(DelayedPoster poster) {
    return install_once(g_delayed_poster, std::move(poster));
}

bool main_poster_installed() { return g_main_poster.load(std::memory_order_acquire) != nullptr; }

void post_main(Job job) {
    const MainPoster* poster = g_main_poster.load(std::memory_order_acquire);
    if (poster == nullptr) {
        job = nullptr;
        vesk_process::fatal("vesk-reactive: no main poster installed (backend not started)");
    }
    (*poster)(std::move(job));
}

void post_delayed(std::uint32_t delay_ms, Job task) {
    const DelayedPoster* poster = g_delayed_poster.load(std::memory_order_acquire);
    if (poster == nullptr) {
        task = nullptr;
        vesk_process::fatal("vesk-reactive: no delayed poster installed (backend not started)");
    }
    (*poster)(delay_ms, register_delayed_task(delay_ms, std::move(task)));
}

DelayedTaskHandle register_delayed_task(std::uint32_t delay_ms, Job task) {
    return detail::register_delayed_task_at(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms), std::move(task));
}

DelayedTaskHandle detail::register_delayed_task_at(std::chrono::steady_clock::time_point deadline,
                                                   Job task) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Taken under the lock, so ids rise in registration order and can break deadline ties.
    const std::uint64_t id = reg.next_id++;
    reg.tasks.push_back(DelayedTask{std::move(task), id, std::this_thread::get_id(), deadline});
    return DelayedTaskHandle(id, deadline);
}

void run_due_delayed_tasks(std::uint64_t id, std::chrono::steady_clock::time_point deadline) {
    // The handle's own task counts as due even if its timer fired early.
    const auto cutoff = std::max(std::chrono::steady_clock::now(), deadline);
    const std::thread::id thread = std::this_thread::get_id();
    Registry& reg = registry();
    // The cutoff stays fixed across passes, so a task registered meanwhile with a later deadline
    // waits for another handle.
    for (;;) {
        Job task;
        {
            std::lock_guard lock(reg.mutex);
            std::size_t chosen = reg.tasks.size();
            for (std::size_t i = 0; i < reg.tasks.size(); ++i) {
                const DelayedTask& t = reg.tasks[i];
                // The handle's own task matches on whatever thread calls; others must have been
                // registered on this one.
                const bool eligible = t.id == id || (t.thread == thread && t.deadline <= cutoff);
                if (!eligible) continue;
                // Deadlines 100, 100 and 90 with ids 4, 2 and 7 run as 7, 2, 4.
                if (chosen == reg.tasks.size() || t.deadline < reg.tasks[chosen].deadline ||
                    (t.deadline == reg.tasks[chosen].deadline && t.id < reg.tasks[chosen].id))
                    chosen = i;
            }
            if (chosen == reg.tasks.size()) return;
            task = std::move(reg.tasks[chosen].task);
            if (chosen + 1 != reg.tasks.size()) reg.tasks[chosen] = std::move(reg.tasks.back());
            reg.tasks.pop_back();
        }
        // Runs unlocked, because a task may register another and the mutex is not recursive.
        task();
    }
}

}  // namespace vesk_reactive
