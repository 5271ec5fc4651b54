/*
 * Hashes row identities, given as text or as a 64-bit number, to 64-bit keys. Both row_key
 * overloads lay their value out as bytes and pass them to siphash13, which absorbs eight bytes at
 * a time into four state words and folds those into one result. Nothing is seeded at random, so
 * equal input gives equal keys in every run.
 */
#include "vesk/pieces/structure/row_key.h"

#include <array>
#include <cstring>

namespace vesk_pieces {
namespace {

// Needs b between 1 and 63, as a count of 0 would shift by 64, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    // The initialisation constants xored with a zero key.
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m) {
        v3 ^= m;
        round();  // one compression round
        v0 ^= m;
    }
};

// Built from shifts, so the result does not depend on the machine's byte order. n may be 0 to 8,
// and 0 gives 0.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return m;
}

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes) {
    SipState s;
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(bytes.data() + i, 8));
    // The closing block holds the low byte of the length on top and up to seven leftover bytes
    // below. An input of 11 bytes puts its last three in the low 24 bits and 11 in the top eight.
    std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
    last |= load_le(bytes.data() + full, bytes.size() - full);
    s.compress(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t row_key(std::string_view text) {
    // Texts of the sidebar and the tree are short: hash them from a stack
    // buffer, falling back to one allocation for long ones.
    std::array<std::uint8_t, 256> small{};
    // Strictly less, to leave room for the 0xff end byte: a text of 255 bytes fills the buffer
    // exactly. Both branches append that byte, so the key does not depend on which one ran.
    if (text.size() < small.size()) {
        std::memcpy(small.data(), text.data(), text.size());
        small[text.size()] = 0xff;
        return siphash13(std::span<const std::uint8_t>(small.data(), text.size() + 1));
    }
    std::string copy(text);
    copy.push_back(static_cast<char>(0xff));
    return siphash13(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()));
}

std::uint64_t row_key(std::uint64_t value) {
    std::array<std::uint8_t, 8> le{};
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return siphash13(le);
}

}  // namespace vesk_pieces
