/*
 * Turns a reading of the app's resident memory and an optional limit into a script response. The
 * step takes the reading, logs it and passes it on; building the response is separate and depends
 * only on its arguments. Log and response share one message text.
 */
#include "vesk/script/memory/memory_usage.h"

#include <fmt/format.h>

#include "vesk/core/lifecycle/lifecycle.h"
#include "vesk/process/log.h"

namespace vesk_script {

namespace {

// Megabytes are decimal: 1500000 gives "1.50 MB (1500000 bytes)".
std::string megabytes_text(std::uint64_t bytes) {
    return fmt::format("{:.2f} MB ({} bytes)", static_cast<double>(bytes) / 1'000'000.0, bytes);
}

// An absent number becomes null, so its key stays in the data.
nlohmann::json optional_number(std::optional<std::uint64_t> value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string usage_message(std::optional<std::uint64_t> reading, std::optional<std::uint64_t> limit) {
    std::string message = fmt::format("Memory usage: {} [{}]", reading ? megabytes_text(*reading) : "unavailable",
                                      kMemoryMetric);
    if (limit) message += fmt::format("; limit {}", megabytes_text(*limit));
    return message;
}

}  // namespace

vesk_script_protocol::Response memory_usage_response(std::optional<std::uint64_t> reading,
                                                     std::optional<std::uint64_t> limit) {
    const std::string message = usage_message(reading, limit);
    vesk_script_protocol::Response response;
    // A missing reading fails even when no limit was set.
    if (!reading) {
        // The limit is exclusive: a reading equal to it passes.
        response = vesk_script_protocol::Response::failure(message + "; cannot measure current app memory", false);
    } else if (limit && *reading > *limit) {
        response = vesk_script_protocol::Response::failure(message + "; exceeds limit", false);
    } else {
        response = vesk_script_protocol::Response::success();
    }
    // Filled in last because each branch replaces the whole response; failures thus carry the
    // numbers too.
    response.data = nlohmann::json{{"bytes", optional_number(reading)},
                                   {"limit_bytes", optional_number(limit)},
                                   {"message", message},
                                   {"metric", kMemoryMetric}};
    return response;
}

vesk_script_protocol::Response memory_usage_step(std::optional<std::uint64_t> limit) {
    // Read once, so that the log and the response agree.
    const std::optional<std::uint64_t> reading = vesk_core::resident_memory_bytes();
    // The macro builds the message only when info records are let through.
    VESK_INFO("vesk_script::memory", "{}", usage_message(reading, limit));
    return memory_usage_response(reading, limit);
}

}  // namespace vesk_script
