// A window-frames file may have been edited by anything. Reading any text
// finds at most one frame per key; a save keeps every other line and its
// own line reads back as the frame saved.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "vesk/core/frames/remembered_frames.h"

using namespace vesk_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 40) return 0;
    // The first 40 bytes are the frame to save, the rest the file.
    double numbers[4];
    std::memcpy(numbers, data, sizeof numbers);
    const RememberedFrame frame{numbers[0], numbers[1], numbers[2], numbers[3], (data[32] & 1) != 0};
    const std::string_view text(reinterpret_cast<const char*>(data) + 40, size - 40);
    const auto lines = split_frame_lines(text);
    std::string key = "main";
    for (std::string_view line : lines) {
        if (auto parsed = parse_frame_line(line)) {
            key = std::string(parsed->key);
            break;
        }
    }
    (void)find_frame(text, key);
    const std::string saved = replace_frame(text, key, frame);
    if (saved.empty() || saved.back() != '\n') __builtin_trap();
    const auto again = split_frame_lines(saved);
    if (again.empty() || again.size() > lines.size() + 1) __builtin_trap();
    const auto last = parse_frame_line(again.back());
    // The saved line is valid unless its own size is zero or negative.
    if (!(frame.width <= 0 || frame.height <= 0) && key.find_first_of("\t\n") == std::string::npos) {
        if (!last || last->key != key) __builtin_trap();
        const RememberedFrame& back = last->frame;
        const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
        if (!same(back.x, frame.x) || !same(back.y, frame.y) || !same(back.width, frame.width) ||
            !same(back.height, frame.height) || back.maximized != frame.maximized) {
            __builtin_trap();
        }
        const auto found = find_frame(saved, key);
        if (!found) __builtin_trap();
    }
    return 0;
}
