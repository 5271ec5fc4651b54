#include "vesk/script_protocol/json_writer.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "lib/detail/text.h"

namespace vesk_script_protocol {

using vesk_process::Err;
using vesk_process::Unit;

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte >= 0x80) {
            const detail::Utf8Step step = detail::decode_utf8(text, pos);
            if (step.valid) out.append(text.substr(pos, step.length));
            else out += "\xEF\xBF\xBD";
            pos += step.length;
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++pos;
    }
    out += '"';
}

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += detail::format_float(value);
}

namespace {

template <typename Int>
void append_integer(std::string& out, Int value) {
    char buffer[24];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ptr);
}

// A value that is no container.
vesk_process::Status<std::string> append_scalar(std::string& out, const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
        case T::discarded: out += "null"; break;
        case T::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case T::number_unsigned: append_integer(out, value.get<std::uint64_t>()); break;
        case T::number_integer: append_integer(out, value.get<std::int64_t>()); break;
        case T::number_float: append_json_number(out, value.get<double>()); break;
        case T::string: append_json_string(out, value.get_ref<const std::string&>()); break;
        case T::binary: return Err(std::string("a binary value cannot be written as JSON"));
        case T::array:
        case T::object: break;
    }
    return Unit{};
}

}  // namespace

vesk_process::Status<std::string> append_json(std::string& out, const nlohmann::json& value) {
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::vector<Frame> stack;
    const nlohmann::json* current = &value;
    for (;;) {
        if (current != nullptr) {
            if (current->is_structured()) {
                out += current->is_object() ? '{' : '[';
                stack.push_back({current, current->cbegin()});
            } else if (auto status = append_scalar(out, *current); !status) {
                return status;
            }
            current = nullptr;
        }
        if (stack.empty()) return Unit{};
        Frame& top = stack.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out += ',';
        if (top.container->is_object()) {
            append_json_string(out, top.next.key());
            out += ':';
        }
        current = &*top.next;
        ++top.next;
    }
}

}  // namespace vesk_script_protocol
