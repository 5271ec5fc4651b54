/*
 * Splits an element id at its first single colon and percent-encodes keys so that they hold no
 * colon of their own.
 */
#include "vesk/process/element_id_text.h"

namespace vesk_process {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::size_t element_id_separator(std::string_view id) {
    std::size_t i = 0;
    while (i < id.size()) {
        if (id[i] != ':') {
            ++i;
        } else if (i + 1 < id.size() && id[i + 1] == ':') {
            // A doubled colon belongs to the name and is stepped over as a pair: "a::b:c"
            // separates at 4, and "a:::b" at 3.
            i += 2;
        } else {
            return i;
        }
    }
    return std::string_view::npos;
}

// Without a separator the npos length makes substr return the whole id.
std::string_view element_id_name(std::string_view id) { return id.substr(0, element_id_separator(id)); }

void append_element_key(std::string& out, std::string_view key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            // Works byte by byte: "/" becomes "%2F", and a multi-byte character gets one escape
            // per byte.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
}

std::string encode_element_key(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    append_element_key(out, key);
    return out;
}

}  // namespace vesk_process
