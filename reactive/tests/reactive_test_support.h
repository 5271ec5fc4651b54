#pragma once
// Shared helpers of the reactive tests: a fixture with a fresh owner and a
// counting turn scheduler, capture of the runtime's log records, the text of
// an expected fatal error, and a fresh thread (hence a fresh runtime).

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "vesk/process/fatal.h"
#include "vesk/process/log.h"
#include "vesk/reactive/owner.h"
#include "vesk/reactive/runtime.h"
#include "vesk/reactive/signal.h"

namespace reactive_test {

struct LogRecord {
    vesk_process::Level level;
    std::string target;
    std::string message;
};

class CaptureLogger final : public vesk_process::Logger {
public:
    bool enabled(vesk_process::Level, std::string_view) const override { return true; }
    void log(vesk_process::Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(target), std::string(message)});
    }
    void flush() override {}
    std::vector<LogRecord> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }

private:
    std::mutex mutex_;
    std::vector<LogRecord> records_;
};

inline CaptureLogger& capture_logger() {
    static CaptureLogger* logger = [] {
        auto* l = new CaptureLogger();
        vesk_process::set_logger(l);
        vesk_process::set_max_level(vesk_process::Level::Warn);
        return l;
    }();
    return *logger;
}

// Captured by a node: reads `probe` into `*out` as it is dropped, which
// works only with the runtime free.
struct ReadsOnDrop {
    vesk_reactive::Signal<int> probe;
    int* out;
    ~ReadsOnDrop() { *out = probe.get(); }
};

// The message of the FatalError that `f` raises; a test failure when none.
template <typename F>
std::string fatal_message(F&& f) {
    try {
        f();
    } catch (const vesk_process::FatalError& e) {
        return e.what();
    }
    ADD_FAILURE() << "expected a fatal error";
    return {};
}

// Runs `f` on a new thread, which has a runtime of its own, and waits. A
// `stack_bytes` other than 0 gives the thread a stack of that length, for
// what must not grow the stack with the size of a graph.
template <typename F>
void on_fresh_thread(F&& f, std::size_t stack_bytes = 0) {
    struct Job {
        std::remove_reference_t<F>* f;
        std::string failure;
    } job{&f, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stack_bytes != 0 && pthread_attr_setstacksize(&attributes, stack_bytes) != 0) {
        ADD_FAILURE() << "no thread stack of " << stack_bytes << " bytes";
    } else {
        const auto run = [](void* arg) -> void* {
            auto* job = static_cast<Job*>(arg);
            try {
                (*job->f)();
            } catch (const std::exception& e) {
                job->failure = e.what();
            }
            return nullptr;
        };
        pthread_t thread;
        if (pthread_create(&thread, &attributes, run, &job) != 0) {
            ADD_FAILURE() << "no thread";
        } else {
            pthread_join(thread, nullptr);
        }
    }
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(job.failure, "") << "the thread ended with an exception";
}

class ReactiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture_logger().take();
        vesk_reactive::Runtime::recover_after_panic();
        vesk_reactive::Runtime::install_turn_scheduler([this] { ++scheduled_turns; });
        owner = vesk_reactive::Owner::create();
        vesk_reactive::set_current_owner(owner);
    }
    void TearDown() override {
        vesk_reactive::Runtime::recover_after_panic();
        vesk_reactive::Owner::dispose(owner);
        vesk_reactive::Runtime::install_turn_scheduler([] {});
    }

    std::vector<LogRecord> logs() { return capture_logger().take(); }

    vesk_reactive::OwnerKey owner;
    int scheduled_turns = 0;
};

}  // namespace reactive_test
