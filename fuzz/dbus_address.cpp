// libFuzzer target over the unescaping of D-Bus address values (the
// "path=" and "abstract=" of DBUS_SESSION_BUS_ADDRESS, which any program
// that starts this one may set). Unescaping never grows a text, and what
// escaping writes unescapes back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vesk/platform_linux/dbus/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk_platform_linux;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string plain = unescape_address_value(text);
    if (plain.size() > text.size()) std::abort();
    if (unescape_address_value(escape_address_value(text)) != text) std::abort();
    if (unescape_address_value(escape_address_value(plain)) != plain) std::abort();
    return 0;
}
