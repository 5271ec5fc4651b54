#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk_part_http {

// Walks the labels of a host name from right to left without copying them.
//
// Labels are raw bytes: no decoding, no case folding. A text with d dots
// yields d + 1 labels, so a trailing dot yields an empty label first, a
// leading dot or two dots in a row yield an empty label at that place, and an
// empty text yields one empty label. Nothing outside the first `remaining`
// bytes of `data` is ever read.
struct LabelIter {
    // Start of the host name's bytes; never moves.
    const char* data = nullptr;
    // Bytes at the start of `data` not handed out yet.
    std::size_t remaining = 0;
    // Set once the leftmost label has been handed out.
    bool done = false;

    LabelIter() = default;
    explicit LabelIter(std::string_view host) noexcept
        : data(host.data()), remaining(host.size()) {}

    // The next label to the left, or none once the leftmost one was taken.
    // When no dot is left the label is every remaining byte and `done` is set
    // with `remaining` unchanged.
    std::optional<std::string_view> next_label() noexcept {
        if (done) return std::nullopt;
        // Labels are short, so a plain backward scan beats a call to memrchr.
        std::size_t dot_at = remaining;
        while (dot_at > 0 && data[dot_at - 1] != '.') --dot_at;
        if (dot_at == 0) {
            done = true;
            return std::string_view(data, remaining);
        }
        dot_at -= 1;
        std::string_view label(data + dot_at + 1, remaining - dot_at - 1);
        remaining = dot_at;
        return label;
    }
};

}  // namespace vesk_part_http
