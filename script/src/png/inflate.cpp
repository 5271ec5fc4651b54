// The DEFLATE decoder of the PNG reader (RFC 1951).
//
// Huffman codes are decoded through a table indexed by the next 10 input
// bits: one lookup answers every code of up to 10 bits, which covers nearly
// all symbols of real streams. Longer codes, and bit patterns no code
// starts with, take a short canonical walk over the code counts (at most
// 15 steps). Bits sit in a 64-bit buffer refilled 8 bytes at a time while
// the input allows, so one refill serves a whole length-distance pair.

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "vesk/script/png/png_reader.h"

namespace vesk_script {

namespace {

using vesk_process::Err;

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
// What is reserved before any data is produced; beyond it the output grows
// only as the stream gives bytes.
constexpr std::uint64_t kReserveLimit = std::uint64_t{64} << 20;
// Room past the cap for the rest of one stored block or match, so a stream
// that ends right at the cap still fits without another growth.
constexpr std::size_t kOutputSlack = 65536;
constexpr const char* kTooMuch = "inflated data over 64 MiB";

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                         1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385,
                                                         24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

// One table entry: the symbol and its code length; length 0 sends the
// decoder down the canonical walk.
struct FastEntry {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;
};

struct Huffman {
    std::array<std::uint16_t, kMaxBits + 1> count{};
    std::array<std::uint16_t, 288> symbol{};  // by code length, then by symbol
    std::uint16_t symbols = 0;                // entries of `symbol` in use
    std::array<FastEntry, 1u << kFastBits> fast{};

    // Canonical codes from the lengths. Codes that do not fit their length
    // (an over-subscribed set) can never be read and stay out of the table;
    // bit patterns no code starts with stay empty.
    void build(const std::uint8_t* lengths, std::size_t n) {
        count.fill(0);
        for (std::size_t s = 0; s < n; ++s) ++count[lengths[s]];
        count[0] = 0;
        std::array<std::uint16_t, kMaxBits + 2> offset{};
        for (int len = 1; len <= kMaxBits; ++len) offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
        symbols = offset[kMaxBits + 1];
        for (std::size_t s = 0; s < n; ++s) {
            if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
        }
        fast.fill(FastEntry{});
        std::uint32_t code = 0;
        std::uint32_t index = 0;
        for (int len = 1; len <= kFastBits; ++len) {
            for (std::uint32_t k = 0; k < count[len]; ++k, ++code) {
                if (code >= (1u << len)) continue;
                // The table is indexed by bits in reading order: reverse.
                std::uint32_t reversed = 0;
                for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
                const FastEntry entry{symbol[index + k], static_cast<std::uint8_t>(len)};
                for (std::uint32_t p = reversed; p < (1u << kFastBits); p += 1u << len) fast[p] = entry;
            }
            index += count[len];
            code <<= 1;
        }
    }
};

// The two fixed codes, built once.
struct FixedCodes {
    Huffman literal;
    Huffman distance;
    FixedCodes() {
        std::array<std::uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        literal.build(lengths.data(), lengths.size());
        std::array<std::uint8_t, 30> distances{};
        distances.fill(5);
        distance.build(distances.data(), distances.size());
    }
};

const FixedCodes& fixed_codes() {
    static const FixedCodes codes;
    return codes;
}

class Inflater {
public:
    Inflater(std::span<const std::uint8_t> in, std::uint64_t wanted) : in_(in.data()), size_(in.size()), wanted_(wanted) {
        // No stream expands more than 1032 times (a 258-byte match per two
        // bits), so a claimed length far beyond the input reserves no more
        // than the input can give.
        const std::uint64_t reachable = std::uint64_t{in.size()} * 1032 + 258;
        out_.resize(static_cast<std::size_t>(std::min({wanted, kReserveLimit, reachable})));
    }

    vesk_process::Result<std::vector<std::uint8_t>, std::string> run() {
        bool final_block = false;
        while (!final_block && produced_ < wanted_) {
            if (!need(3)) return ran_out();
            final_block = (bits_ & 1u) != 0;
            const auto type = static_cast<unsigned>((bits_ >> 1) & 3u);
            drop(3);
            const char* error = nullptr;
            switch (type) {
                case 0: error = stored(); break;
                case 1: error = codes(fixed_codes().literal, fixed_codes().distance); break;
                case 2: error = dynamic(); break;
                default: error = "bad deflate block type"; break;
            }
            if (error != nullptr) return Err(std::string(error));
        }
        out_.resize(produced_);
        return std::move(out_);
    }


private:
    static vesk_process::Result<std::vector<std::uint8_t>, std::string> ran_out() {
        return Err(std::string("deflate data ran out"));
    }

    void refill() {
        if (pos_ + 8 <= size_) {
            std::uint64_t word;
            std::memcpy(&word, in_ + pos_, 8);
            bits_ |= word << count_;
            pos_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            while (count_ <= 56 && pos_ < size_) {
                bits_ |= std::uint64_t{in_[pos_++]} << count_;
                count_ += 8;
            }
        }
    }
    // Refills and answers whether n bits (n at most 56) are there.
    bool need(unsigned n) {
        if (count_ < n) refill();
        return count_ >= n;
    }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n) {
        const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return value;
    }

    // The next symbol of `h`, -1 when the input runs out before the code
    // ends, -2 for a bit sequence that matches no code within 15 bits, -3
    // for a position outside the symbol list.
    int decode(const Huffman& h) {
        if (count_ < kMaxBits) refill();
        const FastEntry entry = h.fast[bits_ & ((1u << kFastBits) - 1)];
        if (entry.length != 0 && entry.length <= count_) {
            drop(entry.length);
            return entry.symbol;
        }
        return decode_slow(h);
    }

    int decode_slow(const Huffman& h) {
        int code = 0;
        int first = 0;
        int index = 0;
        for (int len = 1; len <= kMaxBits; ++len) {
            if (static_cast<unsigned>(len) > count_) return -1;
            code |= static_cast<int>((bits_ >> (len - 1)) & 1u);
            const int n = h.count[len];
            if (code - n < first) {
                const int position = index + (code - first);
                if (position < 0 || position >= h.symbols) return -3;
                drop(static_cast<unsigned>(len));
                return h.symbol[static_cast<std::size_t>(position)];
            }
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -2;
    }

    static const char* decode_error(int result) {
        if (result == -1) return "deflate data ran out";
        if (result == -2) return "bad Huffman code";
        return "bad Huffman symbol";
    }

    // Room for `extra` more bytes; false once the output holds the cap and
    // more is still wanted, which is where a stream of compressed zeros
    // claiming a huge image is stopped.
    bool ensure(std::uint64_t extra) {
        if (produced_ >= kMaxInflatedBytes) return false;
        if (produced_ + extra <= out_.size()) return true;
        const std::size_t ceiling = static_cast<std::size_t>(kMaxInflatedBytes) + kOutputSlack;
        out_.resize(std::min(std::max<std::size_t>(out_.size() * 2, produced_ + extra), ceiling));
        return true;
    }

    const char* stored() {
        // The buffered bits are whole input bytes once the partial byte is
        // dropped; hand them back and read the block straight from the input.
        drop(count_ & 7u);
        pos_ -= count_ / 8;
        bits_ = 0;
        count_ = 0;
        if (size_ - pos_ < 4) return "short stored block";
        const std::size_t length = in_[pos_] | (std::size_t{in_[pos_ + 1]} << 8);
        pos_ += 4;
        if (size_ - pos_ < length) return "short stored block";
        if (!ensure(length)) return kTooMuch;
        std::memcpy(out_.data() + produced_, in_ + pos_, length);
        produced_ += length;
        pos_ += length;
        return nullptr;
    }

    const char* dynamic() {
        if (!need(14)) return "deflate data ran out";
        const unsigned literals = take(5) + 257;
        const unsigned distances = take(5) + 1;
        const unsigned code_lengths = take(4) + 4;
        std::array<std::uint8_t, 19> length_lengths{};
        for (unsigned i = 0; i < code_lengths; ++i) {
            if (!need(3)) return "deflate data ran out";
            length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
        }
        Huffman& lencode = tables_[0];
        lencode.build(length_lengths.data(), length_lengths.size());

        std::array<std::uint8_t, 320> lengths{};
        const unsigned total = literals + distances;
        unsigned index = 0;
        while (index < total) {
            const int symbol = decode(lencode);
            if (symbol < 0) return decode_error(symbol);
            if (symbol < 16) {
                lengths[index++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t value = 0;
            unsigned repeat = 0;
            if (symbol == 16) {
                if (index == 0) return "repeat with no previous length";
                value = lengths[index - 1];
                if (!need(2)) return "deflate data ran out";
                repeat = 3 + take(2);
            } else if (symbol == 17) {
                if (!need(3)) return "deflate data ran out";
                repeat = 3 + take(3);
            } else {
                if (!need(7)) return "deflate data ran out";
                repeat = 11 + take(7);
            }
            if (index + repeat > total) return "too many code lengths";
            std::fill_n(lengths.begin() + index, repeat, value);
            index += repeat;
        }
        tables_[1].build(lengths.data(), literals);
        tables_[2].build(lengths.data() + literals, distances);
        return codes(tables_[1], tables_[2]);
    }

    const char* codes(const Huffman& literal, const Huffman& distance) {
        while (produced_ < wanted_) {
            int symbol = decode(literal);
            if (symbol < 0) return decode_error(symbol);
            if (symbol < 256) {
                if (!ensure(1)) return kTooMuch;
                out_[produced_++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            if (symbol == 256) return nullptr;
            symbol -= 257;
            if (symbol >= 29) return "bad length code";
            const unsigned extra = kLengthExtra[symbol];
            if (!need(extra)) return "deflate data ran out";
            const std::size_t length = kLengthBase[symbol] + take(extra);
            const int dsym = decode(distance);
            if (dsym < 0) return decode_error(dsym);
            if (dsym >= 30) return "bad distance code";
            const unsigned dextra = kDistanceExtra[dsym];
            if (!need(dextra)) return "deflate data ran out";
            const std::size_t dist = kDistanceBase[dsym] + take(dextra);
            if (dist > produced_) return "distance before the start";
            if (!ensure(length)) return kTooMuch;
            std::uint8_t* to = out_.data() + produced_;
            const std::uint8_t* from = to - dist;
            if (dist >= length) {
                std::memcpy(to, from, length);
            } else {
                // The copy overlaps its own output: byte by byte.
                for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
            }
            produced_ += length;
        }
        return nullptr;
    }

    const std::uint8_t* in_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::uint64_t wanted_;
    std::vector<std::uint8_t> out_;
    std::size_t produced_ = 0;
    std::array<Huffman, 3> tables_;  // code lengths, literals, distances of the current block
};

}  // namespace

vesk_process::Result<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> data,
                                                                     std::uint64_t wanted) {
    // The output is bounded by the cap; running short of memory below it
    // is still a refusal of this image, never the end of the program.
    try {
        return Inflater(data, wanted).run();
    } catch (const std::bad_alloc&) {
        return Err(std::string("out of memory inflating PNG data"));
    }
}

}  // namespace vesk_script
