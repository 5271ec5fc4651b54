#pragma once
// Launch: `run` prepares the process and the user-interface thread, runs the
// backend's main loop and, when the backend activates the application,
// mounts the root piece (mount_root) and finishes the launch.
//
// `run` is called once per process, on the main thread, which becomes the
// user-interface thread; it returns when the backend's main loop has ended.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "vesk/core/frames/remembered_frames.h"
#include "vesk/core/root_piece.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolkit/toolkit.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

// The launch entry: owns `backend` for its whole length and hands it the
// activation (mount_root) through Toolkit::run. Installs the logger, the
// platform and toolkit names, the title (from the name when absent), the
// window size from VESK_WINDOW, the stored configuration, the panic
// guard's recovery, the posters and the thread's hooks, the exit handler
// (unless the toolkit is "mock"), the launch record; emits WillLaunch, runs
// the backend and emits DidExit when it returns. The element tree goes
// before the backend does.
void run(std::unique_ptr<Toolkit> backend, AppConfig config, RootBuilder root_builder);

// The activation: installs the event sink on `backend`, creates the element
// tree around a handle to it and installs it, computes the main window's
// size classes, adds the root handler, builds the root piece under a child
// owner of the root owner, lays out, adds the layout turn-end hook, installs
// the launcher menu and the hold policy, queues the command line's documents
// and VESK_OPEN_URL, emits DidLaunch, posts the launch job and, with
// VESK_AUTODRIVE set, its commands 800 ms later. Needs the main poster.
// `backend` must outlive the installed tree, which reaches it through a
// handle that does not own it.
void mount_root(Toolkit& backend, const RootBuilder& root_builder, ViewRef content, double width,
                double height);

// The activation `run` hands the backend: mount_root with `backend`.
MountRequest mount_request(Toolkit& backend, RootBuilder root_builder);

// VESK_WINDOW's form: "<width>x<height>" split at the first lower-case "x",
// each side trimmed of white space and a decimal number that is finite,
// above zero and at most kLargestWindowSide (X11's 16-bit limit, as for
// remembered frames). None for anything else.
std::optional<std::pair<double, double>> parse_window_size(std::string_view text);

}  // namespace vesk_core
