#pragma once
// SHA-256 (FIPS 180-4), for certificate public-key pins and HTTP Digest
// authentication, computed by OpenSSL's libcrypto. Pure functions, callable
// from any thread.
//
// One call for a whole message:
//
//     Sha256Digest digest = sha256(bytes);
//
// Piecewise: feed the data with `Sha256::update` (or compress whole 64-byte
// blocks yourself with `sha256_compress`, leaving the tail in `buffer`), then
// `finalize`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk_process {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 compression function: folds one 64-byte block into the eight
// chaining words.
void sha256_compress(std::array<std::uint32_t, 8>& state, std::span<const std::uint8_t, 64> block);

struct Sha256 {
    // The chaining words, initially the FIPS 180-4 initial hash value.
    std::array<std::uint32_t, 8> state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> buffer{};
    std::size_t buffered = 0;    // bytes waiting in `buffer`, 0..63
    std::uint64_t total = 0;     // bytes taken in, compressed or buffered

    // Takes in more of the message: completes and compresses blocks and
    // leaves the remainder in the buffer.
    void update(std::span<const std::uint8_t> data);

    // Pads the message (0x80, zeros, the length in bits as a 64-bit
    // big-endian number), compresses the last block or two and returns the
    // digest. The hasher is spent afterwards.
    Sha256Digest finalize();
};

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view text);

// Lowercase hexadecimal text of a digest, as HTTP Digest authentication
// prints it.
std::string to_hex(const Sha256Digest& digest);

}  // namespace vesk_process
