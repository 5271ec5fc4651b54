// Navigation and delivery hot paths.
//
// - open_url of a three-segment path across 50 registered levels. No peer
//   exists for routing through the application's own levels; the time is
//   printed alone.
// - A URL queued on another thread until the level shows it: two hops
//   through a main poster over GLib's default context (the delivery job,
//   then the pending-link job), beside two chained bare g_idle_add hops
//   started from the same other thread.
// - A task wake until its poll: one hop through the poster, beside one bare
//   g_idle_add.
// After the runs the program prints each vesk/GLib ratio; both round trips
// are meant to stay within 1.5 times their peer.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vesk/core/core_state.h"
#include "vesk/core/nav/navigation.h"
#include "vesk/core/present/ui_tasks.h"
#include "vesk/core/urls/open_urls.h"
#include "vesk/reactive/poster.h"

namespace {

using vesk_core::RouteHandler;

// Takes ownership of the heap-allocated job and frees it after the call. Returning G_SOURCE_REMOVE
// is essential: GLib would otherwise call again with the deleted pointer.
gboolean run_job(gpointer data) {
    auto* job = static_cast<vesk_reactive::Job*>(data);
    (*job)();
    delete job;
    return G_SOURCE_REMOVE;
}

// Every post moves the job to the heap, because g_idle_add carries just a pointer; run_job deletes
// it. g_idle_add may be called from any thread, which the worker's queued URL relies on.
void install_poster() {
    vesk_reactive::install_main_poster(
        [](vesk_reactive::Job job) { g_idle_add(run_job, new vesk_reactive::Job(std::move(job))); });
}

// A level that shows whatever it is opened at, and pushes anything.
std::shared_ptr<RouteHandler> level(std::uint64_t depth, std::string* shown, std::vector<std::string>* stack) {
    auto h = std::make_shared<RouteHandler>();
    // Opening replaces the shown segment and drops what was pushed on top of the old one. The
    // lambdas keep raw pointers, so both strings and stack must outlive the handler.
    h->open = [shown, stack](std::string_view s) {
        *shown = std::string(s);
        stack->clear();
        return true;
    };
    h->push = [stack](std::string_view s) {
        stack->emplace_back(s);
        return true;
    };
    h->current_segment = [shown] { return *shown; };
    // The shown segment comes first, then the pushed ones: opening trips and pushing paris and
    // day-2 gives trips, paris, day-2. A level not opened yet adds no empty segment.
    h->path = [shown, stack] {
        std::vector<std::string> p;
        if (!shown->empty()) p.push_back(*shown);
        p.insert(p.end(), stack->begin(), stack->end());
        return p;
    };
    h->priority = [] { return std::uint64_t{0}; };
    h->is_active = [] { return true; };
    h->depth = depth;
    return h;
}

// The other thread: runs one piece of work each time it is asked.
class Worker {
public:
    explicit Worker(std::function<void()> work) : work_(std::move(work)), thread_([this] { loop(); }) {}
    ~Worker() {
        {
            // The flag is set under the mutex so that the worker cannot miss it between testing
            // its condition and going to sleep.
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    void ask() {
        {
            std::lock_guard lock(mutex_);
            // A count, not a flag, so requests made while work is running are kept: with 3 asked
            // and 1 done, the work runs twice more.
            ++asked_;
        }
        cv_.notify_one();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        while (true) {
            cv_.wait(lock, [this] { return stop_ || asked_ > done_; });
            // Stop is tested before pending work, so requests not yet begun at destruction are
            // dropped; work already running finishes before the join returns.
            if (stop_) return;
            ++done_;
            // The work runs unlocked, so ask() does not wait for it to finish.
            lock.unlock();
            work_();
            lock.lock();
        }
    }
    std::function<void()> work_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t asked_ = 0;
    std::uint64_t done_ = 0;
    bool stop_ = false;
    // Declared last so that the mutex, condition variable and counters are initialized before the
    // thread starts using them in loop().
    std::thread thread_;
};

void open_url_50_levels(benchmark::State& state) {
    vesk_core::reset_core_state();
    // Sized up front and never grown, since each handler points at its own element and a
    // reallocation would leave those pointers dangling.
    std::vector<std::string> shown(50);
    std::vector<std::vector<std::string>> stacks(50);
    for (std::uint64_t i = 0; i < 50; ++i) vesk_core::register_route_handler(level(i, &shown[i], &stacks[i]));
    bool flip = false;
    for (auto _ : state) {
        // Alternating two paths makes each open differ from the one before it.
        flip = !flip;
        benchmark::DoNotOptimize(vesk_core::open_url(flip ? "trips/paris/day-2" : "settings/account/privacy"));
    }
    vesk_core::reset_core_state();
}

void url_from_another_thread(benchmark::State& state) {
    vesk_core::reset_core_state();
    std::string shown;
    std::vector<std::string> stack;
    vesk_core::register_route_handler(level(0, &shown, &stack));
    std::atomic<std::uint64_t> n{0};
    std::string wanted;
    Worker worker([&] { vesk_core::queue_open_url("vesk://" + std::to_string(n.load())); });
    std::uint64_t k = 0;
    for (auto _ : state) {
        // The number is stored before the worker is asked, because the worker may read it at once.
        // Counting from 1 means the first wanted text, "1", differs from the initially empty one,
        // so the wait cannot end early.
        n.store(++k);
        wanted = std::to_string(k);
        worker.ask();
        while (shown != wanted) g_main_context_iteration(nullptr, TRUE);
    }
    vesk_core::reset_core_state();
}

gboolean second_hop(gpointer data) {
    static_cast<std::atomic<std::uint64_t>*>(data)->fetch_add(1, std::memory_order_release);
    return G_SOURCE_REMOVE;
}

// Runs on the main loop and queues the second hop from there, so only the first hop crosses
// threads.
gboolean first_hop(gpointer data) {
    g_idle_add(second_hop, data);
    return G_SOURCE_REMOVE;
}

void glib_two_hops_from_another_thread(benchmark::State& state) {
    std::atomic<std::uint64_t> arrived{0};
    Worker worker([&] { g_idle_add(first_hop, &arrived); });
    std::uint64_t expected = 0;
    for (auto _ : state) {
        ++expected;
        worker.ask();
        while (arrived.load(std::memory_order_acquire) != expected) g_main_context_iteration(nullptr, TRUE);
    }
}

// Never completes, so one spawned task can be woken and polled in every iteration. Both pointers
// refer to locals of the benchmark.
struct CountingFuture {
    using Output = vesk_async::Unit;
    std::uint64_t* polls;
    vesk_async::Waker* waker;
    vesk_async::Poll<vesk_async::Unit> poll(const vesk_async::Waker& w) {
        ++*polls;
        // Only the first poll copies the waker; later polls skip that cost and reuse the stored
        // one.
        if (waker->is_empty()) *waker = w;
        return vesk_async::kPending;
    }
};

void task_wake_until_poll(benchmark::State& state) {
    vesk_core::reset_core_state();
    std::uint64_t polls = 0;
    vesk_async::Waker waker;
    vesk_core::spawn_ui_task(CountingFuture{&polls, &waker});
    for (auto _ : state) {
        // The count is read before the wake, so a poll is noticed however soon it follows.
        const std::uint64_t before = polls;
        waker.wake();
        while (polls == before) g_main_context_iteration(nullptr, TRUE);
    }
    // The stored waker is released and the core reset while the locals that the future points to
    // still exist.
    waker = vesk_async::Waker();
    vesk_core::reset_core_state();
}

void glib_one_hop(benchmark::State& state) {
    std::atomic<std::uint64_t> arrived{0};
    std::uint64_t expected = 0;
    for (auto _ : state) {
        ++expected;
        g_idle_add(second_hop, &arrived);
        while (arrived.load(std::memory_order_acquire) != expected) g_main_context_iteration(nullptr, TRUE);
    }
}

BENCHMARK(open_url_50_levels);
BENCHMARK(url_from_another_thread);
BENCHMARK(glib_two_hops_from_another_thread);
BENCHMARK(task_wake_until_poll);
BENCHMARK(glib_one_hop);

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Times are kept by benchmark name, and a later run of the same name overwrites the
        // earlier one. They are in each benchmark's own time unit; the pairs compared here all use
        // the default.
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Installed before any benchmark runs, since the URL and task benchmarks wait for jobs that
    // arrive through it.
    install_poster();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& a, const std::string& b) {
        auto x = reporter.times.find(a), y = reporter.times.find(b);
        // A benchmark left out by a command-line filter has no entry, so its ratio is skipped, as
        // is one with a zero divisor. Times of 300 and 200 would print 1.50.
        if (x == reporter.times.end() || y == reporter.times.end() || y->second == 0) return;
        std::printf("%s / %s = %.2f\n", a.c_str(), b.c_str(), x->second / y->second);
    };
    ratio("url_from_another_thread", "glib_two_hops_from_another_thread");
    ratio("task_wake_until_poll", "glib_one_hop");
    benchmark::Shutdown();
    return 0;
}
