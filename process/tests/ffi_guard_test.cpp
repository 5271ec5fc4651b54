/*
 * Runs callbacks that throw or return through ffi_guard and checks what the caller gets back, what
 * is logged and how often the recovery hook runs. A logger registered on first use stores the
 * records, and take() drains them, so a count covers only what was logged since the last drain.
 * The fixture resets the records and the level before a test, but not the hook counters.
 */
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vesk/process/fatal.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"

namespace vesk_process {
namespace {

// Records what reaches the logging facade. Registered once for this test
// program (the first registered logger stays for the process).
class CapturingLogger final : public Logger {
public:
    struct Record {
        Level level;
        std::string target;
        std::string message;
    };
    bool enabled(Level, std::string_view) const override { return true; }
    void log(Level level, std::string_view target, std::string_view message) override {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(target), std::string(message)});
    }
    void flush() override {}
    // Swaps in an empty list under the lock, so a record is handed out once and later checks start
    // from zero.
    std::vector<Record> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Record> records_;
};

CapturingLogger& capture() {
    // The initializer runs once, however often capture() is called. The logger is never deleted,
    // so the pointer given to set_logger stays valid until the process ends.
    static CapturingLogger* logger = [] {
        auto* l = new CapturingLogger;
        set_logger(l);
        return l;
    }();
    return *logger;
}

int g_hook_calls = 0;
void count_hook() { ++g_hook_calls; }
int g_other_hook_calls = 0;
void other_hook() { ++g_other_hook_calls; }

class FfiGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // Also registers the logger if no test has done so yet.
        capture().take();
        set_max_level(Level::Trace);
    }
    void TearDown() override { set_max_level(Level::Off); }
};

TEST_F(FfiGuard, ContainsPanicsLogsThemAndCallsTheHookOnce) {
    // Everything that depends on the set-once hook lives in this one test.
    // Before a hook is set: logged, default returned, no hook to call.
    EXPECT_EQ(ffi_guard(7, []() -> int { throw std::runtime_error("early"); }), 7);
    auto early = capture().take();
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].message, "panic contained at an FFI boundary: early");

    set_panic_recovery_hook(count_hook);
    set_panic_recovery_hook(other_hook);  // the first hook stays

    struct Case {
        const char* name;
        // Lambdas without captures convert to this pointer, so one table can hold throws of
        // unrelated types.
        void (*panic)();
        const char* message;
    };
    const Case cases[] = {
        {"literal", [] { throw "widget gone"; }, "panic contained at an FFI boundary: widget gone"},
        {"owned", [] { throw fmt::format("row {} missing", 3); },
         "panic contained at an FFI boundary: row 3 missing"},
        {"fatal", [] { fatal("vesk: no tree installed on this thread"); },
         "panic contained at an FFI boundary: vesk: no tree installed on this thread"},
        {"other", [] { throw 42; }, "panic contained at an FFI boundary: <non-string panic>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_hook_calls = 0;
        // The callback would return true, so a false result can only be the default.
        EXPECT_FALSE(ffi_guard(false, [&] {
            c.panic();
            return true;
        }));
        auto records = capture().take();
        // Stops here on a wrong count, because records[0] below needs an element.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::Error);
        EXPECT_EQ(records[0].target, "vesk_process::ffi_guard");
        EXPECT_EQ(records[0].message, c.message);
        EXPECT_EQ(g_hook_calls, 1);
    }
    EXPECT_EQ(g_other_hook_calls, 0);

    // A callback without a result.
    g_hook_calls = 0;
    bool after = false;
    ffi_guard([&] { throw std::logic_error("leave"); });
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(capture().take().size(), 1u);

    // With logging off, only the default and the hook remain.
    set_max_level(Level::Off);
    g_hook_calls = 0;
    // The return type is spelled out because a body that only throws would deduce void.
    EXPECT_EQ(ffi_guard(std::string("default"), []() -> std::string { throw "quiet"; }), "default");
    EXPECT_TRUE(capture().take().empty());
    EXPECT_EQ(g_hook_calls, 1);
}

TEST_F(FfiGuard, ANormalReturnPassesThroughSilently) {
    // The counter outlives a test and may already be above zero, so the check compares against its
    // starting value.
    int hook_before = g_hook_calls;
    EXPECT_EQ(ffi_guard(std::string("default"), [] { return std::string("value"); }), "value");
    int calls = 0;
    ffi_guard([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(capture().take().empty());
    EXPECT_EQ(g_hook_calls, hook_before);
}

}  // namespace
}  // namespace vesk_process
