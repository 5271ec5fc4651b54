#pragma once
// Bodies of the small event handlers the label pieces install: where an
// activated link goes, and the selection a label reports.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vesk_core {

// A link callback takes the URL and nothing else happens. Otherwise "#route"
// goes, without the "#", to `open_route` (its answer is ignored), and any
// other URL, the empty one included, to the desktop (tree_open_url).
void deliver_label_link(std::string_view url, const std::function<void(std::string_view)>& link_callback,
                        const std::function<bool(std::string_view)>& open_route);

struct LabelSelection {
    std::string text;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const LabelSelection&, const LabelSelection&) = default;
};

// Byte offsets clamped to the text; an empty or inverted range, or an end
// inside a multi-byte character, gives the empty selection {"", 0, 0}.
LabelSelection label_selection(std::string_view text, std::uint64_t start, std::uint64_t end);

}  // namespace vesk_core
