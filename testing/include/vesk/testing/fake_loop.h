#pragma once
// The posters are set once per process: a test program that drives posted
// jobs and timers installs a main poster over a queue the tests drain and a
// delayed poster over a fake clock the tests advance, so timers (pauses,
// waits between attempts, time limits) pass at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "vesk/reactive/poster.h"

namespace vesk_testing {

class FakeLoop {
public:
    static FakeLoop& get() {
        static FakeLoop* loop = [] {
            auto* l = new FakeLoop();  // lives until the process ends
            vesk_reactive::install_main_poster([l](vesk_reactive::Job job) { l->jobs_.push_back(std::move(job)); });
            vesk_reactive::install_delayed_poster([l](std::uint32_t ms, vesk_reactive::DelayedTaskHandle handle) {
                l->timers_.push_back(Timer{l->now_ms_ + ms, l->sequence_++, std::move(handle)});
            });
            return l;
        }();
        return *loop;
    }

    // Runs every posted job, and those they post.
    void drain() {
        while (!jobs_.empty()) {
            vesk_reactive::Job job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
        }
    }
    // Moves the fake clock on, firing the due timers in deadline order and
    // draining after each.
    void advance(std::uint64_t ms) {
        const std::uint64_t until = now_ms_ + ms;
        drain();
        while (true) {
            auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            if (due == timers_.end() || due->due > until) break;
            now_ms_ = due->due;
            vesk_reactive::DelayedTaskHandle handle = std::move(due->handle);
            timers_.erase(due);
            handle();
            drain();
        }
        now_ms_ = until;
    }
    void reset() {
        jobs_.clear();
        timers_.clear();
    }
    std::uint64_t now_ms() const { return now_ms_; }
    std::size_t pending_jobs() const { return jobs_.size(); }

private:
    struct Timer {
        std::uint64_t due;
        std::uint64_t sequence;
        vesk_reactive::DelayedTaskHandle handle;
    };
    std::deque<vesk_reactive::Job> jobs_;
    std::vector<Timer> timers_;
    std::uint64_t now_ms_ = 0;
    std::uint64_t sequence_ = 0;
};

}  // namespace vesk_testing
