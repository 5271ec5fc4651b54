#include "vesk/core/tree/autodrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk/core/tree/image_functions.h"
#include "vesk/core/tree/node_event.h"
#include "vesk/core/tree/tree_access.h"
#include "vesk/core/tree/tree_functions.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/reactive/poster.h"

namespace vesk_core {
namespace {

// Writes the whole buffer; the error text on failure. The bytes go to a
// temporary file beside the path, renamed over it once they are all on
// disk: writing into the file at the path would leave a cut image in place
// of the last good one when the disk fills, and one at the temporary's
// name is removed again.
std::optional<std::string> write_file(const std::string& path, const std::vector<std::uint8_t>& data) {
    const std::string temporary = path + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
    // One a killed run of the same process id left would refuse the
    // exclusive create; no live writer of this process uses the name.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::string(std::strerror(errno));
    int error = 0;
    std::size_t done = 0;
    while (error == 0 && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            error = errno;
        else if (n == 0)
            error = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::string(std::strerror(error));
    }
    return std::nullopt;
}

void save_shot(std::string_view path, const vesk_process::Result<ImageBytes, std::string>& image) {
    if (!image.ok()) {
        VESK_WARN("vesk_core", "vesk autodrive: snapshot failed: {}", image.error());
        return;
    }
    // The path is the user's to name; a failed write is reported, not fatal.
    if (auto error = write_file(std::string(path), image.value())) {
        VESK_WARN("vesk_core", "vesk autodrive: could not write snapshot {}: {}", path, *error);
    }
}

// Numbers are read as people write them in a launch script: "+2" is two,
// and a value past the double range is an infinity rather than no number,
// the handler deciding what to make of it.
void drive_node(std::string_view id, std::optional<std::string_view> verb, std::optional<std::string_view> arg) {
    const auto node = tree_find_by_element_id(id);
    if (!node) {
        VESK_WARN("vesk_core", "vesk autodrive: id {} not found", id);
        return;
    }
    if (!verb) return;
    if (*verb == "tap") {
        if (auto frame = tree_frame(*node)) post_event(*node, NodeEvent(event::Tap{frame->width * 0.5, frame->height * 0.5}));
    } else if (*verb == "press") {
        post_event(*node, NodeEvent(event::Activated{}));
    } else if (*verb == "drag") {
        auto frame = tree_frame(*node);
        if (!frame) return;
        double dx = 0, dy = 0;
        if (arg) {
            if (auto colon = arg->find(':'); colon != std::string_view::npos) {
                auto x = vesk_process::parse_number(arg->substr(0, colon));
                auto y = vesk_process::parse_number(arg->substr(colon + 1));
                if (x && y) {
                    dx = *x;
                    dy = *y;
                }
            }
        }
        const double cx = frame->width * 0.5, cy = frame->height * 0.5;
        post_event(*node, NodeEvent(event::Drag{cx, cy, 0.0, 0.0, 0}));
        post_event(*node, NodeEvent(event::Drag{cx + dx, cy + dy, dx, dy, 1}));
        post_event(*node, NodeEvent(event::Drag{cx + dx, cy + dy, dx, dy, 2}));
    } else if (*verb == "text") {
        if (!arg) return;
        std::string typed(*arg);
        tree_set_text(*node, typed);
        // The change reports what the control holds, which may be less
        // than it was given (a one-line field's length limit).
        if (std::optional<std::string> held = tree_held_text(*node)) typed = std::move(*held);
        post_event(*node, NodeEvent(event::TextChanged{std::move(typed)}));
    } else if (*verb == "value") {
        if (!arg) return;
        post_event(*node, NodeEvent(event::ValueChanging{vesk_process::parse_number(*arg).value_or(0.0)}));
    } else if (*verb == "toggle") {
        if (!arg) return;
        post_event(*node, NodeEvent(event::Toggled{*arg == "true"}));
    } else if (*verb == "select") {
        if (!arg) return;
        // A negative or unreadable index clears the selection.
        const std::int64_t index = parse_autodrive_index(*arg).value_or(-1);
        post_event(*node, NodeEvent(event::Selected{index < 0 ? kNoIndex : static_cast<std::uint64_t>(index)}));
    }
}

// A shot waits for the window to paint what the commands before it
// changed: until then the window has no picture of its new state to give
// (GTK drops a widget's last rendering when it changes), and a shot right
// after a tap or a navigation was never saved. The wait is bounded, so a
// window that never paints (unmapped, no frame clock) still gets its shot
// tried, and its failure said.
constexpr std::uint32_t kPaintPollMs = 16;
constexpr std::uint32_t kPaintPolls = 250;

struct PaintWait {
    std::uint32_t request = 0;  // the render checkpoint's request number
    std::uint32_t polls = 0;
};

// Request numbers of their own, apart from the automation server's, which
// counts its requests up from 1.
PaintWait new_paint_wait() {
    static std::uint32_t next = 0;
    return PaintWait{0x80000000u | (next++ & 0x7fffffffu), 0};
}

// Whether the shot may be taken now: the window has painted since the wait
// began, it cannot say (an error, which the capture then reports), or the
// wait is over.
bool painted(const PaintWait& wait) {
    if (wait.polls >= kPaintPolls) return true;
    auto state = tree_capture_after_paint(std::nullopt, wait.request);
    return !state.ok() || state.value() == CheckpointState::Ready;
}

void run_commands(std::shared_ptr<const std::string> text, std::size_t start, std::optional<PaintWait> waiting);

// Resumes the commands at the shot at offset `at` a frame later.
void wait_for_paint(const std::shared_ptr<const std::string>& text, std::size_t at, PaintWait wait) {
    ++wait.polls;
    vesk_reactive::post_delayed(kPaintPollMs, [text, at, wait] { run_commands(text, at, wait); });
}

// Runs the commands from offset `start` on; a shot still waiting for its
// paint carries its wait. Each shot that has to wait ends this run and
// resumes the list from that shot once the window has painted, so the
// commands keep their order and every shot shows what came before it.
void run_commands(std::shared_ptr<const std::string> text, std::size_t start, std::optional<PaintWait> waiting) {
    // The application may have ended while a shot waited.
    if (waiting && !has_tree()) return;
    const std::string_view commands = *text;
    while (start <= commands.size()) {
        std::size_t end = commands.find(';', start);
        if (end == std::string_view::npos) end = commands.size();
        const std::string_view command = commands.substr(start, end - start);
        const std::size_t at = start;
        start = end + 1;
        if (command.empty()) continue;
        const std::size_t first = command.find(':');
        const std::string_view word1 = command.substr(0, first);
        if (word1 == "shot") {
            PaintWait wait = waiting ? *waiting : new_paint_wait();
            waiting.reset();
            if (!painted(wait)) {
                wait_for_paint(text, at, wait);
                return;
            }
            auto image = tree_window_image();
            // A window that is still drawing (a map taking in its tiles) can
            // change again between its paint and the shot: the shot then
            // waits for the paint after that one.
            if (!image.ok() && wait.polls < kPaintPolls) {
                wait.request = new_paint_wait().request;
                wait_for_paint(text, at, wait);
                return;
            }
            save_shot(first == std::string_view::npos ? std::string_view() : command.substr(first + 1), image);
            continue;
        }
        std::optional<std::string_view> verb, arg;
        if (first != std::string_view::npos) {
            const std::string_view rest = command.substr(first + 1);
            const std::size_t second = rest.find(':');
            verb = rest.substr(0, second);
            if (second != std::string_view::npos) arg = rest.substr(second + 1);
        }
        drive_node(word1, verb, arg);
    }
}

}  // namespace

std::optional<std::int64_t> parse_autodrive_index(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with the sign so that the most negative value fits.
    std::string signed_text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return value;
}

void run_autodrive(std::string_view commands) {
    run_commands(std::make_shared<const std::string>(commands), 0, std::nullopt);
}

}  // namespace vesk_core
