/*
 * Decides where a label's link goes, and turns a byte range of a label into its selected text.
 */
#include "vesk/core/tree/handler_bodies.h"

#include <algorithm>

#include "vesk/core/tree/tree_access.h"

namespace vesk_core {

void deliver_label_link(std::string_view url, const std::function<void(std::string_view)>& link_callback,
                        const std::function<bool(std::string_view)>& open_route) {
    if (link_callback) {
        link_callback(url);
        return;
    }
    // Without a callback, "#home" asks open_route for "home" and stops there, even when open_route
    // is empty.
    if (!url.empty() && url.front() == '#') {
        if (open_route) (void)open_route(url.substr(1));
        return;
    }
    tree_open_url(url);
}

LabelSelection label_selection(std::string_view text, std::uint64_t start, std::uint64_t end) {
    const std::uint64_t length = text.size();
    const std::uint64_t s = std::min(start, length);
    const std::uint64_t e = std::min(end, length);
    auto inside_character = [&](std::uint64_t at) {
        return at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    // Offsets count bytes: in "é", two bytes long, an end of 1 lands on a continuation byte and
    // yields an empty selection.
    if (e < s || e == s || inside_character(s) || inside_character(e)) return LabelSelection{};
    return LabelSelection{std::string(text.substr(s, e - s)), s, e};
}

}  // namespace vesk_core
