#pragma once
// A small hash index from texts to numbers, for the lookups evaluation makes
// per feature: a "match" label, a property key in its layer's table. One hash
// of the text and, on a hit, one comparison of equal-length texts, where an
// ordered search compares three or four texts byte by byte.
//
// The hash is seeded once per process, so texts from a remote tile or style
// cannot be chosen to collide.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_piece_map_canvas {

class TextIndex {
public:
    // Adds `text` with `value` unless the text is there already (the first
    // value stays).
    void insert(std::string_view text, std::uint32_t value);
    // Room for `count` texts in all, so that inserting them grows nothing.
    void reserve(std::size_t count);
    // The value of `text`, or null.
    const std::uint32_t* find(std::string_view text) const {
        return slots_.empty() ? nullptr : find(text, hash_text(text));
    }
    // The same with the text's hash_text already made.
    const std::uint32_t* find(std::string_view text, std::uint32_t hash) const {
        if (slots_.empty()) return nullptr;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.entry == 0) return nullptr;
            if (slot.hash == hash) {
                const Entry& entry = entries_[slot.entry - 1];
                if (entry.text.size() == text.size() && same_bytes(entry.text.data(), text.data(), text.size())) {
                    return &entry.value;
                }
            }
        }
    }
    std::size_t size() const { return entries_.size(); }

    static std::uint32_t hash_text(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t n = text.size();
        std::uint64_t h = seed() ^ (n * 0x9E3779B97F4A7C15ull);
        while (n > 8) {
            h = mix(h, load8(p));
            p += 8;
            n -= 8;
        }
        // The last one to eight bytes as two overlapping words, or the
        // short tail byte by byte.
        std::uint64_t tail = 0;
        if (n >= 4) {
            tail = (static_cast<std::uint64_t>(load4(p)) << 32) | load4(p + n - 4);
        } else if (n > 0) {
            tail = (static_cast<std::uint64_t>(p[0]) << 16) | (static_cast<std::uint64_t>(p[n / 2]) << 8) | p[n - 1];
        }
        h = mix(h, tail);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        // One more than the entry's index; 0 for an empty slot.
        std::uint32_t entry = 0;
    };
    struct Entry {
        std::string text;
        std::uint32_t value = 0;
    };

    static std::uint64_t seed() {
        static const std::uint64_t value = make_seed();
        return value;
    }
    static std::uint64_t make_seed();
    static std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 29);
    }
public:
    // Equal-length texts compared inline, a word at a time (the last word
    // overlapping the one before): labels and keys are short.
    static bool same_bytes(const char* a, const char* b, std::size_t n) {
        const auto* x = reinterpret_cast<const unsigned char*>(a);
        const auto* y = reinterpret_cast<const unsigned char*>(b);
        if (n >= 8) {
            for (std::size_t i = 0; i + 8 < n; i += 8) {
                if (load8(x + i) != load8(y + i)) return false;
            }
            return load8(x + n - 8) == load8(y + n - 8);
        }
        if (n >= 4) return load4(x) == load4(y) && load4(x + n - 4) == load4(y + n - 4);
        for (std::size_t i = 0; i < n; ++i) {
            if (x[i] != y[i]) return false;
        }
        return true;
    }

private:
    static std::uint64_t load8(const unsigned char* p) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    static std::uint32_t load4(const unsigned char* p) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        return word;
    }
    void place(std::uint32_t hash, std::uint32_t entry);
    // Slots for `count` entries at most half full, every entry placed again.
    void grow_slots(std::size_t count);

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
};

}  // namespace vesk_piece_map_canvas
