#pragma once
// `Response`: the answer to one automation request (or one memory-watch
// sample), sent as one line of compact JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/process/result.h"
#include "vesk/script_protocol/ids/id_evidence.h"

namespace vesk_script_protocol {

// One memory reading. Both members are always written, "bytes" first (null
// when the reading failed).
struct MemorySample {
    std::optional<std::uint64_t> bytes;
    std::string metric;  // what was measured; the memory watch uses "resident_set"
    friend bool operator==(const MemorySample&, const MemorySample&) = default;
};

struct Response {
    // Provided, not defaulted, so that making a response writes only its
    // members' empty states: with the implicit constructor the compiler
    // clears the whole object (over 200 bytes) with a string store, which
    // cost every step more than the rest of its answer.
    Response() noexcept {}

    bool ok = false;
    bool retryable = false;
    bool screenshot_unsupported = false;
    bool main_thread_stalled = false;
    std::optional<std::string> error;
    std::optional<std::string> png_base64;  // a PNG image in base64
    std::optional<std::uint32_t> capture_revision;
    std::optional<bool> fast_animations;
    std::optional<nlohmann::json> data;  // the step's result
    std::vector<IdEvidence> id_evidence;
    std::optional<MemorySample> memory_sample;
    // Never written: asks the hop to retry a retryable failure after 16 ms
    // instead of 100 ms.
    bool fast_poll = false;

    // The two plain shapes: ok true with everything else absent or false,
    // and ok false with `message` as the error and the given retry flag.
    static Response success();
    static Response failure(std::string message, bool retryable);

    // Appends the response as one compact JSON object, members in this
    // order: "id_evidence" (only when not empty), "ok", "error" (when
    // present), "retryable", "png_base64" (when present),
    // "screenshot_unsupported", "capture_revision", "fast_animations",
    // "data", "memory_sample" (each when present), "main_thread_stalled"
    // (only when true). No line end. Fails only when `data` holds a value
    // JSON cannot hold; `out` then holds a partial text.
    vesk_process::Status<std::string> write_json(std::string& out) const;

    // The whole line to send: the object and a line feed, or the fixed
    // `{"ok":false}` line when writing failed.
    std::string to_line() const;

    friend bool operator==(const Response&, const Response&) = default;
};

}  // namespace vesk_script_protocol
