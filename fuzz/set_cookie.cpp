// Set-Cookie headers and their dates come from any server. The first byte
// picks the request URL; the rest is the header value, which is also stored
// in a jar and read back through the Cookie header.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/part_http/client/cookie_jar.h"

using namespace vesk_part_http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const Url urls[] = {Url::parse("https://www.example.co.uk/a/b").value(),
                               Url::parse("http://a.b.kawasaki.jp/").value(),
                               Url::parse("wss://127.0.0.1:9/x").value(), Url::parse("http://x.com./d/").value()};
    const Url& url = urls[data[0] % 4];
    const std::string_view header(reinterpret_cast<const char*>(data + 1), size - 1);
    const WallTime now{1'700'000'000, 0};
    (void)parse_cookie_date(header);
    const auto cookie = parse_set_cookie(url, header, now);
    if (cookie) {
        if (cookie->name.empty() || cookie->path.empty() || cookie->path[0] != '/') __builtin_trap();
        if (cookie->name.size() + cookie->value.size() > kMaxCookieBytes) __builtin_trap();
        if (!domain_matches(url.host(), cookie->domain) && cookie->domain != url.host()) __builtin_trap();
        if (has_cookie_control_byte(cookie->name) || has_cookie_control_byte(cookie->value)) __builtin_trap();
    }
    auto jar = CookieJar::create();
    jar->store_response_cookies(url, {{"Set-Cookie", std::string(header)}}, now);
    // Whatever a server sets, the Cookie header carries no line break or NUL.
    if (const auto sent = jar->cookie_header_for(url, now))
        if (sent->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) __builtin_trap();
    return 0;
}
