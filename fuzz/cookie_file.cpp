// A jar file may have been edited by anything. Reading skips and names each
// bad line; the cookies read are written back in the same format and read
// again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/part_http/client/cookie_jar.h"

using namespace vesk_part_http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CookieFileContent content = parse_cookie_file(text);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (content.cookies.size() + content.problems.size() > lines + 1) __builtin_trap();
    std::string written;
    for (const Cookie& c : content.cookies) {
        if (c.name.empty() || c.path.empty() || c.path[0] != '/' || !c.expires) __builtin_trap();
        written += c.name + "\t" + c.value + "\t" + c.domain + "\t" + c.path + "\t" +
                   std::to_string(c.expires->seconds) + "\t" + (c.secure ? "s" : "") + (c.http_only ? "h" : "") +
                   (c.host_only ? "o" : "") + "\n";
    }
    const CookieFileContent again = parse_cookie_file(written);
    if (!again.problems.empty() || again.cookies != content.cookies) __builtin_trap();
    return 0;
}
