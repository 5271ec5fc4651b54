// The URL layer reads every URL a caller, a server's Location header or a
// style document hands the client. A text is read or refused; what is read
// reads back to itself, and a reference resolves against a base the same way.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/part_http/client/url.h"

using vesk_part_http::Url;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto url = Url::parse(text)) {
        auto again = Url::parse(url->href());
        if (!again || again->href() != url->href()) __builtin_trap();
        (void)url->origin().serialize();
    }
    static const Url base = Url::parse("https://user@base.example:8443/a/b/c?q#f").value();
    if (auto resolved = Url::parse(text, base)) {
        auto again = Url::parse(resolved->href());
        if (!again || again->href() != resolved->href()) __builtin_trap();
    }
    return 0;
}
