// WWW-Authenticate and Proxy-Authenticate values come from any server. The
// input is one header value: its challenges are parsed and chosen, and the
// chosen one is answered as Digest would be, whose header must never carry
// a line break.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vesk/part_http/client/auth.h"

using namespace vesk_part_http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    std::vector<AuthChallenge> challenges;
    parse_challenges(value, challenges);
    for (const auto& challenge : challenges) {
        for (const auto& [name, param] : challenge.params) {
            if (name.empty()) __builtin_trap();
            for (char c : name) {
                if (c >= 'A' && c <= 'Z') __builtin_trap();
            }
        }
    }
    const auto chosen = choose_challenge(challenges, size % 2 == 0);
    if (!chosen) return 0;
    const auto header = digest_authorization(*chosen, "user", "pass", "GET", "/path?q", "0123456789abcdef");
    if (header && header->find_first_of("\r\n") != std::string::npos) __builtin_trap();
    return 0;
}
