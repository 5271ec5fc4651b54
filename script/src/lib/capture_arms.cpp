// The screenshot and sample_pixel arms: both wait for the interface to come
// to rest and for every host's pending frame, then for a render checkpoint
// tied to the request id, so that a checkpoint one attempt began is found
// by the next attempt of the same request.
//
// A backend that cannot render at all is told apart from one that has
// nothing painted yet by counting failed renders process-wide: thirty in a
// row (or one, when no render ever succeeded and the backend was already
// found unable) give the `screenshot_unsupported` answer instead of a
// failure.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "vesk/core/toolkit/cap.h"
#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/core/tree/window_functions.h"
#include "vesk/core/windows/windows.h"
#include "vesk/process/base64.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/runtime.h"
#include "vesk/script/observation_arms.h"
#include "vesk/script/png/png_reader.h"
#include "vesk/script/quoted.h"
#include "vesk/script/step_helpers.h"
#include "vesk/spec/capture/host_frames.h"

namespace vesk_script {

namespace detail {
void reset_focus_wait();
}

namespace {

using vesk_core::CheckpointState;
using vesk_core::NodeId;

void turn() { vesk_reactive::Runtime::run_turn(); }

// Process-wide, for the life of the process. The flags are written only on
// the user-interface thread.
struct CaptureState {
    bool captured_once = false;
    bool known_unsupported = false;
    std::atomic<std::uint32_t> capture_failures{0};
};

CaptureState& capture_state() {
    static CaptureState state;
    return state;
}

// A render error: at once unsupported when no render ever succeeded and
// the backend was already found unable, else after thirty failures in a
// row.
constexpr std::uint32_t kFailuresBeforeVerdict = 30;

Response unsupported_verdict() {
    CaptureState& state = capture_state();
    state.capture_failures.store(0);
    if (!state.captured_once) state.known_unsupported = true;
    Response response = Response::success();
    response.screenshot_unsupported = true;
    return response;
}

Response render_failed() {
    CaptureState& state = capture_state();
    if (!state.captured_once && state.known_unsupported) return unsupported_verdict();
    if (state.capture_failures.fetch_add(1) >= kFailuresBeforeVerdict) return unsupported_verdict();
    return Response::failure("the window has nothing to capture yet", true);
}

Response fast_failure(std::string message) {
    Response response = Response::failure(std::move(message), true);
    response.fast_poll = true;
    return response;
}

Response unread_pixel() {
    Response response = Response::success();
    response.data = unread_data({"pixel"});
    return response;
}

// Waits common to both arms: one turn, the settle check, the hosts.
std::optional<Response> come_to_rest() {
    turn();
    if (auto unsettled = settle_check()) return unsettled;
    Response hosts = host_frames_ready();
    if (!hosts.ok) return hosts;
    return std::nullopt;
}

Response no_window(std::string_view key) {
    return Response::failure(fmt::format("no window {}", vesk_script::quoted(key)), true);
}

// A pixel coordinate: the rounded value (halves away from zero), or the
// text of a value that lies before the image (negative or not a number).
struct MappedCoordinate {
    std::uint64_t pixel = 0;
    std::optional<std::string> before;
};

MappedCoordinate map_coordinate(double value) {
    const double rounded = std::round(value);
    if (std::isnan(rounded) || rounded < 0) return {0, vesk_process::format_shortest(rounded)};
    return {vesk_process::saturating_cast<std::uint64_t>(rounded), std::nullopt};
}

std::string coordinate_text(const MappedCoordinate& c) { return c.before ? *c.before : std::to_string(c.pixel); }

// Where the element is shown in the root. Layout frames stay where they
// were laid out when an enclosing scroll view scrolls, so the frame moves by
// as far as the nearest widget at or above the element is shown from its
// own laid-out place; with no such widget shown, the layout stands.
std::optional<vesk_core::Frame> shown_frame_in_root(NodeId node, const vesk_core::Frame& root) {
    std::optional<vesk_core::Frame> frame = vesk_core::tree_frame_in_root(node);
    if (!frame) return std::nullopt;
    std::optional<NodeId> current = node;
    for (std::size_t steps = 0; current && steps < (1u << 24); ++steps) {
        if (const std::optional<vesk_core::ViewSnapshot> native = vesk_core::tree_snapshot_view(*current)) {
            const std::optional<vesk_core::Frame> laid = vesk_core::tree_frame_in_root(*current);
            if (native->frame && laid) {
                frame->x += native->frame->x - (laid->x - root.x);
                frame->y += native->frame->y - (laid->y - root.y);
            }
            break;
        }
        current = vesk_core::tree_parent(*current);
    }
    return frame;
}

}  // namespace

void reset_observation_state() {
    CaptureState& state = capture_state();
    state.captured_once = false;
    state.known_unsupported = false;
    state.capture_failures.store(0);
    detail::reset_focus_wait();
}

Response host_frames_ready() {
    if (vesk_spec::host_frames_settled()) return Response::success();
    return fast_failure("waiting for a host's pending frame");
}

Response run_arm(const ops::Screenshot& op, std::uint32_t request_id) {
    if (auto waiting = come_to_rest()) return std::move(*waiting);
    std::optional<NodeId> window;
    if (op.window) {
        window = vesk_core::find_window(*op.window);
        if (!window) return no_window(*op.window);
    }
    auto checkpoint = vesk_core::tree_capture_after_paint(window, request_id);
    if (!checkpoint) {
        return Response::failure(fmt::format("screenshot readiness: {}", checkpoint.error()), false);
    }
    if (*checkpoint == CheckpointState::Pending) return fast_failure("waiting for screenshot render checkpoint");
    if (!op.in_process) {
        Response response = Response::success();
        response.capture_revision = request_id;
        return response;
    }

    vesk_process::Result<vesk_core::ImageBytes, std::string> image = vesk_process::Err(std::string());
    if (op.window) {
        window = vesk_core::find_window(*op.window);
        if (!window) return no_window(*op.window);
        image = vesk_core::tree_window_or_dialog_image(*window);
    } else {
        image = vesk_core::tree_window_image();
    }
    if (!image) return render_failed();

    CaptureState& state = capture_state();
    state.capture_failures.store(0);
    state.captured_once = true;
    Response response = Response::success();
    response.png_base64 = vesk_process::base64_encode(std::span<const std::uint8_t>(*image));
    response.capture_revision = request_id;
    return response;
}

Response run_arm(const ops::SamplePixel& op, std::uint32_t request_id) {
    const std::optional<std::array<std::uint8_t, 3>> color = parse_hex_rgb(op.color);
    if (!color) {
        return Response::failure(fmt::format("sample_pixel: {} is not #rrggbb", vesk_script::quoted(op.color)), false);
    }
    if (vesk_core::tree_support(vesk_core::Cap::Snapshot) == vesk_core::CapSupport::Unsupported) {
        return unread_pixel();
    }
    if (auto waiting = come_to_rest()) return std::move(*waiting);
    auto checkpoint = vesk_core::tree_capture_after_paint(std::nullopt, request_id);
    if (!checkpoint) {
        return Response::failure(fmt::format("sample_pixel readiness: {}", checkpoint.error()), false);
    }
    if (*checkpoint == CheckpointState::Pending) return fast_failure("waiting for a render checkpoint");

    auto node = resolve_node(op.id);
    if (!node) return std::move(node).error();
    if (!vesk_core::tree_frame(*node)) {
        return Response::failure(fmt::format("{} has no frame", vesk_script::quoted(op.id)), true);
    }
    const std::optional<vesk_core::Frame> root = vesk_core::tree_root_frame();
    if (!root) return Response::failure("the window has no frame", true);
    const std::optional<vesk_core::Frame> element = shown_frame_in_root(*node, *root);
    if (!element) return Response::failure(fmt::format("{} has no frame", vesk_script::quoted(op.id)), true);
    auto image = vesk_core::tree_window_image();
    if (!image) return Response::failure(fmt::format("sample_pixel capture: {}", image.error()), true);
    auto png = png_open(*image);
    if (!png) return unread_pixel();

    // Image pixels per window point, and where the root sits in the image.
    double margin = 0;
    double top = 0;
    double scale = 0;
    if (const auto insets = vesk_core::tree_main_window_decoration()) {
        margin = insets->first;
        top = insets->second;
        scale = png->width / std::max(root->width + 2 * margin, 1.0);
    } else {
        scale = png->width / std::max(root->width, 1.0);
        top = std::max(png->height / scale - root->height, 0.0);
    }
    const MappedCoordinate px = map_coordinate((op.x * element->width + element->x + margin - root->x) * scale);
    const MappedCoordinate py = map_coordinate((op.y * element->height + element->y + top - root->y) * scale);
    const auto outside = [&] {
        return Response::failure(fmt::format("{}: ({}, {}) is outside the capture", vesk_script::quoted(op.id),
                                             coordinate_text(px), coordinate_text(py)),
                                 false);
    };
    if (px.before || py.before) return outside();

    auto pixel = png_read_pixel(*png, px.pixel, py.pixel);
    if (!pixel) return unread_pixel();
    if (!pixel->has_value()) return outside();
    const PngPixel p = **pixel;
    const int tolerance = op.tolerance.value_or(64);
    const auto off = [tolerance](std::uint8_t have, std::uint8_t want) { return std::abs(have - want) > tolerance; };
    if (off(p.red, (*color)[0]) || off(p.green, (*color)[1]) || off(p.blue, (*color)[2])) {
        return Response::failure(fmt::format("{} at ({}, {}): #{:02x}{:02x}{:02x} \u2260 {}", vesk_script::quoted(op.id),
                                             vesk_process::format_shortest(op.x), vesk_process::format_shortest(op.y),
                                             p.red, p.green, p.blue, op.color),
                                 true);
    }
    return Response::success();
}

}  // namespace vesk_script
