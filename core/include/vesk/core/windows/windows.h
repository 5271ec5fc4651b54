#pragma once
// The window registry: one record per window on the user-interface thread,
// from mounting to teardown. It knows the main and the key window, applies a
// window's requested mode to the native window, answers the backend's window
// events, closes windows in two steps (ask the native window, tear down on
// its CloseRequested) and decides whether the application quits when a
// window goes.
//
// A mode the backend reports is stored as `reported_mode` before the mode
// signal is set, so the mode effect never sends it back.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/frames/remembered_frames.h"
#include "vesk/core/toolkit/app_config.h"
#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/node_id.h"
#include "vesk/core/tree/owner_key.h"
#include "vesk/process/borrow_cell.h"
#include "vesk/reactive/signal.h"
#include "vesk/reactive/trigger.h"

namespace vesk_core {

enum class WindowMode : std::uint8_t { Normal = 0, Minimized = 1, Maximized = 2, Fullscreen = 3 };

// How a window exists. Every window here is native; `closing` is set by a
// close request until the backend's CloseRequested tears it down.
struct WindowKind {
    enum class Tag : std::uint8_t { Native = 0 };
    Tag tag = Tag::Native;
    bool closing = false;
};

using CloseCallbacks = std::shared_ptr<vesk_process::BorrowCell<std::vector<std::function<void()>>>>;

struct WindowRecord {
    std::optional<std::string> name;
    std::optional<std::string> frame_key;
    WindowKind kind;
    NodeId window;
    OwnerKey owner;
    CloseCallbacks close_callbacks;
    vesk_reactive::Signal<WindowMode> mode;
    std::shared_ptr<WindowMode> reported_mode;
    bool auxiliary = false;
    bool key = false;
};

struct WindowRegistry {
    vesk_process::BorrowCell<std::vector<WindowRecord>> records;
    std::optional<vesk_reactive::Trigger> registry_changed;
    NodeId main_window;
    bool quitting = false;
    vesk_process::BorrowCell<std::optional<AppConfig>> app_config;
};

// What the core hands to the tree's set_window_state. The tree's request
// carries one 64-bit value: a mode is the display-state request (variant 0);
// a frame's size is the default-size window setting (variant 2, width in
// the high and height in the low 32 bits, whole pixels). An origin is never
// applied: the toolkit has no window position, so a frame without a size is
// no request at all.
struct WindowStateChange {
    enum class Kind : std::uint8_t { Mode, Frame };
    Kind kind = Kind::Mode;
    WindowMode mode = WindowMode::Normal;
    std::optional<Point> origin;
    std::optional<Size> size;
};
inline constexpr std::uint8_t kDisplayStateRequest = 0;
inline constexpr std::uint8_t kDefaultSizeRequest = 2;
std::optional<WindowStateRequest> window_state_request(const WindowStateChange& change);
// One tree access; a change that makes no request does nothing.
void set_window_state(NodeId window, const WindowStateChange& change);

void store_app_config(const AppConfig& config);
std::optional<AppConfig> stored_app_config();

void mount_main_window(NodeId window, OwnerKey owner);
void register_window(NodeId window, std::optional<std::string> name, bool auxiliary, OwnerKey owner,
                     WindowKind kind = {});
void window_event(NodeId window, const NodeEvent& event);
void request_window_close(NodeId window);
void close_window_now(NodeId window);
void quit_application();

void set_frame_key(NodeId window, std::string_view key);
void set_window_mode(NodeId window, WindowMode mode);
vesk_reactive::Signal<WindowMode> window_mode_signal(NodeId window);
// Appends a callable run when the window is torn down; an unknown window
// is ignored.
void add_close_callback(NodeId window, std::function<void()> callback);

std::optional<NodeId> key_window();
NodeId key_window_or_main_root();
std::optional<NodeId> main_window();
std::optional<NodeId> find_window(std::string_view name);
std::optional<NodeId> find_window_root(std::string_view name);
std::vector<NodeId> window_ids();
// Tracked by readers of the registry; created under the root owner.
vesk_reactive::Trigger registry_changed();
// The toolbar target presented over the key window, else the key window
// (or the main root without one).
NodeId toolbar_target_of_key_window();

// Looks the window's remembered frame up and applies it (size, origin when
// it is on a monitor, then maximized); the key is kept for later saves.
void restore_window_frame(NodeId window, std::string_view key);
// As restore_window_frame, from a frame already read.
void apply_remembered_frame(NodeId window, const RememberedFrame& frame);
// Saves the frame of every window with a frame key that is neither
// minimized nor fullscreen and whose frame the tree reports.
void save_all_window_frames();

}  // namespace vesk_core
