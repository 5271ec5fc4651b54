#pragma once

// The compiled form of the Public Suffix List and the walk over it. The
// build-time compiler (part-http/generator) fills these records from the
// list and emits them as constant arrays; the lookup reads them without
// allocating, locking or touching anything but the host's bytes and the
// arrays. The key and hash functions are shared by both sides, so what the
// compiler places is exactly what the lookup probes.
//
// The rule tree is kept as a set of edges: (node, label) -> outcome, in one
// table addressed by a perfect hash (each key has exactly one slot, found by
// a displacement per bucket), so a label costs one probe and one comparison
// whatever the list holds below its node.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "public_suffix/detail/suffix_match.h"
#include "vesk/part_http/public_suffix/label_iter.h"

namespace vesk_part_http::detail {

// A label as the table keys it, from its bytes alone. `last` holds its last
// min(8, n) bytes where the eight bytes that end at the label's end, read as
// a little-endian number, hold them, with zeros for the bytes before the
// label; `first` holds its first eight bytes when it has 9 to 16, a hash of
// all bytes but the last eight when it is longer, else 0. For labels of up to
// 16 bytes the pair and the length are the whole label; longer ones are
// compared in full against the table's label text.
struct LabelKey {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    friend bool operator==(const LabelKey&, const LabelKey&) = default;
};

// Eight bytes as a little-endian number, whatever the machine: the compiler
// and the lookup agree on the key even when they run on different machines.
inline std::uint64_t load_le64(const char* bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// `first` of a label longer than 16 bytes: every byte before its last eight
// counts, so long labels that share their ends (there are such rules) get
// different keys.
inline std::uint64_t long_label_head(const char* label, std::size_t len) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t head = 0;
    for (std::size_t at = 0; at + 16 < len; at += 8) head = (head ^ load_le64(label + at)) * kMultiplier;
    return (head ^ load_le64(label + len - 16)) * kMultiplier;
}

// The key of a label given as its bytes; the compiler's side.
inline LabelKey label_key(std::string_view label) noexcept {
    LabelKey key;
    const std::size_t tail = label.size() < 8 ? label.size() : 8;
    for (std::size_t i = 0; i < tail; ++i)
        key.last |= std::uint64_t{static_cast<unsigned char>(label[label.size() - tail + i])} << (8 * (8 - tail + i));
    if (label.size() > 16) key.first = long_label_head(label.data(), label.size());
    else if (label.size() > 8) key.first = load_le64(label.data());
    return key;
}

// Labels longer than any rule's are keyed with this length, which no edge
// has, so they can never meet a shorter label's edge.
inline constexpr std::size_t kLongestKeyedLabel = 255;

// An edge's parent node and label length as one number, as the table keeps
// them.
inline std::uint32_t edge_parent_and_len(std::uint32_t parent, std::size_t len) noexcept {
    return (parent << 8) | static_cast<std::uint32_t>(len < kLongestKeyedLabel ? len : kLongestKeyedLabel);
}

// The 64-bit hash of an edge key. Two multiplications: the table is built
// for whatever this gives (the compiler tries seeds until every edge has a
// slot of its own), so it needs spread, not strength.
inline std::uint64_t edge_hash(std::uint32_t parent_and_len, LabelKey key, std::uint64_t seed) noexcept {
    return ((key.last ^ seed) * 0x9e3779b97f4a7c15ull) ^ ((key.first + parent_and_len) * 0xc2b2ae3d27d4eb4full);
}

// The slot of a hash once its bucket's displacement (below `slot_count`) is
// known: the edges of one bucket move together, round the table.
inline std::uint32_t displaced_slot(std::uint64_t hash, std::uint32_t displacement, std::uint32_t slot_count) noexcept {
    const auto base = static_cast<std::uint32_t>(((hash >> 16) & 0xffffffffu) * slot_count >> 32);
    const std::uint32_t slot = base + displacement;
    return slot >= slot_count ? slot - slot_count : slot;
}

// What an edge leads to.
enum class EdgeKind : std::uint8_t {
    // A node with rules below it: `target` is its record.
    Child = 0,
    // A rule with nothing below it: the suffix ends at the label.
    Leaf = 1,
    // An exception rule: the suffix ends just right of the label.
    Exception = 2,
    // A top-level label whose only rule below is a wildcard: the bare label
    // is its own suffix (with `section`), one more label of any kind joins it
    // (with the wildcard's section in `target`).
    TopWildcard = 3,
};

inline constexpr std::uint32_t kFreeSlot = 0xffffffffu;
inline constexpr std::uint8_t kNoWildcard = 0xff;

// One slot of the edge table: 16 bytes, so that the table stays small in
// the caches. The label's `first` sits apart (SuffixTable::heads), read only
// for labels of more than eight bytes.
struct TableEdge {
    std::uint64_t last = 0;
    // parent node << 8 | label length; kFreeSlot for a free slot, which no
    // key can equal.
    std::uint32_t parent_and_len = kFreeSlot;
    std::uint16_t target = 0;
    EdgeKind kind = EdgeKind::Child;
    Section section = Section::None;
};

// One node of the rule tree that has rules below it (identical subtrees of
// suffixes of one length share a record). Record 0 is the root: any
// top-level label without an edge is its own public suffix, so the root
// behaves like a node with a wildcard of no section.
struct TableNode {
    // What the node answers when the host ends at it or below it no rule
    // applies: the nearest rule at or above it.
    std::uint16_t fallback_len = 0;
    Section fallback_section = Section::None;
    // The section of the wildcard rule directly below the node, or
    // kNoWildcard.
    std::uint8_t wildcard = kNoWildcard;
};

struct SuffixTable {
    const TableNode* nodes;
    const TableEdge* slots;
    // Per slot: the label key's `first` for labels of up to 16 bytes; for
    // longer ones the offset of the label's bytes in `long_labels`, which
    // the lookup compares in full.
    const std::uint64_t* heads;
    const std::uint16_t* displacements;
    const char* long_labels;
    std::uint64_t seed;
    std::uint32_t slot_count;
    std::uint32_t bucket_shift;  // 64 - log2(bucket count)
};

// The one slot where the edge can stand.
inline std::uint32_t edge_slot(const SuffixTable& table, std::uint32_t parent_and_len, LabelKey key) noexcept {
    const std::uint64_t hash = edge_hash(parent_and_len, key, table.seed);
    return displaced_slot(hash, table.displacements[hash >> table.bucket_shift], table.slot_count);
}

namespace suffix_walk {

// Bit i set where byte i of the word is a dot: exact, no false positives.
inline std::uint64_t dot_bits(std::uint64_t word) noexcept {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    const std::uint64_t t = word ^ 0x2e2e2e2e2e2e2e2eull;
    const std::uint64_t zero_bytes = ~(((t & kLow7) + kLow7) | t | kLow7);
    // One flag per byte in bit 7; gather the eight flags into bits 56..63.
    return ((zero_bytes >> 7) * 0x0102040810204080ull) >> 56;
}

// The dots of the eight bytes at `a` and of the eight at `b`, each at its
// place in the host.
inline std::uint64_t pair_dots(const char* bytes, std::size_t a, std::size_t b) noexcept {
#if defined(__SSE2__)
    const __m128i chunks = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + a)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + b)));
    const auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunks, _mm_set1_epi8('.'))));
    return (std::uint64_t{found & 0xffu} << a) | (std::uint64_t{found >> 8} << b);
#else
    return (dot_bits(load_le64(bytes + a)) << a) | (dot_bits(load_le64(bytes + b)) << b);
#endif
}

// The dots of a host of at most 64 bytes as one bit mask, consumed from the
// highest bit down as the walk moves left.
struct DotMask {
    static constexpr bool kShortHost = true;
    std::uint64_t dots;

    // The start of the label that ends at `end`; true when no dot is left,
    // that is, the label is the leftmost one.
    bool label_start(std::size_t /*end*/, std::size_t& start) noexcept {
        if (dots == 0) {
            start = 0;
            return true;
        }
        const auto dot = static_cast<unsigned>(std::bit_width(dots)) - 1;
        dots ^= std::uint64_t{1} << dot;
        start = dot + 1;
        return false;
    }
};

// The same for longer hosts, a byte at a time.
struct DotScan {
    static constexpr bool kShortHost = false;
    const char* bytes;

    bool label_start(std::size_t end, std::size_t& start) noexcept {
        std::size_t at = end;
        while (at > 0 && bytes[at - 1] != '.') --at;
        start = at;
        return at == 0;
    }
};

// The top n bytes of a word.
inline constexpr std::uint64_t kHighBytes[9] = {
    0,
    0xff00000000000000ull,
    0xffff000000000000ull,
    0xffffff0000000000ull,
    0xffffffff00000000ull,
    0xffffffffff000000ull,
    0xffffffffffff0000ull,
    0xffffffffffffff00ull,
    ~std::uint64_t{0},
};

// The key of the label [start, end) of the `n` bytes at `bytes`, of which
// at least eight may be read (the host itself, or a zeroed word holding a
// shorter one); every load stays inside them.
inline LabelKey host_label_key(const char* bytes, std::size_t n, std::size_t start, std::size_t end) noexcept {
    const std::size_t len = end - start;
    const std::size_t tail = len < 8 ? len : 8;
    // The word that ends at the label's end; where the label ends in the
    // first eight bytes, the first word, moved up to end there.
    const std::size_t word_end = end > 8 ? end : 8;
    const std::uint64_t word = load_le64(bytes + word_end - 8) << ((8 * (word_end - end)) & 63);
    LabelKey key;
    key.last = word & kHighBytes[tail];
    if (len > 8) [[unlikely]] {
        // Only a host of more than eight bytes has such a label.
        key.first = len > 16 ? long_label_head(bytes + start, len) : load_le64(bytes + (start < n - 8 ? start : n - 8));
    }
    return key;
}

// Labels of more than 16 bytes against the table's label text. Out of line:
// they are rare, and a table without such labels keeps an empty text that
// no lookup compares with, which the compiler cannot know.
[[gnu::noinline]] inline bool long_label_equal(const char* rule, const char* label, std::size_t len) noexcept {
    return std::memcmp(rule, label, len) == 0;
}

// Ends the walk: leaves the iterator as its own steps would have, after the
// label [start, end), and answers `match`.
inline SuffixMatch finish(LabelIter& labels, std::size_t end, std::size_t start, bool leftmost,
                          SuffixMatch match) noexcept {
    if (leftmost) {
        labels.done = true;
        labels.remaining = end;
    } else {
        labels.remaining = start - 1;
    }
    return match;
}

template <const SuffixTable& table, typename Dots>
inline SuffixMatch walk(LabelIter& labels, const char* bytes, std::size_t n, Dots dots) noexcept {
    std::uint32_t node = 0;
    std::size_t end = n;
    for (;;) {
        std::size_t start = 0;
        const bool leftmost = dots.label_start(end, start);
        const std::size_t len = end - start;
        // Labels of a host of at most 64 bytes need no clamp to the keyed
        // length.
        const std::uint32_t parent_and_len =
            Dots::kShortHost ? (node << 8) | static_cast<std::uint32_t>(len) : edge_parent_and_len(node, len);
        const LabelKey key = host_label_key(bytes, n, start, end);
        const std::uint32_t slot = edge_slot(table, parent_and_len, key);
        const TableEdge& edge = table.slots[slot];
        bool found = ((edge.parent_and_len ^ parent_and_len) | (edge.last ^ key.last)) == 0;
        if (len > 8 && found) [[unlikely]] {
            found = len <= 16 ? table.heads[slot] == key.first
                              : long_label_equal(table.long_labels + table.heads[slot], bytes + start, len);
        }
        if (!found) {
            const TableNode& here = table.nodes[node];
            const SuffixMatch match = here.wildcard != kNoWildcard
                                          ? SuffixMatch{n - start, static_cast<Section>(here.wildcard)}
                                          : SuffixMatch{here.fallback_len, here.fallback_section};
            return finish(labels, end, start, leftmost, match);
        }
        if (edge.kind == EdgeKind::Child) {
            node = edge.target;
            if (!leftmost) {
                end = start - 1;
                continue;
            }
            const TableNode& child = table.nodes[node];
            return finish(labels, end, start, true, SuffixMatch{child.fallback_len, child.fallback_section});
        }
        if (edge.kind == EdgeKind::Leaf) return finish(labels, end, start, leftmost, SuffixMatch{n - start, edge.section});
        if (edge.kind == EdgeKind::Exception)
            return finish(labels, end, start, leftmost, SuffixMatch{n - end - 1, edge.section});
        // TopWildcard
        if (leftmost) return finish(labels, end, start, true, SuffixMatch{len, edge.section});
        const std::size_t next_end = start - 1;
        std::size_t next_start = 0;
        const bool next_leftmost = dots.label_start(next_end, next_start);
        return finish(labels, next_end, next_start, next_leftmost,
                      SuffixMatch{n - next_start, static_cast<Section>(edge.target)});
    }
}

// Hosts longer than 64 bytes, which no real host name is, out of the way of
// the common path.
template <const SuffixTable& table>
[[gnu::noinline]] SuffixMatch long_host(LabelIter& labels) noexcept {
    return walk<table>(labels, labels.data, labels.remaining, DotScan{labels.data});
}

}  // namespace suffix_walk

// The lookup over a compiled table, entered with the iterator positioned
// before the host's top-level label (or done). The host is the iterator's
// remaining bytes; every result counts from their end. The table is a
// template argument so that its addresses, masks and shifts are constants of
// the code.
template <const SuffixTable& table>
inline SuffixMatch match_suffix_table(LabelIter& labels) noexcept {
    using namespace suffix_walk;
    if (labels.done) return SuffixMatch{0, Section::None};
    const std::size_t n = labels.remaining;
    if (n > 64) [[unlikely]]
        return long_host<table>(labels);
    const char* bytes = labels.data;
    std::uint64_t dots = 0;
    char word[8] = {};
    if (n >= 8) [[likely]] {
        // Chunks of eight bytes at 0, 8, 16, ..., the last ones moved left
        // to end at the host's end: every load stays inside the host, and a
        // chunk read twice gives its dots twice.
        const std::size_t last = n - 8;
        const auto at = [last](std::size_t offset) { return offset < last ? offset : last; };
        dots = pair_dots(bytes, 0, at(8)) | pair_dots(bytes, at(16), at(24));
        if (n > 32) dots |= pair_dots(bytes, at(32), at(40)) | pair_dots(bytes, at(48), last);
    } else {
        // Shorter than one word: the bytes go into a zeroed word of their
        // own, so that every load reads eight bytes that belong to the
        // lookup.
        for (std::size_t i = 0; i < n; ++i) word[i] = bytes[i];
        bytes = word;
        dots = dot_bits(load_le64(word));
    }
    return walk<table>(labels, bytes, n, DotMask{dots});
}

}  // namespace vesk_part_http::detail
