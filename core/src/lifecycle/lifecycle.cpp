/*
 * Stores lifecycle handlers per phase and runs them when the backend or the process exit reports a
 * phase. Backend events enter through emit_lifecycle_event, the exit hook through exit_handler,
 * and both meet in emit_lifecycle, which limits the two closing phases to one run and leaves the
 * calls to dispatch. record_launch has to run early, because the clean exit line logged at DidExit
 * takes its name, version and elapsed time from that record.
 */
#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/core/windows/windows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "vesk/core/core_state.h"
#include "vesk/core/frame/frame_callbacks.h"
#include "vesk/core/main_tasks.h"
#include "vesk/core/memory_profile/memory_profile.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/process/ffi_guard.h"
#include "vesk/process/log.h"
#include "vesk/process/utf8.h"

namespace vesk_core {
namespace {

constexpr const char* kTarget = "vesk_core::lifecycle";

struct LaunchRecord {
    std::string name;
    std::optional<std::string> version;
    // A steady clock, so changing the system time during the run does not distort the elapsed
    // time.
    std::chrono::steady_clock::time_point start;
};

struct LaunchState {
    std::mutex mutex;
    std::optional<LaunchRecord> record;
};

// Never destroyed: the exit handler reads it after static destructors that
// were registered after it have run.
LaunchState& launch_state() {
    static LaunchState* state = new LaunchState();
    return *state;
}

// Constant-initialised and trivially destroyed, so it can be used before other statics are built
// and after they are gone.
constinit std::atomic<bool> g_did_exit{false};

// A variable that is not valid UTF-8 counts as unset, but one set to nothing comes back as an
// empty string; callers check for that themselves.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !vesk_process::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

void dispatch(LifecyclePhase phase) {
    // Done before the handlers are looked up, so frames pause and resume even when nobody
    // registered for the phase.
    if (phase == LifecyclePhase::DidBecomeActive || phase == LifecyclePhase::WillEnterForeground) {
        set_frames_paused(false);
    } else if (phase == LifecyclePhase::DidEnterBackground) {
        set_frames_paused(true);
    }
    CoreState& state = core_state();
    // A snapshot: handlers registered during the dispatch wait for the next.
    std::vector<LifecycleHandler> snapshot = state.lifecycle.borrow()->handlers[static_cast<std::size_t>(phase)];
    if (snapshot.empty()) return;
    bool contained = false;
    // Exceptions are caught per handler inside the batch, so none passes through it and it ends
    // normally.
    state.reactive.batch([&] {
        for (const LifecycleHandler& handler : snapshot) {
            // A containment point: one failing handler must not keep the
            // others, or the application, from going on.
            try {
                (*handler)();
            } catch (...) {
                contained = true;
                VESK_WARN(kTarget, "an on_lifecycle({}) handler panicked and was contained — the app continues.",
                          lifecycle_phase_name(phase));
            }
        }
    });
    // Runs once after the batch, however many handlers failed. The hook may be unset.
    if (contained && state.reactive.recover_after_panic) state.reactive.recover_after_panic();
}

std::string megabytes(std::uint64_t bytes) {
    // Decimal megabytes: 4,915,200 bytes give "4.92 MB".
    return fmt::format("{:.2f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

}  // namespace

void on_lifecycle(LifecyclePhase phase, std::function<void()> handler) {
    // Shared pointers make dispatch's snapshot cheap and keep a handler alive while it runs, even
    // if the registry changes under it.
    auto handler_ptr = std::make_shared<const std::function<void()>>(std::move(handler));
    core_state().lifecycle.borrow_mut()->handlers[static_cast<std::size_t>(phase)].push_back(std::move(handler_ptr));
}

void emit_lifecycle(LifecyclePhase phase) {
    if (phase == LifecyclePhase::WillTerminate) {
        CoreState* state = try_core_state();
        if (state == nullptr || state->will_terminate_done) return;
        // Set before any handler runs, so a handler that causes WillTerminate again returns at the
        // check above.
        state->will_terminate_done = true;
        // Frames first: the phase's handlers may tear windows down.
        save_all_window_frames();
        shutdown_ui_tasks();
        dispatch(phase);
        return;
    }
    if (phase == LifecyclePhase::DidExit) {
        // The first caller sees false and goes on, later ones see true and return. An explicit
        // DidExit followed by the exit hook therefore gives one log line.
        if (g_did_exit.exchange(true)) return;
        // With the core state gone there are no handlers left to call, but the exit line can still
        // be written, since the launch record lives outside that state.
        if (!core_state_destroyed()) {
            shutdown_ui_tasks();
            dispatch(phase);
        }
        // Checked first, because building the line reads the environment and the process's memory
        // figures.
        if (vesk_process::log_enabled(vesk_process::Level::Info)) {
            VESK_INFO(kTarget, "{}", clean_exit_line());
        }
        return;
    }
    dispatch(phase);
}

void emit_lifecycle_event(const NodeEvent& event) {
    const auto* reported = event.get_if<event::LifecyclePhase>();
    // The phase is a byte from the backend: one past the nine names is dropped.
    if (!reported || static_cast<std::uint8_t>(reported->phase) >= kLifecyclePhaseCount) {
        VESK_DEBUG(kTarget, "a lifecycle event without a phase was dropped");
        return;
    }
    emit_lifecycle(reported->phase);
}

bool lifecycle_supported(LifecyclePhase phase) {
    const auto number = static_cast<std::uint8_t>(phase);
    if (auto answer = try_with_tree([&](ElementTree& t) { return t.lifecycle_supported(number); })) {
        return *answer;
    }
    // Without an answer from the tree, the phase number alone decides: 4, 5 and 6 count as
    // unsupported, the rest as supported.
    return number != 4 && number != 5 && number != 6;
}

void warn_undelivered_lifecycle() {
    CoreState& state = core_state();
    std::vector<LifecyclePhase> registered;
    {
        // The phases are copied out so that the borrow has ended before lifecycle_supported enters
        // the tree.
        auto registry = state.lifecycle.borrow();
        for (std::uint8_t n = 0; n < kLifecyclePhaseCount; ++n) {
            if (!registry->handlers[n].empty()) registered.push_back(static_cast<LifecyclePhase>(n));
        }
    }
    for (LifecyclePhase phase : registered) {
        if (lifecycle_supported(phase)) continue;
        {
            auto registry = state.lifecycle.borrow_mut();
            bool& warned = registry->warned[static_cast<std::size_t>(phase)];
            // One warning per phase: two handlers for the same phase, or a second call of this
            // function, add no more.
            if (warned) continue;
            warned = true;
        }
        VESK_WARN(kTarget,
                  "an `on_lifecycle({})` handler was registered, but this backend never delivers that phase, so it "
                  "will not run. Guard it with `vesk::lifecycle_supported(..)` or a `vesk::require_lifecycle!(..)` "
                  "compile-time check (docs/lifecycle.md).",
                  lifecycle_phase_name(phase));
    }
}

void record_launch(std::string display_name, std::optional<std::string> version) {
    start_memory_profile();
    LaunchState& launch = launch_state();
    std::lock_guard lock(launch.mutex);
    // A second call replaces the record and starts the clock again.
    launch.record = LaunchRecord{std::move(display_name), std::move(version), std::chrono::steady_clock::now()};
}

void exit_handler() {
    // Runs from the C library's exit hooks: nothing may unwind out of it.
    vesk_process::ffi_guard([] { emit_lifecycle(LifecyclePhase::DidExit); });
}

// Takes the second whitespace-separated field as a page count. For "5000 1200 300" and 4096-byte
// pages that is 1200 * 4096 = 4,915,200 bytes. Fewer than two fields, a malformed number or an
// overflow gives nullopt.
std::optional<std::uint64_t> resident_bytes_from_statm(std::string_view statm, std::uint64_t page_size) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t at = 0;
    std::string_view field;
    for (int index = 0; index < 2; ++index) {
        while (at < statm.size() && is_space(statm[at])) ++at;
        const std::size_t begin = at;
        while (at < statm.size() && !is_space(statm[at])) ++at;
        field = statm.substr(begin, at - begin);
        if (field.empty()) return std::nullopt;
    }
    // std::from_chars does not accept a leading plus, so one is removed. A lone "+" leaves the
    // field empty, which the next line has to test before it calls front().
    if (field.front() == '+') field.remove_prefix(1);
    if (field.empty() || field.front() < '0' || field.front() > '9') return std::nullopt;
    std::uint64_t pages = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), pages);
    // The whole field has to be digits: "12kB" stops at the k and is refused, not read as 12.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(pages, page_size, &bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::uint64_t> resident_memory_bytes() {
    // Plain descriptors and a fixed buffer: the memory-profile sampler
    // measures once a second and must not allocate (stdio would).
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 256> buffer{};
    std::size_t length = 0;
    while (length < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a real error both end the loop. Whatever was read is still parsed, and
        // an empty buffer yields nullopt there.
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    ::close(fd);
    const long reported = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 on failure, which must not be cast to a huge unsigned page size.
    const std::uint64_t page_size = reported > 0 ? static_cast<std::uint64_t>(reported) : 4096;
    return resident_bytes_from_statm(std::string_view(buffer.data(), length), page_size);
}

std::string_view build_profile_name() {
#ifdef __OPTIMIZE__
    return "release";
#else
    return "debug";
#endif
}

// Works from the given values alone, without clock, environment or lock, so the same input gives
// the same line.
std::string format_clean_exit_line(const CleanExitValues& values) {
    // Both branches are string_views on purpose: mixing a std::string with a literal would build a
    // temporary that the view outlives.
    const std::string_view name = values.has_record && !values.name.empty() ? std::string_view(values.name)
                                                                              : std::string_view("the app");
    std::string version_part;
    if (values.has_record && values.version) {
        // A recorded version that is empty gives no version at all and also rules out the
        // environment's. That one counts only when the record is missing or has no version.
        if (!values.version->empty()) version_part = " v" + *values.version;
    } else if (values.env_version && !values.env_version->empty()) {
        version_part = " v" + *values.env_version;
    }
    std::string elapsed = "an unknown time";
    if (values.has_record) {
        const double seconds = values.elapsed_seconds > 0 ? values.elapsed_seconds : 0;
        const auto whole = static_cast<std::uint64_t>(seconds);
        // Hours are not wrapped at 24: 3725.9 seconds give 01:02:05, and 360,000 give 100:00:00.
        elapsed = fmt::format("{:02}:{:02}:{:02}", whole / 3600, (whole / 60) % 60, whole % 60);
    }
    const std::string memory = values.resident_bytes ? megabytes(*values.resident_bytes) : std::string("unknown");
    std::string line = fmt::format("Clean exit for {}{} ({}) after {}. Memory usage: {}", name, version_part,
                                   values.profile, elapsed, memory);
    if (values.profile_summary) {
        line += ". ";
        line += *values.profile_summary;
    }
    return line;
}

std::string clean_exit_line() {
    CleanExitValues values;
    {
        LaunchState& launch = launch_state();
        // Held just long enough to copy the record; the slower reads below run without the lock.
        std::lock_guard lock(launch.mutex);
        if (launch.record) {
            values.has_record = true;
            values.name = launch.record->name;
            values.version = launch.record->version;
            values.elapsed_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - launch.record->start).count();
        }
    }
    values.env_version = env_text("VESK_APP_VERSION");
    values.profile = build_profile_name();
    values.resident_bytes = resident_memory_bytes();
    values.profile_summary = memory_profile_summary(resident_memory_bytes());
    return format_clean_exit_line(values);
}

}  // namespace vesk_core
