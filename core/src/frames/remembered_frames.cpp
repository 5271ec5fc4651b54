#include "vesk/core/frames/remembered_frames.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "vesk/core/app_dirs.h"
#include "vesk/process/log.h"
#include "vesk/process/numeric.h"
#include "vesk/process/safe_replace.h"
#include "vesk/process/utf8.h"

namespace vesk_core {
namespace {

constexpr const char* kTarget = "vesk_core::frames";
// Far above any real set of windows; a bigger file is not ours to read.
constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The next tab-separated field of `rest`, consuming it and its tab; none
// when `rest` is already used up.
std::optional<std::string_view> next_field(std::optional<std::string_view>& rest) {
    if (!rest) return std::nullopt;
    const std::string_view text = *rest;
    const std::size_t tab = text.find('\t');
    if (tab == std::string_view::npos) {
        rest.reset();
        return text;
    }
    rest = text.substr(tab + 1);
    return text.substr(0, tab);
}

// The file's text: empty when there is no file, none (with the cause in
// `why`) when something is there that cannot be read as the file's lines.
std::optional<std::string> read_lines_text(const std::filesystem::path& file, std::string& why) {
    auto text = vesk_process::read_regular_file(file, kMaxFileBytes);
    if (!text) {
        if (text.error().kind == vesk_process::FileErrorKind::NotFound) return std::string();
        why = text.error().message;
        return std::nullopt;
    }
    if (!vesk_process::is_valid_utf8(*text)) {
        why = file.string() + " is not valid UTF-8";
        return std::nullopt;
    }
    // An editor that saves UTF-8 with a byte-order mark puts it before the
    // first line, whose window would otherwise never find its frame.
    if (std::string_view(*text).starts_with(kByteOrderMark)) text->erase(0, kByteOrderMark.size());
    return std::move(*text);
}

bool finite(double v) { return std::isfinite(v); }

// A side a restore applies to the window.
bool safe_side(double v) { return finite(v) && v > 0 && v <= kLargestWindowSide; }

}  // namespace

std::vector<std::string_view> split_frame_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::optional<FrameLine> parse_frame_line(std::string_view line) {
    const std::size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) return std::nullopt;
    FrameLine out;
    out.key = line.substr(0, first_tab);
    std::optional<std::string_view> rest = line.substr(first_tab + 1);
    double numbers[4];
    for (double& n : numbers) {
        const auto field = next_field(rest);
        if (!field) return std::nullopt;
        const auto value = vesk_process::parse_number(*field);
        if (!value) return std::nullopt;
        n = *value;
    }
    const auto maximized = next_field(rest);
    if (!maximized) return std::nullopt;
    // A NaN size compares false both ways and passes, as it always has.
    if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
    out.frame = RememberedFrame{numbers[0], numbers[1], numbers[2], numbers[3], *maximized == "1"};
    return out;
}

std::string frame_line(std::string_view key, const RememberedFrame& frame) {
    std::string line(key);
    for (double v : {frame.x, frame.y, frame.width, frame.height}) {
        line += '\t';
        line += vesk_process::format_plain(v);
    }
    line += frame.maximized ? "\t1" : "\t0";
    return line;
}

std::optional<RememberedFrame> find_frame(std::string_view text, std::string_view key) {
    for (std::string_view line : split_frame_lines(text)) {
        const auto parsed = parse_frame_line(line);
        if (parsed && parsed->key == key) return parsed->frame;
    }
    return std::nullopt;
}

std::string replace_frame(std::string_view text, std::string_view key, const RememberedFrame& frame) {
    std::string out;
    out.reserve(text.size() + key.size() + 64);
    for (std::string_view line : split_frame_lines(text)) {
        const auto parsed = parse_frame_line(line);
        if (parsed && parsed->key == key) continue;
        out += line;
        out += '\n';
    }
    out += frame_line(key, frame);
    out += '\n';
    return out;
}

bool frame_key_accepted(std::string_view key) {
    if (key.find_first_of("\t\n\r") != std::string_view::npos) {
        VESK_WARN(kTarget, "window frame key {:?} holds a tab or a line break and is not remembered", key);
        return false;
    }
    // The file is read only when it is UTF-8 as a whole: one line of such a
    // key would hide every other window's frame and the next save would
    // drop their lines.
    if (!vesk_process::is_valid_utf8(key)) {
        VESK_WARN(kTarget, "window frame key {:?} is not UTF-8 and is not remembered", key);
        return false;
    }
    // Read as the first line, such a key would lose its mark to the reader.
    if (key.starts_with(kByteOrderMark)) {
        VESK_WARN(kTarget, "window frame key {:?} begins with a byte-order mark and is not remembered", key);
        return false;
    }
    return true;
}

std::optional<RememberedFrame> remembered_frame_in(const std::filesystem::path& folder, std::string_view key) {
    if (!frame_key_accepted(key)) return std::nullopt;
    std::string why;
    const std::optional<std::string> text = read_lines_text(folder / kFramesFileName, why);
    if (!text) {
        VESK_WARN(kTarget, "remembered window frames not read: {}", why);
        return std::nullopt;
    }
    return find_frame(*text, key);
}

void save_window_frame_in(const std::filesystem::path& folder, std::string_view key, const RememberedFrame& frame) {
    if (!frame_key_accepted(key)) return;
    // A size no restore applies would push out the key's last good frame;
    // one that is no size at all would also make a line no read accepts,
    // kept like any invalid line, one more per save.
    if (!safe_side(frame.width) || !safe_side(frame.height)) {
        VESK_DEBUG(kTarget, "remembered window frame not saved: its size {} x {} cannot be restored",
                   vesk_process::format_plain(frame.width), vesk_process::format_plain(frame.height));
        return;
    }
    std::error_code ec;
    // Mode 0777 before the umask, as for any folder the user owns.
    std::filesystem::create_directories(folder, ec);
    if (ec) return;
    const std::filesystem::path file = folder / kFramesFileName;
    // Held from the read to the replace, so a second writer cannot slip a
    // save between the two and have it dropped.
    auto lock = vesk_process::FileLock::acquire(file);
    if (!lock) {
        VESK_DEBUG(kTarget, "remembered window frame not saved: {}", lock.error().message);
        return;
    }
    // A file that cannot be read holds the other windows' frames all the
    // same: replacing it with this one line would drop them all.
    std::string why;
    const std::optional<std::string> old = read_lines_text(file, why);
    if (!old) {
        VESK_WARN(kTarget, "remembered window frame not saved: {}; the file is kept as it is", why);
        return;
    }
    const std::string text = replace_frame(*old, key, frame);
    auto written = lock->replace(text);
    if (!written) VESK_DEBUG(kTarget, "remembered window frame not saved: {}", written.error().message);
}

std::optional<RememberedFrame> remembered_frame(std::string_view key) {
    const auto folder = app_config_dir();
    if (!folder) return std::nullopt;
    return remembered_frame_in(*folder, key);
}

void save_window_frame(std::string_view key, const RememberedFrame& frame) {
    const auto folder = app_config_dir();
    if (!folder) return;
    save_window_frame_in(*folder, key, frame);
}

FrameRestore plan_frame_restore(const RememberedFrame& frame, const std::vector<Rect>& monitors) {
    bool visible = monitors.empty();
    for (const Rect& m : monitors) {
        // A monitor edge that is no number gives way to the frame's own.
        const double mx = std::isnan(m.x) ? frame.x : m.x;
        const double my = std::isnan(m.y) ? frame.y : m.y;
        const double mr = std::isnan(m.x + m.width) ? frame.x + frame.width : m.x + m.width;
        const double mb = std::isnan(m.y + m.height) ? frame.y + frame.height : m.y + m.height;
        const double horizontal = std::min(frame.x + frame.width, mr) - std::max(frame.x, mx);
        const double vertical = std::min(frame.y + frame.height, mb) - std::max(frame.y, my);
        if (horizontal >= 64 && vertical >= 32) {
            visible = true;
            break;
        }
    }
    FrameRestore out;
    out.maximized = frame.maximized;
    if (visible && finite(frame.x) && finite(frame.y)) out.origin = Point{frame.x, frame.y};
    if (safe_side(frame.width) && safe_side(frame.height)) out.size = Size{frame.width, frame.height};
    return out;
}

}  // namespace vesk_core
