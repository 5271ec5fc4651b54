/*
 * Converts bytes to padded base64 text, in the alphabet that ends with "+" and "/", and back.
 * Encoding turns each group of three bytes into two table lookups and finishes a tail of one or
 * two bytes by hand. Decoding sorts characters through classify, gathers four 6-bit values into
 * three bytes, skips white space and answers nullopt for malformed text.
 */
#include "vesk/process/base64.h"

namespace vesk_process {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two characters: a group of three bytes is two
// lookups. Screenshots of a few megabytes go through here.
struct PairTable {
    char pairs[4096][2];
    constexpr PairTable() : pairs() {
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = kAlphabet[i >> 6];
            pairs[i][1] = kAlphabet[i & 63];
        }
    }
};
constexpr PairTable kPairs;

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> data) {
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, so the writes
    // through `o` stay inside the string. Empty input gives an empty string.
    std::string out((data.size() + 2) / 3 * 4, '\0');
    char* o = out.data();
    const std::uint8_t* in = data.data();
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3, o += 4) {
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        // For "Man" the group is 0x4D616E: the upper half 0x4D6 gives "TW" and the lower half
        // 0x16E gives "Fu".
        const char* high = kPairs.pairs[group >> 12];
        const char* low = kPairs.pairs[group & 4095];
        o[0] = high[0];
        o[1] = high[1];
        o[2] = low[0];
        o[3] = low[1];
    }
    const std::size_t rest = data.size() - i;
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16;
        o[0] = kAlphabet[(group >> 18) & 63];
        o[1] = kAlphabet[(group >> 12) & 63];
        o[2] = '=';
        o[3] = '=';
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8);
        o[0] = kAlphabet[(group >> 18) & 63];
        o[1] = kAlphabet[(group >> 12) & 63];
        o[2] = kAlphabet[(group >> 6) & 63];
        o[3] = '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {

// 0..63 for a data character, -1 for skipped white space, -2 for "=", -3
// for anything else.
int classify(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return -1;
    if (c == '=') return -2;
    return -3;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t group = 0;
    std::size_t data = 0;
    std::size_t padding = 0;
    for (const char ch : text) {
        const int v = classify(static_cast<unsigned char>(ch));
        if (v == -1) continue;
        if (v == -3) return std::nullopt;
        if (v == -2) {
            if (++padding > 2) return std::nullopt;
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after "="
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++data % 4 == 0) {
            out.push_back(static_cast<char>((group >> 16) & 0xFF));
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
            out.push_back(static_cast<char>(group & 0xFF));
            group = 0;
        }
    }
    const std::size_t rest = data % 4;
    // Padding may be left out, but when present it must complete a group of four: "QQ" and "QQ=="
    // both decode to "A", while "QQ=" is refused.
    if (padding > 0 && (data + padding) % 4 != 0) return std::nullopt;
    // One leftover character carries 6 bits, too few for a byte.
    if (rest == 1) return std::nullopt;
    if (rest == 2) {
        // Two characters hold 12 bits: the top 8 are the byte, the low 4 only fill up the last
        // character.
        out.push_back(static_cast<char>((group >> 4) & 0xFF));
    } else if (rest == 3) {
        out.push_back(static_cast<char>((group >> 10) & 0xFF));
        out.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

}  // namespace vesk_process
