#pragma once
// Lifecycle phases: per-phase handlers, their dispatch, and the clean exit.
//
// Handlers run on the user-interface thread, all handlers of one emission
// inside one reactive batch; a handler that fails is contained, logged, and
// the others still run. The launch record (display name, version, start
// instant) is process-wide; from it the clean-exit line is written once per
// process, by whichever of `run` and the exit handler emits DidExit first.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/lifecycle/lifecycle_phase.h"
#include "vesk/core/tree/node_event.h"

namespace vesk_core {

// Appends `handler` to the phase's list.
void on_lifecycle(LifecyclePhase phase, std::function<void()> handler);

// WillTerminate first shuts the pending tasks down, then dispatches; it
// does so at most once per thread, as the quit paths and the backend's own
// shutdown both report it. DidExit runs at most once per process: it shuts
// the tasks down and dispatches while the thread's core state exists, then
// logs the clean-exit line at info level. Other phases only dispatch.
void emit_lifecycle(LifecyclePhase phase);
// A phase reported as an application-level event (kind 50, the phase
// number first); other numbers are ignored.
void emit_lifecycle_event(const NodeEvent& event);

// Whether the backend delivers the phase: the installed tree's answer, and
// without a free tree every phase but WillEnterForeground,
// DidEnterBackground and DidReceiveMemoryWarning.
bool lifecycle_supported(LifecyclePhase phase);
// Warns once per phase and thread about phases that have handlers but that
// the backend never delivers.
void warn_undelivered_lifecycle();

// Starts the memory profile when asked for, then stores the launch record
// with the current instant, replacing an earlier one.
void record_launch(std::string display_name, std::optional<std::string> version);
// Registered with the process-exit hooks by `run`: emits DidExit.
void exit_handler();

// The resident set size in bytes, from "/proc/self/statm".
std::optional<std::uint64_t> resident_memory_bytes();
// The resident size that statm text gives: its second field, an unsigned
// decimal (one leading "+" allowed) that fits 64 bits, times the page size.
std::optional<std::uint64_t> resident_bytes_from_statm(std::string_view statm, std::uint64_t page_size);

// "release" for optimised builds, "debug" otherwise.
std::string_view build_profile_name();

// What the clean-exit line is made of; the line reads its values from the
// process when they are not given.
struct CleanExitValues {
    bool has_record = false;
    std::string name;
    std::optional<std::string> version;
    // VESK_APP_VERSION, used when the record has no version.
    std::optional<std::string> env_version;
    std::string_view profile = "release";
    double elapsed_seconds = 0;
    std::optional<std::uint64_t> resident_bytes;
    std::optional<std::string> profile_summary;
};
std::string format_clean_exit_line(const CleanExitValues& values);
// The line as it would be written now. Takes the memory profile's final
// sample.
std::string clean_exit_line();

}  // namespace vesk_core
