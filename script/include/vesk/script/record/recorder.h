#pragma once
// The recorder of user actions: taps, button presses, text input, slider
// values, selections, row activations, toggles, the values of steppers and
// of date, time and colour pickers (as input steps) and route changes
// become automation steps. Each action prints one line on standard error and,
// when recording into a file (VESK_RECORD), the whole recording is written
// again as a veskscript document with the element's label as a trailing
// comment of each step:
//
//   flow:
//   - input:
//       id: trip_name # "Trip name"
//       text: Paris weekend
//
// The recorder only observes, through the element tree's event tap and the
// core's route observer; start-up installs both before the toolkit exists.
// A file that cannot be written is said on standard error, once until its
// cause changes or a write works; the recording goes on in memory and the
// next write that works writes it whole. A file that another running program
// records into (a second copy started with the same VESK_RECORD) is left to
// it: this recording says so once and only prints its actions.
//
// A label shows with its ill-formed bytes as U+FFFD and without control
// characters, in the file and on standard error alike.
//
// Text typed into a secure entry is never recorded nor printed: the input
// step stays in place without its text.
//
// User-interface thread only. The per-thread state is used under exclusive
// access; a second access while one is active is a broken invariant.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk/core/tree/node_event.h"
#include "vesk/reactive/signal.h"
#include "vesk/script_protocol/step.h"

namespace vesk_script {

inline constexpr std::string_view kRecordingPrefix = "vesk record ▸ ";
inline constexpr std::string_view kLoggingPrefix = "veskscript ▸ ";

// Starts recording into `path` (the file holds "flow: []" at once),
// installs both hooks, raises the recording flag and the revision.
void recorder_install(const std::filesystem::path& path);

// Starts recording into `path`; when `text` is given, every rewrite of the
// recording also writes the document into it.
void begin_recording(const std::filesystem::path& path,
                     std::optional<vesk_reactive::Signal<std::string>> text = std::nullopt);

// VESK_LOG_ACTIONS=1: prints every recognised action, stores nothing, and
// installs both hooks.
void recorder_log_actions();

// The two hooks.
void recorder_event_hook(std::uint64_t target, const vesk_core::NodeEvent& event);
void recorder_route_hook(std::string_view path, std::optional<std::string_view> title);

// The per-thread signals, made on first use under the root owner: whether
// recording has started, and a count raised by every handled action.
vesk_reactive::Signal<bool> recording_signal();
vesk_reactive::Signal<std::uint64_t> recording_revision_signal();

// The document for `steps`, with `labels[i]` commented on the first field
// line of entry i that holds its anchor ("id:" for tap, input, activate,
// select and toggle; "route:" for navigate).
std::string render_recording(std::span<const vesk_script_protocol::Step> steps,
                             std::span<const std::optional<std::string>> labels);

// The label's words (split at Unicode white space) joined by single spaces.
std::string join_words(std::string_view label);

// The standard-error line of a recorded step, without its line feed. An
// input step without text is a secure entry's.
std::string echo_line(const vesk_script_protocol::Step& step, const std::optional<std::string>& label,
                      bool recording);

// Forgets this thread's recording, echo and hooks (tests).
void reset_recorder();

}  // namespace vesk_script
