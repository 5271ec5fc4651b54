// What reaches the automation side from outside: request lines from the
// loopback client, VESKSCRIPT_PORT and VESK_SCRIPT_MAIN_TIMEOUT_SECS from
// the environment, and Base64 texts. Whatever they hold, the readers answer
// a value or a refusal, and what they accept is what they promise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vesk/process/base64.h"
#include "vesk/process/utf8.h"
#include "vesk/script/hop.h"
#include "vesk/script/server.h"
#include "vesk/script_protocol/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (vesk_process::is_valid_utf8(text)) {
        if (auto request = vesk_script_protocol::read_request(text)) {
            // An accepted step survives its own JSON form.
            const auto again = vesk_script_protocol::Step::from_json_value(request.value().step.to_json_value());
            if (!again || !(again.value() == request.value().step)) __builtin_trap();
        }
    }
    if (const auto port = vesk_script::parse_script_port(text)) {
        if (text.empty() || text.find_first_not_of("+0123456789") != std::string_view::npos) __builtin_trap();
    }
    const double wait = vesk_script::main_wait_secs(text);
    if (!std::isfinite(wait) || wait <= 0 || wait > vesk_script::kLongestWaitSecs) __builtin_trap();
    if (const auto bytes = vesk_process::base64_decode(text)) {
        if (vesk_process::base64_decode(vesk_process::base64_encode(*bytes)) != bytes) __builtin_trap();
        if (bytes->size() > size) __builtin_trap();
    }
    return 0;
}
