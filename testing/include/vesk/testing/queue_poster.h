#pragma once
// A main poster over a locked queue that the test drains itself: for test
// programs whose jobs are posted from worker threads (loaders, image
// requests) and run on the test's thread when it says so.

#include <deque>
#include <mutex>
#include <optional>

#include "vesk/core/core_state.h"
#include "vesk/reactive/poster.h"
#include "vesk/reactive/runtime.h"

namespace vesk_testing {

struct PostedJobs {
    std::mutex mutex;
    std::deque<vesk_reactive::Job> jobs;
};

inline PostedJobs& posted_jobs() {
    static auto* jobs = new PostedJobs();  // lives until the process ends
    return *jobs;
}

// The posters are set once per process: later calls do nothing.
inline void install_queue_poster() {
    static const bool installed = vesk_reactive::install_main_poster([](vesk_reactive::Job job) {
        PostedJobs& posted = posted_jobs();
        std::lock_guard lock(posted.mutex);
        posted.jobs.push_back(std::move(job));
    });
    static_cast<void>(installed);
}

// Runs the queued jobs (and those they queue), each contained as the main
// loop contains it and followed by a turn; false when none was queued.
inline bool run_posted_jobs() {
    bool ran = false;
    for (;;) {
        std::optional<vesk_reactive::Job> job;
        {
            PostedJobs& posted = posted_jobs();
            std::lock_guard lock(posted.mutex);
            if (posted.jobs.empty()) break;
            job.emplace(std::move(posted.jobs.front()));
            posted.jobs.pop_front();
        }
        ran = true;
        vesk_core::run_posted_task([&job] { (*job)(); });
        vesk_reactive::Runtime::run_turn();
    }
    return ran;
}

}  // namespace vesk_testing
