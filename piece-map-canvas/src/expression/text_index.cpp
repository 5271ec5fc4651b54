#include "vesk/piece_map_canvas/expression/text_index.h"

#include <random>

namespace vesk_piece_map_canvas {

std::uint64_t TextIndex::make_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

void TextIndex::place(std::uint32_t hash, std::uint32_t entry) {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = Slot{hash, entry};
}

void TextIndex::grow_slots(std::size_t count) {
    // At most half full, so that a miss ends at an empty slot soon.
    std::size_t size = slots_.empty() ? 8 : slots_.size() * 2;
    while (count * 2 > size) size *= 2;
    std::vector<Slot> old(size, Slot{});
    old.swap(slots_);
    // The slots keep each entry's hash: placing them again hashes no text.
    for (const Slot& slot : old) {
        if (slot.entry != 0) place(slot.hash, slot.entry);
    }
}

void TextIndex::reserve(std::size_t count) {
    entries_.reserve(count);
    if (count * 2 > slots_.size()) grow_slots(count);
}

void TextIndex::insert(std::string_view text, std::uint32_t value) {
    const std::uint32_t hash = hash_text(text);
    if (find(text, hash) != nullptr) return;
    entries_.push_back(Entry{std::string(text), value});
    if (entries_.size() * 2 > slots_.size()) grow_slots(entries_.size());
    place(hash, static_cast<std::uint32_t>(entries_.size()));
}

}  // namespace vesk_piece_map_canvas
