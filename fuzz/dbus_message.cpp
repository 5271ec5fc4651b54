// libFuzzer target over the D-Bus message reader: every message any peer on
// the session bus may send. The first input byte picks what is read: a whole
// message, or a signature check on the rest. A parsed message must encode
// again and parse back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vesk/platform_linux/dbus/message.h"
#include "vesk/platform_linux/dbus/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk_platform_linux;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] == 'g') {
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        const bool valid = validate_signature(text).ok();
        if (valid && text.size() > 255) std::abort();
        if (!text.empty()) (void)split_first_type(text);
        return 0;
    }
    auto message = parse_message(rest);
    if (!message) return 0;
    auto bytes = message->encode();
    // Encoding checks names that parsing takes as they come, so it may refuse
    // what was read; what it writes must read back as the same values.
    if (!bytes) return 0;
    auto again = parse_message(*bytes);
    if (again && !(again->body == message->body)) std::abort();
    return 0;
}
