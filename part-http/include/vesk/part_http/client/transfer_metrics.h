#pragma once
// What a backend measured about one transfer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk_part_http {

// 0 no, 1 yes, 2 unknown.
using TriState = std::uint8_t;
inline constexpr TriState kTriNo = 0;
inline constexpr TriState kTriYes = 1;
inline constexpr TriState kTriUnknown = 2;

struct TransferMetrics {
    std::optional<std::uint64_t> upload_bytes;
    std::optional<std::uint64_t> download_bytes;
    // "http/1.0", "http/1.1", "h2" or "h3".
    std::optional<std::string> http_version;
    std::optional<std::string> primary_address;
    std::optional<std::vector<std::uint8_t>> certificate_data;
    std::optional<std::chrono::nanoseconds> name_lookup;
    std::optional<std::chrono::nanoseconds> connect;
    std::optional<std::chrono::nanoseconds> tls_handshake;
    std::optional<std::chrono::nanoseconds> first_byte;
    std::optional<std::chrono::nanoseconds> total;
    // Backends leave it 0; the client writes the exchange's redirect count.
    std::uint32_t redirect_count = 0;
    std::uint8_t reserved_flag = 0;
    TriState connection_reused = kTriUnknown;
    TriState reserved_state = kTriUnknown;

    bool operator==(const TransferMetrics&) const = default;
};

}  // namespace vesk_part_http
