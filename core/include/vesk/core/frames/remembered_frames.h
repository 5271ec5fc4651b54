#pragma once
// Remembered window frames: one line per frame key in "vesk-windows.txt" in
// the application's configuration folder, so a window comes back where and
// as large as it was.
//
// A line is the key, x, y, width, height and "1"/"0" for maximized, joined
// by tabs. Numbers are written in their shortest form without an exponent
// and read with vesk_process::parse_number. A save rereads the file and
// keeps every other line byte for byte, invalid ones included; the file is
// replaced whole through vesk_process::safe_replace under its FileLock, so
// a crash mid-save leaves the old or the new file, never a cut one. A file
// that is there but cannot be read (not UTF-8, over 16 MiB, no regular file,
// no permission) is kept as it is: nothing is found in it and nothing is
// saved over it, each said in a warn line under "vesk_core::frames".
// A frame whose size a restore would not apply (see plan_frame_restore) is
// not saved either: the key keeps its last frame (a debug line says so).
//
// Keys holding a tab, LF or CR could not be read back and would forge
// other keys' lines, and a key that is not UTF-8 would make the whole file
// unreadable: they are refused (nothing written, nothing found, one warn
// line under "vesk_core::frames").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/toolkit/records.h"
#include "vesk/core/tree/node_id.h"

namespace vesk_core {

struct RememberedFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool maximized = false;
    friend bool operator==(const RememberedFrame&, const RememberedFrame&) = default;
};

inline constexpr std::string_view kFramesFileName = "vesk-windows.txt";

// The file's lines: a CR right before an LF is dropped, any other CR stays;
// text after the last LF is a last line; an empty text has no lines.
std::vector<std::string_view> split_frame_lines(std::string_view text);

struct FrameLine {
    std::string_view key;
    RememberedFrame frame;
};
// The key and frame of a valid line, none for an invalid one.
std::optional<FrameLine> parse_frame_line(std::string_view line);
// The line for a key, without its LF.
std::string frame_line(std::string_view key, const RememberedFrame& frame);

// The frame of the first valid line for `key` in a file's text.
std::optional<RememberedFrame> find_frame(std::string_view text, std::string_view key);
// The file's new text: valid lines of `key` dropped, the rest kept, the new
// line appended, every line ended by an LF.
std::string replace_frame(std::string_view text, std::string_view key, const RememberedFrame& frame);

// Whether the key can stand in the file (UTF-8, no tab, LF or CR). A refused key
// is logged once per call.
bool frame_key_accepted(std::string_view key);

// The file in `folder`, or in app_config_dir() for the forms without it.
std::optional<RememberedFrame> remembered_frame_in(const std::filesystem::path& folder, std::string_view key);
void save_window_frame_in(const std::filesystem::path& folder, std::string_view key, const RememberedFrame& frame);
std::optional<RememberedFrame> remembered_frame(std::string_view key);
void save_window_frame(std::string_view key, const RememberedFrame& frame);

// What a remembered frame changes on the window, given the monitors'
// geometries: the origin when the frame overlaps some monitor by 64 × 32
// pixels (or there is none), the size always. Only safe values are kept:
// an origin with both coordinates finite, a size with both sides finite,
// positive and at most 32,767 pixels; otherwise that part stays none and
// the window keeps what it has.
struct FrameRestore {
    std::optional<Point> origin;
    std::optional<Size> size;
    bool maximized = false;
    friend bool operator==(const FrameRestore&, const FrameRestore&) = default;
};
FrameRestore plan_frame_restore(const RememberedFrame& frame, const std::vector<Rect>& monitors);

inline constexpr double kLargestWindowSide = 32767;

}  // namespace vesk_core
