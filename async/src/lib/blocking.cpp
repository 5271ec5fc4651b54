/*
 * Runs blocking jobs on a bounded set of detached threads that start on demand and end after
 * staying idle. `submit` queues a job and decides, under the pool's one mutex, whether to start a
 * worker or rely on a running one; workers take jobs from the front and run them unlocked. The
 * queue, `running_` and `idle_` change under that mutex, so the decision rests on counts that
 * agree.
 */
#include "vesk/async/blocking.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "vesk/process/log.h"

namespace vesk_async {

std::string_view to_string(BlockingError error) {
    switch (error) {
    case BlockingError::Panicked: return "the blocking job panicked";
    case BlockingError::NeverRan: return "the blocking job never ran: no pool thread could start";
    }
    return "the blocking job panicked";
}

std::shared_ptr<BlockingPool> BlockingPool::create(BlockingPoolOptions options) {
    if (!options.start_thread) options.start_thread = start_named_thread;
    // With a bound of zero, `submit` would never start a worker and queued jobs would wait
    // forever.
    options.max_threads = std::max<std::size_t>(options.max_threads, 1);
    return std::make_shared<BlockingPool>(Key{}, std::move(options));
}

BlockingPool& BlockingPool::global() {
    // Deliberately never destroyed: detached workers may outlive static
    // destruction.
    static std::shared_ptr<BlockingPool>* pool = [] {
        BlockingPoolOptions options;
        options.max_threads = max_threads_for(std::thread::hardware_concurrency());
        return new std::shared_ptr<BlockingPool>(create(std::move(options)));
    }();
    return **pool;
}

std::size_t BlockingPool::max_threads_for(unsigned reported_parallelism) {
    if (reported_parallelism == 0) return 4;
    return std::clamp<std::size_t>(reported_parallelism, 4, 32);
}

void BlockingPool::submit(OnceFunction<void()> job) {
    OnceFunction<void()> refused;  // dropped after the lock: dropping wakes its handle
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        // A notified worker stays in `idle_` until it wakes. With one idle, a first job is left to
        // it; a second that comes before it wakes makes 2 > 1 and starts a thread.
        if (queue_.size() > idle_ && running_ < options_.max_threads) {
            bool started = options_.start_thread(
                "vesk-blocking", [self = shared_from_this()] { self->blocking_worker_main(); });
            if (started) {
                // The new worker blocks on the mutex until `submit` releases it, so it is counted
                // before it can look at the queue.
                ++running_;
                cv_.notify_one();
            } else if (running_ > 0) {
                cv_.notify_one();  // a live worker will take the job
            } else {
                refused = std::move(queue_.back());
                queue_.pop_back();
            }
        } else {
            cv_.notify_one();
        }
    }
}

BlockingPool::Stats BlockingPool::stats() const {
    std::lock_guard lock(mutex_);
    return {running_, idle_, queue_.size()};
}

void BlockingPool::blocking_worker_main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (queue_.empty()) {
            ++idle_;
            std::cv_status status = cv_.wait_for(lock, options_.idle_timeout);
            --idle_;
            // A job may arrive between the timeout and regaining the lock, and `submit` may have
            // counted on this worker, so it leaves only if the queue is still empty.
            if (status == std::cv_status::timeout && queue_.empty()) {
                --running_;
                return;
            }
        }
        OnceFunction<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Jobs from `spawn` contain their own exceptions; a raw submitted job
        // that throws must still not end the worker's thread by unwinding.
        try {
            std::move(job)();
        } catch (const std::exception& e) {
            VESK_ERROR("vesk_async::blocking", "a blocking job failed: {}", e.what());
        } catch (...) {
            VESK_ERROR("vesk_async::blocking", "a blocking job failed with a non-standard exception");
        }
        // Destroys the captures while unlocked; at the end of the iteration it would happen under
        // the mutex.
        job = nullptr;
        lock.lock();
    }
}

void blocking_pool_submit(OnceFunction<void()> job) { BlockingPool::global().submit(std::move(job)); }

}  // namespace vesk_async
